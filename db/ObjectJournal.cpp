#include "ObjectJournal.h"

#include "db/ObjectDatabase.h"
#include "model/Cp1251.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSysInfo>

#include <array>
#include <vector>
#include <cerrno>
#include <cstring>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>
#else
#include <io.h>
#endif
#include <optional>

#if defined(__x86_64__) || defined(__i386__)
#include <nmmintrin.h>
#define LAVRON3_CRC32C_HW 1
#endif

namespace lavron3 {

// Payload, format 2, little-endian:
//   u8  format (2)          u8  kind
//   16  id, 16 parent (UUIDs, all zero: none)
//   i64 time, milliseconds since 1970-01-01 UTC
//   str user, str host, str port (u16 length + UTF-8), bytes section (u16 length + Windows-1251)
//   records with a state:
//     str name, i32 device number, 6 x i32 timings, u16 flags (bit = Check),
//     6 x i16 zone indexes, 256 slot bytes
//   ReadBack: str firmware       Rollback: i32 version stored
//   u8  origin: 0 made here, 1 downloaded from the server, then
//       i64 received at (milliseconds), str uploading role, i64 server order
// Format 1 is the same without the id, the parent and the origin, and with
// kinds 1 to 4 only; it is read, never written.

namespace {

constexpr char kMagic[4] = {'L', '3', 'J', 'R'};
constexpr std::uint8_t kFormatNoId = 1;
constexpr std::uint8_t kFormat = 2;

// ---- CRC-32C (Castagnoli), reflected, init and final xor ~0 ----------------

struct CrcTables
{
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    CrcTables()
    {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
            t[0][i] = c;
        }
        for (std::uint32_t i = 0; i < 256; ++i)
            for (size_t s = 1; s < 8; ++s)
                t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
};
const CrcTables &crcTables()
{
    static const CrcTables tables;
    return tables;
}

std::uint32_t crcSoftware(const std::uint8_t *p, size_t n, std::uint32_t c)
{
    const auto &t = crcTables().t;
    while (n >= 8) {
        std::uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        lo ^= c;
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24]
            ^ t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    while (n--)
        c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFF];
    return c;
}

#ifdef LAVRON3_CRC32C_HW
__attribute__((target("sse4.2"))) std::uint32_t crcHardware(const std::uint8_t *p, size_t n, std::uint32_t c)
{
#if defined(__x86_64__)
    std::uint64_t c64 = c;
    while (n >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        c64 = _mm_crc32_u64(c64, v);
        p += 8;
        n -= 8;
    }
    c = std::uint32_t(c64);
#endif
    while (n--)
        c = _mm_crc32_u8(c, *p++);
    return c;
}

bool haveHardwareCrc()
{
    static const bool have = __builtin_cpu_supports("sse4.2");
    return have;
}
#endif

// ---- the CRC of any stretch of a journal in constant time ------------------------
//
// CRC-32C is linear: crc(A B) = crc(A) * x^(8|B|) mod P  xor  crc(B). With
// the CRC of every 64th prefix of the data, the CRC of any stretch [s, e) is
// crc(data[0, e)) xor crc(data[0, s)) * x^(8(e - s)), at the cost of at most
// 128 bytes and three products. A journal of overlapping candidate records
// (garbage that holds many headers whose checksums hold, each claiming a
// long payload) is then checked in time linear in its size, not in the sum
// of the payloads it claims.

constexpr std::uint32_t kCrcPoly = 0x82F63B78u;

// a * b mod P, both in the reflected form (bit 31 is x^0); a is never 0.
std::uint32_t multModP(std::uint32_t a, std::uint32_t b)
{
    std::uint32_t m = 1u << 31, p = 0;
    for (;;) {
        if (a & m) {
            p ^= b;
            if ((a & (m - 1)) == 0)
                break;
        }
        m >>= 1;
        b = b & 1 ? (b >> 1) ^ kCrcPoly : b >> 1;
    }
    return p;
}

// x^(8n) mod P for n < 2^24, from three tables of its bytes.
struct ShiftTables
{
    std::array<std::array<std::uint32_t, 256>, 3> t{};
    ShiftTables()
    {
        std::uint32_t step = 1u << 23;   // x^8
        for (auto &table : t) {
            table[0] = 1u << 31;           // x^0
            for (size_t d = 1; d < 256; ++d)
                table[d] = multModP(table[d - 1], step);
            step = multModP(table[255], step);   // x^(8 * 256^(k+1))
        }
    }
    std::uint32_t shift(std::uint32_t n) const
    {
        return multModP(multModP(t[0][n & 0xFF], t[1][(n >> 8) & 0xFF]), t[2][(n >> 16) & 0xFF]);
    }
};

class StretchCrc
{
public:
    static constexpr qsizetype kStride = 64;
    // Below this length a stretch is simply checksummed.
    static constexpr qsizetype kDirect = 1024;

