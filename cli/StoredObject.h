#pragma once
// A stored object as the verbs load it: by its name in any letter case.

#include "Command.h"

#include "db/ObjectState.h"
#include "db/TSimpleIniFile.h"

#include <optional>

namespace lavron3::cli {

// Loads a stored object from the open database; a missing one is a refusal
// (said on standard error).
std::optional<ObjectState> LoadObject(Context &ctx, const TSimpleIniFile &ini, const QString &name);

} // namespace lavron3::cli
