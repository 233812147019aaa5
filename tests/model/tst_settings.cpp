/*
 * Tests the settings model's spin fields, check boxes and zone indexes, and the key table, with no
 * GUI. Each X_data method builds a table of rows. Its paired test fetches one row, builds a fresh
 * Settings or KeyTable, drives it through calls such as setValue, typeText, leaveField, stepField
 * or putKey, and compares what it reads back. The rows fix the model's rules: values set by the
 * program are clamped to [min, max], and typed text is kept as typed until the field loses focus.
 * Arrows step from the current value and clamp, and a change signal fires only when the shown
 * value changes.
 */
#include "model/KeyTable.h"
#include "model/Settings.h"

#include <QSignalSpy>
#include <QTest>

using namespace lavron3;

// Registers Spin as a metatype so a QTest column can carry it and QFETCH can read it back.
Q_DECLARE_METATYPE(lavron3::Spin)

class TstSettings : public QObject
{
    Q_OBJECT
private slots:
    // QTest runs each private slot as a test function, and a slot named X_data supplies the rows
    // for X.
    void ranges_data();
    void ranges();
    void programSetClamps_data();
    void programSetClamps();
    void nonIntegerReadsMin_data();
    void nonIntegerReadsMin();
    void typedTextKeptUntilFocusLeaves_data();
    void typedTextKeptUntilFocusLeaves();
    void arrowsStepAndClamp_data();
    void arrowsStepAndClamp();
    void typableKeys();
    void changeSignalOnlyOnRealChange();
    void checkDefaultsAndReactions();
    void zoneIndexRange();
    void forbiddenNameChars();
    void keyTableStartValues();
    void putKey_data();
    void putKey();
};

// Each row pins one Spin's bounds, step and start value as SpinInfoOf reports them. For example,
// GlitchDelay runs from 0 to 5000 in steps of 20 and starts at 500.
void TstSettings::ranges_data()
{
    QTest::addColumn<Spin>("spin");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("def");
    QTest::newRow("DevNumber") << Spin::DevNumber << 1 << 32 << 1 << 1;
    QTest::newRow("GlitchDelay") << Spin::GlitchDelay << 0 << 5000 << 20 << 500;
    QTest::newRow("ArmDelay") << Spin::ArmDelay << 2 << 500 << 2 << 30;
    QTest::newRow("DisarmDelay") << Spin::DisarmDelay << 2 << 500 << 2 << 30;
    QTest::newRow("IgnoreRepTime") << Spin::IgnoreRepTime << 0 << 500 << 2 << 180;
    QTest::newRow("SirenTime") << Spin::SirenTime << 2 << 500 << 2 << 120;
    QTest::newRow("LockTime") << Spin::LockTime << 1 << 50 << 1 << 4;
    QTest::newRow("ComPort") << Spin::ComPort << 1 << 9 << 1 << 1;
}

void TstSettings::ranges()
{
    QFETCH(Spin, spin);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, step);
    QFETCH(int, def);
    const SpinInfo &s = SpinInfoOf(spin);
    QCOMPARE(s.min, min);
    QCOMPARE(s.max, max);
    QCOMPARE(s.step, step);
    QCOMPARE(s.windowDefault, def);
    // A fresh Settings must show each field at its windowDefault, so the table and the model
    // agree.
    Settings settings;
    QCOMPARE(settings.value(spin), def);
}

