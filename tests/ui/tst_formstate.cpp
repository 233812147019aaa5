/*
 * Qt Test cases for FormState, the model behind the settings form: the FireZone3 and WithoutLock
 * reactions, the exclusion between a zone's opening and closing event lists, the key list built
 * from a KeyTable, and the progress gauge. Most cases start from Form, which puts the form in its
 * start-up state. They then drive it through click, setChecked, setCheckedQuiet, chooseZone,
 * ShowKeySlot, UpdateKeyMark and toggleKeyItem, and read back settings, list items and marks.
 * Marks seen here are 0xFF for an empty slot, kMarkPresent, kMarkArmed, and odd values such as 7,
 * which are shown and stored as empty.
 */
#include "model/EventNames.h"
#include "ui/FormState.h"

#include <QSignalSpy>
#include <QTest>

using namespace lavron3;

namespace {

// The form right after the first start-up: lists filled, the no-lock
// reaction run with no sender.
struct Form : FormState
{
    // The slots are cleared before the no-lock reaction runs. With Sender::None that reaction sets
    // each item's enabled and ticked state from the WithoutLock box and leaves marks alone, so
    // every mark stays 0xFF.
    Form()
    {
        settings().selectStartEvents();
        keyTable().clearSlots();
        WithoutLockClick(Sender::None);
    }
    // Code bytes count up from first, so slot(n)[6] holds first + 6, which is 0x16 with the
    // default. ShowKeySlot then rebuilds the list item from the table.
    void putKey(int slot, std::uint8_t mark, std::uint8_t first = 0x10)
    {
        KeyCode code;
        for (int b = 0; b < kCodeBytes; ++b)
            code[size_t(b)] = std::uint8_t(first + b);
        keyTable().putKey(slot, code, mark);
        ShowKeySlot(slot);
    }
};

} // namespace

class TstFormState : public QObject
{
    Q_OBJECT
private slots:
    void startUpState();
    void fireZoneReaction();
    void programmaticCheckRunsReactionOnlyOnChange();
    void noLockReactionByClick();
    void noLockReactionWithoutSenderKeepsMarks();
    void zoneExclusion_data();
    void zoneExclusion();
    void slotTexts_data();
    void slotTexts();
    void showKeySlotCheckState();
    void markDerivation();
    void toggleByUser();
    void deleteKeys();
    void oddMarkBecomesEmpty();
    void gaugeNeverPassesMaximum();
};

