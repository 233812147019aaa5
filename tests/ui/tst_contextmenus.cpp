// The context menus of the window (the object name's, the COM-порт
// field's, a number field's), used with the mouse through the window as a user would: each
// entry opens its dialog once the menu has closed, and the click that opens
// a menu never chooses in it. No helper here is POSIX-only: the Windows
// build runs this suite too.
#include "WindowRig.h"

#include "link/PortDirectory.h"
#include "tests/support/FakePortCatalogue.h"
#include "ui/HistoryDialog.h"
#include "ui/SpinEdit.h"

#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace lavron3;
using lavron3::testing::FakePortCatalogue;

namespace {

// Whether a menu's own handling of a mouse release or a key press is under
// way: a dialog opened then would run inside the menu's event.
class MenuEventTracker : public QObject
{
public:
    explicit MenuEventTracker(QMenu *menu) { menu->installEventFilter(this); }
    bool inside = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_again || (event->type() != QEvent::MouseButtonRelease && event->type() != QEvent::KeyPress))
            return false;
        // Handled here, around the menu's own handling (and every other
        // filter's): delivered again with the flag up.
        m_again = true;
        inside = true;
        QCoreApplication::sendEvent(watched, event);
        inside = false;
        m_again = false;
        return true;
    }

private:
    bool m_again = false;
};

struct SeenDialog
{
    QString kind;       // the dialog's class
    bool insideMenu;    // shown while a menu handled the click
};

// Every dialog shown: its kind and whether a menu's event was under way;
// `answer` closes it (message boxes are left to the rig's answerer).
class DialogWatch : public QObject
{
public:
    DialogWatch() { qApp->installEventFilter(this); }
    ~DialogWatch() override { qApp->removeEventFilter(this); }
    QList<SeenDialog> seen;
    MenuEventTracker *tracker = nullptr;
    std::function<void(QDialog *)> answer;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (event->type() != QEvent::Show || !dialog || !dialog->isWindow())
            return false;
        seen.append({QString::fromLatin1(dialog->metaObject()->className()), tracker && tracker->inside});
        if (!qobject_cast<QMessageBox *>(dialog) && answer) {
            // Answered from its own loop (a dialog run by exec() has none yet).
            QPointer<QDialog> d(dialog);
            QTimer::singleShot(0, dialog, [this, d] {
                if (d)
                    answer(d);
            });
        }
        return false;
    }
};

