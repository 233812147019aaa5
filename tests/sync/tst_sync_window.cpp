// The team server's sync in the assembled window (offscreen), against a real
// PostgreSQL server started by the suite: the object name's menu, the
// name's tooltip, a server that is down, a conflict, and the object's
// history with the records of two installers.

#include "../ui/WindowRig.h"
#include "PgTestServer.h"

#include "db/ObjectDatabase.h"
#include "db/ObjectJournal.h"
#include "db/SyncState.h"
#include "model/Cp1251.h"
#include "sync/PgConnection.h"
#include "sync/ServerSchema.h"
#include "sync/TeamSync.h"
#include "ui/HistoryDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>

#include <memory>

using namespace lavron3;

namespace {

const QString kSynced = QStringLiteral("Синхронизировано с сервером команды в ");

// A laptop other than the window's: a folder with its database and journal,
// changed as its own programmer would change it, synced through the library.
struct Laptop
{
    QString dir;
    QString user;
    QString host;

    QString db() const { return dir + QStringLiteral("/VavoVedi3_F.dat"); }

    // A programming of the object with that arming delay: the object stored
    // and its record appended, made on the object's newest record here.
    // daysAhead: the laptop's clock that many days ahead.
    JournalRecord program(const QString &name, int armDelay, const QString &port = QStringLiteral("COM3"),
                          int daysAhead = 0) const
    {
        const ObjectJournal journal(ObjectJournal::pathFor(db()));
        JournalRecord r = JournalRecord::stamped(JournalKind::Programming);
        r.when = r.when.addDays(daysAhead);
        r.user = user;
        r.host = host;
        r.port = port;
        r.section = ObjectSectionName(name, 1);
        r.parent = journal.newestId(r.section);
        r.state = ObjectIsStored(db(), r.section) ? FetchObjectState(db(), r.section) : ObjectState();
        r.state.name = name;
        r.state.setTiming(Spin::ArmDelay, armDelay);
        StoreObjectVersion(db(), r.section, r.state);
        journal.append(r);
        JournalRecord sent = JournalRecord::stamped(JournalKind::TransferSent);
        sent.user = user;
        sent.host = host;
        sent.port = port;
        sent.section = r.section;
        sent.parent = r.id;
        sent.when = r.when;
        journal.append(sent);
        return r;
    }
    SyncReport sync(const QString &uri) const { return SyncWithServer(db(), uri); }
    int armDelay(const QString &name) const
    {
        return FetchObjectState(db(), ObjectSectionName(name, 1)).timing(Spin::ArmDelay);
    }
};

struct Rig : WindowRig
{
    QString db() const { return appDir() + QStringLiteral("VavoVedi3_F.dat"); }
    // The window's own laptop, for changes made before the window starts.
    Laptop laptop(const QString &user, const QString &host) const { return {dir.path(), user, host}; }

    void setServer(const QString &uri) const
    {
        SyncState::update(db(), [&](SyncState &s) { s.server = uri; });
    }
    QMenu *menu() { return main->objectMenu().buildMenu(); }
    static QAction *action(QMenu *menu, const char *name)
    {
        for (QAction *a : menu->actions())
            if (a->objectName() == QLatin1String(name))
                return a;
        return nullptr;
    }
    QString toolTip() { return w().objName()->toolTip(); }
    // Waits for the window's sync to end and says how it went.
    bool syncEnded()
    {
        return QTest::qWaitFor([this] { return !main->teamSync().running() && !main->teamSync().state().isEmpty(); },
                               60000);
    }
    void programWith(const QString &name, int armDelay)
    {
        w().objName()->setEditText(name);
        form().settings().setValue(Spin::ArmDelay, armDelay);
        QTest::mouseClick(w().programming(), Qt::LeftButton);
    }
};

// No box of any kind: none modal, none shown as a window of its own, none
// answered by the rig.
QString boxesShown(const Rig &r)
{
    QStringList seen = r.boxTexts();
    if (QWidget *modal = QApplication::activeModalWidget())
        seen << QStringLiteral("modal: ") + modal->windowTitle();
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && (qobject_cast<QMessageBox *>(w) || qobject_cast<QDialog *>(w)))
            seen << QStringLiteral("shown: ") + w->windowTitle();
    return seen.join(QLatin1Char('|'));
}

} // namespace

class TstSyncWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<synctest::PgTestServer> m_server;
    QTemporaryDir m_root;
    int m_databases = 0;
    int m_laptops = 0;

    // A database of its own on the server, with the tables made.
    QString freshServer()
    {
        const QString name = QStringLiteral("window%1").arg(++m_databases);
        PgConnection admin(m_server->uri(QStringLiteral("postgres")));
        admin.run(QStringLiteral("CREATE DATABASE %1").arg(name).toUtf8());
        const QString uri = m_server->uri(name);
        PgConnection conn(uri);
        InitServerSchema(conn);
        return uri;
    }
    Laptop laptop(const QString &user, const QString &host)
    {
        Laptop l{m_root.path() + QStringLiteral("/laptop%1").arg(++m_laptops), user, host};
        QDir().mkpath(l.dir);
        return l;
    }

private slots:
    void initTestCase()
    {
        SetUpApplication(*qApp);   // the window's font and Qt's own texts in Russian, as the program has them
        if (synctest::PgTestServer::binDir().isEmpty())
            QSKIP("PostgreSQL's server programs (initdb, pg_ctl) are not installed: sh scripts/deps.sh installs them");
        m_server = std::make_unique<synctest::PgTestServer>();
        const QString failed = m_server->start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    // No server set: the menu has no "Синхронизировать", no sync runs and
    // the name's tooltip says nothing of a server.
    void noServerNoEntry()
    {
        Rig r;
        r.start();
        QVERIFY(!r.main->teamSync().configured());
        QVERIFY(!r.main->teamSync().running());
        std::unique_ptr<QMenu> menu(r.menu());
        QVERIFY(Rig::action(menu.get(), "objectHistory"));
        QVERIFY(!Rig::action(menu.get(), "objectSync"));
        for (QAction *a : menu->actions())
            QVERIFY(a->text() != QStringLiteral("Синхронизировать"));
        QVERIFY(r.toolTip().isEmpty());
        r.programWith(QStringLiteral("Дом"), 30);
        QVERIFY(!r.main->teamSync().running());
        QVERIFY(r.main->teamSync().state().isEmpty());
        QCOMPARE(boxesShown(r), QString());
    }

    // A server set: the window syncs at start and the tooltip says when; an
    // object another laptop programmed since comes with "Синхронизировать"
    // into the name's list and the database; the window's own programming
    // goes up by itself.
    void syncFromTheMenu()
    {
        const QString uri = freshServer();
        const Laptop other = laptop(QStringLiteral("petrov"), QStringLiteral("laptop-2"));
        other.program(QStringLiteral("Дача"), 40);
        QCOMPARE(other.sync(uri).uploaded, 2);   // the programming and its transfer

        Rig r;
        r.setServer(uri);
        r.start();
        QVERIFY(r.syncEnded());
        QVERIFY2(r.main->teamSync().state().startsWith(kSynced), qPrintable(r.main->teamSync().state()));
        QVERIFY2(r.toolTip().startsWith(kSynced), qPrintable(r.toolTip()));
        QVERIFY(r.toolTip().contains(QRegularExpression(QStringLiteral("в \\d\\d:\\d\\d\\.$"))));
        QVERIFY(r.form().settings().objectList().contains(QStringLiteral("Дача")));   // the start's sync took it

        // Another laptop programs an object; the window takes it on request.
        other.program(QStringLiteral("Склад 7"), 44);
        QCOMPARE(other.sync(uri).uploaded, 2);   // the programming and its transfer
        QVERIFY(!r.form().settings().objectList().contains(QStringLiteral("Склад 7")));
        std::unique_ptr<QMenu> menu(r.menu());
        QAction *sync = Rig::action(menu.get(), "objectSync");
        QVERIFY(sync);
        QCOMPARE(sync->text(), QStringLiteral("Синхронизировать"));
        sync->trigger();
        menu.reset();
        QTRY_VERIFY_WITH_TIMEOUT(r.form().settings().objectList().contains(QStringLiteral("Склад 7")), 60000);
        QVERIFY(r.syncEnded());
        QVERIFY(ObjectIsStored(r.db(), ObjectSectionName(QStringLiteral("Склад 7"), 1)));
        QCOMPARE(FetchObjectState(r.db(), ObjectSectionName(QStringLiteral("Склад 7"), 1)).timing(Spin::ArmDelay), 44);
        QCOMPARE(r.main->teamSync().lastReport().downloaded, 2);   // its programming and transfer
        QVERIFY(r.toolTip().startsWith(kSynced));

        // The window's programming is recorded and sent without being asked.
        r.programWith(QStringLiteral("Дом"), 36);
        QCOMPARE(r.panel.programmed.size(), 1);
        // The list the sync's thread collated, and the cache it handed over,
        // go on with the window's own save as a fresh reading of the file.
        QCOMPARE(r.form().settings().objectList(), StoredObjectNames(r.db()));
        QCOMPARE(r.form().settings().objectList().size(), 3);
        PgConnection c(uri);
        QTRY_COMPARE_WITH_TIMEOUT(c.exec("SELECT count(*) FROM lavron3.records WHERE object = 'Дом' AND kind = 'programming'")
                                      .rows.at(0).at(0),
                                  QByteArray("1"), 60000);
        other.sync(uri);
        QCOMPARE(other.armDelay(QStringLiteral("Дом")), 36);
        QCOMPARE(boxesShown(r), QString());
    }

    // No panel at start (the port does not open): the start-up's box "Прибор
    // не подключен" stays open while the installer reads it, and the sync
    // does not wait for it: another laptop's object is in the database and
    // the name's list before the box is closed.
    void syncAtStartWithTheNoPanelBoxOpen()
    {
        const QString uri = freshServer();
        const Laptop other = laptop(QStringLiteral("petrov"), QStringLiteral("laptop-2"));
        other.program(QStringLiteral("Дача"), 40);
        other.sync(uri);

        Rig r;
        r.setServer(uri);
        r.panel.openError = QStringLiteral("No such file or directory");
        const QByteArray section = ObjectSectionName(QStringLiteral("Дача"), 1);
        bool storedWithBoxOpen = false;
        QElapsedTimer held;
        held.start();
        r.answerer.holdWhile = [&] {
            if (ObjectIsStored(r.db(), section)) {
                storedWithBoxOpen = true;
                return false;
            }
            return held.elapsed() < 60000;
        };
        r.start();
        QVERIFY(storedWithBoxOpen);
        QVERIFY2(!r.boxTexts().isEmpty() && r.boxTexts().first().contains(QStringLiteral("Прибор не подключен (нет отклика)")),
                 qPrintable(r.boxTexts().join(QLatin1Char('|'))));
        QVERIFY(r.syncEnded());
        QVERIFY2(r.main->teamSync().state().startsWith(kSynced), qPrintable(r.main->teamSync().state()));
        QTRY_VERIFY_WITH_TIMEOUT(r.form().settings().objectList().contains(QStringLiteral("Дача")), 10000);
    }

    // A server that is down (a closed port on loopback): the tooltip says
    // why in Russian, no box is shown, and local work goes on: the window
    // programs and saves an object, and asking again changes nothing of it.
    void serverDown()
    {
        Rig r;
        r.setServer(QStringLiteral("postgresql://postgres@127.0.0.1:%1/none").arg(synctest::PgTestServer::freePort()));
        r.start();
        QVERIFY(r.syncEnded());
        const QString state = r.main->teamSync().state();
        QVERIFY2(state.startsWith(QStringLiteral("Сервер команды: сервер недоступен: в соединении отказано")),
                 qPrintable(state));
        QCOMPARE(r.toolTip(), state);
        QCOMPARE(boxesShown(r), QString());

        r.programWith(QStringLiteral("Дом"), 38);
        QCOMPARE(r.panel.programmed.size(), 1);
        QCOMPARE(boxesShown(r), QString());
        QVERIFY(ObjectIsStored(r.db(), ObjectSectionName(QStringLiteral("Дом"), 1)));
        QCOMPARE(FetchObjectState(r.db(), ObjectSectionName(QStringLiteral("Дом"), 1)).timing(Spin::ArmDelay), 38);
        QCOMPARE(int(ObjectJournal(ObjectJournal::pathFor(r.db())).history(ObjectSectionName(QStringLiteral("Дом"), 1))
                         .records.size()),
                 1);
        QVERIFY(r.form().settings().objectList().contains(QStringLiteral("Дом")));

        // The entry stays (a server is set) and fails quietly again.
        std::unique_ptr<QMenu> menu(r.menu());
        QAction *sync = Rig::action(menu.get(), "objectSync");
        QVERIFY(sync);
        sync->trigger();
        menu.reset();
        QTRY_VERIFY(r.main->teamSync().running());
        QVERIFY(r.syncEnded());
        QVERIFY(r.toolTip().contains(QStringLiteral("в соединении отказано")));
        QCOMPARE(boxesShown(r), QString());
        QCOMPARE(SyncState::load(r.db()).lastSync, QDateTime());
    }

    // The same object changed on the window's laptop and on another since
    // their last sync: the window's sync says there is a conflict, the
    // newer values are in the database, and the history dialog lists both
    // installers' records with the loser marked. The dialog is the README's
    // picture of the team's history.
    void conflictInStateAndHistory()
    {
        const QString uri = freshServer();
        const Laptop other = laptop(QStringLiteral("petrov"), QStringLiteral("laptop-2"));
        Rig r;
        const Laptop mine = r.laptop(QStringLiteral("ivanov"), QStringLiteral("laptop-7"));
        mine.program(QStringLiteral("Дом"), 30, QStringLiteral("/dev/ttyUSB0"));
        mine.sync(uri);
        other.sync(uri);
        const JournalRecord lost = mine.program(QStringLiteral("Дом"), 50, QStringLiteral("/dev/ttyUSB0"));   // older
        QTest::qWait(20);
        const JournalRecord won = other.program(QStringLiteral("Дом"), 60);   // newer
        other.sync(uri);

        r.setServer(uri);
        r.start();
        QVERIFY(r.syncEnded());
        const QString state = r.main->teamSync().state();
        QVERIFY2(state.startsWith(kSynced), qPrintable(state));
        QVERIFY2(state.contains(QStringLiteral("; конфликтов: 1 (история объекта их показывает).")), qPrintable(state));
        QCOMPARE(r.toolTip(), state);
        QCOMPARE(int(r.main->teamSync().lastReport().conflicts.size()), 1);
        QCOMPARE(r.main->teamSync().lastReport().conflicts[0].loser.id, lost.id);
        QCOMPARE(mine.armDelay(QStringLiteral("Дом")), 60);

        // The history of the object, loaded into the window.
        r.w().objName()->setEditText(QStringLiteral("Дом"));
        QTest::mouseClick(r.w().restore(), Qt::LeftButton);
        QCOMPARE(r.form().settings().value(Spin::ArmDelay), 60);
        std::unique_ptr<QMenu> menu(r.menu());
        Rig::action(menu.get(), "objectHistory")->trigger();
        menu.reset();
        QTRY_VERIFY(r.main->objectMenu().historyDialog());
        HistoryDialog *d = r.main->objectMenu().historyDialog();
        QTreeWidget *rows = d->records();
        QCOMPARE(rows->topLevelItemCount(), 3);
        struct Row
        {
            const char *user, *host, *port;
            bool conflict;
        };
        // Newest first: petrov's winner, ivanov's loser, ivanov's first.
        const Row expected[] = {{"petrov", "laptop-2", "COM3", false},
                                {"ivanov", "laptop-7", "/dev/ttyUSB0", true},
                                {"ivanov", "laptop-7", "/dev/ttyUSB0", false}};
        for (int i = 0; i < 3; ++i) {
            const QTreeWidgetItem *item = rows->topLevelItem(i);
            QCOMPARE(item->text(3), QString::fromLatin1(expected[i].user));
            QCOMPARE(item->text(4), QString::fromLatin1(expected[i].host));
            QCOMPARE(item->text(5), QString::fromLatin1(expected[i].port));
            QCOMPARE(item->text(2).contains(QStringLiteral("[конфликт: уступила]")), expected[i].conflict);
        }
        QCOMPARE(d->selectedRecord()->id, won.id);
        // The loser against the window: the arming delay it had.
        QVERIFY(d->selectVersion(2));
        QCOMPARE(d->differences()->topLevelItemCount(), 1);
        QCOMPARE(d->differences()->topLevelItem(0)->text(1), QStringLiteral("60"));
        QCOMPARE(d->differences()->topLevelItem(0)->text(2), QStringLiteral("50"));

        const QImage picture = d->grab().toImage();
        QVERIFY(!picture.isNull());
        const QString out = qEnvironmentVariable("LAVRON3_SYNC_SCREENSHOT",
                                                 QStringLiteral(LAVRON3_SCREENSHOT_DIR "/lavron3-team-history.png"));
        QVERIFY2(picture.save(out), qPrintable(out));
        d->close();
        QCOMPARE(r.boxTexts(), QStringList());
    }

    // A record from a laptop whose clock is a year ahead: the window's
    // history marks it with the server's time of arrival, and only it.
    void clockAheadInHistory()
    {
        const QString uri = freshServer();
        const Laptop right = laptop(QStringLiteral("ivanov"), QStringLiteral("laptop-7"));
        const Laptop ahead = laptop(QStringLiteral("petrov"), QStringLiteral("laptop-2"));
        right.program(QStringLiteral("Дом"), 30);
        right.sync(uri);
        ahead.sync(uri);
        ahead.program(QStringLiteral("Дом"), 40, QStringLiteral("COM3"), 365);
        QCOMPARE(ahead.sync(uri).uploaded, 2);

        Rig r;
        r.setServer(uri);
        r.start();
        QVERIFY(r.syncEnded());
        QVERIFY2(r.main->teamSync().state().startsWith(kSynced), qPrintable(r.main->teamSync().state()));
        r.w().objName()->setEditText(QStringLiteral("Дом"));
        r.main->objectMenu().openHistory();
        QVERIFY(r.main->objectMenu().historyDialog());
        QTreeWidget *rows = r.main->objectMenu().historyDialog()->records();
        QCOMPARE(rows->topLevelItemCount(), 2);
        const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
        // Newest first by the journal's order: petrov's, then ivanov's.
        QCOMPARE(rows->topLevelItem(0)->text(3), QStringLiteral("petrov"));
        QVERIFY2(rows->topLevelItem(0)->text(2).contains(QStringLiteral("[часы впереди: получена сервером ") + today),
                 qPrintable(rows->topLevelItem(0)->text(2)));
        QVERIFY(!rows->topLevelItem(1)->text(2).contains(QStringLiteral("часы впереди")));
        r.main->objectMenu().historyDialog()->close();
        QCOMPARE(boxesShown(r), QString());
    }
};

QTEST_MAIN(TstSyncWindow)
#include "tst_sync_window.moc"
