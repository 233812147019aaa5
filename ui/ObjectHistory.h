#pragma once
// A version of the object from its history, loaded into the window the way
// the restore from the database loads a stored section: every value set by
// the program, in an order that lets the version's values win over the
// reactions of FireZone3 and WithoutLock. The name in ObjName stays (it is
// the object whose history this is); nothing is sent or saved.

#include "db/ObjectState.h"
#include "ui/FormState.h"

namespace lavron3 {

void LoadObjectVersion(FormState &form, const ObjectState &state);

} // namespace lavron3
