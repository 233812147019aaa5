#pragma once
// What the link and the exchanges read and drive of the window's state: the
// object's settings and key table, the poll timer's switch, the two device
// buttons, the look of the ComPort field, the gauge, the version label, the
// selection and check boxes of the key list, and the showing of a
// read-back. The window's state (FormState) implements it; a front end
// without a window implements it with plain values.

#include "link/ConfigImage.h"
#include "model/KeyTable.h"
#include "model/Settings.h"

#include <QString>
#include <QStringList>

namespace lavron3 {

// The panel firmware versions that the read-back accepts, in the order of
// the window's SupportVer list.
inline QStringList SupportedFirmwareVersions()
{
    return {QStringLiteral("V02.02"), QStringLiteral("V02.03"), QStringLiteral("V02.04")};
}

class LinkForm
{
public:
    virtual ~LinkForm() = default;

    virtual Settings &formSettings() = 0;
    virtual KeyTable &formKeyTable() = 0;

    // The poll timer's enabled state: the link's idle flag.
    virtual bool timerEnabled() const = 0;
    virtual void setTimerEnabled(bool on) = 0;

    virtual void setProgrammingEnabled(bool on) = 0;
    virtual void setRestoreFromDeviceEnabled(bool on) = 0;
    virtual void setComPortRed(bool red) = 0;
    virtual void setComPortToolTip(const QString &tip) = 0;

    // The programming gauge: one step per byte sent, never beyond maximum.
    virtual void resetGauge(int maximum) = 0;
    virtual void stepGauge() = 0;

    virtual void showCurVersion(const QString &caption) = 0;
    // The firmware versions the read-back accepts (the SupportVer list).
    virtual QStringList supportVer() const = 0;

    // Redraws one key slot from the key table.
    virtual void ShowKeySlot(int slot) = 0;
    // Shows a read-back whose checksum held: the 32 key slots, then the
    // settings decoded from its 25 bytes. The form runs its own reactions
    // between the options and the key list in the panel's order, so that the
    // panel's values win; a form without reactions just sets the values.
    virtual void applyReadBack(const ReadBackStream &stream) = 0;

    // The key list: the selected slot (-1 for none), whether its item is
    // checked, and the selection as the enrolment blink sets it.
    virtual int selectedKeySlot() const = 0;
    virtual bool keySlotChecked(int slot) const = 0;
    virtual void setSelectedKeySlot(int slot) = 0;
};

} // namespace lavron3
