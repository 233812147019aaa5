// lavron3-cli: the programmer's operations from a shell (no window).

#include "cli/Cli.h"
#include "cli/ConsoleText.h"

#include "db/AppDir.h"
#include "model/QtLanguage.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    lavron3::InstallQtRussian(app);   // Qt's own texts (a file's error, …) in Russian
    // UTF-8 to files and pipes; a Windows console gets UTF-16 (WriteConsoleW).
    lavron3::cli::ConsoleOutput outDevice(stdout);
    lavron3::cli::ConsoleOutput errDevice(stderr);
    QTextStream out(&outDevice);
    QTextStream err(&errDevice);
    lavron3::cli::CliEnv env;
    env.out = &out;
    env.err = &err;
    env.executableDir = QDir(QCoreApplication::applicationDirPath()).absolutePath();
    env.userDataDir = lavron3::UserDataFolder();
    env.errIsTerminal = ::isatty(STDERR_FILENO) == 1;
    const int code = lavron3::cli::RunCli(app.arguments().mid(1), env);
    out.flush();
    err.flush();
    return code;
}