// At start-up the opening lists hold their preset events, the closing lists stand at 0 and the
// fire zone's list is disabled. Every key item is disabled, ticked and labelled with its two-digit
// number, and every mark is 0xFF.
void TstFormState::startUpState()
{
    Form f;
    QCOMPARE(EventNames(f.settings().zoneIndex(Zone::Zone1Open)).trimmed(), QStringLiteral("ТРЕВОГА ЗОНЫ 1"));
    QCOMPARE(EventNames(f.settings().zoneIndex(Zone::Zone2Open)).trimmed(), QStringLiteral("ТРЕВОГА ЗОНЫ 2"));
    QCOMPARE(EventNames(f.settings().zoneIndex(Zone::Zone3Open)).trimmed(), QStringLiteral("ПОЖАР В ЗОНЕ 3."));
    for (Zone z : {Zone::Zone1Close, Zone::Zone2Close, Zone::Zone3Close})
        QCOMPARE(f.settings().zoneIndex(z), 0);
    QVERIFY(!f.settings().zoneEnabled(Zone::Zone3Open));
    for (int i = 0; i < kSlotCount; ++i) {
        QVERIFY(!f.keyList().item(i).enabled);
        QVERIFY(f.keyList().item(i).checked);
        // Width 2 padded with '0', so slot 0 gives "01". Unlike keySlotText's "07 " for an empty
        // slot, the start-up text has no trailing space.
        QCOMPARE(f.keyList().item(i).text, QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0')));
        QCOMPARE(int(f.keyTable().mark(i)), 0xFF);
    }
}

// Clearing FireZone3 puts the alarm event in Zone3Open and enables that list, disables AtHomeAlone
// and enables SilentAlarm3. Ticking it again restores the fire event and reverses the rest.
void TstFormState::fireZoneReaction()
{
    Form f;
    // Set quietly, without a reaction, so the later checks show that the fire reaction disables
    // AtHomeAlone without clearing it.
    f.settings().setCheckedQuiet(Check::AtHomeAlone, true);
    f.settings().click(Check::FireZone3);   // clear it
    QCOMPARE(f.settings().zoneIndex(Zone::Zone3Open), kEventZone3Alarm);
    QVERIFY(f.settings().zoneEnabled(Zone::Zone3Open));
    QVERIFY(!f.settings().checkEnabled(Check::AtHomeAlone));
    QVERIFY(f.settings().checkEnabled(Check::SilentAlarm3));
    QVERIFY(f.settings().checked(Check::AtHomeAlone));      // state untouched

    f.settings().setZoneIndex(Zone::Zone3Close, 7);
    f.settings().click(Check::FireZone3);   // tick again
    QCOMPARE(f.settings().zoneIndex(Zone::Zone3Open), kEventZone3Fire);
    QVERIFY(!f.settings().zoneEnabled(Zone::Zone3Open));
    QVERIFY(f.settings().checkEnabled(Check::AtHomeAlone));
    QVERIFY(!f.settings().checkEnabled(Check::SilentAlarm3));
    QCOMPARE(f.settings().zoneIndex(Zone::Zone3Close), 7);  // the closing list is not touched
}

// setChecked runs a box's reaction only when the value changes. setCheckedQuiet never runs it.
void TstFormState::programmaticCheckRunsReactionOnlyOnChange()
{
    Form f;
    f.settings().setZoneIndex(Zone::Zone3Open, 5);
    f.settings().setChecked(Check::FireZone3, true);   // already ticked: nothing runs
    QCOMPARE(f.settings().zoneIndex(Zone::Zone3Open), 5);
    f.settings().setChecked(Check::FireZone3, false);  // a change: the reaction runs
    QCOMPARE(f.settings().zoneIndex(Zone::Zone3Open), kEventZone3Alarm);

    f.putKey(2, kMarkArmed);
    // WithoutLock is ticked at start-up. Clearing it quietly leaves the armed mark at 1 and item 0
    // disabled.
    f.settings().setCheckedQuiet(Check::WithoutLock, false);  // reaction switched off
    QCOMPARE(int(f.keyTable().mark(2)), 1);
    QVERIFY(!f.keyList().item(0).enabled);
}

// A click passes the box as sender, so the reaction rewrites marks. Clearing turns armed marks
// into kMarkPresent and the odd mark 7 into 0xFF. Ticking turns kMarkPresent back into kMarkArmed.
// Empty slots stay 0xFF both ways.
void TstFormState::noLockReactionByClick()
{
    Form f;
    f.putKey(0, kMarkArmed);
    f.putKey(20, kMarkArmed);
    f.keyTable().mark(5) = 7;            // odd mark from a file
    f.ShowKeySlot(5);

    f.settings().click(Check::WithoutLock);   // clear: a lock is fitted
    for (int i = 0; i < kSlotCount; ++i) {
        // With a lock only the first 16 items are enabled, yet slot 20's mark is still rewritten.
        QCOMPARE(f.keyList().item(i).enabled, i < 16);
        QVERIFY(!f.keyList().item(i).checked);
    }
    QCOMPARE(int(f.keyTable().mark(0)), int(kMarkPresent));
    QCOMPARE(int(f.keyTable().mark(20)), int(kMarkPresent));
    QCOMPARE(int(f.keyTable().mark(5)), 0xFF);
    QCOMPARE(int(f.keyTable().mark(1)), 0xFF);

    f.settings().click(Check::WithoutLock);   // tick again
    for (int i = 0; i < kSlotCount; ++i) {
        QVERIFY(!f.keyList().item(i).enabled);
        QVERIFY(f.keyList().item(i).checked);
    }
    QCOMPARE(int(f.keyTable().mark(0)), int(kMarkArmed));
    QCOMPARE(int(f.keyTable().mark(20)), int(kMarkArmed));
    QCOMPARE(int(f.keyTable().mark(1)), 0xFF);
}

// Without a sender the reaction restyles items from the box but keeps marks, so item 3 ends ticked
// while its mark is still kMarkPresent.
void TstFormState::noLockReactionWithoutSenderKeepsMarks()
{
    Form f;
    f.putKey(3, kMarkPresent);
    f.settings().setCheckedQuiet(Check::WithoutLock, false);
    f.WithoutLockClick(Sender::None);
    QVERIFY(f.keyList().item(3).enabled);
    QVERIFY(!f.keyList().item(3).checked);
    QCOMPARE(int(f.keyTable().mark(3)), int(kMarkPresent));
    f.settings().setCheckedQuiet(Check::WithoutLock, true);
    f.WithoutLockClick(Sender::None);
    QVERIFY(f.keyList().item(3).checked);
    QCOMPARE(int(f.keyTable().mark(3)), int(kMarkPresent));
}

// Each row makes a user choice in one list and checks the partner list of the same zone. The rows
// with a nonzero choice reset the partner to 0; the row choosing 0 leaves it at 12.
void TstFormState::zoneExclusion_data()
{
    QTest::addColumn<int>("list");
    QTest::addColumn<int>("choice");
    QTest::addColumn<int>("partnerBefore");
    QTest::addColumn<int>("partnerAfter");
    QTest::newRow("alarm 2 in Zone1Open resets Zone1Close") << int(Zone::Zone1Open) << 99 << 12 << 0;
    QTest::newRow("not used leaves Zone1Close") << int(Zone::Zone1Open) << 0 << 12 << 12;
    QTest::newRow("Zone2Close choice resets Zone2Open") << int(Zone::Zone2Close) << 3 << 99 << 0;
    QTest::newRow("Zone3Close choice resets Zone3Open") << int(Zone::Zone3Close) << 255 << 196 << 0;
}

void TstFormState::zoneExclusion()
{
    QFETCH(int, list);
    QFETCH(int, choice);
    QFETCH(int, partnerBefore);
    QFETCH(int, partnerAfter);
    Form f;
    const Zone z = Zone(list);
    // partner pairs a zone's opening and closing lists, such as Zone1Open with Zone1Close.
    const Zone partner = ZoneInfoOf(z).partner;
    f.settings().setZoneEnabled(z, true);
    f.settings().setZoneIndex(partner, partnerBefore);
    f.chooseZone(z, choice);
    QCOMPARE(f.settings().zoneIndex(z), choice);
    QCOMPARE(f.settings().zoneIndex(partner), partnerAfter);
    // A value set by the program is never tested against the other list.
    f.settings().setZoneIndex(partner, 9);
    f.settings().setZoneIndex(z, 10);
    QCOMPARE(f.settings().zoneIndex(partner), 9);
}

// For marks 0 and 1 the text is the two-digit number, two spaces and the code bytes last first in
// upper-case hex: 2 + 2 + 20 = 24 characters. Other marks give the number and one space, 3
// characters.
void TstFormState::slotTexts_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("mark");
    QTest::addColumn<QString>("text");
    QTest::newRow("slot 5 key") << 4 << 1 << QStringLiteral("05  0A 06 05 04 03 02 01");
    QTest::newRow("slot 5 unmarked key") << 4 << 0 << QStringLiteral("05  0A 06 05 04 03 02 01");
    QTest::newRow("slot 7 empty") << 6 << 255 << QStringLiteral("07 ");
    QTest::newRow("slot 32 odd mark") << 31 << 7 << QStringLiteral("32 ");
}

