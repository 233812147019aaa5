/*
 * Syncs a laptop's journal and object database with the shared records table. Unsent journal
 * records go up in batched multi-row inserts that ignore ids already present. Records past the
 * seen cursor come down in pages, and recordOfRow checks each row in parallel threads. New records
 * are appended to the journal, and for each object touched the record with the latest effective
 * time is written to the database. Siblings of one parent are reported as conflicts, and the
 * SyncState counters are written only after all of this.
 */
#include "TeamSync.h"

#include "PgConnection.h"
#include "ServerSchema.h"

#include "db/ObjectDatabase.h"
#include "db/ObjectJson.h"
#include "db/TSimpleIniFile.h"
#include "model/Cp1251.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <map>
#include <thread>

namespace lavron3 {

// With QtWarningMsg as the default level, the phase timings logged by qCDebug appear only when the
// category is enabled.
Q_LOGGING_CATEGORY(lcSync, "lavron3.sync", QtWarningMsg)

namespace {

// kindNamed inverts ServerKindName over this list, so a kind missing here would make its rows
// refused on download.
constexpr JournalKind kKinds[] = {JournalKind::Programming, JournalKind::ReadBack, JournalKind::Rollback,
                                  JournalKind::TransferSent, JournalKind::Import, JournalKind::Enrolment};

std::optional<JournalKind> kindNamed(const QByteArray &name)
{
    for (JournalKind k : kKinds)
        if (name == ServerKindName(k))
            return k;
    return std::nullopt;
}

QByteArray isoTime(const QDateTime &t)
{
    // Sent with milliseconds and a UTC offset, which the server's timestamptz cast parses;
    // downloads read the time back as whole milliseconds.
    return t.toUTC().toString(Qt::ISODateWithMs).toUtf8();
}

QByteArray uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toLatin1();
}

// The object's key on the server: its section name, letter case folded, as text.
QString objectKey(const QByteArray &section)
{
    // Both upload and the download check derive the key this way, so a row whose object_key was
    // folded differently fails the comparison in recordOfRow.
    return FromCp1251(ObjectJournal::foldSection(section));
}

// A PostgreSQL array literal of texts.
QByteArray textArray(const QStringList &items)
{
    // Each element is double-quoted with backslashes and quotes escaped: the items a"b and c give
    // {"a\"b","c"}, and an empty list gives {}.
    QByteArray out = "{";
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i)
            out += ',';
        QByteArray v = items[i].toUtf8();
        v.replace('\\', "\\\\").replace('"', "\\\"");
        out += '"' + v + '"';
    }
    return out + '}';
}

// ---- one record up ------------------------------------------------------------

std::vector<std::optional<QByteArray>> uploadParams(const JournalRecord &r, const QUuid &parent)
{
    // The order must match the column list in upload: id, object, object_key, kind, made_at,
    // os_user, host, port, firmware, device_number, parent, rolled_back_to, payload, thirteen
    // values in all.
    std::vector<std::optional<QByteArray>> p;
    p.push_back(uuidText(r.id));
    p.push_back(FromCp1251(r.section).toUtf8());
    p.push_back(objectKey(r.section).toUtf8());
    p.push_back(QByteArray(ServerKindName(r.kind)));
    p.push_back(isoTime(r.when));
    p.push_back(r.user.toUtf8());
    p.push_back(r.host.toUtf8());
    p.push_back(r.port.toUtf8());
    p.push_back(r.firmware.toUtf8());
    if (r.hasState()) {
        p.push_back(QByteArray::number(r.state.devNumber));
    } else {
        p.push_back(std::nullopt);
    }
    // A null parent QUuid goes as an absent value; device_number and payload are likewise absent
    // for records without state, and rolled_back_to for every kind but rollback.
    p.push_back(parent.isNull() ? std::nullopt : std::optional<QByteArray>(uuidText(parent)));
    p.push_back(r.kind == JournalKind::Rollback ? std::optional<QByteArray>(QByteArray::number(r.rolledBackTo))
                                                : std::nullopt);
    if (r.hasState()) {
        // Only a read-back passes its firmware into the JSON payload.
        const std::optional<QString> firmware = r.kind == JournalKind::ReadBack ? std::optional<QString>(r.firmware)
                                                                                : std::nullopt;
        p.push_back(QJsonDocument(ObjectToJson(r.state, firmware)).toJson(QJsonDocument::Compact));
    } else {
        p.push_back(std::nullopt);
    }
    return p;
}
// The count of values uploadParams pushes per record, used to number the placeholders.
constexpr int kUploadColumns = 13;

