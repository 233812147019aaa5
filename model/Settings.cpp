#include "Settings.h"

#include <algorithm>

namespace lavron3 {

const SpinInfo &SpinInfoOf(Spin s)
{
    static const std::array<SpinInfo, kSpinCount> infos = {{
        {"DevNumber", QStringLiteral("Номер прибора"), 1, 32, 1, 1},
        {"GlitchDelay", QStringLiteral("Дребезг, мс"), 0, 5000, 20, 500},
        {"ArmDelay", QStringLiteral("Задержка постановки, сек"), 2, 500, 2, 30},
        {"DisarmDelay", QStringLiteral("Задержка снятия, сек"), 2, 500, 2, 30},
        {"IgnoreRepTime", QStringLiteral("Время блокировки повторных событий, сек"), 0, 500, 2, 180},
        {"SirenTime", QStringLiteral("Время звучания сирены, сек"), 2, 500, 2, 120},
        {"LockTime", QStringLiteral("Время включения электромагнита замка, сек"), 1, 50, 1, 4},
        {"ComPort", QStringLiteral("COM-порт"), 1, 9, 1, 1},
    }};
    return infos[int(s)];
}

const CheckInfo &CheckInfoOf(Check c)
{
    static const std::array<CheckInfo, kCheckCount> infos = {{
        {"AC_Check", QStringLiteral("Контроль 220 в"), true, true, 0, 0},
        {"OpenWhenDisarm", QStringLiteral("Открывать дверь при снятии с охраны"), true, true, 0, 1},
        {"Console", QStringLiteral("Пультовая охрана"), false, true, 0, 2},
        {"InverseLock", QStringLiteral("Инверсия управления (замок-защелка)"), false, true, 0, 3},
        {"SilentArm", QStringLiteral("\"Тихая\" постановка на охрану"), true, true, 0, 4},
        {"WithoutLock", QStringLiteral("Все ключи для постановки-снятия (нет замка)"), true, true, 1, 0},
        {"AcciOpenDoor", QStringLiteral("Открывать дверь при тревоге зоны 3"), false, true, 1, 1},
        {"DoorBell", QStringLiteral("\"Дверной колокольчик\""), false, true, 1, 2},
        {"SpectraSim", QStringLiteral("Эмуляция Spectra-5500"), false, true, 1, 3},
        {"ArmCheckZone1", QStringLiteral("Коннтроль зоны 1 в начале задержки постановки"), false, true, 1, 4},
        {"FireZone3", QStringLiteral("Пожарная зона 3"), true, true, 2, 0},
        {"AtHomeAlone", QStringLiteral("Пожарный датчик \"1 дома\""), false, true, 2, 1},
        {"SilentAlarm3", QStringLiteral("\"Тихая\" тревога зоны 3"), false, false, 2, 2},
    }};
    return infos[int(c)];
}

const ZoneInfo &ZoneInfoOf(Zone z)
{
    static const std::array<ZoneInfo, kZoneCount> infos = {{
        {"Zone1Open", 98, true, Zone::Zone1Close},
        {"Zone2Open", 99, true, Zone::Zone2Close},
        {"Zone3Open", 196, true, Zone::Zone3Close},
        {"Zone1Close", 0, false, Zone::Zone1Open},
        {"Zone2Close", 0, false, Zone::Zone2Open},
        {"Zone3Close", 0, false, Zone::Zone3Open},
    }};
    return infos[int(z)];
}

bool IsForbiddenNameChar(char16_t c)
{
    return std::find(std::begin(ForbiddenNameChars), std::end(ForbiddenNameChars), c)
        != std::end(ForbiddenNameChars);
}

// ---- SpinField -------------------------------------------------------------

SpinField::SpinField(const SpinInfo &info)
    : m_info(&info), m_text(QString::number(info.defaultValue))
{
}

bool SpinField::parseInt(const QString &text, int *out)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    if (i == t.size())
        return false;
    qint64 v = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
        if (v > qint64(INT32_MAX) + 1)
            return false;
    }
    if (negative)
        v = -v;
    if (v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = int(v);
    return true;
}

int SpinField::value() const
{
    int v = 0;
    return parseInt(m_text, &v) ? v : m_info->min;
}

int SpinField::clamp(qint64 v) const
{
    return int(std::clamp<qint64>(v, m_info->min, m_info->max));
}

bool SpinField::setValue(qint64 v)
{
    const QString t = QString::number(clamp(v));
    if (t == m_text)
        return false;
    m_text = t;
    return true;
}

bool SpinField::setTypedText(const QString &text)
{
    if (text == m_text)
        return false;
    m_text = text;
    return true;
}

