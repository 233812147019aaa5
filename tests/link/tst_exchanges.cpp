// The three exchanges against the simulated panel on the virtual clock:
// programming, read-back and the key poll, their failure paths, and the
// requests deferred to the next poll tick.

#include "LinkRig.h"
#include "TestConfiguration.h"

#include "db/ObjectDatabase.h"
#include "link/ConfigImage.h"
#include "link/Exchanges.h"
#include "record/JournalRecorder.h"
#include "model/Cp1251.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace lavron3;
using lavron3::testing::Faults;
using lavron3::testing::WireEvent;

namespace {
const QString kExchangeError = QStringLiteral("Ошибка обмена");
const QString kBadName = QStringLiteral("Недопустимый символ в имени объекта");
const QString kLongName = QStringLiteral("Слишком длинное имя объекта: не более 1024 символов");

struct ExRig : LinkRig
{
    Exchanges ex{form, link};
    // What the window puts behind the recorder seam: the save into the
    // database and the journal.
    JournalRecorder recorder{ObjectDatabasePath(appDir), PortNumber::Stored};

    ExRig()
    {
        ex.setRecorder(&recorder);
        // What start-up does before the link comes up.
        form.settings().selectStartEvents();
        form.keyTable().clearSlots();
        form.WithoutLockClick(Sender::None);
    }
    QString dbPath() const { return ObjectDatabasePath(appDir); }
};

// Everything a failed exchange must leave as it was.
struct Snapshot
{
    std::array<std::uint8_t, kSettingBytes> settings;
    QString objName;
    std::array<std::uint8_t, kKeyTableSize> keys;
    QStringList itemTexts;
    QList<bool> itemChecks;
    bool curVersionVisible;
    QString firmware, deviceName;

    explicit Snapshot(ExRig &r)
        : settings(SettingBytes(r.form.settings())), objName(r.form.settings().objName()), keys(r.form.keyTable().bytes),
          curVersionVisible(r.form.curVersionVisible()), firmware(r.ex.firmwareVersion()),
          deviceName(r.ex.deviceObjectName())
    {
        for (int i = 0; i < kSlotCount; ++i) {
            itemTexts << r.form.keyList().item(i).text;
            itemChecks << r.form.keyList().item(i).checked;
        }
    }
    bool operator==(const Snapshot &) const = default;
};

// A configuration different from the defaults in every field (keys in
// slots 1 and 5 with marks 1 and 0), optionally without a lock.
QByteArray customImage(const QByteArray &name, bool withoutLock = false)
{
    Settings s;
    KeyTable t;
    testsupport::Apply(testsupport::NonDefaultConfiguration(), s, t);
    s.setChecked(Check::WithoutLock, withoutLock);
    return BuildConfigImage(name, s, t);
}

// Rewrites one setting byte of an image and its checksum.
QByteArray withSettingByte(QByteArray image, int k, std::uint8_t v)
{
    const qsizetype n = image.indexOf('\0');
    image[n + 1 + k] = char(v);
    image.chop(1);
    image.append(char(XorOf(image)));
    return image;
}

int countOf(const QString &trace, const QString &token)
{
    return int(trace.split(QLatin1Char(' ')).count(token));
}
} // namespace

class TestExchanges : public QObject
{
    Q_OBJECT
private slots:
    // programming
    void programmingSendsTheImage();
    void programmingTakesEachByteWhenItIsSent();
    void programmingRefusesBadNames_data();
    void programmingRefusesBadNames();
    void nameLengthBothWays_data();
    void nameLengthBothWays();
    void programmingWhenSaveFails();
    void programmingWithoutARecorderSavesNothing();
    void programmingLog_data();
    void programmingLog();
    // read-back
    void readBackAppliesThePanelsConfiguration();
    void readBackApplicationOrder();
    void readBackDecodingLimits_data();
    void readBackDecodingLimits();
    void readBackFailures_data();
    void readBackFailures();
    void readBackUnsupportedVersion();
    // the poll
    void pollWithoutKey();
    void enrolment_data();
    void enrolment();
    void pollFailures_data();
    void pollFailures();
    void deferredRequestsRunBeforeThePoll();
    void failedDeferredReadBackEndsTheTick();
    void exchangeEndedOncePerOutermostExchange();
    void failedWriteIsAnExchangeFailure_data();
    void failedWriteIsAnExchangeFailure();
};

// ---- programming -----------------------------------------------------------------

