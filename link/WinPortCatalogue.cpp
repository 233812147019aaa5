// The system's serial devices on Windows: the COM ports that the registry's
// device map lists (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: the driver's device
// name, such as \Device\Serial0 or \Device\VCP0, mapped to "COM3"). Windows
// gives the COM numbers itself, so the names are all the programmer needs.
#include "PortCatalogue.h"

#include <windows.h>

namespace lavron3 {

SystemPortCatalogue::SystemPortCatalogue(QString byIdDir)
    : m_byIdDir(std::move(byIdDir))
{
}

QList<SerialDevice> SystemPortCatalogue::devices() const
{
    QList<SerialDevice> out;
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return out;   // no serial port at all
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = 256;
        wchar_t data[64];
        DWORD dataBytes = sizeof data;
        DWORD type = 0;
        const LONG r = RegEnumValueW(key, i, name, &nameLength, nullptr, &type,
                                     reinterpret_cast<BYTE *>(data), &dataBytes);
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        if (r != ERROR_SUCCESS || type != REG_SZ)
            continue;
        SerialDevice d;
        d.kernelName = QString::fromWCharArray(data, int(dataBytes / sizeof(wchar_t))).section(QChar(0), 0, 0);
        d.systemPath = d.kernelName;
        d.stablePath = d.kernelName;
        d.description = QString::fromWCharArray(name, int(nameLength));
        // Built-in UARTs are \Device\Serial<n>; adapters have drivers of
        // their own (\Device\VCP0, \Device\USBSER000, \Device\Silabser0, ...).
        const bool adapter = !d.description.startsWith(QLatin1String("\\Device\\Serial"), Qt::CaseInsensitive);
        d.kind = ClassifySerialDevice(d.kernelName, adapter);
        out.append(d);
    }
    RegCloseKey(key);
    SortByKernelName(out);
    return out;
}

} // namespace lavron3
