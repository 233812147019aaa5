/*
 * Keeps the main window's logic state and the reactions between its parts. The key marks live in
 * m_keyTable, and ShowKeySlot copies them into m_keyList's texts and check boxes. User toggles
 * flow back through UpdateKeyMark. The settings' click reaction routes the WithoutLock and
 * FireZone3 checks to their handlers. The window-state setters store a value and emit their signal
 * only when it changes, so the widgets redraw only on real change.
 */
#include "FormState.h"

#include "model/EventNames.h"
#include "model/Hex.h"

namespace lavron3 {

FormState::FormState(QObject *parent)
    : QObject(parent)
{
    // Only these two checks have reactions; clicks on any other check do nothing here.
    m_settings.setClickReaction([this](Check c) {
        if (c == Check::WithoutLock)
            WithoutLockClick(Sender::WithoutLock);
        else if (c == Check::FireZone3)
            FireZone3Click();
    });
}

// ---- reactions --------------------------------------------------------------

void FormState::FireZone3Click()
{
    const bool fire = m_settings.checked(Check::FireZone3);
    // With fire on, the zone 3 "open" list is forced to the fire event and disabled. AtHomeAlone
    // is enabled only with fire, and SilentAlarm3 only without it.
    m_settings.setZoneIndex(Zone::Zone3Open, fire ? kEventZone3Fire : kEventZone3Alarm);
    m_settings.setZoneEnabled(Zone::Zone3Open, !fire);
    m_settings.setCheckEnabled(Check::AtHomeAlone, fire);
    m_settings.setCheckEnabled(Check::SilentAlarm3, !fire);
}

void FormState::WithoutLockClick(Sender sender)
{
    const bool noLock = m_settings.checked(Check::WithoutLock);
    for (int i = 0; i < kSlotCount; ++i) {
        // With no lock, every slot is disabled and checked. Otherwise slots 0–15 are enabled and
        // slots from 16 on are disabled.
        m_keyList.setEnabled(i, noLock ? false : i < 16);
        m_keyList.setChecked(i, noLock);
        // Only a user's click rewrites the table's marks from the list. With Sender::None, as in
        // the read-back, the marks read from the device are kept.
        if (sender == Sender::WithoutLock)
            UpdateKeyMark(i);
    }
    emit m_keyList.repaintRequested();
}

void FormState::applyReadBack(const ReadBackStream &stream)
{
    for (int s = 0; s < kSlotCount; ++s) {
        std::array<std::uint8_t, kSlotSize> slot{};
        for (int i = 0; i < kSlotSize; ++i)
            slot[size_t(KeyImageIndex(i))] = stream.keyImage[size_t(s * kSlotSize + i)];
        // The mark is taken from the reordered slot, at kMarkByte.
        m_keyTable.putKey(s, slot.data(), slot[kMarkByte]);
        ShowKeySlot(s);
    }

    const DecodedSettings d = DecodeSettingBytes(stream.held);
    auto flag = [&](Check c) { return d.flags[size_t(c)]; };
    m_settings.setValue(Spin::DevNumber, d.devNumber);
    for (Check c : {Check::AC_Check, Check::OpenWhenDisarm, Check::Console, Check::InverseLock, Check::SilentArm})
        m_settings.setChecked(c, flag(c));
    // WithoutLock without its click reaction (which would rewrite the marks
    // just read), then its interlock alone.
    m_settings.setCheckedQuiet(Check::WithoutLock, flag(Check::WithoutLock));
    WithoutLockClick(Sender::None);
    for (Check c : {Check::AcciOpenDoor, Check::DoorBell, Check::SpectraSim, Check::ArmCheckZone1})
        m_settings.setChecked(c, flag(c));
    m_settings.setChecked(Check::FireZone3, flag(Check::FireZone3));
    // The reaction runs here before AtHomeAlone and SilentAlarm3 are set, so the enabling it
    // chooses is already in place when their flags arrive.
    FireZone3Click();
    for (Check c : {Check::AtHomeAlone, Check::SilentAlarm3})
        m_settings.setChecked(c, flag(c));
    d.applyTimingsTo(m_settings);
    // The zone triple decides FireZone3 in the end.
    m_settings.setChecked(Check::FireZone3, d.fireZone3ByTriple);
    // Last, so that they override what the FireZone3 reactions selected.
    for (int z = 0; z < kZoneCount; ++z)
        m_settings.setZoneIndex(Zone(z), d.zoneIndex[size_t(z)]);

    // The second pass is needed because WithoutLockClick changed the items' enabled state, and
    // ShowKeySlot's check depends on it.
    for (int s = 0; s < kSlotCount; ++s)
        ShowKeySlot(s);
}

void FormState::zoneChange(Zone z)
{
    // Choosing 0 leaves the partner list as it is. Any other event resets the partner to 0.
    if (m_settings.zoneIndex(z) != 0)
        m_settings.setZoneIndex(ZoneInfoOf(z).partner, 0);
}

void FormState::chooseZone(Zone z, int index)
{
    // Out-of-range indices and disabled zones are ignored, so a disabled list cannot be changed by
    // the user.
    if (index < 0 || index >= kEventCount || !m_settings.zoneEnabled(z))
        return;
    m_settings.setZoneIndex(z, index);
    zoneChange(z);
}

// ---- key list ---------------------------------------------------------------

QString FormState::keySlotText(int slot, const KeyTable &table)
{
    // Slot 4 gives "05 ". A present key adds a second space and its code text.
    QString text = QStringLiteral("%1 ").arg(slot + 1, 2, 10, QLatin1Char('0'));
    if (table.present(slot))
        text += QLatin1Char(' ') + KeyCodeText(table.slot(slot));
    return text;
}

void FormState::ShowKeySlot(int slot)
{
    if (slot < 0 || slot >= kSlotCount)
        return;
    // A box shows checked only for an armed mark on an enabled item, so disabled slots appear
    // unchecked whatever their mark.
    m_keyList.setChecked(slot, m_keyTable.mark(slot) == kMarkArmed && m_keyList.item(slot).enabled);
    m_keyList.setText(slot, keySlotText(slot, m_keyTable));
}

void FormState::UpdateKeyMark(int slot)
{
    if (slot < 0 || slot >= kSlotCount)
        return;
    const KeyItem &item = m_keyList.item(slot);
    // A text of at most 9 characters, such as the bare "05 ", counts as no key and marks the slot
    // empty. Otherwise the check box becomes the mark.
    if (item.text.size() <= 9)
        m_keyTable.mark(slot) = kMarkEmpty;
    else
        m_keyTable.mark(slot) = KeyMark(item.checked);
}

void FormState::TouchMemoryClickCheck()
{
    // With no selection the slot is -1, which UpdateKeyMark rejects.
    UpdateKeyMark(m_keyList.selected());
}

void FormState::DeleteKeyClick()
{
    const int s = m_keyList.selected();
    if (s < 0)
        return;
    m_keyTable.mark(s) = kMarkEmpty;
    ShowKeySlot(s);
}

void FormState::DeleteAllClick()
{
    for (int s = 0; s < kSlotCount; ++s) {
        m_keyTable.mark(s) = kMarkEmpty;
        ShowKeySlot(s);
    }
}

void FormState::toggleKeyItem(int i)
{
    if (i < 0 || i >= kSlotCount || !m_keyList.item(i).enabled)
        return;
    m_keyList.setSelected(i);
    // The check is flipped in the list first, because UpdateKeyMark reads the new state from the
    // item.
    m_keyList.setChecked(i, !m_keyList.item(i).checked);
    TouchMemoryClickCheck();
}

// ---- window state -------------------------------------------------------------

void FormState::setTimerEnabled(bool on)
{
    if (m_timer == on)
        return;
    m_timer = on;
    emit timerEnabledChanged(on);
}

void FormState::setProgrammingEnabled(bool on)
{
    if (m_programmingEnabled == on)
        return;
    m_programmingEnabled = on;
    emit buttonsChanged();
}

void FormState::setRestoreFromDeviceEnabled(bool on)
{
    if (m_restoreFromDeviceEnabled == on)
        return;
    m_restoreFromDeviceEnabled = on;
    emit buttonsChanged();
}

void FormState::setComPortRed(bool red)
{
    if (m_comPortRed == red)
        return;
    m_comPortRed = red;
    emit comPortLookChanged();
}

void FormState::setComPortToolTip(const QString &tip)
{
    if (m_comPortToolTip == tip)
        return;
    m_comPortToolTip = tip;
    emit comPortLookChanged();
}

void FormState::resetGauge(int maximum)
{
    // A maximum of 0 or less becomes 1, so the gauge always has at least one step.
    m_gaugeMax = maximum > 0 ? maximum : 1;
    m_gaugePos = 0;
    emit gaugeChanged();
}

void FormState::stepGauge()
{
    if (m_gaugePos >= m_gaugeMax)
        return;
    ++m_gaugePos;
    emit gaugeChanged();
}

void FormState::showCurVersion(const QString &caption)
{
    // Unlike the setters above, this emits even when the caption is unchanged.
    m_curVersionCaption = caption;
    m_curVersionVisible = true;
    emit curVersionChanged();
}

void FormState::setTitle(const QString &t)
{
    m_title = t;
    emit captionsChanged();
}

void FormState::setDeleteAllCaption(const QString &c)
{
    m_deleteAllCaption = c;
    emit captionsChanged();
}

} // namespace lavron3