void TestExchanges::programmingSendsTheImage()
{
    ExRig r;
    r.startLinked();
    const QString name = QStringLiteral("Склад №1");
    r.form.settings().setObjName(name);
    r.form.settings().setValue(Spin::DevNumber, 12);
    r.form.keyTable().slot(2)[0] = 0x42;
    r.form.keyTable().mark(2) = kMarkArmed;
    const QByteArray image = BuildConfigImage(*ToCp1251(name), r.form.settings(), r.form.keyTable());
    QCOMPARE(image.size(), 8 + 283);

    // The gauge against the bytes on the wire, at every step.
    QList<QPair<int, int>> steps;   // (data bytes sent, gauge position)
    connect(&r.form, &FormState::gaugeChanged, this, [&] {
        steps.append({int(r.panel.hostBytes().size()) - 1, r.form.gaugePosition()});
    });
    bool dbWrittenBeforeFirstByte = false, buttonOffDuring = false;
    r.clock.after(0.001, [&] {
        dbWrittenBeforeFirstByte = QFile::exists(r.dbPath());
        buttonOffDuring = !r.form.programmingEnabled() && !r.form.timerEnabled();
    });

    const double t0 = r.now();
    const ProgrammingResult result = r.ex.ProgrammingClick();
    QCOMPARE(result.end, ExchangeEnd::Done);
    QCOMPARE(result.bytesSent, image.size());

    // 0x68, then the image; DTR is never touched and nothing comes back.
    QCOMPARE(r.panel.hostBytes(), QByteArray(1, char(0x68)) + image);
    QVERIFY(!r.panel.trace().contains(QLatin1String("dtr")));
    QVERIFY(!r.panel.trace().contains(QLatin1Char('<')));
    QCOMPARE(r.panel.programmed, QList<QByteArray>{image});   // the panel found the checksum good
    QCOMPARE(r.panel.badImages, 0);

    // Paced 30 ms a byte, the command byte unpaced; then 3 s of settling.
    const QList<double> t = r.panel.hostByteTimes();
    QCOMPARE(t[1], t[0]);
    for (int i = 2; i < t.size(); ++i)
        QVERIFY(t[i] - t[i - 1] >= 0.03 - 1e-9);
    QVERIFY(qAbs(r.now() - t.last() - 3.03) < 1e-3);
    QVERIFY(qAbs(r.now() - t0 - (291 * 0.03 + 3)) < 1e-3);

    // The gauge counts the data bytes and is full exactly at the last one.
    QCOMPARE(r.form.gaugeMaximum(), image.size());
    QCOMPARE(steps.first(), qMakePair(0, 0));   // reset after the command byte
    for (int i = 1; i < steps.size(); ++i)
        QCOMPARE(steps[i].second, steps[i].first);
    QCOMPARE(r.form.gaugePosition(), image.size());

    QVERIFY(dbWrittenBeforeFirstByte);
    QVERIFY(buttonOffDuring);
    QVERIFY(r.form.timerEnabled());
    QVERIFY(r.form.programmingEnabled());
    QVERIFY(r.host.errors.isEmpty() && r.host.engineErrors.isEmpty());
    QFile db(r.dbPath());
    QVERIFY(db.open(QIODevice::ReadOnly));
    QVERIFY(db.readAll().contains(*ToCp1251(QStringLiteral("[Склад №1]"))));
}

void TestExchanges::programmingTakesEachByteWhenItIsSent()
{
    ExRig r;
    r.startLinked();
    // Empty name: data byte 1 is the device number (offset n+1), sent at
    // 0.03 s after the first; slot 1's bytes go out from byte 26 on.
    r.clock.after(0.015, [&] {
        r.form.settings().setValue(Spin::DevNumber, 20);    // not yet sent
        r.form.keyTable().slot(31)[6] = 0x99;               // slot 32, sent near the end
    });
    r.clock.after(0.03 * 200, [&] { r.form.keyTable().slot(0)[6] = 0x77; });   // slot 1 already sent
    r.ex.ProgrammingClick();

    QCOMPARE(r.panel.programmed.size(), 1);
    const auto got = ParseConfigImage(r.panel.programmed.first());
    QVERIFY(got);
    QCOMPARE(int(got->held[0]), 19);
    QCOMPARE(int(got->keyImage[31 * 8 + 1]), 0x99);   // code byte 6 right after the mark
    QCOMPARE(int(got->keyImage[0 * 8 + 1]), 0xFF);
}

void TestExchanges::programmingRefusesBadNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    for (const char *n : {"ab=c", "x[1", "y]", "a;b", "quote\"", "apostrophe'"})
        QTest::newRow(n) << QString::fromUtf8(n) << kBadName;
    QTest::newRow("not in Windows-1251") << QStringLiteral("名前") << kBadName;
    QTest::newRow("emoji") << QStringLiteral("Склад 😀") << kBadName;
    // Characters the database file cannot hold on a line, or that would end
    // the name in the image: refused like the others, in the same box.
    QTest::newRow("CR") << QStringLiteral("Склад\r1") << kBadName;
    QTest::newRow("LF") << QStringLiteral("Склад\n1") << kBadName;
    QTest::newRow("CR LF and a header") << QStringLiteral("a\r\n[Общие]") << kBadName;
    QTest::newRow("NUL") << QStringLiteral("Склад") + QChar(0) + QStringLiteral("1") << kBadName;
    // Longer than the read-back takes back.
    QTest::newRow("1025 characters") << QString(1025, QChar(u'Я')) << kLongName;
    QTest::newRow("5000 characters") << QString(5000, QLatin1Char('a')) << kLongName;
    QTest::newRow("long with a forbidden character") << QString(2000, QLatin1Char('a')) + "=" << kBadName;
}

