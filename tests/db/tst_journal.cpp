// The journal of every programming: records kept whole through crashes and
// garbage, each object's history, the differences between two states, and
// the rollback of an object to an earlier version.

#include "db/ObjectDatabase.h"
#include "db/ObjectDiff.h"
#include "db/ObjectJournal.h"
#include "TestFiles.h"

#include "model/Cp1251.h"
#include "model/EventNames.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace lavron3;
using testfiles::cp;
using testfiles::readBytes;
using testfiles::writeBytes;

namespace {

// Object name used as the section of most records. Its cp() bytes are the section key, and several
// tests write it again in other letter case to check that sections compare without regard to case.
const QString kName = QStringLiteral("Склад №1");

// Appends the low `bytes` bytes of v, least significant first. For example, v = 0x0102 with bytes
// = 2 appends 0x02 and then 0x01. Callers here pass 2, 4 or 8.
void putLe(QByteArray &out, quint64 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// The values of a record as the first form of the journal wrote them.
QByteArray stateBytesOfFormat1(const ObjectState &s)
{
    // Fields follow one another with no tags, so the reader must consume them in exactly this
    // order and these widths to land on the next field.
    QByteArray p;
    const QByteArray name = s.name.toUtf8();
    // The name's UTF-8 byte count goes in a 2-byte prefix, followed by the bytes themselves.
    putLe(p, quint64(name.size()), 2);
    p.append(name);
    putLe(p, quint32(s.devNumber), 4);
    for (int t : s.timings)
        putLe(p, quint32(t), 4);
    // The checks become a bitmask with bit c set for check c. It is written in 2 bytes, so only
    // bits 0 to 15 reach the file.
    quint32 flags = 0;
    for (int c = 0; c < kCheckCount; ++c)
        if (s.flags[size_t(c)])
            flags |= 1u << c;
    putLe(p, flags, 2);
    for (int z : s.zones)
        putLe(p, quint16(qint16(z)), 2);
    // The key slots are copied raw: kSlotBytes bytes, with no length prefix.
    p.append(reinterpret_cast<const char *>(s.keySlots.data()), kSlotBytes);
    return p;
}

// A whole record: the header (magic, length, hash of the folded section,
// both checksums) and the payload.
QByteArray recordOf(const QByteArray &section, const QByteArray &payload)
{
    // Computes a 32-bit FNV-1a hash over the section as ObjectJournal folds it. Sections that
    // differ only in case should therefore give the same header hash.
    quint32 h = 2166136261u;
    for (char c : ObjectJournal::foldSection(section))
        h = (h ^ quint8(c)) * 16777619u;
    // Header layout is magic (4 bytes), payload length (4), section hash (4), payload checksum (4)
    // and header checksum (4), which makes 20 bytes. The damaged-byte test aims at offsets 1, 5,
    // 9, 13, 17 and 20 to hit each of these parts and then the payload.
    QByteArray out("L3JR");
    putLe(out, quint64(payload.size()), 4);
    putLe(out, h, 4);
    putLe(out, ObjectJournal::crc32c(payload.constData(), size_t(payload.size())), 4);
    // The header checksum covers only the 16 bytes before it. A reader can therefore trust the
    // length field before it reads any of the payload.
    putLe(out, ObjectJournal::crc32c(out.constData(), 16), 4);
    return out + payload;
}

// Each variant shifts devNumber, timings[0] and zones[0] by the variant and changes one key byte.
// The Console flag is set only for odd variants. The key goes into slot `variant` (8 bytes per
// slot), so sampleState(0) and sampleState(1) differ in both slot 0 and slot 1.
ObjectState sampleState(int variant)
{
    ObjectState s;
    s.name = kName;
    s.devNumber = 3 + variant;
    s.timings = {480 + variant, 7, 44, 0, 500, 1};
    s.flags[size_t(Check::Console)] = variant % 2;
    s.zones = {98 + variant, 99, 100, 0, 5, -1};
    // The last byte of the 8 is the slot's mark, set to armed. The difference tests expect bytes 0
    // to 6 to be shown in reverse order, followed by the mark's text.
    const std::uint8_t key[8] = {0x01, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, std::uint8_t(0x07 + variant), kMarkArmed};
    std::copy(key, key + 8, s.keySlots.begin() + 8 * variant);
    return s;
}

JournalRecord programming(const QByteArray &section, const ObjectState &state)
{
    // The tests rely on stamped() filling in `when` and a non-null id. The fixed port string only
    // makes the record look like a real write.
    JournalRecord r = JournalRecord::stamped(JournalKind::Programming);
    r.port = QStringLiteral("/dev/ttyUSB0");
    r.section = section;
    r.state = state;
    return r;
}

// The transfer mark carries no parent. A reader then ties it to the programming record right
// before it for the same object.
JournalRecord sentMark(const QByteArray &section)
{
    JournalRecord r = JournalRecord::stamped(JournalKind::TransferSent);
    r.section = section;
    return r;
}

} // namespace

// All tests share one temporary directory. init() clears the database and journal left behind by
// the previous test, so each test starts with neither file.
class TestJournal : public QObject
{
    Q_OBJECT

private slots:
    // Qt calls init() before every test function, including once per data row.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_db = m_dir.filePath(QStringLiteral("VavoVedi3_F.dat"));
        // The journal path is derived from the database path. pathBesideTheDatabase pins the rule:
        // same folder, with the extension replaced by ".journal".
        m_journal = ObjectJournal::pathFor(m_db);
        QFile::remove(m_db);
        QFile::remove(m_journal);
    }

    void pathBesideTheDatabase()
    {
        QCOMPARE(ObjectJournal::pathFor(QStringLiteral("/x/y/VavoVedi3_F.dat")),
                 QStringLiteral("/x/y/VavoVedi3_F.journal"));
    }

