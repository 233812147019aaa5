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

#include "model/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstring>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace lavron3 {

// ---- errors ---------------------------------------------------------------

// Every failure of the engine. The message is the text shown to the user.
class IniError : public Error
{
public:
    using Error::Error;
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

    // Keys that are fetched together from many sections (see FetchTexts),
    // prepared once.
    class KeySet
    {
    public:
        explicit KeySet(const std::vector<QByteArray> &keys);
        qsizetype size() const { return qsizetype(m_count); }

    private:
        friend class TSimpleIniFile;
        struct Key { std::string folded; size_t index; };
        // The keys whose folded text this is: the first, then each next one
        // (nullptr after the last); *slot keeps the place of the search.
        const Key *first(const char *folded, size_t size, size_t *slot) const;
        const Key *next(const char *folded, size_t size, size_t *slot) const;
        std::vector<Key> m_keys;        // keys beginning with ";" left out
        std::vector<int> m_table;       // open addressing by hash of the folded text
        size_t m_count = 0;
        std::uint64_t m_lengths = 0;    // bit n: a key of n bytes (n < 64)
        bool m_long = false;            // a key of 64 bytes or more
    };
    // The value of each key of the set in the section, as FetchText gives
    // it, found in one pass over the section's lines: values[i] for the set's
    // key i. The views point into the loaded text or are defaultValue; they
    // stay valid until the next store or Close.
    void fetchTexts(QByteArrayView section, const KeySet &keys, QByteArrayView defaultValue,
                    QByteArrayView *values) const;

    // Replaces the key's line in place (with the key text given here), or
    // removes it when the value is empty; appends "key=value" at the end of
    // the section when the key is missing; appends a new section at the end
    // of the file when the section is missing. Throws IniStoreError for text
    // that would not read back the same (see IniStoreError).
    void StoreText(QByteArrayView section, QByteArrayView key, QByteArrayView value);
    void StoreNumber(QByteArrayView section, QByteArrayView key, qint32 value);
    void StoreFlag(QByteArrayView section, QByteArrayView key, bool value);

    // When anything was stored since Open, writes the whole file, CR LF after
    // every line, unless the file holds exactly that text already. The file
    // is replaced only once the new text is completely written and on the
    // disk (SafeWrite.h); on failure IniCreateError is thrown and the old
    // file is left as it was. Every later Flush writes again.
    // The write holds a lock on the folder of the file itself, links
    // followed (waiting up to kLockWaitMs for another writer, then
    // IniCreateError; a folder that cannot be locked is an IniCreateError
    // too). When another program wrote the file since this instance read
    // it, its text is taken and this instance's stores are made again on
    // it, so that neither loses the other's sections and values; a file
    // that cannot be read at that moment is not written.
    void Flush();
    // Flush, then drop the loaded text. The instance holds nothing afterwards.
    void Close();

    // The header lines of the sections, in order ("[name]" as in the file).
    // The views stay valid until the next store or Close.
    std::vector<QByteArrayView> headerLines() const;

    const QString &FileName() const { return m_fileName; }
    bool Modified() const { return m_modified; }
    // The text that Flush writes: every line followed by CR LF.
    QByteArray text() const;

    // ---- the text rules, shared with the object list -------------------------

    // Reads the whole file into *data. Returns false when there is no file;
    // throws IniOpenError when it exists but cannot be read. An in-place
    // write of the file that was cut short is completed first.
    static bool ReadFile(const QString &fileName, QByteArray *data);

    // Reads a 32-bit integer: leading blanks, an optional sign, then decimal
    // digits in the 32-bit range, or up to 8 significant hexadecimal digits
    // after "$", "x" or "0x" (either case) giving that bit pattern, negated
    // after "-". Nothing may follow the digits.
    static bool parseInteger(QByteArrayView text, qint32 *out);
    // ParseInteger, throwing IniIntegerError for text that is not an integer.
    static qint32 toInteger(QByteArrayView text);

    // Appends each line of the text to *lines: a line ends at CR LF, a lone
    // CR or a lone LF; a last line without a break is a line; a NUL ends the
    // text; an empty text has no lines. The views point into the text.
    static void splitLines(QByteArrayView text, std::vector<QByteArrayView> *lines);
    // Appends each header line of the text to *headers, as SplitLines would
    // meet them, without splitting the other lines. Returns the length of
    // the text before its first NUL.
    static qsizetype findHeaderLines(QByteArrayView text, std::vector<QByteArrayView> *headers);

    // "[" first, and the first "]" is the last character.
    static bool isHeaderLine(QByteArrayView line)
    {
        if (line.size() < 2 || line.front() != '[' || line.back() != ']')
            return false;
        return std::memchr(line.data(), ']', size_t(line.size())) == line.data() + line.size() - 1;
    }

    // Equality without regard to the case of Latin and Cyrillic letters.
    static bool equalIgnoringCase(QByteArrayView a, QByteArrayView b);

    TSimpleIniFile(const TSimpleIniFile &) = delete;
    TSimpleIniFile &operator=(const TSimpleIniFile &) = delete;
    ~TSimpleIniFile();

private:
    explicit TSimpleIniFile(const QString &fileName);

    struct Section
    {
        QByteArrayView header;  // "[name]", as in the file
        // The body as read, line breaks included, until it is first needed
        // as lines: most sections of a file are written back unsplit.
        QByteArrayView raw;
        mutable bool split = false;
        mutable std::vector<QByteArrayView> body;  // every line up to the next header
    };

    void load(QByteArray data);
    void rebase(QByteArray data, bool exists);
    // ReadFile without completing an interrupted write first.
    static bool readFileAsIs(const QString &fileName, QByteArray *data);
    const Section *findSection(QByteArrayView name) const;
    Section *findSection(QByteArrayView name);
    static const std::vector<QByteArrayView> &lines(const Section &s);
    static qsizetype findKey(const Section &s, QByteArrayView key);
    static void appendNormalized(QByteArray &out, QByteArrayView raw);
    QByteArrayView own(QByteArray text);

    QString m_fileName;
    bool m_modified = false;
    QByteArray m_data;                   // the file as read; lines point into it
    std::deque<QByteArray> m_owned;      // lines made by stores
    QByteArrayView m_preamble;           // the lines before the first header, as read
    std::vector<Section> m_sections;
    mutable qsizetype m_lastFound = -1;  // the section that the last lookup found
    // The first section of each name, by the name's upper-case form: made at
    // the second lookup that has to search, so that one-section operations
    // do not pay for it and many-section ones (a register of every object)
    // do not search the list each time.
    mutable std::unordered_map<std::string, qsizetype> m_firstOfName;
    mutable int m_searches = 0;
    void indexSection(qsizetype i) const;

    struct StoredValue { QByteArray section, key, value; };
    std::vector<StoredValue> m_stores;   // every store since Open, in order
    QByteArray m_base;                   // the file's text as this instance last read or wrote it
    bool m_baseExists = false;

public:
    static constexpr int kLockWaitMs = 3000;
};

} // namespace lavron3