void TestExchanges::programmingRefusesBadNames()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    ExRig r;
    r.startLinked();
    r.form.settings().setObjName(name);
    r.ex.ProgrammingClick();

    // One "Error" box, never the engine's; nothing saved or sent.
    QCOMPARE(r.host.errors, QStringList{message});
    QVERIFY(r.host.engineErrors.isEmpty());
    QVERIFY(r.panel.wire.isEmpty());
    QVERIFY(!QFile::exists(r.dbPath()));
    QVERIFY(r.form.timerEnabled());
    QVERIFY(r.form.programmingEnabled());
    QCOMPARE(r.host.quitRequests, 0);

    // A corrected name goes through.
    r.form.settings().setObjName(QStringLiteral("Склад 1"));
    r.ex.ProgrammingClick();
    QCOMPARE(r.panel.programmed.size(), 1);
    QCOMPARE(r.host.errors.size(), 1);
}

void TestExchanges::nameLengthBothWays_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("empty") << 0 << true;
    QTest::newRow("1023") << 1023 << true;
    QTest::newRow("1024, the longest") << 1024 << true;
    QTest::newRow("1025") << 1025 << false;
}

void TestExchanges::nameLengthBothWays()
{
    // Every name that programming sends comes back whole from the panel; a
    // longer one is refused before it is saved or sent.
    QFETCH(int, length);
    QFETCH(bool, accepted);
    ExRig r;
    r.startLinked();
    QString name;
    for (int i = 0; i < length; ++i)
        name += QChar(i % 2 ? u'ж' : u'7');
    r.form.settings().setObjName(name);
    r.ex.ProgrammingClick();
    QCOMPARE(r.panel.programmed.size(), accepted ? 1 : 0);
    QCOMPARE(r.host.errors, accepted ? QStringList() : QStringList{kLongName});
    QCOMPARE(QFile::exists(r.dbPath()), accepted);
    if (!accepted)
        return;
    QCOMPARE(r.panel.programmed.first().size(), length + 283);

    // The panel holds it now; reading it back gives the same name.
    r.form.settings().setObjName(QStringLiteral("другое"));
    r.ex.RestoreFromDeviceClick();
    QVERIFY(r.host.errors.isEmpty());
    QCOMPARE(r.host.quitRequests, 0);
    QCOMPARE(r.ex.deviceObjectName(), name);
    QCOMPARE(r.form.settings().objName(), name);
    QVERIFY(r.form.timerEnabled());
}

void TestExchanges::programmingWhenSaveFails()
{
    ExRig r;
    r.startLinked();
    QVERIFY(QDir().mkdir(r.dbPath()));   // a folder where the file should be
    r.form.settings().setObjName(QStringLiteral("Объект"));
    QSignalSpy gauge(&r.form, &FormState::gaugeChanged);
    const ProgrammingResult result = r.ex.ProgrammingClick();
    QCOMPARE(result.end, ExchangeEnd::Refused);
    QCOMPARE(result.bytesSent, 0);

    QCOMPARE(r.host.engineErrors.size(), 1);
    // The file as the system writes paths (backslashes on Windows).
    QVERIFY2(r.host.engineErrors.first().contains(QDir::toNativeSeparators(r.dbPath())),
             qPrintable(r.host.engineErrors.first()));
    QVERIFY(r.host.errors.isEmpty());
    QVERIFY(r.panel.wire.isEmpty());       // nothing sent
    QCOMPARE(gauge.count(), 0);
    QVERIFY(r.form.timerEnabled());        // the poll and the button come back
    QVERIFY(r.form.programmingEnabled());
    QCOMPARE(r.host.quitRequests, 0);
    QVERIFY(!r.link.exchangeRunning());
}

// The link keeps no file: without a recorder behind its seam nothing is
// saved, and the transfer goes out all the same.
void TestExchanges::programmingWithoutARecorderSavesNothing()
{
    ExRig r;
    r.ex.setRecorder(nullptr);
    r.startLinked();
    r.form.settings().setObjName(QStringLiteral("Объект"));
    const ProgrammingResult result = r.ex.ProgrammingClick();
    QCOMPARE(result.end, ExchangeEnd::Done);
    QCOMPARE(r.panel.programmed.size(), 1);
    QVERIFY(!QFile::exists(r.dbPath()));
}

void TestExchanges::programmingLog_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::newRow("log on") << true;
    QTest::newRow("log off") << false;
}