void upload(PgConnection &conn, const std::vector<std::pair<const JournalRecord *, QUuid>> &records, int batch)
{
    // Batches of at most batch rows each: 1200 records with batch 500 give inserts of 500, 500 and
    // 200. batch must be positive, or from never advances.
    for (size_t from = 0; from < records.size(); from += size_t(batch)) {
        const size_t to = std::min(records.size(), from + size_t(batch));
        QByteArray sql = "INSERT INTO lavron3.records (id, object, object_key, kind, made_at, os_user, host, port, "
                         "firmware, device_number, parent, rolled_back_to, payload) VALUES ";
        std::vector<std::optional<QByteArray>> params;
        for (size_t i = from; i < to; ++i) {
            // Placeholder base of the record in its batch: the third record (i - from = 2) has b =
            // 26 and uses $27 to $39.
            const int b = int(i - from) * kUploadColumns;
            if (i > from)
                sql += ',';
            sql += QStringLiteral("($%1::uuid,$%2,$%3,$%4,$%5::timestamptz,$%6,$%7,$%8,$%9,")
                       .arg(b + 1).arg(b + 2).arg(b + 3).arg(b + 4).arg(b + 5).arg(b + 6).arg(b + 7).arg(b + 8)
                       .arg(b + 9)
                       .toLatin1()
                   + QStringLiteral("$%1::integer,$%2::uuid,$%3::integer,$%4::jsonb)")
                         .arg(b + 10).arg(b + 11).arg(b + 12).arg(b + 13)
                         .toLatin1();
            auto p = uploadParams(*records[i].first, records[i].second);
            params.insert(params.end(), p.begin(), p.end());
        }
        // An id already on the server is skipped, so uploading again after a cut sync changes
        // nothing; seq, received_at and uploaded_by are left to the server's trigger.
        sql += " ON CONFLICT (id) DO NOTHING";
        conn.exec(sql, params);
    }
}

// ---- one record down ----------------------------------------------------------

enum DownColumn {
    // The order of the columns in kRowColumns; cColumns, sixteen, is the length every downloaded
    // row must have.
    cId, cSeq, cObject, cKey, cKind, cMade, cReceived, cRole, cUser, cHost, cPort, cFirmware, cDevice, cParent,
    cRolledBackTo, cPayload, cColumns
};

// The reason a row of the server is refused (thrown by the checks below).
struct Refused
{
    QString text;
};

QString textOf(const std::optional<QByteArray> &v)
{
    // A NULL column becomes an empty string, so a missing value fails the parse checks below.
    return v ? QString::fromUtf8(*v) : QString();
}

