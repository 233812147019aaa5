#pragma once
// The command line's output streams. QTextStream writes UTF-8; a Windows
// console shows bytes in its own code page (866 for Russian), so the text is
// written to a console as UTF-16 through WriteConsoleW and shows right
// whatever the code page. Files and pipes get the UTF-8 bytes unchanged,
// on every system.

#include <QIODevice>
#include <QStringDecoder>

#include <cstdio>

namespace lavron3::cli {

class ConsoleOutput : public QIODevice
{
public:
    // stream: stdout or stderr (any C stream). Opened for writing.
    explicit ConsoleOutput(std::FILE *stream);

    // The stream is a console of Windows (WriteConsoleW is used).
    bool isConsole() const { return m_console != nullptr; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    std::FILE *m_stream;
    void *m_console = nullptr;   // the console's HANDLE, or none
    // Keeps a character cut between two writes whole.
    QStringDecoder m_decoder{QStringDecoder::Utf8};
};

} // namespace lavron3::cli
