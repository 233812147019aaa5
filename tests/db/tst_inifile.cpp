// The INI file engine: line splitting, headers, lookups, the integer rules,
// stores, writing, and the failures.

#include "db/SafeWrite.h"
#include "db/TSimpleIniFile.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace lavron3;
using testfiles::cp;
using testfiles::readBytes;
using testfiles::writeBytes;

namespace {

// One store of a table row: section, key, value.
struct Store
{
    // Fields hold raw bytes, not QString, so a row can carry CR, LF, NUL or code-page text exactly
    // as the engine will see it; stores() applies a row's list in order, while
    // storesThatWouldNotReadBack takes a single Store.
    QByteArray section, key, value;
};

} // namespace
// Registering Store and QList<Store> as metatypes is what lets them be QTest data columns and
// QFETCH targets; without these lines addColumn<Store> does not compile.
Q_DECLARE_METATYPE(Store)
Q_DECLARE_METATYPE(QList<Store>)

class TestIniFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

    // Every file a test names lives in the one temporary folder m_tmp holds for the whole run, so
    // names such as t.ini are shared between tests and each test rewrites its file before opening
    // it.
    QString path(const char *name) const { return m_tmp.filePath(QLatin1String(name)); }

    // Writes `bytes` to a fresh file and opens the engine on it.
    std::unique_ptr<TSimpleIniFile> openWith(const QByteArray &bytes, const char *name = "t.ini")
    {
        // Writing first means Open sees exactly these bytes and nothing left from an earlier test
        // that used the same name.
        writeBytes(path(name), bytes);
        // The caller owns the returned instance; as the writing tests below show, Close writes the
        // file only if something was stored.
        return TSimpleIniFile::Open(path(name));
    }

