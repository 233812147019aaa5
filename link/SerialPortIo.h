#pragma once
// The serial port as the link uses it: one byte at a time, DTR driven by
// hand. SystemSerialPortIo (link/SystemPort.h) is the real one; the tests
// have an in-process fake (tests/support).

#include <QString>

#include <cstdint>

namespace lavron3 {

class SerialPortIo
{
public:
    virtual ~SerialPortIo() = default;

    // Opens the device (a path such as /dev/ttyS0, or "COM3" on Windows) for
    // exclusive reading and writing; the device must exist. On failure
    // *error receives the system's reason ("No such file or directory",
    // "Permission denied", "Device or resource busy", ...), as errorString()
    // does afterwards.
    virtual bool open(const QString &device, QString *error) = 0;
    virtual bool isOpen() const = 0;

    // 9600 baud, 8 data bits, no parity, one stop bit, no flow control, no
    // character translation; DTR and RTS are never driven by the driver.
    virtual bool setLineSettings() = 0;
    // Read time-outs: a one-byte read returns as soon as a byte is there,
    // otherwise after about 101 ms with none (100 ms interval + 100 ms per
    // byte + 1 ms constant in the panel's own terms).
    virtual bool setTimeouts() = 0;
    // Drops pending reads and writes and empties both buffers.
    virtual bool purge() = 0;
    virtual bool setDtr(bool high) = 0;

    // One received byte (0..255), or -1 when none came or the read failed.
    // Returns as soon as a byte is there; without one it returns after
    // about 101 ms, a failed read included, so a caller's loop never spins.
    virtual int readByte() = 0;
    // False when the byte did not go out.
    virtual bool writeByte(std::uint8_t byte) = 0;
    virtual void close() = 0;

    // The system's reason for the last call above that failed ("Input/output
    // error", "Inappropriate ioctl for device", ...); a call on a port that
    // is not open fails with "Device is not open".
    virtual QString errorString() const = 0;

    // What a port reached over a network adds to the link's timing: the
    // pause after each data byte grows by paceMargin() seconds, and a reply
    // is waited for replyAllowanceMs() longer. Both follow the round trips
    // the port measures while it runs. A local port adds nothing.
    virtual double paceMargin() const { return 0.0; }
    virtual int replyAllowanceMs() const { return 0; }

    // The read time-out the port keeps, in seconds.
    static constexpr double kReadTimeout = 0.101;
};

} // namespace lavron3