void TestExchanges::programmingLog()
{
    QFETCH(bool, enabled);
    ExRig r;
    r.startLinked();
    // A programming with the log on leaves lines that the next one empties.
    r.link.setLogEnabled(true);
    r.form.settings().setObjName(QStringLiteral("Прежний"));
    r.ex.ProgrammingClick();
    QVERIFY(!r.link.exchangeLog().isEmpty());
    const QString logPath = r.appDir + "Protocol.lst";
    {
        QFile old(logPath);
        QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("earlier\r\n");
    }
    r.panel.clearRecord();
    r.link.setLogEnabled(enabled);
    r.form.settings().setObjName(QStringLiteral("Аб"));
    r.ex.ProgrammingClick();

    QFile f(logPath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    if (!enabled) {
        QCOMPARE(text, QByteArray("earlier\r\n"));
        QVERIFY(r.link.exchangeLog().isEmpty());
        return;
    }
    QByteArray expected;
    for (char c : r.panel.hostBytes().mid(1))
        expected += PanelLink::logLine(std::uint8_t(c)).toLatin1() + "\r\n";
    QCOMPARE(text, expected);
    QCOMPARE(text.count("\r\n"), 2 + 283);
    QVERIFY(text.startsWith("C0  (192)\r\nE1  (225)\r\n00  (0)\r\n"));   // "Аб", terminator
}

// ---- read-back ------------------------------------------------------------------------

void TestExchanges::readBackAppliesThePanelsConfiguration()
{
    ExRig r;
    r.startLinked();
    QVERIFY(r.panel.model.setFirmwareVersion("V02.03"));
    QVERIFY(r.panel.model.setImage(customImage(*ToCp1251(QStringLiteral("Офис")))));
    r.ex.RestoreFromDeviceClick();

    QVERIFY(r.host.errors.isEmpty());
    QCOMPARE(r.host.quitRequests, 0);
    const QString trace = r.panel.trace();
    QVERIFY(trace.startsWith(QLatin1String(">27 dtr+ <E1 <56 <30 <32 <2E <30 <33 <CE")));
    QVERIFY(trace.endsWith(QLatin1String(" dtr-")));
    QCOMPARE(countOf(trace, ">27"), 1);
    QCOMPARE(trace.count(QLatin1Char('>')), 1);
    QCOMPARE(trace.count(QLatin1Char('<')), 1 + 6 + 4 + 283);
    const QList<WireEvent> &w = r.panel.wire;
    QVERIFY(qAbs(w.last().t - w[w.size() - 2].t - 0.01) < 1e-5);   // DTR low 0.01 s after the last byte

    // Everything the panel holds is on the window now.
    QCOMPARE(BuildConfigImage(*ToCp1251(r.form.settings().objName()), r.form.settings(), r.form.keyTable()),
             r.panel.model.image());
    QCOMPARE(r.form.settings().objName(), QStringLiteral("Офис"));
    QCOMPARE(r.ex.firmwareVersion(), QStringLiteral("V02.03"));
    QCOMPARE(r.ex.deviceObjectName(), QStringLiteral("Офис"));
    QVERIFY(r.form.curVersionVisible());
    QCOMPARE(r.form.curVersionCaption(), QStringLiteral("Версия МК V02.03"));
    QCOMPARE(r.form.keyList().item(0).text, QStringLiteral("01  0A 06 05 04 03 02 01"));
    QVERIFY(r.form.keyList().item(0).checked);    // mark 1, item enabled (a lock is fitted)
    QVERIFY(!r.form.keyList().item(4).checked);   // mark 0
    QCOMPARE(r.form.keyList().item(1).text, QStringLiteral("02 "));
    QVERIFY(r.form.settings().zoneEnabled(Zone::Zone3Open));    // FireZone3 clear
    QVERIFY(r.form.timerEnabled());

    // A second read-back replaces version and name; an empty name empties ObjName.
    QVERIFY(r.panel.model.setFirmwareVersion("V02.04"));
    QVERIFY(r.panel.model.setImage(customImage(QByteArray())));
    r.ex.RestoreFromDeviceClick();
    QCOMPARE(r.ex.firmwareVersion(), QStringLiteral("V02.04"));
    QCOMPARE(r.ex.deviceObjectName(), QString());
    QCOMPARE(r.form.settings().objName(), QString());
    QCOMPARE(r.form.curVersionCaption(), QStringLiteral("Версия МК V02.04"));
    QVERIFY(r.host.errors.isEmpty());
}

void TestExchanges::readBackApplicationOrder()
{
    ExRig r;
    r.startLinked();
    // The window: a lock fitted (WithoutLock clear), FireZone3 ticked.
    r.form.settings().setChecked(Check::WithoutLock, false);
    QVERIFY(r.form.settings().checked(Check::FireZone3));
    // The panel: WithoutLock set; FireZone3 bit clear but the zone triple
    // says fire; Zone3Open at index 50; keys with mark 0.
    QByteArray image = customImage(QByteArray(), true);
    image = withSettingByte(image, 15, 3);
    QVERIFY(r.panel.model.setImage(image));

    QStringList events;
    Settings &s = r.form.settings();
    connect(&s, &Settings::checkChanged, this, [&](Check c) {
        events << QStringLiteral("check:%1=%2").arg(CheckInfoOf(c).name).arg(s.checked(c));
    });
    connect(&s, &Settings::spinChanged, this, [&](Spin sp) { events << QStringLiteral("spin:%1").arg(SpinInfoOf(sp).name); });
    connect(&s, &Settings::zoneIndexChanged, this, [&](Zone z) {
        events << QStringLiteral("zone:%1=%2").arg(ZoneInfoOf(z).name).arg(s.zoneIndex(z));
    });
    connect(&r.form.keyList(), &KeyList::repaintRequested, this, [&] { events << QStringLiteral("interlock"); });

    r.ex.RestoreFromDeviceClick();
    QVERIFY(r.host.errors.isEmpty());

    auto at = [&](const QString &e) {
        const int i = int(events.indexOf(e));
        if (i < 0)
            qWarning() << "missing" << e << events;
        return i;
    };
    // Device number first, WithoutLock, then its interlock, then FireZone3
    // (its reaction picks the alarm event), the timings, FireZone3 again
    // (fire event), and the zone lists last.
    QVERIFY(at("spin:DevNumber") >= 0);
    QVERIFY(at("spin:DevNumber") < at("check:AC_Check=0"));
    QVERIFY(at("check:AC_Check=0") < at("check:WithoutLock=1"));
    QVERIFY(at("check:WithoutLock=1") < at("interlock"));
    QVERIFY(at("interlock") < at("check:DoorBell=1"));
    QVERIFY(at("check:DoorBell=1") < at("check:FireZone3=0"));
    QVERIFY(at("check:FireZone3=0") < at("zone:Zone3Open=100"));
    QVERIFY(at("zone:Zone3Open=100") < at("check:SilentAlarm3=1"));
    QVERIFY(at("check:SilentAlarm3=1") < at("spin:GlitchDelay"));
    QVERIFY(at("spin:LockTime") < at("check:FireZone3=1"));
    QVERIFY(at("check:FireZone3=1") < at("zone:Zone3Open=196"));
    QVERIFY(at("zone:Zone3Open=196") < at("zone:Zone2Open=120"));
    QVERIFY(at("zone:Zone2Open=120") < at("zone:Zone3Open=50"));
    QCOMPARE(events.last(), QStringLiteral("zone:Zone3Close=11"));

    // WithoutLock came in quietly: the marks stay as the panel sent them,
    // and its interlock disabled and ticked every item.
    QCOMPARE(r.form.keyTable().mark(0), kMarkArmed);
    QCOMPARE(r.form.keyTable().mark(4), kMarkPresent);
    for (int i = 0; i < kSlotCount; ++i)
        QVERIFY(!r.form.keyList().item(i).enabled);
    QVERIFY(!r.form.keyList().item(0).checked);   // disabled items show clear
    // The triple decided FireZone3; the zone list still has the panel's event.
    QVERIFY(s.checked(Check::FireZone3));
    QVERIFY(!s.zoneEnabled(Zone::Zone3Open));
    QCOMPARE(s.zoneIndex(Zone::Zone3Open), 50);
}

void TestExchanges::readBackDecodingLimits_data()
{
    QTest::addColumn<int>("k");          // setting byte
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("spin");       // -1: zone index of Zone1Open
    QTest::addColumn<int>("expected");

    QTest::newRow("device 31") << 0 << 31 << int(Spin::DevNumber) << 32;
    QTest::newRow("device 200") << 0 << 200 << int(Spin::DevNumber) << 32;
    QTest::newRow("arm delay 0") << 5 << 0 << int(Spin::ArmDelay) << 2;
    QTest::newRow("glitch 255") << 4 << 255 << int(Spin::GlitchDelay) << 5000;
    QTest::newRow("lock 255") << 9 << 255 << int(Spin::LockTime) << 50;
    QTest::newRow("zone 0xFF") << 19 << 0xFF << -1 << 0;
    QTest::newRow("zone 0x61") << 19 << 0x61 << -1 << 98;
}

void TestExchanges::readBackDecodingLimits()
{
    QFETCH(int, k);
    QFETCH(int, byte);
    QFETCH(int, spin);
    QFETCH(int, expected);
    ExRig r;
    r.startLinked();
    QVERIFY(r.panel.model.setImage(withSettingByte(customImage("x"), k, std::uint8_t(byte))));
    r.ex.RestoreFromDeviceClick();
    QVERIFY(r.host.errors.isEmpty());
    QCOMPARE(spin < 0 ? r.form.settings().zoneIndex(Zone::Zone1Open) : r.form.settings().value(Spin(spin)), expected);
}

void TestExchanges::readBackFailures_data()
{
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<int>("longName");   // a name of this many bytes; -1: one without an end

    QTest::newRow("no reply") << Faults::withSilent() << 0;
    QTest::newRow("wrong reply code") << Faults::withWrongReply() << 0;
    QTest::newRow("bad checksum") << Faults::withBadChecksum() << 0;
    QTest::newRow("cut halfway") << Faults::withCutStream() << 0;
    // reply code, 6 version bytes, "Офис" + 0, 25 settings, 256 keys, checksum
    QTest::newRow("cut in the version") << Faults::withCutStream(4) << 0;
    QTest::newRow("cut in the name") << Faults::withCutStream(9) << 0;
    QTest::newRow("cut in the settings") << Faults::withCutStream(20) << 0;
    QTest::newRow("cut in the keys") << Faults::withCutStream(200) << 0;
    QTest::newRow("checksum missing") << Faults::withCutStream(1 + 6 + 5 + 281) << 0;
    // The probe and its answer, the command, 100 bytes of the stream.
    QTest::newRow("cable pulled in the stream") << Faults::withVanish(2 + 1 + 100) << 0;
    QTest::newRow("name never ends") << Faults{} << -1;
    // Longer than any name that programming sends.
    QTest::newRow("name of 1025 bytes") << Faults{} << 1025;
}

void TestExchanges::readBackFailures()
{
    QFETCH(Faults, faults);
    QFETCH(int, longName);
    ExRig r;
    r.startLinked();
    QVERIFY(r.panel.model.setImage(customImage(*ToCp1251(QStringLiteral("Офис")))));
    r.panel.model.setFaults(faults);
    if (longName < 0)
        r.panel.model.setImageUnchecked(QByteArray(5000, 'A'));
    else if (longName > 0)
        QVERIFY(r.panel.model.setImage(customImage(QByteArray(longName, 'A'))));
    const Snapshot before(r);

    const ReadBackResult result = r.ex.RestoreFromDeviceClick();
    QCOMPARE(result.end, ExchangeEnd::Failed);
    QCOMPARE(result.firmwareVersion, QString());
    QCOMPARE(r.host.errors, QStringList{kExchangeError});
    QCOMPARE(r.host.quitRequests, 1);
    QVERIFY(!r.form.timerEnabled());
    QVERIFY(Snapshot(r) == before);
    QVERIFY(!r.panel.trace().endsWith(QLatin1String("dtr-")));   // left raised: the program ends

    // Nothing more runs: a later tick neither polls nor reports again.
    r.panel.clearRecord();
    r.ex.Timer1Timer();
    QVERIFY(r.panel.wire.isEmpty());
    QCOMPARE(r.host.errors.size(), 1);
}

void TestExchanges::readBackUnsupportedVersion()
{
    ExRig r;
    r.startLinked();
    QVERIFY(r.panel.model.setFirmwareVersion("V02.01"));
    QVERIFY(r.panel.model.setImage(customImage(*ToCp1251(QStringLiteral("Офис")))));
    bool appliedBeforeBox = false;
    r.host.onBox = [&](const QString &) {
        appliedBeforeBox = r.form.settings().value(Spin::DevNumber) == 7 && r.form.curVersionVisible()
            && r.form.settings().objName() == QStringLiteral("Офис") && !r.form.timerEnabled();
    };
    const ReadBackResult result = r.ex.RestoreFromDeviceClick();
    QCOMPARE(result.end, ExchangeEnd::Unsupported);
    QCOMPARE(result.firmwareVersion, QStringLiteral("V02.01"));
    QCOMPARE(result.objectName, QStringLiteral("Офис"));

    QCOMPARE(r.host.errors, QStringList{QStringLiteral("Версия прошивки V02.01 не поддерживается этой программой.")});
    QVERIFY(appliedBeforeBox);
    QCOMPARE(r.form.curVersionCaption(), QStringLiteral("Версия МК V02.01"));
    QCOMPARE(r.host.quitRequests, 1);
    QVERIFY(!r.form.timerEnabled());
    QVERIFY(r.link.ending());
    QVERIFY(r.panel.trace().endsWith(QLatin1String("dtr-")));

    // Case counts: "v02.02" is not "V02.02".
    ExRig r2;
    r2.startLinked();
    QVERIFY(r2.panel.model.setFirmwareVersion("v02.02"));
    r2.ex.RestoreFromDeviceClick();
    QCOMPARE(r2.host.quitRequests, 1);
}

// ---- the poll ----------------------------------------------------------------------------

void TestExchanges::pollWithoutKey()
{
    ExRig r;
    r.startLinked();
    const Snapshot before(r);
    for (int i = 0; i < 3; ++i) {
        const PollResult result = r.ex.Timer1Timer();
        QCOMPARE(result.end, ExchangeEnd::Done);
        QVERIFY(!result.key);
    }
    QCOMPARE(r.panel.trace(), QStringLiteral(">A5 dtr+ <C3 dtr- >A5 dtr+ <C3 dtr- >A5 dtr+ <C3 dtr-"));
    QVERIFY(Snapshot(r) == before);
    QVERIFY(r.form.timerEnabled());
    QVERIFY(r.host.errors.isEmpty());
}

void TestExchanges::enrolment_data()
{
    QTest::addColumn<bool>("withoutLock");
    QTest::addColumn<int>("selected");       // -1: none
    QTest::addColumn<bool>("tick");          // tick the item before the key comes
    QTest::addColumn<int>("selectLater");    // selection changed while the reply is awaited; -2: not
    QTest::addColumn<int>("slot");           // where the key lands; -1: nowhere
    QTest::addColumn<int>("mark");

    QTest::newRow("slot 5 ticked") << false << 4 << true << -2 << 4 << 1;
    QTest::newRow("slot 5 clear") << false << 4 << false << -2 << 4 << 0;
    QTest::newRow("no slot selected") << false << -1 << false << -2 << -1 << -1;
    QTest::newRow("no lock: disabled items are ticked") << true << 19 << false << -2 << 19 << 1;
    QTest::newRow("lock: slot 20 disabled and clear") << false << 19 << false << -2 << 19 << 0;
    QTest::newRow("selection moved while waiting") << false << 4 << true << 6 << 6 << 0;
}

void TestExchanges::enrolment()
{
    QFETCH(bool, withoutLock);
    QFETCH(int, selected);
    QFETCH(bool, tick);
    QFETCH(int, selectLater);
    QFETCH(int, slot);
    QFETCH(int, mark);

    ExRig r;
    r.form.settings().setChecked(Check::WithoutLock, withoutLock);
    r.startLinked();
    r.form.keyList().setSelected(selected);
    if (tick)
        r.form.toggleKeyItem(selected);
    const std::array<std::uint8_t, 7> code = {0x01, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0x17};
    r.panel.model.presentKey(code);
    if (selectLater != -2) {
        // The reply comes after one empty read, so events are pumped meanwhile.
        r.panel.model.faults().replyDelayMs = 150;
        r.clock.after(0.05, [&] { r.form.keyList().setSelected(selectLater); });
    }
    const KeyTable tableBefore = r.form.keyTable();

    QList<QPair<double, int>> selections;
    connect(&r.form.keyList(), &KeyList::selectionChanged, this,
            [&] { selections.append({r.now(), r.form.keyList().selected()}); });
    const PollResult result = r.ex.Timer1Timer();
    QCOMPARE(result.end, ExchangeEnd::Done);
    QVERIFY(result.key && *result.key == KeyCode(code));
    QCOMPARE(result.slot, slot);

    QVERIFY(r.host.errors.isEmpty());
    QVERIFY(r.form.timerEnabled());
    QVERIFY(std::equal(code.begin(), code.end(), r.form.keyTable().enrolment()));
    for (int s = 0; s < kSlotCount; ++s) {
        if (s == slot)
            continue;
        QVERIFY(std::equal(tableBefore.slot(s), tableBefore.slot(s) + 8, r.form.keyTable().slot(s)));
    }
    const QString trace = r.panel.trace();
    QCOMPARE(trace, QStringLiteral(">A5 dtr+ <1E <01 <A2 <B3 <C4 <D5 <E6 <17 <%1 dtr-")
                        .arg(0x01 ^ 0xA2 ^ 0xB3 ^ 0xC4 ^ 0xD5 ^ 0xE6 ^ 0x17, 2, 16, QLatin1Char('0'))
                        .toUpper()
                        .replace(QLatin1String("DTR"), QLatin1String("dtr")));
    const double lastByte = r.panel.wire[r.panel.wire.size() - 2].t;
    const double dtrLow = r.panel.wire.last().t;
    if (selectLater != -2)
        selections.removeFirst();

    if (slot < 0) {
        QVERIFY(selections.isEmpty());   // no blink
        QVERIFY(qAbs(dtrLow - lastByte - 0.01) < 1e-5);
        return;
    }
    QVERIFY(std::equal(code.begin(), code.end(), r.form.keyTable().slot(slot)));
    QCOMPARE(int(r.form.keyTable().mark(slot)), mark);
    QCOMPARE(r.form.keyList().item(slot).text,
             QStringLiteral("%1  17 E6 D5 C4 B3 A2 01").arg(slot + 1, 2, 10, QLatin1Char('0')));
    QCOMPARE(r.form.keyList().selected(), slot);
    // Three blinks of 0.2 s off and 0.2 s on, with DTR held high; then
    // DTR low 0.01 s later.
    QCOMPARE(selections.size(), 6);
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(selections[i].second, i % 2 ? slot : -1);
        QVERIFY(qAbs(selections[i].first - lastByte - 0.2 * i) < 1e-5);
    }
    QVERIFY(qAbs(dtrLow - lastByte - 1.21) < 1e-5);
}

