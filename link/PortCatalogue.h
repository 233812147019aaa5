#pragma once
// The serial devices of the system, as the port menu lists them and as the
// automatic COM numbering sees them. SystemPortCatalogue asks the system
// (QSerialPortInfo, /dev/serial/by-id); tests give a fake one.

#include <QList>
#include <QString>

#include <optional>

namespace lavron3 {

enum class SerialKind {
    Uart,         // a built-in serial port (ttyS*, COMn on a motherboard)
    UsbAdapter,   // a USB-serial or CDC-ACM adapter (ttyUSB*, ttyACM*, USB ids)
    Other,        // anything else the system calls a serial port
};

struct SerialDevice
{
    QString kernelName;    // "ttyUSB0"; on Windows "COM3"
    QString systemPath;    // "/dev/ttyUSB0"; on Windows "COM3"
    QString stablePath;    // "/dev/serial/by-id/usb-FTDI_…-if00-port0" where there is one, else systemPath
    QString description;   // "FT232R USB UART"
    QString manufacturer;
    QString serialNumber;
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;
    SerialKind kind = SerialKind::Other;

    bool isAdapter() const { return kind == SerialKind::UsbAdapter; }
    // What a person recognises: the description, else the kernel name.
    QString label() const { return description.isEmpty() ? kernelName : description; }

    friend bool operator==(const SerialDevice &, const SerialDevice &) = default;
};

// The kind a kernel name and the presence of USB ids give.
SerialKind ClassifySerialDevice(const QString &kernelName, bool hasUsbIds);

// The catalogue's order: by kernel name, shorter names first, so that ttyS2
// comes before ttyS10 and COM2 before COM10.
void SortByKernelName(QList<SerialDevice> &devices);

class PortCatalogue
{
public:
    virtual ~PortCatalogue() = default;
    // Every serial device now present, in a stable order (by kernel name).
    virtual QList<SerialDevice> devices() const = 0;
};

// The system's own list. byIdDir is where udev keeps the stable names of USB
// serial devices; a device without one there has its kernel path as its
// stable path.
class SystemPortCatalogue : public PortCatalogue
{
public:
    explicit SystemPortCatalogue(QString byIdDir = QStringLiteral("/dev/serial/by-id"));
    QList<SerialDevice> devices() const override;

private:
    QString m_byIdDir;
};

} // namespace lavron3
