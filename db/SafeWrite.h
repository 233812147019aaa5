#pragma once
// Writing a file so that a crash, a kill or a full disk at any moment leaves
// either the old file or the new one, and keeping two writers of one folder
// from interleaving.

#include <QByteArray>
#include <QString>

#include <optional>

namespace lavron3 {

// An exclusive advisory lock on a folder, held for the object's life. On
// POSIX systems it is flock() on the folder itself: no file is created, it
// works in a folder that cannot be written, and the system drops it when the
// holder dies, even by SIGKILL. Elsewhere a QLockFile beside the files.
class FolderLock
{
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    // Waits up to timeoutMs for the lock. False with *reason set when it
    // could not be had in that time; a folder that cannot be opened at all
    // is no reason to refuse (the write that follows reports what is wrong)
    // and gives true without a lock.
    bool acquire(const QString &folder, int timeoutMs, QString *reason);
    void release();

private:
    int m_fd = -1;
    void *m_lockFile = nullptr;
};

// Replaces the file at path (a symbolic link is followed) with text: the
// text goes to "<file>.new" beside it, is flushed to the disk and then
// renamed over the old file, which keeps its permissions. Call it with the
// folder locked: the ".new" name is fixed, so a copy that a killed writer
// left behind is simply replaced by the next write. On failure the old file
// is untouched, the ".new" file is removed and the system's reason is
// returned.
std::optional<QString> ReplaceFileAtomically(const QString &path, const QByteArray &text);

} // namespace lavron3