void TestExchanges::pollFailures_data()
{
    QTest::addColumn<Faults>("faults");

    QTest::newRow("no reply") << Faults::withSilent();
    QTest::newRow("wrong reply code") << Faults::withWrongReply();
    QTest::newRow("key data cut short") << Faults::withCutStream(5);
    QTest::newRow("key checksum missing") << Faults::withCutStream(8);
    QTest::newRow("key data with bad checksum") << Faults::withBadChecksum();
    QTest::newRow("cable pulled in the key data") << Faults::withVanish(2 + 1 + 4);
}

void TestExchanges::pollFailures()
{
    QFETCH(Faults, faults);

    ExRig r;
    r.startLinked();
    r.form.keyList().setSelected(4);
    r.panel.model.presentKey({1, 2, 3, 4, 5, 6, 7});
    r.panel.model.setFaults(faults);
    const Snapshot before(r);

    r.ex.Timer1Timer();
    QCOMPARE(r.host.errors, QStringList{kExchangeError});
    QCOMPARE(r.host.quitRequests, 1);
    QVERIFY(!r.form.timerEnabled());
    QVERIFY(Snapshot(r) == before);       // slots and enrolment buffer untouched
    QCOMPARE(r.form.keyList().selected(), 4);
    QVERIFY(!r.panel.trace().endsWith(QLatin1String("dtr-")));
}

