#pragma once
// A port catalogue that holds what a test puts in it: devices can be
// plugged in and pulled out between calls.

#include "link/PortCatalogue.h"
#include "link/PortDirectory.h"

#include <memory>

namespace lavron3::testing {

class FakePortCatalogue : public PortCatalogue
{
public:
    QList<SerialDevice> list;
    QList<SerialDevice> devices() const override { return list; }

    // A built-in UART /dev/ttyS<index>.
    static SerialDevice uart(int index)
    {
        SerialDevice d;
        d.kernelName = QStringLiteral("ttyS%1").arg(index);
        d.systemPath = QStringLiteral("/dev/") + d.kernelName;
        d.stablePath = d.systemPath;
        d.kind = SerialKind::Uart;
        return d;
    }
    // A USB adapter whose stable name is stablePath (a path the test made
    // stand in for /dev/serial/by-id/…).
    static SerialDevice adapter(const QString &kernelName, const QString &stablePath,
                                const QString &description = QStringLiteral("FT232R USB UART"))
    {
        SerialDevice d;
        d.kernelName = kernelName;
        d.systemPath = QStringLiteral("/dev/") + kernelName;
        d.stablePath = stablePath;
        d.description = description;
        d.manufacturer = QStringLiteral("FTDI");
        d.vendorId = 0x0403;
        d.productId = 0x6001;
        d.kind = SerialKind::UsbAdapter;
        return d;
    }
};

// The device that port number n stands for when the system lists no
// device: the ports/ folder beside the database, then the system's own name
// (what the programmer opens for COMn in a test's folder).
inline QString ResolvePortDevice(int portNumber, const QString &appDir)
{
    return MakePortDirectory(appDir, std::make_shared<FakePortCatalogue>())->deviceFor(portNumber);
}

} // namespace lavron3::testing