// Checks one row of the server and makes the journal's record of it. Throws
// Refused with the reason.
JournalRecord recordOfRow(const std::vector<std::optional<QByteArray>> &row)
{
    JournalRecord r;
    // fromString gives a null QUuid for text it cannot parse, which the next check refuses.
    r.id = QUuid::fromString(textOf(row[cId]));
    if (r.id.isNull())
        throw Refused{QStringLiteral("неверный идентификатор")};
    const std::optional<JournalKind> kind = row[cKind] ? kindNamed(*row[cKind]) : std::nullopt;
    if (!kind)
        throw Refused{QStringLiteral("неизвестный вид записи «%1»").arg(textOf(row[cKind]))};
    r.kind = *kind;
    const QString object = textOf(row[cObject]);
    try {
        r.section = ObjectSectionName(object, 1);
    } catch (const Error &e) {
        throw Refused{QStringLiteral("недопустимое имя объекта (%1)").arg(e.message())};
    }
    // The row's object_key must equal the key recomputed from its object name, and an empty name
    // is refused outright.
    if (object.isEmpty() || objectKey(r.section) != textOf(row[cKey]))
        throw Refused{QStringLiteral("ключ объекта не совпадает с его именем")};
    bool okMade = false, okReceived = false, okSeq = false;
    // The times arrive as integer milliseconds since the epoch (see kRowColumns); text that does
    // not parse as an integer refuses the row.
    r.when = QDateTime::fromMSecsSinceEpoch(textOf(row[cMade]).toLongLong(&okMade), Qt::UTC);
    ServerReceipt receipt;
    receipt.receivedAt = QDateTime::fromMSecsSinceEpoch(textOf(row[cReceived]).toLongLong(&okReceived), Qt::UTC);
    receipt.seq = textOf(row[cSeq]).toLongLong(&okSeq);
    receipt.role = textOf(row[cRole]);
    if (!okMade || !okReceived || !okSeq)
        throw Refused{QStringLiteral("неверное время записи")};
    r.receipt = receipt;
    r.user = textOf(row[cUser]);
    r.host = textOf(row[cHost]);
    r.port = textOf(row[cPort]);
    r.firmware = textOf(row[cFirmware]);
    if (row[cParent]) {
        r.parent = QUuid::fromString(textOf(row[cParent]));
        if (r.parent.isNull())
            throw Refused{QStringLiteral("неверный идентификатор предшествующей записи")};
    }
    // Only a rollback carries a target version, and it must be at least 1.
    if (r.kind == JournalKind::Rollback) {
        bool ok = false;
        r.rolledBackTo = textOf(row[cRolledBackTo]).toInt(&ok);
        if (!ok || r.rolledBackTo < 1)
            throw Refused{QStringLiteral("неверный номер версии отката")};
    }
    // Records without state end here and need no payload or device number.
    if (!r.hasState())
        return r;

    if (!row[cPayload])
        throw Refused{QStringLiteral("нет значений объекта")};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*row[cPayload], &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw Refused{QStringLiteral("значения объекта не читаются")};
    JsonRefusal refusal;
    const std::optional<ObjectState> state = ObjectFromJson(doc.object(), QString(), &refusal);
    if (!state)
        throw Refused{refusal.text()};
    r.state = *state;
    bool okDevice = false;
    // The device number comes from the device_number column, not the payload, and must lie within
    // SpinInfoOf(Spin::DevNumber)'s min..max.
    const int device = textOf(row[cDevice]).toInt(&okDevice);
    const SpinInfo &dev = SpinInfoOf(Spin::DevNumber);
    if (!okDevice || device < dev.min || device > dev.max)
        throw Refused{QStringLiteral("номер прибора «%1» вне диапазона %2–%3")
                          .arg(textOf(row[cDevice]))
                          .arg(dev.min)
                          .arg(dev.max)};
    r.state.devNumber = device;
    QByteArray own;
    try {
        own = ObjectSectionName(r.state.name, r.state.devNumber);
    } catch (const Error &e) {
        throw Refused{QStringLiteral("недопустимое имя объекта (%1)").arg(e.message())};
    }
    // The payload's own name with the device number must fold to the row's section, so a payload
    // cannot overwrite a different object.
    if (ObjectJournal::foldSection(own) != ObjectJournal::foldSection(r.section))
        throw Refused{QStringLiteral("имя в значениях («%1») не совпадает с объектом записи").arg(r.state.name)};
    return r;
}

SyncRecordInfo infoOf(const JournalRecord &r, const QDateTime &effective)
{
    return {r.id, FromCp1251(r.section), r.user, r.host, effective};
}

} // namespace

const char *ServerKindName(JournalKind kind)
{
    // The names must match the kind CHECK list of the server's records table.
    switch (kind) {
    case JournalKind::Programming: return "programming";
    case JournalKind::ReadBack: return "readback";
    case JournalKind::Rollback: return "rollback";
    case JournalKind::TransferSent: return "sent";
    case JournalKind::Import: return "import";
    case JournalKind::Enrolment: return "enrolment";
    }
    return "";
}

