/*
 * Turns the port directory into a flat list of menu items for the ComPort field and carries out
 * the chosen item. When the directory can assign numbers, each device entry binds the field's
 * number to that device, and the network and release entries follow. When it cannot, each device
 * carries its own COM number, and choosing one rewrites the field. ChoosePortMenuItem and
 * BindNetworkPort change the directory, show any PortDirectoryError through the link's host, and
 * otherwise restart the link with ComPortChange. CheckNetworkPort opens a system port at the
 * address to see whether the server answers.
 */
#include "PortMenu.h"

#include "link/RoutedPortIo.h"
#include "link/SystemPort.h"
#include "ui/Programmer.h"

namespace lavron3 {

namespace {

// Builds one tooltip line per known detail. The system path appears only when it differs from the
// stable one, and the USB ids are four zero-padded hex digits each: vendor 0x403 shows as 0403.
QString deviceToolTip(const SerialDevice &d)
{
    QStringList lines;
    lines << d.stablePath;
    if (d.systemPath != d.stablePath)
        lines << d.systemPath;
    if (!d.manufacturer.isEmpty())
        lines << d.manufacturer;
    // Both ids must be known; a half-known pair is left out.
    if (d.vendorId && d.productId)
        lines << QStringLiteral("USB %1:%2").arg(*d.vendorId, 4, 16, QLatin1Char('0')).arg(*d.productId, 4, 16, QLatin1Char('0'));
    if (!d.serialNumber.isEmpty())
        lines << QStringLiteral("S/N %1").arg(d.serialNumber);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QList<PortMenuItem> BuildPortMenu(const PortDirectory &ports, int fieldNumber)
{
    QList<PortMenuItem> items;
    PortMenuItem head;
    head.kind = PortMenuItem::Kind::Section;
    head.text = ports.canAssign() ? QStringLiteral("Устройство для COM%1").arg(fieldNumber)
                                  : QStringLiteral("Последовательные порты");
    items.append(head);

    const QList<PortDirectory::Entry> entries = ports.entries();
    for (const PortDirectory::Entry &e : entries) {
        PortMenuItem it;
        it.kind = PortMenuItem::Kind::Device;
        // A number of 0 means the device has no COM number yet.
        const QString number = e.number ? QStringLiteral("COM%1").arg(e.number) : QStringLiteral("без номера");
        it.text = QStringLiteral("%1:  %2 (%3)").arg(number, e.device.label(), e.device.kernelName);
        it.toolTip = deviceToolTip(e.device);
        // A device is checked only when it already owns the field's number; a device without a
        // number is never checked.
        it.checked = e.number != 0 && e.number == fieldNumber;
        // Without assignment, a device that has no number offers nothing to choose, so it is
        // greyed.
        it.enabled = ports.canAssign() || e.number != 0;
        // With field 3 and a device at COM5, choosing it means binding 3 to the device when
        // assigning, and switching the field to 5 otherwise.
        it.number = ports.canAssign() ? fieldNumber : e.number;
        it.device = e.device;
        items.append(it);
    }
    // The note keeps the menu from showing only its header when no devices are found.
    if (entries.isEmpty()) {
        PortMenuItem none;
        none.kind = PortMenuItem::Kind::Note;
        none.text = QStringLiteral("Последовательные порты не найдены");
        items.append(none);
    }
    if (ports.canAssign()) {
        // A serial device server for the number: checked when the number
        // is bound to one, which the tooltip names.
        PortMenuItem net;
        net.kind = PortMenuItem::Kind::Network;
        net.text = QStringLiteral("Сетевой порт…");
        net.address = ports.networkAddress(fieldNumber);
        // The entry is checked, and its tooltip shows the address, only when the field's number is
        // already bound to a server.
        net.checked = net.address.has_value();
        net.toolTip = net.address ? net.address->text()
                                  : QStringLiteral("Прибор за сервером последовательного порта (RFC 2217: ser2net, "
                                                   "аппаратный сервер) по сети");
        net.enabled = true;
        net.number = fieldNumber;
        items.append(net);

        PortMenuItem free;
        free.kind = PortMenuItem::Kind::Free;
        free.text = QStringLiteral("Освободить COM%1").arg(fieldNumber);
        free.toolTip = ports.isLinked(fieldNumber) ? ports.deviceFor(fieldNumber) : QString();
        // Release is offered only for a number that is linked, and its tooltip names the device
        // being let go.
        free.enabled = ports.isLinked(fieldNumber);
        free.number = fieldNumber;
        items.append(free);
    }
    return items;
}

void ChoosePortMenuItem(Programmer &programmer, const PortMenuItem &item)
{
    // A greyed item does nothing even if it is triggered.
    if (!item.enabled)
        return;
    PortDirectory &ports = programmer.link().ports();
    Settings &s = programmer.form().settings();
    try {
        switch (item.kind) {
        case PortMenuItem::Kind::Device:
            if (!ports.canAssign()) {
                // The number is the device's own: choosing it is a port change.
                if (s.value(Spin::ComPort) != item.number) {
                    s.setValue(Spin::ComPort, item.number);
                    return;   // the field's change restarts the link
                }
                break;
            }
            ports.assign(item.number, item.device);
            break;
        case PortMenuItem::Kind::Free:
            ports.release(item.number);
            break;
        case PortMenuItem::Kind::Section:
        case PortMenuItem::Kind::Note:
        // These kinds carry nothing to do here; a network port goes through the window's dialog
        // and then BindNetworkPort.
        case PortMenuItem::Kind::Network:   // the window asks for the server first
            return;
        }
    } catch (const PortDirectoryError &e) {
        programmer.link().host().showError(e.message());
        return;
    }
    // Reached after assigning, releasing, or re-choosing the current number, so the link reopens
    // with the directory as it now stands.
    programmer.ComPortChange();
}

} // namespace lavron3

namespace lavron3 {

void BindNetworkPort(Programmer &programmer, int number, const NetworkAddress &address)
{
    try {
        programmer.link().ports().bindNetwork(number, address);
    } catch (const PortDirectoryError &e) {
        programmer.link().host().showError(e.message());
        return;
    }
    // Same order as ChoosePortMenuItem: a failed binding is shown and the link is left as it was;
    // otherwise it restarts.
    programmer.ComPortChange();
}

QString CheckNetworkPort(const NetworkAddress &address)
{
    if (!NetworkPortsAvailable())
        return NetworkPortsUnavailableText();
    const std::unique_ptr<SerialPortIo> port = MakeSystemPort();
    QString error;
    // The port is opened at the address's text form; on failure, the open's own reason is
    // returned.
    if (!port->open(address.text(), &error))
        return error;
    const bool set = port->setLineSettings();
    // The error text is taken before close(), so closing cannot replace it; the port is closed
    // whether or not the settings took.
    error = port->errorString();
    port->close();
    return set ? QString() : error;
}

} // namespace lavron3
