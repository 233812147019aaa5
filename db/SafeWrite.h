#pragma once
// Writing a file so that a crash, a kill or a full disk at any moment leaves
// either the old text or the new one, and keeping two writers of one folder
// from interleaving.
//
// A save follows one order, whatever reaches it:
//   1. ResolveWriteTarget: the file a path names (symbolic links followed),
//      so that every program reaching one file through links of its own
//      locks the same folder and writes beside the same file;
//   2. FolderLock on that file's folder, held until the save ends; a lock
//      that cannot be taken stops the save;
//   3. RecoverInterruptedWrite, then the file read again and the new text
//      made from it (the caller's part);
//   4. ReplaceFileAtomically.

#include "model/FolderLock.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace lavron3 {

// The file that writing `path` changes: every symbolic link of a chain
// followed; for a dangling link, the file it names (which a write creates);
// the path itself when it is no link. Absolute and clean.
QString ResolveWriteTarget(const QString &path);

// Replaces the file `target` (already resolved; its folder locked by the
// caller) with `text`. `oldText` is what the file holds now (read under the
// lock), or nothing when there is no file.
//
// Normally the text goes to a new file of a unique name beside it (created
// exclusively, never through a link or into a special file, mode 0600 or the
// old file's mode and owner), is flushed to the disk and renamed over the
// old file. When no file can be made in the folder (a read-only folder
// holding a writable database) the file is written in place: a redo copy of
// the new text goes to the per-user folder first, the new length is
// reserved, the text written over the old, the file cut to length and
// flushed, and the redo copy removed; a write that is cut by a kill or a
// power loss is completed from the redo copy by RecoverInterruptedWrite, and
// one that fails (a full disk) puts the old text back.
//
// On failure the old file is untouched, nothing is left beside it, and the
// system's reason is returned.
std::optional<QString> ReplaceFileAtomically(const QString &target, const QByteArray &text,
                                             const std::optional<QByteArray> &oldText);

// Completes an in-place write of `target` that was cut short, when this
// user's redo copy of it is there. With folderLocked false it takes the
// folder's lock itself (and does nothing when it cannot have it now: the
// writer is alive). Returns the reason when a redo copy was found but could
// not be applied.
std::optional<QString> RecoverInterruptedWrite(const QString &target, bool folderLocked);

// Where the redo copy of an in-place write of `target` is kept: in the
// per-user folder, named after the target's path.
QString RedoCopyPath(const QString &target);

} // namespace lavron3
