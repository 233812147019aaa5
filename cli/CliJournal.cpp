/*
 * Journal helpers the verbs share: parsing "NAME@N" arguments, opening the journal beside the
 * database and reading an object's history.
 */
#include "CliJournal.h"

#include <QRegularExpression>

namespace lavron3::cli {

bool SplitVersion(const QString &arg, QString *name, int *version)
{
    // Greedy capture: "a@b@12" gives name "a@b" and version 12; at most nine digits keep toInt
    // within int.
    static const QRegularExpression re(QStringLiteral("^(.*)@([0-9]{1,9})$"));
    const QRegularExpressionMatch m = re.match(arg);
    if (!m.hasMatch())
        return false;
    *name = m.captured(1);
    *version = m.captured(2).toInt();
    return true;
}

ObjectJournal JournalOf(const Context &ctx)
{
    return ObjectJournal(ObjectJournal::pathFor(ctx.dbPath));
}

JournalScan HistoryOf(Context &ctx, const QByteArray &section)
{
    JournalScan h = JournalOf(ctx).history(section);
    if (!h.problem().isEmpty())
        ctx.err << kProgram << ": " << h.problem() << "\n";
    return h;
}

} // namespace lavron3::cli
