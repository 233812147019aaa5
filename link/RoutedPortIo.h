#pragma once
// The port the program opens: a local serial port, or, for a name
// "rfc2217://HOST:PORT", a serial device server across the network
// (NetworkPortIo). open() picks which; every other call goes to the one
// that is open. A build without Qt Network refuses network names with a
// reason of its own.

#include "link/SerialPortIo.h"

#include <functional>
#include <memory>

namespace lavron3 {

class RoutedPortIo final : public SerialPortIo
{
public:
    using Factory = std::function<std::unique_ptr<SerialPortIo>()>;
    // local: the platform's serial port; network: the network port, or an
    // empty factory where this build has none.
    RoutedPortIo(Factory local, Factory network);
    ~RoutedPortIo() override;

    bool open(const QString &device, QString *error) override;
    bool isOpen() const override { return m_current->isOpen(); }
    bool setLineSettings() override { return m_current->setLineSettings(); }
    bool setTimeouts() override { return m_current->setTimeouts(); }
    bool purge() override { return m_current->purge(); }
    bool setDtr(bool high) override { return m_current->setDtr(high); }
    int readByte() override { return m_current->readByte(); }
    bool writeByte(std::uint8_t byte) override { return m_current->writeByte(byte); }
    void close() override;
    QString errorString() const override { return m_refusal.isEmpty() ? m_current->errorString() : m_refusal; }
    double paceMargin() const override { return m_current->paceMargin(); }
    int replyAllowanceMs() const override { return m_current->replyAllowanceMs(); }

    // The port of the last open() (the local one before any).
    SerialPortIo &current() { return *m_current; }

private:
    Factory m_localFactory;
    Factory m_networkFactory;
    std::unique_ptr<SerialPortIo> m_local;
    std::unique_ptr<SerialPortIo> m_network;
    SerialPortIo *m_current = nullptr;
    QString m_refusal;   // a network name in a build without network ports
};

// This build has network ports (Qt Network was there to build them).
bool NetworkPortsAvailable();
// The refusal of a network name where it has not.
QString NetworkPortsUnavailableText();

} // namespace lavron3
