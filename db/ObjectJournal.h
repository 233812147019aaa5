#pragma once
// The journal of every programming: an append-only file beside the object
// database ("VavoVedi3_F.journal" beside "VavoVedi3_F.dat") that keeps, for
// each object, every state written into its panel, every state read back
// from a panel and every rollback, with when, who, where and on which port.
// The database file itself is never touched by the journal.
//
// File format: a plain sequence of records, no file header. Each record is
//
//   offset  size  field
//   0       4     magic "L3JR"
//   4       4     payload length, little-endian (at most kMaxPayload)
//   8       4     hash of the object's section name, letter case folded
//   12      4     CRC-32C of the payload
//   16      4     CRC-32C of bytes 0..15
//   20      n     payload (see ObjectJournal.cpp: format byte, kind, id,
//                 parent, time, user, host, port, section, the object's
//                 values, then what the team's server said of the record)
//
// Every record has an id unique among all laptops (128 random bits, shown
// as a UUID); a record written before ids existed gets one derived from its
// bytes, the same on every reading.
//
// A record is written with one append. Reading walks the records by their
// lengths and takes a record only when both checksums hold, so a record cut
// anywhere by a crash is ignored and never spoils the records before it. A
// damaged stretch (a torn record with later records appended after it, or
// any garbage) is skipped by searching for the next magic whose header
// checksum holds; the bytes skipped are counted and reported.

#include "db/ObjectState.h"
#include "model/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

namespace lavron3 {

enum class JournalKind : std::uint8_t {
    Programming = 1,   // saved before a transfer to the panel
    ReadBack = 2,      // read back from a panel
    Rollback = 3,      // an earlier version stored as the object's state
    TransferSent = 4,  // the transfer of the object's last programming went out whole
    Import = 5,        // stored by an import
    Enrolment = 6,     // a key enrolled at the panel stored into the object
};

// What the team's server noted of a record that came from it.
struct ServerReceipt
{
    QDateTime receivedAt;   // the server's clock when the record arrived
    QString role;           // the PostgreSQL role that uploaded it
    qint64 seq = 0;         // its place in the server's order
};

struct JournalRecord
{
    JournalKind kind = JournalKind::Programming;
    QUuid id;                 // unique among all laptops
    QUuid parent;             // the object's newest record when this one was made
                              // (TransferSent: its programming); null: none
    QDateTime when;           // UTC, milliseconds
    QString user;
    QString host;
    QString port;             // the serial device, e.g. /dev/ttyUSB0 or COM3
    QByteArray section;       // the object's section name, Windows-1251
    ObjectState state;        // not used by TransferSent
    QString firmware;         // ReadBack: the panel's firmware version
    int rolledBackTo = 0;     // Rollback: the version number that was stored
    std::optional<ServerReceipt> receipt;   // a record downloaded from the server

    // Filled by reading:
    bool sent = false;        // Programming: a TransferSent followed
    int version = 0;          // the object's version number, 1 = its oldest record
    qint64 offset = -1;       // where the record starts in the file

    // A record of the given kind, stamped with a new id, the time, the user
    // and the host.
    static JournalRecord stamped(JournalKind kind);
    bool hasState() const { return kind != JournalKind::TransferSent; }
};

// The journal cannot be read or written. The message is shown to the user.
class JournalError : public Error
{
public:
    using Error::Error;
};

struct JournalScan
{
    std::vector<JournalRecord> records;  // oldest first, numbered from 1
    // The TransferSent records (not listed above), each with the id of the
    // programming it marked as its parent when it had none.
    std::vector<JournalRecord> transfers;
    qint64 damagedBytes = 0;             // skipped inside the file
    int damagedStretches = 0;
    qint64 tornTailBytes = 0;            // an unfinished last record
    int unknownRecords = 0;              // sound records of a later format
    bool missing = false;                // no journal file yet

    // A short Russian account of what was skipped; empty when nothing was.
    QString problem() const;
};

class ObjectJournal
{
public:
    static constexpr std::uint32_t kMaxPayload = 1 << 20;
    static constexpr int kHeaderSize = 20;

    explicit ObjectJournal(QString path) : m_path(std::move(path)) {}
    // The journal of a database: its folder, its base name, ".journal".
    static QString pathFor(const QString &dbPath);
    const QString &path() const { return m_path; }

    // Appends one record in one write. Throws JournalError when the file
    // cannot be opened or written.
    void append(const JournalRecord &record) const;
    // Appends the records in one write, flushed to the disk once.
    void appendAll(const std::vector<JournalRecord> &records) const;
    // Throws JournalError when the journal cannot be opened for appending.
    void checkWritable() const;
    // The id of the object's newest record that has a state (what a new
    // record of it is made on); null when it has none.
    QUuid newestId(QByteArrayView section) const;

    // The object's records (section names compared without regard to letter
    // case, as the database compares them), oldest first, numbered 1, 2, ...;
    // a TransferSent record marks the programming record before it as sent
    // and is not listed itself. Throws JournalError when the file exists but
    // cannot be read.
    JournalScan history(QByteArrayView section) const;
    // Every record of every object, in file order, each numbered within its
    // object.
    JournalScan readAll() const;

    // The whole record as Append writes it (header and payload).
    static QByteArray encode(const JournalRecord &record);
    // Reads the records of a journal's bytes; with a section, only that
    // object's records are decoded.
    static JournalScan scan(QByteArrayView data, const QByteArray *section);
    // The id a record written before ids existed is known by: from the
    // bytes of its payload.
    static QUuid derivedId(QByteArrayView payload);

    static std::uint32_t crc32c(const void *data, size_t size, std::uint32_t crc = 0);
    // Windows-1251 upper case of every byte (the database's letter-case rule).
    static QByteArray foldSection(QByteArrayView section);

private:
    JournalScan read(const QByteArray *section) const;
    QString m_path;
};

// How a record is listed: "Программирование, передано", "Чтение из прибора
// (V02.03)", "Откат к версии 2", ...
QString JournalRecordTitle(const JournalRecord &record);
// What the syncs with the team server say of a record, after its title:
// "  [конфликт: уступила]" when it lost a conflict (its id among
// lostConflicts), "  [часы впереди: получена сервером <time>]" when its
// laptop's clock was ahead of the server's (the time in timeFormat); empty
// for the others.
QString JournalRecordMarks(const JournalRecord &record, const QSet<QUuid> &lostConflicts, const QString &timeFormat);

// Stores version `version` of the object `section` (from the journal) as the
// object's section of the database, and journals the rollback. The journal
// is opened for writing before the database is touched. Returns the
// rollback's record. Throws JournalError (no such version, journal not
// writable) or the database's errors.
JournalRecord RollbackObject(const QString &dbPath, const ObjectJournal &journal, QByteArrayView section,
                             int version, const QString &port = QString());

} // namespace lavron3
