#include "StoredObject.h"

#include "db/ObjectDatabase.h"
#include "model/Cp1251.h"

#include <QDir>

namespace lavron3::cli {

std::optional<ObjectState> LoadObject(Context &ctx, const TSimpleIniFile &ini, const QString &name)
{
    const std::optional<QByteArray> section = ToCp1251(name);
    if (!section || !HasObjectSection(ini, *section)) {
        Refuse(ctx, QStringLiteral("объекта «%1» нет в базе %2").arg(name, QDir::toNativeSeparators(ctx.dbPath)));
        return std::nullopt;
    }
    // Named as the file keeps it; the device number of a section named by one.
    return ReadObjectState(ini, *section);
}

} // namespace lavron3::cli
