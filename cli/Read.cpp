// read: the panel's configuration, shown as `show` shows a stored object,
// and kept in the database under a name when asked.

#include "Command.h"
#include "ObjectFormat.h"
#include "PanelSession.h"
#include "Verbs.h"

#include "db/ObjectDatabase.h"
#include "model/ObjectName.h"

namespace lavron3::cli {

namespace {

int run(Context &ctx, const VerbArgs &args)
{
    const bool save = args.has(QStringLiteral("save"));
    const QString saveAs = args.value(QStringLiteral("save"));
    if (save) {
        const CheckedObjectName checked = CheckObjectName(saveAs);
        if (saveAs.isEmpty() || !checked.bytes)
            return UsageError(ctx, QStringLiteral("--save: %1").arg(saveAs.isEmpty() ? QStringLiteral("пустое имя") : checked.refusal));
    }
    QString device;
    int code = 0;
    if (!ResolvePort(ctx, args, &device, &code))
        return code;
    const int storedPort = FetchStoredPort(ctx.dbPath);
    PanelSession p(ctx);
    // A read-back kept under another name is journaled under that name, once
    // it is stored (below), so that its history starts with it; without
    // --save it goes under the name the panel holds.
    if (save)
        p.exchanges.setRecorder(nullptr);
    if (!StartPanel(ctx, p, device))
        return ExitPanel;
    auto r = ReadPanel(ctx, p);
    if (!r)
        return ExitPanel;
    if (save) {
        // Stored as the window stores an object: the port number in the
        // general section stays as it was.
        Settings s;
        KeyTable t;
        ObjectState named = r->object;
        named.name = saveAs;
        named.applyTo(s, t);
        s.setValue(Spin::ComPort, storedPort);
        SaveObject(s, t, ctx.dbPath, nullptr, PortNumber::LeftAsItIs);
        ctx.err << "Сохранено в базе как «" << saveAs << "».\n";
        p.journal.readBack(s, t, r->firmware, p.link.portDevice());
    }
    if (args.has(QStringLiteral("json")))
        PrintJson(ctx, ObjectToJson(r->object, r->firmware));
    else
        ctx.out << DescribeObject(r->object, r->firmware);
    return ExitDone;
}

} // namespace

Verb ReadVerb()
{
    return {QStringLiteral("read"), QStringLiteral("Читает конфигурацию прибора и выводит её как show."), {}, {},
            {PortOption(),
             {QStringLiteral("save"), QStringLiteral("ИМЯ"), QStringLiteral("сохранить прочитанное в базе как объект ИМЯ")},
             {QStringLiteral("json"), {}, QStringLiteral("вывод в JSON")}},
            &run, {}};
}

} // namespace lavron3::cli
