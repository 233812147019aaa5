#pragma once
// What the panel holds of a numeric setting. The panel keeps each timing in
// one byte counted in its own unit: the arming and disarming delays, the
// repeat-event blocking and the siren time in 2 s steps, the bounce filter
// in 20 ms steps, the lock time in 0.2 s steps; the device number less one.
// A value that is not a whole number of steps (an arming delay of 45 s,
// typed) reaches the panel as the step below it (44 s). This is the one
// place of that rule: the configuration image encodes and decodes with it,
// and whoever shows a stored value shows what the panel will hold beside it.

#include "model/Settings.h"

#include <QString>

#include <cstdint>

namespace lavron3 {

// How the panel counts a setting: its byte is value / scale (value × scale
// when multiply: the panel counts fractions), read back as byte × scale
// (byte / scale). DevNumber: byte = value − 1. ComPort is not sent: scale 1.
struct PanelUnit
{
    int scale;
    bool multiply;
};
PanelUnit PanelUnitOf(Spin s);

// The byte the panel receives for a value (its low 8 bits).
std::uint8_t PanelByte(Spin s, int value);
// The value that a byte from the panel stands for (not yet clamped to the
// field's range).
int PanelValueOfByte(Spin s, std::uint8_t byte);
// What the panel holds after receiving value: PanelValueOfByte(PanelByte()).
int PanelHeldValue(Spin s, int value);
// The value as stored, and when the panel cannot hold it exactly what it
// will hold: "45 (в приборе будет 44)"; otherwise just "45".
QString StoredValueText(Spin s, int value);
// Only the remark, " (в приборе будет 44)", or an empty text.
QString PanelHoldsRemark(Spin s, int value);
// Zone event encoding: index k >= 1 is sent as k − 1, index 0 as 0xFF, no
// selection (−1) as 0xFE; byte b reads back as index (b + 1) mod 256.
inline std::uint8_t EncodeZoneEvent(int index) { return std::uint8_t((index - 1) & 0xFF); }
inline int DecodeZoneEvent(std::uint8_t b) { return (b + 1) & 0xFF; }
// The event index the panel holds after receiving index (no selection: 255).
inline int PanelHeldZoneIndex(int index) { return DecodeZoneEvent(EncodeZoneEvent(index)); }

// The tooltip of a field holding value: empty when the panel holds it
// exactly; otherwise "45 (в приборе будет 44)" and the panel's step.
QString PanelHoldsToolTip(Spin s, int value);

} // namespace lavron3
