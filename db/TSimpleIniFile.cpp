#include "TSimpleIniFile.h"

#include "db/SafeWrite.h"
#include "model/Cp1251.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lavron3 {

// ---- errors ---------------------------------------------------------------

IniOpenError::IniOpenError(const QString &path, const QString &reason)
    : IniError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason))
{
}

IniCreateError::IniCreateError(const QString &path, const QString &reason)
    : IniError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason))
{
}

IniIntegerError::IniIntegerError(QByteArrayView text)
    : IniError(QStringLiteral("'%1' is not a valid integer value").arg(FromCp1251(text.toByteArray()))),
      m_text(text.toByteArray())
{
}

namespace {

// Upper-case form of every byte, built once from the code page's table.
const std::array<unsigned char, 256> &foldTable()
{
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[i] = Cp1251Upper(static_cast<unsigned char>(i));
        return t;
    }();
    return table;
}

// The upper-case form of a name: two names match without regard to case
// exactly when these are equal.
std::string folded(QByteArrayView name)
{
    const auto &fold = foldTable();
    std::string out(size_t(name.size()), '\0');
    for (qsizetype i = 0; i < name.size(); ++i)
        out[size_t(i)] = char(fold[static_cast<unsigned char>(name[i])]);
    return out;
}

bool contains(QByteArrayView text, char c)
{
    return !text.isEmpty() && std::memchr(text.data(), c, size_t(text.size())) != nullptr;
}

bool hasLineBreakOrNul(QByteArrayView text)
{
    return contains(text, '\r') || contains(text, '\n') || contains(text, '\0');
}

QString shown(QByteArrayView text)
{
    return FromCp1251(text.toByteArray());
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// ---- text rules --------------------------------------------------------------

bool TSimpleIniFile::equalIgnoringCase(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    const auto &fold = foldTable();
    for (qsizetype i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y && fold[x] != fold[y])
            return false;
    }
    return true;
}

bool TSimpleIniFile::parseInteger(QByteArrayView t, qint32 *out)
{
    const qsizetype n = t.size();
    qsizetype i = 0;
    while (i < n && t[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) {
        negative = t[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < n && (t[i] == '$' || t[i] == 'x' || t[i] == 'X')) {
        hex = true;
        i += 1;
    } else if (i + 1 < n && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i == n)
        return false;  // no digit

    if (hex) {
        quint32 v = 0;
        int significant = 0;
        for (; i < n; ++i) {
            const int d = hexDigit(t[i]);
            if (d < 0)
                return false;
            if (significant > 0 || d != 0)
                ++significant;
            if (significant > 8)
                return false;
            v = (v << 4) | quint32(d);
        }
        if (negative)
            v = 0u - v;
        *out = qint32(v);  // the 32-bit pattern: eight F digits are -1
        return true;
    }

    quint64 v = 0;
    for (; i < n; ++i) {
        if (t[i] < '0' || t[i] > '9')
            return false;
        v = v * 10 + quint64(t[i] - '0');
        if (v > 2147483648ull)
            return false;
    }
    if (negative) {
        *out = qint32(-qint64(v));
        return true;
    }
    if (v > 2147483647ull)
        return false;
    *out = qint32(v);
    return true;
}

qint32 TSimpleIniFile::toInteger(QByteArrayView text)
{
    qint32 v = 0;
    if (!parseInteger(text, &v))
        throw IniIntegerError(text);
    return v;
}

// ---- loading -------------------------------------------------------------------

TSimpleIniFile::TSimpleIniFile(const QString &fileName)
    : m_fileName(fileName)
{
}

TSimpleIniFile::~TSimpleIniFile() = default;

namespace {
QString fullPath(const QString &fileName)
{
    return QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
}
} // namespace

bool TSimpleIniFile::ReadFile(const QString &fileName, QByteArray *data)
{
    // An in-place write of this user's that a kill cut short is completed
    // first (the redo copy it left), so that no reader sees it half done.
    (void)RecoverInterruptedWrite(ResolveWriteTarget(fileName), false);
    return readFileAsIs(fileName, data);
}

bool TSimpleIniFile::readFileAsIs(const QString &fileName, QByteArray *data)
{
    if (!QFileInfo::exists(fileName))
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw IniOpenError(fullPath(fileName), file.errorString());
    *data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw IniOpenError(fullPath(fileName), file.errorString());
    return true;
}

namespace {

// ---- scanning the text ------------------------------------------------------------

// The first byte in [p, end) that is A, B or C, or end; sixteen bytes a step
// where the processor has SSE2.
template<char A, char B, char C = B>
inline const char *findFirstOf(const char *p, const char *end)
{
#if defined(__SSE2__)
    const __m128i a = _mm_set1_epi8(A);
    const __m128i b = _mm_set1_epi8(B);
    const __m128i c = _mm_set1_epi8(C);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b)),
                                         _mm_cmpeq_epi8(v, c));
        if (const int mask = _mm_movemask_epi8(hit))
            return p + __builtin_ctz(unsigned(mask));
        p += 16;
    }
