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
QString sysError(const QString &what)
{
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
}

// The target of a symbolic link, or an empty string when path is none.
QByteArray readLink(const QByteArray &path)
{
    char buf[4096];
    const ssize_t n = ::readlink(path.constData(), buf, sizeof buf - 1);
    return n < 0 ? QByteArray() : QByteArray(buf, int(n));
}

// <dir>/ports/COM<port>, the folder made when missing; empty on failure.
QString portLinkPath(const QString &dir, int port, QString *error)
{
    const QString portsDir = QDir(QDir(dir).absolutePath()).filePath(QStringLiteral("ports"));
    if (!QDir().mkpath(portsDir)) {
        *error = QStringLiteral("cannot create the folder %1").arg(portsDir);
        return QString();
    }
    return QDir(portsDir).filePath(QStringLiteral("COM%1").arg(port));
}

// Makes room for the link: nothing there, a link whose target is gone, or
// (with force) anything but a folder is removed. *replaced tells whether
// something was.
bool clearLinkPlace(const QString &link, bool force, bool *replaced, QString *error)
{
    const QByteArray link8 = QFile::encodeName(link);
    struct stat st;
    *replaced = false;
    if (::lstat(link8.constData(), &st) != 0)
        return true;   // nothing there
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
        *error = sysError(QStringLiteral("cannot remove the old link"));
        return false;
    }
    *replaced = true;
    return true;
}

// Both sides of a new pseudo-terminal, each closed on exec.
struct Terminal
{
    int master = -1;
    int slave = -1;
    QByteArray slaveName;

    void close()
    {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
        master = slave = -1;
    }
};

// Raw bytes both ways: no echo, no line editing, no CR/LF translation.
void makeRaw(int fd)
{
    struct termios tio;
    if (::tcgetattr(fd, &tio) != 0)
        return;
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    ::tcsetattr(fd, TCSANOW, &tio);
}

// A new terminal whose master does not block and whose slave we hold
// ourselves: while our slave descriptor is open the master never sees a
// hang-up, whatever the programmer opens and closes.
bool openTerminal(Terminal *t, QString *error)
{
    t->master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (t->master < 0) {
        *error = sysError(QStringLiteral("posix_openpt"));
        return false;
    }
    const char *name = nullptr;
    if (::grantpt(t->master) != 0 || ::unlockpt(t->master) != 0) {
        *error = sysError(QStringLiteral("grantpt/unlockpt"));
    } else if (!(name = ::ptsname(t->master))) {
        *error = sysError(QStringLiteral("ptsname"));
    } else {
        t->slaveName = name;
        t->slave = ::open(name, O_RDWR | O_NOCTTY);
        if (t->slave < 0)
            *error = sysError(QStringLiteral("cannot open the terminal's slave side"));
    }
    if (t->slave < 0) {
        t->close();
        return false;
    }
    makeRaw(t->slave);
    ::fcntl(t->master, F_SETFL, ::fcntl(t->master, F_GETFL) | O_NONBLOCK);
    ::fcntl(t->master, F_SETFD, FD_CLOEXEC);
    ::fcntl(t->slave, F_SETFD, FD_CLOEXEC);
    return true;
}
} // namespace

PtyPanel::PtyPanel(QObject *parent) : QObject(parent)
{
    m_clock.start();
    m_dueTimer.setSingleShot(true);
    m_deadlineTimer.setSingleShot(true);
    connect(&m_dueTimer, &QTimer::timeout, this, &PtyPanel::writeDue);
    connect(&m_deadlineTimer, &QTimer::timeout, this, [this] {
        const bool wasReceiving = m_model.receivingImage();
        m_model.tick(now());
        if (wasReceiving && !m_model.receivingImage())
            transferEnded();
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
    const QString link = portLinkPath(dir, port, error);
    if (link.isEmpty() || !clearLinkPlace(link, force, &m_replaced, error))
        return false;
    Terminal t;
    if (!openTerminal(&t, error))
        return false;
    if (::symlink(t.slaveName.constData(), QFile::encodeName(link).constData()) != 0) {
        *error = sysError(QStringLiteral("cannot create the link %1").arg(link));
        t.close();
        return false;
    }
    m_master = t.master;
    m_slave = t.slave;
    m_linkPath = link;
    m_slavePath = QFile::decodeName(t.slaveName);
    watchMaster();
    m_model.resetLine();
    crossed(0);   // a cable pulled after 0 bytes: dead from the start
    return true;
}

void PtyPanel::watchMaster()
{
    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &PtyPanel::readMaster);
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &PtyPanel::flush);
}

