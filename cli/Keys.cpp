// keys: the key register of every object, or where one key is written.

#include "Command.h"
#include "ObjectFormat.h"
#include "Verbs.h"

#include "db/KeyRegister.h"
#include "model/Hex.h"

#include <QJsonArray>
#include <QJsonObject>

#include <string>
#include <string_view>

namespace lavron3::cli {

namespace {

void printJson(Context &ctx, const KeyRegister &reg)
{
    QJsonArray list;
    for (const KeyRegisterEntry &e : reg.entries) {
        QJsonObject o;
        // The code comes from the entry's slot bytes, in the same text form the window lists.
        o[QStringLiteral("code")] = KeyCodeText(e.slotBytes().data(), QString());
        o[QStringLiteral("object")] = reg.objectName(e);
        o[QStringLiteral("slot")] = e.slot;
        o[QStringLiteral("mark")] = e.mark;
        // objects counts how many objects hold this code.
        o[QStringLiteral("objects")] = e.objects;
        list.append(o);
    }
    PrintJson(ctx, list);
}

// The lines are built in one buffer of characters, written out in large
// pieces.
void printText(Context &ctx, const KeyRegister &reg)
{
    static constexpr std::u16string_view armed = u"постановка/снятие";
    static constexpr std::u16string_view notArmed = u"без отметки  ";
    std::u16string text;
    // About 64K characters are reserved once; the flush at 512 short of that keeps the buffer from
    // growing past it.
    text.reserve(1 << 16);
    auto put = [&text](std::u16string_view v) { text.append(v); };
    for (const KeyRegisterEntry &e : reg.entries) {
        // "07 E6 D5 C4 B3 A2 01  05  ": the code, its slot.
        char line[3 * kCodeBytes + 5];
        char *p = line;
        // The most significant byte comes first, since b counts down and e.code is shifted right
        // by 8*b.
        for (int b = kCodeBytes - 1; b >= 0; --b) {
            p = WriteHexByte(p, std::uint8_t(e.code >> (8 * b)));
            *p++ = ' ';
        }
        *p++ = ' ';
        *p++ = char('0' + e.slot / 10);
        *p++ = char('0' + e.slot % 10);
        *p++ = ' ';
        *p++ = ' ';
        // These characters are ASCII, so widening each char to char16_t keeps them as they are.
        text.append(line, p);
        put(e.mark == kMarkArmed ? armed : notArmed);
        put(u"  ");
        const QString &name = reg.objectName(e);
        // QString holds UTF-16, so its data is appended through a view without conversion.
        put(std::u16string_view(reinterpret_cast<const char16_t *>(name.constData()), size_t(name.size())));
        if (e.objects > 1) {
            put(u"  [в ");
            // The count is turned into ASCII digits and widened the same way.
            const std::string n = std::to_string(e.objects);
            text.append(n.begin(), n.end());
            put(u" объектах]");
        }
        text.push_back(u'\n');
        if (text.size() >= (1 << 16) - 512) {
            ctx.out << QStringView(text.data(), qsizetype(text.size()));
            text.clear();
        }
    }
    // The rest is written out; an empty register writes nothing.
    ctx.out << QStringView(text.data(), qsizetype(text.size()));
}

int run(Context &ctx, const VerbArgs &args)
{
    // Left empty, this makes ReadKeyRegister return every key.
    std::optional<std::array<std::uint8_t, kCodeBytes>> wanted;
    if (args.has(QStringLiteral("find"))) {
        std::array<std::uint8_t, kCodeBytes> code{};
        if (!ParseKeyCode(args.value(QStringLiteral("find")), &code))
            return UsageError(ctx, QStringLiteral("--find: код ключа из 14 шестнадцатеричных цифр, как в списке ключей"));
        wanted = code;
    }
    const KeyRegister reg = ReadKeyRegister(*TSimpleIniFile::Open(ctx.dbPath), wanted);
    if (args.has(QStringLiteral("json")))
        printJson(ctx, reg);
    else
        printText(ctx, reg);
    // When the key is not found, the empty list or array is still printed; the error goes to the
    // error stream and the exit code is ExitDifference.
    if (wanted && reg.entries.empty()) {
        ctx.err << kProgram << ": ключ " << KeyCodeText(wanted->data()) << " не найден ни в одном объекте\n";
        return ExitDifference;
    }
    return ExitDone;
}

} // namespace

Verb KeysVerb()
{
    return {QStringLiteral("keys"), QStringLiteral("Реестр ключей всех объектов: код, ячейка, отметка, объект."),
            QStringLiteral("Ключи, записанные в нескольких объектах, отмечены «[в N объектах]».\n"),
            {},
            {{QStringLiteral("find"), QStringLiteral("КОД"),
              QStringLiteral("только этот ключ (14 шестнадцатеричных цифр, как в списке\n"
                             "ключей окна, пробелы допускаются); код выхода 1, если его нет")},
             {QStringLiteral("json"), {}, QStringLiteral("вывод в JSON")}},
            &run, {}};
}

} // namespace lavron3::cli
