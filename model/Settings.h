#pragma once
// Every setting of one protected object, and the programmer's port number,
// with its behaviour; the facts of each field are model/Fields.h's. The main
// window binds its controls to one Settings object; there is no second copy
// of these values.

#include "model/Fields.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

namespace lavron3 {

// One spin field: a text that the user types, read as an integer.
class SpinField
{
public:
    explicit SpinField(const SpinInfo &info);

    const SpinInfo &info() const { return *m_info; }
    const QString &text() const { return m_text; }

    // The integer of the text; a text that is not an integer reads as Min.
    int value() const;

    // A value set by the program: clamped into [Min, Max], then shown.
    // Each returns true when the text changed.
    bool setValue(qint64 v);
    // Text typed by the user, kept exactly as typed while the field has focus.
    bool setTypedText(const QString &text);
    // The field lost the focus: a value outside [Min, Max] becomes the nearer
    // bound. A text that is not an integer is left as it is.
    bool leaveFocus();
    // An arrow: adds steps × step to the value, then clamps.
    bool stepBy(int steps);

    int clamp(qint64 v) const;
    // Only the digits 0-9, "+", "-", the decimal separator and control keys
    // other than Enter can be typed. (Digits of other scripts are refused:
    // they would read as no integer, that is as Min.)
    static bool isTypable(QChar c, QChar decimalSeparator = QLatin1Char('.'));
    // Text that may stand in the field (typed, pasted or dropped): only the
    // digits 0-9, "+", "-" and the decimal separator; no control character.
    static bool isTypableText(QStringView text, QChar decimalSeparator = QLatin1Char('.'));
    // Strict integer reading of a field text (optional blanks around, sign,
    // decimal digits, 32-bit range).
    static bool parseInt(const QString &text, int *out);

private:
    const SpinInfo *m_info;
    QString m_text;
};

// ---- the settings --------------------------------------------------------

class Settings : public QObject
{
    Q_OBJECT
public:
    explicit Settings(QObject *parent = nullptr);

    // numeric fields
    const SpinField &spin(Spin s) const { return m_spins[int(s)]; }
    int value(Spin s) const { return spin(s).value(); }
    QString text(Spin s) const { return spin(s).text(); }
    void setValue(Spin s, qint64 v);              // program: clamps
    void typeText(Spin s, const QString &text);   // user typing
    void leaveField(Spin s);                      // focus lost: clamps
    void stepField(Spin s, int steps);            // arrows

    // check boxes. setChecked is a change made by the program or by a
    // click: when the state really changes, the box's click reaction runs
    // (WithoutLock and FireZone3 have one).
    bool checked(Check c) const { return m_checked[int(c)]; }
    bool checkEnabled(Check c) const { return m_checkEnabled[int(c)]; }
    void setChecked(Check c, bool on);
    // Sets the state with the box's click reaction switched off.
    void setCheckedQuiet(Check c, bool on);
    void setCheckEnabled(Check c, bool on);
    // A user's click on the box: toggles an enabled box.
    void click(Check c);
    // The click reaction, installed by the window's logic.
    void setClickReaction(std::function<void(Check)> reaction) { m_reaction = std::move(reaction); }

    // zone event lists: the selected index, 0..255, or -1 for no selection.
    // Setting it from the program never runs a reaction; an index outside
    // 0..255 leaves no selection.
    int zoneIndex(Zone z) const { return m_zoneIndex[int(z)]; }
    void setZoneIndex(Zone z, qint64 index);
    // Fills the lists as start-up does: each list at index 0 ("not used"),
    // then every list at its start-up event.
    void selectStartEvents();
    bool zoneEnabled(Zone z) const { return m_zoneEnabled[int(z)]; }
    void setZoneEnabled(Zone z, bool on);

    // the object's name and the names offered by its list
    const QString &objName() const { return m_objName; }
    void setObjName(const QString &name);
    const QStringList &objectList() const { return m_objectList; }
    void setObjectList(const QStringList &names);

signals:
    void spinChanged(lavron3::Spin s);
    void checkChanged(lavron3::Check c);
    void checkEnabledChanged(lavron3::Check c);
    void zoneIndexChanged(lavron3::Zone z);
    void zoneEnabledChanged(lavron3::Zone z);
    void objNameChanged();
    void objectListChanged();

private:
    bool applyChecked(Check c, bool on);

    std::array<SpinField, kSpinCount> m_spins;
    std::array<bool, kCheckCount> m_checked{};
    std::array<bool, kCheckCount> m_checkEnabled{};
    std::array<int, kZoneCount> m_zoneIndex{};
    std::array<bool, kZoneCount> m_zoneEnabled{};
    QString m_objName;
    QStringList m_objectList;
    std::function<void(Check)> m_reaction;
};

// Characters that an object name may not contain (they would break the
// database file's sections and keys).
constexpr char ForbiddenNameChars[] = {'"', '\'', ';', '=', '[', ']'};
bool IsForbiddenNameChar(char16_t c);

} // namespace lavron3
