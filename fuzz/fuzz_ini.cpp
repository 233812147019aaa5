// Fuzz target for the INI file engine. The input's last bytes choose up to
// sixteen fetches and stores; the rest is the file. Checked on every input:
// - loading gives exactly the file's lines with CR LF after each (compared
//   with a separate, plain splitter below);
// - FetchNumber agrees with ParseInteger on the fetched text;
// - a store that is accepted is read back at once;
// - what Flush writes is Text(), and loading it again gives the same bytes
//   and the same answer to every lookup (write, load, write: same bytes).

#include "db/TSimpleIniFile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using lavron3::IniError;
using lavron3::IniIntegerError;
using lavron3::IniStoreError;
using lavron3::TSimpleIniFile;

namespace {

// Prints the broken property to stderr and aborts, so the fuzzer keeps the input as a crashing
// one.
[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_ini: property violated: %s\n", what);
    std::abort();
}

// Every property in this file is checked through here: a false ok ends the run via fail.
void check(bool ok, const char *what)
{
    if (!ok)
        fail(what);
}

// The lines of a text, split the plain way: CR LF, CR or LF end a line, a
// NUL ends the text.
std::vector<QByteArray> plainLines(const QByteArray &text)
{
    // open is true while characters wait that are not yet pushed, so a text ending in a terminator
    // adds no empty last line: "a\r\nb" gives {"a","b"}, "a\n" gives {"a"}, "\n\n" gives {"",""}.
    std::vector<QByteArray> lines;
    QByteArray cur;
    bool open = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Bytes after the first NUL are dropped; a line in progress is still kept, so "ab\0cd"
        // gives {"ab"}.
        if (c == '\0')
            break;
        if (c == '\r' || c == '\n') {
            lines.push_back(cur);
            cur.clear();
            open = false;
            // CR directly followed by LF counts as one terminator; without the skip "a\r\nb" would
            // split into "a", "" and "b".
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            continue;
        }
        cur.append(c);
        open = true;
    }
    if (open)
        lines.push_back(cur);
    return lines;
}

// Every line gets CR LF, the last one too, which is the form the loaded text is compared with
// below.
QByteArray joined(const std::vector<QByteArray> &lines)
{
    QByteArray out;
    for (const QByteArray &l : lines)
        out += l + "\r\n";
    return out;
}

QString filePath()
{
    // Function statics are set up once per process; the process id in the folder name keeps
    // parallel fuzzing processes on separate files, and the atexit handler removes the folder when
    // the process ends.
    static const QString dir = QDir::tempPath() + QStringLiteral("/fuzz_ini-%1").arg(getpid());
    static const QString path = [] {
        QDir().mkpath(dir);
        std::atexit([] { QDir(dir).removeRecursively(); });
        return dir + QStringLiteral("/db.ini");
    }();
    return path;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Truncate matters: a shorter input must not keep bytes left from the previous run.
    check(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size(), "test file written");
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    check(f.open(QIODevice::ReadOnly), "test file read");
    return f.readAll();
}

// kind 0..5 selects a case of the switch below; section, key and value are raw bytes used as
// indexes modulo a list's size.
struct Op
{
    int kind;
    unsigned section, key, value;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider fdp(data, size);
    // FuzzedDataProvider takes integers from the end of the data, so the ops come from the input's
    // last bytes and what is left in front becomes the file.
    std::vector<Op> ops(fdp.ConsumeIntegralInRange<size_t>(0, 16));
    for (Op &op : ops) {
        op.kind = fdp.ConsumeIntegralInRange<int>(0, 5);
        op.section = fdp.ConsumeIntegral<uint8_t>();
        op.key = fdp.ConsumeIntegral<uint8_t>();
        op.value = fdp.ConsumeIntegral<uint8_t>();
    }
    const std::string rest = fdp.ConsumeRemainingBytesAsString();
    const QByteArray file(rest.data(), qsizetype(rest.size()));

    const QString path = filePath();
    writeFile(path, file);

    std::unique_ptr<TSimpleIniFile> ini;
    try {
        // The file was just written, so an IniError here counts as a violated property, not as an
        // input to skip.
        ini = TSimpleIniFile::Open(path);
    } catch (const IniError &) {
        fail("a readable file failed to open");
    }
    const std::vector<QByteArray> lines = plainLines(file);
    // The engine must split exactly as plainLines does: a file "a\nb" must load as "a\r\nb\r\n".
    check(ini->text() == joined(lines), "loaded text equals the file's lines");
    {
        std::vector<QByteArray> headers, scanned;
        for (const QByteArray &l : lines)
            if (TSimpleIniFile::isHeaderLine(l))
                headers.push_back(l);
        std::vector<QByteArrayView> found;
        // The raw scan sees the bytes after a NUL as well; it must still agree with the plain
        // split in order and in duplicates.
        TSimpleIniFile::findHeaderLines(file, &found);
        for (QByteArrayView l : found)
            scanned.push_back(l.toByteArray());
        check(scanned == headers, "the header scan finds the header lines");
        std::vector<QByteArray> sectionHeaders;
        for (QByteArrayView h : ini->headerLines())
            sectionHeaders.push_back(h.toByteArray());
        check(sectionHeaders == headers, "one section per header line");
    }

