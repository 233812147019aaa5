#pragma once
// Everything the main window shows and holds, without a single widget: the
// settings, the key table and key list, the state of the buttons, the gauge,
// the version label and the poll timer's switch; and the reactions between
// options and the key list. The widget window (TForm1) draws this state and
// forwards the user's actions to it; tests and other front ends drive it
// directly.

#include "db/ObjectDatabase.h"
#include "link/LinkForm.h"
#include "model/KeyTable.h"
#include "model/Settings.h"
#include "ui/KeyList.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace lavron3 {

// Who started a handler. Start-up and the read-back run the no-lock reaction
// with no sender; a port change runs start-up with ComPort as sender.
enum class Sender { None, WithoutLock, ComPort };

class FormState : public QObject, public LinkForm
{
    Q_OBJECT
public:
    explicit FormState(QObject *parent = nullptr);

    Settings &settings() { return m_settings; }
    const Settings &settings() const { return m_settings; }
    KeyTable &keyTable() { return m_keyTable; }
    const KeyTable &keyTable() const { return m_keyTable; }
    KeyList &keyList() { return m_keyList; }
    const KeyList &keyList() const { return m_keyList; }

    // ---- reactions between options (click handlers) ----------------------
    void FireZone3Click();
    void WithoutLockClick(Sender sender);
    // The user chose an item in a zone list: a non-zero event resets the
    // other list of the same zone to "not used".
    void zoneChange(Zone z);
    void chooseZone(Zone z, int index);  // a user's choice: select, then ZoneChange

    // ---- key list -----------------------------------------------------------
    void ShowKeySlot(int slot) override;
    // A read-back whose checksum held: the key slots, each redrawn as it is
    // filled; then the settings in an order that lets the panel's values win
    // over the reactions that setting them sets off; then every slot again.
    void applyReadBack(const ReadBackStream &stream) override;
    void UpdateKeyMark(int slot);
    void TouchMemoryClickCheck();
    void DeleteKeyClick();
    void DeleteAllClick();
    // A user's toggle of item i's check box (mouse on the box, or space on
    // the selected item): selects it, flips the box and reports the toggle.
    // A disabled item cannot be toggled.
    void toggleKeyItem(int i);
    static QString keySlotText(int slot, const KeyTable &table);

    // ---- window state that the link and the exchanges drive -----------------
    Settings &formSettings() override { return m_settings; }
    KeyTable &formKeyTable() override { return m_keyTable; }
    // The object list as collated last: the next listing collates only the
    // names that changed.
    ObjectListCache *objectListCache() { return &m_objectList; }

    bool timerEnabled() const override { return m_timer; }
    void setTimerEnabled(bool on) override;

    bool programmingEnabled() const { return m_programmingEnabled; }
    void setProgrammingEnabled(bool on) override;
    bool restoreFromDeviceEnabled() const { return m_restoreFromDeviceEnabled; }
    void setRestoreFromDeviceEnabled(bool on) override;

    bool comPortRed() const { return m_comPortRed; }
    void setComPortRed(bool red) override;
    QString comPortToolTip() const { return m_comPortToolTip; }
    void setComPortToolTip(const QString &tip) override;

    int gaugePosition() const { return m_gaugePos; }
    int gaugeMaximum() const { return m_gaugeMax; }
    void resetGauge(int maximum) override;
    void stepGauge() override;   // never beyond the maximum

    QString curVersionCaption() const { return m_curVersionCaption; }
    bool curVersionVisible() const { return m_curVersionVisible; }
    void showCurVersion(const QString &caption) override;

    // The firmware versions the read-back accepts (the SupportVer list).
    QStringList supportVer() const override { return m_supportVer; }

    int selectedKeySlot() const override { return m_keyList.selected(); }
    bool keySlotChecked(int slot) const override { return m_keyList.item(slot).checked; }
    void setSelectedKeySlot(int slot) override { m_keyList.setSelected(slot); }

    QString title() const { return m_title; }
    void setTitle(const QString &t);
    QString deleteAllCaption() const { return m_deleteAllCaption; }
    void setDeleteAllCaption(const QString &c);

signals:
    void timerEnabledChanged(bool on);
    void buttonsChanged();
    void comPortLookChanged();
    void gaugeChanged();
    void curVersionChanged();
    void captionsChanged();

private:
    Settings m_settings;
    KeyTable m_keyTable;
    KeyList m_keyList;
    ObjectListCache m_objectList;
    bool m_timer = false;
    bool m_programmingEnabled = true;
    bool m_restoreFromDeviceEnabled = true;
    bool m_comPortRed = false;
    QString m_comPortToolTip;
    int m_gaugePos = 0;
    int m_gaugeMax = 100;
    QString m_curVersionCaption = QStringLiteral("Версия  МК V02.01");
    bool m_curVersionVisible = false;
    QStringList m_supportVer = SupportedFirmwareVersions();
    QString m_title;
    QString m_deleteAllCaption;
};

} // namespace lavron3