void TstFormState::slotTexts()
{
    QFETCH(int, slot);
    QFETCH(int, mark);
    QFETCH(QString, text);
    // keySlotText is called through the class and reads only the table, so no form is needed.
    KeyTable t;
    t.putKey(slot, KeyCode{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0A}, std::uint8_t(mark));
    const QString shown = FormState::keySlotText(slot, t);
    QCOMPARE(shown, text);
    QCOMPARE(shown.size(), mark <= 1 ? 24 : 3);
}

// ShowKeySlot ticks an enabled item whose mark is 1, but shows a disabled item clear even when its
// key is armed.
void TstFormState::showKeySlotCheckState()
{
    Form f;
    f.putKey(1, kMarkArmed);                 // disabled item: shown clear
    QVERIFY(!f.keyList().item(1).checked);
    f.settings().click(Check::WithoutLock);    // marks become 0
    f.keyTable().mark(1) = kMarkArmed;
    f.ShowKeySlot(1);                        // enabled item, mark 1: ticked
    QVERIFY(f.keyList().item(1).checked);
    f.keyTable().mark(20) = kMarkArmed;        // item 21 is disabled with a lock
    f.ShowKeySlot(20);
    QVERIFY(!f.keyList().item(20).checked);
}

// UpdateKeyMark writes only the mark byte, from the item's text and box. "03 ABCDEF" has 9
// characters and gives 0xFF though ticked. "03 ABCDEFG" has 10, so the clear box gives 0.
void TstFormState::markDerivation()
{
    Form f;
    f.settings().click(Check::WithoutLock);
    f.putKey(2, kMarkPresent);
    f.keyList().setChecked(2, true);
    f.UpdateKeyMark(2);
    QCOMPARE(int(f.keyTable().mark(2)), 1);
    // Text of at most 9 characters means empty, whatever the box says.
    f.keyList().setText(2, QStringLiteral("03 ABCDEF"));
    f.UpdateKeyMark(2);
    QCOMPARE(int(f.keyTable().mark(2)), 0xFF);
    f.keyList().setText(2, QStringLiteral("03 ABCDEFG"));
    f.keyList().setChecked(2, false);
    f.UpdateKeyMark(2);
    QCOMPARE(int(f.keyTable().mark(2)), 0);
    QCOMPARE(int(f.keyTable().slot(2)[0]), 0x10);   // code bytes untouched
}