    explicit StretchCrc(QByteArrayView data) : m_data(data) {}

    std::uint32_t operator()(qsizetype from, qsizetype to)
    {
        const char *d = m_data.data();
        if (to - from <= kDirect)
            return ObjectJournal::crc32c(d + from, size_t(to - from));
        if (m_prefix.empty()) {
            static const ShiftTables tables;
            m_shift = &tables;
            m_prefix.resize(size_t(m_data.size() / kStride) + 1);
            std::uint32_t c = 0;
            for (size_t i = 1; i < m_prefix.size(); ++i) {
                c = ObjectJournal::crc32c(d + (qsizetype(i) - 1) * kStride, size_t(kStride), c);
                m_prefix[i] = c;
            }
        }
        const std::uint32_t crcFrom = prefix(from), crcTo = prefix(to);
        return crcTo ^ (crcFrom ? multModP(m_shift->shift(std::uint32_t(to - from)), crcFrom) : 0);
    }

private:
    std::uint32_t prefix(qsizetype at) const
    {
        const qsizetype base = at / kStride;
        return ObjectJournal::crc32c(m_data.data() + base * kStride, size_t(at - base * kStride),
                                     m_prefix[size_t(base)]);
    }

    QByteArrayView m_data;
    std::vector<std::uint32_t> m_prefix;   // CRC of data[0, 64 i)
    const ShiftTables *m_shift = nullptr;
};

// ---- little-endian writing and bounded reading ---------------------------------

void putU32(QByteArray &out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}
void putInt(QByteArray &out, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}
void putBytes(QByteArray &out, QByteArrayView bytes)
{
    const qsizetype n = std::min<qsizetype>(bytes.size(), 0xFFFF);
    putInt(out, std::uint64_t(n), 2);
    out.append(bytes.first(n));
}
void putText(QByteArray &out, const QString &text)
{
    putBytes(out, text.toUtf8());
}

std::uint32_t getU32(const char *p)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | std::uint8_t(p[i]);
    return v;
}

class Reader
{
public:
    explicit Reader(QByteArrayView data) : m_p(data.data()), m_end(data.data() + data.size()) {}
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_p == m_end; }

    std::uint64_t uint(int bytes)
    {
        if (!need(bytes))
            return 0;
        std::uint64_t v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = (v << 8) | std::uint8_t(m_p[i]);
        m_p += bytes;
        return v;
    }
    qint64 i64() { return qint64(uint(8)); }
    qint32 i32() { return qint32(std::uint32_t(uint(4))); }
    qint16 i16() { return qint16(std::uint16_t(uint(2))); }
    QByteArrayView bytes()
    {
        const int n = int(uint(2));
        if (!need(n))
            return {};
        QByteArrayView v(m_p, n);
        m_p += n;
        return v;
    }
    QString text() { return QString::fromUtf8(bytes()); }
    void raw(std::uint8_t *out, int n)
    {
        if (!need(n))
            return;
        std::memcpy(out, m_p, size_t(n));
        m_p += n;
    }

private:
    bool need(int n)
    {
        if (!m_ok || n < 0 || m_end - m_p < n) {
            m_ok = false;
            return false;
        }
        return true;
    }
    const char *m_p;
    const char *m_end;
    bool m_ok = true;
};

