#pragma once
// The object database procedures as the window calls them: on its settings
// and key table, each slot redrawn as the restore fills it.

#include "db/ObjectDatabase.h"
#include "ui/FormState.h"

namespace lavron3 {

inline void LoadObjectList(FormState &form, const QString &dbPath)
{
    LoadObjectList(form.settings(), dbPath, form.objectListCache());
}

inline void SaveObject(FormState &form, const QString &dbPath)
{
    SaveObject(form.settings(), form.keyTable(), dbPath, form.objectListCache());
}

inline void RestoreClick(FormState &form, const QString &dbPath)
{
    RestoreClick(form.settings(), form.keyTable(), dbPath, [&form](int slot) { form.ShowKeySlot(slot); });
}

} // namespace lavron3
