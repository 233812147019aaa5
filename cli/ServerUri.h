#pragma once
// The team server the verbs sync with: --server, or the one stored beside
// the database by `server set`.

#include "Command.h"

namespace lavron3::cli {

// The URI to use; empty after a usage error was said (the exit code in *code).
QString ServerUriOf(Context &ctx, int *code);

} // namespace lavron3::cli
