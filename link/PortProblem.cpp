/*
 * Turns a failed serial-port open into a PortProblem of facts and then into Russian advice for the
 * user. DiagnosePortFailure first lists the existing devices. On Windows it then decides Busy or
 * NoDevice by whether the device is listed. Elsewhere it checks, in order, that the node exists,
 * that this user may read and write it, which processes hold it, and whether ModemManager or
 * brltty runs, and only then falls back on the system's reason text. PortProblemText reads nothing
 * but the struct, so its wording depends only on the fields set here.
 */
#include "PortProblem.h"

#include "model/LockHolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lavron3 {

namespace {

// Matched exactly against a process's /proc/<pid>/comm name.
const QStringList kAdapterServices{QStringLiteral("ModemManager"), QStringLiteral("brltty")};

QString named(const PortProblem &p)
{
    // For example, device "ports/COM1" with target "/dev/ttyUSB0" gives "ports/COM1 (→
    // /dev/ttyUSB0)".
    return p.target.isEmpty() ? p.device : QStringLiteral("%1 (→ %2)").arg(p.device, p.target);
}

QString existingText(const PortProblem &p)
{
    if (p.existing.isEmpty())
        return QStringLiteral("Последовательных портов в системе сейчас нет: подключите адаптер.");
    // One existing port per line, each indented four spaces.
    return QStringLiteral("Порты, которые есть сейчас:\n") + QStringLiteral("    ")
        + p.existing.join(QStringLiteral("\n    "));
}

QString serviceRemedy(const QString &service)
{
    if (service == QLatin1String("ModemManager"))
        return QStringLiteral("ModemManager принимает USB-адаптеры за модемы и занимает их. Остановите его:\n"
                              "    sudo systemctl stop ModemManager\n"
                              "(чтобы не запускался снова: sudo systemctl disable ModemManager), "
                              "затем выберите номер порта ещё раз.");
    // Any service name other than ModemManager gets the brltty remedy.
    return QStringLiteral("brltty (служба брайлевских дисплеев) забирает USB-адаптеры на микросхемах CH340/CH341. "
                          "Если брайлевский дисплей не нужен, удалите её:\n"
                          "    sudo apt remove brltty\n"
                          "затем отключите и снова подключите адаптер.");
}

} // namespace

PortProblemKind PortProblemKindOfErrno(int errnum)
{
    switch (errnum) {
    // Zero means the open succeeded.
    case 0:
        return PortProblemKind::None;
    case EACCES:
    case EPERM:
        return PortProblemKind::NoPermission;
    // EWOULDBLOCK is what a refused non-blocking flock gives, so it counts as busy too.
    case EBUSY:
#ifdef EWOULDBLOCK
    case EWOULDBLOCK:
#endif
        return PortProblemKind::Busy;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return PortProblemKind::NoDevice;
    // Anything unlisted, including the -1 from an unrecognised reason text, is Other.
    default:
        return PortProblemKind::Other;
    }
}