// Six rows per Spin probe the clamp from both sides: one past each bound, each bound itself, 2^40
// and INT32_MIN. The set value travels as qint64 so that inputs outside int reach setValue.
void TstSettings::programSetClamps_data()
{
    QTest::addColumn<Spin>("spin");
    QTest::addColumn<qint64>("set");
    QTest::addColumn<int>("shown");
    for (int i = 0; i < kSpinCount; ++i) {
        const Spin sp = Spin(i);
        const SpinInfo &s = SpinInfoOf(sp);
        QTest::addRow("%s below", s.name) << sp << qint64(s.min) - 1 << s.min;
        QTest::addRow("%s min", s.name) << sp << qint64(s.min) << s.min;
        QTest::addRow("%s max", s.name) << sp << qint64(s.max) << s.max;
        QTest::addRow("%s above", s.name) << sp << qint64(s.max) + 1 << s.max;
        // 2^40 = 1099511627776 does not fit in 32 bits, and the row still expects max, so the
        // value must not wrap before it is clamped.
        QTest::addRow("%s huge", s.name) << sp << (qint64(1) << 40) << s.max;
        QTest::addRow("%s very negative", s.name) << sp << qint64(INT32_MIN) << s.min;
    }
    QTest::newRow("bounce 6000 shows 5000") << Spin::GlitchDelay << qint64(6000) << 5000;
    QTest::newRow("bounce -5 shows 0") << Spin::GlitchDelay << qint64(-5) << 0;
    // Clamping does not snap to the step: 7 lies within ArmDelay's range of 2 to 500 but is not a
    // multiple of its step 2, and it is still shown as 7.
    QTest::newRow("arm 7 not a multiple of step") << Spin::ArmDelay << qint64(7) << 7;
}

void TstSettings::programSetClamps()
{
    QFETCH(Spin, spin);
    QFETCH(qint64, set);
    QFETCH(int, shown);
    Settings s;
    // Both the number and the shown text must reflect the clamp. For example, GlitchDelay set to
    // 6000 reads 5000 and shows "5000".
    s.setValue(spin, set);
    QCOMPARE(s.value(spin), shown);
    QCOMPARE(s.text(spin), QString::number(shown));
}

// Text that is not a 32-bit integer reads as the field's min while the text itself is kept. The
// cases are empty text, a lone minus, a decimal, and 99999999999, which is above INT32_MAX.
void TstSettings::nonIntegerReadsMin_data()
{
    QTest::addColumn<Spin>("spin");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("read");
    for (int i = 0; i < kSpinCount; ++i) {
        const SpinInfo &s = SpinInfoOf(Spin(i));
        QTest::addRow("%s empty", s.name) << Spin(i) << QString() << s.min;
        QTest::addRow("%s minus alone", s.name) << Spin(i) << QStringLiteral("-") << s.min;
        QTest::addRow("%s decimal", s.name) << Spin(i) << QStringLiteral("1.5") << s.min;
        QTest::addRow("%s beyond 32 bits", s.name) << Spin(i) << QStringLiteral("99999999999") << s.min;
    }
    // A typed integer is read as typed while the field has the focus.
    QTest::newRow("typed out of range") << Spin::ArmDelay << QStringLiteral("600") << 600;
    // A leading plus is accepted: "+40" reads 40.
    QTest::newRow("typed signed") << Spin::GlitchDelay << QStringLiteral("+40") << 40;
}

void TstSettings::nonIntegerReadsMin()
{
    QFETCH(Spin, spin);
    QFETCH(QString, text);
    QFETCH(int, read);
    Settings s;
    // typeText keeps the text verbatim, and value parses it without clamping, so "600" in ArmDelay
    // reads 600 although max is 500.
    s.typeText(spin, text);
    QCOMPARE(s.text(spin), text);
    QCOMPARE(s.value(spin), read);
}

// Leaving the field turns an integer that was typed into a clamped value: for ArmDelay 600 becomes
// 500 and 1 becomes 2, and for DevNumber -3 becomes 1. A value in range is kept even when it is
// off the step, and empty text stays empty.
void TstSettings::typedTextKeptUntilFocusLeaves_data()
{
    QTest::addColumn<Spin>("spin");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("afterLeave");
    QTest::newRow("arm 7 stays 7") << Spin::ArmDelay << QStringLiteral("7") << QStringLiteral("7");
    QTest::newRow("arm 600 becomes 500") << Spin::ArmDelay << QStringLiteral("600") << QStringLiteral("500");
    QTest::newRow("arm 1 becomes 2") << Spin::ArmDelay << QStringLiteral("1") << QStringLiteral("2");
    QTest::newRow("dev -3 becomes 1") << Spin::DevNumber << QStringLiteral("-3") << QStringLiteral("1");
    QTest::newRow("empty stays empty") << Spin::DevNumber << QString() << QString();
}

