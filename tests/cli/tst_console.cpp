// The command line's output: UTF-8 bytes to files and pipes, unchanged, on
// every system; on Windows a console gets the text itself (WriteConsoleW),
// right under code page 866, from the stream device and from lavron3-cli.exe
// writing into a console it shares with this test.

#include "cli/ConsoleText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

using namespace lavron3::cli;

namespace {

const QString kText = QStringLiteral("Прибор не подключен (нет отклика) — ЛАВРОН-3, объект «Склад №2», ёЁ");

#ifdef Q_OS_WIN
// A console of this process's own (a test runs with none, or with its
// runner's), in code page 866 as a Russian Windows has it.
struct Console
{
    HANDLE out = INVALID_HANDLE_VALUE;
    std::FILE *stream = nullptr;

    bool make()
    {
        FreeConsole();
        if (!AllocConsole())
            return false;
        SetConsoleOutputCP(866);
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                          OPEN_EXISTING, 0, nullptr);
        if (out == INVALID_HANDLE_VALUE)
            return false;
        HANDLE dup = INVALID_HANDLE_VALUE;
        DuplicateHandle(GetCurrentProcess(), out, GetCurrentProcess(), &dup, 0, FALSE, DUPLICATE_SAME_ACCESS);
        stream = _fdopen(_open_osfhandle(intptr_t(dup), _O_WRONLY | _O_BINARY), "wb");
        return stream != nullptr;
    }
    COORD cursor() const
    {
        CONSOLE_SCREEN_BUFFER_INFO info;
        GetConsoleScreenBufferInfo(out, &info);
        return info.dwCursorPosition;
    }
    // What the console shows from `from` to the cursor, lines joined as
    // the buffer holds them (trailing blanks of each line dropped).
    QString shownSince(COORD from) const
    {
        CONSOLE_SCREEN_BUFFER_INFO info;
        GetConsoleScreenBufferInfo(out, &info);
        const int width = info.dwSize.X;
        const int cells = (info.dwCursorPosition.Y - from.Y) * width + info.dwCursorPosition.X - from.X;
        std::wstring buffer(size_t(std::max(cells, 0)), L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(out, buffer.data(), DWORD(buffer.size()), from, &read);
        const QString all = QString::fromWCharArray(buffer.data(), int(read));
        QStringList lines;
        for (int at = 0, first = width - from.X; at < all.size(); at += first, first = width)
            lines << all.mid(at, first).trimmed();
        return lines.join(QLatin1Char('\n'));
    }
    ~Console()
    {
        if (stream)
            std::fclose(stream);
        if (out != INVALID_HANDLE_VALUE)
            CloseHandle(out);
        FreeConsole();
    }
};
#endif

} // namespace

class TestConsole : public QObject
{
    Q_OBJECT
private slots:
    void filesAndPipesGetUtf8();
    void consoleShowsTheText();
    void cliExeInAConsole();
};

void TestConsole::filesAndPipesGetUtf8()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "wb");
    QVERIFY(file);
    {
        ConsoleOutput device(file);
        QVERIFY(!device.isConsole());
        QTextStream out(&device);
        out << kText << "\n";
        out.flush();
        // A character cut between two writes of the device.
        const QByteArray yo = QStringLiteral("ё").toUtf8();
        QCOMPARE(device.write(yo.left(1)), 1);
        QCOMPARE(device.write(yo.mid(1)), 1);
    }
    std::fclose(file);
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), (kText + QStringLiteral("\nё")).toUtf8());
}

void TestConsole::consoleShowsTheText()
{
#ifndef Q_OS_WIN
    QSKIP("a console of Windows");
#else
    Console console;
    QVERIFY(console.make());
    ConsoleOutput device(console.stream);
    QVERIFY(device.isConsole());

    // The fault this cures: UTF-8 bytes written to the console as they are
    // show as something else under code page 866.
    COORD from = console.cursor();
    const QByteArray bytes = kText.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), console.stream);
    std::fflush(console.stream);
    QVERIFY(console.shownSince(from) != kText);
    std::fwrite("\r\n", 1, 2, console.stream);
    std::fflush(console.stream);

    from = console.cursor();
    QTextStream out(&device);
    out << kText;
    out.flush();
    const QByteArray yo = QStringLiteral("ё").toUtf8();
    QCOMPARE(device.write(yo.left(1)), 1);
    QCOMPARE(device.write(yo.mid(1)), 1);
    QCOMPARE(console.shownSince(from), kText + QStringLiteral("ё"));
#endif
}

void TestConsole::cliExeInAConsole()
{
#ifndef Q_OS_WIN
    QSKIP("a console of Windows");
#else
    const QString exe = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("lavron3-cli.exe"));
    QVERIFY2(QFile::exists(exe), qPrintable(exe));
    Console console;
    QVERIFY(console.make());
    const COORD from = console.cursor();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = INVALID_HANDLE_VALUE;
    si.hStdOutput = console.out;
    si.hStdError = console.out;
    PROCESS_INFORMATION pi{};
    std::wstring command = L"\"" + QDir::toNativeSeparators(exe).toStdWString() + L"\" --help";
    QVERIFY(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi));
    const DWORD waited = WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    QCOMPARE(waited, DWORD(WAIT_OBJECT_0));
    QCOMPARE(code, DWORD(0));
    const QString shown = console.shownSince(from);
    QVERIFY2(shown.contains(QStringLiteral("Программатор ЛАВРОН-3 без окна: база объектов и обмен с прибором.")),
             qPrintable(shown));
#endif
}

QTEST_GUILESS_MAIN(TestConsole)
#include "tst_console.moc"
