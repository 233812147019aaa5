/*
 * Turns the panel's configuration image into readable lines for the simulator's console, and
 * formats, parses and makes up touch-memory key codes. DescribeImage splits the image at its first
 * zero byte, reads setting bytes through at() and key bytes through key(), and takes captions from
 * the model's Spin and Check tables, so the captions always match the programmer's. nameText
 * escapes control characters for both DescribeImage and ObjectNameText. ParseKey and FormatKey
 * both treat byte 0 as the first byte.
 */
#include "ConfigText.h"

#include "link/ConfigImage.h"
#include "model/Cp1251.h"
#include "model/EventNames.h"
#include "model/Hex.h"
#include "model/KeyTable.h"
#include "model/Settings.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace lavron3::panelsim {

namespace {

// The name as text, control characters shown as \xNN so that a stray byte
// cannot garble the terminal.
QString nameText(const QByteArray &name1251)
{
    const QString text = FromCp1251(name1251);
    QString out;
    for (QChar c : text) {
        // C0 controls, DEL and the range 0x80 to 0x9F are escaped; every code point in these
        // ranges fits in one byte, so HexByte shows it whole.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || (c.unicode() >= 0x80 && c.unicode() < 0xA0))
            out += QStringLiteral("\\x") + HexByte(std::uint8_t(c.unicode()));
        else
            out += c;
    }
    return out;
}

QString eventText(std::uint8_t b)
{
    // The byte is shown as the decoded event index padded to three places, its name, and the raw
    // code in hex.
    const int index = DecodeZoneEvent(b);
    return QStringLiteral("%1 %2  (code %3)")
        .arg(index, 3)
        .arg(EventNames(index))
        .arg(HexByte(b));
}

// Lock time counts 0.2 s steps: 20 -> "4", 21 -> "4.2".
QString fifths(unsigned b)
{
    // A whole second takes five steps; the remainder is shown as tenths, so 23 gives "4" and then
    // ".6".
    QString s = QString::number(b / 5);
    if (b % 5)
        s += QLatin1Char('.') + QString::number(b % 5 * 2);
    return s;
}

} // namespace

