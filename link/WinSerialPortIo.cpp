#include "WinSerialPortIo.h"

#include "link/LinkLogging.h"
#include "link/SystemPort.h"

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

} // namespace

bool WinSerialPortIo::failed(const char *call)
{
    const DWORD code = GetLastError();
    m_error = systemMessage(code);
    qCDebug(lcLink) << call << "failed:" << code << m_error;
    return false;
}

bool WinSerialPortIo::notOpen()
{
    m_error = QStringLiteral("Device is not open");
    return false;
}

std::unique_ptr<SerialPortIo> MakeSystemPort()
{
    return std::make_unique<WinSerialPortIo>();
}

WinSerialPortIo::~WinSerialPortIo()
{
    close();
}

QString WinSerialPortIo::devicePath(const QString &device)
{
    if (device.startsWith(QLatin1String("\\\\.\\")))
        return device;
    return QStringLiteral("\\\\.\\") + device;
}

bool WinSerialPortIo::open(const QString &device, QString *error)
{
    close();
    const std::wstring path = devicePath(device).toStdWString();
    // Read and write, no sharing (exclusive), the port must exist.
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        failed("CreateFile");
        if (error)
            *error = m_error;
        return false;
    }
    m_handle = h;
    m_error.clear();
    // Queue sizes are a recommendation to the driver; a driver that keeps
    // its own does not make the port unusable, so this is only logged.
    if (!SetupComm(h, 4096, 4096))
        qCDebug(lcLink) << "SetupComm failed:" << GetLastError();
    return true;
}

void *WinSerialPortIo::nativeHandle() const
{
    return handleOf(m_handle);
}

bool WinSerialPortIo::isOpen() const
{
    return handleOf(m_handle) != INVALID_HANDLE_VALUE;
}

bool WinSerialPortIo::setLineSettings()
{
    if (!isOpen())
        return notOpen();
    const HANDLE h = handleOf(m_handle);
    DCB dcb;
    ZeroMemory(&dcb, sizeof dcb);
    dcb.DCBlength = sizeof dcb;   // set before reading, as the call requires
    if (!GetCommState(h, &dcb))
        return failed("GetCommState");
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
    if (!SetCommState(h, &dcb))
        return failed("SetCommState");
    return true;
}

bool WinSerialPortIo::setTimeouts()
{
    if (!isOpen())
        return notOpen();
    const HANDLE h = handleOf(m_handle);
    COMMTIMEOUTS t;
    if (!GetCommTimeouts(h, &t))
        return failed("GetCommTimeouts");
    // A one-byte read returns when the byte is there, otherwise after
    // 100 ms per byte + 1 ms. The write time-outs stay as the driver has them.
    t.ReadIntervalTimeout = 100;
    t.ReadTotalTimeoutMultiplier = 100;
    t.ReadTotalTimeoutConstant = 1;
    if (!SetCommTimeouts(h, &t))
        return failed("SetCommTimeouts");
    return true;
}

bool WinSerialPortIo::purge()
{
    if (!isOpen())
        return notOpen();
    // All four at once: abort pending writes and reads, clear both buffers (15).
    if (!PurgeComm(handleOf(m_handle), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR))
        return failed("PurgeComm");
    return true;
}

bool WinSerialPortIo::setDtr(bool high)
{
    if (!isOpen())
        return notOpen();
    if (!EscapeCommFunction(handleOf(m_handle), high ? SETDTR : CLRDTR))
        return failed(high ? "EscapeCommFunction(SETDTR)" : "EscapeCommFunction(CLRDTR)");
    return true;
}

int WinSerialPortIo::readByte()
{
    const auto started = std::chrono::steady_clock::now();
    unsigned char byte = 0;
    DWORD got = 0;
    if (!isOpen())
        notOpen();
    else if (!ReadFile(handleOf(m_handle), &byte, 1, &got, nullptr))
        failed("ReadFile");
    else if (got == 1)
        return byte;
    // No byte: return no sooner than the read time-out would, so that the
    // caller's loop does not spin on a port that fails at once.
    const auto until = started + std::chrono::microseconds(qint64(kReadTimeout * 1e6));
    if (std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_until(until);
    return -1;
}

bool WinSerialPortIo::writeByte(std::uint8_t byte)
{
    if (!isOpen())
        return notOpen();
    DWORD written = 0;
    if (!WriteFile(handleOf(m_handle), &byte, 1, &written, nullptr))
        return failed("WriteFile");
    if (written != 1) {
        // The write time-outs ran out before the byte left.
        m_error = QStringLiteral("The byte could not be written (0 of 1 bytes written)");
        return false;
    }
    return true;
}

void WinSerialPortIo::close()
{
    if (isOpen())
        CloseHandle(handleOf(m_handle));
    m_handle = nullptr;
}

} // namespace lavron3
