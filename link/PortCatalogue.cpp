/*
 * Classifies serial devices by kernel name and USB ids, and sorts them so that numbered names come
 * in numeric order.
 */
#include "PortCatalogue.h"

#include <QRegularExpression>

#include <algorithm>

namespace lavron3 {

SerialKind ClassifySerialDevice(const QString &kernelName, bool hasUsbIds)
{
    // USB ids or a ttyUSB/ttyACM prefix are checked first, so a COM-named device with USB ids
    // counts as an adapter.
    if (hasUsbIds || kernelName.startsWith(QLatin1String("ttyUSB")) || kernelName.startsWith(QLatin1String("ttyACM")))
        return SerialKind::UsbAdapter;
    // The whole name must match: "ttyS1" is a Uart, "ttyAMA0" is Other.
    static const QRegularExpression uart(QStringLiteral("^(ttyS\\d+|COM\\d+)$"));
    if (uart.match(kernelName).hasMatch())
        return SerialKind::Uart;
    return SerialKind::Other;
}

void SortByKernelName(QList<SerialDevice> &devices)
{
    std::sort(devices.begin(), devices.end(), [](const SerialDevice &a, const SerialDevice &b) {
        // "COM2" (4 characters) sorts before "COM10" (5); names of equal length compare as text.
        if (a.kernelName.size() != b.kernelName.size())
            return a.kernelName.size() < b.kernelName.size();
        return a.kernelName < b.kernelName;
    });
}

// SystemPortCatalogue: QtPortCatalogue.cpp (Linux, Qt SerialPort) or
// WinPortCatalogue.cpp (Windows), as link/CMakeLists.txt picks.

} // namespace lavron3
