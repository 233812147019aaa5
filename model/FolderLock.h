#pragma once
// Keeping two programs from writing into one folder at once.

#include <QString>

namespace lavron3 {

// An exclusive advisory lock on a folder, held for the object's life. On
// POSIX systems it is flock() on the folder itself: no file is created, it
// works in a folder that cannot be written, and the system drops it when the
// holder dies, even by SIGKILL. Where the file system cannot lock a folder
// (NFS locks only what is open for writing), every program takes flock() on
// the file ".lavron3.lock" in the folder instead; since that depends on the
// file system and not on the user, all programs on one folder take the same
// lock. Elsewhere (Windows) a QLockFile beside the files.
class FolderLock
{
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    // Waits up to timeoutMs for the lock. False with *reason set when it
    // could not be had: another program held it all that time, or the
    // folder cannot be locked at all (the system's reason). A lock that
    // cannot be taken is never a licence to write without one.
    bool acquire(const QString &folder, int timeoutMs, QString *reason);
    void release();
    bool held() const;

private:
    int m_fd = -1;
    void *m_lockFile = nullptr;
};

} // namespace lavron3