#endif
    while (p < end && *p != A && *p != B && *p != C)
        ++p;
    return p;
}

// The first CR or LF in [p, end), or end.
inline const char *findLineBreak(const char *p, const char *end)
{
    return findFirstOf<'\r', '\n'>(p, end);
}

// The text up to its first NUL.
QByteArrayView beforeNul(QByteArrayView text)
{
    if (text.isEmpty())
        return text;
    if (const void *nul = std::memchr(text.data(), 0, size_t(text.size())))
        return text.first(static_cast<const char *>(nul) - text.data());
    return text;
}

} // namespace

void TSimpleIniFile::splitLines(QByteArrayView text, std::vector<QByteArrayView> *lines)
{
    text = beforeNul(text);
    if (text.isEmpty())
        return;
    const char *p = text.data();
    const char *const end = p + text.size();
    while (p < end) {
        const char *q = findLineBreak(p, end);
        lines->emplace_back(p, q - p);
        if (q == end)
            break;
        if (*q == '\r' && q + 1 < end && q[1] == '\n')
            q += 2;
        else
            ++q;
        p = q;
    }
}

qsizetype TSimpleIniFile::findHeaderLines(QByteArrayView text, std::vector<QByteArrayView> *headers)
{
    if (text.isEmpty())
        return 0;
    const char *const begin = text.data();
    const char *const end = begin + text.size();
    const char *p = begin;
    // One pass that stops only at "[" and NUL: a line begins at the start
    // and after every CR or LF, and only a line that begins with "[" can be
    // a header, so the other lines are never split.
    while (p < end) {
        const char *open = findFirstOf<'[', '\0'>(p, end);
        if (open == end || *open == '\0')
            return open - begin;
        if (open != begin && open[-1] != '\r' && open[-1] != '\n') {
            p = open + 1;
            continue;
        }
        const char *lineEnd = findFirstOf<'\r', '\n', '\0'>(open, end);
        const QByteArrayView line(open, lineEnd - open);
        if (isHeaderLine(line))
            headers->push_back(line);
        if (lineEnd == end || *lineEnd == '\0')
            return lineEnd - begin;
        p = lineEnd;
    }
    return end - begin;
}

std::unique_ptr<TSimpleIniFile> TSimpleIniFile::Open(const QString &fileName)
{
    std::unique_ptr<TSimpleIniFile> ini(new TSimpleIniFile(fileName));
    QByteArray data;
    // No file yet is no error: the first Flush after a store creates it.
    if (ReadFile(fileName, &data)) {
        ini->load(std::move(data));
        ini->m_base = ini->m_data;   // shared, not copied
        ini->m_baseExists = true;
    }
    return ini;
}

void TSimpleIniFile::load(QByteArray data)
{
    m_data = std::move(data);
    // The header lines are found in one pass; a section's body is the text
    // from the end of its header line to the next header, split into lines
    // only when it is looked into.
    std::vector<QByteArrayView> headers;
    const qsizetype length = findHeaderLines(m_data, &headers);
    const char *const begin = m_data.constData();
    const char *const textEnd = begin + length;  // a NUL ends the text
    auto afterLine = [textEnd](QByteArrayView line) {
        const char *p = line.data() + line.size();
        if (p < textEnd)
            p += (*p == '\r' && p + 1 < textEnd && p[1] == '\n') ? 2 : 1;
        return p;
    };
    m_preamble = QByteArrayView(begin, (headers.empty() ? textEnd : headers.front().data()) - begin);
    m_sections.reserve(headers.size());
    for (size_t i = 0; i < headers.size(); ++i) {
        const char *bodyBegin = afterLine(headers[i]);
        const char *bodyEnd = i + 1 < headers.size() ? headers[i + 1].data() : textEnd;
        Section section;
        section.header = headers[i];
        section.raw = QByteArrayView(bodyBegin, bodyEnd - bodyBegin);
        m_sections.push_back(std::move(section));
    }
    m_modified = false;
}

