// lavron3-cli's texts pinned: the main help, every verb's help, the usage
// errors and a run of each database verb, and lavron3-report's help and
// usage errors, compared byte for byte (and the
// exit code) with tests/cli/golden/cli.txt, which was captured from the
// program before its argument handling was rebuilt. Each case runs on a
// fresh copy of the small test database; the temporary folder's path is
// written as $DIR.
//
// LAVRON3_GOLDEN_WRITE=FILE writes the texts of the program as it is into
// FILE instead of comparing (to capture them again after a deliberate
// change of a text).

#include "CliTestDb.h"

#include "cli/ObjectFormat.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <map>

using namespace lavron3;

namespace {

struct Case
{
    const char *tag;
    QStringList args;
    bool withDb = true;   // "--db FILE" in front
    bool report = false;  // lavron3-report's, run as a process
    bool systemReason = false;   // ends with the system's own words for a file error (this machine's)
};

QStringList verbNames()
{
    return {"ports", "objects", "show", "export", "import", "diff", "history", "rollback",
            "report", "read", "program", "compare", "keys", "enrol", "server", "sync"};
}

std::vector<Case> cases()
{
    std::vector<Case> c{
        {"main help", {"--help"}, false},
        {"main -h", {"-h"}, false},
        {"no verb", {}, false},
        {"no verb with db", {}, true},
        {"help word", {"help"}},
        {"help show", {"help", "show"}},
        {"help unknown verb", {"help", "nosuch"}},
        {"help after option", {"help", "--json"}},
        {"help option before verb", {"--help", "show"}},
        {"verb -h", {"keys", "-h"}},
        {"unknown verb", {"frobnicate"}},
        {"verb after end of options", {"--", "show"}, false},
        {"single dash before verb", {"-", "objects"}},
        {"option value before verb", {"--port", "3", "read"}},
        {"db equals", {"objects", "--db=$DB"}, false},
        {"db at the end", {"objects", "--db"}, false},
        {"show without name", {"show"}},
        {"show two names", {"show", "Дом", "Дача"}},
        {"unknown option", {"objects", "--colour"}},
        {"unknown option with value", {"objects", "--colour=red"}},
        {"single dash option", {"objects", "-x"}},
        {"compacted h", {"objects", "-hh"}},
        {"long h", {"objects", "--h"}},
        {"help with value", {"objects", "--help=x"}},
        {"flag with value", {"objects", "--json=yes"}},
        {"empty option name", {"objects", "--=x"}},
        {"single dash h with value", {"objects", "-h=x"}},
        {"version after verb", {"objects", "--version"}},
        {"two errors", {"objects", "--colour", "-x"}},
        {"value error then unknown", {"objects", "--json=1", "--bogus"}},
        {"error then help", {"objects", "--bogus", "--help"}},
        {"help then error", {"objects", "--help", "--bogus"}},
        {"help with extra argument", {"show", "a", "b", "--help"}},
        {"end of options", {"show", "--", "--json"}},
        {"lone dash argument", {"show", "-"}},
        {"value takes an option", {"read", "--save", "--json", "--port"}},
        {"missing value", {"read", "--port"}},
        {"port 12", {"read", "--port", "12"}},
        {"port 0", {"read", "--port=0"}},
        {"enrol without slot", {"enrol", "Дом"}},
        {"enrol slot 33", {"enrol", "Дом", "--slot", "33"}},
        {"enrol timeout 0", {"enrol", "Дом", "--slot", "3", "--timeout", "0"}},
        {"enrol arm and no-arm", {"enrol", "Дом", "--slot", "3", "--arm", "--no-arm"}},
        {"enrol too many", {"enrol", "Дом", "Дача", "--slot", "3"}},
        {"keys bad code", {"keys", "--find", "12 34"}},
        {"keys extra argument", {"keys", "x"}},
        {"program device 33", {"program", "Дом", "--device", "33"}},
        {"program without name", {"program"}},
        {"read save forbidden name", {"read", "--save", "a=b"}},
        {"read save empty name", {"read", "--save="}},
        {"rollback without to", {"rollback", "Дом"}},
        {"rollback bad to", {"rollback", "Дом", "--to", "x"}},
        {"report without pdf", {"report", "Дом"}},
        {"export without names", {"export"}},
        {"diff one side", {"diff", "Дом"}},
        {"import without file", {"import"}},
        {"objects", {"objects"}},
        {"objects json", {"objects", "--json"}},
        {"show", {"show", "Дом"}},
        {"show any case json", {"show", "дом", "--json"}},
        {"show device number", {"--db", "$DB", "show", "5"}, false},
        {"show missing", {"show", "Склад"}},
        {"export two", {"export", "Дом", "Дача"}},
        {"export missing", {"export", "Дом", "Нет"}},
        {"export to a file", {"export", "Дача", "--output", "$DIR/out.json"}},
        {"export unwritable", {"export", "Дача", "--output", "$DIR/no/such/out.json"}, true, false, true},
        {"import not a file", {"import", "$DIR/none.json"}, true, false, true},
        {"import", {"import", "$DIR/import.json"}},
        {"import refused", {"import", "$DIR/bad.json"}},
        {"diff", {"diff", "Дом", "Дача"}},
        {"diff same", {"diff", "Дом", "дом"}},
        {"diff missing", {"diff", "Дом", "Нет"}},
        {"diff versions without journal", {"diff", "Дом@1", "Дача"}},
        {"keys", {"keys"}},
        {"keys json", {"keys", "--json"}},
        {"keys find", {"keys", "--find", "07 E6 D5 C4 B3 A2 01"}},
        {"keys find none", {"keys", "--find=00000000000000"}},
        {"history without journal", {"history", "Дом"}},
        {"rollback without journal", {"rollback", "Дом", "--to", "1"}},
        {"sync without server", {"sync"}},
        {"server without action", {"server"}},
        {"server unknown action", {"server", "drop"}},
        {"server set without uri", {"server", "set"}},
        // The address is read by libpq (its words; the Windows build has none yet).
        {"server set with password", {"server", "set", "postgresql://ivanov:secret@office/lavron3"}, true, false, true},
        {"server init with password", {"server", "init", "--server", "host=office password=secret"}, true, false, true},
        {"server set unreadable", {"server", "set", "postgresql://office/lavron3?colour=red"}, true, false, true},
        {"server set", {"server", "set", "postgresql://ivanov@office/lavron3?sslmode=verify-full"}},
    };
    for (const QString &v : verbNames())
        c.push_back({nullptr, {v, QStringLiteral("--help")}});
    // lavron3-report's own command line.
    const std::vector<Case> report{
        {"report: help", {"--help"}},
        {"report: -h", {"-h"}},
        {"report: nothing", {}, false},
        {"report: no pdf", {"Дом"}},
        {"report: empty pdf", {"Дом", "--pdf="}},
        {"report: pdf without value", {"Дом", "--pdf"}},
        {"report: db without value", {"Дом", "--pdf", "a.pdf", "--db"}, false},
        {"report: unknown option", {"Дом", "--pdf", "a.pdf", "--colour=red"}},
        {"report: single dash", {"Дом", "-x", "--pdf", "a.pdf"}},
        {"report: end of options", {"--", "Дом", "--pdf", "a.pdf"}},
        {"report: help with value", {"--help=x"}},
        {"report: long h", {"--h"}},
        {"report: extra argument", {"Дом", "Дача", "--pdf", "a.pdf"}},
        {"report: help then error", {"--help", "--bogus"}},
        {"report: error then help", {"--bogus", "--help"}},
        {"report: extra then help", {"Дом", "Дача", "--help"}},
        {"report: help then extra", {"Дом", "--help", "Дача"}},
        {"report: value swallows help", {"--db", "--help", "Дом", "--pdf", "$DIR/a.pdf"}, false},
        {"report: not stored", {"Склад", "--pdf", "$DIR/a.pdf"}},
        {"report: dash name", {"-", "--pdf", "$DIR/a.pdf"}},
    };
    for (Case r : report) {
        r.report = true;
        c.push_back(r);
    }
    return c;
}

QString tagOf(const Case &c)
{
    return c.tag ? QString::fromUtf8(c.tag) : c.args.join(QLatin1Char(' '));
}

// Each line "| text" (ended by a new line) or "> text" (the last, without
// one), so that the text comes back exactly.
QString encode(const QString &text)
{
    QString r;
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype nl = text.indexOf(QLatin1Char('\n'), at);
        if (nl < 0) {
            r += QStringLiteral("> ") + text.mid(at) + QLatin1Char('\n');
            break;
        }
        r += QStringLiteral("| ") + text.mid(at, nl - at) + QLatin1Char('\n');
        at = nl + 1;
    }
    return r;
}

