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
    auto usage = [&](const QString &message) {
        if (!message.isEmpty())
            err << program << ": " << message << "\n";
        err << "Использование: " << program << " [--db ФАЙЛ] ИМЯ --pdf ФАЙЛ\n";
        return 2;
    };

    QStringList args = QCoreApplication::arguments().mid(1);
    QString db, pdf, name;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            out << "Использование: " << program << " [--db ФАЙЛ] ИМЯ --pdf ФАЙЛ\n\n"
                << "Отчёт об объекте базы (A4, PDF): настройки с подписями и единицами, опции,\n"
                << "события зон, ключи, номер прибора и версия МК из журнала, строки для подписей.\n";
            return 0;
        }
        if (a == QLatin1String("--db") || a == QLatin1String("--pdf")) {
            if (i + 1 >= args.size())
                return usage(QStringLiteral("%1: нет значения").arg(a));
            (a == QLatin1String("--db") ? db : pdf) = args.at(++i);
        } else if (a.startsWith(QLatin1String("--db="))) {
            db = a.mid(5);
        } else if (a.startsWith(QLatin1String("--pdf="))) {
            pdf = a.mid(6);
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            return usage(QStringLiteral("неизвестный параметр «%1»").arg(a));
        } else if (name.isNull()) {
            name = a;
        } else {
            return usage(QStringLiteral("лишний аргумент «%1»").arg(a));
        }
    }
    if (name.isNull() || pdf.isEmpty())
        return usage(QStringLiteral("нужны ИМЯ и --pdf ФАЙЛ"));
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