namespace {

// The values the database file keeps of an object (the name, the device
// number and the closing events are not stored).
bool sameStored(const ObjectState &a, const ObjectState &b)
{
    // Only the fields the database keeps are compared, so an unchanged object is not written
    // again.
    if (a.timings != b.timings || a.flags != b.flags || a.keySlots != b.keySlots)
        return false;
    for (Zone z : kStoredZones)
        if (a.zone(z) != b.zone(z))
            return false;
    return true;
}

ObjectState storedState(const TSimpleIniFile &ini, const QByteArray &section)
{
    Settings settings;
    KeyTable table;
    settings.selectStartEvents();
    FetchObject(ini, section, settings, table);
    return ObjectState::capture(settings, table);
}

// Times are floored to whole milliseconds as bigint and the payload is cast to text for the JSON
// parser; the order is that of DownColumn.
const QByteArray kRowColumns =
    "id, seq, object, object_key, kind, floor(extract(epoch FROM made_at) * 1000)::bigint, "
    "floor(extract(epoch FROM received_at) * 1000)::bigint, uploaded_by, os_user, host, port, firmware, "
    "device_number, parent, rolled_back_to, payload::text";

struct Candidate
{
    JournalRecord record;   // as the server holds it, checked
    qint64 effective = 0;   // milliseconds
};

bool later(const Candidate &a, const Candidate &b)
{
    // A strict "less" for max_element: the larger effective time wins, and equal times go to the
    // larger id.
    return a.effective != b.effective ? a.effective < b.effective : a.record.id < b.record.id;
}

qint64 effectiveOf(const JournalRecord &r)
{
    // The earlier of the laptop's claim and the server's arrival: made at 10:05 and received at
    // 10:00 gives 10:00, so a clock ahead never wins by itself. The receipt must be set, as it is
    // for every record made by recordOfRow.
    return std::min(r.when.toMSecsSinceEpoch(), r.receipt->receivedAt.toMSecsSinceEpoch());
}

} // namespace