struct Golden
{
    int code = -1;
    QString out, err;
};

// "#### TAG", "exit N", "---- out", lines, "---- err", lines.
std::map<QString, Golden> parseGolden(const QString &file)
{
    std::map<QString, Golden> g;
    Golden *cur = nullptr;
    QString *text = nullptr;
    const QStringList lines = file.split(QLatin1Char('\n'));
    for (const QString &l : lines) {
        if (l.startsWith(QLatin1String("#### "))) {
            cur = &g[l.mid(5)];
            text = nullptr;
        } else if (cur && l.startsWith(QLatin1String("exit "))) {
            cur->code = l.mid(5).toInt();
        } else if (cur && l == QLatin1String("---- out")) {
            text = &cur->out;
        } else if (cur && l == QLatin1String("---- err")) {
            text = &cur->err;
        } else if (text && l.startsWith(QLatin1String("| "))) {
            *text += l.mid(2) + QLatin1Char('\n');
        } else if (text && l.startsWith(QLatin1String("> "))) {
            *text += l.mid(2);
        }
    }
    return g;
}

// Runs one case on a fresh database in dir; the folder's path in the texts
// becomes $DIR.
clitest::Run runCase(const Case &c, const QString &dir)
{
    const QString db = dir + QStringLiteral("/objects.dat");
    // Nothing of the case before: the database, its journal, the outputs.
    for (const QString &f : QDir(dir).entryList(QDir::Files | QDir::Hidden))
        QFile::remove(QDir(dir).filePath(f));
    clitest::makeDb(db);
    ObjectState stock;
    stock.name = QStringLiteral("Склад");
    clitest::writeAll(dir + QStringLiteral("/import.json"), ObjectsToJson({stock}));
    clitest::writeAll(dir + QStringLiteral("/bad.json"),
                      R"({"format":"lavron3-objects","version":1,"objects":[{"name":"Склад","settings":{"GlitchDelay":-5}}]})");
    QStringList args;
    if (c.withDb)
        args << QStringLiteral("--db") << db;
    for (QString a : c.args)
        args << a.replace(QLatin1String("$DB"), db).replace(QLatin1String("$DIR"), dir);
    clitest::Run r;
    if (c.report) {
        QProcess p;
        p.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(LAVRON3_REPORT_TOOL_NAME)), args);
        if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit)
            r.code = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        // Qt's own warnings about the machine (no XDG_RUNTIME_DIR, …) are not
        // the program's texts.
        const QStringList lines = QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n'));
        QStringList kept;
        for (const QString &l : lines)
            if (!l.startsWith(QLatin1String("QStandardPaths: ")))
                kept << l;
        r.err = kept.join(QLatin1Char('\n'));
    } else {
        r = clitest::runCli(args, dir, dir + QStringLiteral("/user"));
    }
    for (QString *t : {&r.out, &r.err}) {
        t->replace(QDir::toNativeSeparators(dir), QStringLiteral("$DIR"));
        t->replace(dir, QStringLiteral("$DIR"));
#ifdef Q_OS_WIN
        // The paths the program shows in the system's way: the texts were
        // captured on Linux (no other backslash is in them); lavron3-report
        // ends its lines the system's way.
        t->replace(QLatin1Char('\\'), QLatin1Char('/'));
        t->replace(QLatin1String("\r\n"), QLatin1String("\n"));
#endif
    }
    return r;
}

} // namespace

