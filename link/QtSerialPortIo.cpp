#include "QtSerialPortIo.h"

#include "link/LinkLogging.h"
#include "model/LockHolder.h"
#include "link/SystemPort.h"

#include <QDeadlineTimer>
#include <QThread>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/file.h>
#endif

namespace lavron3 {

std::unique_ptr<SerialPortIo> MakeSystemPort()
{
    return std::make_unique<QtSerialPortIo>();
}

QtSerialPortIo::QtSerialPortIo()
{
    // Set before opening, so that the port comes up with them.
    m_port.setBaudRate(QSerialPort::Baud9600);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
}

QtSerialPortIo::~QtSerialPortIo()
{
    close();
}

bool QtSerialPortIo::failed()
{
    m_error = m_port.errorString();
    m_port.clearError();
    return false;
}

bool QtSerialPortIo::notOpen()
{
    // A closed QSerialPort accepts settings and keeps them for later, and
    // warns on other calls; here every call on a closed port fails.
    m_error = QStringLiteral("Device is not open");
    return false;
}

namespace {
// "Device or resource busy", and who holds the device where the system tells.
QString busyReason(const QString &device)
{
    const QString holder = FlockHolder(device);
    return QString::fromLocal8Bit(std::strerror(EBUSY))
        + (holder.isEmpty() ? QString() : QStringLiteral(", held by ") + holder);
}
} // namespace

bool QtSerialPortIo::open(const QString &device, QString *error)
{
    close();
    m_port.setPortName(device);
    if (!m_port.open(QIODevice::ReadWrite)) {
        // Qt's own lock file, named after the path, refuses a second open
        // by that path as a "permission error": the device is busy.
        const bool lockedByPath = m_port.error() == QSerialPort::PermissionError && !FlockHolder(device).isEmpty();
        failed();
        if (lockedByPath)
            m_error = busyReason(device);
        if (error)
            *error = m_error;
        return false;
    }
#ifdef Q_OS_UNIX
    // One program at a time on a device, whatever name it is reached by and
    // for root too (who passes TIOCEXCL): an exclusive advisory lock on the
    // device itself, as other serial tools take it. The system drops it when
    // the holder ends, however it ends.
    if (::flock(int(m_port.handle()), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        m_port.close();
        m_port.clearError();
        m_error = busyReason(device);
        if (error)
            *error = m_error;
        return false;
    }
#endif
    // Opening a tty raises DTR and RTS; the panel expects both low at rest.
    // (A pseudo-terminal has no modem lines: these fail there, harmlessly.)
    m_port.setDataTerminalReady(false);
    m_port.setRequestToSend(false);
    m_port.clearError();
    return true;
}

bool QtSerialPortIo::isOpen() const
{
    return m_port.isOpen();
}

bool QtSerialPortIo::setLineSettings()
{
    if (!m_port.isOpen())
        return notOpen();
    if (m_port.setBaudRate(QSerialPort::Baud9600) && m_port.setDataBits(QSerialPort::Data8)
        && m_port.setParity(QSerialPort::NoParity) && m_port.setStopBits(QSerialPort::OneStop)
        && m_port.setFlowControl(QSerialPort::NoFlowControl))
        return true;
    return failed();
}

bool QtSerialPortIo::setTimeouts()
{
    // readByte keeps the time-outs itself.
    return m_port.isOpen() || notOpen();
}

bool QtSerialPortIo::purge()
{
    if (!m_port.isOpen())
        return notOpen();
    return m_port.clear(QSerialPort::AllDirections) || failed();
}

bool QtSerialPortIo::setDtr(bool high)
{
    if (!m_port.isOpen())
        return notOpen();
    if (m_port.setDataTerminalReady(high))
        return true;
    qCDebug(lcLink) << "DTR not set:" << m_port.errorString();
    return failed();
}

int QtSerialPortIo::readByte()
{
    QDeadlineTimer deadline(qint64(kReadTimeout * 1000));
    if (m_port.isOpen()) {
        while (m_port.bytesAvailable() == 0) {
            const qint64 left = deadline.remainingTime();
            if (left <= 0 || !m_port.waitForReadyRead(int(left)))
                break;
        }
        char c;
        if (m_port.bytesAvailable() > 0 && m_port.getChar(&c))
            return std::uint8_t(c);
        if (m_port.error() != QSerialPort::NoError && m_port.error() != QSerialPort::TimeoutError) {
            qCDebug(lcLink) << "read failed:" << m_port.errorString();
            m_error = m_port.errorString();
        }
        m_port.clearError();
    }
    // No byte: return no sooner than a read time-out would, so that the
    // caller's loop does not spin on a port that fails at once.
    const qint64 left = deadline.remainingTime();
    if (left > 0)
        QThread::msleep(left);
    return -1;
}

bool QtSerialPortIo::writeByte(std::uint8_t byte)
{
    if (!m_port.isOpen())
        return notOpen();
    const char c = char(byte);
    if (m_port.write(&c, 1) != 1)
        return failed();
    // QSerialPort writes from its buffer when the event loop runs; send now.
    m_port.flush();
    if (m_port.bytesToWrite() > 0)
        m_port.waitForBytesWritten(100);
    if (m_port.error() != QSerialPort::NoError || m_port.bytesToWrite() > 0) {
        if (m_port.error() == QSerialPort::NoError) {
            m_error = QStringLiteral("The byte could not be written within 100 ms");
            return false;
        }
        return failed();
    }
    return true;
}

void QtSerialPortIo::close()
{
    if (m_port.isOpen())
        m_port.close();
    m_port.clearError();
}

} // namespace lavron3