std::uint32_t sectionHash(QByteArrayView folded)
{
    std::uint32_t h = 2166136261u;   // FNV-1a
    for (char c : folded)
        h = (h ^ std::uint8_t(c)) * 16777619u;
    return h;
}

void putUuid(QByteArray &out, const QUuid &id)
{
    out.append(id.toRfc4122());
}

QByteArray encodePayload(const JournalRecord &r)
{
    QByteArray p;
    p.reserve(440);
    p.append(char(kFormat));
    p.append(char(r.kind));
    putUuid(p, r.id);
    putUuid(p, r.parent);
    putInt(p, std::uint64_t(r.when.toMSecsSinceEpoch()), 8);
    putText(p, r.user);
    putText(p, r.host);
    putText(p, r.port);
    putBytes(p, r.section);
    if (r.hasState()) {
        const ObjectState &s = r.state;
        putText(p, s.name);
        putInt(p, std::uint32_t(s.devNumber), 4);
        for (int t : s.timings)
            putInt(p, std::uint32_t(t), 4);
        std::uint32_t flags = 0;
        for (int c = 0; c < kCheckCount; ++c)
            if (s.flags[size_t(c)])
                flags |= 1u << c;
        putInt(p, flags, 2);
        for (int z : s.zones)
            putInt(p, std::uint16_t(qint16(std::clamp(z, -1, 0x7FFF))), 2);
        p.append(reinterpret_cast<const char *>(s.keySlots.data()), kSlotBytes);
    }
    if (r.kind == JournalKind::ReadBack)
        putText(p, r.firmware);
    if (r.kind == JournalKind::Rollback)
        putInt(p, std::uint32_t(r.rolledBackTo), 4);
    p.append(char(r.receipt ? 1 : 0));
    if (r.receipt) {
        putInt(p, std::uint64_t(r.receipt->receivedAt.toMSecsSinceEpoch()), 8);
        putText(p, r.receipt->role);
        putInt(p, std::uint64_t(r.receipt->seq), 8);
    }
    return p;
}

// nullopt for a payload that does not decode (a later format, or one that
// does not hold together).
std::optional<JournalRecord> decodePayload(QByteArrayView payload, bool *unknown)
{
    *unknown = false;
    Reader in(payload);
    const auto format = std::uint8_t(in.uint(1));
    const auto kind = std::uint8_t(in.uint(1));
    const int lastKind = format == kFormatNoId ? 4 : 6;
    if (!in.ok() || (format != kFormat && format != kFormatNoId) || kind < 1 || kind > lastKind) {
        *unknown = in.ok();
        return std::nullopt;
    }
    JournalRecord r;
    r.kind = JournalKind(kind);
    if (format == kFormat) {
        std::array<std::uint8_t, 16> id{}, parent{};
        in.raw(id.data(), 16);
        in.raw(parent.data(), 16);
        r.id = QUuid::fromRfc4122(QByteArrayView(id.data(), 16));
        r.parent = QUuid::fromRfc4122(QByteArrayView(parent.data(), 16));
    } else {
        r.id = ObjectJournal::derivedId(payload);
    }
    r.when = QDateTime::fromMSecsSinceEpoch(in.i64(), Qt::UTC);
    r.user = in.text();
    r.host = in.text();
    r.port = in.text();
    r.section = in.bytes().toByteArray();
    if (r.hasState()) {
        ObjectState &s = r.state;
        s.name = in.text();
        s.devNumber = in.i32();
        for (int &t : s.timings)
            t = in.i32();
        const auto flags = std::uint32_t(in.uint(2));
        for (int c = 0; c < kCheckCount; ++c)
            s.flags[size_t(c)] = (flags >> c) & 1;
        for (int &z : s.zones)
            z = in.i16();
        in.raw(s.keySlots.data(), kSlotBytes);
    }
    if (r.kind == JournalKind::ReadBack)
        r.firmware = in.text();
    if (r.kind == JournalKind::Rollback)
        r.rolledBackTo = in.i32();
    if (format == kFormat) {
        const auto origin = std::uint8_t(in.uint(1));
        if (origin > 1)
            return std::nullopt;
        if (origin == 1) {
            ServerReceipt receipt;
            receipt.receivedAt = QDateTime::fromMSecsSinceEpoch(in.i64(), Qt::UTC);
            receipt.role = in.text();
            receipt.seq = in.i64();
            r.receipt = receipt;
        }
    }
    if (!in.ok() || !in.atEnd())
        return std::nullopt;
    return r;
}

