// The command-line reader: QCommandLineParser read a word at a time, so that
// the first word refused is the one named, "-h" stands for --help only where
// an option stands, and no other word of one dash is an option.

#include "model/CommandLine.h"

#include <QTest>

using namespace lavron3;
using Kind = CommandLineRefusal::Kind;

// Registers Kind with the meta-type system so that it can serve as a QTest column type.
Q_DECLARE_METATYPE(lavron3::CommandLineRefusal::Kind)

class TstCommandLine : public QObject
{
    Q_OBJECT

    static QList<QCommandLineOption> options()
    {
        // Only "value" takes an argument (value name V), while "flag" and "help" take none; no
        // short names are declared, so reading -h as --help comes from CommandLine itself.
        return {QCommandLineOption(QStringLiteral("value"), QString(), QStringLiteral("V")),
                QCommandLineOption(QStringLiteral("flag")), QCommandLineOption(QStringLiteral("help"))};
    }

private slots:
    void read_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<bool>("doubleDashEnds");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("word");     // the word refused
        QTest::addColumn<QString>("option");   // its option's name
        QTest::addColumn<QString>("value");    // --value as read
        QTest::addColumn<bool>("help");
        QTest::addColumn<QStringList>("positional");
        // Wraps one table row so that each case fits on one line; the arguments follow the column
        // order declared above.
        auto row = [](const char *tag, QStringList words, bool ends, Kind kind, QString word, QString option,
                      QString value, bool help, QStringList positional) {
            QTest::newRow(tag) << words << ends << kind << word << option << value << help << positional;
        };
        const QStringList none;
        row("nothing", {}, true, Kind::None, {}, {}, {}, false, none);
        row("options anywhere", {"a", "--value", "v", "b", "--flag"}, true, Kind::None, {}, {}, "v", false, {"a", "b"});
        // A repeated option keeps its last value, whether it was given with = or as the next word.
        row("the last value", {"--value=x", "--value", "y"}, true, Kind::None, {}, {}, "y", false, none);
        row("-h is --help", {"-h"}, true, Kind::None, {}, {}, {}, true, none);
        // The word after an option that takes a value is that option's value, even when it is -h
        // or looks like --flag.
        row("-h as a value", {"--value", "-h"}, true, Kind::None, {}, {}, "-h", false, none);
        row("-h after --", {"--", "-h", "--flag"}, true, Kind::None, {}, {}, {}, false, {"-h", "--flag"});
        row("a value that looks like an option", {"--value", "--flag"}, true, Kind::None, {}, {}, "--flag", false, none);
        row("lone dash", {"-"}, true, Kind::None, {}, {}, {}, false, {"-"});
        // Words with one dash are not split into letters, so -hh is refused whole.
        row("compacted h", {"-hh"}, true, Kind::UnknownOption, "-hh", {}, {}, false, none);
        row("one dash word", {"-flag"}, true, Kind::UnknownOption, "-flag", {}, {}, false, none);
        row("-h with a value", {"-h=x"}, true, Kind::UnknownOption, "-h=x", {}, {}, false, none);
        // A refused word with two dashes names its option without the dashes and without any
        // =value; refused words with one dash name no option.
        row("--h", {"--h"}, true, Kind::UnknownOption, "--h", "h", {}, false, none);
        row("unknown with a value", {"--colour=red"}, true, Kind::UnknownOption, "--colour=red", "colour", {}, false, none);
        // A flag that takes no value refuses --flag=1 rather than ignoring the value.
        row("flag with a value", {"--flag=1"}, true, Kind::UnexpectedValue, "--flag=1", "flag", {}, false, none);
        row("value missing", {"a", "--value"}, true, Kind::MissingValue, "--value", "value", {}, false, none);
        // Reading stops at the first refusal, so the later bad words are never reported.
        row("the first refused", {"--flag=1", "--nope", "-x"}, true, Kind::UnexpectedValue, "--flag=1", "flag", {}, false, none);
        row("the first refused, one dash", {"-x", "--nope"}, true, Kind::UnknownOption, "-x", {}, {}, false, none);
        // With doubleDashEnds off, a bare -- is itself an unknown option, yet it is still accepted
        // as the value of --value.
        row("-- no option", {"a", "--", "b"}, false, Kind::UnknownOption, "--", {}, {}, false, none);
        row("-- as a value", {"--value", "--", "a"}, false, Kind::None, {}, {}, "--", false, {"a"});
    }

    void read()
    {
        QFETCH(QStringList, words);
        QFETCH(bool, doubleDashEnds);
        QFETCH(Kind, kind);
        QFETCH(QString, word);
        QFETCH(QString, option);
        QFETCH(QString, value);
        QFETCH(bool, help);
        QFETCH(QStringList, positional);
        CommandLine line(options());
        // Set before read(), so that the row's words are read under this rule.
        line.setDoubleDashEndsOptions(doubleDashEnds);
        const CommandLineRefusal r = line.read(words);
        QCOMPARE(r.kind, kind);
        QCOMPARE(r.word, word);
        QCOMPARE(r.option, option);
        // After a refusal, the values read up to that point are not checked.
        if (kind != Kind::None)
            return;
        QCOMPARE(line.value(QStringLiteral("value")), value);
        QCOMPARE(line.isSet(QStringLiteral("help")), help);
        QCOMPARE(line.positional(), positional);
    }

    // The reading stops where the caller says, before a word it would refuse.
    void stopAfter()
    {
        CommandLine line(options());
        int asked = 0;
        // The callback is consulted as words are read; returning true stops the reading before the
        // next word.
        const CommandLineRefusal r = line.read({"--flag", "--help", "--nope"}, [&] {
            ++asked;
            return line.isSet(QStringLiteral("help"));
        });
        // No refusal is reported even though --nope follows, because the reading stopped before
        // it.
        QVERIFY(!r);
        // Consulted after --flag (help not yet set) and after --help (now set), and no more.
        QCOMPARE(asked, 2);
        QVERIFY(line.isSet(QStringLiteral("flag")));
        QVERIFY(line.isSet(QStringLiteral("help")));
    }
};

QTEST_GUILESS_MAIN(TstCommandLine)
#include "tst_commandline.moc"
