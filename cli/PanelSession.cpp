#include "PanelSession.h"

#include "StoredObject.h"

#include "db/ObjectDatabase.h"
#include "link/PortDirectory.h"
#include "link/SystemPort.h"

#include <QCoreApplication>

namespace lavron3::cli {

void CliHost::pumpEvents()
{
    QCoreApplication::processEvents();
}

PanelSession::PanelSession(const Context &ctx)
    : link(form, host, clock, MakeSystemPort, ctx.appDir),
      exchanges(form, link),
      // The command line never changes the stored port: a database
      // without one stays without one.
      journal(ctx.dbPath, PortNumber::LeftAsItIs)
{
    // The system's serial devices: a port that does not open names the
    // ones there are.
    link.setPortDirectory(MakePortDirectory(ctx.appDir));
    // Every programming and read-back goes into the journal as the
    // window's do; a journal that cannot be written is said once and
    // changes nothing else.
    exchanges.setRecorder(&journal);
    QTextStream &err = ctx.err;
    journal.setProblemDisplay([&err](const QString &problem) { err << kProgram << ": " << problem << "\n"; });
}

int PanelSession::report(Context &ctx, int code) const
{
    for (const QString &e : host.errors() + host.engineErrors())
        ctx.err << kProgram << ": " << e << "\n";
    return code;
}

const CliOption &PortOption()
{
    static const CliOption port{QStringLiteral("port"), QStringLiteral("P"),
                                QStringLiteral("COM-порт: номер 1–9 (как в программе, с папкой ports/ рядом\n"
                                               "с базой), путь к устройству или rfc2217://АДРЕС:ПОРТ\n"
                                               "(сервер порта); по умолчанию номер из базы")};
    return port;
}

bool ResolvePort(Context &ctx, const VerbArgs &args, QString *device, int *code)
{
    int number = 0;
    const QString value = args.value(PortOption().name);
    if (value.isEmpty()) {
        number = FetchStoredPort(ctx.dbPath);
    } else {
        bool isNumber = false;
        number = value.toInt(&isNumber);
        if (!isNumber) {
            *device = value;
            return true;
        }
        if (number < PortDirectory::kFirstNumber || number > PortDirectory::kLastNumber) {
            *code = UsageError(ctx, QStringLiteral("--port: номер COM-порта от 1 до 9 или путь к устройству"));
            return false;
        }
    }
    *device = MakePortDirectory(ctx.appDir)->deviceFor(number);
    return true;
}

bool StartPanel(Context &ctx, PanelSession &p, const QString &device)
{
    p.link.startLinkOnDevice(device);
    if (p.form.timerEnabled())
        return true;
    QString why = p.host.errors().value(0, QStringLiteral("Прибор не подключен (нет отклика)"));
    // The port that did not open: its reason and remedy follow on lines of
    // their own; otherwise the device and what else the tooltip knows.
    if (!p.host.portProblems().isEmpty())
        why += QStringLiteral("\n") + p.host.portProblems().join(QLatin1Char('\n'));
    else if (!p.form.comPortToolTip().isEmpty())
        why += QStringLiteral(" [%1]").arg(p.form.comPortToolTip());
    ctx.err << kProgram << ": " << why << "\n";
    return false;
}

int RunWithObject(Context &ctx, const VerbArgs &args, SessionForm form,
                  const std::function<int(const ObjectState &, PanelSession &)> &run,
                  const std::function<void(const ObjectState &, Settings &)> &adjust)
{
    std::optional<ObjectState> r;
    {
        const auto ini = TSimpleIniFile::Open(ctx.dbPath);
        r = LoadObject(ctx, *ini, args.positional().at(0));
    }
    if (!r)
        return ExitDifference;
    QString device;
    if (int code = 0; !ResolvePort(ctx, args, &device, &code))
        return code;
    const int storedPort = form == SessionForm::HoldsObject ? FetchStoredPort(ctx.dbPath) : 0;
    PanelSession session(ctx);
    if (form == SessionForm::HoldsObject) {
        Settings &settings = session.form.settings();
        r->applyTo(settings, session.form.keyTable());
        settings.setValue(Spin::ComPort, storedPort);
        if (adjust)
            adjust(*r, settings);
    }
    if (!StartPanel(ctx, session, device))
        return ExitPanel;
    return run(*r, session);
}

std::optional<PanelReadBack> ReadPanel(Context &ctx, PanelSession &p)
{
    const ReadBackResult received = p.exchanges.RestoreFromDeviceClick();
    if (p.failed() || !received.received) {
        p.report(ctx, ExitPanel);
        return std::nullopt;
    }
    // The values as the form holds them: each clamped to its field's range.
    PanelReadBack r{ObjectState::capture(p.form.settings(), p.form.keyTable()), received.firmwareVersion};
    r.object.name = received.objectName;
    return r;
}

} // namespace lavron3::cli
