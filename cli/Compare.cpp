// compare: the panel read back and compared with a stored object.

#include "Command.h"
#include "ObjectFormat.h"
#include "PanelSession.h"
#include "Verbs.h"

namespace lavron3::cli {

namespace {

// An unreadable panel gives exit 3. Names are compared ignoring case, then the field differences
// are listed as the panel holds them; any line at all gives exit 1, and only an empty list prints
// the match and gives 0.
int compare(Context &ctx, const ObjectState &stored, PanelSession &p)
{
    const auto panel = ReadPanel(ctx, p);
    if (!panel)
        return ExitPanel;
    QStringList lines;
    if (QString::compare(stored.name, panel->object.name, Qt::CaseInsensitive) != 0)
        lines << QStringLiteral("Имя объекта: в базе «%1»; в приборе «%2»").arg(stored.name, panel->object.name);
    lines += DifferenceLines(Differences(stored, panel->object, DiffScope::StoredSection, CompareMode::AsThePanelHoldsIt),
                             QStringLiteral("в базе"), QStringLiteral("в приборе"));
    for (const QString &l : lines)
        ctx.out << l << "\n";
    if (!lines.isEmpty())
        return ExitDifference;
    ctx.out << "Прибор совпадает с объектом «" << stored.name << "».\n";
    return ExitDone;
}

int run(Context &ctx, const VerbArgs &args)
{
    // RunWithObject supplies the stored object and the panel session, with the form as at
    // start-up; compare's return value is the exit code.
    return RunWithObject(ctx, args, SessionForm::AsAtStartUp,
                         [&ctx](const ObjectState &stored, PanelSession &p) { return compare(ctx, stored, p); });
}

} // namespace

Verb CompareVerb()
{
    // One positional ИМЯ and only the port option; the trailing empty braces leave the synopsis
    // for Verbs() to fill.
    return {QStringLiteral("compare"), QStringLiteral("Читает прибор и сравнивает с объектом базы."),
            QStringLiteral("Код выхода 0: совпадают; 1: различаются, различия выводятся. Значение\n"
                           "совпадает, если прибор получает для него тот же байт (дребезг 510 мс\n"
                           "передаётся как 500 мс).\n"),
            {QStringLiteral("ИМЯ")}, {PortOption()}, &run, {}};
}

} // namespace lavron3::cli