SyncReport SyncWithServer(const QString &dbPath, const QString &uri, const SyncOptions &options)
{
    SyncReport report;
    QElapsedTimer clock;
    clock.start();
    // Logs the milliseconds since the previous phase and restarts the clock.
    auto phase = [&clock](const char *name) { qCDebug(lcSync, "%s: %lld ms", name, clock.restart()); };
    CheckServerUri(uri);
    PgConnection conn(uri);
    // The URI and the server's schema are checked before anything local is read.
    const QString serverId = CheckServerSchema(conn);
    phase("connected");

    // Nothing local is written before the downloads are in hand.
    SyncState state = SyncState::load(dbPath);
    // Another server (a new one, or one rebuilt from nothing) gets every
    // record of the journal, the other laptops' too.
    const bool otherServer = state.serverId != serverId;
    if (otherServer) {
        state.seen = 0;
        state.sentUpTo = 0;
    }
    // The journal after sentUpTo: what this laptop made since its last
    // sync, and whatever a sync cut short since then appended (a record
    // downloaded again is found there).
    const ObjectJournal journal(ObjectJournal::pathFor(dbPath));
    QByteArray tail;
    qint64 startSize = 0;
    {
        QFile f(journal.path());
        if (f.exists()) {
            if (!f.open(QIODevice::ReadOnly))
                throw JournalError(QStringLiteral("Журнал \"%1\" не читается. %2")
                                       .arg(QDir::toNativeSeparators(journal.path()), f.errorString()));
            startSize = f.size();
            if (state.sentUpTo > startSize)
                state.sentUpTo = 0;   // another journal than the one the counters were kept for
            f.seek(state.sentUpTo);
            tail = f.readAll();
            // The cursor plus the bytes actually read: sentUpTo 4000 and a 600-byte tail give
            // 4600, even if the file grew after size().
            startSize = state.sentUpTo + tail.size();
        }
    }
    // Without a journal file there is nothing sent, so the cursor restarts at zero.
    if (!QFile::exists(journal.path()))
        state.sentUpTo = 0;
    JournalScan local = ObjectJournal::scan(tail, nullptr);
    tail.clear();
    phase("journal read");

    QSet<QUuid> here;   // the ids of the tail
    // 1. Up: what this laptop made. A record made before records had
    // parents is made on the record of its object before it.
    std::vector<std::pair<const JournalRecord *, QUuid>> up;
    QHash<QByteArray, QUuid> previous;
    QSet<QString> touched;
    for (const JournalRecord &r : local.records) {
        here.insert(r.id);
        const QByteArray key = ObjectJournal::foldSection(r.section);
        // The last id of the same object earlier in the tail; the first record of an object in the
        // tail gets a null QUuid here.
        const QUuid before = previous.value(key);
        previous.insert(key, r.id);
        // A record with a receipt came from the server, so it goes up again only to a different
        // server.
        if (r.receipt && !otherServer)
            continue;
        up.emplace_back(&r, r.parent.isNull() ? before : r.parent);
        touched.insert(objectKey(r.section));
    }
    for (const JournalRecord &t : local.transfers) {
        here.insert(t.id);
        // Transfer records go up only when they have a parent, and they touch no object.
        if ((!t.receipt || otherServer) && !t.parent.isNull())
            up.emplace_back(&t, t.parent);
    }
    upload(conn, up, options.uploadBatch);
    report.uploaded = int(up.size());
    phase("uploaded");

    // 2. Down: every record after seen.
    std::vector<JournalRecord> fresh;
    std::map<QString, std::vector<Candidate>> candidates;   // by object key
    qint64 seen = state.seen;
    QElapsedTimer part;
    qint64 waited = 0, checked = 0;
    for (;;) {
        part.start();
        const PgRows page = conn.exec("SELECT " + kRowColumns + " FROM lavron3.records WHERE seq > $1 ORDER BY seq LIMIT $2",
                                      {QByteArray::number(seen), QByteArray::number(options.downloadPage)});
        waited += part.restart();
        // Each row is checked on its own: the rows of a page are shared
        // among the cores, then taken in the server's order.
        const size_t n = page.rows.size();
        // Each slot is written by exactly one thread, so the results need no lock: with four
        // workers, thread w checks rows w, w+4, w+8 and so on, and the calling thread takes w = 0.
        std::vector<std::optional<JournalRecord>> made(n);
        std::vector<QString> refusals(n);
        auto check = [&](size_t from, size_t step) {
            for (size_t i = from; i < n; i += step) {
                const auto &row = page.rows[i];
                if (row.size() != cColumns) {
                    refusals[i] = QStringLiteral("строка неверного вида");
                    continue;
                }
                try {
                    made[i] = recordOfRow(row);
                } catch (const Refused &e) {
                    refusals[i] = e.text;
                }
            }
        };
        // hardware_concurrency may report 0, which the clamp turns into 1; pages under 64 rows are
        // checked on this thread alone.
        const size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
        if (n < 64 || workers == 1) {
            check(0, 1);
        } else {
            std::vector<std::thread> threads;
            for (size_t w = 1; w < workers; ++w)
                threads.emplace_back(check, w, workers);
            check(0, workers);
            for (std::thread &t : threads)
                t.join();
        }
        for (size_t i = 0; i < n; ++i) {
            const auto &row = page.rows[i];
            // A row of the wrong length stops the whole sync here, before the journal or the
            // database is written.
            if (row.size() != cColumns)
                throw ServerRefused(QStringLiteral("сервер вернул строку неверного вида"));
            // seen advances past refused rows too, so they are not downloaded again.
            seen = std::max(seen, textOf(row[cSeq]).toLongLong());
            if (!made[i]) {
                report.refused.push_back({textOf(row[cId]), textOf(row[cObject]), refusals[i]});
                continue;
            }
            JournalRecord &r = *made[i];
            const QString key = objectKey(r.section);
            touched.insert(key);
            // Records already in the journal, this laptop's own uploads among them, still take
            // part in choosing each object's winner.
            if (r.hasState())
                candidates[key].push_back({r, effectiveOf(r)});
            if (here.contains(r.id))
                continue;
            // Only records new to this journal are reported as clock ahead.
            if (r.when > r.receipt->receivedAt)
                report.clockAhead.push_back(infoOf(r, r.receipt->receivedAt));
            here.insert(r.id);   // a second copy in the same download is skipped
            fresh.push_back(std::move(r));
        }
        checked += part.restart();
        // A full page asks again; with exactly downloadPage rows the next query returns none and
        // ends the loop.
        if (int(page.rows.size()) < options.downloadPage)
            break;
    }
    qCDebug(lcSync, "download: %lld ms waiting for the server, %lld ms checking", waited, checked);
    phase("downloaded");
    qint64 appended = 0;
    for (const JournalRecord &r : fresh)
        appended += ObjectJournal::encode(r).size();
    journal.appendAll(fresh);
    report.downloaded = int(fresh.size());
    // The records just appended need no search on the next sync, unless
    // another program appended beside them.
    const qint64 endSize = QFileInfo(journal.path()).size();
    // If the file grew by more than this sync appended, the cursor stays at startSize so the next
    // sync rescans those bytes and finds their ids.
    const qint64 nextSentUpTo = endSize == startSize + appended ? endSize : startSize;
    phase("appended");

    // 3. Each touched object: its newest record by the effective time. The
    // records of earlier syncs come from the server, checked as above.
    QSet<QUuid> conflicts;
    if (!touched.isEmpty()) {
        // Earlier records exist only if this laptop synced with this server before; the query
        // covers seq up to the old seen, since later rows already came down above, and leaves out
        // transfers.
        if (state.seen > 0) {
            const PgRows rows = conn.exec("SELECT " + kRowColumns + " FROM lavron3.records WHERE object_key = ANY($1::text[]) "
                                          "AND seq <= $2 AND kind <> 'sent'",
                                          {textArray(QStringList(touched.begin(), touched.end())),
                                           QByteArray::number(state.seen)});
            for (const auto &row : rows.rows) {
                try {
                    JournalRecord r = recordOfRow(row);
                    const QString key = objectKey(r.section);
                    candidates[key].push_back({r, effectiveOf(r)});
                } catch (const Refused &) {
                    // Said when it came down; applied nowhere.
                }
            }
        }
        phase("earlier records");
        auto ini = TSimpleIniFile::Open(dbPath);
        // The objects stored now: asked one by one for a few, listed once
        // for many ("Общие…" are not listed: they are compared as new, and
        // stored the same).
        const bool few = candidates.size() <= 64;
        QSet<QByteArray> stored;
        if (!few)
            for (const ListedObject &o : ListObjects(*ini))
                stored.insert(ObjectJournal::foldSection(ToCp1251(o.name).value_or(QByteArray())));
        auto isStored = [&](const QByteArray &section) {
            return few ? HasObjectSection(*ini, section) : stored.contains(ObjectJournal::foldSection(section));
        };
        for (auto &[key, list] : candidates) {
            const Candidate &winner = *std::max_element(list.begin(), list.end(), later);
            const JournalRecord &w = winner.record;
            // The winner is written only when the object is missing or its stored values differ,
            // and only those writes count in objectsUpdated.
            if (!isStored(w.section) || !sameStored(storedState(*ini, w.section), w.state)) {
                StoreObjectState(*ini, w.section, w.state);
                ++report.objectsUpdated;
            }
            // Siblings: records made on the same record.
            QHash<QUuid, std::vector<const Candidate *>> children;
            for (const Candidate &c : list)
                children[c.record.parent].push_back(&c);
            for (const auto &siblings : children) {
                if (siblings.size() < 2)
                    continue;
                const Candidate *best = *std::max_element(
                    siblings.begin(), siblings.end(), [](const Candidate *a, const Candidate *b) { return later(*a, *b); });
                for (const Candidate *c : siblings) {
                    if (c == best)
                        continue;
                    conflicts.insert(c->record.id);
                    // state.conflicts keeps the ids reported by earlier syncs, so each conflict is
                    // reported once while the full set found now is saved.
                    if (!state.conflicts.contains(c->record.id))
                        report.conflicts.push_back(
                            {infoOf(best->record, QDateTime::fromMSecsSinceEpoch(best->effective, Qt::UTC)),
                             infoOf(c->record, QDateTime::fromMSecsSinceEpoch(c->effective, Qt::UTC))});
                }
            }
        }
        phase("decided");
        // Closing the file is where the database gets written, before the counters move.
        ini->Close();
        phase("database written");
    }

    // 4. The counters, once everything above is on the disk.
    SyncState::update(dbPath, [&](SyncState &s) {
        // Conflicts remembered from another server no longer apply once the server id changes.
        if (s.serverId != serverId)
            s.conflicts.clear();
        s.serverId = serverId;
        s.seen = seen;
        // seen and sentUpTo move only here, so a sync cut earlier repeats its uploads and
        // downloads and finds the ids it already has.
        s.sentUpTo = nextSentUpTo;
        s.lastSync = QDateTime::currentDateTimeUtc();
        s.conflicts.unite(conflicts);
    });
    phase("state written");
    return report;
}

} // namespace lavron3