void TestExchanges::deferredRequestsRunBeforeThePoll()
{
    ExRig r;
    r.startLinked();
    // Both buttons clicked while a tick waits for the panel's reply.
    r.panel.model.faults().replyDelayMs = 100;
    r.clock.after(0.05, [&] {
        r.ex.ProgrammingClick();
        r.ex.RestoreFromDeviceClick();
    });
    r.ex.Timer1Timer();
    QCOMPARE(r.panel.trace(), QStringLiteral(">A5 dtr+ <C3 dtr-"));   // nothing else ran
    QVERIFY(r.ex.programRequested());
    QVERIFY(r.ex.readBackRequested());

    // The next tick: programming, then the read-back, then its own poll.
    r.panel.clearRecord();
    r.panel.model.faults().replyDelayMs = 5;
    r.ex.Timer1Timer();
    QVERIFY(!r.ex.programRequested() && !r.ex.readBackRequested());
    const QString trace = r.panel.trace();
    const qsizetype program = trace.indexOf(QLatin1String(">68"));
    const qsizetype readBack = trace.indexOf(QLatin1String(">27"));
    const qsizetype poll = trace.indexOf(QLatin1String(">A5"));
    QVERIFY(program == 0);
    QVERIFY(program < readBack && readBack < poll);
    QCOMPARE(countOf(trace, ">68") + countOf(trace, ">27") + countOf(trace, ">A5"), 3);
    QVERIFY(trace.endsWith(QLatin1String(">A5 dtr+ <C3 dtr-")));
    QCOMPARE(r.panel.programmed.size(), 1);
    QVERIFY(r.host.errors.isEmpty());
    QVERIFY(r.form.timerEnabled());

    // Clicks while the link is not up only record the request.
    ExRig idle;
    QCOMPARE(idle.ex.ProgrammingClick().end, ExchangeEnd::Deferred);
    QCOMPARE(idle.ex.RestoreFromDeviceClick().end, ExchangeEnd::Deferred);
    QVERIFY(idle.ex.programRequested() && idle.ex.readBackRequested());
    QVERIFY(idle.panel.wire.isEmpty());
}

