/*
 * Turns the fixed facts of each field into lookup functions that the window, the database, the
 * JSON form, the command line and the report all use. Each field kind has its own function with a
 * static table built on first call. Each table is indexed by the enum value cast to size_t, so its
 * rows must stay in the enum's declaration order. The name, spin, check and zone tables each
 * return a const reference that stays valid for the whole run.
 */
#include "Fields.h"

#include <algorithm>
#include <array>

namespace lavron3 {

QString CaptionWithUnit(const QString &caption, const QString &unit)
{
    return unit.isEmpty() ? caption : caption + QStringLiteral(", ") + unit;
}

const NameInfo &ObjNameInfo()
{
    static const NameInfo info{"ObjName", QStringLiteral("Объект")};
    return info;
}

// The cast back to int cannot overflow, because the result lies between two int bounds. For
// example, GlitchDelay given 6000 comes back as 5000, and ArmDelay given 0 comes back as 2.
int SpinInfo::clamp(qint64 v) const
{
    return int(std::clamp<qint64>(v, min, max));
}

const SpinInfo &SpinInfoOf(Spin s)
{
    static const QString ms = QStringLiteral("мс");
    static const QString sec = QStringLiteral("сек");
    // Rows follow enum Spin. DevNumber is the only row with neither a restore default nor a file
    // key, so a restore leaves it untouched. ComPort's key is the one read from the general
    // section.
    static const std::array<SpinInfo, kSpinCount> infos = {{
        // name, label, unit, min, max, step, window default, restore default, key in the file
        {"DevNumber", QStringLiteral("Номер прибора"), {}, 1, 32, 1, 1, std::nullopt, {}},
        {"GlitchDelay", QStringLiteral("Дребезг"), ms, 0, 5000, 20, 500, 500, QStringLiteral("Дребезг")},
        {"ArmDelay", QStringLiteral("Задержка постановки"), sec, 2, 500, 2, 30, 30,
         QStringLiteral("Задержка постановки")},
        {"DisarmDelay", QStringLiteral("Задержка снятия"), sec, 2, 500, 2, 30, 30, QStringLiteral("Задержка снятия")},
        {"IgnoreRepTime", QStringLiteral("Время блокировки повторных событий"), sec, 0, 500, 2, 180, 180,
         QStringLiteral("Время блокировки")},
        {"SirenTime", QStringLiteral("Время звучания сирены"), sec, 2, 500, 2, 120, 120,
         QStringLiteral("Время звучания сирены")},
        {"LockTime", QStringLiteral("Время включения электромагнита замка"), sec, 1, 50, 1, 4, 4,
         QStringLiteral("Время включения замка")},
        {"ComPort", QStringLiteral("COM-порт"), {}, 1, 9, 1, 1, 1, QStringLiteral("ComPort")},
    }};
    return infos[size_t(s)];
}

// Rows follow enum Check. A field's group and bit place it in the option bytes: SilentArm is bit 4
// of byte A, and FireZone3 is bit 0 of byte C. SilentAlarm3 is the only row that starts disabled.
const CheckInfo &CheckInfoOf(Check c)
{
    // The window starts with SilentArm ticked; a restore of an object whose
    // section lacks the key leaves it clear.
    static const std::array<CheckInfo, kCheckCount> infos = {{
        // name, caption, window default, restore default, enabled at start, byte, bit, key in the file
        {"AC_Check", QStringLiteral("Контроль 220 в"), true, true, true, 0, 0, QStringLiteral("Контроль 220 в")},
        {"OpenWhenDisarm", QStringLiteral("Открывать дверь при снятии с охраны"), true, true, true, 0, 1,
         QStringLiteral("Открывать при снятии")},
        {"Console", QStringLiteral("Пультовая охрана"), false, false, true, 0, 2, QStringLiteral("Пультовая охрана")},
        {"InverseLock", QStringLiteral("Инверсия управления (замок-защелка)"), false, false, true, 0, 3,
         QStringLiteral("Замок-защелка")},
        {"SilentArm", QStringLiteral("\"Тихая\" постановка на охрану"), true, false, true, 0, 4,
         QStringLiteral("Тихая постановка")},
        {"WithoutLock", QStringLiteral("Все ключи для постановки-снятия (нет замка)"), true, true, true, 1, 0,
         QStringLiteral("Нет замка")},
        {"AcciOpenDoor", QStringLiteral("Открывать дверь при тревоге зоны 3"), false, false, true, 1, 1,
         QStringLiteral("Открывать дверь при пожаре")},
        {"DoorBell", QStringLiteral("\"Дверной колокольчик\""), false, false, true, 1, 2,
         QStringLiteral("Дверной колокольчик")},
        {"SpectraSim", QStringLiteral("Эмуляция Spectra-5500"), false, false, true, 1, 3,
         QStringLiteral("Эмуляция Spectra 5500")},
        {"ArmCheckZone1", QStringLiteral("Коннтроль зоны 1 в начале задержки постановки"), false, false, true, 1, 4,
         QStringLiteral("Контроль зоны 1 в начале зад пост")},
        {"FireZone3", QStringLiteral("Пожарная зона 3"), true, true, true, 2, 0, QStringLiteral("Пожарная зона 3")},
        {"AtHomeAlone", QStringLiteral("Пожарный датчик \"1 дома\""), false, false, true, 2, 1,
         QStringLiteral("Пожарный датчик 1 дома")},
        {"SilentAlarm3", QStringLiteral("\"Тихая\" тревога зоны 3"), false, false, false, 2, 2,
         QStringLiteral("\"Тихая\" тревога зоны 3")},
    }};
    return infos[size_t(c)];
}

// Any value outside 0..255 becomes no selection rather than being clamped. For example, 300 and -5
// both give -1, while 196 stays 196.
int ZoneIndexOf(qint64 index)
{
    return (index >= 0 && index <= 255) ? int(index) : kNoEvent;
}

const ZoneInfo &ZoneInfoOf(Zone z)
{
    // Rows follow enum Zone, and each open list names its close list as partner and the reverse.
    // The open lists start on kEventZone1Alarm, kEventZone2Alarm and kEventZone3Fire. The hidden
    // close lists start at 0 (no event) and have no key, so the file never holds them.
    static const std::array<ZoneInfo, kZoneCount> infos = {{
        // name, caption, window default, restore default, key in the file, visible, partner
        {"Zone1Open", QStringLiteral("Зона 1. Событие"), 98, 98, QStringLiteral("Размыкание шлейф 1"), true,
         Zone::Zone1Close},
        {"Zone2Open", QStringLiteral("Зона 2. Событие"), 99, 99, QStringLiteral("Размыкание шлейф 2"), true,
         Zone::Zone2Close},
        {"Zone3Open", QStringLiteral("Зона 3. Событие"), 196, 196, QStringLiteral("Размыкание шлейф 3"), true,
         Zone::Zone3Close},
        {"Zone1Close", QStringLiteral("Зона 1. Замыкание"), 0, std::nullopt, {}, false, Zone::Zone1Open},
        {"Zone2Close", QStringLiteral("Зона 2. Замыкание"), 0, std::nullopt, {}, false, Zone::Zone2Open},
        {"Zone3Close", QStringLiteral("Зона 3. Замыкание"), 0, std::nullopt, {}, false, Zone::Zone3Open},
    }};
    return infos[size_t(z)];
}

} // namespace lavron3