private slots:
    // If the shared folder could not be made, every path() would point nowhere, so the whole run
    // stops here.
    void initTestCase() { QVERIFY(m_tmp.isValid()); }

    // ---- loading and writing back ---------------------------------------------

    void roundTripKeepsEveryLine()
    {
        // Comments, blank lines, lines without "=", lone CR and LF ends, CR CR
        // LF, lines before the first header, things that look like headers,
        // duplicate sections, a last line without a break and a NUL.
        auto ini = openWith(testfiles::fixture("mixed.ini"));
        ini->StoreText("Main", "Name", "Value with = inside");  // same text: forces a write
        // Close writes the text out; comparing against the fixture byte for byte shows any change
        // in how odd lines, breaks and the NUL are kept.
        ini->Close();
        QCOMPARE(readBytes(path("t.ini")), testfiles::fixture("mixed.expected"));

        // What was written reads and writes back to the same bytes.
        auto again = TSimpleIniFile::Open(path("t.ini"));
        // Storing the same value again on the written file must give the same text, so the written
        // form reads back to itself.
        again->StoreText("Main", "Name", "Value with = inside");
        // text() gives the engine's in-memory copy, so this checks without another Close.
        QCOMPARE(again->text(), testfiles::fixture("mixed.expected"));
    }

    // The rows fix the splitting rules: CR, LF and CR LF each end one line, LF CR is two breaks, a
    // final break adds no empty line, and a NUL ends the text.
    void lineSplitting_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArrayList>("lines");
        // Empty text yields no lines at all, not one empty line.
        QTest::newRow("empty") << QByteArray() << QByteArrayList{};
        // A lone break yields exactly one empty line.
        QTest::newRow("one break") << QByteArray("\n") << QByteArrayList{""};
        QTest::newRow("no final break") << QByteArray("a\r\nb") << QByteArrayList{"a", "b"};
        QTest::newRow("lone CR") << QByteArray("a\rb\r") << QByteArrayList{"a", "b"};
        // LF then CR is not read as one break, so an empty line appears between a and b.
        QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << QByteArrayList{"a", "", "b"};
        // CR CR LF is a lone CR followed by CR LF, which gives the empty middle line.
        QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << QByteArrayList{"a", "", "b"};
        // The explicit length 7 keeps the NUL inside the array; b before it is still a line, while
        // c and d after it are dropped.
        QTest::newRow("NUL ends the text") << QByteArray("a\nb\0c\nd", 7) << QByteArrayList{"a", "b"};
        // A NUL as the very first byte leaves nothing to split.
        QTest::newRow("NUL first") << QByteArray("\0a\n", 3) << QByteArrayList{};
        // A NUL right after a break adds no empty line after a.
        QTest::newRow("NUL after a break") << QByteArray("a\r\n\0", 4) << QByteArrayList{"a"};
        QTest::newRow("headers after every kind of break")
            << QByteArray("[a]\r[b]\n[c]\r\n[d]") << QByteArrayList{"[a]", "[b]", "[c]", "[d]"};
        // Brackets not at both ends of a line leave it an ordinary line; only [e] here is a
        // header.
        QTest::newRow("brackets inside lines")
            << QByteArray("x[a]\n[b]c\n [c]\n[d]]\n[e]") << QByteArrayList{"x[a]", "[b]c", " [c]", "[d]]", "[e]"};
        // A header after the NUL is lost with the rest of the text, so the header scan must stop
        // at the NUL too.
        QTest::newRow("header after a NUL") << QByteArray("[a]\n\0[b]\n", 9) << QByteArrayList{"[a]"};
        // Breaks on and around the 16-byte blocks that the writer checks at once.
        QTest::newRow("CR LF across a block boundary")
            << QByteArray(15, 'a') + "\r\n" + QByteArray(30, 'b') + "\r\n"
            << QByteArrayList{QByteArray(15, 'a'), QByteArray(30, 'b')};
        // 14 bytes plus CR LF is exactly 16, so each line ends a block and the text is two whole
        // blocks.
        QTest::newRow("text of whole blocks")
            << QByteArray(14, 'a') + "\r\n" + QByteArray(14, 'b') + "\r\n" << QByteArrayList{QByteArray(14, 'a'), QByteArray(14, 'b')};
        // Sixteen bytes and no break: the last line fills one block exactly and still counts as a
        // line.
        QTest::newRow("last line ends a block") << QByteArray(16, 'a') << QByteArrayList{QByteArray(16, 'a')};
        // 2 + 2 + 28 = 32, so the unbroken last line ends exactly at the end of the second block.
        QTest::newRow("last line ends the second block")
            << "ab\r\n" + QByteArray(28, 'c') << QByteArrayList{"ab", QByteArray(28, 'c')};
        // The CR sits at offset 15, the last byte of the first block, and no LF follows it at the
        // start of the next one.
        QTest::newRow("lone CR at the end of a block")
            << QByteArray(15, 'a') + "\r" + QByteArray(20, 'b') << QByteArrayList{QByteArray(15, 'a'), QByteArray(20, 'b')};
        // 14 + CR LF fills the first block, so the LF that starts the second block is a lone break
        // and gives the empty line.
        QTest::newRow("lone LF at the start of a block")
            << QByteArray(14, 'a') + "\r\n\n" + QByteArray(20, 'b') + "\r\n"
            << QByteArrayList{QByteArray(14, 'a'), "", QByteArray(20, 'b')};
        // The first two lines run past several blocks before a lone LF and then CR CR LF, which
        // gives the empty fourth line.
        QTest::newRow("lone breaks after long CR LF runs")
            << QByteArray(40, 'a') + "\r\n" + QByteArray(40, 'b') + "\n" + QByteArray(3, 'c') + "\r\r\n" + QByteArray(17, 'd')
            << QByteArrayList{QByteArray(40, 'a'), QByteArray(40, 'b'), QByteArray(3, 'c'), "", QByteArray(17, 'd')};
        // Long lines ended by a lone CR and a lone LF, and a last header without a break.
        QTest::newRow("long lines") << QByteArray(40, 'x') + "\r" + QByteArray(17, 'y') + "\n[" + QByteArray(33, 'z') + "]"
                                    << QByteArrayList{QByteArray(40, 'x'), QByteArray(17, 'y'), "[" + QByteArray(33, 'z') + "]"};
    }
    // Checks three views of one text: the splitter, the header scan and the engine's own rewrite
    // must all agree on the lines.
    void lineSplitting()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArrayList, lines);
        QByteArrayList got;
        // The views point into text, so text must outlive split; they are copied to QByteArray
        // before comparing.
        std::vector<QByteArrayView> split;
        TSimpleIniFile::splitLines(text, &split);
        for (QByteArrayView l : split)
            got.append(l.toByteArray());
        QCOMPARE(got, lines);

        // The header scan meets exactly the header lines among them.
        QByteArrayList headers, expectedHeaders;
        std::vector<QByteArrayView> found;
        // The expected headers are the split lines that isHeaderLine accepts, which ties the
        // header scan to the per-line rule.
        TSimpleIniFile::findHeaderLines(text, &found);
        for (QByteArrayView l : found)
            headers.append(l.toByteArray());
        for (const QByteArray &l : lines)
            if (TSimpleIniFile::isHeaderLine(l))
                expectedHeaders.append(l);
        QCOMPARE(headers, expectedHeaders);

        // The engine writes those lines back, CR LF after each.
        auto ini = openWith(text);
        // A store into a section the text lacks forces a rewrite: every kept line gets CR LF and
        // [x] goes at the end.
        ini->StoreText("x", "k", "v");
        QByteArray expected;
        for (const QByteArray &l : lines)
            expected += l + "\r\n";
        expected += "[x]\r\nk=v\r\n";
        QCOMPARE(ini->text(), expected);
    }

    // The rows fit a header being a line that starts with [, ends with ], and holds no other ] in
    // between, with no blanks outside the brackets.
    void headerLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("header");
        QTest::newRow("name") << QByteArray("[Main]") << true;
        // An empty name still makes a header, the section named by the empty string.
        QTest::newRow("empty name") << QByteArray("[]") << true;
        QTest::newRow("blank inside") << QByteArray("[ a b ]") << true;
        QTest::newRow("second ]") << QByteArray("[a]]") << false;
        QTest::newRow("] inside") << QByteArray("[a]b]") << false;
        QTest::newRow("no ]") << QByteArray("[a") << false;
        QTest::newRow("blank before") << QByteArray(" [a]") << false;
        QTest::newRow("blank after") << QByteArray("[a] ") << false;
        QTest::newRow("[ alone") << QByteArray("[") << false;
        QTest::newRow("] alone") << QByteArray("]") << false;
        // A second [ inside is allowed; only a second ] makes the line not a header.
        QTest::newRow("[[a]") << QByteArray("[[a]") << true;
    }
    void headerLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, header);
        QCOMPARE(TSimpleIniFile::isHeaderLine(line), header);

        // A header line opens a section of its own; any other line stays in
        // the body of the section before it.
        auto ini = openWith("[s]\n" + line + "\nk=inner\n");
        QCOMPARE(ini->FetchText("s", "k", "none"), header ? QByteArray("none") : QByteArray("inner"));
    }

    // ---- lookups -------------------------------------------------------------------

    void fetchText_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");  // "<default>" when the default comes back

        QTest::newRow("plain") << QByteArray("Main") << QByteArray("Name") << QByteArray("Value with = inside");
        QTest::newRow("other case") << QByteArray("mAIN") << QByteArray("nAME") << QByteArray("Value with = inside");
        // The key is everything before = with its blank kept, so Key alone does not match the line
        // that Key with a blank does.
        QTest::newRow("blank before = is in the key") << QByteArray("Main") << QByteArray("Key") << QByteArray("<default>");
        QTest::newRow("key with its blank") << QByteArray("Main") << QByteArray("Key ") << QByteArray("spaced key");
        // A line starting with ; is a comment and never matches, even when a caller asks for that
        // exact key.
        QTest::newRow("; key never looked up") << QByteArray("Main") << QByteArray(";c") << QByteArray("<default>");
        // A line without = has no key, so even its whole text does not match.
        QTest::newRow("line without =") << QByteArray("Main") << QByteArray("no equals sign here") << QByteArray("<default>");
        QTest::newRow("empty value") << QByteArray("Main") << QByteArray("Empty") << QByteArray("");
        // The value is not trimmed either: both the leading and the trailing blanks are part of
        // it.
        QTest::newRow("blanks kept") << QByteArray("Main") << QByteArray("Blanks") << QByteArray("  7  ");
        // A blank before the section name makes it a different name, not the same one.
        QTest::newRow("section not trimmed") << QByteArray(" Main") << QByteArray("Name") << QByteArray("<default>");
        // Lines under [] are found with the empty section name.
        QTest::newRow("empty section name") << QByteArray("") << QByteArray("a") << QByteArray("1");
        QTest::newRow("missing key") << QByteArray("Main") << QByteArray("Nope") << QByteArray("<default>");
        QTest::newRow("missing section") << QByteArray("Nope") << QByteArray("Name") << QByteArray("<default>");
        // Within a duplicated section the first matching key wins.
        QTest::newRow("Cyrillic, first duplicate") << cp(QStringLiteral("дубль")) << cp(QStringLiteral("КЛЮЧ"))
                                                  << cp(QStringLiteral("первый"));
        // Ё and ё fold to each other like any other case pair.
        QTest::newRow("Ё and ё") << cp(QStringLiteral("ёлка")) << cp(QStringLiteral("ЁЖ")) << QByteArray("1");
        // Е and Ё are different letters, so елка and ёлка are different sections.
        QTest::newRow("Е is not Ё") << cp(QStringLiteral("елка")) << cp(QStringLiteral("ёж")) << QByteArray("<default>");
        // Keys after the NUL were never loaded, so they always give the default.
        QTest::newRow("after the NUL") << QByteArray("After") << QByteArray("lost") << QByteArray("<default>");
        QTest::newRow("last line") << cp(QStringLiteral("ДУБЛЬ")) << QByteArray("last")
                                   << QByteArray("<default>");  // it belongs to the second [дубль]
    }
    void fetchText()
    {
        QFETCH(QByteArray, section);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        auto ini = openWith(testfiles::fixture("mixed.ini"));
        QCOMPARE(ini->FetchText(section, key, "<default>"), value);

        // Fetched together with other keys (the same one twice among them),
        // each value is the one FetchText gives.
        const std::vector<QByteArray> keys{key, "Name", ";c", "Key ", "Empty", key.toLower(), "Blanks",
                                           cp(QStringLiteral("ключ")), "last", key};
        const TSimpleIniFile::KeySet set(keys);
        // fetchTexts fills a raw pointer with one view per key in list order, so values must
        // already be keys.size() long.
        std::vector<QByteArrayView> values(keys.size());
        ini->fetchTexts(section, set, "<default>", values.data());
        for (size_t i = 0; i < keys.size(); ++i)
            QCOMPARE(values[i].toByteArray(), ini->FetchText(section, keys[i], "<default>"));
        // The last key is key itself, so its value must match the expected one from the single
        // lookup above.
        QCOMPARE(values.back().toByteArray(), value);
    }

    void caseFoldingCoversTheCodePage()
    {
        // Every Latin and Cyrillic letter pair of Windows-1251 matches.
        const QString lower = QStringLiteral("abcdefghijklmnopqrstuvwxyzабвгдеёжзийклмнопрстуфхцчшщъыьэюяђѓєѕіїјљњћќўџґ");
        const QString upper = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZАБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯЂЃЄЅІЇЈЉЊЋЌЎЏҐ");
        QVERIFY(TSimpleIniFile::equalIgnoringCase(cp(lower), cp(upper)));
        // Neighbours that are not case pairs do not.
        QVERIFY(!TSimpleIniFile::equalIgnoringCase("[", "{"));
        QVERIFY(!TSimpleIniFile::equalIgnoringCase("@", "`"));
        // ё lies outside the run of the other Cyrillic lowercase letters in Windows-1251, so it
        // has no pairing with е.
        QVERIFY(!TSimpleIniFile::equalIgnoringCase(cp(QStringLiteral("е")), cp(QStringLiteral("ё"))));
        // Texts of different length never match, even when one is a prefix of the other.
        QVERIFY(!TSimpleIniFile::equalIgnoringCase("ab", "abc"));
    }

    // ---- numbers and flags ------------------------------------------------------------

    void integers_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");

        QTest::newRow("decimal") << QByteArray("123") << true << 123;
        QTest::newRow("leading zeros") << QByteArray("007") << true << 7;
        QTest::newRow("plus") << QByteArray("+5") << true << 5;
        QTest::newRow("minus") << QByteArray("-5") << true << -5;
        QTest::newRow("leading blanks") << QByteArray("   42") << true << 42;
        QTest::newRow("blanks then sign") << QByteArray("  -42") << true << -42;
        // The range is exactly that of qint32: one more than the maximum, or one less than the
        // minimum, fails.
        QTest::newRow("max") << QByteArray("2147483647") << true << INT32_MAX;
        QTest::newRow("min") << QByteArray("-2147483648") << true << INT32_MIN;
        QTest::newRow("max + 1") << QByteArray("2147483648") << false << 0;
        QTest::newRow("min - 1") << QByteArray("-2147483649") << false << 0;
        QTest::newRow("huge") << QByteArray("99999999999999999999") << false << 0;
        // Hexadecimal needs a prefix: $, x, X, 0x or 0X.
        QTest::newRow("$hex") << QByteArray("$1F") << true << 31;
        QTest::newRow("x hex") << QByteArray("xff") << true << 255;
        QTest::newRow("X hex") << QByteArray("XfF") << true << 255;
        QTest::newRow("0x hex") << QByteArray("0x10") << true << 16;
        QTest::newRow("0X hex") << QByteArray("0XA") << true << 10;
        // Hex digits are read as a 32-bit pattern, so eight F digits give -1 and $80000000 gives
        // INT32_MIN.
        QTest::newRow("eight F is -1") << QByteArray("$FFFFFFFF") << true << -1;
        QTest::newRow("top bit") << QByteArray("$80000000") << true << INT32_MIN;
        // Leading zeros do not count towards the limit; nine significant hex digits fail.
        QTest::newRow("leading hex zeros") << QByteArray("$000000001") << true << 1;
        QTest::newRow("nine digits") << QByteArray("$100000000") << false << 0;
        QTest::newRow("minus hex") << QByteArray("-$10") << true << -16;
        QTest::newRow("minus 0x") << QByteArray("-0x1") << true << -1;
        // The minus applies to the value of the pattern: $FFFFFFFF is -1, so its negation is 1.
        QTest::newRow("minus eight F") << QByteArray("-$FFFFFFFF") << true << 1;
        QTest::newRow("blanks, sign, hex") << QByteArray(" +x7") << true << 7;
        QTest::newRow("empty") << QByteArray("") << false << 0;
        QTest::newRow("blanks only") << QByteArray("   ") << false << 0;
        QTest::newRow("sign only") << QByteArray("-") << false << 0;
        QTest::newRow("$ only") << QByteArray("$") << false << 0;
        QTest::newRow("0x only") << QByteArray("0x") << false << 0;
        // Only leading blanks are allowed; a trailing blank, a blank after the sign, or a tab
        // makes the text invalid.
        QTest::newRow("trailing blank") << QByteArray("12 ") << false << 0;
        QTest::newRow("blank after sign") << QByteArray("- 1") << false << 0;
        QTest::newRow("two signs") << QByteArray("+-1") << false << 0;
        QTest::newRow("tab is not a blank") << QByteArray("\t1") << false << 0;
        QTest::newRow("decimal point") << QByteArray("1.0") << false << 0;
        // Without a prefix only decimal digits are allowed.
        QTest::newRow("hex digit in decimal") << QByteArray("1A") << false << 0;
        QTest::newRow("bad hex digit") << QByteArray("$1G") << false << 0;
        // One prefix only, and the sign must come before it.
        QTest::newRow("$ then 0x") << QByteArray("$0x1") << false << 0;
        QTest::newRow("sign after $") << QByteArray("$-1") << false << 0;
    }
    void integers()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(int, value);
        // got starts at 12345 so a valid parse must really overwrite it.
        qint32 got = 12345;
        QCOMPARE(TSimpleIniFile::parseInteger(text, &got), valid);
        if (valid)
            QCOMPARE(got, value);

        // Through the file: FetchNumber reads the stored text by the same
        // rules and never falls back to its default.
        auto ini = openWith("[s]\r\nn=" + text + "\r\n");
        if (valid) {
            QCOMPARE(ini->FetchNumber("s", "n", 77), value);
        } else {
            try {
                ini->FetchNumber("s", "n", 77);
                QFAIL("no error");
            } catch (const IniIntegerError &e) {
                // The message quotes the stored text, and e.text() gives back its raw bytes.
                QCOMPARE(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(QString::fromLatin1(text)));
                QCOMPARE(e.text(), text);
            }
        }
    }

    // The default comes back only when the section or key is missing.
    void fetchNumberDefault()
    {
        auto ini = openWith("[s]\r\nn=1\r\n");
        QCOMPARE(ini->FetchNumber("s", "missing", -9), -9);
        // INT32_MIN as a default passes through unchanged.
        QCOMPARE(ini->FetchNumber("t", "n", INT32_MIN), INT32_MIN);
        // The key is matched regardless of case, so the stored 1 wins over the default 5.
        QCOMPARE(ini->FetchNumber("s", "N", 5), 1);
    }

    // The message must carry the stored Cyrillic text, and what() must hold the same text encoded
    // as UTF-8.
    void integerErrorShowsCyrillicText()
    {
        auto ini = openWith(cp(QStringLiteral("[s]\r\nn=пять\r\n")));
        try {
            ini->FetchNumber("s", "n", 0);
            QFAIL("no error");
        } catch (const IniError &e) {
            QCOMPARE(e.message(), QStringLiteral("'пять' is not a valid integer value"));
            QCOMPARE(QString::fromUtf8(e.what()), e.message());
        }
    }

    // The rows fit a flag that is true when the low eight bits of the stored integer are not all
    // zero: 256 and $100 read false, 257 and -1 read true.
    void flags_data()
    {
        QTest::addColumn<QByteArray>("stored");  // empty: no such key
        QTest::addColumn<bool>("defaultValue");
        QTest::addColumn<bool>("flag");
        QTest::newRow("1") << QByteArray("1") << false << true;
        QTest::newRow("0") << QByteArray("0") << true << false;
        QTest::newRow("2") << QByteArray("2") << false << true;
        QTest::newRow("-1") << QByteArray("-1") << false << true;
        QTest::newRow("256") << QByteArray("256") << true << false;
        QTest::newRow("257") << QByteArray("257") << false << true;
        QTest::newRow("$100") << QByteArray("$100") << true << false;
        QTest::newRow("missing, default true") << QByteArray() << true << true;
        QTest::newRow("missing, default false") << QByteArray() << false << false;
    }
    void flags()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, defaultValue);
        QFETCH(bool, flag);
        // An empty column builds a file whose section has no f key, so the default is returned.
        auto ini = openWith(stored.isEmpty() ? QByteArray("[s]\r\n") : "[s]\r\nf=" + stored + "\r\n");
        QCOMPARE(ini->FetchFlag("s", "f", defaultValue), flag);
    }

    // A value that is not an integer throws instead of returning the default; g= is a present key
    // with empty text, and empty text is not a valid integer.
    void flagWithBadValueFails()
    {
        auto ini = openWith("[s]\r\nf=yes\r\ng=\r\n");
        QVERIFY_THROWS_EXCEPTION(IniIntegerError, ini->FetchFlag("s", "f", true));
        QVERIFY_THROWS_EXCEPTION(IniIntegerError, ini->FetchFlag("s", "g", true));
    }

    // ---- stores --------------------------------------------------------------------------

    void stores_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QList<Store>>("stores");
        QTest::addColumn<QByteArray>("after");

        // The replaced line takes the caller's spelling of the key, while the section header keeps
        // the file's own spelling.
        QTest::newRow("replace in place, caller's key text")
            << QByteArray("[S]\r\na=1\r\nKEY=old\r\nz=2\r\n")
            << QList<Store>{{"s", "Key", "new"}}
            << QByteArray("[S]\r\na=1\r\nKey=new\r\nz=2\r\n");
        // Only the first matching line changes; the duplicate below it is kept as it was.
        QTest::newRow("only the first matching line")
            << QByteArray("[S]\r\nk=1\r\nk=2\r\n")
            << QList<Store>{{"S", "k", "9"}}
            << QByteArray("[S]\r\nk=9\r\nk=2\r\n");
        // Storing an empty value into an existing key removes its whole line.
        QTest::newRow("empty value removes the line")
            << QByteArray("[S]\r\na=1\r\nk=old\r\nz=2\r\n")
            << QList<Store>{{"S", "K", ""}}
            << QByteArray("[S]\r\na=1\r\nz=2\r\n");
        // A new key goes right before the next header, after any blank and comment lines that end
        // the section.
        QTest::newRow("missing key goes after trailing blank and comment lines")
            << QByteArray("[S]\r\na=1\r\n\r\n; note\r\n[T]\r\nb=2\r\n")
            << QList<Store>{{"S", "k", "v"}}
            << QByteArray("[S]\r\na=1\r\n\r\n; note\r\nk=v\r\n[T]\r\nb=2\r\n");
        // For a missing key an empty value is written out as k=, unlike the removal of an existing
        // key.
        QTest::newRow("missing key with empty value")
            << QByteArray("[S]\r\na=1\r\n")
            << QList<Store>{{"S", "k", ""}}
            << QByteArray("[S]\r\na=1\r\nk=\r\n");
        // Trace: New/k=1 creates [New] with the caller's spelling; NEW/j=2 finds it and adds j=2;
        // new/K=3 then replaces the k=1 line with K=3.
        QTest::newRow("missing section at the end, created case kept")
            << QByteArray("[A]\r\na=1\r\n\r\n")
            << QList<Store>{{"New", "k", "1"}, {"NEW", "j", "2"}, {"new", "K", "3"}}
            << QByteArray("[A]\r\na=1\r\n\r\n[New]\r\nK=3\r\nj=2\r\n");
        QTest::newRow("new section with empty value")
            << QByteArray()
            << QList<Store>{{"N", "k", ""}}
            << QByteArray("[N]\r\nk=\r\n");
        // Both stores go to the first of the two case-equal sections; [d] keeps its own k=2.
        QTest::newRow("duplicate sections: the first is written")
            << QByteArray("[D]\r\nk=1\r\n[d]\r\nk=2\r\n")
            << QList<Store>{{"d", "k", "3"}, {"D", "new", "4"}}
            << QByteArray("[D]\r\nk=3\r\nnew=4\r\n[d]\r\nk=2\r\n");
        // Lines before the first header stay at the top, and the new section is appended after
        // them.
        QTest::newRow("lines before the first header stay first")
            << QByteArray("; top\r\n\r\n")
            << QList<Store>{{"S", "k", "1"}}
            << QByteArray("; top\r\n\r\n[S]\r\nk=1\r\n");
        // The value is written as given, with its = and blanks.
        QTest::newRow("value with = and blanks")
            << QByteArray("[S]\r\n")
            << QList<Store>{{"S", "k", " a=b "}}
            << QByteArray("[S]\r\nk= a=b \r\n");
        QTest::newRow("Cyrillic case")
            << cp(QStringLiteral("[Склад]\r\nДребезг=500\r\n"))
            << QList<Store>{{cp(QStringLiteral("СКЛАД")), cp(QStringLiteral("ДРЕБЕЗГ")), "20"}}
            << cp(QStringLiteral("[Склад]\r\nДРЕБЕЗГ=20\r\n"));
    }
    void stores()
    {
        QFETCH(QByteArray, before);
        QFETCH(QList<Store>, stores);
        QFETCH(QByteArray, after);
        auto ini = openWith(before);
        // A freshly opened instance is not modified; every row stores at least once, so it must be
        // modified afterwards.
        QVERIFY(!ini->Modified());
        for (const Store &s : stores)
            ini->StoreText(s.section, s.key, s.value);
        QVERIFY(ini->Modified());
        ini->Close();
        QCOMPARE(readBytes(path("t.ini")), after);
    }

    // Numbers are written in plain decimal, INT32_MIN included, and flags as 1 and 0.
    void storeNumberAndFlagText()
    {
        auto ini = openWith(QByteArray());
        ini->StoreNumber("S", "a", 0);
        ini->StoreNumber("S", "b", -17);
        ini->StoreNumber("S", "c", INT32_MIN);
        ini->StoreNumber("S", "d", INT32_MAX);
        ini->StoreFlag("S", "t", true);
        ini->StoreFlag("S", "f", false);
        QCOMPARE(ini->text(), QByteArray("[S]\r\na=0\r\nb=-17\r\nc=-2147483648\r\nd=2147483647\r\nt=1\r\nf=0\r\n"));
    }

    // Each row would change the file's structure when read back: a break or NUL splits or cuts the
    // line, = moves the key boundary, and ] or a line shaped like a header opens a section.
    void storesThatWouldNotReadBack_data()
    {
        QTest::addColumn<Store>("store");
        QTest::newRow("CR in value") << Store{"S", "k", "a\rb"};
        QTest::newRow("LF in value") << Store{"S", "k", "a\nb"};
        QTest::newRow("NUL in value") << Store{"S", "k", QByteArray("a\0b", 3)};
        QTest::newRow("LF in key") << Store{"S", "k\n[x]", "1"};
        QTest::newRow("= in key") << Store{"S", "a=b", "1"};
        QTest::newRow("] in section") << Store{"a]b", "k", "1"};
        QTest::newRow("CR LF in section") << Store{"a\r\nb", "k", "1"};
        QTest::newRow("NUL in section") << Store{QByteArray("a\0", 2), "k", "1"};
        // The written line would be [k=v], which is a header line.
        QTest::newRow("line would be a header") << Store{"S", "[k", "v]"};
        // Even in a new section, [=] would read back as a header.
        QTest::newRow("new section, line would be a header") << Store{"T", "[", "]"};
    }
    void storesThatWouldNotReadBack()
    {
        QFETCH(Store, store);
        const QByteArray before("[S]\r\nk=old\r\n");
        auto ini = openWith(before);
        // The store must fail before anything changes: the text stays exactly as loaded and the
        // instance stays unmodified.
        QVERIFY_THROWS_EXCEPTION(IniStoreError, ini->StoreText(store.section, store.key, store.value));
        QVERIFY(!ini->Modified());
        QCOMPARE(ini->text(), before);
    }

    // ---- writing -------------------------------------------------------------------------------

    void firstStartWritesTwoLines()
    {
        // Removing the file first makes Open start from no file, as on a first start.
        const QString p = path("first.dat");
        QFile::remove(p);
        auto ini = TSimpleIniFile::Open(p);
        // With no file the default comes back.
        QCOMPARE(ini->FetchNumber(cp(QStringLiteral("Общие")), "ComPort", 1), 1);
        ini->StoreNumber(cp(QStringLiteral("Общие")), "ComPort", 1);
        ini->Close();
        // The store alone produces the whole file: one header and one key line, CR LF after each.
        QCOMPARE(readBytes(p), cp(QStringLiteral("[Общие]\r\nComPort=1\r\n")));
    }

    void nothingStoredWritesNothing()
    {
        // No file and no store: no file appears.
        const QString missing = path("never.dat");
        // A fetch alone does not count as a change, so Close creates no file.
        auto a = TSimpleIniFile::Open(missing);
        a->FetchText("S", "k", "");
        a->Close();
        QVERIFY(!QFile::exists(missing));

        // An existing file keeps its LF ends when nothing was stored.
        auto b = openWith("[S]\nk=1\n", "lf.ini");
        b->FetchText("S", "k", "");
        b->Close();
        QCOMPARE(readBytes(path("lf.ini")), QByteArray("[S]\nk=1\n"));

        // An instance that stored everything away and back still writes.
        auto c = openWith("[S]\nk=1", "lf.ini");
        c->StoreText("S", "k", "1");
        c->Close();
        QCOMPARE(readBytes(path("lf.ini")), QByteArray("[S]\r\nk=1\r\n"));
    }

    void everyFlushWritesAgain()
    {
        auto ini = openWith("[S]\r\n", "again.ini");
        ini->StoreText("S", "k", "1");
        // Flush writes while the instance stays open.
        ini->Flush();
        QCOMPARE(readBytes(path("again.ini")), QByteArray("[S]\r\nk=1\r\n"));
        // The file is removed after Flush; Close must still write it again, even with nothing
        // stored since the flush.
        QFile::remove(path("again.ini"));
        ini->Close();
        QCOMPARE(readBytes(path("again.ini")), QByteArray("[S]\r\nk=1\r\n"));
    }

    void twoInstancesOnOneFile()
    {
        // An unmodified instance that closes after another one wrote the file
        // leaves the other one's text.
        writeBytes(path("two.ini"), "[S]\r\nk=1\r\n");
        auto outer = TSimpleIniFile::Open(path("two.ini"));
        {
            auto inner = TSimpleIniFile::Open(path("two.ini"));
            inner->StoreText("S", "k", "2");
            inner->Close();
        }
        // Open loads the text once; the other instance's write is not seen.
        QCOMPARE(outer->FetchText("S", "k", ""), QByteArray("1"));  // never re-read
        outer->Close();
        // The outer instance stored nothing, so its Close leaves the inner instance's write in
        // place.
        QCOMPARE(readBytes(path("two.ini")), QByteArray("[S]\r\nk=2\r\n"));
    }

    // Two writers of one file, each with its own copy: the one that writes
    // last takes the other's text and makes its own stores again on it, so
    // nothing either stored is lost, whatever the order.
    void writersInterleavedLoseNothing_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("other");      // what the other writer leaves
        QTest::addColumn<QByteArray>("expected");   // after this instance closes
        // This instance stores A/k=mine, B/n= (removes n), C/c=new section.
        QTest::newRow("other added a section")
            << QByteArray("[A]\r\nk=1\r\n[B]\r\nn=1\r\n")
            << QByteArray("[A]\r\nk=1\r\n[B]\r\nn=1\r\n[X]\r\nx=9\r\n")
            << QByteArray("[A]\r\nk=mine\r\n[B]\r\n[X]\r\nx=9\r\n[C]\r\nc=new\r\n");
        // Their k=theirs gives way to the replayed k=mine, while their new j=2 is kept.
        QTest::newRow("other changed the same key")
            << QByteArray("[A]\r\nk=1\r\n[B]\r\nn=1\r\n")
            << QByteArray("[A]\r\nk=theirs\r\nj=2\r\n[B]\r\nn=1\r\n")
            << QByteArray("[A]\r\nk=mine\r\nj=2\r\n[B]\r\n[C]\r\nc=new\r\n");
        // Replayed in order on their text: B is missing so [B] with n= is appended, then C finds
        // their [c] without regard to case and gets c=new there.
        QTest::newRow("other made the same new section")
            << QByteArray("[A]\r\nk=1\r\n")
            << QByteArray("[A]\r\nk=1\r\n[c]\r\nd=4\r\n")
            << QByteArray("[A]\r\nk=mine\r\n[c]\r\nd=4\r\nc=new\r\n[B]\r\nn=\r\n");
        // With the file gone the stores are replayed on empty text, which rebuilds all three
        // sections.
        QTest::newRow("other removed the file")
            << QByteArray("[A]\r\nk=1\r\n")
            << QByteArray()
            << QByteArray("[A]\r\nk=mine\r\n[B]\r\nn=\r\n[C]\r\nc=new\r\n");
    }
    void writersInterleavedLoseNothing()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, other);
        QFETCH(QByteArray, expected);
        writeBytes(path("shared.ini"), before);
        auto mine = TSimpleIniFile::Open(path("shared.ini"));
        mine->StoreText("A", "k", "mine");
        mine->StoreText("B", "n", "");
        mine->StoreText("C", "c", "new");
        // A null other removes the file; an empty but non-null array would instead leave an empty
        // file.
        if (other.isNull())
            QFile::remove(path("shared.ini"));
        else
            writeBytes(path("shared.ini"), other);
        mine->Close();
        QCOMPARE(readBytes(path("shared.ini")), expected);
    }

    // A writer that holds the folder's lock makes a save wait, and give up
    // with the engine's error after a bounded time; the file is unchanged
    // and the save succeeds once the lock is gone.
    void lockedFolderWaitsThenFails()
    {
        writeBytes(path("locked.ini"), "[S]\r\nk=1\r\n");
        auto ini = TSimpleIniFile::Open(path("locked.ini"));
        ini->StoreText("S", "k", "2");
        FolderLock other;
        // The lock is taken on the folder that holds the file, so the save has to wait for it.
        QVERIFY(other.acquire(m_tmp.path(), 0, nullptr));
        // Times the whole wait to check that the save kept trying before giving up.
        QElapsedTimer waited;
        waited.start();
        try {
            ini->Flush();
            QFAIL("no error");
        } catch (const IniCreateError &e) {
            const QString prefix = QStringLiteral("Cannot create file \"%1\". The file is being written by another program")
                                       .arg(QDir::toNativeSeparators(path("locked.ini")));
            QVERIFY2(e.message().startsWith(prefix), qPrintable(e.message()));
            // The system names the holder: this very process.
            QVERIFY2(e.message().contains(QStringLiteral("process %1").arg(QCoreApplication::applicationPid())),
                     qPrintable(e.message()));
        }
        // 50 ms of slack allows for timer granularity; the wait must last about the engine's whole
        // lock wait.
        QVERIFY(waited.elapsed() >= TSimpleIniFile::kLockWaitMs - 50);
        // The failed save left the file unchanged.
        QCOMPARE(readBytes(path("locked.ini")), QByteArray("[S]\r\nk=1\r\n"));
        other.release();
        // Once the lock is released, Close writes the stored value.
        ini->Close();
        QCOMPARE(readBytes(path("locked.ini")), QByteArray("[S]\r\nk=2\r\n"));
    }

    // Removing the only key of a section leaves its header in place.
    void removedLastLineLeavesEmptySection()
    {
        auto ini = openWith("[A]\r\nk=1\r\n[B]\r\nj=2\r\n");
        ini->StoreText("a", "K", "");
        QCOMPARE(ini->text(), QByteArray("[A]\r\n[B]\r\nj=2\r\n"));
        // The emptied section keeps no k, so the default comes back.
        QCOMPARE(ini->FetchText("A", "k", "gone"), QByteArray("gone"));
    }

    // ---- failures --------------------------------------------------------------------------------

    void openFailsOnUnreadableFile()
    {
        // A folder where the file should be cannot be read as a file, for
        // every user.
        const QString p = path("folder.dat");
        // A directory stands where the file should be, which no user can open as a file.
        QVERIFY(QDir().mkpath(p));
        try {
            TSimpleIniFile::Open(p);
            QFAIL("no error");
        } catch (const IniOpenError &e) {
            const QString prefix = QStringLiteral("Cannot open file \"%1\". ").arg(QDir::toNativeSeparators(p));
            QVERIFY2(e.message().startsWith(prefix), qPrintable(e.message()));
            // Text beyond the prefix is required, so the message carries a reason after the file
            // name.
            QVERIFY(e.message().size() > prefix.size());  // the system's reason follows
        }
    }

    // Each row makes writing the new file fail in a different way; the checks after it are the
    // same for every row.
    void flushFailures_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("valueSize");
        QTest::newRow("read-only folder and file") << QStringLiteral("read-only") << 64 * 1024;
        QTest::newRow("disk full, large text") << QStringLiteral("size limit") << 64 * 1024;
        // Smaller than a write buffer: the write is cut short only when the
        // buffer goes out, which must not pass for success.
        QTest::newRow("disk full, small text") << QStringLiteral("size limit") << 200;
    }
    void flushFailures()
    {
        QFETCH(QString, how);
        QFETCH(int, valueSize);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString p = dir.filePath(QStringLiteral("VavoVedi3_F.dat"));
        // LF ends and a comment line make the old file differ from anything the engine would
        // write, so any change to it shows.
        const QByteArray old("[S]\nk=old\n; the old file, kept as it is\n");
        writeBytes(p, old);

        auto ini = TSimpleIniFile::Open(p);
        // The value size sets how large the new text is against the size limit used below.
        ini->StoreText("S", "k", QByteArray(valueSize, 'x'));
        // A snapshot of the in-memory text, used later to check that the failure left it
        // unchanged.
        const QByteArray text = ini->text();

        // A lack of exception gives <no error>, which then fails the prefix check below.
        auto attempt = [&]() -> QString {
            try {
                ini->Flush();
            } catch (const IniCreateError &e) {
                return e.message();
            }
            return QStringLiteral("<no error>");
        };
        QString message;
        if (how == QLatin1String("read-only")) {
            // Neither a new file beside it nor the file itself can be written.
            QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
            // The helper gives nothing when no user can be found for whom the folder is read-only,
            // and the test then skips.
            const std::optional<QString> m = testfiles::attemptInReadOnlyFolder(dir.path(), attempt);
            // The owner's write access comes back before the final Close below writes the file.
            QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            if (!m)
                QSKIP("no user here for whom a folder can be read-only");
            message = *m;
        } else {
            // The limit is only ten bytes above the old file's size, which the new text with its
            // long value exceeds.
            testfiles::FileSizeLimit limit(rlim_t(old.size() + 10));
            message = attempt();
        }
        const QString prefix = QStringLiteral("Cannot create file \"%1\". ").arg(QDir::toNativeSeparators(p));
        // Either way the error names the file and gives a reason after it.
        QVERIFY2(message.startsWith(prefix) && message.size() > prefix.size(), qPrintable(message));

        // After the failure the old file is unchanged, and nothing else is left beside it.
        QCOMPARE(readBytes(p), old);
        QCOMPARE(testfiles::otherFiles(dir.path(), QStringLiteral("VavoVedi3_F.dat")), QStringList());
        // The copy in memory is unchanged, so the later Close writes it out.
        QCOMPARE(ini->text(), text);  // the copy in memory is unchanged
        ini->Close();                 // and can still be written later
        QCOMPARE(readBytes(p), text);
    }

    // A read-only folder holding a writable file (an installer's shared
    // folder, a package's own file): no file can be renamed over it, so it
    // is written in place.
    void flushInPlaceInReadOnlyFolder()
    {
        QTemporaryDir dir, home;
        QVERIFY(dir.isValid() && home.isValid());
        // The redo copy of a write in place goes to the writer's own folder.
        QFile::setPermissions(home.path(), QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther
                                               | QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString p = dir.filePath(QStringLiteral("VavoVedi3_F.dat"));
        writeBytes(p, "[S]\r\nk=old\r\n");
        // The file is writable by everyone while the folder is not.
        QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                     | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther);
        auto attempt = [&]() -> QString {
            // Set inside the attempt so the user that runs it sees home as its data folder.
            qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
            try {
                auto ini = TSimpleIniFile::Open(p);
                ini->StoreText("S", "k", "new value");
                ini->Close();
            } catch (const IniError &e) {
                return e.message();
            }
            return QStringLiteral("<no error>");
        };
        const std::optional<QString> m = testfiles::attemptInReadOnlyFolder(dir.path(), attempt);
        if (!m)
            QSKIP("no user here for whom a folder can be read-only");
        // The write in place must succeed without any error.
        QCOMPARE(*m, QStringLiteral("<no error>"));
        QCOMPARE(readBytes(p), QByteArray("[S]\r\nk=new value\r\n"));
        // The file holds the new text, and no other file was left in the read-only folder.
        QCOMPARE(testfiles::otherFiles(dir.path(), QStringLiteral("VavoVedi3_F.dat")), QStringList());
    }

    void flushFailsWhenTheFolderIsAFile()
    {
        writeBytes(path("plain"), "not a folder");
        // The file's folder part names a plain file, so no file can be created there.
        const QString p = path("plain") + QStringLiteral("/db.ini");
        // Open on a file that does not exist gives an empty text, not an error.
        auto ini = TSimpleIniFile::Open(p);  // no such file: empty
        ini->StoreText("S", "k", "1");
        // The failure only shows when Close tries to write.
        QVERIFY_THROWS_EXCEPTION(IniCreateError, ini->Close());
        // The plain file in the way is left untouched.
        QCOMPARE(readBytes(path("plain")), QByteArray("not a folder"));
    }
};

// Runs the tests without a GUI application; the .moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