    // Every kind of record reads back with every field it was written with.
    void recordsReadBackWhole_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("programming") << int(JournalKind::Programming);
        QTest::newRow("read-back") << int(JournalKind::ReadBack);
        QTest::newRow("rollback") << int(JournalKind::Rollback);
        QTest::newRow("import") << int(JournalKind::Import);
        QTest::newRow("key enrolment") << int(JournalKind::Enrolment);
    }
    void recordsReadBackWhole()
    {
        QFETCH(int, kind);
        JournalRecord r = JournalRecord::stamped(JournalKind(kind));
        r.user = QStringLiteral("монтажник");
        r.host = QStringLiteral("ноутбук-7");
        r.port = QStringLiteral("COM3");
        r.section = cp(kName);
        r.state = sampleState(2);
        r.firmware = QStringLiteral("V02.03");
        r.rolledBackTo = 4;
        // A random parent checks that the parent id survives the round trip, even though no such
        // record exists.
        r.parent = QUuid::createUuid();
        const ObjectJournal j(m_journal);
        j.append(r);
        // The same record as the server gave it to another laptop.
        JournalRecord downloaded = r;
        // The copy needs its own id, or the two records could not be told apart when read back.
        // The receipt time is an hour before the local time so the two timestamps cannot be
        // confused.
        downloaded.id = QUuid::createUuid();
        downloaded.receipt = ServerReceipt{r.when.addSecs(-3600), QStringLiteral("ivanov"), 1234567890123};
        j.append(downloaded);

        // Records come back in file order, so index 0 is the local record and index 1 is the
        // downloaded one.
        const JournalScan scan = j.readAll();
        QCOMPARE(scan.records.size(), size_t(2));
        QVERIFY(!r.id.isNull());
        QCOMPARE(scan.records[0].id, r.id);
        QCOMPARE(scan.records[0].parent, r.parent);
        QVERIFY(!scan.records[0].receipt);
        QCOMPARE(scan.records[1].id, downloaded.id);
        QVERIFY(scan.records[1].receipt);
        QCOMPARE(scan.records[1].receipt->receivedAt, downloaded.receipt->receivedAt);
        QCOMPARE(scan.records[1].receipt->role, QStringLiteral("ivanov"));
        QCOMPARE(scan.records[1].receipt->seq, qint64(1234567890123));
        // The journal is rebuilt with just one record so that its offset is 0 and its version is
        // 1, which the checks below depend on.
        QFile::remove(m_journal);
        j.append(r);
        const JournalScan one = j.readAll();
        QCOMPARE(one.records.size(), size_t(1));
        const JournalRecord &got = one.records[0];
        QCOMPARE(int(got.kind), kind);
        QCOMPARE(got.when, r.when);
        QCOMPARE(got.user, r.user);
        QCOMPARE(got.host, r.host);
        QCOMPARE(got.port, r.port);
        QCOMPARE(got.section, r.section);
        QVERIFY(got.state == r.state);
        // Firmware is kept only for read-back records and rolledBackTo only for rollback records.
        // The reader gives empty or 0 for every other kind.
        QCOMPARE(got.firmware, kind == int(JournalKind::ReadBack) ? r.firmware : QString());
        QCOMPARE(got.rolledBackTo, kind == int(JournalKind::Rollback) ? 4 : 0);
        QCOMPARE(got.version, 1);
        QCOMPARE(got.offset, qint64(0));
        QVERIFY(one.problem().isEmpty());
        // A few hundred bytes per programming.
        QVERIFY2(QFileInfo(m_journal).size() < 500, qPrintable(QString::number(QFileInfo(m_journal).size())));
    }

    // An object's history: its records only, letter case of the name ignored
    // as the database ignores it, numbered from the oldest; a finished
    // transfer marks the programming right before it.
    void historyOfOneObject()
    {
        const ObjectJournal j(m_journal);
        const QByteArray a = cp(QStringLiteral("Склад №1"));
        const QByteArray aOtherCase = cp(QStringLiteral("СКЛАД №1"));
        const QByteArray b = cp(QStringLiteral("Офис"));
        // Trace for section a: programming (v1), then sent, so v1 counts as sent. The programming
        // of b and its mark belong to b. The programming in other case becomes v2 and is never
        // sent. The read-back becomes v3.
        j.append(programming(a, sampleState(0)));
        j.append(sentMark(a));
        j.append(programming(b, sampleState(1)));
        j.append(programming(aOtherCase, sampleState(1)));   // cut short: no TransferSent
        j.append(sentMark(b));
        JournalRecord rb = JournalRecord::stamped(JournalKind::ReadBack);
        rb.section = a;
        rb.state = sampleState(2);
        rb.firmware = QStringLiteral("V02.04");
        j.append(rb);
        // A transfer after a read-back belongs to no programming record.
        j.append(sentMark(a));

        // history() matches by the folded section, so "СКЛАД №1" counts as the same object and its
        // record keeps the bytes it was written with.
        const JournalScan h = j.history(a);
        QCOMPARE(h.records.size(), size_t(3));
        QCOMPARE(h.records[0].version, 1);
        QCOMPARE(h.records[0].sent, true);
        QCOMPARE(h.records[1].version, 2);
        QCOMPARE(h.records[1].section, aOtherCase);
        QCOMPARE(h.records[1].sent, false);
        QCOMPARE(h.records[2].version, 3);
        QCOMPARE(int(h.records[2].kind), int(JournalKind::ReadBack));
        QVERIFY(h.records[2].state == sampleState(2));
        // The title depends on the kind and on `sent`. A read-back title carries the firmware in
        // parentheses.
        QCOMPARE(JournalRecordTitle(h.records[0]), QStringLiteral("Программирование, передано"));
        QCOMPARE(JournalRecordTitle(h.records[1]), QStringLiteral("Программирование, передача не завершена"));
        QCOMPARE(JournalRecordTitle(h.records[2]), QStringLiteral("Чтение из прибора (V02.04)"));

        const JournalScan hb = j.history(b);
        QCOMPARE(hb.records.size(), size_t(1));
        QCOMPARE(hb.records[0].sent, true);
        QVERIFY(hb.records[0].state == sampleState(1));

        QCOMPARE(j.history(cp(QStringLiteral("нет такого"))).records.size(), size_t(0));
        // Transfer marks are not counted among the records, so the six non-transfer appends give 3
        // programmings for a, plus 1 for b... of which readAll returns 4: three programmings and
        // the read-back.
        QCOMPARE(j.readAll().records.size(), size_t(4));
    }

    // A journal written before records had ids: each record reads with an
    // id derived from its bytes (the same on every reading, different for
    // every record), and its transfer still marks its programming.
    void journalWithoutIds()
    {
        const QByteArray section = cp(kName);
        QByteArray file;
        std::vector<QByteArray> payloads;
        // Three old-form payloads, written by hand. The first and third are programmings that
        // carry a state. The middle one is a transfer with kind byte 4 and no state.
        for (int i = 0; i < 3; ++i) {
            const bool transfer = i == 1;
            QByteArray p;
            // The first byte is the record form and the second is the kind. The tests below show
            // that the reader treats kind 1 as a record and kind 4 as a transfer.
            p.append(char(1)).append(char(transfer ? 4 : 1));
            // An 8-byte timestamp that grows by one per record, so no two payloads are alike.
            putLe(p, 1765600000000 + i, 8);
            // User, host, port and section follow, each with a 2-byte length prefix, in the order
            // the old reader expects.
            for (const QByteArray &text : {QByteArray("installer"), QByteArray("laptop"), QByteArray("COM1"), section}) {
                putLe(p, quint64(text.size()), 2);
                p.append(text);
            }
            if (!transfer)
                p.append(stateBytesOfFormat1(sampleState(i)));
            payloads.push_back(p);
            file += recordOf(section, p);
        }
        writeBytes(m_journal, file);

        const ObjectJournal j(m_journal);
        // The file is read twice through separate calls. The derived ids must match between the
        // two readings, which shows they come from the bytes and not from the order of reading.
        const JournalScan first = j.readAll(), second = j.history(section);
        QVERIFY(first.problem().isEmpty());
        QCOMPARE(first.records.size(), size_t(2));
        QCOMPARE(first.transfers.size(), size_t(1));
        // derivedId depends only on the payload. It leaves out the header, so the same bytes give
        // the same id wherever they sit in the file.
        QCOMPARE(first.records[0].id, ObjectJournal::derivedId(payloads[0]));
        QCOMPARE(first.transfers[0].id, ObjectJournal::derivedId(payloads[1]));
        QCOMPARE(first.records[1].id, ObjectJournal::derivedId(payloads[2]));
        QVERIFY(first.records[0].id != first.records[1].id);
        QCOMPARE(second.records[0].id, first.records[0].id);
        QCOMPARE(second.records[1].id, first.records[1].id);
        QVERIFY(first.records[0].sent);
        QVERIFY(!first.records[1].sent);
        // The old transfer has no parent field. The reader gives it the derived id of the
        // programming right before it, the same link a new-form transfer holds.
        QCOMPARE(first.transfers[0].parent, first.records[0].id);
        QVERIFY(first.records[0].state == sampleState(0));
        QCOMPARE(first.records[0].user, QStringLiteral("installer"));

        // A record of today's form after them reads as well.
        JournalRecord r = JournalRecord::stamped(JournalKind::ReadBack);
        r.section = section;
        r.state = sampleState(3);
        j.append(r);
        QCOMPARE(j.readAll().records.size(), size_t(3));
        // newestId returns the id of the last record for the section, here the new-form read-back.
        QCOMPARE(j.newestId(section), r.id);
    }

    // A finished transfer marks the programming it names, even when records
    // of other laptops came in between; without a name it marks the
    // programming right before it.
    void transferMarksItsProgramming()
    {
        const QByteArray section = cp(kName);
        const ObjectJournal j(m_journal);
        JournalRecord mine = JournalRecord::stamped(JournalKind::Programming);
        mine.section = section;
        JournalRecord theirs = JournalRecord::stamped(JournalKind::Programming);
        theirs.section = section;
        // A receipt marks `theirs` as a record that came from the server. It sits between `mine`
        // and the transfer that names `mine`.
        theirs.receipt = ServerReceipt{theirs.when, QStringLiteral("petrov"), 7};
        JournalRecord sent = JournalRecord::stamped(JournalKind::TransferSent);
        sent.section = section;
        sent.parent = mine.id;
        JournalRecord unnamed = JournalRecord::stamped(JournalKind::TransferSent);
        unnamed.section = section;
        // The three records are written together, in this order.
        j.appendAll({mine, theirs, sent});
        JournalScan h = j.history(section);
        QCOMPARE(h.records.size(), size_t(2));
        // The transfer names mine.id through its parent, so `mine` counts as sent even though
        // `theirs` comes between them.
        QVERIFY(h.records[0].sent);
        QVERIFY(!h.records[1].sent);
        // With no parent, this mark goes to the latest programming before it, which is `theirs`.
        j.append(unnamed);
        h = j.history(section);
        QVERIFY(h.records[1].sent);
        QCOMPARE(h.transfers.size(), size_t(2));
    }

    void missingJournalIsEmpty()
    {
        // Reading a missing journal is not an error: `missing` is set, there are no records, and
        // no problem is reported.
        const JournalScan scan = ObjectJournal(m_journal).history(cp(kName));
        QVERIFY(scan.missing);
        QVERIFY(scan.records.empty());
        QVERIFY(scan.problem().isEmpty());
        // Reading must not create the file.
        QVERIFY(!QFile::exists(m_journal));
    }

    void unreadableJournalThrows()
    {
        // A folder at the journal's path makes both opening for reading and appending fail. Both
        // failures must surface as JournalError.
        QVERIFY(QDir().mkpath(m_journal));   // a folder where the file should be
        const ObjectJournal j(m_journal);
        QVERIFY_THROWS_EXCEPTION(JournalError, j.history(cp(kName)));
        QVERIFY_THROWS_EXCEPTION(JournalError, j.append(programming(cp(kName), sampleState(0))));
        // QFile::remove in init() cannot delete a folder, so it is removed here or the next test
        // would fail.
        QDir().rmdir(m_journal);
    }

    // A crash while the last record is written leaves it cut at any byte:
    // reading gives every record before it, unchanged, and a record
    // appended afterwards is found as well.
    void cutAtEveryByteOfTheLastRecord()
    {
        const ObjectJournal j(m_journal);
        const QByteArray a = cp(kName);
        j.append(programming(a, sampleState(0)));
        j.append(sentMark(a));
        j.append(programming(a, sampleState(1)));
        // `before` holds three whole records: two programmings for a and one transfer.
        const QByteArray before = readBytes(m_journal);
        const JournalScan whole = j.history(a);
        QCOMPARE(whole.records.size(), size_t(2));

        // The records are encoded without being written. Each cut is scanned in memory, so the
        // file on disk stays as it is.
        const QByteArray last = ObjectJournal::encode(programming(a, sampleState(2)));
        const QByteArray next = ObjectJournal::encode(programming(a, sampleState(3)));
        // Every cut from 0 up to one byte short of the whole record is tried. Each must leave the
        // earlier records exactly as they were, with the same state, `sent` flag and offset.
        for (qsizetype cut = 0; cut < last.size(); ++cut) {
            const QByteArray torn = before + last.first(cut);
            // Passing &a limits the scan to section a, as history() does.
            const JournalScan s = ObjectJournal::scan(torn, &a);
            QVERIFY2(s.records.size() == 2, qPrintable(QStringLiteral("cut at %1").arg(cut)));
            for (size_t i = 0; i < 2; ++i) {
                QVERIFY(s.records[i].state == whole.records[i].state);
                QCOMPARE(s.records[i].sent, whole.records[i].sent);
                QCOMPARE(s.records[i].offset, whole.records[i].offset);
            }
            // The partial bytes are counted as torn tail, as damage, or as a mix of the two, but
            // never more or fewer than the cut.
            QCOMPARE(s.tornTailBytes + s.damagedBytes, qint64(cut));
            // Only an untouched file (cut 0) reports no problem.
            QCOMPARE(s.problem().isEmpty(), cut == 0);

            // The programmer goes on appending after the torn bytes.
            const JournalScan after = ObjectJournal::scan(torn + next, &a);
            QVERIFY2(after.records.size() == 3, qPrintable(QStringLiteral("append after cut at %1").arg(cut)));
            QVERIFY(after.records[2].state == sampleState(3));
            QCOMPARE(after.records[2].version, 3);
            QCOMPARE(after.damagedBytes, qint64(cut));
        }
    }

    // A damaged byte anywhere in a record loses that record only.
    void damagedByteLosesOneRecord_data()
    {
        QTest::addColumn<int>("at");
        QTest::newRow("magic") << 1;
        QTest::newRow("length") << 5;
        QTest::newRow("name hash") << 9;
        QTest::newRow("payload checksum") << 13;
        QTest::newRow("header checksum") << 17;
        QTest::newRow("payload start") << 20;
        QTest::newRow("key slots") << 300;
    }
    void damagedByteLosesOneRecord()
    {
        QFETCH(int, at);
        const QByteArray a = cp(kName);
        const QByteArray r1 = ObjectJournal::encode(programming(a, sampleState(0)));
        QByteArray r2 = ObjectJournal::encode(programming(a, sampleState(1)));
        const QByteArray r3 = ObjectJournal::encode(programming(a, sampleState(2)));
        // Ensures the "key slots" offset of 300 lies inside the second record.
        QVERIFY(at < r2.size());
        // Flipping one bit is enough to break either the header checksum or the payload checksum
        // at every chosen offset.
        r2[at] = char(r2[at] ^ 0x10);
        const JournalScan s = ObjectJournal::scan(r1 + r2 + r3, &a);
        QCOMPARE(s.records.size(), size_t(2));
        QVERIFY(s.records[0].state == sampleState(0));
        QVERIFY(s.records[1].state == sampleState(2));
        // The third record keeps its true offset, which shows the scan resumed exactly where r3
        // starts.
        QCOMPARE(s.records[1].offset, r1.size() + r2.size());
        // The whole of r2 is counted as one damaged stretch, and neither neighbour is touched.
        QCOMPARE(s.damagedBytes, r2.size());
        QCOMPARE(s.damagedStretches, 1);
        QVERIFY(!s.problem().isEmpty());
    }

    // A journal of garbage gives no records and says so; appending to it
    // still works and the new record is read.
    void garbageJournal()
    {
        QByteArray garbage;
        // A linear congruential generator gives the same 5000 pseudo-random bytes on every run.
        // Only the top byte of each state is kept.
        quint32 x = 12345;
        for (int i = 0; i < 5000; ++i) {
            x = x * 1103515245u + 12345u;
            garbage.append(char(x >> 24));
        }
        // Two bare magics with no valid header behind them are placed at the end, where the scan
        // meets them last.
        garbage += "L3JRL3JR";   // magic without a sound header
        writeBytes(m_journal, garbage);
        const ObjectJournal j(m_journal);
        const JournalScan s = j.readAll();
        QVERIFY(s.records.empty());
        // Every byte is counted either as damage or as torn tail, so none goes unaccounted for.
        QCOMPARE(s.damagedBytes + s.tornTailBytes, garbage.size());
        QVERIFY(s.problem().startsWith(QStringLiteral("Журнал: ")));

        // Appending to a file that reads as garbage must still work. The garbage stays and is
        // counted as damage in front of the new record.
        j.append(programming(cp(kName), sampleState(1)));
        const JournalScan after = j.history(cp(kName));
        QCOMPARE(after.records.size(), size_t(1));
        QVERIFY(after.records[0].state == sampleState(1));
        QCOMPARE(after.damagedBytes, garbage.size());
    }

    // Garbage made of headers whose own checksums hold, each claiming a
    // payload of up to a megabyte over the bytes after it: every one is
    // skipped as damage, and the records before and after it read back.
    // (Checked in time linear in the size of the file; bench/db has the
    // figure. A scan that checksummed each claimed payload anew took
    // minutes here.)
    void hostileHeadersAreSkipped()
    {
        const QByteArray first = ObjectJournal::encode(programming(cp(kName), sampleState(1)));
        const QByteArray last = ObjectJournal::encode(programming(cp(kName), sampleState(2)));
        // 200000 fakes of 25 bytes each make 5,000,000 bytes. Each fake is a 20-byte header
        // followed by 5 zero bytes.
        const int fakes = 200000, each = 25;
        QByteArray garbage(qsizetype(fakes) * each, '\0');
        for (int i = 0; i < fakes; ++i) {
            char *h = garbage.data() + qsizetype(i) * each;
            // `room` is the number of garbage bytes left after this fake's header. Adding
            // last.size() makes the claimed length reach into the real record that follows, capped
            // at kMaxPayload.
            const qsizetype room = garbage.size() - qsizetype(i) * each - ObjectJournal::kHeaderSize;
            const quint32 len = quint32(std::min<qsizetype>(ObjectJournal::kMaxPayload, room + last.size()));
            std::memcpy(h, "L3JR", 4);
            for (int b = 0; b < 4; ++b) {
                h[4 + b] = char(len >> (8 * b));
                h[8 + b] = char(i >> (8 * b));   // any object
                h[12 + b] = 0;                   // a payload checksum that fails
            }
            // The header checksum is made valid, so the length field is believed and only the
            // payload checksum can reject the fake.
            const quint32 crc = ObjectJournal::crc32c(h, 16);
            for (int b = 0; b < 4; ++b)
                h[16 + b] = char(crc >> (8 * b));
        }
        writeBytes(m_journal, first + garbage + last);
        const JournalScan s = ObjectJournal(m_journal).history(cp(kName));
        QCOMPARE(s.records.size(), size_t(2));
        QVERIFY(s.records[0].state == sampleState(1));
        QVERIFY(s.records[1].state == sampleState(2));
        // All fakes together form a single damaged stretch, and the claims that overlap `last` do
        // not hide it.
        QCOMPARE(s.damagedBytes, garbage.size());
        QCOMPARE(s.damagedStretches, 1);
    }

    // Records longer than a kilobyte (a long object name) are checked through
    // the checksums of the file's prefixes: they read back wherever they
    // start, also after damage of any length.
    void longRecordsReadBackAnywhere_data()
    {
        QTest::addColumn<int>("garbageBefore");
        // Garbage lengths on both sides of 64 and far from it move where the long records start.
        for (int n : {0, 1, 37, 63, 64, 65, 1000})
            QTest::addRow("%d bytes of garbage first", n) << n;
    }
    void longRecordsReadBackAnywhere()
    {
        QFETCH(int, garbageBefore);
        ObjectState state = sampleState(3);
        // 1000 copies of U+0416 give a long name. Because it is converted to CP1251, the section
        // is 1000 bytes. Together with a 300-character user, the record is over 1500 bytes.
        state.name = QString(1000, QChar(0x0416));   // "Ж" x 1000
        JournalRecord longRecord = programming(*ToCp1251(state.name), state);
        longRecord.user = QString(300, QLatin1Char('u'));
        const QByteArray bytes = ObjectJournal::encode(longRecord);
        QVERIFY(bytes.size() > 1500);
        QByteArray damaged = bytes;
        // A bit is flipped 7 bytes before the end of the middle copy, inside its payload. Only
        // that copy should be lost.
        damaged[bytes.size() - 7] = char(damaged[bytes.size() - 7] ^ 0x20);
        writeBytes(m_journal, QByteArray(garbageBefore, 'g') + bytes + damaged + bytes);
        const JournalScan s = ObjectJournal(m_journal).readAll();
        QCOMPARE(s.records.size(), size_t(2));
        for (const JournalRecord &r : s.records) {
            QVERIFY(r.state == state);
            QCOMPARE(r.user, longRecord.user);
        }
        // Damage is the leading garbage plus the whole middle copy. Both good copies read back in
        // full.
        QCOMPARE(s.damagedBytes, qint64(garbageBefore) + damaged.size());
    }

    // A journal cut short by another program while it is read: the reader
    // sees fewer records, never a crash (a mapping of the file would die of
    // SIGBUS here).
    void truncatedWhileRead()
    {
        QByteArray data;
        for (int i = 0; i < 5000; ++i)
            data += ObjectJournal::encode(programming(cp(kName), sampleState(i % 4)));
        writeBytes(m_journal, data);
        std::atomic<bool> stop{false};
        // The cutter thread keeps shrinking the file to a third, emptying it and rewriting it
        // while the main thread reads. Each pass ends with a full write, so the file is whole
        // after join().
        std::thread cutter([&] {
            while (!stop) {
                QFile f(m_journal);
                if (f.open(QIODevice::ReadWrite)) {
                    f.resize(data.size() / 3);
                    f.resize(0);
                    f.write(data);
                }
            }
        });
        size_t most = 0;
        for (int i = 0; i < 40; ++i)
            most = std::max(most, ObjectJournal(m_journal).readAll().records.size());
        stop = true;
        cutter.join();
        QVERIFY(most <= 5000);
        // After the cutter stops, its last completed pass has restored the whole file, so all 5000
        // records must read.
        QCOMPARE(ObjectJournal(m_journal).readAll().records.size(), size_t(5000));
    }

    // The journal holds the codes of every key: one that is made here is
    // readable by its user only.
    void newJournalIsPrivate()
    {
        // With umask 022, a file made with the usual mode would be readable by group and others.
        // The check therefore shows the journal chooses its own mode. The old mask is restored
        // right away so later tests are not affected.
        const mode_t oldMask = ::umask(022);
        ObjectJournal(m_journal).append(programming(cp(kName), sampleState(1)));
        ::umask(oldMask);
        // The ReadUser and WriteUser bits for the current user are masked out so they do not
        // affect the comparison. What remains must be exactly owner read and write: no group,
        // other or execute bits.
        QCOMPARE(QFileInfo(m_journal).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // ---- differences ------------------------------------------------------------

    void differencesOfEachKind_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("was");
        QTest::addColumn<QString>("now");
        // Name, device number and the closing event are not part of the stored database section.
        // Their differences disappear in the StoredSection scope.
        QTest::addColumn<bool>("stored");   // also a difference of the database section
        QTest::newRow("name") << 0 << int(FieldKind::Name) << "ObjName" << "Объект" << kName << "Офис" << false;
        QTest::newRow("device number") << 1 << int(FieldKind::Number) << "DevNumber" << "Номер прибора" << "3"
                                       << "32" << false;
        QTest::newRow("timing") << 2 << int(FieldKind::Number) << "IgnoreRepTime"
                                << "Время блокировки повторных событий, сек" << "0" << "180" << true;
        QTest::newRow("flag") << 3 << int(FieldKind::Flag) << "FireZone3" << "Пожарная зона 3" << "да" << "нет"
                              << true;
        QTest::newRow("zone event") << 4 << int(FieldKind::ZoneEvent) << "Zone3Open" << "Зона 3. Событие"
                                    << "100 ТРЕВОГА ЗОНЫ 3" << "196 ПОЖАР В ЗОНЕ 3." << true;
        // A zone value of -1 is shown as "не выбрано", as case 5 below sets it.
        QTest::newRow("zone no selection") << 5 << int(FieldKind::ZoneEvent) << "Zone1Open" << "Зона 1. Событие"
                                           << "98 ТРЕВОГА ЗОНЫ 1" << "не выбрано" << true;
        QTest::newRow("closing event") << 6 << int(FieldKind::ZoneEvent) << "Zone2Close" << "Зона 2. Замыкание"
                                       << "5 ОТМЕНА ПОЛЬЗ. 4" << "0 [не используется]" << false;
        // Copying slot 0 into slot 4 shows up as "Ключ5", so slots are numbered from 1 in the
        // output.
        QTest::newRow("key added") << 7 << int(FieldKind::KeySlot) << "Ключ5" << "Ключ 05" << "пусто"
                                   << "07 E6 D5 C4 B3 A2 01, постановка/снятие" << true;
        QTest::newRow("key mark") << 8 << int(FieldKind::KeySlot) << "Ключ1" << "Ключ 01"
                                  << "07 E6 D5 C4 B3 A2 01, постановка/снятие"
                                  << "07 E6 D5 C4 B3 A2 01, без отметки" << true;
        QTest::newRow("key deleted") << 9 << int(FieldKind::KeySlot) << "Ключ1" << "Ключ 01"
                                     << "07 E6 D5 C4 B3 A2 01, постановка/снятие" << "пусто" << true;
        // Changing byte 0 alters the last pair shown, so code bytes are displayed from byte 6 down
        // to byte 0.
        QTest::newRow("key code") << 10 << int(FieldKind::KeySlot) << "Ключ1" << "Ключ 01"
                                  << "07 E6 D5 C4 B3 A2 01, постановка/снятие"
                                  << "07 E6 D5 C4 B3 A2 FF, постановка/снятие" << true;
    }
    void differencesOfEachKind()
    {
        QFETCH(int, change);
        QFETCH(int, kind);
        QFETCH(QString, field);
        QFETCH(QString, caption);
        QFETCH(QString, was);
        QFETCH(QString, now);
        QFETCH(bool, stored);
        const ObjectState a = sampleState(0);
        ObjectState b = a;
        // Each case makes exactly one change, so exactly one difference is expected. Change
        // numbers match the rows of the data function in order.
        switch (change) {
        case 0: b.name = QStringLiteral("Офис"); break;
        case 1: b.devNumber = 32; break;
        case 2: b.setTiming(Spin::IgnoreRepTime, 180); break;
        case 3: b.flags[size_t(Check::FireZone3)] = false; break;
        case 4: b.zones[size_t(Zone::Zone3Open)] = 196; break;
        case 5: b.zones[size_t(Zone::Zone1Open)] = -1; break;
        case 6: b.zones[size_t(Zone::Zone2Close)] = 0; break;
        case 7: std::copy(a.slot(0), a.slot(0) + 8, b.keySlots.begin() + 4 * 8); break;
        // Byte 7 is slot 0's mark byte, so only the mark changes and the code stays.
        case 8: b.keySlots[7] = kMarkPresent; break;
        case 9: b.keySlots[7] = kMarkEmpty; break;
        case 10: b.keySlots[0] = 0xFF; break;
        }
        // The default scope compares every field, including those outside the stored section.
        const auto d = Differences(a, b);
        QCOMPARE(d.size(), size_t(1));
        QCOMPARE(int(d[0].kind), kind);
        QCOMPARE(d[0].field, field);
        QCOMPARE(d[0].caption, caption);
        QCOMPARE(d[0].was, was);
        QCOMPARE(d[0].now, now);
        QCOMPARE(Differences(a, b, DiffScope::StoredSection).size(), size_t(stored ? 1 : 0));
        QVERIFY(Differences(b, b).empty());
        // Reversed, the two values swap.
        const auto back = Differences(b, a);
        QCOMPARE(back.size(), size_t(1));
        QCOMPARE(back[0].was, now);
        // DifferenceLine formats a difference as "caption: was → now". Reversing the arguments
        // therefore swaps the two values around the arrow.
        QCOMPARE(DifferenceLine(back[0]), caption + QStringLiteral(": ") + now + QStringLiteral(" → ") + was);
    }

    void emptySlotsDifferOnlyByTheirMark()
    {
        // Both states start with every slot empty. A key code byte in an empty slot is not shown,
        // so it makes no difference.
        ObjectState a, b;
        b.keySlots[0] = 0x12;   // a deleted key leaves its code bytes
        QVERIFY(Differences(a, b).empty());
        // A mark the list reads as empty but which is not the usual empty mark is reported. Its
        // hex value is added to "пусто".
        b.keySlots[7] = 0x05;   // a mark the key list shows as empty
        const auto d = Differences(a, b);
        QCOMPARE(d.size(), size_t(1));
        QCOMPARE(d[0].now, QStringLiteral("пусто (отметка 05)"));
    }

    void differencesInWindowOrder()
    {
        const ObjectState a = sampleState(0);
        const ObjectState b = sampleState(1);
        QStringList fields;
        // Differences come in the order the window shows its fields, not in the order the state
        // stores them.
        for (const auto &d : Differences(a, b))
            fields << d.field;
        // Between sampleState(0) and sampleState(1), timings[0] is GlitchDelay and zones[0] is
        // Zone1Open. The key leaves slot 0 (Ключ1) and appears in slot 1 (Ключ2).
        QCOMPARE(fields, (QStringList{"DevNumber", "GlitchDelay", "Console", "Zone1Open", "Ключ1", "Ключ2"}));
    }

    // A stored object against what a panel holds: a value counts as the byte
    // the panel receives for it; compared as stored, value for value.
    void differencesAsThePanelHoldsIt_data()
    {
        // A zone index z is written as -1 - z, so zone 0 becomes -1 and every zone is kept apart
        // from every Spin.
        QTest::addColumn<int>("field");       // a Spin, or -1 - zone list
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("held");
        QTest::addColumn<QString>("panelLine");    // empty: no difference
        QTest::addColumn<QString>("storedLine");
        const QString arm = QStringLiteral("Задержка постановки, сек: ");
        // In panel mode, 45 s compares as the 44 the panel will receive, so there is no
        // difference. In stored mode it differs and notes what the panel will hold.
        QTest::newRow("45 s is sent as 44") << int(Spin::ArmDelay) << 45 << 44 << QString()
                                            << arm + QStringLiteral("45 (в приборе будет 44) → 44");
        QTest::newRow("45 s against a panel holding 46")
            << int(Spin::ArmDelay) << 45 << 46 << arm + QStringLiteral("45 (в приборе будет 44) → 46")
            << arm + QStringLiteral("45 (в приборе будет 44) → 46");
        QTest::newRow("510 ms is sent as 500") << int(Spin::GlitchDelay) << 510 << 500 << QString()
                                               << QStringLiteral("Дребезг, мс: 510 (в приборе будет 500) → 500");
        QTest::newRow("equal") << int(Spin::LockTime) << 3 << 3 << QString() << QString();
        // A stored "no selection" (-1) compares as 255 in panel mode, so a panel that holds 255
        // shows no difference.
        QTest::newRow("no selection reads back as 255") << -1 - int(Zone::Zone2Open) << -1 << 255 << QString()
                                                        << QStringLiteral("Зона 2. Событие: не выбрано → 255 ") + EventNames(255).trimmed();
        QTest::newRow("no selection against 0")
            << -1 - int(Zone::Zone2Open) << -1 << 0
            << QStringLiteral("Зона 2. Событие: 255 %1 → 0 %2").arg(EventNames(255).trimmed(), EventNames(0).trimmed())
            << QStringLiteral("Зона 2. Событие: не выбрано → 0 ") + EventNames(0).trimmed();
    }
    // The field is decoded with the same encoding as the data rows: zero or more is a Spin,
    // anything below zero is a zone index.
    void differencesAsThePanelHoldsIt()
    {
        QFETCH(int, field);
        QFETCH(int, stored);
        QFETCH(int, held);
        QFETCH(QString, panelLine);
        QFETCH(QString, storedLine);
        ObjectState a;   // every other value one the panel holds exactly
        a.name = kName;
        ObjectState b = a;
        if (field >= 0) {
            a.setTiming(Spin(field), stored);
            b.setTiming(Spin(field), held);
        } else {
            a.zones[size_t(-1 - field)] = stored;
            b.zones[size_t(-1 - field)] = held;
        }
        // The lines are collected in the StoredSection scope, so only the one changed value can
        // appear.
        auto lines = [&](CompareMode mode) {
            QStringList out;
            for (const FieldDifference &d : Differences(a, b, DiffScope::StoredSection, mode))
                out << DifferenceLine(d);
            return out;
        };
        QCOMPARE(lines(CompareMode::AsThePanelHoldsIt), panelLine.isEmpty() ? QStringList() : QStringList{panelLine});
        QCOMPARE(lines(CompareMode::AsStored), storedLine.isEmpty() ? QStringList() : QStringList{storedLine});
    }

    // ---- the database section and rollback -----------------------------------------

    void storedSectionReadsBack()
    {
        ObjectState s = sampleState(1);
        StoreObjectVersion(m_db, cp(kName), s);
        // The section is fetched with an upper-case name to show that the database ignores case
        // when it looks sections up.
        const ObjectState back = FetchObjectState(m_db, cp(QStringLiteral("СКЛАД №1")));
        QVERIFY(Differences(s, back, DiffScope::StoredSection).empty());
        // The name comes back with the case it was stored with, not the case used for the lookup.
        QCOMPARE(back.name, kName);   // as the file keeps it
        QVERIFY(ObjectIsStored(m_db, cp(QStringLiteral("склад №1"))));
        QVERIFY(!ObjectIsStored(m_db, cp(QStringLiteral("Офис"))));
        // A device-number section names the device number.
        StoreObjectVersion(m_db, "12", s);
        QCOMPARE(FetchObjectState(m_db, "12").devNumber, 12);
        // A missing section reads as the restore's defaults (which leave
        // SilentArm clear, unlike the window at start).
        ObjectState defaults;
        // A default ObjectState is used with SilentArm cleared so that it matches what a missing
        // section reads as.
        defaults.flags[size_t(Check::SilentArm)] = false;
        QVERIFY(Differences(defaults, FetchObjectState(m_db, "nothing"), DiffScope::StoredSection).empty());
    }

    void rollback_data()
    {
        QTest::addColumn<int>("to");
        QTest::newRow("oldest") << 1;
        QTest::newRow("middle") << 2;
        QTest::newRow("latest") << 3;
    }
    void rollback()
    {
        QFETCH(int, to);
        const ObjectJournal j(m_journal);
        const QByteArray a = cp(kName);
        // Another object is stored first, so the test can check that rollback leaves it alone.
        StoreObjectVersion(m_db, cp(QStringLiteral("Офис")), sampleState(0));   // another object
        // Version v+1 holds sampleState(v) both in the database and in the journal. For example,
        // rolling back to version 2 must restore sampleState(1).
        for (int v = 0; v < 3; ++v) {
            StoreObjectVersion(m_db, a, sampleState(v));
            j.append(programming(a, sampleState(v)));
        }
        // The lower-case name shows that RollbackObject finds the object without regard to case.
        // The returned record is the new one, numbered 4.
        const JournalRecord r = RollbackObject(m_db, j, cp(QStringLiteral("склад №1")), to, QStringLiteral("COM2"));
        QCOMPARE(r.rolledBackTo, to);
        QCOMPARE(r.version, 4);
        QVERIFY(Differences(sampleState(to - 1), FetchObjectState(m_db, a), DiffScope::StoredSection).empty());
        QVERIFY(Differences(sampleState(0), FetchObjectState(m_db, cp(QStringLiteral("Офис"))), DiffScope::StoredSection).empty());

        const JournalScan h = j.history(a);
        QCOMPARE(h.records.size(), size_t(4));
        QCOMPARE(int(h.records[3].kind), int(JournalKind::Rollback));
        QCOMPARE(h.records[3].rolledBackTo, to);
        QCOMPARE(h.records[3].port, QStringLiteral("COM2"));
        QVERIFY(h.records[3].state == sampleState(to - 1));
        QCOMPARE(JournalRecordTitle(h.records[3]), QStringLiteral("Откат к версии %1").arg(to));
    }

    void rollbackRefusals()
    {
        const ObjectJournal j(m_journal);
        const QByteArray a = cp(kName);
        // The database and the journal hold different states, which shows that rollback reads the
        // state to restore from the journal.
        StoreObjectVersion(m_db, a, sampleState(0));
        j.append(programming(a, sampleState(1)));
        const QByteArray db = readBytes(m_db);
        const QByteArray journal = readBytes(m_journal);

        // No such version: nothing changes.
        QVERIFY_THROWS_EXCEPTION(JournalError, RollbackObject(m_db, j, a, 2));
        QVERIFY_THROWS_EXCEPTION(JournalError, RollbackObject(m_db, j, a, 0));
        QVERIFY_THROWS_EXCEPTION(JournalError, RollbackObject(m_db, j, cp(QStringLiteral("Офис")), 1));
        // Both files must stay byte for byte as they were.
        QCOMPARE(readBytes(m_db), db);
        QCOMPARE(readBytes(m_journal), journal);

        // A journal that cannot be used: the database is not touched.
        QVERIFY(QFile::remove(m_journal));
        QVERIFY(QDir().mkpath(m_journal));
        // With a folder in place of the journal, RollbackObject must fail before it writes the
        // database.
        QVERIFY_THROWS_EXCEPTION(JournalError, RollbackObject(m_db, j, a, 1));
        QCOMPARE(readBytes(m_db), db);
        QDir().rmdir(m_journal);
    }

private:
    // Made once per test object and removed with it, together with every file the tests leave
    // inside.
    QTemporaryDir m_dir;
    QString m_db;
    QString m_journal;
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
