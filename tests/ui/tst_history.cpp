// The journal as the window keeps it: every programming and read-back
// recorded, a journal that cannot be written never stopping the programmer,
// the history dialog of ObjName's context menu, and the printed report.
#include "WindowRig.h"

#include "db/ObjectDiff.h"
#include "db/ObjectJournal.h"
#include "tests/support/SimulatedPanel.h"
#include "model/Cp1251.h"
#include "report/ObjectReport.h"
#include "ui/MainWindow.h"
#include "ui/KeyListView.h"
#include "ui/SpinEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace lavron3;
using lavron3::testing::SimulatedPanel;
using lavron3::testing::VirtualClock;

namespace {

// A non-ASCII object name, so both the journal section, written through ToCp1251, and the report
// file name carry Cyrillic text.
const QString kName = QStringLiteral("Склад №2");

struct Rig : WindowRig
{
    QString journalPath() const { return appDir() + QStringLiteral("VavoVedi3_F.journal"); }
    // Reads the journal file afresh on each call. It looks the object up by the name's CP1251
    // bytes, which is how each record's section is stored.
    JournalScan history(const QString &name = kName) const
    {
        return ObjectJournal(journalPath()).history(*ToCp1251(name));
    }
    // Programs the object with the given arming delay and key code byte.
    void programWith(int armDelay, std::uint8_t codeByte)
    {
        w().objName()->setEditText(kName);
        form().settings().setValue(Spin::ArmDelay, armDelay);
        // The key goes in slot 0, armed, with codeByte first, so every programming leaves a
        // different code. ShowKeySlot makes the key list match the table.
        form().keyTable().putKey(0, KeyCode{codeByte, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0x07}, kMarkArmed);
        form().ShowKeySlot(0);
        QTest::mouseClick(w().programming(), Qt::LeftButton);
    }
    // Finds an action by objectName and returns nullptr when the menu has none; the callers check
    // for that.
    QAction *menuAction(QMenu *menu, const char *name)
    {
        for (QAction *a : menu->actions())
            if (a->objectName() == QLatin1String(name))
                return a;
        return nullptr;
    }
};

// simplified collapses runs of whitespace, so the column spacing of pdftotext -layout cannot hide
// an expected line.
QString squeezed(const QString &text)
{
    return text.simplified();
}

} // namespace

class TstHistory : public QObject
{
    Q_OBJECT
private slots:
    void programmingAndReadBackAreRecorded();
    void unwritableJournalNeverStopsTheProgrammer();
    void garbageJournalIsReportedAndProgrammingGoesOn();
    void historyDialogLoadsAVersion();
    void menuOnObjName();
    void reportHasEverySetting();
    void reportStartsInDocuments();
};

// One programming gives one Programming record, marked sent, holding the section, name, timings,
// key code, port and a UTC time. A read-back then adds a ReadBack record with the panel's
// firmware, and no journal failure is counted.
void TstHistory::programmingAndReadBackAreRecorded()
{
    Rig r;
    r.start();
    r.programWith(40, 0x01);
    QCOMPARE(r.panel.programmed.size(), 1);
    JournalScan h = r.history();
    QCOMPARE(h.records.size(), size_t(1));
    const JournalRecord &p = h.records[0];
    QCOMPARE(int(p.kind), int(JournalKind::Programming));
    QVERIFY(p.sent);
    QCOMPARE(p.section, *ToCp1251(kName));
    QCOMPARE(p.state.name, kName);
    QCOMPARE(p.state.timing(Spin::ArmDelay), 40);
    QCOMPARE(p.state.slot(0)[0], std::uint8_t(0x01));
    // Either port name is accepted, so the check holds on Linux and on Windows.
    QVERIFY(p.port.endsWith(QStringLiteral("ttyS0")) || p.port.endsWith(QStringLiteral("COM1")));
    QVERIFY(qAbs(p.when.secsTo(QDateTime::currentDateTimeUtc())) < 600);

    // The panel now holds that object; reading it back is recorded too.
    QVERIFY(r.panel.model.setFirmwareVersion("V02.03"));
    QTest::mouseClick(r.w().restoreFromDevice(), Qt::LeftButton);
    // On failure, QVERIFY2 prints the text of every message box that appeared.
    QVERIFY2(r.answerer.boxes.isEmpty(), qPrintable(r.boxTexts().join('|')));
    h = r.history();
    QCOMPARE(h.records.size(), size_t(2));
    QCOMPARE(int(h.records[1].kind), int(JournalKind::ReadBack));
    QCOMPARE(h.records[1].firmware, QStringLiteral("V02.03"));
    // After the read-back the form holds what the panel returned, so the record equals a fresh
    // capture of the form.
    QVERIFY(h.records[1].state == ObjectState::capture(r.form().settings(), r.form().keyTable()));
    QCOMPARE(r.main->programmer().journal().failures(), 0);
}