QString PortProblemText(const PortProblem &p)
{
    switch (p.kind) {
    case PortProblemKind::None:
        return {};
    case PortProblemKind::NoPermission: {
        // Without a known login name, "$USER" keeps the suggested command runnable in a shell.
        const QString user = p.user.isEmpty() ? QStringLiteral("$USER") : p.user;
        QString t = QStringLiteral("Нет доступа к порту %1: у пользователя «%2» нет прав на чтение и запись.\n")
                        .arg(named(p), user);
        // On Windows a refusal of access to an existing port means another program has it open.
        if (p.windows)
            return t + QStringLiteral("Порт занят другой программой: закройте её и выберите номер порта ещё раз.");
        // The group database already lists the user, so only a fresh login gives the session that
        // group.
        if (p.groupMayUse && p.userInGroup)
            return t + QStringLiteral("Пользователь уже в группе «%1», но этот сеанс начат раньше: "
                                      "выйдите из системы и войдите снова (или перезагрузите компьютер).")
                           .arg(p.group);
        // If the device's group lacks read and write rights, joining it would not help, so dialout
        // is suggested and the owner line follows.
        const QString group = p.groupMayUse ? p.group : QStringLiteral("dialout");
        t += QStringLiteral("Добавьте пользователя в группу «%1» командой\n    sudo adduser %2 %1\n"
                            "затем выйдите из системы и войдите снова.")
                 .arg(group, user);
        if (!p.groupMayUse)
            t += QStringLiteral("\nСейчас устройство доступно только владельцу (%1); "
                                "если и в группе «dialout» доступа нет, проверьте его права: ls -l %2")
                     .arg(p.owner, p.target.isEmpty() ? p.device : p.target);
        return t;
    }
    case PortProblemKind::Busy:
        if (p.windows)
            return QStringLiteral("Порт %1 занят другой программой (терминал, другой программатор, программа модема). "
                                  "Закройте её и выберите номер порта ещё раз.")
                .arg(named(p));
        // No holder was found, so no program can be named.
        if (p.holder.isEmpty())
            return QStringLiteral("Порт %1 занят другой программой. Закройте её и выберите номер порта ещё раз.")
                .arg(named(p));
        return QStringLiteral("Порт %1 занят: его держит %2.\nЗакройте эту программу и выберите номер порта ещё раз.")
            .arg(named(p), p.holder);
    case PortProblemKind::NoDevice: {
        // noUart means the node exists with no port behind it. Otherwise the adapter is missing or
        // the number is wrong.
        QString t = p.noUart ? QStringLiteral("Последовательного порта %1 в этом компьютере нет (устройство есть в системе, "
                                              "но порта за ним нет). Подключите USB-адаптер (он получит номер сам) "
                                              "или выберите номер другого порта.\n")
                                   .arg(named(p))
                             : QStringLiteral("Устройства %1 нет: адаптер не подключён (или отключён), либо у порта другой номер.\n")
                                   .arg(named(p));
        // brltty can remove a CH340/CH341 adapter's node, so its remedy is added even when nothing
        // is there.
        if (p.service == QLatin1String("brltty"))
            t += QStringLiteral("Запущена служба brltty: ") + serviceRemedy(p.service) + QLatin1Char('\n');
        return t + existingText(p);
    }
    case PortProblemKind::HeldByService: {
        // For example "ModemManager, процесс 812" when the process is known.
        const QString who = p.holder.isEmpty() ? p.service : QStringLiteral("%1, %2").arg(p.service, p.holder);
        // The wording differs by whether the service was seen holding the device or was only found
        // running.
        const QString first = p.serviceSeenHolding
                                  ? QStringLiteral("USB-адаптер %1 занят службой %2.\n").arg(named(p), who)
                                  : QStringLiteral("USB-адаптер %1 не открылся; запущена служба %2, которая занимает такие адаптеры.\n")
                                        .arg(named(p), who);
        return first + serviceRemedy(p.service);
    }
    case PortProblemKind::Other:
        break;
    }
    // Other, and any kind not handled above, shows the system's reason as given.
    return QStringLiteral("Порт %1 не открылся: %2.").arg(named(p), p.systemReason);
}

// On Linux, scans every numeric /proc entry and reads its comm name. A process that ends or cannot
// be read is skipped, and on other systems the list stays empty.
QList<RunningService> AdapterServicesRunning()
{
    QList<RunningService> out;
#ifdef Q_OS_LINUX
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString &pid : pids) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromLocal8Bit(comm.readAll()).trimmed();
        if (kAdapterServices.contains(name))
            out.append({name, pid.toLongLong()});
    }
#endif
    return out;
}