// A right click through the window system (press and release), as the
// mouse gives it: the context menu opens at the press.
QMenu *rightClick(QWidget *target, const QPoint &local)
{
    QWindow *win = target->window()->windowHandle();
    const QPoint at = target->mapTo(target->window(), local);
    QTest::mousePress(win, Qt::RightButton, {}, at);
    QTest::mouseRelease(win, Qt::RightButton, {}, at);
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

// A left click on an entry after the pointer went to it.
void clickEntry(QMenu *menu, QAction *action)
{
    const QPoint c = menu->actionGeometry(action).center();
    QTest::mouseMove(menu, QPoint(c.x(), 2));
    QTest::mouseMove(menu, c);
    QTest::mouseClick(menu, Qt::LeftButton, {}, c);
}

QList<QAction *> choosable(QMenu *menu)
{
    QList<QAction *> out;
    for (QAction *a : menu->actions())
        if (!a->isSeparator() && a->isEnabled() && !a->menu())
            out << a;
    return out;
}

QAction *entry(QMenu *menu, const char *name)
{
    for (QAction *a : menu->actions())
        if (a->objectName() == QLatin1String(name))
            return a;
    return nullptr;
}

struct Rig : WindowRig
{
    std::shared_ptr<FakePortCatalogue> catalogue = std::make_shared<FakePortCatalogue>();

    // Two ports: the first numbered 1, the second another number (the
    // platform's own way: COMn from Windows, links in ports/ elsewhere).
    void start()
    {
#ifdef Q_OS_WIN
        for (int n : {1, 3}) {
            SerialDevice d;
            d.kernelName = d.systemPath = d.stablePath = QStringLiteral("COM%1").arg(n);
            d.kind = SerialKind::Uart;
            catalogue->list.append(d);
        }
#else
        catalogue->list.append(FakePortCatalogue::uart(0));
        const QString stable = dir.filePath(QStringLiteral("by-id-usb-FTDI_A"));
        QFile f(stable);
        f.open(QIODevice::WriteOnly);
        catalogue->list.append(FakePortCatalogue::adapter(QStringLiteral("ttyUSB0"), stable));
#endif
        WindowRig::start([this](MainWindow &m) {
            m.programmer().link().setPortDirectory(MakePortDirectory(appDir(), catalogue));
        });
        QVERIFY(QTest::qWaitForWindowExposed(&w()));
    }
    int opens() const
    {
        return int(std::count_if(panel.wire.begin(), panel.wire.end(),
                                 [](const testing::WireEvent &e) { return e.kind == testing::WireEvent::Open; }));
    }
    // What a choice in the port menu would change on the disk.
    QByteArray diskState() const
    {
        QByteArray all;
        QFile db(appDir() + QStringLiteral("VavoVedi3_F.dat"));
        if (db.open(QIODevice::ReadOnly))
            all += db.readAll();
        const QDir ports(appDir() + QStringLiteral("ports"));
        for (const QFileInfo &fi : ports.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
            all += "\n" + fi.fileName().toUtf8() + " -> " + fi.symLinkTarget().toUtf8();
        return all;
    }
};

} // namespace

class TstContextMenus : public QObject
{
    Q_OBJECT
private slots:
    void objectMenuEntriesRunAfterTheMenu_data();
    void objectMenuEntriesRunAfterTheMenu();
    void lineEditEntriesRunAfterTheMenu();
    void spinFieldEntriesRunAfterTheMenu_data();
    void spinFieldEntriesRunAfterTheMenu();
    void portMenuEntriesRunAfterTheMenu();
    void openingClickChoosesNothing_data();
    void openingClickChoosesNothing();
};

void TstContextMenus::objectMenuEntriesRunAfterTheMenu_data()
{
    QTest::addColumn<QString>("entryName");
    QTest::addColumn<QString>("dialogKind");
    QTest::addColumn<QString>("answer");   // "close", "cancel", "save"
    QTest::newRow("История объекта…") << "objectHistory" << "lavron3::HistoryDialog" << "close";
    QTest::newRow("Отчёт…, Cancel") << "objectReport" << "QFileDialog" << "cancel";
    QTest::newRow("Отчёт…, Save") << "objectReport" << "QFileDialog" << "save";
}

void TstContextMenus::objectMenuEntriesRunAfterTheMenu()
{
    QFETCH(QString, entryName);
    QFETCH(QString, dialogKind);
    QFETCH(QString, answer);
    Rig r;
    r.start();
    r.w().objName()->setEditText(QStringLiteral("Склад 7"));
    const QString pdf = QDir(r.dir.path()).filePath(QStringLiteral("отчёт.pdf"));
    DialogWatch watch;
    watch.answer = [&](QDialog *d) {
        if (auto *files = qobject_cast<QFileDialog *>(d)) {
            if (answer == QLatin1String("save")) {
                files->selectFile(pdf);
                static_cast<QDialog *>(files)->accept();   // Save
            } else {
                files->reject();
            }
            return;
        }
        d->close();
    };

    QPointer<QMenu> menu = rightClick(r.w().objName()->lineEdit(), QPoint(10, 5));
    QVERIFY(menu);
    QAction *action = entry(menu, entryName.toLatin1().constData());
    QVERIFY(action);
    MenuEventTracker tracker(menu);
    watch.tracker = &tracker;
    clickEntry(menu, action);

    QTRY_COMPARE(watch.seen.size(), 1);
    QCOMPARE(watch.seen.first().kind, dialogKind);
    QVERIFY2(!watch.seen.first().insideMenu, "the dialog ran inside the menu's click");
    QTRY_VERIFY(menu.isNull());     // closed and deleted
    QTRY_VERIFY(!QApplication::activeModalWidget());
    if (HistoryDialog *h = r.main->objectMenu().historyDialog())
        QTRY_VERIFY(!h->isVisible());
    QCOMPARE(QFile::exists(pdf), answer == QLatin1String("save"));
    if (answer == QLatin1String("save"))
        QVERIFY(QFile(pdf).size() > 1000);
    QCOMPARE(r.boxTexts(), QStringList());
    QVERIFY(r.w().isVisible());     // the window and what it holds are still there
    QCOMPARE(r.form().settings().objName(), QStringLiteral("Склад 7"));
}

void TstContextMenus::lineEditEntriesRunAfterTheMenu()
{
    // The line edit's own entries (Paste here) are put off like the
    // program's: the text changes once the menu has closed.
    Rig r;
    r.start();
    QLineEdit *edit = r.w().objName()->lineEdit();
    edit->clear();
    QApplication::clipboard()->setText(QStringLiteral("Склад 9"));
    QPointer<QMenu> menu = rightClick(edit, QPoint(10, 5));
    QVERIFY(menu);
    // Paste, whatever the language of its caption: by its shortcut.
    const QString pasteKeys = QLatin1Char('\t') + QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
    QAction *paste = nullptr;
    for (QAction *a : menu->actions())
        if (a->text().endsWith(pasteKeys))
            paste = a;
    QVERIFY(paste);
    QVERIFY(paste->isEnabled());
    MenuEventTracker tracker(menu);
    QList<bool> changedInside;
    connect(edit, &QLineEdit::textChanged, edit, [&] { changedInside << tracker.inside; });
    clickEntry(menu, paste);
    QTRY_COMPARE(edit->text(), QStringLiteral("Склад 9"));
    QCOMPARE(changedInside, QList<bool>{false});
    QCOMPARE(r.form().settings().objName(), QStringLiteral("Склад 9"));
    QTRY_VERIFY(menu.isNull());
}

void TstContextMenus::spinFieldEntriesRunAfterTheMenu_data()
{
    // A number field's menu (the edit's entries, Step up, Step down).
    QTest::addColumn<QString>("which");   // "step up", "step down", "paste"
    QTest::addColumn<int>("expected");    // GlitchDelay afterwards (500, step 20)
    QTest::newRow("Step up") << "step up" << 520;
    QTest::newRow("Step down") << "step down" << 480;
    QTest::newRow("Paste") << "paste" << 740;
}

void TstContextMenus::spinFieldEntriesRunAfterTheMenu()
{
    QFETCH(QString, which);
    QFETCH(int, expected);
    Rig r;
    r.start();
    SpinEdit *field = r.w().spin(Spin::GlitchDelay);
    field->setFocus();
    field->selectAll();
    QApplication::clipboard()->setText(QStringLiteral("740"));
    QPointer<QMenu> menu = rightClick(field, QPoint(10, 5));
    QVERIFY(menu);
    QString text;
    if (which == QLatin1String("step up"))
        text = QAbstractSpinBox::tr("&Step up");
    else if (which == QLatin1String("step down"))
        text = QAbstractSpinBox::tr("Step &down");
    QAction *action = nullptr;
    const QString pasteKeys = QLatin1Char('\t') + QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
    for (QAction *a : menu->actions())
        if (text.isEmpty() ? a->text().endsWith(pasteKeys) : a->text() == text)
            action = a;
    QVERIFY(action);
    QVERIFY(action->isEnabled());
    MenuEventTracker tracker(menu);
    QList<bool> changedInside;
    connect(&r.form().settings(), &Settings::spinChanged, field, [&](Spin s) {
        if (s == Spin::GlitchDelay)
            changedInside << tracker.inside;
    });
    clickEntry(menu, action);
    QTRY_COMPARE(r.form().settings().text(Spin::GlitchDelay), QString::number(expected));
    QVERIFY(!changedInside.isEmpty());
    QVERIFY2(!changedInside.contains(true), "the entry ran inside the menu's click");
    QTRY_VERIFY(menu.isNull());
}

void TstContextMenus::portMenuEntriesRunAfterTheMenu()
{
    // With no panel answering, every entry restarts the link and ends in
    // the box "no answer": one modal box per entry.
    Rig r;
    r.panel.model.faults().silent = true;
    r.start();
    QCOMPARE(r.boxTexts(), QStringList{QStringLiteral("Прибор не подключен (нет отклика)")});
    DialogWatch watch;
    // "Сетевой порт…" asks for a server first: cancelled, the link restarts
    // on the port as it was (and the box follows as for the others).
    watch.answer = [](QDialog *d) { d->reject(); };
    qsizetype dialogs = 0;
    SpinEdit *com = r.w().spin(Spin::ComPort);
    QStringList chosen;
    for (int i = 0;; ++i) {
        QPointer<QMenu> menu = rightClick(com, QPoint(5, 5));
        QVERIFY(menu);
        QCOMPARE(menu->objectName(), QStringLiteral("ComPortMenu"));
        const QList<QAction *> entries = choosable(menu);
        if (i >= entries.size()) {
            QTest::keyClick(menu, Qt::Key_Escape);
            QTRY_VERIFY(menu.isNull());
            break;
        }
        const qsizetype boxes = r.answerer.boxes.size();
        MenuEventTracker tracker(menu);
        watch.tracker = &tracker;
        chosen << entries[i]->text();
        clickEntry(menu, entries[i]);
        QTRY_COMPARE(r.answerer.boxes.size(), boxes + 1);
        QCOMPARE(r.answerer.boxes.last().text, QStringLiteral("Прибор не подключен (нет отклика)"));
        dialogs += chosen.last() == QStringLiteral("Сетевой порт…") ? 2 : 1;
        QCOMPARE(watch.seen.size(), dialogs);
        for (const auto &seen : watch.seen)
            QVERIFY2(!seen.insideMenu, qPrintable(QStringLiteral("inside the menu: ") + chosen.last()));
        QTRY_VERIFY(menu.isNull());
        watch.tracker = nullptr;
    }
    // Both ports, and freeing the number too (the second port bound it).
    QVERIFY2(chosen.size() >= 3, qPrintable(chosen.join(QLatin1Char('|'))));
    QVERIFY2(chosen.last().startsWith(QStringLiteral("Освободить")), qPrintable(chosen.join(QLatin1Char('|'))));
}

void TstContextMenus::openingClickChoosesNothing_data()
{
    // After the right press that opens the menu under the pointer (an
    // entry right there), what the button does next at the same place.
    QTest::addColumn<int>("extraClicks");   // further right clicks where it opened
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("a quick right click") << 0 << false;
    QTest::newRow("a bouncing button: one more click") << 1 << false;
    QTest::newRow("two more clicks") << 2 << false;
    QTest::newRow("a double right click") << 0 << true;
}

void TstContextMenus::openingClickChoosesNothing()
{
    QFETCH(int, extraClicks);
    QFETCH(bool, doubleClick);
    Rig r;
    r.start();
    QVERIFY(r.form().timerEnabled());
    SpinEdit *com = r.w().spin(Spin::ComPort);
    QWindow *win = r.w().windowHandle();
    const QPoint local(5, 5);
    const QPoint at = com->mapTo(&r.w(), local);
    const QPoint global = com->mapToGlobal(local);
    const QByteArray disk = r.diskState();
    const int opens = r.opens();
    const int number = r.form().settings().value(Spin::ComPort);

    QTest::mousePress(win, Qt::RightButton, {}, at);
    QPointer<QMenu> menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(menu);
    // The menu opens with an entry under the pointer (as where the screen's
    // edge pushes it): the other port.
    const QList<QAction *> entries = choosable(menu);
    QVERIFY(entries.size() >= 2);
    QAction *under = entries[1];
    menu->move(global - menu->actionGeometry(under).center());
    QCOMPARE(menu->actionAt(menu->mapFromGlobal(global)), under);
    QSignalSpy triggered(menu.data(), &QMenu::triggered);

    QTest::mouseRelease(win, Qt::RightButton, {}, at);
    for (int i = 0; i < extraClicks; ++i) {
        QTest::mousePress(win, Qt::RightButton, {}, at);
        QTest::mouseRelease(win, Qt::RightButton, {}, at);
    }
    if (doubleClick)
        QTest::mouseDClick(win, Qt::RightButton, {}, at);
    QTest::qWait(50);

    QCOMPARE(triggered.count(), 0);
    QCOMPARE(r.opens(), opens);                 // no restart of the link
    QCOMPARE(r.diskState(), disk);              // no link made, no database written
    QCOMPARE(r.form().settings().value(Spin::ComPort), number);
    QVERIFY(r.boxTexts().isEmpty());

    // Where the pointer has moved on the menu, the same entry is chosen by a
    // click: nothing above was for want of a working menu.
    QVERIFY(menu && menu->isVisible());
    const QPoint c = menu->actionGeometry(under).center();
    QTest::mouseMove(menu, QPoint(c.x(), 2));
    QTest::mouseMove(menu, c);
    QTest::mouseClick(menu, Qt::LeftButton, {}, c);
    QCOMPARE(triggered.count(), 1);
    QTRY_COMPARE(r.opens(), opens + 1);
}

QTEST_MAIN(TstContextMenus)
#include "tst_contextmenus.moc"