void TstHistory::unwritableJournalNeverStopsTheProgrammer()
{
    Rig r;
    // A directory at the journal path makes every journal write fail, while the rest of the window
    // works.
    QVERIFY(QDir().mkpath(r.journalPath()));   // a folder where the journal should be
    r.start();
    int reported = 0;
    auto previous = r.main->programmer().journal().problemDisplay();
    // The display is wrapped so each report is counted while the original display still runs.
    r.main->programmer().journal().setProblemDisplay([&](const QString &text) {
        ++reported;
        previous(text);
    });
    r.programWith(40, 0x01);
    r.programWith(42, 0x02);
    QVERIFY2(r.answerer.boxes.isEmpty(), qPrintable(r.boxTexts().join('|')));
    QCOMPARE(r.panel.programmed.size(), 2);
    QCOMPARE(r.form().settings().objectList(), QStringList{kName});
    // Two failed writes count as two or more failures but are reported once, and no message box
    // appears. The problem text stays on ObjName's tooltip.
    QCOMPARE(reported, 1);
    QVERIFY(r.main->programmer().journal().failures() >= 2);
    QVERIFY(r.w().objName()->toolTip().contains(QStringLiteral("Журнал")));
    QCOMPARE(r.w().objName()->toolTip(), r.main->programmer().journal().problem());

    // The history says why it is empty.
    r.main->objectMenu().openHistory();
    HistoryDialog *d = r.main->objectMenu().historyDialog();
    QVERIFY(d);
    QCOMPARE(d->records()->topLevelItemCount(), 0);
    d->close();
}