// ---- lookups ---------------------------------------------------------------------

const TSimpleIniFile::Section *TSimpleIniFile::findSection(QByteArrayView name) const
{
    auto matches = [name](const Section &s) {
        return s.header.size() == name.size() + 2 && equalIgnoringCase(s.header.sliced(1, name.size()), name);
    };
    // Lookups come in runs on one section. The section found last is the
    // first match of every name that matches it, as sections are only ever
    // appended.
    if (m_lastFound >= 0 && matches(m_sections[size_t(m_lastFound)]))
        return &m_sections[size_t(m_lastFound)];
    if (++m_searches == 2)
        for (qsizetype i = 0; i < qsizetype(m_sections.size()); ++i)
            indexSection(i);
    if (m_searches >= 2) {
        const auto it = m_firstOfName.find(folded(name));
        if (it == m_firstOfName.end())
            return nullptr;
        m_lastFound = it->second;
        return &m_sections[size_t(it->second)];
    }
    for (size_t i = 0; i < m_sections.size(); ++i) {
        if (matches(m_sections[i])) {
            m_lastFound = qsizetype(i);
            return &m_sections[i];
        }
    }
    return nullptr;
}

void TSimpleIniFile::indexSection(qsizetype i) const
{
    const QByteArrayView header = m_sections[size_t(i)].header;
    m_firstOfName.emplace(folded(header.sliced(1, header.size() - 2)), i);   // keeps the first
}

TSimpleIniFile::Section *TSimpleIniFile::findSection(QByteArrayView name)
{
    return const_cast<Section *>(std::as_const(*this).findSection(name));
}

const std::vector<QByteArrayView> &TSimpleIniFile::lines(const Section &s)
{
    if (!s.split) {
        splitLines(s.raw, &s.body);
        s.split = true;
    }
    return s.body;
}

qsizetype TSimpleIniFile::findKey(const Section &s, QByteArrayView key)
{
    const std::vector<QByteArrayView> &body = lines(s);
    const qsizetype k = key.size();
    for (qsizetype i = 0; i < qsizetype(body.size()); ++i) {
        const QByteArrayView line = body[size_t(i)];
        // The key is the text before the line's first "=".
        if (line.size() > k && line[k] == '=' && !contains(line.first(k), '=')
            && equalIgnoringCase(line.first(k), key))
            return i;
    }
    return -1;
}

QByteArray TSimpleIniFile::FetchText(QByteArrayView section, QByteArrayView key, QByteArrayView defaultValue) const
{
    if (!key.isEmpty() && key.front() == ';')
        return defaultValue.toByteArray();  // a commented-out key is never looked up
    const Section *s = findSection(section);
    if (!s)
        return defaultValue.toByteArray();
    const qsizetype i = findKey(*s, key);
    if (i < 0)
        return defaultValue.toByteArray();
    return s->body[size_t(i)].sliced(key.size() + 1).toByteArray();
}

namespace {

std::uint32_t hashOf(const char *text, size_t size)
{
    std::uint32_t h = 2166136261u;   // FNV-1a
    for (size_t i = 0; i < size; ++i)
        h = (h ^ static_cast<unsigned char>(text[i])) * 16777619u;
    return h;
}

} // namespace

