#pragma once
// The real serial port, through Qt SerialPort.

#include "link/SerialPortIo.h"

#include <QSerialPort>

namespace lavron3 {

class QtSerialPortIo : public SerialPortIo
{
public:
    QtSerialPortIo();
    ~QtSerialPortIo() override;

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

private:
    // Records the port's own reason for the call that just failed; false.
    bool failed();
    bool notOpen();

    QSerialPort m_port;
    QString m_error;
};

} // namespace lavron3
