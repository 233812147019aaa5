// The Windows side of SystemSerialPortIo: the Win32 communications API.
#include "WinSerialPortIo.h"

#include "link/LinkLogging.h"

#include <QString>

#include <chrono>
#include <thread>

#include <windows.h>

namespace lavron3 {

namespace {

HANDLE handleOf(void *h)
{
    return h ? static_cast<HANDLE>(h) : INVALID_HANDLE_VALUE;
}

// The system's text for a Win32 error code, without the trailing line break.
QString systemMessage(DWORD code)
{
    wchar_t *buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                       | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    QString text = n ? QString::fromWCharArray(buffer, int(n)).trimmed()
                     : QStringLiteral("Windows error %1").arg(code);
    if (buffer)
        LocalFree(buffer);
    return text;
}

// The system's reason for the Win32 call that just failed.
QString lastError(const char *call)
{
    const DWORD code = GetLastError();
    const QString text = systemMessage(code);
    qCDebug(lcLink) << call << "failed:" << code << text;
    return text;
}

} // namespace

struct SystemSerialPortIo::Native
{
    void *handle = nullptr;   // HANDLE; nullptr or INVALID_HANDLE_VALUE: closed
};

SystemSerialPortIo::SystemSerialPortIo()
    : m_native(std::make_unique<Native>())
{
}

SystemSerialPortIo::~SystemSerialPortIo()
{
    close();
}

QString WinDevicePath(const QString &device)
{
    if (device.startsWith(QLatin1String("\\\\.\\")))
        return device;
    return QStringLiteral("\\\\.\\") + device;
}

bool SystemSerialPortIo::open(const QString &device, QString *error)
{
    close();
    const std::wstring path = WinDevicePath(device).toStdWString();
    // Read and write, no sharing (exclusive), the port must exist.
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        fail(lastError("CreateFile"));
        if (error)
            *error = m_error;
        return false;
    }
    m_native->handle = h;
    m_error.clear();
    // Queue sizes are a recommendation to the driver; a driver that keeps
    // its own does not make the port unusable, so this is only logged.
    if (!SetupComm(h, 4096, 4096))
        qCDebug(lcLink) << "SetupComm failed:" << GetLastError();
    return true;
}

void *WinPortHandle(const SystemSerialPortIo &port)
{
    return handleOf(port.native().handle);
}

bool SystemSerialPortIo::isOpen() const
{
    return handleOf(m_native->handle) != INVALID_HANDLE_VALUE;
}

bool SystemSerialPortIo::setLineSettings()
{
    if (!isOpen())
        return notOpen();
    const HANDLE h = handleOf(m_native->handle);
    DCB dcb;
    ZeroMemory(&dcb, sizeof dcb);
    dcb.DCBlength = sizeof dcb;   // set before reading, as the call requires
    if (!GetCommState(h, &dcb))
        return fail(lastError("GetCommState"));
    dcb.BaudRate = CBR_9600;
    // The flag word all zero: no translation, no parity check, no CTS/DSR or
    // XON/XOFF flow control, no DSR sensitivity, no error-character or null
    // stripping, no abort on error; DTR and RTS control both "disabled", so
    // the driver never drives them. The other fields stay as reported.
    dcb.fBinary = 0;
    dcb.fParity = 0;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = 0;
    dcb.fTXContinueOnXoff = 0;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fErrorChar = 0;
    dcb.fNull = 0;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = 0;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    return SetCommState(h, &dcb) || fail(lastError("SetCommState"));
}

bool SystemSerialPortIo::setTimeouts()
{
    if (!isOpen())
        return notOpen();
    const HANDLE h = handleOf(m_native->handle);
    COMMTIMEOUTS t;
    if (!GetCommTimeouts(h, &t))
        return fail(lastError("GetCommTimeouts"));
    // A one-byte read returns when the byte is there, otherwise after
    // 100 ms per byte + 1 ms. The write time-outs stay as the driver has them.
    t.ReadIntervalTimeout = 100;
    t.ReadTotalTimeoutMultiplier = 100;
    t.ReadTotalTimeoutConstant = 1;
    return SetCommTimeouts(h, &t) || fail(lastError("SetCommTimeouts"));
}

bool SystemSerialPortIo::purge()
{
    if (!isOpen())
        return notOpen();
    // All four at once: abort pending writes and reads, clear both buffers (15).
    return PurgeComm(handleOf(m_native->handle), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)
        || fail(lastError("PurgeComm"));
}

bool SystemSerialPortIo::setDtr(bool high)
{
    if (!isOpen())
        return notOpen();
    return EscapeCommFunction(handleOf(m_native->handle), high ? SETDTR : CLRDTR)
        || fail(lastError(high ? "EscapeCommFunction(SETDTR)" : "EscapeCommFunction(CLRDTR)"));
}

int SystemSerialPortIo::readByte()
{
    const auto started = std::chrono::steady_clock::now();
    unsigned char byte = 0;
    DWORD got = 0;
    if (!isOpen())
        notOpen();
    else if (!ReadFile(handleOf(m_native->handle), &byte, 1, &got, nullptr))
        fail(lastError("ReadFile"));
    else if (got == 1)
        return byte;
    // No byte: return no sooner than the read time-out would, so that the
    // caller's loop does not spin on a port that fails at once.
    const auto until = started + std::chrono::microseconds(qint64(kReadTimeout * 1e6));
    if (std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_until(until);
    return -1;
}

bool SystemSerialPortIo::writeByte(std::uint8_t byte)
{
    if (!isOpen())
        return notOpen();
    DWORD written = 0;
    if (!WriteFile(handleOf(m_native->handle), &byte, 1, &written, nullptr))
        return fail(lastError("WriteFile"));
    // 0 written: the write time-outs ran out before the byte left.
    return written == 1 || fail(QStringLiteral("The byte could not be written (0 of 1 bytes written)"));
}

void SystemSerialPortIo::close()
{
    if (isOpen())
        CloseHandle(handleOf(m_native->handle));
    m_native->handle = nullptr;
}

} // namespace lavron3
