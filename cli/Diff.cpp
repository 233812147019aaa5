// diff: two stored objects, or versions from the journal, field by field.

#include "CliJournal.h"
#include "Command.h"
#include "ObjectFormat.h"
#include "StoredObject.h"
#include "Verbs.h"

#include "db/ObjectDatabase.h"
#include "db/ObjectDiff.h"

#include <QDir>

namespace lavron3::cli {

namespace {

// One side of a diff: a version from the journal ("NAME@N") or the stored
// object ("NAME").
std::optional<ObjectState> diffSide(Context &ctx, const QString &arg, bool *fromJournal)
{
    QString name;
    int version = 0;
    *fromJournal = SplitVersion(arg, &name, &version);
    if (!*fromJournal) {
        // The second argument is the device number, as Import passes r.devNumber; both lookups
        // here use 1.
        const QByteArray section = ObjectSectionName(arg, 1);
        // A missing section is refused, naming the database path, before FetchObjectState is
        // called.
        if (!ObjectIsStored(ctx.dbPath, section)) {
            Refuse(ctx, QStringLiteral("объекта «%1» нет в базе %2").arg(arg, QDir::toNativeSeparators(ctx.dbPath)));
            return std::nullopt;
        }
        return FetchObjectState(ctx.dbPath, section);
    }
    const JournalScan h = HistoryOf(ctx, ObjectSectionName(name, 1));
    // The first record whose version equals the asked number is returned; when none matches, the
    // refusal names both the version and the object.
    for (const JournalRecord &r : h.records)
        if (r.version == version)
            return r.state;
    Refuse(ctx, QStringLiteral("в журнале нет версии %1 объекта «%2»").arg(version).arg(name));
    return std::nullopt;
}

// Versions from the journal: every value sent to the panel counts; against
// a stored object only what the database holds.
int diffVersions(Context &ctx, const QString &a, const QString &b)
{
    bool journalA = false, journalB = false;
    const auto sa = diffSide(ctx, a, &journalA);
    // diffSide has already reported the refusal; a missing side exits with the same code as a
    // difference.
    if (!sa)
        return ExitDifference;
    const auto sb = diffSide(ctx, b, &journalB);
    if (!sb)
        return ExitDifference;
    // Example: "X@2" against "X@5" compares every field, while "X@2" against "X" compares only the
    // stored section.
    const auto diffs = lavron3::Differences(*sa, *sb, journalA && journalB ? DiffScope::Everything : DiffScope::StoredSection);
    if (diffs.empty()) {
        ctx.out << "Различий нет.\n";
        return ExitDone;
    }
    ctx.out << a << " → " << b << "\n";
    for (const FieldDifference &d : diffs)
        ctx.out << "  " << DifferenceLine(d) << "\n";
    return ExitDifference;
}

int run(Context &ctx, const VerbArgs &args)
{
    const QString a = args.positional().at(0);
    const QString b = args.positional().at(1);
    QString unused;
    int unusedVersion = 0;
    // One side with a version sends the whole comparison through the journal path; the parsed
    // parts are thrown away. Only two plain names reach the database path below.
    if (SplitVersion(a, &unused, &unusedVersion) || SplitVersion(b, &unused, &unusedVersion))
        return diffVersions(ctx, a, b);
    // One open file serves both loads.
    const auto ini = TSimpleIniFile::Open(ctx.dbPath);
    const auto ra = LoadObject(ctx, *ini, a);
    if (!ra)
        return ExitDifference;
    const auto rb = LoadObject(ctx, *ini, b);
    if (!rb)
        return ExitDifference;
    // Both sides are labelled by the loaded objects' names. When the list is empty the loop prints
    // nothing, and the "no differences" line follows.
    const QStringList lines = DifferenceLines(Differences(*ra, *rb, DiffScope::StoredSection), ra->name, rb->name);
    for (const QString &l : lines)
        ctx.out << l << "\n";
    if (lines.isEmpty()) {
        ctx.out << "Различий нет.\n";
        return ExitDone;
    }
    return ExitDifference;
}

} // namespace

Verb DiffVerb()
{
    return {QStringLiteral("diff"), QStringLiteral("Два объекта базы, или версии из журнала (ИМЯ@N), поле за полем."),
            QStringLiteral("A и B — объекты базы или версии из журнала: ИМЯ@N (номер из history).\n"
                           "Версия против объекта базы сравнивается по тому, что хранит база.\n"
                           "Код выхода 0: совпадают; 1: различаются.\n"),
            {QStringLiteral("A"), QStringLiteral("B")}, {}, &run, {}};
}

} // namespace lavron3::cli