void TstSettings::typedTextKeptUntilFocusLeaves()
{
    QFETCH(Spin, spin);
    QFETCH(QString, typed);
    QFETCH(QString, afterLeave);
    Settings s;
    s.typeText(spin, typed);
    QCOMPARE(s.text(spin), typed);
    // leaveField is the point where typed text is clamped; before it the text must be untouched.
    s.leaveField(spin);
    QCOMPARE(s.text(spin), afterLeave);
}

// Each row presses one arrow once. GlitchDelay's default 500 goes up by 20 to 520, and 4990 + 20
// clamps to 5000. ArmDelay 7 goes down to 5 without snapping to a multiple of 2, and 3 − 2 = 1
// clamps up to the min 2.
void TstSettings::arrowsStepAndClamp_data()
{
    QTest::addColumn<Spin>("spin");
    QTest::addColumn<QVariant>("start");   // none: the default; a number: set by the program; a text: typed
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("value");
    QTest::newRow("bounce 500 up") << Spin::GlitchDelay << QVariant() << 1 << 520;
    QTest::newRow("bounce 4990 up to the top") << Spin::GlitchDelay << QVariant(4990) << 1 << 5000;
    QTest::newRow("arm 7 down by a step") << Spin::ArmDelay << QVariant(7) << -1 << 5;
    QTest::newRow("arm 3 down to the bottom") << Spin::ArmDelay << QVariant(3) << -1 << 2;
    // An empty field reads as Min; the arrow goes on from there.
    QTest::newRow("empty device up") << Spin::DevNumber << QVariant(QString()) << 1 << 2;
}

void TstSettings::arrowsStepAndClamp()
{
    QFETCH(Spin, spin);
    QFETCH(QVariant, start);
    QFETCH(int, direction);
    QFETCH(int, value);
    Settings s;
    // The QString test must come first, because a QString variant is also valid and would
    // otherwise go to setValue. An invalid QVariant leaves the window default in place.
    if (start.typeId() == QMetaType::QString)
        s.typeText(spin, start.toString());
    else if (start.isValid())
        s.setValue(spin, start.toInt());
    s.stepField(spin, direction);
    QCOMPARE(s.value(spin), value);
}

void TstSettings::typableKeys()
{
    for (QChar c : QStringLiteral("0123456789+-."))
        QVERIFY(SpinField::isTypable(c));
    // The optional second argument names the decimal separator, so ',' passes only when it is that
    // separator.
    QVERIFY(SpinField::isTypable(QChar(8)));  // backspace
    QVERIFY(!SpinField::isTypable(QLatin1Char('\r')));
    QVERIFY(!SpinField::isTypable(QLatin1Char('a')));
    QVERIFY(!SpinField::isTypable(QLatin1Char(' ')));
    QVERIFY(SpinField::isTypable(QLatin1Char(','), QLatin1Char(',')));
    QVERIFY(!SpinField::isTypable(QLatin1Char(','), QLatin1Char('.')));
    // Digits of other scripts are digits to Unicode but no integer here.
    for (char16_t c : {u'\u0661', u'\u0967', u'\uFF11', u'\u00B2'})
        QVERIFY(!SpinField::isTypable(QChar(c)));
    // Text that may stand in a field: no control character in it.
    QVERIFY(SpinField::isTypableText(u"-12,5", QLatin1Char(',')));
    // An empty string passes, so a cleared field is allowed text.
    QVERIFY(SpinField::isTypableText(u""));
    // A tab, or one of the digits the loop above rejects, makes the whole text fail.
    QVERIFY(!SpinField::isTypableText(u"1\t2"));
    QVERIFY(!SpinField::isTypableText(u"12\u0661"));
}

// Only one of these calls changes the shown value. Setting 1 when 1 is shown, setting 15 when 9 is
// already shown, and stepping up at the top leave it as it is, so only the change from 1 to 9
// emits spinChanged.
void TstSettings::changeSignalOnlyOnRealChange()
{
    Settings s;
    QSignalSpy spy(&s, &Settings::spinChanged);
    s.setValue(Spin::ComPort, 1);       // already 1
    s.setValue(Spin::ComPort, 12);      // shows 9
    s.setValue(Spin::ComPort, 15);      // still 9
    s.stepField(Spin::ComPort, 1);      // at the top
    QCOMPARE(spy.count(), 1);
    QCOMPARE(s.value(Spin::ComPort), 9);
}