void TstHistory::garbageJournalIsReportedAndProgrammingGoesOn()
{
    Rig r;
    {
        QFile f(r.journalPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 3000 bytes of one repeated value that form no journal record. The file is closed when
        // the block ends, before the window starts.
        f.write(QByteArray(3000, '\x5A'));
    }
    r.start();
    r.programWith(40, 0x01);
    QVERIFY(r.answerer.boxes.isEmpty());
    QCOMPARE(r.panel.programmed.size(), 1);
    r.main->objectMenu().openHistory();
    HistoryDialog *d = r.main->objectMenu().historyDialog();
    QVERIFY(d);
    // The new programming is still read back as a record after the garbage.
    QCOMPARE(d->records()->topLevelItemCount(), 1);
    // The skipped garbage is said above the list.
    const QLabel *problem = nullptr;
    for (QLabel *l : d->findChildren<QLabel *>())
        if (l->text().startsWith(QStringLiteral("Журнал: ")))
            problem = l;
    QVERIFY(problem);
    // The label gives the size of the skipped garbage.
    QVERIFY(problem->text().contains(QStringLiteral("3000")));
    d->close();
}

void TstHistory::historyDialogLoadsAVersion()
{
    Rig r;
    r.start();
    r.programWith(10, 0x01);
    r.programWith(20, 0x02);
    r.programWith(30, 0x03);
    QCOMPARE(r.panel.programmed.size(), 3);
    // The window moves on.
    r.form().settings().setValue(Spin::ArmDelay, 50);
    r.form().settings().setValue(Spin::GlitchDelay, 510);   // the panel would get 500
    r.form().settings().setChecked(Check::FireZone3, false);
    r.form().settings().setZoneIndex(Zone::Zone1Open, 5);

    r.main->objectMenu().openHistory();
    HistoryDialog *d = r.main->objectMenu().historyDialog();
    QVERIFY(d);
    QVERIFY(d->isVisible());
    QTreeWidget *list = d->records();
    QCOMPARE(list->topLevelItemCount(), 3);
    // Newest first.
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("3"));
    QCOMPARE(list->topLevelItem(2)->text(0), QStringLiteral("1"));
    QCOMPARE(list->topLevelItem(0)->text(2), QStringLiteral("Программирование, передано"));

    // selectVersion(1) compares the oldest version with the window. Each difference row holds a
    // caption, the window's value and the version's value, in columns 0 to 2.
    QVERIFY(d->selectVersion(1));
    QMap<QString, QStringList> diffs;
    for (int i = 0; i < d->differences()->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *it = d->differences()->topLevelItem(i);
        diffs[it->text(0)] = {it->text(1), it->text(2)};
    }
    QCOMPARE(diffs.value(QStringLiteral("Задержка постановки, сек")), (QStringList{"50", "10"}));
    // The window column notes that 510 would reach the panel as 500; version 1 holds 500.
    QCOMPARE(diffs.value(QStringLiteral("Дребезг, мс")), (QStringList{"510 (в приборе будет 500)", "500"}));
    QCOMPARE(diffs.value(QStringLiteral("Пожарная зона 3")), (QStringList{"нет", "да"}));
    QCOMPARE(diffs.value(QStringLiteral("Зона 1. Событие")),
             (QStringList{"5 ОТМЕНА ПОЛЬЗ. 4", "98 ТРЕВОГА ЗОНЫ 1"}));
    // Key codes are shown last byte first, so code 01 A2 B3 C4 D5 E6 07 reads "07 E6 D5 C4 B3 A2
    // 01".
    QCOMPARE(diffs.value(QStringLiteral("Ключ 01")),
             (QStringList{"07 E6 D5 C4 B3 A2 03, постановка/снятие", "07 E6 D5 C4 B3 A2 01, постановка/снятие"}));
    // FireZone3's reaction moved zone 3 too.
    QCOMPARE(diffs.value(QStringLiteral("Зона 3. Событие")),
             (QStringList{"100 ТРЕВОГА ЗОНЫ 3", "196 ПОЖАР В ЗОНЕ 3."}));
    // Six rows: arm delay, glitch delay, fire zone, zone 1, key 01 and zone 3; nothing else
    // differs.
    QCOMPARE(diffs.size(), 6);

    // After loading, the dialog finds no difference, and the journal's first record equals a
    // capture of the form. JournalScan keeps records oldest first, the reverse of the dialog's
    // order.
    QTest::mouseClick(d->loadButton(), Qt::LeftButton);
    // The window shows version 1, and nothing went to the panel.
    QCOMPARE(r.w().spin(Spin::ArmDelay)->text(), QStringLiteral("10"));
    QVERIFY(r.w().check(Check::FireZone3)->isChecked());
    QCOMPARE(r.w().zone(Zone::Zone1Open)->currentIndex(), 98);
    QCOMPARE(r.w().zone(Zone::Zone3Open)->currentIndex(), 196);
    QCOMPARE(r.w().touchMemory()->item(0)->text(), QStringLiteral("01  07 E6 D5 C4 B3 A2 01"));
    QCOMPARE(r.w().objName()->currentText(), kName);
    QCOMPARE(d->differences()->topLevelItemCount(), 0);
    QVERIFY(d->status()->text().contains(QStringLiteral("совпадает")));
    QCOMPARE(r.panel.programmed.size(), 3);
    QVERIFY(ObjectState::capture(r.form().settings(), r.form().keyTable()) == r.history().records[0].state);
    d->close();
}

