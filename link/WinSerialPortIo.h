#pragma once
// The real serial port on Windows, through the Win32 communications API:
// CreateFile on \\.\COMn, SetupComm, Get/SetCommState, Get/SetCommTimeouts,
// PurgeComm, EscapeCommFunction for DTR, ReadFile/WriteFile one byte at a
// time, CloseHandle. Compiled only for Windows.

#include "link/SerialPortIo.h"

namespace lavron3 {

class WinSerialPortIo : public SerialPortIo
{
public:
    WinSerialPortIo() = default;
    ~WinSerialPortIo() override;
    WinSerialPortIo(const WinSerialPortIo &) = delete;
    WinSerialPortIo &operator=(const WinSerialPortIo &) = delete;

    // device: "COM3" (opened as \\.\COM3, which also reaches COM10 and
    // above) or a full device path that already starts with \\.\ .
    bool open(const QString &device, QString *error) override;
    bool isOpen() const override;
    bool setLineSettings() override;
    bool setTimeouts() override;
    bool purge() override;
    bool setDtr(bool high) override;
    int readByte() override;
    bool writeByte(std::uint8_t byte) override;
    void close() override;
    QString errorString() const override { return m_error; }

    // The Win32 device path that open() uses for a device name.
    static QString devicePath(const QString &device);
    // The HANDLE of the open port (INVALID_HANDLE_VALUE when closed), for
    // reading the applied settings back.
    void *nativeHandle() const;

private:
    // Records the system's reason for the call that just failed; false.
    bool failed(const char *call);
    bool notOpen();

    void *m_handle = nullptr;   // HANDLE; nullptr or INVALID_HANDLE_VALUE: closed
    QString m_error;
};

} // namespace lavron3