void TstSettings::checkDefaultsAndReactions()
{
    Settings s;
    // The expected start state of each check, in Check order.
    const bool ticked[kCheckCount] = {true, true, false, false, true, true, false, false, false, false, true, false, false};
    for (int i = 0; i < kCheckCount; ++i) {
        QCOMPARE(s.checked(Check(i)), ticked[i]);
        QCOMPARE(s.checkEnabled(Check(i)), Check(i) != Check::SilentAlarm3);
    }
    QVERIFY(!s.zoneEnabled(Zone::Zone3Open));

    QList<Check> reactions;
    // The reaction runs only for a real change made through setChecked or click. setCheckedQuiet
    // changes the state without it, and setting the same state or clicking a disabled check runs
    // nothing.
    s.setClickReaction([&](Check c) { reactions.append(c); });
    s.setChecked(Check::FireZone3, true);     // no change: no reaction
    s.setChecked(Check::FireZone3, false);
    s.setCheckedQuiet(Check::WithoutLock, false);
    s.click(Check::Console);
    s.setCheckEnabled(Check::DoorBell, false);
    s.click(Check::DoorBell);                 // disabled: the click does nothing
    QCOMPARE(reactions, (QList<Check>{Check::FireZone3, Check::Console}));
    QVERIFY(!s.checked(Check::WithoutLock));
    QVERIFY(s.checked(Check::Console));
    QVERIFY(!s.checked(Check::DoorBell));
}

// A zone index holds -1 for empty, or 0 to 255; 256 and -7 both turn it to -1. All four calls
// change the index (255, then -1, then 0, then -1), hence four signals.
void TstSettings::zoneIndexRange()
{
    Settings s;
    QCOMPARE(s.zoneIndex(Zone::Zone1Open), -1);   // empty until filled
    QSignalSpy spy(&s, &Settings::zoneIndexChanged);
    s.setZoneIndex(Zone::Zone1Open, 255);
    QCOMPARE(s.zoneIndex(Zone::Zone1Open), 255);
    s.setZoneIndex(Zone::Zone1Open, 256);
    QCOMPARE(s.zoneIndex(Zone::Zone1Open), -1);
    s.setZoneIndex(Zone::Zone1Open, 0);
    s.setZoneIndex(Zone::Zone1Open, -7);
    QCOMPARE(s.zoneIndex(Zone::Zone1Open), -1);
    QCOMPARE(spy.count(), 4);
}

void TstSettings::forbiddenNameChars()
{
    // Iterating a u"" literal also visits its terminating NUL, hence the if (c) guard.
    for (char16_t c : u"\"';=[]")
        if (c)
            QVERIFY(IsForbiddenNameChar(c));
    // The others must be allowed, including the two non-ASCII characters and a tab.
    for (char16_t c : u"aZ 09-_.,!?()\u2116\u0416\t")
        if (c)
            QVERIFY(!IsForbiddenNameChar(c));
}

// A new KeyTable has every slot byte at 0xFF and a zeroed enrolment buffer. Slot 0 starts absent;
// mark(3) set to kMarkPresent makes slot 3 present, and the value 7 does not.
void TstSettings::keyTableStartValues()
{
    KeyTable t;
    for (int i = 0; i < kSlotBytes; ++i)
        QCOMPARE(int(t.bytes[i]), 0xFF);
    for (int i = 0; i < kSlotSize; ++i)
        QCOMPARE(int(t.enrolment()[i]), 0);
    QVERIFY(!t.present(0));
    t.mark(3) = kMarkPresent;
    QVERIFY(t.present(3));
    t.mark(3) = 7;
    QVERIFY(!t.present(3));
}

