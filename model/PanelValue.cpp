/*
 * Converts between a setting's value and its panel byte through the scale that PanelUnitOf gives.
 * PanelHeldValue is the full round trip, and the remark, the stored-value text and the tooltip all
 * come from comparing it with the value.
 */
#include "PanelValue.h"

namespace lavron3 {

PanelUnit PanelUnitOf(Spin s)
{
    switch (s) {
    case Spin::GlitchDelay:
        // 20 ms steps: 50 gives byte 2, which reads back as 40.
        return {20, false};
    case Spin::ArmDelay:
    case Spin::DisarmDelay:
    case Spin::IgnoreRepTime:
    case Spin::SirenTime:
        return {2, false};
    case Spin::LockTime:
        // The lock time is multiplied: 3 gives byte 15, which reads back as 15 / 5 = 3.
        return {5, true};
    case Spin::DevNumber:
    case Spin::ComPort:
        break;
    }
    return {1, false};
}

std::uint8_t PanelByte(Spin s, int value)
{
    if (s == Spin::DevNumber)
        return std::uint8_t((value - 1) & 0xFF);
    const PanelUnit u = PanelUnitOf(s);
    // Division truncates: ArmDelay 45 gives 22, held as 44. The mask keeps the low 8 bits: 600
    // gives 300, then 44, held as 88.
    return std::uint8_t((u.multiply ? value * u.scale : value / u.scale) & 0xFF);
}

int PanelValueOfByte(Spin s, std::uint8_t byte)
{
    if (s == Spin::DevNumber)
        return byte + 1;
    const PanelUnit u = PanelUnitOf(s);
    return u.multiply ? byte / u.scale : byte * u.scale;
}

int PanelHeldValue(Spin s, int value)
{
    return PanelValueOfByte(s, PanelByte(s, value));
}

QString PanelHoldsRemark(Spin s, int value)
{
    // The port number never goes to the panel, so it never gets a remark.
    if (s == Spin::ComPort)
        return {};
    const int held = PanelHeldValue(s, value);
    if (held == value)
        return {};
    return QStringLiteral(" (в приборе будет %1)").arg(held);
}

QString StoredValueText(Spin s, int value)
{
    return QString::number(value) + PanelHoldsRemark(s, value);
}

QString PanelHoldsToolTip(Spin s, int value)
{
    if (PanelHoldsRemark(s, value).isEmpty())
        return {};
    const PanelUnit u = PanelUnitOf(s);
    return StoredValueText(s, value)
        + QStringLiteral("\nПрибор хранит это значение с шагом %1: в него будет записано %2.")
              .arg(u.scale)
              .arg(PanelHeldValue(s, value));
}

} // namespace lavron3
