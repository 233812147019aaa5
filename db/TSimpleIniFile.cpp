#include "TSimpleIniFile.h"

#include "model/Cp1251.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <array>
#include <cerrno>
#include <cstring>

namespace lavron3 {

// ---- errors ---------------------------------------------------------------

IniError::IniError(QString message)
    : m_message(std::move(message)), m_utf8(m_message.toUtf8())
{
}

IniOpenError::IniOpenError(const QString &path, const QString &reason)
    : IniError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason))
{
}

IniCreateError::IniCreateError(const QString &path, const QString &reason)
    : IniError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason))
{
}

IniIntegerError::IniIntegerError(QByteArrayView text)
    : IniError(QStringLiteral("'%1' is not a valid integer value").arg(fromCp1251(text.toByteArray()))),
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
            t[i] = cp1251Upper(static_cast<unsigned char>(i));
        return t;
    }();
    return table;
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
    return fromCp1251(text.toByteArray());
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

bool TSimpleIniFile::EqualIgnoringCase(QByteArrayView a, QByteArrayView b)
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

bool TSimpleIniFile::ParseInteger(QByteArrayView t, qint32 *out)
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

qint32 TSimpleIniFile::ToInteger(QByteArrayView text)
{
    qint32 v = 0;
    if (!ParseInteger(text, &v))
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

std::unique_ptr<TSimpleIniFile> TSimpleIniFile::Open(const QString &fileName)
{
    std::unique_ptr<TSimpleIniFile> ini(new TSimpleIniFile(fileName));
    QByteArray data;
    // No file yet is no error: the first Flush after a store creates it.
    if (ReadFile(fileName, &data))
        ini->load(std::move(data));
    return ini;
}

void TSimpleIniFile::load(QByteArray data)
{
    m_data = std::move(data);
    ForEachLine(m_data, [this](QByteArrayView line) {
        if (IsHeaderLine(line))
            m_sections.push_back(Section{line, {}});
        else if (m_sections.empty())
            m_preamble.push_back(line);  // a BOM, a comment, blank lines: kept in place
        else
            m_sections.back().body.push_back(line);
    });
    m_modified = false;
}

// ---- lookups ---------------------------------------------------------------------

const TSimpleIniFile::Section *TSimpleIniFile::findSection(QByteArrayView name) const
{
    for (const Section &s : m_sections) {
        if (s.header.size() == name.size() + 2
            && EqualIgnoringCase(s.header.sliced(1, name.size()), name))
            return &s;
    }
    return nullptr;
}

TSimpleIniFile::Section *TSimpleIniFile::findSection(QByteArrayView name)
{
    return const_cast<Section *>(std::as_const(*this).findSection(name));
}

qsizetype TSimpleIniFile::findKey(const Section &s, QByteArrayView key)
{
    const qsizetype k = key.size();
    for (qsizetype i = 0; i < qsizetype(s.body.size()); ++i) {
        const QByteArrayView line = s.body[size_t(i)];
        // The key is the text before the line's first "=".
        if (line.size() > k && line[k] == '=' && !contains(line.first(k), '=')
            && EqualIgnoringCase(line.first(k), key))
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

qint32 TSimpleIniFile::FetchNumber(QByteArrayView section, QByteArrayView key, qint32 defaultValue) const
{
    return ToInteger(FetchText(section, key, QByteArray::number(defaultValue)));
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

    if (Section *s = findSection(section)) {
        const qsizetype i = findKey(*s, key);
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
        const QByteArrayView h = own(std::move(header));
        m_sections.push_back(Section{h, {own(std::move(line))}});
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

// ---- writing -----------------------------------------------------------------------

QByteArray TSimpleIniFile::Text() const
{
    qsizetype total = 0;
    for (const QByteArrayView &l : m_preamble)
        total += l.size() + 2;
    for (const Section &s : m_sections) {
        total += s.header.size() + 2;
        for (const QByteArrayView &l : s.body)
            total += l.size() + 2;
    }
    QByteArray out(total, Qt::Uninitialized);
    char *p = out.data();
    auto put = [&p](QByteArrayView l) {
        if (!l.isEmpty())
            std::memcpy(p, l.data(), size_t(l.size()));
        p += l.size();
        *p++ = '\r';
        *p++ = '\n';
    };
    for (const QByteArrayView &l : m_preamble)
        put(l);
    for (const Section &s : m_sections) {
        put(s.header);
        for (const QByteArrayView &l : s.body)
            put(l);
    }
    return out;
}

void TSimpleIniFile::Flush()
{
    if (!m_modified)
        return;
    const QByteArray text = Text();
    // The new text goes to a temporary file beside the old one, which is
    // replaced only when everything is written: a failure leaves it intact.
    QSaveFile file(m_fileName);
    // Unbuffered: a write cut short (a full disk, a file size limit) shows in
    // the count that write returns, where a buffered flush would let it pass.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw IniCreateError(fullPath(m_fileName), file.errorString());
    errno = 0;
    const qint64 written = file.write(text);
    const int writeErrno = errno;
    if (written != text.size() || file.size() != text.size()) {
        QString reason;
        if (file.error() != QFileDevice::NoError)
            reason = file.errorString();
        else if (writeErrno != 0)
            reason = QString::fromLocal8Bit(std::strerror(writeErrno));
        else
            reason = QStringLiteral("Only %1 of %2 bytes could be written").arg(written).arg(text.size());
        file.cancelWriting();
        throw IniCreateError(fullPath(m_fileName), reason);
    }
    if (!file.commit())
        throw IniCreateError(fullPath(m_fileName), file.errorString());
}

void TSimpleIniFile::Close()
{
    Flush();
    m_sections.clear();
    m_preamble.clear();
    m_owned.clear();
    m_data.clear();
    m_modified = false;  // nothing is left to write
}

} // namespace lavron3