TSimpleIniFile::KeySet::KeySet(const std::vector<QByteArray> &keys) : m_count(keys.size())
{
    for (size_t i = 0; i < keys.size(); ++i) {
        const QByteArray &key = keys[i];
        if (!key.isEmpty() && key.front() == ';')
            continue;  // never looked up: its value is the default
        m_keys.push_back(Key{folded(key), i});
        if (key.size() < 64)
            m_lengths |= std::uint64_t(1) << key.size();
        else
            m_long = true;
    }
    size_t size = 16;
    while (size < 2 * m_keys.size())
        size *= 2;
    m_table.assign(size, -1);
    for (size_t k = 0; k < m_keys.size(); ++k) {
        size_t slot = hashOf(m_keys[k].folded.data(), m_keys[k].folded.size()) & (size - 1);
        while (m_table[slot] >= 0)
            slot = (slot + 1) & (size - 1);
        m_table[slot] = int(k);
    }
}

const TSimpleIniFile::KeySet::Key *TSimpleIniFile::KeySet::first(const char *text, size_t size, size_t *slot) const
{
    *slot = (hashOf(text, size) - 1) & (m_table.size() - 1);
    return next(text, size, slot);
}

const TSimpleIniFile::KeySet::Key *TSimpleIniFile::KeySet::next(const char *text, size_t size, size_t *slot) const
{
    // The slots after *slot up to the first empty one hold every key of the
    // text's hash.
    for (;;) {
        *slot = (*slot + 1) & (m_table.size() - 1);
        const int k = m_table[*slot];
        if (k < 0)
            return nullptr;
        const Key &key = m_keys[size_t(k)];
        if (key.folded.size() == size && std::memcmp(key.folded.data(), text, size) == 0)
            return &key;
    }
}

void TSimpleIniFile::fetchTexts(QByteArrayView section, const KeySet &keys, QByteArrayView defaultValue,
                                QByteArrayView *values) const
{
    std::fill_n(values, keys.m_count, defaultValue);
    const Section *s = findSection(section);
    if (!s || keys.m_keys.empty())
        return;
    const auto &fold = foldTable();
    // Which keys have their line already (a few words on the stack).
    constexpr size_t kWords = 4;
    std::uint64_t foundWords[kWords] = {};
    std::vector<std::uint64_t> foundMore(keys.m_count > 64 * kWords ? (keys.m_count + 63) / 64 : 0);
    std::uint64_t *found = foundMore.empty() ? foundWords : foundMore.data();
    size_t remaining = keys.m_keys.size();
    char shortKey[64];
    std::string longKey;
    // One line; true once every key has its value.
    auto visit = [&](QByteArrayView line) {
        // The key is the text before the line's first "=".
        const void *eq = line.isEmpty() ? nullptr : std::memchr(line.data(), '=', size_t(line.size()));
        if (!eq)
            return false;
        const size_t k = size_t(static_cast<const char *>(eq) - line.data());
        if (k < 64 ? !(keys.m_lengths & (std::uint64_t(1) << k)) : !keys.m_long)
            return false;
        char *text = shortKey;
        if (k >= 64) {
            longKey.resize(k);
            text = longKey.data();
        }
        for (size_t i = 0; i < k; ++i)
            text[i] = char(fold[static_cast<unsigned char>(line[qsizetype(i)])]);
        // The first line of a key counts; a key given twice gets it twice.
        size_t slot = 0;
        for (const KeySet::Key *key = keys.first(text, k, &slot); key; key = keys.next(text, k, &slot)) {
            std::uint64_t &word = found[key->index / 64];
            const std::uint64_t bit = std::uint64_t(1) << (key->index % 64);
            if (word & bit)
                continue;
            word |= bit;
            values[key->index] = line.sliced(qsizetype(k) + 1);
            --remaining;
        }
        return remaining == 0;
    };
    if (s->split) {
        for (QByteArrayView line : s->body)
            if (visit(line))
                return;
        return;
    }
    // A section not split yet is read where it stands, line by line, as
    // SplitLines would cut it.
    const char *p = s->raw.data();
    const char *const end = p + s->raw.size();
    while (p < end) {
        const char *q = findLineBreak(p, end);
        if (visit(QByteArrayView(p, q - p)) || q == end)
            return;
        p = (*q == '\r' && q + 1 < end && q[1] == '\n') ? q + 2 : q + 1;
    }
}

qint32 TSimpleIniFile::FetchNumber(QByteArrayView section, QByteArrayView key, qint32 defaultValue) const
{
    return toInteger(FetchText(section, key, QByteArray::number(defaultValue)));
}

