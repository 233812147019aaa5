/*
 * Finds Qt's Russian catalogue and installs the first copy that loads into the application.
 * Candidates are tried in order: the embedded resource, then Qt's translations folder, then, on
 * Unix, a fixed system folder. Duplicates are dropped so that each path is tried once.
 */
#include "QtLanguage.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QStringList>
#include <QTranslator>

namespace lavron3 {

Q_LOGGING_CATEGORY(lcLanguage, "lavron3.language")

QStringList QtRussianCandidates()
{
    const QString file = QStringLiteral("qtbase_ru.qm");
    QStringList out{QStringLiteral(":/lavron3/translations/") + file,
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QLatin1Char('/') + file};
#ifdef Q_OS_UNIX
    // Debian's folder, should Qt have been told another one.
    out << QStringLiteral("/usr/share/qt6/translations/") + file;
#endif
    // Drops the Unix folder when Qt's translations path already is that folder.
    out.removeDuplicates();
    return out;
}

QString InstallQtRussian(QCoreApplication &app)
{
    for (const QString &path : QtRussianCandidates()) {
        if (!QFileInfo::exists(path))
            continue;
        // The application owns a translator that is kept. One that fails to load or install is
        // deleted here, and the next candidate is tried.
        auto *translator = new QTranslator(&app);
        if (translator->load(path) && QCoreApplication::installTranslator(translator))
            return path;
        delete translator;
        qCWarning(lcLanguage) << "cannot load" << path;
    }
    // Reached when no candidate exists or every one that exists failed.
    qCWarning(lcLanguage) << "Qt's Russian texts not found (qtbase_ru.qm; on Debian: qt6-translations-l10n)";
    return {};
}

} // namespace lavron3
