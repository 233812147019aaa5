#include "StoredObject.h"

#include "db/ObjectDatabase.h"
#include "model/Cp1251.h"

#include <QDir>

namespace lavron3::cli {

namespace {

// The section's name as the file holds it (its letter case), if it is there.
std::optional<QString> storedSectionName(const TSimpleIniFile &ini, const QString &name)
{
    const std::optional<QByteArray> bytes = ToCp1251(name);
    if (!bytes)
        return std::nullopt;
    if (const std::optional<QByteArray> stored = StoredSectionName(ini, *bytes))
        return FromCp1251(*stored);
    return std::nullopt;
}

} // namespace

std::optional<ObjectState> LoadObject(Context &ctx, const TSimpleIniFile &ini, const QString &name)
{
    const std::optional<QString> stored = storedSectionName(ini, name);
    if (!stored) {
        Refuse(ctx, QStringLiteral("объекта «%1» нет в базе %2").arg(name, QDir::toNativeSeparators(ctx.dbPath)));
        return std::nullopt;
    }
    // The database does not hold the closing events: they stay "not used"
    // as in the window after start-up (a list with no selection would go to
    // the panel as event code 0xFE).
    Settings s;
    s.selectStartEvents();
    KeyTable t;
    FetchObject(ini, *ToCp1251(*stored), s, t);
    ObjectState object = ObjectState::capture(s, t);
    object.name = *stored;
    return object;
}

} // namespace lavron3::cli