QString plural(qint64 n, const char *one, const char *few, const char *many)
{
    const qint64 m10 = n % 10, m100 = n % 100;
    const char *w = (m10 == 1 && m100 != 11) ? one
                    : (m10 >= 2 && m10 <= 4 && (m100 < 12 || m100 > 14)) ? few
                                                                          : many;
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(w));
}

} // namespace

// ---- errors and records -----------------------------------------------------------


JournalRecord JournalRecord::stamped(JournalKind kind)
{
    JournalRecord r;
    r.kind = kind;
    r.id = QUuid::createUuid();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    r.when = QDateTime::fromMSecsSinceEpoch(now.toMSecsSinceEpoch(), Qt::UTC);
    for (const char *name : {"USER", "USERNAME", "LOGNAME"}) {
        r.user = qEnvironmentVariable(name);
        if (!r.user.isEmpty())
            break;
    }
#ifdef Q_OS_UNIX
    if (r.user.isEmpty())
        if (const passwd *pw = getpwuid(geteuid()))
            r.user = QString::fromLocal8Bit(pw->pw_name);
#endif
    r.host = QSysInfo::machineHostName();
    return r;
}

QString JournalScan::problem() const
{
    QStringList parts;
    if (damagedBytes > 0)
        parts << QStringLiteral("пропущено повреждённых данных: %1 (участков: %2)")
                     .arg(plural(damagedBytes, "байт", "байта", "байт"))
                     .arg(damagedStretches);
    if (tornTailBytes > 0)
        parts << QStringLiteral("незавершённая последняя запись (%1) не учтена")
                     .arg(plural(tornTailBytes, "байт", "байта", "байт"));
    if (unknownRecords > 0)
        parts << QStringLiteral("записей неизвестного формата: %1").arg(unknownRecords);
    if (parts.isEmpty())
        return {};
    return QStringLiteral("Журнал: ") + parts.join(QStringLiteral("; ")) + QLatin1Char('.');
}

QString JournalRecordTitle(const JournalRecord &r)
{
    switch (r.kind) {
    case JournalKind::Programming:
        return r.sent ? QStringLiteral("Программирование, передано")
                      : QStringLiteral("Программирование, передача не завершена");
    case JournalKind::ReadBack:
        return QStringLiteral("Чтение из прибора (%1)").arg(r.firmware);
    case JournalKind::Rollback:
        return QStringLiteral("Откат к версии %1").arg(r.rolledBackTo);
    case JournalKind::TransferSent:
        return QStringLiteral("Передано");
    case JournalKind::Import:
        return QStringLiteral("Импорт");
    case JournalKind::Enrolment:
        return QStringLiteral("Запись ключа");
    }
    return {};
}

QString JournalRecordMarks(const JournalRecord &r, const QSet<QUuid> &lostConflicts, const QString &timeFormat)
{
    QString marks;
    if (lostConflicts.contains(r.id))
        marks += QStringLiteral("  [конфликт: уступила]");
    if (r.receipt && r.when > r.receipt->receivedAt)
        marks += QStringLiteral("  [часы впереди: получена сервером %1]")
                     .arg(r.receipt->receivedAt.toLocalTime().toString(timeFormat));
    return marks;
}

// ---- the file ------------------------------------------------------------------------

std::uint32_t ObjectJournal::crc32c(const void *data, size_t size, std::uint32_t crc)
{
    const auto *p = static_cast<const std::uint8_t *>(data);
    crc = ~crc;
#ifdef LAVRON3_CRC32C_HW
    if (haveHardwareCrc())
        return ~crcHardware(p, size, crc);
#endif
    return ~crcSoftware(p, size, crc);
}

