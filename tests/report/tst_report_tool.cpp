// lavron3-report: the printed report of a stored object from a shell, with
// the device number and firmware version taken from the object's journal.

#include "db/ObjectDatabase.h"
#include "db/ObjectJournal.h"
#include "model/Cp1251.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace lavron3;

// Runs the lavron3-report executable as a child process against databases written into a temporary
// folder. It checks the text of the PDF that the tool writes, and the exit codes and messages of
// its refusals.
class TstReportTool : public QObject
{
    Q_OBJECT
private slots:
    void reportOfAStoredObject();
    void refusals_data();
    void refusals();

private:
    // lavron3-report is built beside the test (bin/); found through the
    // test's own folder, which is a path of the system the test runs on
    // (under Wine the build's Linux path is not one).
    static QString reportTool()
    {
        return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(LAVRON3_REPORT_TOOL_NAME));
    }
    // code stays -1 when the tool fails to start, runs past 60 seconds or crashes.
    struct Run
    {
        int code = -1;
        QString out, err;
    };
    Run run(const QStringList &args)
    {
        QProcess p;
        p.setProgram(reportTool());
        p.setArguments(args);
        p.start();
        Run r;
        // A start failure puts the tool's path and Qt's error into err, so the failing check shows
        // why.
        if (!p.waitForStarted(30000)) {
            r.err = reportTool() + QStringLiteral(": ") + p.errorString();
            return r;
        }
        if (!p.waitForFinished(60000))
            return r;
        // A crash gives -1 rather than an exit code, so it cannot pass as one of the expected
        // codes 1 or 2.
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    // pdftotext -layout writes the PDF's text to stdout ("-"), and simplified() folds its column
    // spacing into single spaces so the expected phrases match.
    QString pdfText(const QString &pdf)
    {
        QProcess p;
        p.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput()).simplified();
    }
    // One temporary folder for the whole test object, removed with it; both tests write their
    // databases and PDFs into it.
    QTemporaryDir m_dir;
};

void TstReportTool::reportOfAStoredObject()
{
#ifdef Q_OS_WIN
    QSKIP("the PDF is read back with poppler-utils, which the Linux run has");
#endif
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
             "poppler-utils missing (scripts/deps.sh installs it)");
    const QString db = m_dir.filePath(QStringLiteral("site.dat"));
    // The section the object is stored under is its name encoded in CP1251.
    const QByteArray section = *ToCp1251(QStringLiteral("Аптека"));
    ObjectState s;
    s.name = QStringLiteral("Аптека");
    s.devNumber = 17;
    s.setTiming(Spin::SirenTime, 240);
    s.setTiming(Spin::ArmDelay, 45);   // typed; the panel gets 44
    const std::uint8_t key[8] = {0x01, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0x07, kMarkPresent};
    // Slot 20 begins at byte 8 * 20, and its eight bytes are the seven code bytes followed by the
    // mark.
    std::copy(key, key + 8, s.keySlots.begin() + 8 * 20);
    StoreObjectVersion(db, section, s);
    JournalRecord r = JournalRecord::stamped(JournalKind::ReadBack);
    r.section = section;
    r.state = s;
    r.firmware = QStringLiteral("V02.03");
    ObjectJournal(ObjectJournal::pathFor(db)).append(r);

    const QString pdf = m_dir.filePath(QStringLiteral("аптека.pdf"));
    // The name is asked for here in another case than the stored one, and the tool must still find
    // it; the second run uses the exact name.
    const Run run1 = run({QStringLiteral("--db"), db, QStringLiteral("аптека"), QStringLiteral("--pdf"), pdf});
    QVERIFY2(run1.code == 0, qPrintable(run1.err));
    const QString text = pdfText(pdf);
    // Задержка снятия was never set, so it shows its window default 30. The key line lists the
    // seven code bytes in reverse order.
    for (const QString &e : {QStringLiteral("Аптека"), QStringLiteral("Номер прибора 17"), QStringLiteral("V02.03"),
                             QStringLiteral("Время звучания сирены, сек 240"),
                             QStringLiteral("Задержка постановки, сек 45 (в приборе будет 44)"),
                             QStringLiteral("Задержка снятия, сек 30 "),
                             QStringLiteral("21 07 E6 D5 C4 B3 A2 01, без отметки")})
        QVERIFY2(text.contains(e), qPrintable(QStringLiteral("missing: ") + e));

    // Without a journal the device number and the version are unknown.
    QVERIFY(QFile::remove(ObjectJournal::pathFor(db)));
    // With the journal gone the object itself is unchanged, so only the device number and the
    // version lines differ.
    const Run run2 = run({QStringLiteral("--db"), db, QStringLiteral("Аптека"), QStringLiteral("--pdf"), pdf});
    QCOMPARE(run2.code, 0);
    const QString text2 = pdfText(pdf);
    QVERIFY(text2.contains(QStringLiteral("Номер прибора не известен")));
    QVERIFY(text2.contains(QStringLiteral("не считывалась")));
}

void TstReportTool::refusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    // Usage errors exit with 2, and a failed lookup or write exits with 1. Each row's message must
    // appear in stderr.
    QTest::newRow("no pdf") << QStringList{"x"} << 2 << "нужны ИМЯ и --pdf ФАЙЛ";
    QTest::newRow("unknown option") << QStringList{"x", "--pdf", "a.pdf", "--colour"} << 2 << "неизвестный параметр «--colour»";
    QTest::newRow("not stored") << QStringList{"Нет такого", "--pdf", "a.pdf"} << 1 << "объекта «Нет такого» нет в базе";
    QTest::newRow("unwritable pdf") << QStringList{"Офис", "--pdf", "/nonexistent/dir/a.pdf"} << 1
                                    << "Не удалось записать отчёт";
}

void TstReportTool::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
    const QString db = m_dir.filePath(QStringLiteral("refusals.dat"));
    // Each row's database holds only Офис, so the rows "not stored" and "unwritable pdf" differ
    // only in the name and the PDF path.
    StoreObjectVersion(db, *ToCp1251(QStringLiteral("Офис")), ObjectState());
    const Run r = run(QStringList{QStringLiteral("--db"), db} + args);
    QVERIFY2(r.code == code, qPrintable(QStringLiteral("exit %1: %2").arg(r.code).arg(r.err)));
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
}

QTEST_GUILESS_MAIN(TstReportTool)
#include "tst_report_tool.moc"
