#pragma once
// The panel's serial protocol: its single-byte commands and reply codes, and
// the timing the host keeps. Shared by the programmer's link and by the
// simulated panels.

#include <cstdint>

namespace lavron3 {

namespace Protocol {
constexpr std::uint8_t ProbeCommand = 0xD1;
constexpr std::uint8_t ProbeReply = 0x5A;
constexpr std::uint8_t PollCommand = 0xA5;
constexpr std::uint8_t PollNoKeyReply = 0xC3;
constexpr std::uint8_t PollKeyReply = 0x1E;
constexpr std::uint8_t ReadBackCommand = 0x27;
constexpr std::uint8_t ReadBackReply = 0xE1;
constexpr std::uint8_t ProgramCommand = 0x68;

constexpr double DtrSettleTime = 0.01;
constexpr int ReplyTimeoutMs = 200;
constexpr double BytePace = 0.03;
constexpr double ProgramSettleTime = 3.0;
constexpr int PollIntervalMs = 300;   // the key poll: one tick of Timer1
// A line that never falls silent (noise, a babbling device) ends the drain
// before the probe after this long instead of holding start-up forever.
constexpr double DrainLimit = 2.0;
} // namespace Protocol

} // namespace lavron3