// Each row gives the table before the put (empty, full, or with one slot already held), the slot
// and mark to put, and whether putKey accepts them. Slot 31 is accepted and slots -1 and 32 are
// refused.
void TstSettings::putKey_data()
{
    QTest::addColumn<bool>("full");       // every slot holds a key beforehand
    QTest::addColumn<int>("heldSlot");    // a slot that holds a key beforehand (-1: none)
    QTest::addColumn<bool>("sameCode");   // ... the very code that is put
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("mark");
    QTest::addColumn<bool>("put");
    QTest::newRow("free slot, armed") << false << -1 << false << 4 << int(KeyMark(true)) << true;
    QTest::newRow("free slot, not marked") << false << -1 << false << 4 << int(KeyMark(false)) << true;
    QTest::newRow("first slot") << false << -1 << false << 0 << 1 << true;
    QTest::newRow("held slot is replaced") << false << 4 << false << 4 << 0 << true;
    // A code already held in slot 0 may be put into slot 4 as well; the duplicate is not refused.
    QTest::newRow("same key in a second slot") << false << 0 << true << 4 << 1 << true;
    QTest::newRow("last slot of a full table") << true << -1 << false << 31 << 1 << true;
    // putKey stores any mark byte as given, 7 and 0xFF included, though present() then reads
    // false.
    QTest::newRow("odd mark stored, slot empty") << false << -1 << false << 7 << 7 << true;
    QTest::newRow("empty mark") << false << 4 << false << 4 << 0xFF << true;
    QTest::newRow("slot -1") << false << -1 << false << -1 << 1 << false;
    QTest::newRow("slot 33 of a full table") << true << -1 << false << 32 << 1 << false;
}

// A key is put into one slot, mark byte last; every other byte of the table
// (the other slots, the enrolment buffer) stays as it was.
void TstSettings::putKey()
{
    QFETCH(bool, full);
    QFETCH(int, heldSlot);
    QFETCH(bool, sameCode);
    QFETCH(int, slot);
    QFETCH(int, mark);
    QFETCH(bool, put);
    const KeyCode code{0x01, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0x07};
    KeyTable t;
    std::uint8_t *buffer = t.enrolment();
    // Distinct bytes from 0x50 upward fill the enrolment buffer, so a put that touched it would
    // fail the byte-by-byte check.
    for (int i = 0; i < kSlotSize; ++i)
        buffer[i] = std::uint8_t(0x50 + i);
    if (full) {
        for (int s = 0; s < kSlotCount; ++s)
            QVERIFY(t.putKey(s, KeyCode{std::uint8_t(s), 2, 3, 4, 5, 6, 7}, kMarkPresent));
    }
    if (heldSlot >= 0)
        QVERIFY(t.putKey(heldSlot, sameCode ? code : KeyCode{9, 9, 9, 9, 9, 9, 9}, kMarkArmed));
    // A copy of the whole table after setup is the baseline the put is compared against.
    const KeyTable before = t;

    QCOMPARE(t.putKey(slot, code, std::uint8_t(mark)), put);

    // i / kSlotSize gives the slot a byte belongs to and i % kSlotSize its offset within it.
    // Outside the slot that was put, every byte equals the baseline; inside it, the kMarkByte
    // offset holds the mark and the other offsets hold the code in order.
    for (int i = 0; i < kKeyTableSize; ++i) {
        const bool inSlot = put && i / kSlotSize == slot;
        if (!inSlot) {
            QCOMPARE(t.bytes[size_t(i)], before.bytes[size_t(i)]);
        } else if (i % kSlotSize == kMarkByte) {
            QCOMPARE(int(t.bytes[size_t(i)]), mark);
        } else {
            QCOMPARE(t.bytes[size_t(i)], code[size_t(i % kSlotSize)]);
        }
    }
    if (put)
        QCOMPARE(t.present(slot), mark == kMarkArmed || mark == kMarkPresent);
    // The slot that already held the code must still hold it, which shows the put left other slots
    // alone.
    if (sameCode)
        QVERIFY(std::equal(code.begin(), code.end(), t.slot(heldSlot)));   // both slots hold it
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TstSettings)
#include "tst_settings.moc"
