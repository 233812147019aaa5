// enrol: a key presented at the panel's reader written into a slot of a
// stored object.

#include "Command.h"
#include "ObjectFormat.h"
#include "PanelSession.h"
#include "Verbs.h"

#include "db/ObjectDatabase.h"

namespace lavron3::cli {

namespace {

int run(Context &ctx, const VerbArgs &args)
{
    bool ok = false;
    const int slot = args.value(QStringLiteral("slot")).toInt(&ok);
    if (!args.has(QStringLiteral("slot")) || !ok || slot < 1 || slot > kSlotCount)
        return UsageError(ctx, QStringLiteral("--slot: номер ячейки от 1 до 32"));
    double timeout = 60;
    if (args.has(QStringLiteral("timeout"))) {
        timeout = args.value(QStringLiteral("timeout")).toDouble(&ok);
        if (!ok || timeout <= 0 || timeout > 3600)
            return UsageError(ctx, QStringLiteral("--timeout: секунды, больше 0 и не больше 3600"));
    }
    const bool arm = args.has(QStringLiteral("arm"));
    const bool noArm = args.has(QStringLiteral("no-arm"));
    if (arm && noArm)
        return UsageError(ctx, QStringLiteral("--arm и --no-arm исключают друг друга"));
    int code = 0;
    auto started = StartWithObject(ctx, args, SessionForm::HoldsObject, &code);
    if (!started)
        return code;
    const ObjectState *r = &started->object;
    PanelSession &p = *started->panel;

    // Without a lock every key arms and disarms (the window ticks every
    // item); with one, a new key is not marked unless asked.
    const bool noLock = r->flag(Check::WithoutLock);
    const bool armed = arm || (noLock && !noArm);

    p.form.selectEnrolSlot(slot - 1, armed);
    ctx.err << "Приложите ключ к считывателю прибора (ячейка " << QStringLiteral("%1").arg(slot, 2, 10, QLatin1Char('0'))
            << ", ожидание до " << timeout << " с)...\n";
    ctx.err.flush();
    const double deadline = p.link.ElapsedSeconds() + timeout;
    while (!p.form.keyArrived()) {
        if (p.link.ElapsedSeconds() >= deadline)
            return Refuse(ctx, QStringLiteral("ключ не предъявлен за %1 с; ничего не изменено").arg(timeout));
        p.exchanges.Timer1Timer();
        if (p.failed())
            return p.report(ctx, ExitPanel);
        if (!p.form.keyArrived())
            p.link.WaitSeconds(Protocol::PollIntervalMs / 1000.0);
    }
    SaveObject(p.form.settings, p.form.keyTable, ctx.dbPath, nullptr, PortNumber::LeftAsItIs);
    ctx.out << "Ключ " << KeyCodeText(p.form.keyTable.slot(slot - 1)) << " записан в ячейку "
            << QStringLiteral("%1").arg(slot, 2, 10, QLatin1Char('0')) << " объекта «" << r->name << "» ("
            << (p.form.keyTable.mark(slot - 1) == kMarkArmed ? "постановка/снятие" : "без отметки") << ").\n";
    return ExitDone;
}

} // namespace

Verb EnrolVerb()
{
    return {QStringLiteral("enrol"), QStringLiteral("Ждёт ключ у считывателя прибора и записывает его в ячейку объекта."),
            QStringLiteral("Опрашивает прибор, пока к считывателю не приложат ключ, записывает его\n"
                           "в ячейку N объекта и сохраняет объект в базе.\n"),
            {QStringLiteral("ИМЯ")},
            {PortOption(),
             {QStringLiteral("slot"), QStringLiteral("N"), QStringLiteral("ячейка 1–32"), true},
             {QStringLiteral("timeout"), QStringLiteral("С"), QStringLiteral("сколько ждать ключ, секунд (по умолчанию 60)")},
             {QStringLiteral("arm"), {}, QStringLiteral("ключ для постановки/снятия (по умолчанию так, если\nнет замка)")},
             {QStringLiteral("no-arm"), {}, QStringLiteral("ключ без отметки"), false, true}},
            &run, {}};
}

} // namespace lavron3::cli
