#include "PtyPanel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace lavron3::panelsim {

namespace {
QString sysError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// The target of a symbolic link, or an empty string when path is none.
QByteArray readLink(const QByteArray &path)
{
    char buf[4096];
    const ssize_t n = ::readlink(path.constData(), buf, sizeof buf - 1);
    return n < 0 ? QByteArray() : QByteArray(buf, int(n));
}
} // namespace

PtyPanel::PtyPanel(QObject *parent) : QObject(parent)
{
    m_clock.start();
    m_dueTimer.setSingleShot(true);
    m_deadlineTimer.setSingleShot(true);
    connect(&m_dueTimer, &QTimer::timeout, this, &PtyPanel::writeDue);
    connect(&m_deadlineTimer, &QTimer::timeout, this, [this] {
        m_sim.tick(now());
        deliverEvents();
        armDeadline();
    });
}

PtyPanel::~PtyPanel()
{
    close();
}

bool PtyPanel::open(const QString &dir, int port, bool force, QString *error)
{
    close();
    m_replaced = false;
    const QString portsDir = QDir(QDir(dir).absolutePath()).filePath(QStringLiteral("ports"));
    if (!QDir().mkpath(portsDir)) {
        *error = QStringLiteral("cannot create the folder %1").arg(portsDir);
        return false;
    }
    const QString link = QDir(portsDir).filePath(QStringLiteral("COM%1").arg(port));
    const QByteArray link8 = QFile::encodeName(link);

    struct stat st;
    if (::lstat(link8.constData(), &st) == 0) {
        const bool isLink = S_ISLNK(st.st_mode);
        const bool dangling = isLink && !QFileInfo::exists(link);
        if (!dangling && !force) {
            *error = isLink
                ? QStringLiteral("%1 already exists (-> %2); choose another number with --port, or replace it with --force")
                      .arg(link, QFile::decodeName(readLink(link8)))
                : QStringLiteral("%1 already exists and is no link; choose another number with --port, or replace it with --force")
                      .arg(link);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            *error = QStringLiteral("%1 is a folder").arg(link);
            return false;
        }
        if (::unlink(link8.constData()) != 0) {
            *error = sysError("cannot remove the old link");
            return false;
        }
        m_replaced = true;
    }

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        *error = sysError("posix_openpt");
        return false;
    }
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        *error = sysError("grantpt/unlockpt");
        ::close(master);
        return false;
    }
    const char *name = ::ptsname(master);
    if (!name) {
        *error = sysError("ptsname");
        ::close(master);
        return false;
    }
    const QByteArray slaveName(name);
    // Our own descriptor of the slave: while it is open the master never
    // sees a hang-up, whatever the programmer opens and closes.
    const int slave = ::open(slaveName.constData(), O_RDWR | O_NOCTTY);
    if (slave < 0) {
        *error = sysError("cannot open the terminal's slave side");
        ::close(master);
        return false;
    }
    // Raw bytes both ways: no echo, no line editing, no CR/LF translation.
    struct termios tio;
    if (::tcgetattr(slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        ::cfsetispeed(&tio, B9600);
        ::cfsetospeed(&tio, B9600);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);

    if (::symlink(slaveName.constData(), link8.constData()) != 0) {
        *error = sysError(QStringLiteral("cannot create the link %1").arg(link).toLocal8Bit().constData());
        ::close(slave);
        ::close(master);
        return false;
    }

    m_master = master;
    m_slave = slave;
    m_linkPath = link;
    m_slavePath = QFile::decodeName(slaveName);
    m_readNotifier = new QSocketNotifier(master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &PtyPanel::readMaster);
    m_writeNotifier = new QSocketNotifier(master, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &PtyPanel::flush);
    if (m_vanishAfter == 0)
        cross(0);   // dead from the start
    return true;
}

void PtyPanel::setVanishAfter(qint64 bytes, int delayMs)
{
    m_vanishAfter = bytes;
    m_vanishDelayMs = std::max(0, delayMs);
}

// How many of `wanted` bytes may still cross before the line is cut.
qint64 PtyPanel::crossable(qint64 wanted) const
{
    if (m_dead)
        return 0;
    if (m_vanishAfter < 0)
        return wanted;
    return std::min(wanted, std::max<qint64>(0, m_vanishAfter - m_crossed));
}

void PtyPanel::cross(qint64 bytes)
{
    m_crossed += bytes;
    if (m_dead || m_vanishAfter < 0 || m_crossed < m_vanishAfter)
        return;
    m_dead = true;
    m_due.clear();
    m_unwritten.clear();
    m_dueTimer.stop();
    m_deadlineTimer.stop();
    QTimer::singleShot(m_vanishDelayMs, this, [this] {
        const qint64 n = m_crossed;
        close();
        emit vanished(n);
    });
}

void PtyPanel::close()
{
    if (m_master < 0)
        return;
    delete m_readNotifier;
    delete m_writeNotifier;
    m_readNotifier = m_writeNotifier = nullptr;
    m_dueTimer.stop();
    m_deadlineTimer.stop();
    m_due.clear();
    m_unwritten.clear();
    const QByteArray link8 = QFile::encodeName(m_linkPath);
    if (readLink(link8) == QFile::encodeName(m_slavePath))
        ::unlink(link8.constData());
    ::close(m_slave);
    ::close(m_master);
    m_master = m_slave = -1;
    m_crossed = 0;
    m_dead = false;
}

void PtyPanel::readMaster()
{
    char buf[1024];
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0) {
            // EAGAIN: all taken. EIO cannot last: our slave descriptor stays open.
            break;
        }
        // After a cut nothing more reaches the panel.
        const qint64 taken = crossable(n);
        if (taken == 0)
            continue;
        cross(taken);
        const qint64 t = now();
        for (Output &o : m_sim.receive(QByteArrayView(buf, taken), t)) {
            // Answers leave in order: one never overtakes an earlier one.
            const qint64 at = std::max(t + o.delayMs, m_due.empty() ? qint64(0) : m_due.back().at);
            m_due.push_back(Due{at, std::move(o.bytes)});
        }
    }
    writeDue();
    deliverEvents();
    armDeadline();
}

void PtyPanel::writeDue()
{
    const qint64 t = now();
    while (!m_due.empty() && m_due.front().at <= t) {
        m_unwritten += m_due.front().bytes;
        m_due.pop_front();
    }
    flush();
    if (!m_due.empty())
        m_dueTimer.start(int(std::max<qint64>(0, m_due.front().at - t)));
}

void PtyPanel::flush()
{
    while (!m_unwritten.isEmpty()) {
        const qint64 room = crossable(m_unwritten.size());
        if (room == 0) {
            m_unwritten.clear();   // beyond the cut: lost
            break;
        }
        const ssize_t n = ::write(m_master, m_unwritten.constData(), size_t(room));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                m_unwritten.clear();   // the terminal refuses bytes: they are lost, as on a cut line
            break;   // EAGAIN: the terminal is full; wait until it takes more
        }
        m_unwritten.remove(0, n);
        cross(n);
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(!m_unwritten.isEmpty());
}

void PtyPanel::deliverEvents()
{
    for (const Event &e : m_sim.takeEvents())
        emit panelEvent(e);
}

void PtyPanel::armDeadline()
{
    const auto d = m_sim.deadline();
    if (!d)
        m_deadlineTimer.stop();
    else
        m_deadlineTimer.start(int(std::max<qint64>(0, *d - now())));
}

} // namespace lavron3::panelsim