// Counts bytes that crossed the line; once the cable is pulled, nothing
// more crosses and the terminal closes vanishDelayMs later.
void PtyPanel::crossed(qint64 bytes)
{
    m_model.crossed(bytes);
    if (m_dead || !m_model.cablePulled())
        return;
    m_dead = true;
    m_due.clear();
    m_unwritten.clear();
    m_dueTimer.stop();
    m_deadlineTimer.stop();
    QTimer::singleShot(std::max(0, m_model.faults().vanishDelayMs), this, [this] {
        const qint64 n = m_model.bytesCrossed();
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
        receive(QByteArrayView(buf, n), double(m_clock.nsecsElapsed()) / 1e6);
    }
    crossed(0);   // the programmer's bytes may have pulled the cable
    writeDue();
    deliverEvents();
    armDeadline();
}

void PtyPanel::receive(QByteArrayView bytes, double atMs)
{
    // After a cut nothing more reaches the panel (the model counts what
    // does).
    const qint64 t = now();
    for (char c : bytes) {
        const bool wasReceiving = m_model.receivingImage();
        if (!wasReceiving)
            m_imageBefore = m_model.image();
        for (testing::Output &o : m_model.receive(QByteArrayView(&c, 1), t)) {
            // Answers leave in order: one never overtakes an earlier one.
            const qint64 at = std::max(t + o.delayMs, m_due.empty() ? qint64(0) : m_due.back().at);
            m_due.push_back(Due{at, std::move(o.bytes)});
        }
        const bool receiving = m_model.receivingImage();
        if (!wasReceiving && receiving) {   // 0x68: a transfer begins
            m_gaps.clear();
            m_lastImageByteMs = -1;
        } else if (wasReceiving) {
            if (m_lastImageByteMs >= 0)
                m_gaps.push_back(atMs - m_lastImageByteMs);
            m_lastImageByteMs = atMs;
            if (!receiving)
                transferEnded();
        }
    }
}

void PtyPanel::transferEnded()
{
    m_lastGaps = m_gaps;
    const double least = m_gaps.empty() ? 1e9 : *std::min_element(m_gaps.begin(), m_gaps.end());
    const bool tooClose = m_strictGapMs > 0 && least < m_strictGapMs;
    // The model took the image, but bytes arrived closer than the receiver
    // takes them: corrupt, the configuration before it stays.
    const bool refused = tooClose && m_model.image() != m_imageBefore;
    if (refused) {
        m_model.setImageUnchecked(m_imageBefore);
        m_dropStored = true;
    }
    QString line = describeGaps(m_gaps, m_strictGapMs);
    if (!m_gapTiming.isEmpty())
        line += QStringLiteral(" (") + m_gapTiming + QLatin1Char(')');
    m_reports.push_back(Report{line, refused});
    m_gaps.clear();
    m_lastImageByteMs = -1;
}

QString PtyPanel::describeGaps(const std::vector<double> &gaps, int strictGapMs)
{
    if (gaps.empty())
        return QStringLiteral("programming gaps: none");
    std::vector<double> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    const double bands[] = {30, 35, 40, 50, 100};
    int counts[6] = {};
    for (double g : gaps) {
        int i = 0;
        while (i < 5 && g >= bands[i])
            ++i;
        ++counts[i];
    }
    QString line = QStringLiteral("programming gaps: %1, min %2 ms, median %3 ms, max %4 ms; <30: %5, 30-35: %6, "
                                  "35-40: %7, 40-50: %8, 50-100: %9, >=100: %10")
                       .arg(gaps.size())
                       .arg(sorted.front(), 0, 'f', 1)
                       .arg(sorted[sorted.size() / 2], 0, 'f', 1)
                       .arg(sorted.back(), 0, 'f', 1)
                       .arg(counts[0])
                       .arg(counts[1])
                       .arg(counts[2])
                       .arg(counts[3])
                       .arg(counts[4])
                       .arg(counts[5]);
    if (strictGapMs > 0)
        line += QStringLiteral("; strict %1 ms").arg(strictGapMs);
    return line;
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
        const qint64 room = m_model.crossable(m_unwritten.size());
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
        crossed(n);
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(!m_unwritten.isEmpty());
}

void PtyPanel::deliverEvents()
{
    for (const testing::Event &e : m_model.takeEvents()) {
        if (e.kind == testing::Event::Kind::ProgramStored && m_dropStored) {
            m_dropStored = false;   // said by the gap report instead
            continue;
        }
        emit panelEvent(e);
    }
    std::vector<Report> reports;
    reports.swap(m_reports);
    for (const Report &r : reports)
        emit gapReport(r.line, r.refused);
}

void PtyPanel::armDeadline()
{
    const auto d = m_model.deadline();
    if (!d)
        m_deadlineTimer.stop();
    else
        m_deadlineTimer.start(int(std::max<qint64>(0, *d - now())));
}

} // namespace lavron3::panelsim
