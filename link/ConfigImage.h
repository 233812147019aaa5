#pragma once
// The configuration image: the panel's whole configuration as bytes.
//
//   offset  bytes  field
//   0       n      object name (Windows-1251), no length prefix
//   n       1      0x00 terminator
//   n+1     25     setting bytes (see SettingByte)
//   n+26    256    key slots 1..32: mark byte, then code bytes 6..0
//   n+282   1      XOR of bytes 0..n+281
//
// The read-back stream is 6 firmware version bytes, then the image; its last
// byte is the XOR of every stream byte before it, version included.

#include "model/KeyTable.h"
#include "model/PanelValue.h"
#include "model/Settings.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <optional>

namespace lavron3 {

constexpr int kSettingBytes = 25;
constexpr int kImageFixedSize = 283;   // image length = name length + 283
constexpr int kVersionBytes = 6;

// Setting byte k (0..24, image offset n+1+k), computed from the settings as
// they are now.
//   0 device number − 1         1..3 option flags A, B, C
//   4 GlitchDelay div 20        5..8 Arm, Disarm, IgnoreRep, Siren div 2
//   9 LockTime × 5             10..12 zone triple 1 (1, 1, 1)
//  13..15 zone triple 2 (2, 1, 3 when FireZone3 else 0)
//  16..18 zone triple 3 (1, 1, 1)
//  19..21 opening events, 22..24 closing events: index − 1 mod 256
std::uint8_t SettingByte(const Settings &s, int k);
std::array<std::uint8_t, kSettingBytes> SettingBytes(const Settings &s);

// Key byte k (0..255, image offset n+26+k): slot k/8, mark byte first, then
// the code bytes from 6 down to 0.
std::uint8_t KeyImageByte(const KeyTable &t, int k);
// The table position that key image byte k comes from and goes back to.
int KeyImageIndex(int k);

// The whole image for the given name bytes, checksum last.
QByteArray BuildConfigImage(const QByteArray &name1251, const Settings &s, const KeyTable &t);

std::uint8_t XorOf(const QByteArray &bytes);

// Zone events are encoded by EncodeZoneEvent and DecodeZoneEvent
// (model/PanelValue.h).

// The 25 held setting bytes of a read-back, decoded (values not yet limited
// to the controls' ranges: the controls clamp them when they are set).
struct DecodedSettings
{
    int devNumber = 1;                                   // byte + 1, at most 32
    std::array<bool, kCheckCount> flags{};               // by Check order
    int glitchDelay = 0, armDelay = 0, disarmDelay = 0, ignoreRepTime = 0, sirenTime = 0, lockTime = 0;
    bool fireZone3ByTriple = false;                      // third byte of triple 2 == 3
    std::array<int, kZoneCount> zoneIndex{};             // by Zone order

    // Sets the six timings into the settings (each clamped to its field).
    void applyTimingsTo(Settings &settings) const;
    // Sets every value into settings without a window's reactions: the
    // device number, the flags (FireZone3 as the zone triple decides it),
    // the timings and the six zone lists.
    void applyTo(Settings &settings) const;
};
DecodedSettings DecodeSettingBytes(const std::array<std::uint8_t, kSettingBytes> &held);

// A whole read-back stream taken apart (the simulator and tests use it; the
// exchange itself reads byte by byte).
struct ReadBackStream
{
    QByteArray firmwareVersion;   // 6 bytes
    QByteArray objectName;        // bytes before the terminator
    std::array<std::uint8_t, kSettingBytes> held{};
    std::array<std::uint8_t, kSlotBytes> keyImage{};  // in image order
};
// Writes the key image of a read-back into the 32 slots of the key table
// (each slot in image order: mark byte 7 first, then code bytes 6 down to 0).
void PutKeyImage(KeyTable &table, const std::array<std::uint8_t, kSlotBytes> &keyImage);
// nullopt when the stream is cut short, has trailing bytes or a bad checksum.
std::optional<ReadBackStream> ParseReadBackStream(const QByteArray &stream);
// Parses a programming image (no version bytes); nullopt on bad checksum or length.
std::optional<ReadBackStream> ParseConfigImage(const QByteArray &image);

// Builds a read-back stream: version (6 bytes), image bytes 0..n+281 of the
// given image, then the stream checksum.
QByteArray BuildReadBackStream(const QByteArray &version6, const QByteArray &image);

} // namespace lavron3