void TestExchanges::failedDeferredReadBackEndsTheTick()
{
    ExRig r;
    r.startLinked();
    r.panel.model.faults().badChecksum = true;   // the read-back's; the poll's C3 has none
    r.form.setTimerEnabled(false);
    r.ex.RestoreFromDeviceClick();
    r.form.setTimerEnabled(true);
    r.ex.Timer1Timer();
    // The failure ended the program's work: no poll after it, one box.
    QCOMPARE(countOf(r.panel.trace(), ">A5"), 0);
    QCOMPARE(r.host.errors, QStringList{kExchangeError});
    QCOMPARE(r.host.quitRequests, 1);
    QVERIFY(!r.form.timerEnabled());
}

void TestExchanges::exchangeEndedOncePerOutermostExchange()
{
    ExRig r;
    r.startLinked();
    QSignalSpy ended(&r.ex, &Exchanges::exchangeEnded);
    r.form.setTimerEnabled(false);
    r.ex.ProgrammingClick();
    r.form.setTimerEnabled(true);
    bool runningMidway = false;
    r.clock.after(1.0, [&] { runningMidway = r.ex.exchangeRunning(); });
    r.ex.Timer1Timer();   // programming inside the tick
    QVERIFY(runningMidway);
    QCOMPARE(ended.count(), 1);
    QVERIFY(!r.ex.exchangeRunning());
    r.ex.RestoreFromDeviceClick();
    QCOMPARE(ended.count(), 2);
}

