// lavron3-report: the printed report of a stored object, from a shell.
// It links Qt Gui (fonts and the PDF writer) and runs on the offscreen
// platform unless another is chosen (on Windows on the system's own, which
// shows nothing either), so it needs no display; lavron3-cli
// runs it for its `report` verb and so stays free of Qt Gui itself.
//
//   lavron3-report [--db FILE] NAME --pdf FILE
//
// Exit codes: 0 written, 1 the object is not stored or a file cannot be
// read or written, 2 a usage error.

#include "db/AppDir.h"
#include "db/ObjectDatabase.h"
#include "model/CommandLine.h"
#include "model/QtLanguage.h"
#include "report/ObjectReport.h"

#include <QDir>
#include <QGuiApplication>
#include <QTextStream>

#include <cstdio>

using namespace lavron3;

int main(int argc, char *argv[])
{
#ifndef Q_OS_WIN
    // Windows' own platform needs no display and brings the system's fonts;
    // elsewhere the default one would want a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    QGuiApplication app(argc, argv);
    InstallQtRussian(app);   // Qt's own texts (a file error, …) in Russian
    QTextStream err(stderr);
    QTextStream out(stdout);
    const QString program = QStringLiteral("lavron3-report");
    const QString synopsis = QStringLiteral("Использование: %1 [--db ФАЙЛ] ИМЯ --pdf ФАЙЛ\n").arg(program);
    auto usage = [&](const QString &message) {
        if (!message.isEmpty())
            err << program << ": " << message << "\n";
        err << synopsis;
        return 2;
    };

    // Read in order: --help stops there, as does a second name; "--" is
    // no option here.
    const QCommandLineOption dbOption(QStringLiteral("db"), QString(), QStringLiteral("ФАЙЛ"));
    const QCommandLineOption pdfOption(QStringLiteral("pdf"), QString(), QStringLiteral("ФАЙЛ"));
    const QCommandLineOption helpOption(QStringLiteral("help"));
    CommandLine line({dbOption, pdfOption, helpOption});
    line.setDoubleDashEndsOptions(false);
    const CommandLineRefusal refusal = line.read(QCoreApplication::arguments().mid(1), [&] {
        return line.isSet(helpOption.names().first()) || line.positional().size() > 1;
    });
    if (refusal.kind == CommandLineRefusal::Kind::MissingValue)
        return usage(QStringLiteral("%1: нет значения").arg(refusal.word));
    if (refusal)
        return usage(QStringLiteral("неизвестный параметр «%1»").arg(refusal.word));
    if (line.isSet(helpOption.names().first())) {
        out << synopsis << "\n"
            << "Отчёт об объекте базы (A4, PDF): настройки с подписями и единицами, опции,\n"
            << "события зон, ключи, номер прибора и версия МК из журнала, строки для подписей.\n";
        return 0;
    }
    const QStringList names = line.positional();
    if (names.size() > 1)
        return usage(QStringLiteral("лишний аргумент «%1»").arg(names.at(1)));
    QString db = line.value(dbOption.names().first());
    const QString pdf = line.value(pdfOption.names().first());
    if (names.isEmpty() || pdf.isEmpty())
        return usage(QStringLiteral("нужны ИМЯ и --pdf ФАЙЛ"));
    const QString name = names.first();
    if (db.isEmpty())
        db = ObjectDatabasePath(ChooseAppDir(QCoreApplication::applicationDirPath(), UserDataFolder()).path);

    try {
        const QByteArray section = ObjectSectionName(name, 1);
        if (!ObjectIsStored(db, section)) {
            err << program << ": " << QStringLiteral("объекта «%1» нет в базе %2").arg(name, QDir::toNativeSeparators(db))
                << "\n";
            return 1;
        }
        QString problem;
        const ReportInput in = StoredObjectReport(db, section, &problem);
        if (!problem.isEmpty())
            err << program << ": " << problem << "\n";
        WriteObjectReport(in, pdf);
    } catch (const Error &e) {   // the database's or the report's
        err << program << ": " << e.message() << "\n";
        return 1;
    }
    out << QDir::toNativeSeparators(pdf) << "\n";
    return 0;
}
