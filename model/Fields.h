#pragma once
// Every stored field of one object, and the programmer's port number, with
// each of its facts written once: the control's name (also its JSON key),
// the caption and the unit, the range and the arrow step, the value the
// window starts with, the value a restore from the database applies when
// the file lacks the key, and the key in the database file. The window, the
// database, the JSON form, the command line and the report read them here.

#include <QLatin1String>
#include <QString>

#include <optional>

namespace lavron3 {

// A caption and its unit as the window's label shows them: "Дребезг, мс";
// a caption without a unit stays as it is ("Номер прибора").
QString CaptionWithUnit(const QString &caption, const QString &unit);

// ---- the object's name -----------------------------------------------------

struct NameInfo {
    const char *name;   // control name: "ObjName"
    QString caption;    // "Объект"
};
const NameInfo &ObjNameInfo();

// ---- numeric settings (spin fields) --------------------------------------

enum class Spin { DevNumber, GlitchDelay, ArmDelay, DisarmDelay, IgnoreRepTime, SirenTime, LockTime, ComPort };
constexpr int kSpinCount = 8;

struct SpinInfo {
    const char *name;    // control name, e.g. "GlitchDelay"; also the JSON key
    QString label;       // the caption without its unit: "Дребезг"
    QString unit;        // "мс", "сек"; empty for a plain number
    int min;
    int max;
    int step;            // arrow step
    int windowDefault;   // the field's value at start-up
    // What a restore applies when the file lacks the key; none for a field
    // the restore leaves as it is (DevNumber: only the section's name tells it).
    std::optional<int> restoreDefault;
    // The key in the database file (ComPort's in the general section, the
    // timings' in the object's); empty for a field the file does not hold.
    QString iniKey;

    QString caption() const { return CaptionWithUnit(label, unit); }   // the window's label
    QLatin1String jsonKey() const { return QLatin1String(name); }
    // A value set by the program: clamped into [min, max].
    int clamp(qint64 v) const;
};
const SpinInfo &SpinInfoOf(Spin);

// ---- option flags (check boxes) ------------------------------------------

enum class Check {
    AC_Check, OpenWhenDisarm, Console, InverseLock, SilentArm,                // option byte A
    WithoutLock, AcciOpenDoor, DoorBell, SpectraSim, ArmCheckZone1,          // option byte B
    FireZone3, AtHomeAlone, SilentAlarm3                                     // option byte C
};
constexpr int kCheckCount = 13;

struct CheckInfo {
    const char *name;       // control name; also the JSON key
    QString caption;
    bool windowDefault;     // ticked at start-up
    bool restoreDefault;    // what a restore applies when the file lacks the key
    bool enabledAtStart;
    int group;  // 0, 1, 2: option byte A, B, C
    int bit;    // bit in that byte
    QString iniKey;         // the key in the object's section

    QLatin1String jsonKey() const { return QLatin1String(name); }
};
const CheckInfo &CheckInfoOf(Check);

// ---- zone event lists ----------------------------------------------------

enum class Zone { Zone1Open, Zone2Open, Zone3Open, Zone1Close, Zone2Close, Zone3Close };
constexpr int kZoneCount = 6;

// The selected index of a list set to `index` by the program: 0..255 as it
// is, anything else no selection (-1).
constexpr int kNoEvent = -1;
int ZoneIndexOf(qint64 index);

struct ZoneInfo {
    const char *name;       // control name; also the JSON key
    QString caption;        // "Зона 1. Событие", "Зона 1. Замыкание"
    int windowDefault;      // the start-up assignment
    std::optional<int> restoreDefault;   // none: the file does not hold the list
    QString iniKey;         // the key in the object's section; empty when not stored
    bool visible;
    Zone partner;           // the other list of the same zone

    QLatin1String jsonKey() const { return QLatin1String(name); }
};
const ZoneInfo &ZoneInfoOf(Zone);

} // namespace lavron3
