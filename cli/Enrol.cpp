// enrol: a key presented at the panel's reader written into a slot of a
// stored object.

#include "CliJournal.h"
#include "Command.h"
#include "ObjectFormat.h"
#include "PanelSession.h"
#include "Verbs.h"

#include "db/ObjectDatabase.h"

namespace lavron3::cli {

namespace {

// What was asked: the slot (1..32), how long to wait, and the mark.
struct Enrolment
{
    int slot = 0;
    double timeout = 60;
    bool arm = false;
    bool noArm = false;
};

int enrol(Context &ctx, const Enrolment &e, const ObjectState &r, PanelSession &p)
{
    // Without a lock every key arms and disarms (the window ticks every
    // item); with one, a new key is not marked unless asked.
    const bool noLock = r.flag(Check::WithoutLock);
    // Examples: no lock and no flag gives armed; a lock and no flag gives unmarked; no lock with
    // --no-arm gives unmarked; --arm is always armed.
    const bool armed = e.arm || (noLock && !e.noArm);

    // Slots are 1-based as typed; the form and key table are indexed from 0, hence slot - 1.
    const QString slotText = KeySlotNumber(e.slot - 1);
    p.form.selectEnrolSlot(e.slot - 1, armed);
    ctx.err << "Приложите ключ к считывателю прибора (ячейка " << slotText << ", ожидание до " << e.timeout
            << " с)...\n";
    ctx.err.flush();
    // The deadline is measured on the link's clock, the same one the loop checks.
    const double deadline = p.link.ElapsedSeconds() + e.timeout;
    while (!p.form.keyArrived()) {
        if (p.link.ElapsedSeconds() >= deadline)
            return Refuse(ctx, QStringLiteral("ключ не предъявлен за %1 с; ничего не изменено").arg(e.timeout));
        // One tick of the exchanges polls the panel. A failure ends the wait with the exchange's
        // errors printed and ExitPanel.
        p.exchanges.Timer1Timer();
        if (p.failed())
            return p.report(ctx, ExitPanel);
        // After the key arrives on this tick, the poll pause is skipped.
        if (!p.form.keyArrived())
            p.link.WaitSeconds(Protocol::PollIntervalMs / 1000.0);
    }
    const ObjectJournal journal = JournalOf(ctx);
    // The journal is checked before SaveObject writes the database.
    journal.checkWritable();
    SaveObject(p.form.settings(), p.form.keyTable(), ctx.dbPath, nullptr, PortNumber::LeftAsItIs);
    JournalRecord made = JournalRecord::stamped(JournalKind::Enrolment);
    // The section is built from the form's name and device number, the values just saved.
    made.section = ObjectSectionName(p.form.settings().objName(), p.form.settings().value(Spin::DevNumber));
    // The parent must be read before append, or the new record would become its own parent.
    made.parent = journal.newestId(made.section);
    made.port = p.link.portDevice();
    made.state = ObjectState::capture(p.form.settings(), p.form.keyTable());
    journal.append(made);
    // The code and mark printed are read back from the form's key table, as stored.
    ctx.out << "Ключ " << KeyCodeText(p.form.keyTable().slot(e.slot - 1)) << " записан в ячейку " << slotText
            << " объекта «" << r.name << "» ("
            << (p.form.keyTable().mark(e.slot - 1) == kMarkArmed ? "постановка/снятие" : "без отметки") << ").\n";
    return ExitDone;
}

int run(Context &ctx, const VerbArgs &args)
{
    Enrolment e;
    bool ok = false;
    e.slot = args.value(QStringLiteral("slot")).toInt(&ok);
    // A missing option, a non-number and any value outside 1..kSlotCount are all rejected as usage
    // errors.
    if (!args.has(QStringLiteral("slot")) || !ok || e.slot < 1 || e.slot > kSlotCount)
        return UsageError(ctx, QStringLiteral("--slot: номер ячейки от 1 до 32"));
    if (args.has(QStringLiteral("timeout"))) {
        e.timeout = args.value(QStringLiteral("timeout")).toDouble(&ok);
        // Accepted timeouts are above 0 and at most 3600 seconds; without the option, 60 stays.
        if (!ok || e.timeout <= 0 || e.timeout > 3600)
            return UsageError(ctx, QStringLiteral("--timeout: секунды, больше 0 и не больше 3600"));
    }
    e.arm = args.has(QStringLiteral("arm"));
    e.noArm = args.has(QStringLiteral("no-arm"));
    // With neither flag, the choice falls to the lock rule in enrol.
    if (e.arm && e.noArm)
        return UsageError(ctx, QStringLiteral("--arm и --no-arm исключают друг друга"));
    // HoldsObject loads the object into the form, so the key lands in its table and the whole
    // object is saved.
    return RunWithObject(ctx, args, SessionForm::HoldsObject,
                         [&](const ObjectState &r, PanelSession &p) { return enrol(ctx, e, r, p); });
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