QByteArray ObjectJournal::foldSection(QByteArrayView section)
{
    QByteArray folded(section.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < section.size(); ++i)
        folded[i] = char(Cp1251Upper(std::uint8_t(section[i])));
    return folded;
}

QUuid ObjectJournal::derivedId(QByteArrayView payload)
{
    QByteArray digest = QCryptographicHash::hash(payload, QCryptographicHash::Sha256).left(16);
    // A name-based UUID: version 8 (its bits the hash's own), RFC 4122 variant.
    digest[6] = char((digest[6] & 0x0F) | 0x80);
    digest[8] = char((digest[8] & 0x3F) | 0x80);
    return QUuid::fromRfc4122(digest);
}

QString ObjectJournal::pathFor(const QString &dbPath)
{
    const QFileInfo info(dbPath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".journal"));
}

QByteArray ObjectJournal::encode(const JournalRecord &record)
{
    const QByteArray payload = encodePayload(record);
    QByteArray out;
    out.reserve(kHeaderSize + payload.size());
    out.append(kMagic, 4);
    putU32(out, std::uint32_t(payload.size()));
    putU32(out, sectionHash(foldSection(record.section)));
    putU32(out, crc32c(payload.constData(), size_t(payload.size())));
    putU32(out, crc32c(out.constData(), 16));
    out.append(payload);
    return out;
}

namespace {

// Opens the journal for appending; a journal made here is readable by its
// user only (it holds the codes of every key). Throws JournalError.
void openForAppend(QFile &f)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(f.fileName()).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || !f.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        const QString reason = fd < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : f.errorString();
        if (fd >= 0)
            ::close(fd);
        throw JournalError(QStringLiteral("Журнал \"%1\" недоступен для записи. %2").arg(f.fileName(), reason));
    }
#else
    const bool existed = f.exists();
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        throw JournalError(QStringLiteral("Журнал \"%1\" недоступен для записи. %2").arg(f.fileName(), f.errorString()));
    if (!existed)
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
}

} // namespace

void ObjectJournal::append(const JournalRecord &record) const
{
    appendAll({record});
}

void ObjectJournal::checkWritable() const
{
    QFile f(m_path);
    openForAppend(f);
}

QUuid ObjectJournal::newestId(QByteArrayView section) const
{
    const JournalScan h = history(section);
    return h.records.empty() ? QUuid() : h.records.back().id;
}

void ObjectJournal::appendAll(const std::vector<JournalRecord> &records) const
{
    if (records.empty())
        return;
    QByteArray bytes;
    for (const JournalRecord &r : records)
        bytes += encode(r);
    QFile f(m_path);
    openForAppend(f);
    // One write: a crash leaves the records whole, missing, or the last
    // one that reached the disk cut short, and a cut record is ignored on
    // reading. Then on the disk: the record
    // of a programming that went out survives a power cut after it.
    const qint64 n = f.write(bytes);
    bool written = f.flush() && n == bytes.size();
#ifdef Q_OS_UNIX
    written = written && ::fsync(f.handle()) == 0;
#else
    // The C runtime's descriptor of the file (Qt makes one on request).
    written = written && (f.handle() < 0 || ::_commit(f.handle()) == 0);
#endif
    if (!written)
        throw JournalError(QStringLiteral("Журнал \"%1\": запись не удалась. %2").arg(QDir::toNativeSeparators(m_path), f.errorString()));
}

namespace {

// One sound record frame of the journal's bytes: where it starts, the hash
// of its section, its payload.
struct JournalFrame
{
    qsizetype start = 0;
    std::uint32_t sectionHash = 0;
    QByteArrayView payload;
};

// Walks the journal's bytes frame by frame: a frame counts when its magic,
// its header's CRC, its length and its payload's CRC hold. Whatever lies
// between sound frames is counted as damage; a frame cut short at the very
// end of a clean walk is a torn tail (a crash during the last write).
class FrameWalker
{
public:
    FrameWalker(QByteArrayView data, JournalScan &scan)
        : m_data(data), m_begin(data.data()), m_size(data.size()), m_stretchCrc(data), m_scan(scan)
    {
    }