void TstHistory::menuOnObjName()
{
    Rig r;
    r.start();
    r.programWith(10, 0x01);
    // buildMenu adds objectHistory and objectReport to the line edit's standard entries; the test
    // deletes the menu itself.
    QMenu *menu = r.main->objectMenu().buildMenu();
    QAction *history = r.menuAction(menu, "objectHistory");
    QAction *report = r.menuAction(menu, "objectReport");
    QVERIFY(history && report);
    QCOMPARE(history->text(), QStringLiteral("История объекта…"));
    QCOMPARE(report->text(), QStringLiteral("Отчёт…"));
    // The line edit's own entries stay.
    QVERIFY(menu->actions().size() > 3);
    history->trigger();
    QVERIFY(!r.main->objectMenu().historyDialog());   // it opens once the menu has closed
    // QTRY_VERIFY spins the event loop until the deferred dialog exists.
    QTRY_VERIFY(r.main->objectMenu().historyDialog());
    QCOMPARE(r.main->objectMenu().historyDialog()->records()->topLevelItemCount(), 1);
    r.main->objectMenu().historyDialog()->close();
    delete menu;
}

void TstHistory::reportHasEverySetting()
{
#ifdef Q_OS_WIN
    QSKIP("the PDF is read back with poppler-utils, which the Linux run has");
#endif
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    // On the other platforms, missing poppler-utils fail the case rather than skip it.
    QVERIFY2(!pdftotext.isEmpty() && !pdftoppm.isEmpty(), "poppler-utils missing (scripts/deps.sh installs it)");

    Rig r;
    // Set before start, so the read-back reports V02.04 and the report must show it.
    QVERIFY(r.panel.model.setFirmwareVersion("V02.04"));
    r.start();
    r.programWith(36, 0x01);
    QTest::mouseClick(r.w().restoreFromDevice(), Qt::LeftButton);
    // Changed after the read-back, so the report must show the window's current value, 12.
    r.form().settings().setValue(Spin::DevNumber, 12);
    QVERIFY(r.answerer.boxes.isEmpty());

    const QString pdf = r.dir.filePath(QStringLiteral("report.pdf"));
    QString suggested;
    // The path question is replaced by one that records the suggested path and answers with a file
    // in the test's directory.
    r.main->objectMenu().setReportPathQuestion([&](const QString &s) {
        suggested = s;
        return pdf;
    });
    QMenu *menu = r.main->objectMenu().buildMenu();
    r.menuAction(menu, "objectReport")->trigger();
    delete menu;
    // The report entry also runs only after the menu is gone, so the test waits until the question
    // has been asked.
    QTRY_VERIFY(!suggested.isEmpty());
    QVERIFY(suggested.endsWith(kName + QStringLiteral(".pdf")));
    QVERIFY(QFile::exists(pdf));
    QCOMPARE(QFile(pdf).size() > 1000, true);

    QProcess p;
    p.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    const QString text = squeezed(QString::fromUtf8(p.readAllStandardOutput()));
    QStringList expected{kName, QStringLiteral("V02.04"), QStringLiteral("07 E6 D5 C4 B3 A2 01"),
                         QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")),
                         QStringLiteral("Номер прибора 12"), QStringLiteral("Задержка постановки, сек 36"),
                         QStringLiteral("98 ТРЕВОГА ЗОНЫ 1"), QStringLiteral("подпись")};
    // Besides these samples, every spin caption except ComPort and every check caption must
    // appear.
    for (int s = 0; s < kSpinCount; ++s)
        if (Spin(s) != Spin::ComPort)
            expected << SpinInfoOf(Spin(s)).caption();
    for (int c = 0; c < kCheckCount; ++c)
        expected << CheckInfoOf(Check(c)).caption;
    for (const QString &e : expected)
        QVERIFY2(text.contains(squeezed(e)), qPrintable(QStringLiteral("missing: ") + e));
    // Every report line is on the page.
    ReportInput in;
    in.state = ObjectState::capture(r.form().settings(), r.form().keyTable());
    // Each ReportLines line built from the same captured state must appear in the extracted text.
    for (const ReportLine &l : ReportLines(in)) {
        // Key slots stand in two columns under their number ("01").
        const QString shown = l.kind == ReportLineKind::KeySlot ? KeySlotNumber(l.slot) + QLatin1Char(' ') + l.value
                                                                : l.label();
        QVERIFY2(text.contains(squeezed(shown)), qPrintable(QStringLiteral("missing: ") + shown));
    }

    // One page as a picture, for the README.
    const QString png = QStringLiteral(LAVRON3_SCREENSHOT_DIR "/lavron3-report");
    QProcess ppm;
    // Renders page 1 at 60 dpi. -singlefile drops the page number from the output name, so the
    // file is png plus ".png".
    ppm.start(pdftoppm, {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), QStringLiteral("-f"),
                         QStringLiteral("1"), QStringLiteral("-singlefile"), pdf, png});
    QVERIFY(ppm.waitForFinished(30000));
    QCOMPARE(ppm.exitCode(), 0);
    QVERIFY(QFile::exists(png + QStringLiteral(".png")));

    // A file that cannot be written: one box, nothing else.
    r.main->objectMenu().setReportPathQuestion([&](const QString &) { return r.dir.filePath(QStringLiteral("no/such/dir/x.pdf")); });
    // writeReport is called directly, without the menu, after the question has been pointed at a
    // path whose folders do not exist.
    r.main->objectMenu().writeReport();
    QCOMPARE(r.answerer.boxes.size(), 1);
    QVERIFY(r.answerer.boxes.first().text.startsWith(QStringLiteral("Не удалось записать отчёт")));
}

