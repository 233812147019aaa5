/*
 * Resolves a COM number through a PortDirectory built on a catalogue that always reports no serial
 * devices.
 */
#include "PortName.h"

#include "link/PortDirectory.h"

namespace lavron3 {

QString ResolvePortDevice(int portNumber, const QString &appDir)
{
    struct NoDevices : PortCatalogue
    {
        QList<SerialDevice> devices() const override { return {}; }
    };
    return MakePortDirectory(appDir, std::make_shared<NoDevices>())->deviceFor(portNumber);
}

} // namespace lavron3