    // The next sound frame; none at the end (then the damage is counted).
    std::optional<JournalFrame> next()
    {
        constexpr qsizetype kHeader = ObjectJournal::kHeaderSize;
        while (m_pos < m_size) {
            const qsizetype left = m_size - m_pos;
            const char *h = m_begin + m_pos;
            if (left < kHeader) {
                // Too short for a header: a torn last record when it starts like one.
                if (std::memcmp(h, kMagic, size_t(std::min<qsizetype>(left, 4))) == 0 && m_damagedFrom < 0) {
                    m_scan.tornTailBytes = left;
                    m_pos = m_size;
                    break;
                }
                skipTo(m_pos + 1);
                continue;
            }
            if (std::memcmp(h, kMagic, 4) != 0 || getU32(h + 16) != ObjectJournal::crc32c(h, 16)) {
                skipTo(m_pos + 1);
                continue;
            }
            const std::uint32_t len = getU32(h + 4);
            if (len > ObjectJournal::kMaxPayload) {
                skipTo(m_pos + 1);
                continue;
            }
            if (qsizetype(len) > left - kHeader) {
                // The header holds but the payload runs past the end. At the end of
                // a clean walk this is a record cut by a crash; after damage, or
                // when another record starts inside it, it is damage.
                const qsizetype inner = m_data.indexOf(QByteArrayView(kMagic, 4), m_pos + 1);
                if (inner < 0 && m_damagedFrom < 0) {
                    m_scan.tornTailBytes = left;
                    m_pos = m_size;
                    break;
                }
                skipTo(m_pos + 1);
                continue;
            }
            if (getU32(h + 12) != m_stretchCrc(m_pos + kHeader, m_pos + kHeader + qsizetype(len))) {
                skipTo(m_pos + 1);
                continue;
            }
            endDamage(m_pos);
            JournalFrame frame{m_pos, getU32(h + 8), QByteArrayView(h + kHeader, len)};
            m_pos += kHeader + qsizetype(len);
            return frame;
        }
        endDamage(m_pos);
        return std::nullopt;
    }

private:
    void endDamage(qsizetype at)
    {
        if (m_damagedFrom >= 0) {
            m_scan.damagedBytes += at - m_damagedFrom;
            ++m_scan.damagedStretches;
            m_damagedFrom = -1;
        }
    }
    // On to the next magic at or after from, or the end.
    void skipTo(qsizetype from)
    {
        if (m_damagedFrom < 0)
            m_damagedFrom = m_pos;
        const qsizetype next = m_data.indexOf(QByteArrayView(kMagic, 4), from);
        m_pos = next < 0 ? m_size : next;
    }

    QByteArrayView m_data;
    const char *m_begin;
    qsizetype m_size;
    StretchCrc m_stretchCrc;
    JournalScan &m_scan;
    qsizetype m_pos = 0;
    qsizetype m_damagedFrom = -1;
};

// Takes the decoded records in the journal's order: numbers each object's
// versions, and ties each TransferSent to the programming it marks (by its
// parent id, on this laptop or downloaded; an older record without one to
// the object's programming right before it, never to one before a
// read-back or a rollback).
class RecordCollector
{
public:
    explicit RecordCollector(JournalScan &scan) : m_scan(scan) {}

    void take(JournalRecord r, const QByteArray &key)
    {
        if (r.kind == JournalKind::TransferSent) {
            takeTransfer(std::move(r), key);
            return;
        }
        r.version = ++m_versions[key];
        m_lastProgramming[key] = r.kind == JournalKind::Programming ? m_scan.records.size() : kNone;
        if (r.kind == JournalKind::Programming)
            m_programmingById.insert(r.id, m_scan.records.size());
        m_scan.records.push_back(std::move(r));
    }

private:
    static constexpr size_t kNone = size_t(-1);

