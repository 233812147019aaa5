// The system's serial devices through Qt SerialPort and udev's stable names.
#include "PortCatalogue.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSerialPortInfo>

namespace lavron3 {

// An empty byIdDir means no stable names; every device then keeps its system path.
SystemPortCatalogue::SystemPortCatalogue(QString byIdDir)
    : m_byIdDir(std::move(byIdDir))
{
}

QList<SerialDevice> SystemPortCatalogue::devices() const
{
    // kernel path -> stable name, from the links udev keeps.
    QHash<QString, QString> stable;
    const QDir byId(m_byIdDir);
    // A missing or empty folder leaves the map empty rather than failing.
    if (!m_byIdDir.isEmpty() && byId.exists()) {
        const QFileInfoList links = byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &link : links) {
            const QString target = link.canonicalFilePath();
            // Links are read in name order, and the first link found for a target keeps it. Links
            // whose target cannot be resolved are skipped.
            if (!target.isEmpty() && !stable.contains(target))
                stable.insert(target, link.absoluteFilePath());
        }
    }

    QList<SerialDevice> out;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &p : ports) {
        SerialDevice d;
        d.kernelName = p.portName();
        d.systemPath = p.systemLocation();
        const QString canonical = QFileInfo(d.systemPath).canonicalFilePath();
        // The lookup uses the resolved path when there is one, and the system path itself when no
        // udev link points there.
        d.stablePath = stable.value(canonical.isEmpty() ? d.systemPath : canonical, d.systemPath);
        d.description = p.description();
        d.manufacturer = p.manufacturer();
        d.serialNumber = p.serialNumber();
        // The vendor and product IDs are set only when Qt reports them; the vendor flag also feeds
        // ClassifySerialDevice.
        if (p.hasVendorIdentifier())
            d.vendorId = p.vendorIdentifier();
        if (p.hasProductIdentifier())
            d.productId = p.productIdentifier();
        d.kind = ClassifySerialDevice(d.kernelName, p.hasVendorIdentifier());
        out.append(d);
    }
    // Sorted by kernel name, so the order does not depend on Qt's enumeration.
    SortByKernelName(out);
    return out;
}

} // namespace lavron3
