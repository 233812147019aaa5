/*
 * A write-only, unbuffered QIODevice over a C stream. The constructor keeps a Windows console
 * handle only when GetConsoleMode succeeds, so files and pipes take the fwrite path. On a console,
 * writeData flushes the C stream, decodes the UTF-8 bytes with a decoder kept across calls, and
 * writes UTF-16 in chunks; elsewhere it writes the bytes and flushes, and a short write reports
 * -1.
 */
#include "ConsoleText.h"

#include <algorithm>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#endif

namespace lavron3::cli {

ConsoleOutput::ConsoleOutput(std::FILE *stream)
    : m_stream(stream)
{
#ifdef Q_OS_WIN
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode))
        m_console = handle;
#endif
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 ConsoleOutput::writeData(const char *data, qint64 size)
{
#ifdef Q_OS_WIN
    if (m_console) {
        // What the C stream still holds goes first.
        std::fflush(m_stream);
        const QString text = m_decoder(QByteArrayView(data, size));
        const auto *chars = reinterpret_cast<const wchar_t *>(text.utf16());
        qsizetype left = text.size();
        while (left > 0) {
            // The console takes a bounded amount at a time.
            const DWORD chunk = DWORD(std::min<qsizetype>(left, 8192));
            DWORD written = 0;
            // A failed write or one of zero characters returns -1, so the loop cannot spin without
            // progress.
            if (!WriteConsoleW(m_console, chars, chunk, &written, nullptr) || written == 0)
                return -1;
            chars += written;
            left -= qsizetype(written);
        }
        // The full byte count is reported, even though a character split across calls is only
        // written once the next call completes it.
        return size;
    }
#endif
    const size_t written = std::fwrite(data, 1, size_t(size), m_stream);
    std::fflush(m_stream);
    return written == size_t(size) ? size : -1;
}

} // namespace lavron3::cli
