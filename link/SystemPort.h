#pragma once
// The serial port of the platform the program runs on: one class, whose
// platform side is compiled from QtSerialPortIo.cpp (Qt SerialPort, Linux
// and the other Unix systems) or WinSerialPortIo.cpp (the Win32
// communications API); link/CMakeLists.txt compiles exactly one of them.

#include "link/SerialPortIo.h"

#include <QString>

#include <memory>

namespace lavron3 {

class SystemSerialPortIo final : public SerialPortIo
{
public:
    SystemSerialPortIo();
    ~SystemSerialPortIo() override;
    SystemSerialPortIo(const SystemSerialPortIo &) = delete;
    SystemSerialPortIo &operator=(const SystemSerialPortIo &) = delete;

    // device: a path such as /dev/ttyS0; on Windows "COM3" (opened as
    // \\.\COM3, which also reaches COM10 and above) or a full device path.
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

    // The platform's port (a QSerialPort, or the Win32 HANDLE); defined by
    // the platform's source.
    struct Native;
    const Native &native() const { return *m_native; }

private:
    // Records the reason of the call that failed; false.
    bool fail(const QString &reason)
    {
        m_error = reason;
        return false;
    }
    bool notOpen() { return fail(QStringLiteral("Device is not open")); }

    std::unique_ptr<Native> m_native;
    QString m_error;
};

std::unique_ptr<SerialPortIo> MakeSystemPort();

} // namespace lavron3