#ifdef Q_OS_UNIX
namespace {

// Empty when the process's comm cannot be read, for example when it has already ended.
QString processName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

// The processes (other than this one) that have the device open, where the
// system lets this user see it: /proc/<pid>/fd of the user's own processes
// (of every process for root), and the holder of a lock on it.
QList<qint64> openersOf(const QString &device, const struct stat &dev)
{
    QList<qint64> out;
#ifdef Q_OS_LINUX
    // This process is left out so that its own descriptors on the device are not reported.
    const qint64 self = qint64(::getpid());
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString &pidText : pids) {
        const qint64 pid = pidText.toLongLong();
        if (pid == self)
            continue;
        const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pidText);
        // stat follows each fd link to the node; comparing device and inode matches the device
        // whatever name it was opened by.
        for (const QString &fd : QDir(fdDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            struct stat st;
            if (::stat(QFile::encodeName(fdDir + QLatin1Char('/') + fd).constData(), &st) == 0
                && st.st_dev == dev.st_dev && st.st_ino == dev.st_ino) {
                out.append(pid);
                // One matching descriptor is enough for a process.
                break;
            }
        }
    }
#endif
    // A lock on it is told to everyone, whoever holds it.
    static const QRegularExpression lockPid(QStringLiteral("^process (\\d+)"));
    const QRegularExpressionMatch m = lockPid.match(FlockHolder(device));
    if (m.hasMatch() && !out.contains(m.captured(1).toLongLong()))
        out.prepend(m.captured(1).toLongLong());
    return out;
}

QString holderText(qint64 pid)
{
    const QString name = processName(pid);
    // For example "процесс 1234 (minicom)", or just "процесс 1234" when the name is unreadable.
    return name.isEmpty() ? QStringLiteral("процесс %1").arg(pid) : QStringLiteral("процесс %1 (%2)").arg(pid).arg(name);
}

// The errno that a system text stands for, as Qt and the C library word it.
int errnoOfReason(const QString &reason)
{
    // First the C library's texts in the current locale, then the untranslated English ones below.
    for (int e : {EACCES, EPERM, EBUSY, ENOENT, ENODEV, ENXIO, EIO}) {
        if (reason == QString::fromLocal8Bit(std::strerror(e)))
            return e;
    }
    if (reason == QLatin1String("Permission denied"))
        return EACCES;
    if (reason == QLatin1String("No such file or directory"))
        return ENOENT;
    // A prefix match, because a busy reason may carry ", held by …" after it.
    if (reason.startsWith(QLatin1String("Device or resource busy")))
        return EBUSY;
    if (reason == QLatin1String("Input/output error"))
        return EIO;
    // -1 for any text not recognised.
    return -1;
}