QStringList DescribeImage(const QByteArray &image)
{
    const qsizetype n = image.indexOf('\0');
    // With no zero byte, or a length other than name plus the fixed block, the image is not whole
    // and the list is empty, so "show" prints only its heading.
    if (n < 0 || image.size() != n + kImageFixedSize)
        return {};
    // Setting byte k sits just after the zero that ends the name; the key bytes follow after all
    // kSettingBytes setting bytes.
    const auto at = [&](int k) { return std::uint8_t(image[n + 1 + k]); };   // setting byte k
    const auto key = [&](int k) { return std::uint8_t(image[n + 1 + kSettingBytes + k]); };

    QStringList lines;
    const QByteArray name = image.left(n);
    lines << (name.isEmpty() ? QStringLiteral("Object name: (empty)")
                             : QStringLiteral("Object name: \"%1\" (%2 bytes)").arg(nameText(name)).arg(n));
    {
        // The byte stores the device number less one: a stored 11 is shown as device 12.
        const int dev = at(0) + 1;
        lines << QStringLiteral("Device number: %1%2").arg(dev).arg(dev > 32 ? QStringLiteral(" (above 32)") : QString());
    }

    lines << QStringLiteral("Timings:");
    struct Timing { Spin spin; int k; QString value; QString step; };
    // Units per byte: byte 4 counts 20 ms, bytes 5 to 8 count 2 s, and byte 9 counts 0.2 s steps;
    // a stored 20 in byte 5 reads "40 s".
    const Timing timings[] = {
        {Spin::GlitchDelay, 4, QStringLiteral("%1 ms").arg(at(4) * 20), QStringLiteral("20 ms")},
        {Spin::ArmDelay, 5, QStringLiteral("%1 s").arg(at(5) * 2), QStringLiteral("2 s")},
        {Spin::DisarmDelay, 6, QStringLiteral("%1 s").arg(at(6) * 2), QStringLiteral("2 s")},
        {Spin::IgnoreRepTime, 7, QStringLiteral("%1 s").arg(at(7) * 2), QStringLiteral("2 s")},
        {Spin::SirenTime, 8, QStringLiteral("%1 s").arg(at(8) * 2), QStringLiteral("2 s")},
        {Spin::LockTime, 9, QStringLiteral("%1 s").arg(fifths(at(9))), QStringLiteral("0.2 s")},
    };
    for (const Timing &t : timings) {
        // The negative width left-aligns the caption in 43 columns so that the values line up.
        lines << QStringLiteral("  %1 %2  (%3 x %4)")
                     .arg(SpinInfoOf(t.spin).caption() + QLatin1Char(':'), -43)
                     .arg(t.value, 8)
                     .arg(at(t.k))
                     .arg(t.step);
    }

    lines << QStringLiteral("Options (flags A %1, B %2, C %3):").arg(HexByte(at(1)), HexByte(at(2)), HexByte(at(3)));
    for (int c = 0; c < kCheckCount; ++c) {
        const CheckInfo &info = CheckInfoOf(Check(c));
        // The option's group, 0 to 2, picks flag byte A, B or C (setting bytes 1 to 3), and its
        // bit picks the bit within that byte.
        const bool on = (at(1 + info.group) >> info.bit) & 1;
        lines << QStringLiteral("  [%1] %2  (%3)")
                     .arg(on ? QLatin1Char('x') : QLatin1Char(' '))
                     .arg(info.caption, -46)
                     .arg(QLatin1String(info.name));
    }

    // Setting bytes 10 to 18 are printed as three triples; a value of 3 in byte 15 is noted as
    // making zone 3 a fire zone.
    lines << QStringLiteral("Zone triples: %1 %2 %3 / %4 %5 %6 / %7 %8 %9")
                 .arg(at(10)).arg(at(11)).arg(at(12))
                 .arg(at(13)).arg(at(14)).arg(at(15))
                 .arg(at(16)).arg(at(17)).arg(at(18))
             + (at(15) == 3 ? QStringLiteral("  (zone 3 is a fire zone)") : QString());
    lines << QStringLiteral("Zone events:");
    for (int zone = 0; zone < 3; ++zone) {
        // Opening events are in bytes 19 to 21 and closing events in bytes 22 to 24, one per zone.
        lines << QStringLiteral("  zone %1 opens:  %2").arg(zone + 1).arg(eventText(at(19 + zone)));
        lines << QStringLiteral("  zone %1 closes: %2").arg(zone + 1).arg(eventText(at(22 + zone)));
    }

    QStringList keyLines;
    int present = 0;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        // Each slot's stream bytes are placed through KeyImageIndex into a fresh KeyTable, so
        // mark() and slot() read them exactly as the table lays them out; only the current slot is
        // filled.
        KeyTable t;
        for (int k = slot * kSlotSize; k < (slot + 1) * kSlotSize; ++k)
            t.bytes[KeyImageIndex(k)] = key(k);
        const std::uint8_t mark = t.mark(slot);
        // Empty slots are left out; slots with an unknown mark are listed but not counted as
        // holding a key.
        if (mark == kMarkEmpty)
            continue;
        KeyCode code;
        std::copy_n(t.slot(slot), kCodeBytes, code.begin());
        QString what;
        if (mark == kMarkArmed)
            what = QStringLiteral("arms and disarms");
        else if (mark == kMarkPresent)
            what = QStringLiteral("not for arming/disarming");
        else
            what = QStringLiteral("mark byte %1: counts as empty").arg(HexByte(mark));
        if (mark == kMarkArmed || mark == kMarkPresent)
            ++present;
        // Slot numbers are shown from 1 and padded to two digits, as in "02".
        keyLines << QStringLiteral("  %1  %2  %3").arg(slot + 1, 2, 10, QLatin1Char('0')).arg(FormatKey(code), what);
    }
    lines << QStringLiteral("Keys: %1 of %2 slots hold a key").arg(present).arg(kSlotCount);
    lines << keyLines;

    QStringList raw;
    for (int k = 0; k < kSettingBytes; ++k)
        raw << HexByte(at(k));
    lines << QStringLiteral("Setting bytes: ") + raw.join(QLatin1Char(' '));
    return lines;
}

QString ObjectNameText(const QByteArray &image)
{
    const qsizetype n = image.indexOf('\0');
    return nameText(n < 0 ? image : image.left(n));
}

QString FormatKey(const KeyCode &code)
{
    return HexBytes(code.data(), qsizetype(code.size()));
}

std::optional<KeyCode> ParseKey(const QString &text)
{
    QString t = text.trimmed();
    // The separated form takes exactly seven groups of one or two hex digits joined by any run of
    // spaces, colons or hyphens, so "1-a2-..." reads 0x01, 0xA2; the joined form takes exactly 14
    // digits.
    static const QRegularExpression separated(QStringLiteral("^[0-9A-Fa-f]{1,2}([ :\\-]+[0-9A-Fa-f]{1,2}){6}$"));
    static const QRegularExpression joined(QStringLiteral("^[0-9A-Fa-f]{14}$"));
    QStringList parts;
    if (separated.match(t).hasMatch()) {
        parts = t.split(QRegularExpression(QStringLiteral("[ :\\-]+")));
    } else if (joined.match(t).hasMatch()) {
        for (int i = 0; i < 14; i += 2)
            parts << t.mid(i, 2);
    } else {
        return std::nullopt;
    }
    KeyCode code{};
    // Both patterns fix the count at seven, so parts always has seven entries here, and each holds
    // only hex digits.
    for (int i = 0; i < 7; ++i)
        code[i] = std::uint8_t(parts[i].toUInt(nullptr, 16));
    return code;
}

KeyCode RandomKey()
{
    KeyCode code{};
    // The first byte is fixed at 0x01; bounded(256) gives each of the other six bytes a value from
    // 0 to 255.
    code[0] = 0x01;
    for (int i = 1; i < 7; ++i)
        code[i] = std::uint8_t(QRandomGenerator::global()->bounded(256));
    return code;
}

} // namespace lavron3::panelsim
