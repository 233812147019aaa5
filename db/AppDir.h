#pragma once
// AppDir: the folder of the programmer's own files, "VavoVedi3_F.dat",
// "Protocol.lst" and ports/.
//
//  - A portable copy (a build tree, an unpacked folder) keeps them beside the
//    executable, where it can write them.
//  - When the database cannot be written there (the folder is not writable
//    and the file is missing or not writable), they live in the per-user
//    data folder (~/.local/share/lavron3/, %LOCALAPPDATA%\lavron3\), made on
//    first start.
//  - A folder that is read-only while the database in it is writable keeps
//    the database: it is written in place, as no file can be renamed over it.
//  - An installed copy (the executable in a .../usr/bin or .../usr/local/bin
//    folder, as a package puts it, or on Windows anywhere under the Program
//    Files folders, as the installer puts it) always uses the per-user
//    folder, even for a user who could write beside the executable (root, an
//    administrator): program files are no place for data.

#include <QString>

namespace lavron3 {

struct AppDirChoice
{
    enum class Place { ExecutableFolder, UserDataFolder };

    QString path;            // the folder, with a trailing '/'
    Place place = Place::ExecutableFolder;
    bool writeInPlace = false;   // the folder is read-only, the database writable
    QString reason;          // why this folder, for a person reading a log
};

// executableDir: the folder of the running executable; userDataDir: the
// per-user data folder (UserDataFolder() in the program, a temporary folder
// in tests). The per-user folder is created when it is chosen; when it cannot
// be, it is still returned and writing the database there fails with the
// database's own error.
AppDirChoice ChooseAppDir(const QString &executableDir, const QString &userDataDir);

// The per-user data folder of this platform for "lavron3".
QString UserDataFolder();

// The database's file name in every AppDir.
inline constexpr const char *kDatabaseFileName = "VavoVedi3_F.dat";

} // namespace lavron3