QString userName()
{
    // Falls back to $USER when the password database has no entry for the real user id.
    if (const struct passwd *pw = ::getpwuid(::getuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

// Asks the group database, not the groups of this running process, so it tells whether a new login
// would have the group.
bool listedInGroup(const QString &user, gid_t group)
{
    const QByteArray name = user.toLocal8Bit();
    const struct passwd *pw = ::getpwnam(name.constData());
    if (!pw)
        return false;
    int n = 64;
    QList<gid_t> groups(n);
    // If 64 slots are too few, getgrouplist fails and stores the count it needs in n, so one retry
    // with that size follows.
    if (::getgrouplist(name.constData(), pw->pw_gid, groups.data(), &n) < 0) {
        groups.resize(n);
        if (::getgrouplist(name.constData(), pw->pw_gid, groups.data(), &n) < 0)
            return false;
    }
    // n is now the number of groups actually filled in, including the user's primary group.
    groups.resize(n);
    return groups.contains(group);
}

} // namespace
#endif

PortProblem DiagnosePortFailure(const QString &device, const QString &systemReason,
                                const QList<PortDirectory::Entry> &devices)
{
    PortProblem p;
    p.device = device;
    p.systemReason = systemReason;
    for (const PortDirectory::Entry &e : devices) {
        // A zero number means no COM number was assigned, for example "/dev/ttyS4 (без номера)".
        QString line = e.number ? QStringLiteral("COM%1: %2").arg(e.number).arg(e.device.systemPath)
                                : QStringLiteral("%1 (без номера)").arg(e.device.systemPath);
        if (!e.device.description.isEmpty())
            line += QStringLiteral(" — ") + e.device.description;
        p.existing << line;
    }
#ifdef Q_OS_WIN
    // Windows refuses a port that another program has open ("Access is
    // denied"); a port it does not list is not there.
    p.windows = true;
    // A port counts as listed when its kernel name or system path equals the device, ignoring
    // case.
    bool listed = false;
    for (const PortDirectory::Entry &e : devices)
        listed = listed || e.device.kernelName.compare(device, Qt::CaseInsensitive) == 0
                 || e.device.systemPath.compare(device, Qt::CaseInsensitive) == 0;
    p.kind = listed ? PortProblemKind::Busy : PortProblemKind::NoDevice;
    return p;
#else
    p.target = PortLinkTarget(device);
    // The real device is the link's target when there is one; the checks below use its base name.
    const QString real = p.target.isEmpty() ? device : p.target;
    const QByteArray path = QFile::encodeName(device);
    const QList<RunningService> services = AdapterServicesRunning();
    const QString base = QFileInfo(real).fileName();
    // Only ttyUSB and ttyACM devices are treated as USB adapters that a service might take.
    const bool usbAdapter = base.startsWith(QLatin1String("ttyUSB")) || base.startsWith(QLatin1String("ttyACM"));

    struct stat st;
    // stat follows links, so a dangling ports/ link also lands here as NoDevice.
    if (::stat(path.constData(), &st) != 0) {
        p.kind = PortProblemKind::NoDevice;
        for (const RunningService &s : services)
            if (s.name == QLatin1String("brltty"))
                p.service = s.name;
        return p;
    }
    // Only a permission refusal stops here; other access() errors go on to the holder checks.
    if (::access(path.constData(), R_OK | W_OK) != 0 && (errno == EACCES || errno == EPERM)) {
        p.kind = PortProblemKind::NoPermission;
        p.user = userName();
        const struct passwd *owner = ::getpwuid(st.st_uid);
        const struct group *group = ::getgrgid(st.st_gid);
        p.group = group ? QString::fromLocal8Bit(group->gr_name) : QString::number(st.st_gid);
        p.owner = QStringLiteral("%1, группа %2, права %3")
                      .arg(owner ? QString::fromLocal8Bit(owner->pw_name) : QString::number(st.st_uid), p.group)
                      .arg(uint(st.st_mode & 0777), 4, 8, QLatin1Char('0'));
        // The group needs both read and write bits; read alone does not help.
        p.groupMayUse = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
        p.userInGroup = listedInGroup(p.user, st.st_gid);
        return p;
    }
    const QList<qint64> openers = openersOf(device, st);
    for (qint64 pid : openers) {
        const QString name = processName(pid);
        // A service seen among the openers wins over any other holder.
        if (kAdapterServices.contains(name)) {
            p.kind = PortProblemKind::HeldByService;
            p.service = name;
            p.holder = QStringLiteral("процесс %1").arg(pid);
            p.serviceSeenHolding = true;
            return p;
        }
    }
    // A holder that is not a service makes the port Busy, naming the first opener, which is the
    // lock holder when there is one.
    if (!openers.isEmpty()) {
        p.kind = PortProblemKind::Busy;
        p.holder = holderText(openers.first());
        return p;
    }
    const int reasonErrno = errnoOfReason(systemReason);
    const PortProblemKind byReason = PortProblemKindOfErrno(reasonErrno);
    // Only a busy or unrecognised reason on a USB adapter is put down to a running service.
    if (usbAdapter && !services.isEmpty() && (reasonErrno == EBUSY || reasonErrno == -1)) {
        // The service's files cannot be looked into by this user; it runs,
        // and it is what takes a USB adapter away.
        p.kind = PortProblemKind::HeldByService;
        // The first running service found in the /proc scan is named.
        p.service = services.first().name;
        p.holder = QStringLiteral("процесс %1").arg(services.first().pid);
        return p;
    }
    // A reason that maps to None still yields Other, because the open did fail.
    p.kind = byReason == PortProblemKind::None ? PortProblemKind::Other : byReason;
    // A built-in port's node with no port behind it answers an open with
    // "Input/output error" (or "No such device or address").
    if (base.startsWith(QLatin1String("ttyS")) && (reasonErrno == EIO || reasonErrno == ENXIO)) {
        p.kind = PortProblemKind::NoDevice;
        p.noUart = true;
    }
    // Reached only after access() found no permission problem.
    if (p.kind == PortProblemKind::NoPermission) {
        // Qt's own lock file refused it while the device itself is open to
        // this user: another program holds the port.
        p.kind = PortProblemKind::Busy;
    }
    return p;
#endif
}

} // namespace lavron3
