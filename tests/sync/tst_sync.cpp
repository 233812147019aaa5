// Laptops (folders, each with its database and journal) syncing with a real
// PostgreSQL server started by the test on loopback.

#include "../cli/CliTestDb.h"
#include "PgTestServer.h"

#include "db/ObjectDatabase.h"
#include "db/ObjectJournal.h"
#include "db/ObjectJson.h"
#include "db/SyncState.h"
#include "sync/BackgroundSync.h"
#include "sync/PgConnection.h"
#include "sync/ServerSchema.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <memory>

using namespace lavron3;

namespace {

struct Laptop
{
    QString dir;
    QString user;

    QString db() const { return dir + QStringLiteral("/VavoVedi3_F.dat"); }
    QString journalPath() const { return ObjectJournal::pathFor(db()); }

    clitest::Run cli(QStringList args) const
    {
        // The record's user is the login the program finds.
        qputenv("USER", user.toUtf8());
        args << QStringLiteral("--db") << db();
        return clitest::runCli(args, dir, dir);
    }

    // Stores the object with the arming delay given, through `import`.
    void import(const QString &name, int armDelay) const
    {
        ObjectState s;
        s.name = name;
        s.setTiming(Spin::ArmDelay, armDelay);
        const QString file = dir + QStringLiteral("/in.json");
        clitest::writeAll(file, ObjectsToJson({s}));
        const clitest::Run r = cli({QStringLiteral("import"), file});
        QVERIFY2(r.code == 0, qPrintable(r.err));
    }

    // Stores n objects "prefix0" ... with arming delays base + i % 50, in one import.
    void importMany(const QString &prefix, int n, int base) const
    {
        QList<ObjectState> list;
        for (int i = 0; i < n; ++i) {
            ObjectState s;
            s.name = prefix + QString::number(i);
            s.setTiming(Spin::ArmDelay, base + i % 50);
            list << s;
        }
        const QString file = dir + QStringLiteral("/in.json");
        clitest::writeAll(file, ObjectsToJson(list));
        const clitest::Run r = cli({QStringLiteral("import"), file});
        QVERIFY2(r.code == 0, qPrintable(r.err));
    }

    int armDelay(const QString &name) const
    {
        return FetchObjectState(db(), ObjectSectionName(name, 1)).timing(Spin::ArmDelay);
    }
    bool has(const QString &name) const { return ObjectIsStored(db(), ObjectSectionName(name, 1)); }

    // Every record's id in the journal, transfers too, in file order.
    QList<QUuid> ids() const
    {
        const JournalScan scan = ObjectJournal(journalPath()).readAll();
        QList<QUuid> out;
        for (const JournalRecord &r : scan.records)
            out << r.id;
        for (const JournalRecord &r : scan.transfers)
            out << r.id;
        return out;
    }
    JournalScan history(const QString &name) const
    {
        return ObjectJournal(journalPath()).history(ObjectSectionName(name, 1));
    }
};

// Each id exactly once.
bool distinct(const QList<QUuid> &ids)
{
    return QSet<QUuid>(ids.begin(), ids.end()).size() == ids.size();
}

} // namespace

class TstSync : public QObject
{
    Q_OBJECT

    std::unique_ptr<synctest::PgTestServer> m_server;
    QTemporaryDir m_root;
    int m_databases = 0;
    int m_laptops = 0;

    // A database of its own on the server, with the tables made.
    QString freshServer()
    {
        const QString name = QStringLiteral("team%1").arg(++m_databases);
        PgConnection admin(m_server->uri(QStringLiteral("postgres")));
        admin.run(QStringLiteral("CREATE DATABASE %1").arg(name).toUtf8());
        const QString uri = m_server->uri(name);
        const clitest::Run r = laptop(QStringLiteral("admin")).cli({QStringLiteral("server"), QStringLiteral("init"),
                                                                     QStringLiteral("--server"), uri});
        if (r.code != 0)
            qFatal("server init: %s", qPrintable(r.err));
        return uri;
    }

    Laptop laptop(const QString &user)
    {
        Laptop l{m_root.path() + QStringLiteral("/laptop%1").arg(++m_laptops), user};
        QDir().mkpath(l.dir);
        return l;
    }

