// program: a stored object sent to the panel.

#include "Command.h"
#include "PanelSession.h"
#include "Verbs.h"

#include <memory>

namespace lavron3::cli {

namespace {

// The progress of programming: a bar on a terminal, a line every tenth
// otherwise.
std::function<void(int, int)> progressDisplay(Context &ctx)
{
    auto lastTenth = std::make_shared<int>(-1);
    const bool terminal = ctx.env.errIsTerminal;
    QTextStream *err = &ctx.err;
    return [terminal, err, lastTenth](int pos, int max) {
        const int percent = max > 0 ? pos * 100 / max : 100;
        if (terminal) {
            const int filled = percent * 30 / 100;
            *err << "\rПрограммирование [" << QString(filled, QLatin1Char('#')) << QString(30 - filled, QLatin1Char('.'))
                 << "] " << qSetFieldWidth(3) << percent << qSetFieldWidth(0) << "%";
            if (pos == max)
                *err << "\n";
            err->flush();
        } else if (percent / 10 != *lastTenth) {
            *lastTenth = percent / 10;
            *err << "Программирование: " << percent << "%\n";
            err->flush();
        }
    };
}

int program(Context &ctx, const ObjectState &r, PanelSession &p)
{
    p.form.setGaugeDisplay(progressDisplay(ctx));
    p.exchanges.ProgrammingClick();
    if (!p.host.errors().isEmpty() && !p.link.ending())
        return p.report(ctx, ExitDifference);   // the name was refused: nothing saved or sent
    if (!p.host.engineErrors().isEmpty())
        return p.report(ctx, ExitDifference);   // the save failed: nothing sent
    if (p.failed())
        return p.report(ctx, ExitPanel);
    ctx.out << "Объект «" << r.name << "» записан в прибор (" << p.form.gaugeMaximum() << " байт).\n";
    return ExitDone;
}

int run(Context &ctx, const VerbArgs &args)
{
    int devNumber = 0;
    if (args.has(QStringLiteral("device"))) {
        bool ok = false;
        devNumber = args.value(QStringLiteral("device")).toInt(&ok);
        const SpinInfo &info = SpinInfoOf(Spin::DevNumber);
        if (!ok || devNumber < info.min || devNumber > info.max)
            return UsageError(ctx, QStringLiteral("--device: номер прибора от %1 до %2").arg(info.min).arg(info.max));
    }
    // Without --device: the device number an object saved without a name is
    // stored under (its section's name), as the object brings it; else 1.
    auto deviceNumber = [devNumber](const ObjectState &r, Settings &s) {
        s.setValue(Spin::DevNumber, devNumber != 0 ? devNumber : r.devNumber);
    };
    return RunWithObject(ctx, args, SessionForm::HoldsObject,
                         [&ctx](const ObjectState &r, PanelSession &p) { return program(ctx, r, p); }, deviceNumber);
}

} // namespace

Verb ProgramVerb()
{
    return {QStringLiteral("program"), QStringLiteral("Программирует прибор объектом базы."),
            QStringLiteral("Тот же поток байт, что у окна; объект сохраняется в базе так же. На терминале\n"
                           "ход показывает полоса, иначе строки по 10 %.\n"),
            {QStringLiteral("ИМЯ")},
            {PortOption(),
             {QStringLiteral("device"), QStringLiteral("N"),
              QStringLiteral("номер прибора 1–32 (база его не хранит; по умолчанию\n"
                             "номер из имени объекта без имени, иначе 1)")}},
            &run, {}};
}

} // namespace lavron3::cli