void TestExchanges::failedWriteIsAnExchangeFailure_data()
{
    // Which exchange, and how many of its writes go out before the port
    // fails (the name "Офис" is 4 bytes: image of 4 + 283).
    QTest::addColumn<int>("exchange");   // 0 programming, 1 read-back, 2 poll
    QTest::addColumn<int>("writesOut");

    QTest::newRow("programming: the command") << 0 << 0;
    QTest::newRow("programming: the first name byte") << 0 << 1;
    QTest::newRow("programming: a setting byte") << 0 << 1 + 5 + 10;
    QTest::newRow("programming: a key byte") << 0 << 1 + 5 + 25 + 100;
    QTest::newRow("programming: the checksum") << 0 << 1 + 4 + 282;
    QTest::newRow("read-back: the command") << 1 << 0;
    QTest::newRow("poll: the command") << 2 << 0;
}

void TestExchanges::failedWriteIsAnExchangeFailure()
{
    QFETCH(int, exchange);
    QFETCH(int, writesOut);
    ExRig r;
    r.startLinked();
    r.form.settings().setObjName(QStringLiteral("Офис"));
    r.panel.writesLeft = writesOut;
    const Snapshot before(r);

    const double t0 = r.now();
    if (exchange == 0)
        r.ex.ProgrammingClick();
    else if (exchange == 1)
        r.ex.RestoreFromDeviceClick();
    else
        r.ex.Timer1Timer();

    // One "Ошибка обмена", the poll stopped, the program asked to quit; the
    // exchange wrote nothing after the failed byte and waited no more.
    QCOMPARE(r.host.errors, QStringList{kExchangeError});
    QCOMPARE(r.host.quitRequests, 1);
    QVERIFY(!r.form.timerEnabled());
    QVERIFY(r.link.ending());
    QCOMPARE(r.panel.hostBytes().size(), writesOut);
    QVERIFY(!r.panel.trace().contains(QLatin1String("dtr+")));
    QVERIFY(r.panel.programmed.isEmpty());
    QVERIFY(r.now() - t0 < writesOut * 0.03 + 0.01);
    QVERIFY(Snapshot(r) == before);
    QVERIFY(!r.link.exchangeRunning());

    // Nothing more runs.
    r.panel.clearRecord();
    r.ex.Timer1Timer();
    QVERIFY(r.panel.wire.isEmpty());
    QCOMPARE(r.host.errors.size(), 1);
}

QTEST_GUILESS_MAIN(TestExchanges)
#include "tst_exchanges.moc"