bool TSimpleIniFile::FetchFlag(QByteArrayView section, QByteArrayView key, bool defaultValue) const
{
    return (FetchNumber(section, key, defaultValue ? 1 : 0) & 0xFF) != 0;
}

// ---- stores ----------------------------------------------------------------------

QByteArrayView TSimpleIniFile::own(QByteArray text)
{
    m_owned.push_back(std::move(text));  // a deque never moves its elements
    return QByteArrayView(m_owned.back());
}

void TSimpleIniFile::StoreText(QByteArrayView section, QByteArrayView key, QByteArrayView value)
{
    // Text that would not read back as written is refused before anything
    // changes: a line break or NUL would split or end the file's text.
    if (hasLineBreakOrNul(section) || contains(section, ']'))
        throw IniStoreError(QStringLiteral("Section name '%1' cannot be stored: it contains a line break, a NUL or \"]\"")
                                .arg(shown(section)));
    if (hasLineBreakOrNul(key) || contains(key, '='))
        throw IniStoreError(QStringLiteral("Key '%1' cannot be stored: it contains a line break, a NUL or \"=\"")
                                .arg(shown(key)));
    if (hasLineBreakOrNul(value))
        throw IniStoreError(QStringLiteral("Value '%1' cannot be stored: it contains a line break or a NUL")
                                .arg(shown(value)));

    QByteArray line;
    line.reserve(key.size() + 1 + value.size());
    line.append(key).append('=').append(value);
    // A line such as "[a=b]" would be read back as a section header.
    if (isHeaderLine(line))
        throw IniStoreError(QStringLiteral("Key '%1' with value '%2' cannot be stored: the line would read as a section header")
                                .arg(shown(key), shown(value)));
    // Kept, to be made again on the file's newer text should another program
    // write it before this instance does (see Flush).
    m_stores.push_back(StoredValue{section.toByteArray(), key.toByteArray(), value.toByteArray()});

    if (Section *s = findSection(section)) {
        const qsizetype i = findKey(*s, key);  // splits the body into s->body
        if (i < 0)
            s->body.push_back(own(std::move(line)));
        else if (value.isEmpty())
            s->body.erase(s->body.begin() + i);
        else
            s->body[size_t(i)] = own(std::move(line));
    } else {
        QByteArray header;
        header.reserve(section.size() + 2);
        header.append('[').append(section).append(']');
        Section added;
        added.header = own(std::move(header));
        added.split = true;
        added.body.push_back(own(std::move(line)));
        m_sections.push_back(std::move(added));
        m_lastFound = qsizetype(m_sections.size()) - 1;  // the first, as none matched before
        if (m_searches >= 2)
            indexSection(m_lastFound);
    }
    m_modified = true;
}

void TSimpleIniFile::StoreNumber(QByteArrayView section, QByteArrayView key, qint32 value)
{
    StoreText(section, key, QByteArray::number(value));
}

void TSimpleIniFile::StoreFlag(QByteArrayView section, QByteArrayView key, bool value)
{
    StoreNumber(section, key, value ? 1 : 0);
}

std::vector<QByteArrayView> TSimpleIniFile::headerLines() const
{
    std::vector<QByteArrayView> headers;
    headers.reserve(m_sections.size());
    for (const Section &s : m_sections)
        headers.push_back(s.header);
    return headers;
}

// ---- writing -----------------------------------------------------------------------

void TSimpleIniFile::appendNormalized(QByteArray &out, QByteArrayView raw)
{
    // Runs of lines that already end in CR LF are copied in one piece; a
    // lone CR or LF becomes CR LF, and a last line gets its CR LF.
    const char *p = raw.data();
    const char *const end = p + raw.size();
    const char *run = p;
    while (p < end) {
#if defined(__SSE2__)
        // Skip 16 bytes at a time while every LF follows a CR and every CR
        // comes before an LF (a CR at the end of a block expects an LF as the
        // first byte of the next one).
        const __m128i crs = _mm_set1_epi8('\r');
        const __m128i lfs = _mm_set1_epi8('\n');
        unsigned pendingCr = 0;
        while (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const unsigned cr = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, crs)));
            const unsigned lf = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lfs)));
            if (lf != (((cr << 1) | pendingCr) & 0xFFFFu))
                break;
            pendingCr = cr >> 15;
            p += 16;
        }
        if (pendingCr) {
            --p;  // the CR is checked below, with the byte after it
        } else if (p == end) {
            // Blocks up to the end: a last line without a break gets one.
            out.append(run, end - run);
            if (end[-1] != '\n')
                out.append("\r\n", 2);
            return;
        }
