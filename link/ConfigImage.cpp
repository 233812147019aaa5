/*
 * Turns Settings and a KeyTable into the panel's configuration image and takes images and
 * read-back streams apart again. SettingByte derives each of the 25 setting bytes from the current
 * settings, KeyImageIndex maps image key order to table order, and BuildConfigImage lays out the
 * name, terminator, setting bytes, key bytes and an XOR checksum. On the way back parseBody checks
 * the terminator, the exact length and the checksum before copying held setting bytes and the key
 * image out; DecodeSettingBytes, DecodedSettings::applyTo and PutKeyImage then carry those into
 * the model.
 */
#include "ConfigImage.h"

#include "model/PanelValue.h"

#include <algorithm>

namespace lavron3 {

namespace {
// Packs every checked Check of the given group into one byte at its own bit; groups 0, 1 and 2
// become setting bytes 1, 2 and 3.
std::uint8_t optionByte(const Settings &s, int group)
{
    std::uint8_t b = 0;
    for (int c = 0; c < kCheckCount; ++c) {
        const CheckInfo &info = CheckInfoOf(Check(c));
        if (info.group == group && s.checked(Check(c)))
            b |= std::uint8_t(1u << info.bit);
    }
    return b;
}

// The six timing bytes: at which setting byte each spin field stands. How
// the panel counts each one (the byte and what it reads back as) is
// model/PanelValue's.
struct TimingByte
{
    int offset;
    Spin spin;
    // A pointer to member, so DecodeSettingBytes can write each timing in one loop.
    int DecodedSettings::*decoded;
};
// Entries stand at offsets 4..9 in order, which SettingByte relies on when it indexes with k - 4.
constexpr TimingByte kTimingBytes[] = {
    {4, Spin::GlitchDelay, &DecodedSettings::glitchDelay},
    {5, Spin::ArmDelay, &DecodedSettings::armDelay},
    {6, Spin::DisarmDelay, &DecodedSettings::disarmDelay},
    {7, Spin::IgnoreRepTime, &DecodedSettings::ignoreRepTime},
    {8, Spin::SirenTime, &DecodedSettings::sirenTime},
    {9, Spin::LockTime, &DecodedSettings::lockTime},
};
} // namespace

std::uint8_t SettingByte(const Settings &s, int k)
{
    switch (k) {
    case 0: return PanelByte(Spin::DevNumber, s.value(Spin::DevNumber));
    case 1: return optionByte(s, 0);
    case 2: return optionByte(s, 1);
    case 3: return optionByte(s, 2);
    case 4: case 5: case 6: case 7: case 8: case 9: {
        const Spin spin = kTimingBytes[k - 4].spin;
        return PanelByte(spin, s.value(spin));
    }
    case 10: case 11: case 12: return 1;
    case 13: return 2;
    case 14: return 1;
    case 15: return s.checked(Check::FireZone3) ? 3 : 0;
    case 16: case 17: case 18: return 1;
    default:
        // Bytes 19..24 hold the six zones' events, zone k - 19; any k outside 0..24 gives 0.
        if (k >= 19 && k < 25)
            return EncodeZoneEvent(s.zoneIndex(Zone(k - 19)));
        return 0;
    }
}

std::array<std::uint8_t, kSettingBytes> SettingBytes(const Settings &s)
{
    std::array<std::uint8_t, kSettingBytes> out{};
    for (int k = 0; k < kSettingBytes; ++k)
        out[k] = SettingByte(s, k);
    return out;
}

int KeyImageIndex(int k)
{
    const int slot = k / kSlotSize;
    // Example: k = 9 is slot 1, within 1, table index 8 + 6 = 14; k = 8 gives 15, slot 1's mark
    // byte. Within a slot the mapping is its own inverse, so PutKeyImage writes back through the
    // same function.
    const int within = k % kSlotSize;   // 0 → mark (byte 7), 1 → byte 6, …, 7 → byte 0
    return slot * kSlotSize + (kSlotSize - 1 - within);
}

std::uint8_t KeyImageByte(const KeyTable &t, int k)
{
    return t.bytes[KeyImageIndex(k)];
}

std::uint8_t XorOf(const QByteArray &bytes)
{
    // An empty array gives 0; an image with its checksum appended XORs to 0, which parseBody
    // tests.
    std::uint8_t x = 0;
    for (char c : bytes)
        x ^= std::uint8_t(c);
    return x;
}

QByteArray BuildConfigImage(const QByteArray &name1251, const Settings &s, const KeyTable &t)
{
    QByteArray image = name1251;
    image.append('\0');
    for (int k = 0; k < kSettingBytes; ++k)
        image.append(char(SettingByte(s, k)));
    for (int k = 0; k < kSlotBytes; ++k)
        image.append(char(KeyImageByte(t, k)));
    // The checksum covers name, terminator, setting and key bytes, so the whole image XORs to
    // zero.
    image.append(char(XorOf(image)));
    return image;
}

void DecodedSettings::applyTimingsTo(Settings &settings) const
{
    settings.setValue(Spin::GlitchDelay, glitchDelay);
    settings.setValue(Spin::ArmDelay, armDelay);
    settings.setValue(Spin::DisarmDelay, disarmDelay);
    settings.setValue(Spin::IgnoreRepTime, ignoreRepTime);
    settings.setValue(Spin::SirenTime, sirenTime);
    settings.setValue(Spin::LockTime, lockTime);
}

void DecodedSettings::applyTo(Settings &settings) const
{
    settings.setValue(Spin::DevNumber, devNumber);
    for (int c = 0; c < kCheckCount; ++c)
        settings.setCheckedQuiet(Check(c), flags[size_t(c)]);
    settings.setCheckedQuiet(Check::FireZone3, fireZone3ByTriple);
    applyTimingsTo(settings);
    for (int z = 0; z < kZoneCount; ++z)
        settings.setZoneIndex(Zone(z), zoneIndex[size_t(z)]);
}

void PutKeyImage(KeyTable &table, const std::array<std::uint8_t, kSlotBytes> &keyImage)
{
    for (int k = 0; k < kSlotBytes; ++k)
        table.bytes[size_t(KeyImageIndex(k))] = keyImage[size_t(k)];
}

DecodedSettings DecodeSettingBytes(const std::array<std::uint8_t, kSettingBytes> &h)
{
    DecodedSettings d;
    // Any byte above the range is capped so the device number is at most 32.
    d.devNumber = std::min(PanelValueOfByte(Spin::DevNumber, h[0]), 32);
    for (int c = 0; c < kCheckCount; ++c) {
        const CheckInfo &info = CheckInfoOf(Check(c));
        // Reads back exactly the bit optionByte sets: setting byte 1 + group, bit info.bit.
        d.flags[c] = (h[1 + info.group] >> info.bit) & 1;
    }
    for (const TimingByte &t : kTimingBytes)
        d.*t.decoded = PanelValueOfByte(t.spin, h[size_t(t.offset)]);
    d.fireZone3ByTriple = h[15] == 3;
    for (int z = 0; z < kZoneCount; ++z)
        d.zoneIndex[z] = DecodeZoneEvent(h[19 + z]);
    return d;
}

namespace {
std::optional<ReadBackStream> parseBody(const QByteArray &bytes, int start, ReadBackStream r)
{
    // The search starts at start, so a zero among a stream's version bytes is never taken for the
    // terminator.
    const qsizetype zero = bytes.indexOf('\0', start);
    if (zero < 0)
        return std::nullopt;
    r.objectName = bytes.mid(start, zero - start);
    const qsizetype rest = zero + 1;
    // The length must match exactly: a name "AB" at start 0 puts zero at 2, rest at 3, so the size
    // must be 3 + 25 + 256 + 1 = 285, which is 2 + kImageFixedSize.
    if (bytes.size() != rest + kSettingBytes + kSlotBytes + 1)
        return std::nullopt;
    // All bytes are XORed, version bytes and checksum included; anything but zero rejects the
    // input.
    if (XorOf(bytes) != 0)
        return std::nullopt;
    for (int k = 0; k < kSettingBytes; ++k)
        r.held[k] = std::uint8_t(bytes[rest + k]);
    for (int k = 0; k < kSlotBytes; ++k)
        r.keyImage[k] = std::uint8_t(bytes[rest + kSettingBytes + k]);
    return r;
}
} // namespace

std::optional<ReadBackStream> ParseReadBackStream(const QByteArray &stream)
{
    // The shortest stream has an empty name, 6 + 283 = 289 bytes; shorter ones fail before any
    // search.
    if (stream.size() < kVersionBytes + kImageFixedSize)
        return std::nullopt;
    ReadBackStream r;
    r.firmwareVersion = stream.left(kVersionBytes);
    return parseBody(stream, kVersionBytes, r);
}

std::optional<ReadBackStream> ParseConfigImage(const QByteArray &image)
{
    if (image.size() < kImageFixedSize)
        return std::nullopt;
    return parseBody(image, 0, ReadBackStream{});
}

QByteArray BuildReadBackStream(const QByteArray &version6, const QByteArray &image)
{
    QByteArray stream = version6.left(kVersionBytes);
    // The image's own checksum is dropped and a fresh one is computed over version and image
    // bytes, so the stream XORs to zero as parseBody requires.
    stream.append(image.left(image.size() - 1));
    stream.append(char(XorOf(stream)));
    return stream;
}

} // namespace lavron3