// The report is suggested in the user's Documents, the path written as the
// system writes it (backslashes on Windows). On Linux a home of the test's
// own, with and without a Documents folder (then the home itself).
void TstHistory::reportStartsInDocuments()
{
    Rig r;
    r.start();
    r.programWith(10, 0x01);
    QStringList suggested;
    r.main->objectMenu().setReportPathQuestion([&](const QString &s) {
        suggested << s;
        return QString();   // Cancel
    });
    // The entry runs once the menu has closed: what it suggested, or
    // nothing when it did not ask.
    auto ask = [&]() -> QString {
        const qsizetype n = suggested.size();
        QMenu *menu = r.main->objectMenu().buildMenu();
        r.menuAction(menu, "objectReport")->trigger();
        delete menu;
        // qWaitFor spins the event loop until one more suggestion arrives. If it times out, ask
        // returns an empty string.
        return QTest::qWaitFor([&] { return suggested.size() == n + 1; }) ? suggested.last() : QString();
    };
#ifdef Q_OS_WIN
    // On Windows the real Documents folder is used, and the suggestion must contain backslashes
    // only.
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY2(QDir(docs).exists(), qPrintable(docs));
    const QString shown = ask();
    QCOMPARE(shown, QDir::toNativeSeparators(docs + QStringLiteral("/") + kName + QStringLiteral(".pdf")));
    QVERIFY2(!shown.contains(QLatin1Char('/')) && shown.contains(QLatin1Char('\\')), qPrintable(shown));
#else
    QTemporaryDir home;
    // HOME points at a temporary directory and XDG_CONFIG_HOME is unset, so Qt's Documents
    // location is worked out from that home alone.
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_CONFIG_HOME");
    const QString withoutDocuments = ask();
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Documents")));
    const QString withDocuments = ask();
    // The environment is restored before the comparisons, so a failing QCOMPARE, which returns at
    // once, cannot leave HOME changed. XDG_CONFIG_HOME is set again only if it had a value.
    qputenv("HOME", oldHome);
    if (!oldConfig.isEmpty())
        qputenv("XDG_CONFIG_HOME", oldConfig);
    QCOMPARE(withoutDocuments, home.path() + QStringLiteral("/") + kName + QStringLiteral(".pdf"));
    QCOMPARE(withDocuments, home.path() + QStringLiteral("/Documents/") + kName + QStringLiteral(".pdf"));
#endif
    // Cancelling with an empty path shows no message box.
    QVERIFY(r.answerer.boxes.isEmpty());
}

// QTEST_MAIN creates a full application, as the window and dialogs are widgets.
QTEST_MAIN(TstHistory)
#include "tst_history.moc"
