/*
 * Holds one object's settings: the spin fields, the check box states and enablement, the zone
 * event indexes and enablement, the name and the name list. Each setter compares with the stored
 * value first and emits its change signal only on a real change, so a control that writes back
 * what it shows does not loop. Spin changes go through SpinField, whose methods report whether the
 * text changed. setChecked and click also run the installed click reaction; setCheckedQuiet does
 * not.
 */
#include "Settings.h"

#include <algorithm>

namespace lavron3 {

bool IsForbiddenNameChar(char16_t c)
{
    return std::find(std::begin(ForbiddenNameChars), std::end(ForbiddenNameChars), c)
        != std::end(ForbiddenNameChars);
}

// ---- SpinField -------------------------------------------------------------

SpinField::SpinField(const SpinInfo &info)
    : m_info(&info), m_text(QString::number(info.windowDefault))
{
}

// Accepts, after trimming, an optional sign and at least one ASCII digit. For example, " 12 "
// gives 12, while "", "-" and "1.5" fail.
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
        // Stops as soon as the magnitude passes 2^31, so a long digit string cannot overflow v.
        // The +1 lets "-2147483648" through, and the range check below then refuses "2147483648".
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
    // A partly typed text such as "-" reads as Min.
    return parseInt(m_text, &v) ? v : m_info->min;
}

int SpinField::clamp(qint64 v) const
{
    return m_info->clamp(v);
}

bool SpinField::setValue(qint64 v)
{
    const QString t = QString::number(clamp(v));
    // The comparison is of texts: typed "045" followed by setValue(45) changes the text to "45"
    // and reports a change.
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
    // An in-range text such as "+07" is left exactly as typed; only an out-of-range value is
    // rewritten as its clamped number.
    if (v >= m_info->min && v <= m_info->max)
        return false;
    return setValue(v);
}

bool SpinField::stepBy(int steps)
{
    // The sum is done in 64 bits so a large step count cannot overflow before clamping; a text
    // that is no integer steps from Min.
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
    // Control characters such as Backspace pass here, but CR and LF do not; isTypableText refuses
    // every control character.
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
    // m_spins is indexed by int(Spin), so this order must follow the enum's order.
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
        m_checked[i] = CheckInfoOf(Check(i)).windowDefault;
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
    // The reaction runs only when the state really changed, never for a setChecked that repeats
    // the current state.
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
    // A click on a disabled box changes nothing and runs no reaction.
    if (m_checkEnabled[int(c)])
        setChecked(c, !m_checked[int(c)]);
}

void Settings::setZoneIndex(Zone z, qint64 index)
{
    // The comparison uses the index after ZoneIndexOf, so two requests that convert to the same
    // value emit only once.
    const int i = ZoneIndexOf(index);
    if (m_zoneIndex[int(z)] == i)
        return;
    m_zoneIndex[int(z)] = i;
    emit zoneIndexChanged(z);
}

void Settings::selectStartEvents()
{
    // Every list passes through index 0 before its start-up event, as at start-up; a list already
    // at 0 emits nothing in this first pass.
    for (int z = 0; z < kZoneCount; ++z)
        setZoneIndex(Zone(z), 0);
    for (int z = 0; z < kZoneCount; ++z)
        setZoneIndex(Zone(z), ZoneInfoOf(Zone(z)).windowDefault);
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