    void takeTransfer(JournalRecord r, const QByteArray &key)
    {
        const auto lp = m_lastProgramming.find(key);
        const bool lastOpen = lp != m_lastProgramming.end() && *lp != kNone;
        if (!r.parent.isNull()) {
            const auto p = m_programmingById.find(r.parent);
            if (p != m_programmingById.end())
                m_scan.records[*p].sent = true;
            if (lastOpen && m_scan.records[*lp].id == r.parent)
                *lp = kNone;
        } else if (lastOpen) {
            m_scan.records[*lp].sent = true;
            r.parent = m_scan.records[*lp].id;
            *lp = kNone;
        }
        m_scan.transfers.push_back(std::move(r));
    }

    JournalScan &m_scan;
    QHash<QByteArray, size_t> m_lastProgramming;   // the object's last record, when a programming
    QHash<QByteArray, int> m_versions;
    QHash<QUuid, size_t> m_programmingById;
};

} // namespace

JournalScan ObjectJournal::scan(QByteArrayView data, const QByteArray *section)
{
    JournalScan scan;
    QByteArray folded;
    std::uint32_t wanted = 0;
    if (section) {
        folded = foldSection(*section);
        wanted = sectionHash(folded);
    }
    FrameWalker frames(data, scan);
    RecordCollector collector(scan);
    while (const std::optional<JournalFrame> frame = frames.next()) {
        if (section && frame->sectionHash != wanted)
            continue;
        bool unknown = false;
        std::optional<JournalRecord> r = decodePayload(frame->payload, &unknown);
        if (!r) {
            ++scan.unknownRecords;
            continue;
        }
        const QByteArray key = section ? folded : foldSection(r->section);
        if (section && key != foldSection(r->section))
            continue;
        r->offset = frame->start;
        collector.take(std::move(*r), key);
    }
    return scan;
}

JournalScan ObjectJournal::read(const QByteArray *section) const
{
    QFile f(m_path);
    if (!f.exists()) {
        JournalScan scan;
        scan.missing = true;
        return scan;
    }
    if (!f.open(QIODevice::ReadOnly))
        throw JournalError(QStringLiteral("Журнал \"%1\" не читается. %2").arg(QDir::toNativeSeparators(m_path), f.errorString()));
    // Read, never mapped: a journal cut short by another program while it
    // is read gives a short read here, where a mapping would kill the
    // program with SIGBUS.
    const QByteArray data = f.readAll();
    if (f.error() != QFile::NoError)
        throw JournalError(QStringLiteral("Журнал \"%1\" не читается. %2").arg(QDir::toNativeSeparators(m_path), f.errorString()));
    return scan(data, section);
}

JournalScan ObjectJournal::history(QByteArrayView section) const
{
    const QByteArray s = section.toByteArray();
    return read(&s);
}

JournalScan ObjectJournal::readAll() const
{
    return read(nullptr);
}

// ---- rollback ----------------------------------------------------------------------------

JournalRecord RollbackObject(const QString &dbPath, const ObjectJournal &journal, QByteArrayView section,
                             int version, const QString &port)
{
    const JournalScan history = journal.history(section);
    const JournalRecord *source = nullptr;
    for (const JournalRecord &r : history.records)
        if (r.version == version)
            source = &r;
    if (!source)
        throw JournalError(QStringLiteral("В журнале нет версии %1 объекта \"%2\".")
                               .arg(version)
                               .arg(FromCp1251(section.toByteArray())));
    {
        // The journal must take the rollback before the database changes.
        QFile f(journal.path());
        openForAppend(f);
    }
    JournalRecord r = JournalRecord::stamped(JournalKind::Rollback);
    r.parent = history.records.back().id;
    r.port = port;
    r.section = section.toByteArray();
    r.state = source->state;
    r.rolledBackTo = version;
    StoreObjectVersion(dbPath, section, r.state);
    journal.append(r);
    r.version = int(history.records.size()) + 1;
    return r;
}

} // namespace lavron3