    static clitest::Run sync(const Laptop &l, const QString &uri)
    {
        return l.cli({QStringLiteral("sync"), QStringLiteral("--server"), uri});
    }

    static qint64 serverCount(const QString &uri)
    {
        PgConnection c(uri);
        return c.exec("SELECT count(*) FROM lavron3.records").rows.at(0).at(0)->toLongLong();
    }

    // lavron3-cli as a process of its own.
    static QProcess *startCli(const Laptop &l, const QStringList &args)
    {
        auto *p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("USER"), l.user);
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(LAVRON3_CLI), args + QStringList{QStringLiteral("--db"), l.db()});
        return p;
    }

private slots:
    void initTestCase()
    {
        if (synctest::PgTestServer::binDir().isEmpty())
            QSKIP("PostgreSQL's server programs (initdb, pg_ctl) are not installed: sh scripts/deps.sh installs them");
        m_server = std::make_unique<synctest::PgTestServer>();
        const QString failed = m_server->start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    // init twice changes nothing; the installers' role appends and reads
    // but never changes a record; the server, not the client, says who
    // uploaded and when.
    void serverInitAndRoles()
    {
        const QString uri = freshServer();
        Laptop admin = laptop(QStringLiteral("admin"));
        const clitest::Run again = admin.cli({QStringLiteral("server"), QStringLiteral("init"), QStringLiteral("--server"), uri});
        QCOMPARE(again.code, 0);
        PgConnection c(uri);
        QCOMPARE(c.exec("SELECT count(*) FROM lavron3.schema_version").rows.at(0).at(0), QByteArray("1"));
        QVERIFY(again.out.contains(QString::fromUtf8(*c.exec("SELECT server_id FROM lavron3.schema_version").rows.at(0).at(0))));

        c.run("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'ivanov') THEN "
              "CREATE ROLE ivanov LOGIN IN ROLE lavron3_installer; END IF; END $$");
        const QString database = uri.section(QLatin1Char('/'), -1);
        const QString asIvanov = m_server->uri(database, QStringLiteral("ivanov"));

        Laptop a = laptop(QStringLiteral("ivanov"));
        a.import(QStringLiteral("Склад 7"), 44);
        const clitest::Run r = sync(a, asIvanov);
        QVERIFY2(r.code == 0, qPrintable(r.err));

        PgConnection ivanov(asIvanov);
        QCOMPARE(ivanov.exec("SELECT uploaded_by, os_user FROM lavron3.records").rows.at(0).at(0), QByteArray("ivanov"));
        // A client that claims another uploader, order and arrival is overruled.
        ivanov.exec("INSERT INTO lavron3.records (id, seq, object, object_key, kind, made_at, received_at, uploaded_by, "
                    "os_user, host, port, firmware) VALUES (gen_random_uuid(), 1, 'X', 'X', 'sent', now(), "
                    "'2000-01-01', 'boss', 'u', 'h', '', '')");
        const PgRows claimed = ivanov.exec("SELECT uploaded_by, seq > 1, received_at > now() - interval '1 hour' "
                                           "FROM lavron3.records WHERE object = 'X'");
        QCOMPARE(claimed.rows.at(0).at(0), QByteArray("ivanov"));
        QCOMPARE(claimed.rows.at(0).at(1), QByteArray("t"));
        QCOMPARE(claimed.rows.at(0).at(2), QByteArray("t"));
        // Append-only for installers.
        for (const char *sql : {"UPDATE lavron3.records SET host = 'x'", "DELETE FROM lavron3.records",
                                "TRUNCATE lavron3.records", "UPDATE lavron3.schema_version SET version = 2"}) {
            bool refused = false;
            try {
                ivanov.run(sql);
            } catch (const ServerUnreachable &e) {
                refused = e.message().contains(QLatin1String("permission denied"));
            }
            QVERIFY2(refused, sql);
        }
    }

    // Different objects changed offline on three laptops, then synced: each
    // laptop ends with every object, every record exactly once, and the
    // history names each installer.
    void differentObjectsOffline()
    {
        const QString uri = freshServer();
        Laptop a = laptop(QStringLiteral("ivanov")), b = laptop(QStringLiteral("petrov")),
               c = laptop(QStringLiteral("sidorov"));
        a.import(QStringLiteral("Дом"), 30);
        b.import(QStringLiteral("Дача"), 40);
        b.import(QStringLiteral("Дача"), 42);
        c.import(QStringLiteral("Склад"), 50);
        for (const Laptop *l : {&a, &b, &c, &a, &b}) {
            const clitest::Run r = sync(*l, uri);
            QVERIFY2(r.code == 0, qPrintable(r.err));
            QVERIFY2(!r.out.contains(QStringLiteral("Конфликт")), qPrintable(r.out));
        }
        QCOMPARE(serverCount(uri), qint64(4));
        for (const Laptop *l : {&a, &b, &c}) {
            QCOMPARE(l->armDelay(QStringLiteral("Дом")), 30);
            QCOMPARE(l->armDelay(QStringLiteral("Дача")), 42);
            QCOMPARE(l->armDelay(QStringLiteral("Склад")), 50);
            QCOMPARE(l->ids().size(), 4);
            QVERIFY(distinct(l->ids()));
        }
        const clitest::Run h = c.cli({QStringLiteral("history"), QStringLiteral("Дача")});
        QCOMPARE(h.code, 0);
        QCOMPARE(h.out.count(QStringLiteral("petrov@")), 2);
        // Nothing new: a sync sends and takes nothing.
        const clitest::Run idle = sync(a, uri);
        QVERIFY2(idle.out.startsWith(QStringLiteral("Синхронизировано: отправлено записей 0, получено 0, обновлено объектов 0.")),
                 qPrintable(idle.out));
    }

    // One object changed on two laptops since their last sync: the newer
    // wins on both, the other stays in both histories marked, and each
    // laptop's sync lists the conflict once.
    void sameObjectOnTwoLaptops()
    {
        const QString uri = freshServer();
        Laptop a = laptop(QStringLiteral("ivanov")), b = laptop(QStringLiteral("petrov"));
        a.import(QStringLiteral("Дом"), 30);
        QCOMPARE(sync(a, uri).code, 0);
        QCOMPARE(sync(b, uri).code, 0);
        QCOMPARE(b.armDelay(QStringLiteral("Дом")), 30);

        a.import(QStringLiteral("Дом"), 50);   // older
        QTest::qWait(20);
        b.import(QStringLiteral("Дом"), 60);   // newer
        const clitest::Run ra = sync(a, uri);
        QCOMPARE(ra.code, 0);
        QVERIFY(!ra.out.contains(QStringLiteral("Конфликт")));   // b's change is not there yet
        const clitest::Run rb = sync(b, uri);
        QCOMPARE(rb.code, 0);
        QCOMPARE(rb.out.count(QStringLiteral("Конфликт: объект «Дом»: запись ivanov@")), 1);
        const clitest::Run ra2 = sync(a, uri);
        QCOMPARE(ra2.code, 0);
        QCOMPARE(ra2.out.count(QStringLiteral("Конфликт: объект «Дом»: запись ivanov@")), 1);
        QVERIFY(ra2.out.contains(QStringLiteral("уступила записи petrov@")));
        // Listed once: the next syncs are quiet.
        QVERIFY(!sync(a, uri).out.contains(QStringLiteral("Конфликт")));
        QVERIFY(!sync(b, uri).out.contains(QStringLiteral("Конфликт")));

        for (const Laptop *l : {&a, &b}) {
            QCOMPARE(l->armDelay(QStringLiteral("Дом")), 60);
            const JournalScan h = l->history(QStringLiteral("Дом"));
            QCOMPARE(int(h.records.size()), 3);
            const clitest::Run hist = l->cli({QStringLiteral("history"), QStringLiteral("Дом")});
            const QStringList lines = hist.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            QCOMPARE(lines.size(), 3);
            QCOMPARE(hist.out.count(QStringLiteral("[конфликт: уступила]")), 1);
            for (const QString &line : lines)
                QCOMPARE(line.contains(QStringLiteral("[конфликт")), line.contains(QLatin1String("ivanov@"))
                                                                         && !line.contains(QLatin1String(" 1  ")));
        }
    }

    // A laptop whose clock is a year ahead: its record's claim is after its
    // arrival, so it counts from the arrival; a change made later on a
    // laptop with a right clock wins.
    void laptopAYearAhead()
    {
        const QString uri = freshServer();
        Laptop ahead = laptop(QStringLiteral("ahead")), right = laptop(QStringLiteral("right"));
        ahead.import(QStringLiteral("Дом"), 30);
        QCOMPARE(sync(ahead, uri).code, 0);
        QCOMPARE(sync(right, uri).code, 0);

        // A change on the laptop a year ahead, synced first.
        const ObjectJournal journal(ahead.journalPath());
        JournalRecord r = JournalRecord::stamped(JournalKind::Programming);
        r.user = ahead.user;
        r.when = r.when.addDays(365);
        r.section = ObjectSectionName(QStringLiteral("Дом"), 1);
        r.parent = journal.newestId(r.section);
        r.state = FetchObjectState(ahead.db(), r.section);
        r.state.setTiming(Spin::ArmDelay, 70);
        StoreObjectVersion(ahead.db(), r.section, r.state);
        journal.append(r);
        const clitest::Run up = sync(ahead, uri);
        QCOMPARE(up.code, 0);
        QTest::qWait(20);

        // Then the right laptop changes the object it has not seen changed.
        right.import(QStringLiteral("Дом"), 80);
        const clitest::Run rr = sync(right, uri);
        QCOMPARE(rr.code, 0);
        QVERIFY2(rr.out.contains(QStringLiteral("Часы впереди: объект «Дом», запись ahead@")), qPrintable(rr.out));
        QCOMPARE(sync(ahead, uri).code, 0);
        for (const Laptop *l : {&ahead, &right})
            QCOMPARE(l->armDelay(QStringLiteral("Дом")), 80);
        PgConnection c(uri);
        QCOMPARE(c.exec("SELECT count(*) FROM lavron3.records WHERE clock_ahead").rows.at(0).at(0), QByteArray("1"));
        const clitest::Run hist = right.cli({QStringLiteral("history"), QStringLiteral("Дом")});
        QCOMPARE(hist.out.count(QStringLiteral("[часы впереди")), 1);
    }

    // A server rebuilt from nothing (another server id): one laptop's sync
    // gives it every record that laptop holds, the other laptops' too.
    void serverRebuilt()
    {
        const QString first = freshServer();
        Laptop a = laptop(QStringLiteral("ivanov")), b = laptop(QStringLiteral("petrov"));
        a.import(QStringLiteral("Дом"), 30);
        b.import(QStringLiteral("Дача"), 40);
        for (const Laptop *l : {&a, &b, &a})
            QCOMPARE(sync(*l, first).code, 0);
        const QString second = freshServer();
        const clitest::Run r = sync(a, second);
        QCOMPARE(r.code, 0);
        QCOMPARE(serverCount(second), qint64(2));
        Laptop c = laptop(QStringLiteral("sidorov"));
        QCOMPARE(sync(c, second).code, 0);
        QCOMPARE(c.armDelay(QStringLiteral("Дача")), 40);
        QCOMPARE(c.ids().size(), 2);
        // Back on the first server: nothing is doubled.
        QCOMPARE(sync(a, first).code, 0);
        QCOMPARE(serverCount(first), qint64(2));
        QCOMPARE(a.ids().size(), 2);
    }

    // The server stopped: exit 3 with the reason, and nothing beside the
    // database changed; started again, the sync goes through.
    void serverStopped()
    {
        const QString uri = freshServer();
        Laptop a = laptop(QStringLiteral("ivanov"));
        a.import(QStringLiteral("Дом"), 30);
        QCOMPARE(sync(a, uri).code, 0);
        a.import(QStringLiteral("Дом"), 32);
        const QByteArray db = clitest::readAll(a.db()), journal = clitest::readAll(a.journalPath()),
                         state = clitest::readAll(SyncState::pathFor(a.db()));
        m_server->stop();
        const clitest::Run r = sync(a, uri);
        const QString restarted = m_server->startServer();
        QVERIFY2(restarted.isEmpty(), qPrintable(restarted));
        QCOMPARE(r.code, 3);
        QVERIFY2(r.err.contains(QStringLiteral("сервер недоступен")), qPrintable(r.err));
        QCOMPARE(clitest::readAll(a.db()), db);
        QCOMPARE(clitest::readAll(a.journalPath()), journal);
        QCOMPARE(clitest::readAll(SyncState::pathFor(a.db())), state);
        const clitest::Run again = sync(a, uri);
        QVERIFY2(again.code == 0, qPrintable(again.err));
        QCOMPARE(serverCount(uri), qint64(2));
    }

    // Records put into the server by hand that do not hold together: each
    // is refused and named, none reaches the journal or the database, and
    // the sound records around them are taken.
    void hostileRecords()
    {
        const QString uri = freshServer();
        Laptop a = laptop(QStringLiteral("ivanov")), b = laptop(QStringLiteral("petrov"));
        a.import(QStringLiteral("Дом"), 30);
        a.import(QStringLiteral("Дача"), 30);
        QCOMPARE(sync(a, uri).code, 0);
        const QByteArray good = clitest::readAll(a.db());

        PgConnection c(uri);
        const QByteArray payload = *c.exec("SELECT payload::text FROM lavron3.records WHERE object = 'Дом'").rows.at(0).at(0);
        struct Hostile
        {
            const char *id, *object, *key, *device, *payload, *reason;
        };
        QByteArray outOfRange = payload;
        outOfRange.replace("\"ArmDelay\": 30", "\"ArmDelay\": 100000");
        QByteArray missing = payload;
        missing.replace("\"LockTime\"", "\"LockTim\"");
        const Hostile rows[] = {
            {"00000000-0000-4000-8000-000000000001", "Дом", "ДОМ", "1", outOfRange.constData(), "ArmDelay"},
            {"00000000-0000-4000-8000-000000000002", "Дом", "ДОМ", "1", missing.constData(), "LockTim"},
            {"00000000-0000-4000-8000-000000000003", "Дом", "ДОМ", "1", "[1, 2]", "значения объекта не читаются"},
            {"00000000-0000-4000-8000-000000000004", "Дом", "ДОМ", "99", payload.constData(), "номер прибора «99»"},
            {"00000000-0000-4000-8000-000000000005", "Дача", "ДАЧА", "1", payload.constData(), "не совпадает с объектом"},
            {"00000000-0000-4000-8000-000000000006", "Дом", "ДАЧА", "1", payload.constData(), "ключ объекта"},
            {"00000000-0000-4000-8000-000000000007", "Дом]\r\n[Общие", "ДОМ]\r\n[ОБЩИЕ", "1", payload.constData(),
             "недопустимое имя объекта"},
            {"00000000-0000-4000-8000-000000000008", "Дом", "ДОМ", "1", nullptr, "нет значений объекта"},
        };
        for (const Hostile &h : rows)
            c.exec("INSERT INTO lavron3.records (id, object, object_key, kind, made_at, os_user, host, port, firmware, "
                   "device_number, payload) VALUES ($1, $2, $3, 'programming', now() + interval '1 day', 'x', 'x', '', '', "
                   "$4::integer, $5::jsonb)",
                   {QByteArray(h.id), QByteArray(h.object), QByteArray(h.key), QByteArray(h.device),
                    h.payload ? std::optional<QByteArray>(QByteArray(h.payload)) : std::nullopt});
        b.import(QStringLiteral("Склад"), 40);   // a sound record after them

        for (const Laptop *l : {&a, &b}) {
            const clitest::Run r = sync(*l, uri);
            QCOMPARE(r.code, 1);
            for (const Hostile &h : rows) {
                const QString line = r.err.section(QString::fromLatin1(h.id), 1, 1).section(QLatin1Char('\n'), 0, 0);
                QVERIFY2(line.contains(QString::fromUtf8(h.reason)), qPrintable(h.id + QStringLiteral(": ") + r.err));
                QVERIFY(!l->ids().contains(QUuid::fromString(QLatin1String(h.id))));
            }
            QCOMPARE(l->armDelay(QStringLiteral("Дом")), 30);
            QCOMPARE(l->armDelay(QStringLiteral("Дача")), 30);
        }
        // Said once; the sound records flow on.
        const clitest::Run again = sync(a, uri);
        QCOMPARE(again.code, 0);
        QVERIFY(again.err.isEmpty());
        QCOMPARE(a.armDelay(QStringLiteral("Склад")), 40);
        QCOMPARE(clitest::readAll(a.db()).contains("Дом|1"), false);
        QCOMPARE(a.ids().size(), 3);
        QCOMPARE(b.ids().size(), 3);
        Q_UNUSED(good);
    }

    // A server whose tables are of another version is refused with the
    // reason, and nothing local changes.
    void unknownSchemaVersion()
    {
        const QString uri = freshServer();
        Laptop a = laptop(QStringLiteral("ivanov"));
        a.import(QStringLiteral("Дом"), 30);
        PgConnection c(uri);
        c.run("UPDATE lavron3.schema_version SET version = 7");
        const QByteArray journal = clitest::readAll(a.journalPath());
        for (const QStringList &args : {QStringList{QStringLiteral("sync")},
                                        QStringList{QStringLiteral("server"), QStringLiteral("init")}}) {
            const clitest::Run r = a.cli(args + QStringList{QStringLiteral("--server"), uri});
            QCOMPARE(r.code, 3);
            QVERIFY2(r.err.contains(QStringLiteral("схема сервера версии 7 не поддерживается")), qPrintable(r.err));
        }
        QCOMPARE(clitest::readAll(a.journalPath()), journal);
        QVERIFY(!QFile::exists(SyncState::pathFor(a.db())));
        QCOMPARE(serverCount(uri), qint64(0));
        c.run("DROP TABLE lavron3.schema_version");
        const clitest::Run none = sync(a, uri);
        QCOMPARE(none.code, 3);
        QVERIFY2(none.err.contains(QLatin1String("server init")), qPrintable(none.err));
    }

    // Two laptops syncing at the same moment, many times: every record on
    // both sides exactly once.
    void twoLaptopsAtOnce()
    {
        const QString uri = freshServer();
        Laptop a = laptop(QStringLiteral("ivanov")), b = laptop(QStringLiteral("petrov"));
        for (int round = 0; round < 4; ++round) {
            for (int i = 0; i < 25; ++i) {
                a.import(QStringLiteral("А%1").arg(i), 30 + round);
                b.import(QStringLiteral("Б%1").arg(i), 30 + round);
            }
            std::unique_ptr<QProcess> pa(startCli(a, {QStringLiteral("sync"), QStringLiteral("--server"), uri}));
            std::unique_ptr<QProcess> pb(startCli(b, {QStringLiteral("sync"), QStringLiteral("--server"), uri}));
            QVERIFY(pa->waitForFinished(60000) && pb->waitForFinished(60000));
            QCOMPARE(pa->exitCode(), 0);
            QCOMPARE(pb->exitCode(), 0);
        }
        QCOMPARE(sync(a, uri).code, 0);
        QCOMPARE(sync(b, uri).code, 0);
        QCOMPARE(serverCount(uri), qint64(200));
        for (const Laptop *l : {&a, &b}) {
            QCOMPARE(l->ids().size(), 200);
            QVERIFY(distinct(l->ids()));
            QCOMPARE(l->armDelay(QStringLiteral("А7")), 33);
            QCOMPARE(l->armDelay(QStringLiteral("Б24")), 33);
        }
    }

    // The window's sync: off the asking thread, its outcome as a state text;
    // a request while one runs makes one more run; an unreachable server is
    // a state, never an exception or a wait on the asking thread.
    void backgroundSync()
    {
        const QString uri = freshServer();
        Laptop a = laptop(QStringLiteral("ivanov")), b = laptop(QStringLiteral("petrov"));
        b.importMany(QStringLiteral("Б "), 300, 40);
        QCOMPARE(sync(b, uri).code, 0);

        BackgroundSync none(a.db(), 60000);
        QVERIFY(!none.configured());
        none.request();
        QVERIFY(!none.running());
        QVERIFY(none.state().isEmpty());

        QCOMPARE(a.cli({QStringLiteral("server"), QStringLiteral("set"), uri}).code, 0);
        BackgroundSync bg(a.db(), 60000);
        QVERIFY(bg.configured());
        QSignalSpy finished(&bg, &BackgroundSync::finished);
        // The asking thread keeps turning while the sync runs: the longest
        // pause between its timer's ticks is measured.
        QElapsedTimer gap;
        qint64 longest = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, gap.restart());
        });
        gap.start();
        tick.start();
        bg.request();
        QVERIFY(bg.running());
        bg.request();   // one more run after it
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 60000);
        tick.stop();
        qInfo("longest pause of the asking thread: %lld ms", longest);
        QCOMPARE(finished.at(0).at(0).toBool(), true);    // 300 objects came
        QCOMPARE(finished.at(1).at(0).toBool(), false);   // nothing new
        QVERIFY2(bg.state().startsWith(QStringLiteral("Синхронизировано с сервером команды")), qPrintable(bg.state()));
        QCOMPARE(a.armDelay(QStringLiteral("Б 299")), 40 + 299 % 50);

        m_server->stop();
        bg.request();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 60000);
        const QString restarted = m_server->startServer();
        QVERIFY2(restarted.isEmpty(), qPrintable(restarted));
        QVERIFY2(bg.state().contains(QStringLiteral("сервер недоступен")), qPrintable(bg.state()));
        QCOMPARE(finished.at(2).at(0).toBool(), false);
    }

    // Syncs killed at random moments (uploading, downloading, storing) and
    // run again: no record lost or doubled on either side.
    void killedAndRunAgain()
    {
        const QString uri = freshServer();
        Laptop a = laptop(QStringLiteral("ivanov")), b = laptop(QStringLiteral("petrov"));
        a.importMany(QStringLiteral("Объект "), 600, 30);
        b.importMany(QStringLiteral("Б "), 300, 40);
        QRandomGenerator random(21);
        // The moment of the kill is drawn below a bound that follows the
        // length of a sync on this machine: longer after a cut, shorter
        // after a sync that ended, so that the cuts fall all along it.
        double bound = 100;
        int killed = 0, whole = 0;
        for (int round = 0; round < 30; ++round) {
            const Laptop &l = round % 2 ? b : a;
            // Each round has records to send and to take.
            l.importMany(QStringLiteral("Круг %1-").arg(round), 20, 10);
            if (round == 12)
                a.import(QStringLiteral("Объект 3"), 99);
            std::unique_ptr<QProcess> p(startCli(l, {QStringLiteral("sync"), QStringLiteral("--server"), uri}));
            QVERIFY(p->waitForStarted());
            QTest::qWait(int(random.bounded(bound)));
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                ++killed;
                bound *= 1.3;
            } else {
                QCOMPARE(p->exitCode(), 0);
                ++whole;
                bound *= 0.8;
            }
            p->waitForFinished(30000);
            QVERIFY(distinct(l.ids()));
        }
        qInfo("syncs cut: %d, whole: %d", killed, whole);
        QVERIFY2(killed >= 6 && whole >= 3, "too few syncs cut, or too few whole: the test would prove little");
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(sync(a, uri).code, 0);
            QCOMPARE(sync(b, uri).code, 0);
        }
        const int total = 600 + 300 + 1 + 30 * 20;
        QCOMPARE(serverCount(uri), qint64(total));
        for (const Laptop *l : {&a, &b}) {
            QCOMPARE(l->ids().size(), total);
            QVERIFY(distinct(l->ids()));
            QCOMPARE(l->armDelay(QStringLiteral("Объект 3")), 99);
            QCOMPARE(l->armDelay(QStringLiteral("Объект 149")), 30 + 149 % 50);
            QCOMPARE(l->armDelay(QStringLiteral("Б 299")), 40 + 299 % 50);
            QCOMPARE(l->armDelay(QStringLiteral("Круг 29-19")), 10 + 19);
        }
        PgConnection c(uri);
        QCOMPARE(c.exec("SELECT count(DISTINCT id) FROM lavron3.records").rows.at(0).at(0), QByteArray::number(total));
    }
};

QTEST_GUILESS_MAIN(TstSync)
#include "tst_sync.moc"
