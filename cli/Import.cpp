// import: objects from JSON into the database, all or none.

#include "CliJournal.h"
#include "Command.h"
#include "ObjectFormat.h"
#include "Verbs.h"

#include "db/ObjectDatabase.h"
#include "db/TSimpleIniFile.h"

#include <QFile>
#include <QHash>

#include <cstdio>

namespace lavron3::cli {

namespace {

int run(Context &ctx, const VerbArgs &args)
{
    const QString path = args.positional().at(0);
    QFile file;
    bool opened;
    if (path == QLatin1String("-"))
        opened = file.open(stdin, QIODevice::ReadOnly);
    else {
        file.setFileName(path);
        opened = file.open(QIODevice::ReadOnly);
    }
    if (!opened)
        return Refuse(ctx, QStringLiteral("не удалось прочитать %1: %2").arg(path, file.errorString()));
    JsonRefusal refusal;
    const auto records = ObjectsFromJson(file.readAll(), &refusal);
    if (!records)
        return Refuse(ctx, QStringLiteral("%1: %2. Ничего не записано.").arg(path, refusal.text()));

    // Every section is checked before the first is stored; the file is
    // written once, at the end, or not at all. The journal must be able to
    // take the import's records before the database changes.
    const ObjectJournal journal = JournalOf(ctx);
    journal.checkWritable();
    auto ini = TSimpleIniFile::Open(ctx.dbPath);
    std::vector<QByteArray> sections;
    for (const ObjectState &r : *records)
        sections.push_back(ObjectSectionName(r.name, r.devNumber));
    for (qsizetype i = 0; i < records->size(); ++i)
        StoreObjectState(*ini, sections[size_t(i)], records->at(i));
    ini->Close();

    // Each object imported is a record, made on the object's newest one.
    QHash<QByteArray, QUuid> newest;
    for (const JournalRecord &r : journal.readAll().records)
        newest.insert(ObjectJournal::foldSection(r.section), r.id);
    std::vector<JournalRecord> made;
    for (qsizetype i = 0; i < records->size(); ++i) {
        JournalRecord r = JournalRecord::stamped(JournalKind::Import);
        r.section = sections[size_t(i)];
        r.state = records->at(i);
        const QByteArray key = ObjectJournal::foldSection(r.section);
        r.parent = newest.value(key);
        newest.insert(key, r.id);
        made.push_back(std::move(r));
    }
    journal.appendAll(made);
    ctx.out << "Записано объектов: " << records->size() << "\n";
    return ExitDone;
}

} // namespace

Verb ImportVerb()
{
    return {QStringLiteral("import"), QStringLiteral("Записывает объекты из JSON в базу."),
            QStringLiteral("Каждое значение проверяется по диапазонам и правилам настроек; при любой\n"
                           "ошибке файл отвергается целиком с указанием поля, и база не меняется.\n"
                           "ФАЙЛ \"-\": стандартный ввод.\n"),
            {QStringLiteral("ФАЙЛ")}, {}, &run, {}};
}

} // namespace lavron3::cli
