#pragma once
// The state that the link and the exchanges drive, without a window: the
// object's settings and key table, the poll timer's switch, the gauge and
// the selected key slot. The command line runs one exchange at a time on it.

#include "link/LinkForm.h"

#include <functional>

namespace lavron3::cli {

class CliForm : public LinkForm
{
public:
    CliForm();

    Settings &settings() { return m_settings; }
    KeyTable &keyTable() { return m_keyTable; }
    Settings &formSettings() override { return m_settings; }
    KeyTable &formKeyTable() override { return m_keyTable; }

    bool timerEnabled() const override { return m_timer; }
    void setTimerEnabled(bool on) override { m_timer = on; }
    void setProgrammingEnabled(bool) override {}
    void setRestoreFromDeviceEnabled(bool) override {}
    void setComPortRed(bool) override {}
    // The port's device and, when set-up failed, the system's reason.
    void setComPortToolTip(const QString &tip) override { m_comPortToolTip = tip; }
    QString comPortToolTip() const { return m_comPortToolTip; }

    void resetGauge(int maximum) override;
    void stepGauge() override;
    int gaugePosition() const { return m_gaugePos; }
    int gaugeMaximum() const { return m_gaugeMax; }
    // What is called after every gauge step (the progress display).
    void setGaugeDisplay(std::function<void(int position, int maximum)> display) { m_gaugeDisplay = std::move(display); }

    void showCurVersion(const QString &) override {}
    QStringList supportVer() const override;

    void ShowKeySlot(int slot) override;
    // The settings' enabled states and the key list's check marks are not
    // shown here: the read-back's values are set as they are, with no
    // reaction between them.
    void applyReadBack(const ReadBackStream &stream) override;

    int selectedKeySlot() const override { return m_selected; }
    bool keySlotChecked(int) const override { return m_armNewKey; }
    void setSelectedKeySlot(int slot) override;

    // Enrolment: the slot a presented key goes into, and its mark (armed or
    // not). keyArrived() turns true once the poll has written the slot.
    void selectEnrolSlot(int slot, bool armed);
    bool keyArrived() const { return m_keyArrived; }

private:
    Settings m_settings;
    KeyTable m_keyTable;
    std::function<void(int position, int maximum)> m_gaugeDisplay;
    bool m_timer = false;
    QString m_comPortToolTip;
    int m_gaugePos = 0;
    int m_gaugeMax = 1;
    int m_selected = -1;
    int m_enrolSlot = -1;
    bool m_armNewKey = false;
    bool m_keyArrived = false;
};

} // namespace lavron3::cli
