// The Linux side of SystemSerialPortIo: Qt SerialPort.
#include "link/SystemPort.h"

#include "link/LinkLogging.h"
#include "model/LockHolder.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSerialPort>
#include <QThread>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace lavron3 {

// A closed QSerialPort accepts settings and keeps them for later, and warns
// on other calls; here every call on a closed port fails (notOpen).
struct SystemSerialPortIo::Native
{
    QSerialPort port;
    // A descriptor of the device that holds its exclusive advisory lock for
    // as long as the port is open (-1: none).
    int lockFd = -1;

    void dropLock()
    {
#ifdef Q_OS_UNIX
        if (lockFd >= 0)
            ::close(lockFd);
#endif
        lockFd = -1;
    }

    // The port's own reason for the call that just failed.
    QString reason()
    {
        const QString text = port.errorString();
        port.clearError();
        return text;
    }
};

SystemSerialPortIo::SystemSerialPortIo()
    : m_native(std::make_unique<Native>())
{
    // Set before opening, so that the port comes up with them.
    QSerialPort &port = m_native->port;
    port.setBaudRate(QSerialPort::Baud9600);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
}

SystemSerialPortIo::~SystemSerialPortIo()
{
    close();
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

bool SystemSerialPortIo::open(const QString &device, QString *error)
{
    close();
    auto refuse = [&](const QString &reason) {
        m_error = reason;
        if (error)
            *error = m_error;
        return false;
    };
#ifdef Q_OS_UNIX
    // One program at a time on a device, whatever name it is reached by and
    // for root too (who passes TIOCEXCL): an exclusive advisory lock on the
    // device itself, as other serial tools take it, and taken before the
    // serial port opens the device. A second programmer thus stops before it
    // sets anything on the line the first one is using, and its giving up
    // clears nothing of the first one's (TIOCEXCL). The system drops the lock
    // when the holder ends, however it ends.
    const int lockFd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (lockFd < 0 && errno == EBUSY)
        return refuse(busyReason(device));   // held exclusively (TIOCEXCL)
    if (lockFd >= 0) {
        if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(lockFd);
            return refuse(busyReason(device));
        }
        m_native->lockFd = lockFd;
    }
    // A device that cannot be opened at all fails again below, with the
    // serial port's own reason.
#endif
    m_native->port.setPortName(device);
    if (!m_native->port.open(QIODevice::ReadWrite)) {
        // Qt's own lock file, named after the path, refuses a second open
        // by that path as a "permission error": the device is busy.
        const bool lockedByPath = m_native->port.error() == QSerialPort::PermissionError && !FlockHolder(device).isEmpty();
        fail(m_native->reason());
        m_native->dropLock();
        if (lockedByPath)
            m_error = busyReason(device);
        if (error)
            *error = m_error;
        return false;
    }
    // Opening a tty raises DTR and RTS; the panel expects both low at rest.
    // (A pseudo-terminal has no modem lines: these fail there, harmlessly.)
    m_native->port.setDataTerminalReady(false);
    m_native->port.setRequestToSend(false);
    m_native->port.clearError();
    return true;
}

bool SystemSerialPortIo::isOpen() const
{
    return m_native->port.isOpen();
}

bool SystemSerialPortIo::setLineSettings()
{
    if (!m_native->port.isOpen())
        return notOpen();
    if (m_native->port.setBaudRate(QSerialPort::Baud9600) && m_native->port.setDataBits(QSerialPort::Data8)
        && m_native->port.setParity(QSerialPort::NoParity) && m_native->port.setStopBits(QSerialPort::OneStop)
        && m_native->port.setFlowControl(QSerialPort::NoFlowControl))
        return true;
    return fail(m_native->reason());
}

bool SystemSerialPortIo::setTimeouts()
{
    // readByte keeps the time-outs itself.
    return m_native->port.isOpen() || notOpen();
}

bool SystemSerialPortIo::purge()
{
    if (!m_native->port.isOpen())
        return notOpen();
    return m_native->port.clear(QSerialPort::AllDirections) || fail(m_native->reason());
}

bool SystemSerialPortIo::setDtr(bool high)
{
    if (!m_native->port.isOpen())
        return notOpen();
    if (m_native->port.setDataTerminalReady(high))
        return true;
    qCDebug(lcLink) << "DTR not set:" << m_native->port.errorString();
    return fail(m_native->reason());
}

int SystemSerialPortIo::readByte()
{
    QDeadlineTimer deadline(qint64(kReadTimeout * 1000));
    if (m_native->port.isOpen()) {
        while (m_native->port.bytesAvailable() == 0) {
            const qint64 left = deadline.remainingTime();
            if (left <= 0 || !m_native->port.waitForReadyRead(int(left)))
                break;
        }
        char c;
        if (m_native->port.bytesAvailable() > 0 && m_native->port.getChar(&c))
            return std::uint8_t(c);
        if (m_native->port.error() != QSerialPort::NoError && m_native->port.error() != QSerialPort::TimeoutError) {
            qCDebug(lcLink) << "read failed:" << m_native->port.errorString();
            m_error = m_native->port.errorString();
        }
        m_native->port.clearError();
    }
    // No byte: return no sooner than a read time-out would, so that the
    // caller's loop does not spin on a port that fails at once.
    const qint64 left = deadline.remainingTime();
    if (left > 0)
        QThread::msleep(left);
    return -1;
}

bool SystemSerialPortIo::writeByte(std::uint8_t byte)
{
    if (!m_native->port.isOpen())
        return notOpen();
    const char c = char(byte);
    if (m_native->port.write(&c, 1) != 1)
        return fail(m_native->reason());
    // QSerialPort writes from its buffer when the event loop runs; send now.
    m_native->port.flush();
    if (m_native->port.bytesToWrite() > 0)
        m_native->port.waitForBytesWritten(100);
    if (m_native->port.error() != QSerialPort::NoError || m_native->port.bytesToWrite() > 0) {
        if (m_native->port.error() == QSerialPort::NoError) {
            m_error = QStringLiteral("The byte could not be written within 100 ms");
            return false;
        }
        return fail(m_native->reason());
    }
    return true;
}

void SystemSerialPortIo::close()
{
    if (m_native->port.isOpen())
        m_native->port.close();
    m_native->port.clearError();
    m_native->dropLock();
}

} // namespace lavron3
