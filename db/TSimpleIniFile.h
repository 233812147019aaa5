#pragma once
// A small engine for INI-style text files, working on bytes: section names,
// keys and values are Windows-1251 text and are never converted.
//
// The whole file is loaded at Open into an ordered list of sections, each
// holding its lines exactly as they stand in the file. Fetches look values up
// by section and key (letter case ignored for Latin and Cyrillic letters),
// stores change the copy in memory, and Close writes the whole file back when
// anything was stored. A file that is loaded and written back keeps every
// byte, except that line ends become CR LF, a missing final line break is
// added and the text after a NUL byte is gone.
//
// An instance lives for one operation: Open, fetches and stores, Close.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <vector>

namespace lavron3 {

// ---- errors ---------------------------------------------------------------

// Every failure of the engine. The message is the text shown to the user.
class IniError : public std::exception
{
public:
    explicit IniError(QString message);
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The file exists but cannot be read: Cannot open file "<path>". <reason>
class IniOpenError : public IniError
{
public:
    IniOpenError(const QString &path, const QString &reason);
};

// The file cannot be written: Cannot create file "<path>". <reason>
class IniCreateError : public IniError
{
public:
    IniCreateError(const QString &path, const QString &reason);
};

// A value that is not an integer: '<text>' is not a valid integer value
class IniIntegerError : public IniError
{
public:
    explicit IniIntegerError(QByteArrayView text);
    const QByteArray &text() const noexcept { return m_text; }

private:
    QByteArray m_text;
};

// A store whose section name, key or value would not read back as the same
// section, key and value: a line break or a NUL anywhere, a "]" in a section
// name, a "=" in a key. Nothing is changed.
class IniStoreError : public IniError
{
public:
    using IniError::IniError;
};

// ---- the engine -------------------------------------------------------------

class TSimpleIniFile
{
public:
    // Loads the file at the path. A missing file gives an empty instance and
    // creates nothing. Throws IniOpenError when the file exists but cannot be
    // read.
    static std::unique_ptr<TSimpleIniFile> Open(const QString &fileName);

    // The value of the key in the section, verbatim (blanks kept, possibly
    // empty). The default is returned only when the section or the key is
    // missing, or when the key begins with ";".
    QByteArray FetchText(QByteArrayView section, QByteArrayView key, QByteArrayView defaultValue) const;
    // The value read as a 32-bit integer (see ToInteger). Throws
    // IniIntegerError when the value is not an integer; the default is not
    // used in its place.
    qint32 FetchNumber(QByteArrayView section, QByteArrayView key, qint32 defaultValue) const;
    // The number's lowest 8 bits are not all zero: 1, 2 and -1 are true,
    // 0 and 256 false.
    bool FetchFlag(QByteArrayView section, QByteArrayView key, bool defaultValue) const;

    // Replaces the key's line in place (with the key text given here), or
    // removes it when the value is empty; appends "key=value" at the end of
    // the section when the key is missing; appends a new section at the end
    // of the file when the section is missing. Throws IniStoreError for text
    // that would not read back the same (see IniStoreError).
    void StoreText(QByteArrayView section, QByteArrayView key, QByteArrayView value);
    void StoreNumber(QByteArrayView section, QByteArrayView key, qint32 value);
    void StoreFlag(QByteArrayView section, QByteArrayView key, bool value);

    // When anything was stored since Open, writes the whole file, CR LF after
    // every line. The file is replaced only once the new text is completely
    // written; on failure IniCreateError is thrown and the old file is left
    // as it was. Every later Flush writes again.
    void Flush();
    // Flush, then drop the loaded text. The instance holds nothing afterwards.
    void Close();

    const QString &FileName() const { return m_fileName; }
    bool Modified() const { return m_modified; }
    // The text that Flush writes: every line followed by CR LF.
    QByteArray Text() const;

    // ---- the text rules, shared with the object list -------------------------

    // Reads the whole file into *data. Returns false when there is no file;
    // throws IniOpenError when it exists but cannot be read.
    static bool ReadFile(const QString &fileName, QByteArray *data);

    // Reads a 32-bit integer: leading blanks, an optional sign, then decimal
    // digits in the 32-bit range, or up to 8 significant hexadecimal digits
    // after "$", "x" or "0x" (either case) giving that bit pattern, negated
    // after "-". Nothing may follow the digits.
    static bool ParseInteger(QByteArrayView text, qint32 *out);
    // ParseInteger, throwing IniIntegerError for text that is not an integer.
    static qint32 ToInteger(QByteArrayView text);

    // Calls f(QByteArrayView line) for each line of the text: a line ends at
    // CR LF, a lone CR or a lone LF; a last line without a break is a line;
    // a NUL ends the text; an empty text has no lines.
    template<typename F>
    static void ForEachLine(QByteArrayView text, F &&f);

    // "[" first, and the first "]" is the last character.
    static bool IsHeaderLine(QByteArrayView line)
    {
        if (line.size() < 2 || line.front() != '[' || line.back() != ']')
            return false;
        return std::memchr(line.data(), ']', size_t(line.size())) == line.data() + line.size() - 1;
    }

    // Equality without regard to the case of Latin and Cyrillic letters.
    static bool EqualIgnoringCase(QByteArrayView a, QByteArrayView b);

    TSimpleIniFile(const TSimpleIniFile &) = delete;
    TSimpleIniFile &operator=(const TSimpleIniFile &) = delete;
    ~TSimpleIniFile();

private:
    explicit TSimpleIniFile(const QString &fileName);

    struct Section
    {
        QByteArrayView header;             // "[name]", as in the file
        std::vector<QByteArrayView> body;  // every line up to the next header
    };

    void load(QByteArray data);
    const Section *findSection(QByteArrayView name) const;
    Section *findSection(QByteArrayView name);
    static qsizetype findKey(const Section &s, QByteArrayView key);
    QByteArrayView own(QByteArray text);

    QString m_fileName;
    bool m_modified = false;
    QByteArray m_data;                    // the file as read; lines point into it
    std::deque<QByteArray> m_owned;       // lines made by stores
    std::vector<QByteArrayView> m_preamble;  // lines before the first header
    std::vector<Section> m_sections;
};

template<typename F>
void TSimpleIniFile::ForEachLine(QByteArrayView text, F &&f)
{
    if (text.isEmpty())
        return;
    const char *p = text.data();
    const char *end = p + text.size();
    if (const void *nul = std::memchr(p, 0, size_t(text.size())))
        end = static_cast<const char *>(nul);
    while (p < end) {
        const char *q = p;
        // Lines are short; a plain scan beats a library call per line.
        while (q < end && *q != '\n' && *q != '\r')
            ++q;
        f(QByteArrayView(p, q - p));
        if (q == end)
            break;
        if (*q == '\r' && q + 1 < end && q[1] == '\n')
            q += 2;
        else
            ++q;
        p = q;
    }
}

} // namespace lavron3