bool SpinField::leaveFocus()
{
    int v = 0;
    if (!parseInt(m_text, &v))
        return false;
    if (v >= m_info->min && v <= m_info->max)
        return false;
    return setValue(v);
}

bool SpinField::stepBy(int steps)
{
    return setValue(qint64(value()) + qint64(steps) * m_info->step);
}

namespace {
bool isFieldChar(QChar c, QChar decimalSeparator)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') || c == QLatin1Char('-')
        || c == decimalSeparator;
}
} // namespace

bool SpinField::isTypable(QChar c, QChar decimalSeparator)
{
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
        return false;
    return isFieldChar(c, decimalSeparator) || c.category() == QChar::Other_Control;
}

bool SpinField::isTypableText(QStringView text, QChar decimalSeparator)
{
    return std::all_of(text.begin(), text.end(), [decimalSeparator](QChar c) { return isFieldChar(c, decimalSeparator); });
}

// ---- Settings --------------------------------------------------------------

namespace {
std::array<SpinField, kSpinCount> makeSpins()
{
    return {SpinField(SpinInfoOf(Spin::DevNumber)), SpinField(SpinInfoOf(Spin::GlitchDelay)),
            SpinField(SpinInfoOf(Spin::ArmDelay)), SpinField(SpinInfoOf(Spin::DisarmDelay)),
            SpinField(SpinInfoOf(Spin::IgnoreRepTime)), SpinField(SpinInfoOf(Spin::SirenTime)),
            SpinField(SpinInfoOf(Spin::LockTime)), SpinField(SpinInfoOf(Spin::ComPort))};
}
} // namespace

Settings::Settings(QObject *parent)
    : QObject(parent), m_spins(makeSpins())
{
    for (int i = 0; i < kCheckCount; ++i) {
        m_checked[i] = CheckInfoOf(Check(i)).defaultChecked;
        m_checkEnabled[i] = CheckInfoOf(Check(i)).enabledAtStart;
    }
    // The lists are empty until start-up fills them; Zone3Open is disabled
    // by design because FireZone3 starts ticked.
    m_zoneIndex.fill(-1);
    m_zoneEnabled.fill(true);
    m_zoneEnabled[int(Zone::Zone3Open)] = false;
}

void Settings::setValue(Spin s, qint64 v)
{
    if (m_spins[int(s)].setValue(v))
        emit spinChanged(s);
}

void Settings::typeText(Spin s, const QString &text)
{
    if (m_spins[int(s)].setTypedText(text))
        emit spinChanged(s);
}

void Settings::leaveField(Spin s)
{
    if (m_spins[int(s)].leaveFocus())
        emit spinChanged(s);
}

void Settings::stepField(Spin s, int steps)
{
    if (m_spins[int(s)].stepBy(steps))
        emit spinChanged(s);
}

bool Settings::applyChecked(Check c, bool on)
{
    if (m_checked[int(c)] == on)
        return false;
    m_checked[int(c)] = on;
    emit checkChanged(c);
    return true;
}

void Settings::setChecked(Check c, bool on)
{
    if (applyChecked(c, on) && m_reaction)
        m_reaction(c);
}

void Settings::setCheckedQuiet(Check c, bool on)
{
    applyChecked(c, on);
}

void Settings::setCheckEnabled(Check c, bool on)
{
    if (m_checkEnabled[int(c)] == on)
        return;
    m_checkEnabled[int(c)] = on;
    emit checkEnabledChanged(c);
}

void Settings::click(Check c)
{
    if (m_checkEnabled[int(c)])
        setChecked(c, !m_checked[int(c)]);
}

void Settings::setZoneIndex(Zone z, qint64 index)
{
    const int i = (index >= 0 && index <= 255) ? int(index) : -1;
    if (m_zoneIndex[int(z)] == i)
        return;
    m_zoneIndex[int(z)] = i;
    emit zoneIndexChanged(z);
}

void Settings::selectStartEvents()
{
    for (int z = 0; z < kZoneCount; ++z)
        setZoneIndex(Zone(z), 0);
    for (int z = 0; z < kZoneCount; ++z)
        setZoneIndex(Zone(z), ZoneInfoOf(Zone(z)).defaultIndex);
}

void Settings::setZoneEnabled(Zone z, bool on)
{
    if (m_zoneEnabled[int(z)] == on)
        return;
    m_zoneEnabled[int(z)] = on;
    emit zoneEnabledChanged(z);
}

void Settings::setObjName(const QString &name)
{
    if (m_objName == name)
        return;
    m_objName = name;
    emit objNameChanged();
}

void Settings::setObjectList(const QStringList &names)
{
    if (m_objectList == names)
        return;
    m_objectList = names;
    emit objectListChanged();
}

} // namespace lavron3