#endif
        const char *q = findLineBreak(p, end);
        if (q == end) {
            out.append(run, end - run).append("\r\n", 2);
            return;
        }
        if (*q == '\r' && q + 1 < end && q[1] == '\n') {
            p = q + 2;
            continue;
        }
        out.append(run, q - run).append("\r\n", 2);
        p = q + 1;
        run = p;
    }
    out.append(run, end - run);
}

QByteArray TSimpleIniFile::text() const
{
    qsizetype estimate = m_data.size() + 64;
    for (const QByteArray &o : m_owned)
        estimate += o.size() + 2;
    QByteArray out;
    out.reserve(estimate);
    appendNormalized(out, m_preamble);
    for (const Section &s : m_sections) {
        out.append(s.header.data(), s.header.size()).append("\r\n", 2);
        if (!s.split) {
            appendNormalized(out, s.raw);
            continue;
        }
        for (const QByteArrayView &l : s.body)
            out.append(l.data(), l.size()).append("\r\n", 2);
    }
    return out;
}

void TSimpleIniFile::Flush()
{
    if (!m_modified)
        return;
    // The read-modify-write runs with the folder of the file itself locked
    // (a database reached through a link locks the folder the link points
    // into), so that two programs saving into one database never interleave.
    const QString target = ResolveWriteTarget(m_fileName);
    FolderLock lock;
    QString reason;
    if (!lock.acquire(QFileInfo(target).absolutePath(), kLockWaitMs, &reason))
        throw IniCreateError(fullPath(m_fileName), reason);
    if (const std::optional<QString> failed = RecoverInterruptedWrite(target, true))
        throw IniCreateError(fullPath(m_fileName), *failed);

    // Another program may have written the file since this instance read it.
    // Its text is taken and the stores of this instance are made again on
    // it, so that neither loses what the other stored. A file that cannot be
    // read now is not written: its text would be lost.
    QByteArray current;
    bool exists = false;
    try {
        exists = readFileAsIs(target, &current);
    } catch (const IniOpenError &e) {
        throw IniCreateError(fullPath(m_fileName),
                             QStringLiteral("It cannot be read again to keep what other programs stored in it (%1)")
                                 .arg(e.message()));
    }
    if (exists != m_baseExists || current != m_base)
        rebase(current, exists);

    const QByteArray newText = text();
    // The same bytes as the file holds: nothing to write.
    if (!(exists && newText == current)) {
        if (const std::optional<QString> failed
            = ReplaceFileAtomically(target, newText, exists ? std::optional<QByteArray>(current) : std::nullopt))
            throw IniCreateError(fullPath(m_fileName), *failed);
    }
    // What the file holds now: a later Flush compares with it.
    m_base = newText;
    m_baseExists = true;
}

void TSimpleIniFile::rebase(QByteArray data, bool exists)
{
    std::unique_ptr<TSimpleIniFile> fresh(new TSimpleIniFile(m_fileName));
    if (exists)
        fresh->load(std::move(data));
    for (const StoredValue &v : m_stores)
        fresh->StoreText(v.section, v.key, v.value);
    // Each view keeps pointing into the buffers it was made from, which move
    // along with their owners.
    std::swap(m_data, fresh->m_data);
    std::swap(m_owned, fresh->m_owned);
    std::swap(m_preamble, fresh->m_preamble);
    std::swap(m_sections, fresh->m_sections);
    std::swap(m_stores, fresh->m_stores);
    m_lastFound = -1;
    m_firstOfName.clear();   // the sections are others now
    m_searches = 0;
    m_base = m_data;
    m_baseExists = exists;
}

void TSimpleIniFile::Close()
{
    Flush();
    m_sections.clear();
    m_preamble = {};
    m_owned.clear();
    m_data.clear();
    m_stores.clear();
    m_base.clear();
    m_lastFound = -1;
    m_firstOfName.clear();
    m_searches = 0;
    m_modified = false;  // nothing is left to write
}

} // namespace lavron3