    // Names to use: the file's own sections and keys, and a few others.
    QByteArrayList sections{"", "Main", "main", "\xCE\xE1\xF9\xE8\xE5", "a]b", "x\ny"};
    QByteArrayList keys{"ComPort", "k", "K", ";c", "a=b", "", "\xEA\xEB\xFE\xF7"};
    const QByteArrayList values{"", "1", "-5", "$FF", " 7", "7 ", "x=y", "256", "0x", "a\r\nb", "\xCF\xF0\xE8"};
    // Adds the file's own names: a header line without its first and last byte, or the text before
    // the first '=', each list capped at 24 entries.
    for (const QByteArray &l : lines) {
        if (TSimpleIniFile::isHeaderLine(l)) {
            if (sections.size() < 24)
                sections.append(l.mid(1, l.size() - 2));
        } else if (const qsizetype eq = l.indexOf('='); eq >= 0 && keys.size() < 24) {
            keys.append(l.left(eq));
        }
    }
    // Indexes wrap modulo the list size, and no list is empty because each starts with fixed
    // entries; with only the seven fixed keys, index 200 gives 200 % 7 = 4, "a=b".
    auto pick = [](const QByteArrayList &list, unsigned i) { return list[qsizetype(i % unsigned(list.size()))]; };

    for (const Op &op : ops) {
        const QByteArray s = pick(sections, op.section);
        const QByteArray k = pick(keys, op.key);
        // Bytes 200..255 reuse a key name as the value, so stored values include the file's own
        // names.
        const QByteArray v = op.value < 200 ? pick(values, op.value) : pick(keys, op.value);
        switch (op.kind) {
        case 0: {
            const QByteArray t = ini->FetchText(s, k, "<default>");
            (void)t;
            break;
        }
        case 1: {
            // The default "-1" keeps a missing key consistent: FetchText yields "-1", which parses
            // to -1, the same default FetchNumber is given.
            const QByteArray t = ini->FetchText(s, k, "-1");
            qint32 expected = 0;
            const bool valid = TSimpleIniFile::parseInteger(t, &expected);
            try {
                // Success needs the same number and ParseInteger accepting the text; a throw must
                // match a refusal carrying the fetched text.
                check(ini->FetchNumber(s, k, -1) == expected && valid, "FetchNumber agrees with ParseInteger");
            } catch (const IniIntegerError &e) {
                check(!valid && e.text() == t, "FetchNumber fails where ParseInteger does");
            }
            break;
        }
        case 2:
            try {
                // FetchFlag only has to return or throw IniIntegerError; its answer is not
                // checked.
                ini->FetchFlag(s, k, op.value & 1);
            } catch (const IniIntegerError &) {
            }
            break;
        case 3:
        case 4:
        case 5: {
            // Both are taken first so a refused store can be shown to change neither text nor the
            // modified flag.
            const bool wasModified = ini->Modified();
            const QByteArray before = ini->text();
            QByteArray stored = v;
            try {
                if (op.kind == 3) {
                    ini->StoreText(s, k, v);
                } else if (op.kind == 4) {
                    // The product wraps modulo 2^32 before the conversion, so stored numbers cover
                    // both signs and large magnitudes; value 0 gives 0.
                    const qint32 n = qint32(op.value * 16777619u);
                    stored = QByteArray::number(n);
                    ini->StoreNumber(s, k, n);
                } else {
                    stored = (op.value & 1) ? "1" : "0";
                    ini->StoreFlag(s, k, op.value & 1);
                }
            } catch (const IniStoreError &) {
                check(ini->text() == before && ini->Modified() == wasModified, "a refused store changes nothing");
                break;
            }
            check(ini->Modified(), "a store marks the file modified");
            // An empty value or a key beginning with ';' is exempt from the read-back check.
            if (!stored.isEmpty() && !k.startsWith(';'))
                check(ini->FetchText(s, k, "<default>") == stored, "a stored value reads back");
            break;
        }
        }
    }

    // Taken before Flush so the file can be compared with what the engine held at that point.
    const bool modified = ini->Modified();
    const QByteArray text = ini->text();
    try {
        ini->Flush();
    } catch (const IniError &) {
        fail("flush into a writable folder failed");
    }
    const QByteArray written = readFile(path);
    // Without a store Flush must leave the original bytes; after one the file must be text()
    // exactly.
    check(written == (modified ? text : file), "the file holds Text() after a store, else its old bytes");

    std::unique_ptr<TSimpleIniFile> again = TSimpleIniFile::Open(path);
    // Reloading must reproduce text() byte for byte, so a second write would give the same bytes.
    check(again->text() == text, "write, load, write gives the same bytes");
    // Every section and key pair from the lists, names the file never held included, must fetch
    // identically from both instances.
    for (const QByteArray &s : sections)
        for (const QByteArray &k : keys)
            check(again->FetchText(s, k, "<default>") == ini->FetchText(s, k, "<default>"),
                  "the reloaded file answers every lookup the same");
    again->Close();
    ini->Close();
    return 0;
}
