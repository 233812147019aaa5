#pragma once
// Who holds a lock: the system's table of advisory locks, where it keeps one.

#include <QString>

namespace lavron3 {

// The process that holds a flock() on the file or device at path, as
// "process 1234 (name)", or an empty text when the system does not tell
// (no /proc/locks, no such lock, another system).
QString FlockHolder(const QString &path);

} // namespace lavron3
