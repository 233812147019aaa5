#include "CliForm.h"

namespace lavron3::cli {

CliForm::CliForm()
{
    m_settings.selectStartEvents();
    m_keyTable.reset();
}

void CliForm::resetGauge(int maximum)
{
    m_gaugeMax = maximum > 0 ? maximum : 1;
    m_gaugePos = 0;
    if (m_gaugeDisplay)
        m_gaugeDisplay(m_gaugePos, m_gaugeMax);
}

void CliForm::stepGauge()
{
    if (m_gaugePos >= m_gaugeMax)
        return;
    ++m_gaugePos;
    if (m_gaugeDisplay)
        m_gaugeDisplay(m_gaugePos, m_gaugeMax);
}

QStringList CliForm::supportVer() const
{
    return SupportedFirmwareVersions();
}

void CliForm::ShowKeySlot(int slot)
{
    // The poll writes a presented key into the selected slot and then shows
    // it; the blink that follows only moves the selection.
    if (slot >= 0 && slot == m_enrolSlot && m_selected == m_enrolSlot)
        m_keyArrived = true;
}

void CliForm::applyReadBack(const ReadBackStream &stream)
{
    PutKeyImage(m_keyTable, stream.keyImage);
    DecodeSettingBytes(stream.held).applyTo(m_settings);
}

void CliForm::setSelectedKeySlot(int slot)
{
    m_selected = slot;
}

void CliForm::selectEnrolSlot(int slot, bool armed)
{
    m_enrolSlot = slot;
    m_selected = slot;
    m_armNewKey = armed;
    m_keyArrived = false;
}

} // namespace lavron3::cli