// toggleKeyItem leaves a disabled item's selection and box unchanged. On an enabled item it
// selects it, flips the box and updates the mark, so kMarkPresent goes to 1 and back to 0. An
// empty slot's short text keeps 0xFF.
void TstFormState::toggleByUser()
{
    Form f;
    f.toggleKeyItem(3);                     // all disabled under no-lock
    QCOMPARE(f.keyList().selected(), -1);
    QVERIFY(f.keyList().item(3).checked);

    f.settings().click(Check::WithoutLock);
    f.putKey(3, kMarkPresent);
    f.toggleKeyItem(3);
    QCOMPARE(f.keyList().selected(), 3);
    QVERIFY(f.keyList().item(3).checked);
    QCOMPARE(int(f.keyTable().mark(3)), 1);
    f.toggleKeyItem(3);
    QCOMPARE(int(f.keyTable().mark(3)), 0);

    f.toggleKeyItem(4);                     // empty slot: box ticked, mark stays 255
    QVERIFY(f.keyList().item(4).checked);
    QCOMPARE(int(f.keyTable().mark(4)), 0xFF);
    f.toggleKeyItem(17);                    // slot 18 is disabled with a lock
    QCOMPARE(f.keyList().selected(), 4);
}

// Emptying a slot sets the mark to 0xFF and the text to the number and a space, but keeps the code
// bytes, so slot 0 still ends in 0x16. With nothing selected, DeleteKeyClick leaves the table as
// it was.
void TstFormState::deleteKeys()
{
    Form f;
    f.putKey(0, kMarkArmed);
    f.putKey(9, kMarkPresent);
    // bytes is the table's whole raw content, so this one comparison covers marks and codes.
    const auto before = f.keyTable().bytes;
    f.DeleteKeyClick();                     // nothing selected
    QCOMPARE(f.keyTable().bytes, before);

    f.keyList().setSelected(9);
    f.DeleteKeyClick();
    QCOMPARE(int(f.keyTable().mark(9)), 0xFF);
    QCOMPARE(int(f.keyTable().slot(9)[0]), 0x10);   // only the mark changes
    QCOMPARE(f.keyList().item(9).text, QStringLiteral("10 "));

    f.settings().click(Check::WithoutLock);
    f.DeleteAllClick();
    for (int i = 0; i < kSlotCount; ++i) {
        QCOMPARE(int(f.keyTable().mark(i)), 0xFF);
        QCOMPARE(f.keyList().item(i).text, QStringLiteral("%1 ").arg(i + 1, 2, 10, QLatin1Char('0')));
        QVERIFY(!f.keyList().item(i).checked);
    }
    QCOMPARE(int(f.keyTable().slot(0)[6]), 0x16);
}

// Mark 7 shows as an empty slot, and both a toggle and a WithoutLock click store it as 0xFF.
void TstFormState::oddMarkBecomesEmpty()
{
    Form f;
    f.settings().click(Check::WithoutLock);
    f.putKey(6, 7);
    QCOMPARE(f.keyList().item(6).text, QStringLiteral("07 "));
    f.toggleKeyItem(6);
    QCOMPARE(int(f.keyTable().mark(6)), 0xFF);

    f.putKey(8, 7);
    f.settings().click(Check::WithoutLock);
    QCOMPARE(int(f.keyTable().mark(8)), 0xFF);
}

// A plain FormState is used because the gauge needs no start-up state. After resetGauge(3), five
// steps stop at 3 and gaugeChanged fires three times, so a step taken at the maximum emits
// nothing.
void TstFormState::gaugeNeverPassesMaximum()
{
    FormState f;
    f.resetGauge(3);
    QSignalSpy spy(&f, &FormState::gaugeChanged);
    for (int i = 0; i < 5; ++i)
        f.stepGauge();
    QCOMPARE(f.gaugePosition(), 3);
    QCOMPARE(spy.count(), 3);
}

QTEST_GUILESS_MAIN(TstFormState)
#include "tst_formstate.moc"
