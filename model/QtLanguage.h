#pragma once
// Qt's own texts in Russian, whatever the system's locale: the program
// speaks Russian only, so the standard buttons, the file dialog and the line
// edit's menu (Undo, Copy, Paste …) must too. Qt's "qtbase" Russian
// catalogue is taken from the program itself where the build embeds it
// (the Windows build: the resource :/lavron3/translations/qtbase_ru.qm),
// otherwise from Qt's translations folder (on Debian the package
// qt6-translations-l10n).

#include <QString>

class QCoreApplication;

namespace lavron3 {

// Installs the catalogue into app; returns the file it was loaded from, or
// an empty text when none was found (Qt's texts then stay English and a
// warning is logged).
QString InstallQtRussian(QCoreApplication &app);

// Where the catalogue is looked for, in order.
QStringList QtRussianCandidates();

} // namespace lavron3
