// report: the printed report of a stored object, made by lavron3-report.

#include "Command.h"
#include "Verbs.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace lavron3::cli {

namespace {

int run(Context &ctx, const VerbArgs &args)
{
    const QString pdf = args.value(QStringLiteral("pdf"));
    if (pdf.isEmpty())
        return UsageError(ctx, QStringLiteral("нужен --pdf ФАЙЛ"));
    // The PDF writer needs Qt Gui, which this program does not link: the
    // report is made by lavron3-report beside it.
    const QString tool = QDir(ctx.env.executableDir).filePath(QStringLiteral("lavron3-report"));
    QProcess p;
    p.setProgram(tool);
    p.setArguments({QStringLiteral("--db"), ctx.dbPath, args.positional().at(0), QStringLiteral("--pdf"),
                    QFileInfo(pdf).absoluteFilePath()});
    p.start();
    if (!p.waitForStarted(30000))
        return Refuse(ctx, QStringLiteral("не удалось запустить %1: %2").arg(QDir::toNativeSeparators(tool), p.errorString()));
    if (!p.waitForFinished(120000)) {
        // Not a success: the report was not made in time.
        p.kill();
        p.waitForFinished(5000);
        return Refuse(ctx, QStringLiteral("lavron3-report не завершился за 120 с"));
    }
    ctx.out << QString::fromUtf8(p.readAllStandardOutput());
    ctx.err << QString::fromUtf8(p.readAllStandardError())
                   .replace(QStringLiteral("lavron3-report: "), QLatin1String(kProgram) + QStringLiteral(": "));
    if (p.exitStatus() != QProcess::NormalExit)
        return Refuse(ctx, QStringLiteral("lavron3-report завершился аварийно"));
    return p.exitCode() == 0 ? ExitDone : p.exitCode() == 2 ? ExitUsage : ExitDifference;
}

} // namespace

Verb ReportVerb()
{
    return {QStringLiteral("report"), QStringLiteral("Отчёт об объекте для объекта охраны: PDF, A4."),
            QStringLiteral("Настройки с подписями и единицами, опции, события зон, ключи, номер прибора\n"
                           "и версия МК из журнала, дата, строки для подписей. Делает его программа\n"
                           "lavron3-report рядом с lavron3-cli.\n"),
            {QStringLiteral("ИМЯ")}, {{QStringLiteral("pdf"), QStringLiteral("ФАЙЛ"), QStringLiteral("куда записать отчёт"), true}},
            &run, {}};
}

} // namespace lavron3::cli
