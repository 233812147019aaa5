#include "PortDirectory.h"

#include "model/FolderLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <filesystem>
#include <random>
#include <system_error>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace lavron3 {

namespace {

namespace fs = std::filesystem;

QString systemReason(const std::error_code &ec)
{
    return QString::fromLocal8Bit(ec.message());
}

fs::path fsPath(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString canonical(const QString &path)
{
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

QString uartPath(int number)
{
    return QStringLiteral("/dev/ttyS%1").arg(number - 1);
}

// How long a change of ports/ waits for another programmer's change.
constexpr int kLockWaitMs = 3000;

// A name for a new link beside the final one that no other programmer
// uses: ".COMn.new-" and six random letters.
QString temporaryLinkName(const QString &portsDir, int number)
{
    static std::mt19937 rng{std::random_device{}()};
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString suffix;
    for (int i = 0; i < 6; ++i)
        suffix += QLatin1Char(letters[rng() % (sizeof letters - 1)]);
    return portsDir + QStringLiteral(".COM%1.new-").arg(number) + suffix;
}

} // namespace

std::optional<PortDirectory::Entry> PortDirectory::adapterElsewhere(int number) const
{
    for (const Entry &e : entries())
        if (e.device.isAdapter() && e.number != 0 && e.number != number)
            return e;
    return std::nullopt;
}

// ---- serial device servers: ports/COMn-server.txt --------------------------------

void PortDirectory::lockFolder(FolderLock &lock) const
{
    const QString dir = portsFolder();
    if (!QDir().mkpath(dir))
        throw PortDirectoryError(QStringLiteral("Не удалось создать папку «%1».").arg(QDir::toNativeSeparators(dir)));
    QString reason;
    if (!lock.acquire(dir, kLockWaitMs, &reason))
        throw PortDirectoryError(QStringLiteral("Не удалось изменить «%1». %2").arg(QDir::toNativeSeparators(dir), reason));
}

QString PortDirectory::networkBindingPath(int number) const
{
    // Not "COMn.<anything>": on Windows such a name is the serial device
    // COMn itself, whatever its extension.
    return portsFolder() + QStringLiteral("COM%1-server.txt").arg(number);
}

std::optional<NetworkAddress> PortDirectory::networkAddress(int number) const
{
    QFile file(networkBindingPath(number));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The first line; a file that holds no address binds nothing.
    const QString line = QString::fromUtf8(file.read(1024).split('\n').value(0)).trimmed();
    return ParseNetworkAddress(line);
}

void PortDirectory::writeNetworkBinding(int number, const std::optional<NetworkAddress> &address)
{
    const QString path = networkBindingPath(number);
    if (!address) {
        if (QFileInfo::exists(path) && !QFile::remove(path))
            throw PortDirectoryError(QStringLiteral("Не удалось удалить «%1».").arg(QDir::toNativeSeparators(path)));
        return;
    }
    // A file of a unique name renamed over the old one, in the folder the
    // caller has locked: another programmer sees the old binding or the
    // new one, never half of one.
    const QByteArray text = address->text().toUtf8() + '\n';
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw PortDirectoryError(QStringLiteral("Не удалось записать файл «%1». %2")
                                     .arg(QDir::toNativeSeparators(path), file.errorString()));
}

// ---- Linux and the other Unix systems: ports/COMn ------------------------------------

LinkPortDirectory::LinkPortDirectory(const QString &appDir, std::shared_ptr<const PortCatalogue> catalogue)
    : m_catalogue(std::move(catalogue))
{
    QString dir = appDir;
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    m_portsDir = dir + QStringLiteral("ports/");
}

QString LinkPortDirectory::linkPath(int number) const
{
    return m_portsDir + QStringLiteral("COM%1").arg(number);
}

bool LinkPortDirectory::isLinked(int number) const
{
    const QFileInfo info(linkPath(number));
    return info.exists() || info.isSymLink() || networkAddress(number).has_value();
}

QString PortLinkTarget(const QString &path)
{
    const QFileInfo link(path);
    if (!link.isSymLink())
        return {};
    const QString resolved = link.canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(link.symLinkTarget()) : resolved;
}

QString LinkPortDirectory::deviceFor(int number) const
{
    if (const auto address = networkAddress(number))
        return address->text();
    return isLinked(number) ? linkPath(number) : uartPath(number);
}

bool LinkPortDirectory::isPresent(int number) const
{
    if (networkAddress(number))
        return true;   // a server is reached when the port opens
    return QFileInfo::exists(deviceFor(number));   // a dangling link is not
}

bool LinkPortDirectory::isAvailable(int number) const
{
    if (isPresent(number))
        return true;
    if (isLinked(number))
        return false;   // only the device of its link can come
    // /dev/ttyS<n-1> is not there: the number is the one a new adapter gets
    // when it is the lowest without a link and without a UART.
    const QList<SerialDevice> devices = m_catalogue->devices();
    auto isUart = [&](int n) {
        return std::any_of(devices.cbegin(), devices.cend(), [&](const SerialDevice &d) {
            return d.kind == SerialKind::Uart && d.systemPath == uartPath(n);
        });
    };
    for (int n = kFirstNumber; n < number; ++n)
        if (!isLinked(n) && !isUart(n))
            return false;   // a new adapter would get n
    const QStringList kept = released();
    return std::any_of(devices.cbegin(), devices.cend(), [&](const SerialDevice &d) {
        return d.isAdapter() && !kept.contains(d.stablePath) && numberOf(d) == 0;
    });
}

bool LinkPortDirectory::linkPointsTo(int number, const SerialDevice &device) const
{
    const QFileInfo link(linkPath(number));
    if (link.isSymLink()) {
        const QString target = QDir::cleanPath(link.symLinkTarget());
        if (target == QDir::cleanPath(device.stablePath) || target == QDir::cleanPath(device.systemPath))
            return true;
    }
    const QString resolved = link.canonicalFilePath();
    if (resolved.isEmpty())
        return false;   // a dangling link: its device is not here
    return resolved == canonical(device.systemPath) || resolved == canonical(device.stablePath);
}

int LinkPortDirectory::numberOf(const SerialDevice &device) const
{
    for (int n = kFirstNumber; n <= kLastNumber; ++n)
        if (isLinked(n) ? linkPointsTo(n, device) : uartPath(n) == device.systemPath)
            return n;
    return 0;
}

QList<PortDirectory::Entry> LinkPortDirectory::entries() const
{
    QList<Entry> out;
    for (const SerialDevice &d : m_catalogue->devices())
        out.append(Entry{d, numberOf(d)});
    return out;
}

QStringList LinkPortDirectory::released() const
{
    QFile file(m_portsDir + QStringLiteral("released"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            out.append(QFile::decodeName(line.trimmed()));
    return out;
}

void LinkPortDirectory::writeReleased(const QStringList &paths)
{
    const QString path = m_portsDir + QStringLiteral("released");
    if (paths.isEmpty()) {
        if (QFileInfo::exists(path) && !QFile::remove(path))
            throw PortDirectoryError(QStringLiteral("Не удалось удалить «%1».").arg(QDir::toNativeSeparators(path)));
        return;
    }
    QByteArray text;
    for (const QString &p : paths)
        text += QFile::encodeName(p) + '\n';
    // A file of a unique name renamed over the old one (the folder is
    // locked by the caller), readable by this user only.
    const bool existed = QFileInfo::exists(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()
        || (!existed && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) || !file.commit())
        throw PortDirectoryError(QStringLiteral("Не удалось записать файл «%1». %2")
                                     .arg(QDir::toNativeSeparators(path), file.errorString()));
}

void LinkPortDirectory::lockPortsFolder(FolderLock &lock) const
{
    lockFolder(lock);
#ifdef Q_OS_UNIX
    // Links half made by a programmer that died: nobody makes one while
    // the folder is locked.
    for (const QString &name : QDir(m_portsDir).entryList({QStringLiteral(".COM*.new-*")}, QDir::System | QDir::Hidden))
        ::unlink(QFile::encodeName(m_portsDir + name).constData());
#endif
}

bool LinkPortDirectory::makeLink(int number, const QString &target, bool replace)
{
    const QString path = linkPath(number);
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
        throw PortDirectoryError(QStringLiteral("Не удалось заменить «%1»: это папка.").arg(QDir::toNativeSeparators(path)));
    auto failed = [&](const QString &reason) {
        return PortDirectoryError(QStringLiteral("Не удалось связать «%1» с «%2». %3")
                                      .arg(QDir::toNativeSeparators(path), target, reason));
    };
#ifdef Q_OS_UNIX
    // Made under a name of its own beside the final one, then moved there:
    // replacing the old link (a choice from the menu: the number is never
    // without a link in between), or only when the name is free (an
    // automatic number: a link that someone made meanwhile, by hand or
    // from another programmer, is never overwritten).
    QByteArray temp;
    for (int attempt = 0;; ++attempt) {
        temp = QFile::encodeName(temporaryLinkName(m_portsDir, number));
        if (::symlink(QFile::encodeName(target).constData(), temp.constData()) == 0)
            break;
        if (errno != EEXIST || attempt == 100)
            throw failed(QString::fromLocal8Bit(std::strerror(errno)));
    }
    const QByteArray path8 = QFile::encodeName(path);
    int error = 0;
    if (replace) {
        if (::rename(temp.constData(), path8.constData()) != 0)
            error = errno;
    } else if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, path8.constData(), RENAME_NOREPLACE) != 0) {
        error = errno;
        if (error == EINVAL || error == ENOSYS) {
            // A file system without it: a second name for the link, which
            // fails as well when the name is taken.
            error = ::linkat(AT_FDCWD, temp.constData(), AT_FDCWD, path8.constData(), 0) == 0 ? 0 : errno;
            ::unlink(temp.constData());
        }
    }
    if (error != 0)
        ::unlink(temp.constData());
    if (error == EEXIST && !replace)
        return false;
    if (error != 0)
        throw failed(QString::fromLocal8Bit(std::strerror(error)));
    return true;
#else
    // Where there are no links of this kind (Windows builds of the tests).
    std::error_code ec;
    if (!replace && (QFileInfo(path).exists() || QFileInfo(path).isSymLink()))
        return false;
    const fs::path temp = fsPath(temporaryLinkName(m_portsDir, number));
    fs::create_symlink(fsPath(target), temp, ec);
    if (!ec)
        fs::rename(temp, fsPath(path), ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw failed(systemReason(ec));
    }
    return true;
#endif
}

void LinkPortDirectory::removeLink(int number)
{
    const QString path = linkPath(number);
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
        return;
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
        throw PortDirectoryError(QStringLiteral("Не удалось удалить «%1»: это папка.").arg(QDir::toNativeSeparators(path)));
    std::error_code ec;
    fs::remove(fsPath(path), ec);
    if (ec)
        throw PortDirectoryError(QStringLiteral("Не удалось удалить «%1». %2")
                                     .arg(QDir::toNativeSeparators(path), systemReason(ec)));
}

QList<int> LinkPortDirectory::assignNewAdapters()
{
    const QList<SerialDevice> devices = m_catalogue->devices();
    // Nothing to number (the usual start): ports/ is neither made nor locked.
    auto needsNumber = [&](const SerialDevice &d, const QStringList &freed) {
        return d.isAdapter() && !freed.contains(d.stablePath) && numberOf(d) == 0;
    };
    const QStringList freedBefore = released();
    if (std::none_of(devices.cbegin(), devices.cend(),
                     [&](const SerialDevice &d) { return needsNumber(d, freedBefore); }))
        return {};
    FolderLock lock;
    lockPortsFolder(lock);
    const QStringList kept = released();
    auto isUart = [&](int n) {
        for (const SerialDevice &d : devices)
            if (d.kind == SerialKind::Uart && d.systemPath == uartPath(n))
                return true;
        return false;
    };
    QList<int> given;
    for (const SerialDevice &d : devices) {
        if (!needsNumber(d, kept))
            continue;
        int free = 0;
        for (int n = kFirstNumber; n <= kLastNumber && free == 0; ++n)
            if (!isLinked(n) && !isUart(n) && makeLink(n, d.stablePath, false))
                free = n;
        if (free == 0)
            break;   // all nine numbers are taken
        given.append(free);
    }
    return given;
}

void LinkPortDirectory::assign(int number, const SerialDevice &device)
{
    if (number < kFirstNumber || number > kLastNumber)
        throw PortDirectoryError(QStringLiteral("COM%1 — не номер порта (от 1 до 9).").arg(number));
    const QString target = device.stablePath.isEmpty() ? device.systemPath : device.stablePath;
    FolderLock lock;
    lockPortsFolder(lock);
    makeLink(number, target, true);
    writeNetworkBinding(number, std::nullopt);
    // One number per device: a number it had before is freed.
    for (int n = kFirstNumber; n <= kLastNumber; ++n)
        if (n != number && isLinked(n) && linkPointsTo(n, device))
            removeLink(n);
    QStringList kept = released();
    if (kept.removeAll(device.stablePath) + kept.removeAll(device.systemPath) > 0)
        writeReleased(kept);
}

void LinkPortDirectory::bindNetwork(int number, const NetworkAddress &address)
{
    if (number < kFirstNumber || number > kLastNumber)
        throw PortDirectoryError(QStringLiteral("COM%1 — не номер порта (от 1 до 9).").arg(number));
    FolderLock lock;
    lockPortsFolder(lock);
    writeNetworkBinding(number, address);
    removeLink(number);
}

void LinkPortDirectory::release(int number)
{
    if (number < kFirstNumber || number > kLastNumber || !isLinked(number))
        return;
    FolderLock lock;
    lockPortsFolder(lock);
    if (networkAddress(number)) {
        writeNetworkBinding(number, std::nullopt);
        return;
    }
    QStringList kept = released();
    for (const SerialDevice &d : m_catalogue->devices()) {
        if (d.isAdapter() && linkPointsTo(number, d) && !kept.contains(d.stablePath)) {
            kept.append(d.stablePath);
            writeReleased(kept);
        }
    }
    removeLink(number);
}

// ---- Windows: COMn as it stands, or as ports\map.txt binds it ---------------------------

namespace {

// "COM12" -> 12; 0 for anything else.
int comNumber(const QString &name)
{
    if (!name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return 0;
    bool ok = false;
    const int n = name.mid(3).toInt(&ok);
    return ok && n > 0 ? n : 0;
}

bool sameWindowsPort(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

WindowsPortDirectory::WindowsPortDirectory(const QString &appDir, std::shared_ptr<const PortCatalogue> catalogue)
    : m_catalogue(std::move(catalogue))
{
    QString dir = appDir;
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')) && !dir.endsWith(QLatin1Char('\\')))
        dir += QLatin1Char('/');
    m_portsDir = dir + QStringLiteral("ports/");
}

QMap<int, QString> WindowsPortDirectory::bindings() const
{
    QMap<int, QString> out;
    QFile file(mapPath());
    if (!file.open(QIODevice::ReadOnly))
        return out;
    // "COM1=COM12" a line; anything else (a comment, a blank line, a number
    // out of the field's range) binds nothing.
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const int number = comNumber(line.left(eq).trimmed());
        const QString port = line.mid(eq + 1).trimmed();
        if (number >= kFirstNumber && number <= kLastNumber && comNumber(port) > 0)
            out.insert(number, port.toUpper());
    }
    return out;
}

void WindowsPortDirectory::writeBindings(const QMap<int, QString> &map)
{
    if (!QDir().mkpath(m_portsDir))
        throw PortDirectoryError(QStringLiteral("Не удалось создать папку «%1».").arg(QDir::toNativeSeparators(m_portsDir)));
    const QString path = mapPath();
    if (map.isEmpty()) {
        if (QFileInfo::exists(path) && !QFile::remove(path))
            throw PortDirectoryError(QStringLiteral("Не удалось удалить «%1».").arg(QDir::toNativeSeparators(path)));
        return;
    }
    QByteArray text;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        text += QStringLiteral("COM%1=%2\r\n").arg(it.key()).arg(it.value()).toUtf8();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw PortDirectoryError(QStringLiteral("Не удалось записать файл «%1». %2")
                                     .arg(QDir::toNativeSeparators(path), file.errorString()));
}

QString WindowsPortDirectory::deviceFor(int number) const
{
    if (const auto address = networkAddress(number))
        return address->text();
    return bindings().value(number, QStringLiteral("COM%1").arg(number));
}

QString WindowsPortDirectory::displayName(int number) const
{
    const QString own = QStringLiteral("COM%1").arg(number);
    const QString device = deviceFor(number);
    return sameWindowsPort(device, own) ? own : own + QStringLiteral(" → ") + device;
}

bool WindowsPortDirectory::isLinked(int number) const
{
    return bindings().contains(number) || networkAddress(number).has_value();
}

QList<PortDirectory::Entry> WindowsPortDirectory::entries() const
{
    const QMap<int, QString> bound = bindings();
    QList<Entry> out;
    for (const SerialDevice &d : m_catalogue->devices()) {
        // The lowest number that opens it: bound to it, or its own where
        // that number is not bound elsewhere.
        int number = 0;
        for (int n = kFirstNumber; n <= kLastNumber && number == 0; ++n)
            if (sameWindowsPort(bound.value(n, QStringLiteral("COM%1").arg(n)), d.kernelName))
                number = n;
        out.append(Entry{d, number});
    }
    return out;
}

bool WindowsPortDirectory::isPresent(int number) const
{
    if (networkAddress(number))
        return true;   // a server is reached when the port opens
    // "COMn" is no file to look for; the port is there when Windows lists it.
    const QString device = deviceFor(number);
    const QList<SerialDevice> all = m_catalogue->devices();
    return std::any_of(all.begin(), all.end(), [&](const SerialDevice &d) { return sameWindowsPort(d.kernelName, device); });
}

void WindowsPortDirectory::assign(int number, const SerialDevice &device)
{
    if (number < kFirstNumber || number > kLastNumber)
        throw PortDirectoryError(QStringLiteral("COM%1 — не номер порта (от 1 до 9).").arg(number));
    const QString port = device.kernelName.toUpper();
    if (comNumber(port) == 0)
        throw PortDirectoryError(QStringLiteral("«%1» — не COM-порт.").arg(device.kernelName));
    FolderLock lock;
    lockFolder(lock);
    QMap<int, QString> map = bindings();
    // One number per port: another number bound to it is freed.
    for (auto it = map.begin(); it != map.end();)
        it = sameWindowsPort(it.value(), port) ? map.erase(it) : std::next(it);
    if (comNumber(port) != number)
        map.insert(number, port);
    else
        map.remove(number);
    writeBindings(map);
    writeNetworkBinding(number, std::nullopt);
}

void WindowsPortDirectory::bindNetwork(int number, const NetworkAddress &address)
{
    if (number < kFirstNumber || number > kLastNumber)
        throw PortDirectoryError(QStringLiteral("COM%1 — не номер порта (от 1 до 9).").arg(number));
    FolderLock lock;
    lockFolder(lock);
    writeNetworkBinding(number, address);
    QMap<int, QString> map = bindings();
    if (map.remove(number) > 0)
        writeBindings(map);
}

void WindowsPortDirectory::release(int number)
{
    if (!isLinked(number))
        return;
    FolderLock lock;
    lockFolder(lock);
    if (networkAddress(number)) {
        writeNetworkBinding(number, std::nullopt);
        return;
    }
    QMap<int, QString> map = bindings();
    map.remove(number);
    writeBindings(map);
}

// ---- this platform's ---------------------------------------------------------------------

std::unique_ptr<PortDirectory> MakePortDirectory(const QString &appDir, std::shared_ptr<const PortCatalogue> catalogue)
{
#ifdef Q_OS_WIN
    return std::make_unique<WindowsPortDirectory>(appDir, std::move(catalogue));
#else
    return std::make_unique<LinkPortDirectory>(appDir, std::move(catalogue));
#endif
}

std::unique_ptr<PortDirectory> MakePortDirectory(const QString &appDir)
{
    return MakePortDirectory(appDir, std::make_shared<SystemPortCatalogue>());
}

} // namespace lavron3
