/*
 * Reads and writes the JSON sync state that sits beside a database. load reads it without a lock.
 * update resolves the target and locks its folder, reads the file again, lets the caller change
 * the state, and replaces the file whole. A file that cannot be opened, or that does not parse,
 * raises SyncStateError.
 */
#include "SyncState.h"

#include "SafeWrite.h"
#include "model/FolderLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace lavron3 {

namespace {

// This is how long update waits for the folder lock before it gives up with an error.
constexpr int kLockWaitMs = 10000;

// A missing file is not an error and gives nothing, so both callers start from an empty SyncState.
// A file that exists but cannot be opened throws.
std::optional<QByteArray> readIfThere(const QString &path)
{
    QFile f(path);
    if (!f.exists())
        return std::nullopt;
    if (!f.open(QIODevice::ReadOnly))
        throw SyncStateError(QStringLiteral("Файл синхронизации \"%1\" не читается. %2")
                                 .arg(QDir::toNativeSeparators(path), f.errorString()));
    return f.readAll();
}

SyncState parse(const QString &path, const QByteArray &text)
{
    bool ok = false;
    SyncState s = SyncState::fromJson(text, &ok);
    if (!ok)
        throw SyncStateError(QStringLiteral("Файл синхронизации \"%1\" повреждён.").arg(QDir::toNativeSeparators(path)));
    return s;
}

} // namespace

// For example, "/d/VavoVedi3_F.dat" gives "/d/VavoVedi3_F.sync". completeBaseName drops only the
// last suffix, so "a.b.dat" gives "a.b.sync".
QString SyncState::pathFor(const QString &dbPath)
{
    const QFileInfo info(dbPath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".sync"));
}

QByteArray SyncState::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("format"), QStringLiteral("lavron3-sync"));
    o.insert(QStringLiteral("version"), 1);
    o.insert(QStringLiteral("server"), server);
    o.insert(QStringLiteral("serverId"), serverId);
    o.insert(QStringLiteral("seen"), QString::number(seen));
    o.insert(QStringLiteral("sentUpTo"), QString::number(sentUpTo));
    // An invalid lastSync is left out of the file. fromJson then leaves it invalid too.
    if (lastSync.isValid())
        o.insert(QStringLiteral("lastSync"), lastSync.toUTC().toString(Qt::ISODateWithMs));
    QStringList ids;
    for (const QUuid &id : conflicts)
        ids << id.toString(QUuid::WithoutBraces);
    // Sorting the ids makes one set always write the same bytes, whatever order QSet iterates in.
    std::sort(ids.begin(), ids.end());
    o.insert(QStringLiteral("conflicts"), QJsonArray::fromStringList(ids));
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// On every early return, ok stays false and the state may be partly filled. A missing "conflicts"
// key reads as an empty list. An unparsable lastSync gives an invalid date without failing.
SyncState SyncState::fromJson(const QByteArray &text, bool *ok)
{
    *ok = false;
    SyncState s;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return s;
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("format")).toString() != QLatin1String("lavron3-sync")
        || o.value(QStringLiteral("version")).toInt() != 1)
        return s;
    s.server = o.value(QStringLiteral("server")).toString();
    s.serverId = o.value(QStringLiteral("serverId")).toString();
    bool okSeen = false, okSent = false;
    // 64-bit counters as text: a JSON number is a double.
    s.seen = o.value(QStringLiteral("seen")).toString().toLongLong(&okSeen);
    s.sentUpTo = o.value(QStringLiteral("sentUpTo")).toString().toLongLong(&okSent);
    // A counter written as a JSON number, such as "seen": 1234, has no string value. toLongLong
    // then fails on the empty text and the whole file is rejected.
    if (!okSeen || !okSent || s.seen < 0 || s.sentUpTo < 0)
        return s;
    if (o.contains(QStringLiteral("lastSync")))
        s.lastSync = QDateTime::fromString(o.value(QStringLiteral("lastSync")).toString(), Qt::ISODateWithMs);
    for (const QJsonValue &v : o.value(QStringLiteral("conflicts")).toArray()) {
        const QUuid id = QUuid::fromString(v.toString());
        // An entry that is not a UUID string reads as the null UUID and rejects the file.
        if (id.isNull())
            return s;
        s.conflicts.insert(id);
    }
    *ok = true;
    return s;
}

SyncState SyncState::load(const QString &dbPath)
{
    const QString path = pathFor(dbPath);
    const std::optional<QByteArray> text = readIfThere(path);
    // No lock and no RecoverInterruptedWrite happen here, unlike update.
    return text ? parse(path, *text) : SyncState();
}

SyncState SyncState::update(const QString &dbPath, const std::function<void(SyncState &)> &change)
{
    const QString target = ResolveWriteTarget(pathFor(dbPath));
    FolderLock lock;
    QString reason;
    if (!lock.acquire(QFileInfo(target).absolutePath(), kLockWaitMs, &reason))
        throw SyncStateError(QStringLiteral("Файл синхронизации \"%1\" не записан. %2")
                                 .arg(QDir::toNativeSeparators(target), reason));
    // The file is read under the lock, so changes another writer made since load are kept.
    const std::optional<QByteArray> old = readIfThere(target);
    SyncState s = old ? parse(target, *old) : SyncState();
    change(s);
    // The old bytes are passed on so that an in-place write can put them back; nothing is passed
    // when there was no file.
    if (const std::optional<QString> failed = ReplaceFileAtomically(target, s.toJson(), old))
        throw SyncStateError(QStringLiteral("Файл синхронизации \"%1\" не записан. %2")
                                 .arg(QDir::toNativeSeparators(target), *failed));
    return s;
}

} // namespace lavron3