class TstCliGolden : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void texts_data()
    {
        QTest::addColumn<int>("index");
        const std::vector<Case> all = cases();
        for (size_t i = 0; i < all.size(); ++i)
            QTest::newRow(qPrintable(tagOf(all[i]))) << int(i);
    }

    void texts()
    {
        QFETCH(int, index);
        const Case c = cases().at(size_t(index));
#ifdef Q_OS_WIN
        if (c.systemReason)
            QSKIP("the reason is the system's own text, captured on Linux");
#endif
        const QString path = QFINDTESTDATA("golden/cli.txt");
        QVERIFY2(!path.isEmpty(), "golden/cli.txt missing");
        static const std::map<QString, Golden> golden = parseGolden(QString::fromUtf8(clitest::readAll(path)));
        const auto it = golden.find(tagOf(c));
        QVERIFY2(it != golden.end(), qPrintable(QStringLiteral("no golden text for ") + tagOf(c)));
        const clitest::Run r = runCase(c, m_dir.path());
#ifdef Q_OS_WIN
        // The object list is in the order of the system's collation, which
        // on Windows puts the name "5" after the Cyrillic ones: the same
        // names, each once, in an order of its own.
        const QByteArray tag(c.tag);
        if (tag == "db equals" || tag == "objects" || tag == "objects json") {
            auto names = [](QString text) {
                QStringList lines = text.remove(QLatin1Char(',')).split(QLatin1Char('\n'));
                lines.sort();
                return lines;
            };
            QCOMPARE(names(r.out), names(it->second.out));
            QCOMPARE(r.err, it->second.err);
            QCOMPARE(r.code, it->second.code);
            return;
        }
#endif
        QCOMPARE(r.out, it->second.out);
        QCOMPARE(r.err, it->second.err);
        QCOMPARE(r.code, it->second.code);
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString write = qEnvironmentVariable("LAVRON3_GOLDEN_WRITE");
    if (!write.isEmpty()) {
        QTemporaryDir dir;
        QString text;
        for (const Case &c : cases()) {
            const clitest::Run r = runCase(c, dir.path());
            text += QStringLiteral("#### %1\nexit %2\n---- out\n%3---- err\n%4").arg(tagOf(c)).arg(r.code)
                        .arg(encode(r.out), encode(r.err));
        }
        clitest::writeAll(write, text.toUtf8());
        return 0;
    }
    TstCliGolden t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_cli_golden.moc"
