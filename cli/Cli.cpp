#include "Cli.h"

#include "CliForm.h"
#include "ObjectFormat.h"

#include "db/AppDir.h"
#include "db/ObjectDatabase.h"
#include "db/ObjectDiff.h"
#include "db/ObjectJournal.h"
#include "db/TSimpleIniFile.h"
#include "link/Exchanges.h"
#include "record/JournalRecorder.h"
#include "link/LinkHost.h"
#include "link/PanelLink.h"
#include "link/PortDirectory.h"
#include "link/QtLinkClock.h"
#include "link/SystemPort.h"
#include "model/Cp1251.h"
#include "model/EventNames.h"
#include "model/ObjectName.h"
#include "model/Version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace lavron3::cli {

struct Context
{
    const CliEnv &env;
    QTextStream &out;
    QTextStream &err;
    QString dbPath;
    QString appDir;   // the database's folder, trailing '/': ports/ is found there
};

namespace {

const QString kProgram = QStringLiteral("lavron3-cli");

// ---- arguments ----------------------------------------------------------------------

struct OptionSpec
{
    QString name;       // without "--"
    bool takesValue = false;
};

struct Args
{
    QStringList positional;
    QMap<QString, QString> values;
    QSet<QString> flags;

    bool has(const QString &name) const { return flags.contains(name) || values.contains(name); }
    QString value(const QString &name) const { return values.value(name); }
};

// "--name value", "--name=value", "-h"; "--" ends the options. Every verb
// takes --db FILE and --help.
bool parseArgs(const QStringList &args, QList<OptionSpec> accepted, Args *out, QString *error)
{
    accepted << OptionSpec{QStringLiteral("db"), true} << OptionSpec{QStringLiteral("help"), false};
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (optionsEnded || !a.startsWith(QLatin1Char('-')) || a == QLatin1String("-")) {
            out->positional << a;
            continue;
        }
        if (a == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        QString name = a == QLatin1String("-h") ? QStringLiteral("help") : a.mid(2);
        QString value;
        bool hasValue = false;
        if (const qsizetype eq = name.indexOf(QLatin1Char('=')); eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            hasValue = true;
        }
        const auto it = std::find_if(accepted.begin(), accepted.end(), [&](const OptionSpec &o) { return o.name == name; });
        if (!a.startsWith(QLatin1String("--")) && a != QLatin1String("-h")) {
            *error = QStringLiteral("неизвестный параметр %1").arg(a);
            return false;
        }
        if (it == accepted.end()) {
            *error = QStringLiteral("неизвестный параметр --%1").arg(name);
            return false;
        }
        if (it->takesValue) {
            if (!hasValue) {
                if (i + 1 >= args.size()) {
                    *error = QStringLiteral("параметру --%1 нужно значение").arg(name);
                    return false;
                }
                value = args.at(++i);
            }
            out->values.insert(name, value);
        } else {
            if (hasValue) {
                *error = QStringLiteral("параметр --%1 не принимает значения").arg(name);
                return false;
            }
            out->flags.insert(name);
        }
    }
    return true;
}

int usageError(Context &ctx, const QString &message, const QString &verb = QString())
{
    ctx.err << kProgram << ": " << message << "\n"
            << "Справка: " << kProgram << (verb.isEmpty() ? QString() : QStringLiteral(" ") + verb) << " --help\n";
    return ExitUsage;
}

int refuse(Context &ctx, const QString &message)
{
    ctx.err << kProgram << ": " << message << "\n";
    return ExitDifference;
}

const Verb *findVerb(const QString &name)
{
    for (const Verb &v : Verbs())
        if (v.name == name)
            return &v;
    return nullptr;
}

void printVerbHelp(Context &ctx, const Verb &v)
{
    ctx.out << "Использование: " << kProgram << " " << v.synopsis << " [--db ФАЙЛ]\n\n"
            << v.summary << "\n\n" << v.help << "\n"
            << "  --db ФАЙЛ     база объектов (по умолчанию VavoVedi3_F.dat программы)\n"
            << "  -h, --help    эта справка\n";
}

// Parses a verb's arguments; on --help prints its help. Returns -1 to go on,
// or the exit code.
int parseVerb(Context &ctx, const Verb &v, const QStringList &args, const QList<OptionSpec> &accepted, Args *out,
              qsizetype minPositional, qsizetype maxPositional)
{
    QString error;
    if (!parseArgs(args, accepted, out, &error))
        return usageError(ctx, error, v.name);
    if (out->has(QStringLiteral("help"))) {
        printVerbHelp(ctx, v);
        return ExitDone;
    }
    if (out->positional.size() < minPositional)
        return usageError(ctx, QStringLiteral("не хватает аргументов: %1").arg(v.synopsis), v.name);
    if (maxPositional >= 0 && out->positional.size() > maxPositional)
        return usageError(ctx, QStringLiteral("лишний аргумент «%1»").arg(out->positional.at(maxPositional)), v.name);
    return -1;
}

// ---- the database -----------------------------------------------------------------------

// The section's name as the file holds it (its letter case), if it is there.
std::optional<QString> storedSectionName(const TSimpleIniFile &ini, const QString &name)
{
    const std::optional<QByteArray> bytes = ToCp1251(name);
    if (!bytes)
        return std::nullopt;
    for (QByteArrayView header : ini.HeaderLines()) {
        const QByteArrayView inner = header.sliced(1, header.size() - 2);
        if (TSimpleIniFile::EqualIgnoringCase(inner, *bytes))
            return FromCp1251(inner.toByteArray());
    }
    return std::nullopt;
}

// Loads a stored object; a missing one is a refusal.
std::optional<ObjectState> loadObject(Context &ctx, const TSimpleIniFile &ini, const QString &name)
{
    const std::optional<QString> stored = storedSectionName(ini, name);
    if (!stored) {
        refuse(ctx, QStringLiteral("объекта «%1» нет в базе %2").arg(name, QDir::toNativeSeparators(ctx.dbPath)));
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

// ---- the panel ---------------------------------------------------------------------------

class CliHost : public LinkHost
{
public:
    void showError(const QString &text) override { errors << text; }
    void showEngineError(const QString &message) override { engineErrors << message; }
    void showPortProblem(const QString &text) override { portProblems << text; }
    void pumpEvents() override { QCoreApplication::processEvents(); }
    void requestQuit() override { quit = true; }

    QStringList errors;
    QStringList engineErrors;
    QStringList portProblems;
    bool quit = false;
};

struct PanelSession
{
    PanelSession(const Context &ctx)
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
        journal.onProblem = [&err](const QString &problem) { err << kProgram << ": " << problem << "\n"; };
    }

    CliForm form;
    CliHost host;
    QtLinkClock clock;
    PanelLink link;
    Exchanges exchanges;
    JournalRecorder journal;

    bool failed() const { return link.ending() || !host.errors.isEmpty() || !host.engineErrors.isEmpty(); }
    int report(Context &ctx, int code) const
    {
        for (const QString &e : host.errors + host.engineErrors)
            ctx.err << kProgram << ": " << e << "\n";
        return code;
    }
};

// The device of --port: a COM number (1 to 9, by the program's ports/
// rules), a device path, or by default the number the database stores.
bool resolvePort(Context &ctx, const Args &args, const QString &verb, QString *device, int *code)
{
    int number = 0;
    const QString value = args.value(QStringLiteral("port"));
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
            *code = usageError(ctx, QStringLiteral("--port: номер COM-порта от 1 до 9 или путь к устройству"), verb);
            return false;
        }
    }
    *device = MakePortDirectory(ctx.appDir)->deviceFor(number);
    return true;
}

// Opens the port and probes the panel; false (with the reason printed) when
// no panel answers.
bool startPanel(Context &ctx, PanelSession &p, const QString &device)
{
    p.link.startLinkOnDevice(device);
    if (p.form.timerEnabled())
        return true;
    QString why = p.host.errors.value(0, QStringLiteral("Прибор не подключен (нет отклика)"));
    // The port that did not open: its reason and remedy follow on lines of
    // their own; otherwise the device and what else the tooltip knows.
    if (!p.host.portProblems.isEmpty())
        why += QStringLiteral("\n") + p.host.portProblems.join(QLatin1Char('\n'));
    else if (!p.form.comPortToolTip().isEmpty())
        why += QStringLiteral(" [%1]").arg(p.form.comPortToolTip());
    ctx.err << kProgram << ": " << why << "\n";
    return false;
}

// What a verb on a stored object and the panel starts from: the object, and
// a session whose panel answered.
struct ObjectOnPanel
{
    ObjectState object;
    std::unique_ptr<PanelSession> panel;
};

// Whether the session's form holds the object (to program it, or to enrol a
// key into it) or stays as after start-up (to read the panel back).
enum class SessionForm { AsAtStartUp, HoldsObject };

// Loads the stored object that the verb names, resolves --port, starts a
// session and probes the panel. A form that holds the object keeps the
// port number the database stores; adjust, when given, changes it further
// before the panel is probed. On failure the reason is reported and *code
// is the exit code.
std::optional<ObjectOnPanel> startWithObject(Context &ctx, const Args &args, const QString &verb, SessionForm form,
                                             int *code,
                                             const std::function<void(const ObjectState &, Settings &)> &adjust = {})
{
    std::optional<ObjectState> r;
    {
        const auto ini = TSimpleIniFile::Open(ctx.dbPath);
        r = loadObject(ctx, *ini, args.positional.at(0));
    }
    if (!r) {
        *code = ExitDifference;
        return std::nullopt;
    }
    QString device;
    if (!resolvePort(ctx, args, verb, &device, code))
        return std::nullopt;
    const int storedPort = form == SessionForm::HoldsObject ? FetchStoredPort(ctx.dbPath) : 0;
    ObjectOnPanel s{*r, std::make_unique<PanelSession>(ctx)};
    if (form == SessionForm::HoldsObject) {
        Settings &settings = s.panel->form.settings;
        r->applyTo(settings, s.panel->form.keyTable);
        settings.setValue(Spin::ComPort, storedPort);
        if (adjust)
            adjust(*r, settings);
    }
    if (!startPanel(ctx, *s.panel, device)) {
        *code = ExitPanel;
        return std::nullopt;
    }
    return s;
}

// The read-back; the record of what the panel holds, or nothing (reported)
// when the exchange failed or the firmware is not supported.
std::optional<PanelReadBack> readPanel(Context &ctx, PanelSession &p)
{
    p.exchanges.RestoreFromDeviceClick();
    if (p.failed()) {
        p.report(ctx, ExitPanel);
        return std::nullopt;
    }
    PanelReadBack r{ObjectState::capture(p.form.settings, p.form.keyTable), p.exchanges.firmwareVersion()};
    r.object.name = p.exchanges.deviceObjectName();
    return r;
}

void printJson(Context &ctx, const QJsonValue &v)
{
    if (v.isObject())
        ctx.out << QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Indented));
    else
        ctx.out << QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Indented));
}

// ---- verbs ---------------------------------------------------------------------------------

int runPorts(Context &ctx, const Verb &v, const QStringList &a)
{
    Args args;
    if (const int c = parseVerb(ctx, v, a, {{QStringLiteral("json")}}, &args, 0, 0); c >= 0)
        return c;
    const int stored = FetchStoredPort(ctx.dbPath);
    const auto dir = MakePortDirectory(ctx.appDir);
    const QList<PortDirectory::Entry> entries = dir->entries();
    QJsonArray ports;
    for (int n = PortDirectory::kFirstNumber; n <= PortDirectory::kLastNumber; ++n) {
        const QString device = dir->deviceFor(n);
        QString description;
        for (const PortDirectory::Entry &e : entries)
            if (e.number == n)
                description = e.device.label();
        const bool present = dir->isPresent(n);
        // ports/COMn: the device the link leads to as well.
        const QString target = PortLinkTarget(device);
        QJsonObject o;
        o[QStringLiteral("number")] = n;
        o[QStringLiteral("device")] = device;
        o[QStringLiteral("target")] = target;
        o[QStringLiteral("present")] = present;
        o[QStringLiteral("description")] = description;
        o[QStringLiteral("stored")] = n == stored;
        ports.append(o);
        if (!args.has(QStringLiteral("json")))
            ctx.out << QStringLiteral("%1 COM%2  %3  %4%5\n")
                           .arg(n == stored ? QLatin1Char('*') : QLatin1Char(' '))
                           .arg(n)
                           .arg(target.isEmpty() ? device : device + QStringLiteral(" → ") + target, -28)
                           .arg(present ? description : QStringLiteral("(нет устройства)"))
                           .arg(dir->isLinked(n) ? QStringLiteral("  [назначен]") : QString());
    }
    QJsonArray others;
    for (const PortDirectory::Entry &e : entries) {
        if (e.number != 0)
            continue;
        QJsonObject o;
        o[QStringLiteral("device")] = e.device.systemPath;
        o[QStringLiteral("description")] = e.device.label();
        others.append(o);
        if (!args.has(QStringLiteral("json")))
            ctx.out << QStringLiteral("  без номера  %1  %2\n").arg(e.device.systemPath, -28).arg(e.device.label());
    }
    if (args.has(QStringLiteral("json"))) {
        QJsonObject top;
        top[QStringLiteral("stored")] = stored;
        top[QStringLiteral("ports")] = ports;
        top[QStringLiteral("unnumbered")] = others;
        printJson(ctx, top);
    } else {
        ctx.out << "* номер, который хранит база (" << QDir::toNativeSeparators(ctx.dbPath) << ")\n";
    }
    return ExitDone;
}

int runObjects(Context &ctx, const Verb &v, const QStringList &a)
{
    Args args;
    if (const int c = parseVerb(ctx, v, a, {{QStringLiteral("json")}}, &args, 0, 0); c >= 0)
        return c;
    Settings s;
    LoadObjectList(s, ctx.dbPath);
    if (args.has(QStringLiteral("json"))) {
        printJson(ctx, QJsonArray::fromStringList(s.objectList()));
    } else if (!s.objectList().isEmpty()) {
        ctx.out << s.objectList().join(QLatin1Char('\n')) << "\n";
    }
    return ExitDone;
}

int runShow(Context &ctx, const Verb &v, const QStringList &a)
{
    Args args;
    if (const int c = parseVerb(ctx, v, a, {{QStringLiteral("json")}}, &args, 1, 1); c >= 0)
        return c;
    const auto ini = TSimpleIniFile::Open(ctx.dbPath);
    const auto r = loadObject(ctx, *ini, args.positional.at(0));
    if (!r)
        return ExitDifference;
    if (args.has(QStringLiteral("json")))
        printJson(ctx, ObjectToJson(*r));
    else
        ctx.out << DescribeObject(*r);
    return ExitDone;
}

int runExport(Context &ctx, const Verb &v, const QStringList &a)
{
    Args args;
    if (const int c = parseVerb(ctx, v, a, {{QStringLiteral("output"), true}}, &args, 1, -1); c >= 0)
        return c;
    const auto ini = TSimpleIniFile::Open(ctx.dbPath);
    QList<ObjectState> records;
    for (const QString &name : args.positional) {
        const auto r = loadObject(ctx, *ini, name);
        if (!r)
            return ExitDifference;
        records << *r;
    }
    const QByteArray json = ObjectsToJson(records);
    const QString output = args.value(QStringLiteral("output"));
    if (output.isEmpty() || output == QLatin1String("-")) {
        ctx.out << QString::fromUtf8(json);
        return ExitDone;
    }
    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit())
        return refuse(ctx, QStringLiteral("не удалось записать %1: %2").arg(output, file.errorString()));
    return ExitDone;
}

int runImport(Context &ctx, const Verb &v, const QStringList &a)
{
    Args args;
    if (const int c = parseVerb(ctx, v, a, {}, &args, 1, 1); c >= 0)
        return c;
    const QString path = args.positional.at(0);
    QFile file;
    bool opened;
    if (path == QLatin1String("-"))
        opened = file.open(stdin, QIODevice::ReadOnly);
    else {
        file.setFileName(path);
        opened = file.open(QIODevice::ReadOnly);
    }
    if (!opened)
        return refuse(ctx, QStringLiteral("не удалось прочитать %1: %2").arg(path, file.errorString()));
    JsonRefusal refusal;
    const auto records = ObjectsFromJson(file.readAll(), &refusal);
    if (!records)
        return refuse(ctx, QStringLiteral("%1: %2. Ничего не записано.").arg(path, refusal.text()));

    // Every section is checked before the first is stored; the file is
    // written once, at the end, or not at all.
    auto ini = TSimpleIniFile::Open(ctx.dbPath);
    std::vector<QByteArray> sections;
    for (const ObjectState &r : *records)
        sections.push_back(ObjectSectionName(r.name, r.devNumber));
    for (qsizetype i = 0; i < records->size(); ++i)
        StoreObjectState(*ini, sections[size_t(i)], records->at(i));
    ini->Close();
    ctx.out << "Записано объектов: " << records->size() << "\n";
    return ExitDone;
}

// ---- the journal: history, versions, rollback, report -------------------------------------

// "NAME@N": version N of the object NAME in the journal.
bool splitVersion(const QString &arg, QString *name, int *version)
{
    static const QRegularExpression re(QStringLiteral("^(.*)@([0-9]{1,9})$"));
    const QRegularExpressionMatch m = re.match(arg);
    if (!m.hasMatch())
        return false;
    *name = m.captured(1);
    *version = m.captured(2).toInt();
    return true;
}

ObjectJournal journalOf(const Context &ctx)
{
    return ObjectJournal(ObjectJournal::PathFor(ctx.dbPath));
}

// The object's history; a journal that cannot be read is a refusal, damage
// skipped in it is said on standard error.
std::optional<JournalScan> historyOf(Context &ctx, const QByteArray &section)
{
    try {
        JournalScan h = journalOf(ctx).History(section);
        if (!h.problem().isEmpty())
            ctx.err << kProgram << ": " << h.problem() << "\n";
        return h;
    } catch (const JournalError &e) {
        refuse(ctx, e.message());
        return std::nullopt;
    }
}

// One side of a diff: a version from the journal ("NAME@N") or the stored
// object ("NAME").
std::optional<ObjectState> diffSide(Context &ctx, const QString &arg, bool *fromJournal, QString *label)
{
    QString name;
    int version = 0;
    *fromJournal = splitVersion(arg, &name, &version);
    if (!*fromJournal) {
        const QByteArray section = ObjectSectionName(arg, 1);
        if (!ObjectIsStored(ctx.dbPath, section)) {
            refuse(ctx, QStringLiteral("объекта «%1» нет в базе %2").arg(arg, QDir::toNativeSeparators(ctx.dbPath)));
            return std::nullopt;
        }
        *label = arg;
        return FetchObjectState(ctx.dbPath, section);
    }
    const std::optional<JournalScan> h = historyOf(ctx, ObjectSectionName(name, 1));
    if (!h)
        return std::nullopt;
    for (const JournalRecord &r : h->records)
        if (r.version == version) {
            *label = arg;
            return r.state;
        }
    refuse(ctx, QStringLiteral("в журнале нет версии %1 объекта «%2»").arg(version).arg(name));
    return std::nullopt;
}

int runHistory(Context &ctx, const Verb &v, const QStringList &a)
{
    Args args;
    if (const int c = parseVerb(ctx, v, a, {}, &args, 1, 1); c >= 0)
        return c;
    const QString name = args.positional.at(0);
    const std::optional<JournalScan> h = historyOf(ctx, ObjectSectionName(name, 1));
    if (!h)
        return ExitDifference;
    if (h->records.empty())
        return refuse(ctx, QStringLiteral("в журнале нет записей объекта «%1»").arg(name));
    for (const JournalRecord &r : h->records) {
        ctx.out << qSetFieldWidth(4) << Qt::right << r.version << qSetFieldWidth(0) << Qt::left << "  "
                << r.when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << "  "
                << JournalRecordTitle(r) << "  " << r.user << "@" << r.host;
        if (!r.port.isEmpty())
            ctx.out << "  " << r.port;
        ctx.out << "\n";
    }
    return ExitDone;
}

int runRollback(Context &ctx, const Verb &v, const QStringList &a)
{
    Args args;
    if (const int c = parseVerb(ctx, v, a, {{QStringLiteral("to"), true}}, &args, 1, 1); c >= 0)
        return c;
    bool ok = false;
    const int to = args.value(QStringLiteral("to")).toInt(&ok);
    if (!ok || to < 1)
        return usageError(ctx, QStringLiteral("--to: номер версии из history (1, 2, ...)"), v.name);
    const QString name = args.positional.at(0);
    try {
        const JournalRecord r = RollbackObject(ctx.dbPath, journalOf(ctx), ObjectSectionName(name, 1), to);
        ctx.out << QStringLiteral("Объект «%1»: в базу записана версия %2 (в журнале — версия %3).\n")
                       .arg(name)
                       .arg(to)
                       .arg(r.version);
    } catch (const JournalError &e) {
        return refuse(ctx, e.message());
    }
    return ExitDone;
}

int runReport(Context &ctx, const Verb &v, const QStringList &a)
{
    Args args;
    if (const int c = parseVerb(ctx, v, a, {{QStringLiteral("pdf"), true}}, &args, 1, 1); c >= 0)
        return c;
    const QString pdf = args.value(QStringLiteral("pdf"));
    if (pdf.isEmpty())
        return usageError(ctx, QStringLiteral("нужен --pdf ФАЙЛ"), v.name);
    // The PDF writer needs Qt Gui, which this program does not link: the
    // report is made by lavron3-report beside it.
    const QString tool = QDir(ctx.env.executableDir).filePath(QStringLiteral("lavron3-report"));
    QProcess p;
    p.setProgram(tool);
    p.setArguments({QStringLiteral("--db"), ctx.dbPath, args.positional.at(0), QStringLiteral("--pdf"),
                    QFileInfo(pdf).absoluteFilePath()});
    p.start();
    if (!p.waitForStarted(30000))
        return refuse(ctx, QStringLiteral("не удалось запустить %1: %2").arg(QDir::toNativeSeparators(tool), p.errorString()));
    if (!p.waitForFinished(120000)) {
        // Not a success: the report was not made in time.
        p.kill();
        p.waitForFinished(5000);
        return refuse(ctx, QStringLiteral("lavron3-report не завершился за 120 с"));
    }
    ctx.out << QString::fromUtf8(p.readAllStandardOutput());
    ctx.err << QString::fromUtf8(p.readAllStandardError()).replace(QStringLiteral("lavron3-report: "), kProgram + QStringLiteral(": "));
    if (p.exitStatus() != QProcess::NormalExit)
        return refuse(ctx, QStringLiteral("lavron3-report завершился аварийно"));
    return p.exitCode() == 0 ? ExitDone : p.exitCode() == 2 ? ExitUsage : ExitDifference;
}

int runDiff(Context &ctx, const Verb &v, const QStringList &a)
{
    Args args;
    if (const int c = parseVerb(ctx, v, a, {}, &args, 2, 2); c >= 0)
        return c;
    QString unused;
    int unusedVersion = 0;
    if (splitVersion(args.positional.at(0), &unused, &unusedVersion)
        || splitVersion(args.positional.at(1), &unused, &unusedVersion)) {
        // Versions from the journal: every value sent to the panel counts;
        // against a stored object only what the database holds.
        bool journalA = false, journalB = false;
        QString labelA, labelB;
        const auto sa = diffSide(ctx, args.positional.at(0), &journalA, &labelA);
        if (!sa)
            return ExitDifference;
        const auto sb = diffSide(ctx, args.positional.at(1), &journalB, &labelB);
        if (!sb)
            return ExitDifference;
        const auto diffs = lavron3::Differences(*sa, *sb, journalA && journalB ? DiffScope::Everything
                                                                               : DiffScope::StoredSection);
        if (diffs.empty()) {
            ctx.out << "Различий нет.\n";
            return ExitDone;
        }
        ctx.out << labelA << " → " << labelB << "\n";
        for (const FieldDifference &d : diffs)
            ctx.out << "  " << DifferenceLine(d) << "\n";
        return ExitDifference;
    }
    const auto ini = TSimpleIniFile::Open(ctx.dbPath);
    const auto ra = loadObject(ctx, *ini, args.positional.at(0));
    if (!ra)
        return ExitDifference;
    const auto rb = loadObject(ctx, *ini, args.positional.at(1));
    if (!rb)
        return ExitDifference;
    const QStringList lines = Differences(*ra, *rb, CompareMode::Stored, ra->name, rb->name);
    for (const QString &l : lines)
        ctx.out << l << "\n";
    if (lines.isEmpty()) {
        ctx.out << "Различий нет.\n";
        return ExitDone;
    }
    return ExitDifference;
}

int runRead(Context &ctx, const Verb &v, const QStringList &a)
{
    Args args;
    if (const int c = parseVerb(ctx, v, a, {{QStringLiteral("port"), true}, {QStringLiteral("save"), true},
                                            {QStringLiteral("json")}}, &args, 0, 0); c >= 0)
        return c;
    const QString saveAs = args.value(QStringLiteral("save"));
    if (args.has(QStringLiteral("save"))) {
        const CheckedObjectName checked = CheckObjectName(saveAs);
        if (saveAs.isEmpty() || !checked.bytes)
            return usageError(ctx, QStringLiteral("--save: %1").arg(saveAs.isEmpty() ? QStringLiteral("пустое имя") : checked.refusal), v.name);
    }
    QString device;
    int code = 0;
    if (!resolvePort(ctx, args, v.name, &device, &code))
        return code;
    const int storedPort = FetchStoredPort(ctx.dbPath);
    PanelSession p(ctx);
    // A read-back kept under another name is journaled under that name, once
    // it is stored (below), so that its history starts with it; without
    // --save it goes under the name the panel holds.
    if (args.has(QStringLiteral("save")))
        p.exchanges.setRecorder(nullptr);
    if (!startPanel(ctx, p, device))
        return ExitPanel;
    auto r = readPanel(ctx, p);
    if (!r)
        return ExitPanel;
    if (args.has(QStringLiteral("save"))) {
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
        printJson(ctx, ObjectToJson(r->object, r->firmware));
    else
        ctx.out << DescribeObject(r->object, r->firmware);
    return ExitDone;
}

// The progress of programming: a bar on a terminal, a line every tenth
// otherwise.
std::function<void(int, int)> progressDisplay(Context &ctx)
{
    auto lastTenth = std::make_shared<int>(-1);
    const bool terminal = ctx.env.errIsTerminal;
    QTextStream *err = &ctx.err;
    return [terminal, err, lastTenth](int pos, int max) {
        const int percent = max > 0 ? pos * 100 / max : 100;
        if (terminal) {
            const int filled = percent * 30 / 100;
            *err << "\rПрограммирование [" << QString(filled, QLatin1Char('#')) << QString(30 - filled, QLatin1Char('.'))
                 << "] " << qSetFieldWidth(3) << percent << qSetFieldWidth(0) << "%";
            if (pos == max)
                *err << "\n";
            err->flush();
        } else if (percent / 10 != *lastTenth) {
            *lastTenth = percent / 10;
            *err << "Программирование: " << percent << "%\n";
            err->flush();
        }
    };
}

int runProgram(Context &ctx, const Verb &v, const QStringList &a)
{
    Args args;
    if (const int c = parseVerb(ctx, v, a, {{QStringLiteral("port"), true}, {QStringLiteral("device"), true}}, &args, 1, 1); c >= 0)
        return c;
    int devNumber = 0;
    if (args.has(QStringLiteral("device"))) {
        bool ok = false;
        devNumber = args.value(QStringLiteral("device")).toInt(&ok);
        const SpinInfo &info = SpinInfoOf(Spin::DevNumber);
        if (!ok || devNumber < info.min || devNumber > info.max)
            return usageError(ctx, QStringLiteral("--device: номер прибора от %1 до %2").arg(info.min).arg(info.max), v.name);
    }
    int code = 0;
    auto started = startWithObject(ctx, args, v.name, SessionForm::HoldsObject, &code,
                                   [devNumber](const ObjectState &r, Settings &s) {
                                       int n = devNumber;
                                       if (n == 0) {
                                           // An object without a name is stored under its device number.
                                           bool numeric = false;
                                           const int fromName = r.name.toInt(&numeric);
                                           n = numeric && fromName >= 1 && fromName <= 32 ? fromName : 1;
                                       }
                                       s.setValue(Spin::DevNumber, n);
                                   });
    if (!started)
        return code;
    const ObjectState *r = &started->object;
    PanelSession &p = *started->panel;
    p.form.onGauge = progressDisplay(ctx);
    p.exchanges.ProgrammingClick();
    if (!p.host.errors.isEmpty() && !p.link.ending())
        return p.report(ctx, ExitDifference);   // the name was refused: nothing saved or sent
    if (!p.host.engineErrors.isEmpty())
        return p.report(ctx, ExitDifference);   // the save failed: nothing sent
    if (p.failed())
        return p.report(ctx, ExitPanel);
    ctx.out << "Объект «" << r->name << "» записан в прибор (" << p.form.gaugeMaximum() << " байт).\n";
    return ExitDone;
}

int runCompare(Context &ctx, const Verb &v, const QStringList &a)
{
    Args args;
    if (const int c = parseVerb(ctx, v, a, {{QStringLiteral("port"), true}}, &args, 1, 1); c >= 0)
        return c;
    int code = 0;
    auto started = startWithObject(ctx, args, v.name, SessionForm::AsAtStartUp, &code);
    if (!started)
        return code;
    const ObjectState *stored = &started->object;
    PanelSession &p = *started->panel;
    const auto panel = readPanel(ctx, p);
    if (!panel)
        return ExitPanel;
    QStringList lines;
    if (QString::compare(stored->name, panel->object.name, Qt::CaseInsensitive) != 0)
        lines << QStringLiteral("Имя объекта: в базе «%1»; в приборе «%2»").arg(stored->name, panel->object.name);
    lines += Differences(*stored, panel->object, CompareMode::AgainstPanel, QStringLiteral("в базе"), QStringLiteral("в приборе"));
    for (const QString &l : lines)
        ctx.out << l << "\n";
    if (!lines.isEmpty())
        return ExitDifference;
    ctx.out << "Прибор совпадает с объектом «" << stored->name << "».\n";
    return ExitDone;
}

int runKeys(Context &ctx, const Verb &v, const QStringList &a)
{
    Args args;
    if (const int c = parseVerb(ctx, v, a, {{QStringLiteral("find"), true}, {QStringLiteral("json")}}, &args, 0, 0); c >= 0)
        return c;
    std::optional<std::array<std::uint8_t, kCodeBytes>> wanted;
    if (args.has(QStringLiteral("find"))) {
        std::array<std::uint8_t, kCodeBytes> code{};
        if (!ParseKeyCode(args.value(QStringLiteral("find")), &code))
            return usageError(ctx, QStringLiteral("--find: код ключа из 14 шестнадцатеричных цифр, как в списке ключей"), v.name);
        wanted = code;
    }

    // One read of the file. Every listed section's 32 slot entries are read
    // in one pass over its lines, in file order; only the objects that hold
    // a key wanted are then collated (a part of the list keeps the order the
    // whole list gives it).
    const auto ini = TSimpleIniFile::Open(ctx.dbPath);
    const std::vector<QByteArrayView> headers = ini->HeaderLines();
    // The code as the key list shows it, bytes 6..0, as one number: sorting
    // these sorts the hexadecimal texts.
    struct Entry
    {
        std::uint64_t code;
        qsizetype object;          // the index of its header line
        std::uint8_t slot;         // 1..32
        std::uint8_t mark;
    };
    std::vector<Entry> entries;
    std::vector<char> holds(headers.size());   // 1: keys listed, 2: an entry that is not a key code
    std::vector<std::exception_ptr> failures(headers.size());
    KeyTable t;
    for (size_t h = 0; h < headers.size(); ++h) {
        if (!IsListedHeader(headers[h]))
            continue;
        try {
            // A name reads the first section of that name, as a lookup by
            // the listed name does.
            FetchKeySlots(*ini, headers[h].sliced(1, headers[h].size() - 2), t);
        } catch (const IniError &) {
            failures[h] = std::current_exception();
            holds[h] = 2;
            continue;
        }
        for (int slot = 0; slot < kSlotCount; ++slot) {
            if (!t.present(slot))
                continue;
            if (wanted && !std::equal(wanted->begin(), wanted->end(), t.slot(slot)))
                continue;
            std::uint64_t code = 0;
            for (int b = kCodeBytes - 1; b >= 0; --b)
                code = (code << 8) | t.slot(slot)[b];
            entries.push_back({code, qsizetype(h), std::uint8_t(slot + 1), t.mark(slot)});
            holds[h] = 1;
        }
    }
    const std::vector<ListedObject> objects = ListObjects(*ini, [&](qsizetype h) { return holds[size_t(h)] != 0; });
    std::vector<int> rank(headers.size());
    for (size_t i = 0; i < objects.size(); ++i)
        rank[size_t(objects[i].header)] = int(i);
    // An entry that is not a key code stops the register at the first such
    // object in list order.
    for (const ListedObject &o : objects)
        if (failures[size_t(o.header)])
            std::rethrow_exception(failures[size_t(o.header)]);
    // By code; one code's entries in the object list's order, an object's in
    // slot order (as they were found). Stable passes of a radix sort: first
    // by the place in the list, then by each byte of the code from the last.
    {
        std::vector<Entry> sorted(entries.size());
        auto pass = [&](size_t buckets, auto keyOf) {
            std::vector<size_t> start(buckets + 1);
            for (const Entry &e : entries)
                ++start[keyOf(e) + 1];
            for (size_t b = 1; b <= buckets; ++b)
                start[b] += start[b - 1];
            for (const Entry &e : entries)
                sorted[start[keyOf(e)]++] = e;
            entries.swap(sorted);
        };
        pass(objects.size(), [&rank](const Entry &e) { return size_t(rank[size_t(e.object)]); });
        for (int b = 0; b < kCodeBytes; ++b)
            pass(256, [b](const Entry &e) { return size_t((e.code >> (8 * b)) & 0xFF); });
    }
    // How many objects hold each code (a run of equal codes): names that are
    // the same text (sections equal but for letter case are listed by the
    // names their headers keep) count as one object.
    std::vector<int> nameId(headers.size());
    {
        QHash<QString, int> ids;
        ids.reserve(qsizetype(objects.size()));
        for (const ListedObject &o : objects) {
            auto it = ids.find(o.name);
            if (it == ids.end())
                it = ids.insert(o.name, int(ids.size()));
            nameId[size_t(o.header)] = it.value();
        }
    }
    std::vector<int> objectsOf(entries.size());
    std::vector<int> run;
    for (size_t i = 0; i < entries.size();) {
        size_t end = i;
        run.clear();
        while (end < entries.size() && entries[end].code == entries[i].code)
            run.push_back(nameId[size_t(entries[end++].object)]);
        std::sort(run.begin(), run.end());
        const int distinct = int(std::unique(run.begin(), run.end()) - run.begin());
        for (; i < end; ++i)
            objectsOf[i] = distinct;
    }
    auto nameOf = [&](const Entry &e) -> const QString & { return objects[size_t(rank[size_t(e.object)])].name; };
    auto slotOf = [](const Entry &e) {
        std::array<std::uint8_t, kSlotSize> slot{};
        for (int b = 0; b < kCodeBytes; ++b)
            slot[size_t(b)] = std::uint8_t(e.code >> (8 * b));
        return slot;
    };

    if (args.has(QStringLiteral("json"))) {
        QJsonArray list;
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry &e = entries[i];
            QJsonObject o;
            o[QStringLiteral("code")] = KeyCodeText(slotOf(e).data(), QString());
            o[QStringLiteral("object")] = nameOf(e);
            o[QStringLiteral("slot")] = e.slot;
            o[QStringLiteral("mark")] = e.mark;
            o[QStringLiteral("objects")] = objectsOf[i];
            list.append(o);
        }
        printJson(ctx, list);
    } else {
        // The lines are built in one buffer of characters, written out in
        // large pieces.
        static constexpr std::u16string_view armed = u"постановка/снятие";
        static constexpr std::u16string_view notArmed = u"без отметки  ";
        std::u16string text;
        text.reserve(1 << 16);
        auto put = [&text](std::u16string_view v) { text.append(v); };
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry &e = entries[i];
            // "07 E6 D5 C4 B3 A2 01  05  ": the code, its slot.
            char line[3 * kCodeBytes + 5];
            char *p = line;
            for (int b = kCodeBytes - 1; b >= 0; --b) {
                p = WriteHexByte(p, std::uint8_t(e.code >> (8 * b)));
                *p++ = ' ';
            }
            *p++ = ' ';
            *p++ = char('0' + e.slot / 10);
            *p++ = char('0' + e.slot % 10);
            *p++ = ' ';
            *p++ = ' ';
            text.append(line, p);
            put(e.mark == kMarkArmed ? armed : notArmed);
            put(u"  ");
            const QString &name = nameOf(e);
            put(std::u16string_view(reinterpret_cast<const char16_t *>(name.constData()), size_t(name.size())));
            if (objectsOf[i] > 1) {
                put(u"  [в ");
                const std::string n = std::to_string(objectsOf[i]);
                text.append(n.begin(), n.end());
                put(u" объектах]");
            }
            text.push_back(u'\n');
            if (text.size() >= (1 << 16) - 512) {
                ctx.out << QStringView(text.data(), qsizetype(text.size()));
                text.clear();
            }
        }
        ctx.out << QStringView(text.data(), qsizetype(text.size()));
    }
    if (wanted && entries.empty()) {
        ctx.err << kProgram << ": ключ " << KeyCodeText(wanted->data()) << " не найден ни в одном объекте\n";
        return ExitDifference;
    }
    return ExitDone;
}

int runEnrol(Context &ctx, const Verb &v, const QStringList &a)
{
    Args args;
    if (const int c = parseVerb(ctx, v, a, {{QStringLiteral("port"), true}, {QStringLiteral("slot"), true},
                                            {QStringLiteral("timeout"), true}, {QStringLiteral("arm")},
                                            {QStringLiteral("no-arm")}}, &args, 1, 1); c >= 0)
        return c;
    bool ok = false;
    const int slot = args.value(QStringLiteral("slot")).toInt(&ok);
    if (!args.has(QStringLiteral("slot")) || !ok || slot < 1 || slot > kSlotCount)
        return usageError(ctx, QStringLiteral("--slot: номер ячейки от 1 до 32"), v.name);
    double timeout = 60;
    if (args.has(QStringLiteral("timeout"))) {
        timeout = args.value(QStringLiteral("timeout")).toDouble(&ok);
        if (!ok || timeout <= 0 || timeout > 3600)
            return usageError(ctx, QStringLiteral("--timeout: секунды, больше 0 и не больше 3600"), v.name);
    }
    if (args.has(QStringLiteral("arm")) && args.has(QStringLiteral("no-arm")))
        return usageError(ctx, QStringLiteral("--arm и --no-arm исключают друг друга"), v.name);
    int code = 0;
    auto started = startWithObject(ctx, args, v.name, SessionForm::HoldsObject, &code);
    if (!started)
        return code;
    const ObjectState *r = &started->object;
    PanelSession &p = *started->panel;

    // Without a lock every key arms and disarms (the window ticks every
    // item); with one, a new key is not marked unless asked.
    const bool noLock = r->flag(Check::WithoutLock);
    const bool armed = args.has(QStringLiteral("arm")) || (noLock && !args.has(QStringLiteral("no-arm")));

    p.form.selectEnrolSlot(slot - 1, armed);
    ctx.err << "Приложите ключ к считывателю прибора (ячейка " << QStringLiteral("%1").arg(slot, 2, 10, QLatin1Char('0'))
            << ", ожидание до " << timeout << " с)...\n";
    ctx.err.flush();
    const double deadline = p.link.ElapsedSeconds() + timeout;
    while (!p.form.keyArrived()) {
        if (p.link.ElapsedSeconds() >= deadline)
            return refuse(ctx, QStringLiteral("ключ не предъявлен за %1 с; ничего не изменено").arg(timeout));
        p.exchanges.Timer1Timer();
        if (p.failed())
            return p.report(ctx, ExitPanel);
        if (!p.form.keyArrived())
            p.link.WaitSeconds(Protocol::PollIntervalMs / 1000.0);
    }
    SaveObject(p.form.settings, p.form.keyTable, ctx.dbPath, nullptr, PortNumber::LeftAsItIs);
    ctx.out << "Ключ " << KeyCodeText(p.form.keyTable.slot(slot - 1)) << " записан в ячейку "
            << QStringLiteral("%1").arg(slot, 2, 10, QLatin1Char('0')) << " объекта «" << r->name << "» ("
            << (p.form.keyTable.mark(slot - 1) == kMarkArmed ? "постановка/снятие" : "без отметки") << ").\n";
    return ExitDone;
}

// ---- the table ----------------------------------------------------------------------------

template<int (*F)(Context &, const Verb &, const QStringList &)>
std::function<int(Context &, const QStringList &)> bind(const QString &name)
{
    return [name](Context &ctx, const QStringList &args) { return F(ctx, *findVerb(name), args); };
}

std::vector<Verb> makeVerbs()
{
    const QString portHelp = QStringLiteral(
        "  --port P      COM-порт: номер 1–9 (как в программе, с папкой ports/ рядом\n"
        "                с базой) или путь к устройству; по умолчанию номер из базы\n");
    std::vector<Verb> v{
        {QStringLiteral("ports"), QStringLiteral("ports [--json]"),
         QStringLiteral("Порты COM1–COM9: устройство и описание; номер, который хранит база."),
         QStringLiteral("  --json        вывод в JSON\n"), {}},
        {QStringLiteral("objects"), QStringLiteral("objects [--json]"),
         QStringLiteral("Объекты базы в порядке списка окна."),
         QStringLiteral("  --json        вывод в JSON (массив имён)\n"), {}},
        {QStringLiteral("show"), QStringLiteral("show ИМЯ [--json]"),
         QStringLiteral("Все настройки объекта: значения, опции, события зон, ключи."),
         QStringLiteral("  --json        вывод в JSON (тот же вид, что у export и import)\n"), {}},
        {QStringLiteral("export"), QStringLiteral("export ИМЯ... [--output ФАЙЛ]"),
         QStringLiteral("Объекты в JSON (формат lavron3-objects, версия 1)."),
         QStringLiteral("  --output ФАЙЛ  записать в файл вместо стандартного вывода\n"), {}},
        {QStringLiteral("import"), QStringLiteral("import ФАЙЛ"),
         QStringLiteral("Записывает объекты из JSON в базу."),
         QStringLiteral("Каждое значение проверяется по диапазонам и правилам настроек; при любой\n"
                        "ошибке файл отвергается целиком с указанием поля, и база не меняется.\n"
                        "ФАЙЛ \"-\": стандартный ввод.\n"), {}},
        {QStringLiteral("diff"), QStringLiteral("diff A B"),
         QStringLiteral("Два объекта базы, или версии из журнала (ИМЯ@N), поле за полем."),
         QStringLiteral("A и B — объекты базы или версии из журнала: ИМЯ@N (номер из history).\n"
                        "Версия против объекта базы сравнивается по тому, что хранит база.\n"
                        "Код выхода 0: совпадают; 1: различаются.\n"), {}},
        {QStringLiteral("history"), QStringLiteral("history ИМЯ"),
         QStringLiteral("Журнал объекта: каждое программирование, чтение из прибора и откат."),
         QStringLiteral("Версии пронумерованы от старой к новой; номер — для diff ИМЯ@N и rollback.\n"
                        "Журнал — файл .journal рядом с базой.\n"), {}},
        {QStringLiteral("rollback"), QStringLiteral("rollback ИМЯ --to N"),
         QStringLiteral("Записывает в базу версию N объекта из журнала."),
         QStringLiteral("Прибор не программируется; откат записывается в журнал.\n\n"
                        "  --to N        номер версии из history\n"), {}},
        {QStringLiteral("report"), QStringLiteral("report ИМЯ --pdf ФАЙЛ"),
         QStringLiteral("Отчёт об объекте для объекта охраны: PDF, A4."),
         QStringLiteral("Настройки с подписями и единицами, опции, события зон, ключи, номер прибора\n"
                        "и версия МК из журнала, дата, строки для подписей. Делает его программа\n"
                        "lavron3-report рядом с lavron3-cli.\n\n"
                        "  --pdf ФАЙЛ    куда записать отчёт\n"), {}},
        {QStringLiteral("read"), QStringLiteral("read [--port P] [--save ИМЯ] [--json]"),
         QStringLiteral("Читает конфигурацию прибора и выводит её как show."),
         portHelp + QStringLiteral("  --save ИМЯ    сохранить прочитанное в базе как объект ИМЯ\n"
                                   "  --json        вывод в JSON\n"), {}},
        {QStringLiteral("program"), QStringLiteral("program ИМЯ [--port P] [--device N]"),
         QStringLiteral("Программирует прибор объектом базы."),
         QStringLiteral("Тот же поток байт, что у окна; объект сохраняется в базе так же. На терминале\n"
                        "ход показывает полоса, иначе строки по 10 %.\n\n") + portHelp + QStringLiteral("  --device N    номер прибора 1–32 (база его не хранит; по умолчанию\n"
                                   "                номер из имени объекта без имени, иначе 1)\n"), {}},
        {QStringLiteral("compare"), QStringLiteral("compare ИМЯ [--port P]"),
         QStringLiteral("Читает прибор и сравнивает с объектом базы."),
         QStringLiteral("Код выхода 0: совпадают; 1: различаются, различия выводятся. Значение\n"
                        "совпадает, если прибор получает для него тот же байт (дребезг 510 мс\n"
                        "передаётся как 500 мс).\n\n") + portHelp, {}},
        {QStringLiteral("keys"), QStringLiteral("keys [--find КОД] [--json]"),
         QStringLiteral("Реестр ключей всех объектов: код, ячейка, отметка, объект."),
         QStringLiteral("Ключи, записанные в нескольких объектах, отмечены «[в N объектах]».\n\n"
                        "  --find КОД    только этот ключ (14 шестнадцатеричных цифр, как в списке\n"
                        "                ключей окна, пробелы допускаются); код выхода 1, если его нет\n"
                        "  --json        вывод в JSON\n"), {}},
        {QStringLiteral("enrol"), QStringLiteral("enrol ИМЯ --slot N [--port P] [--timeout С] [--arm|--no-arm]"),
         QStringLiteral("Ждёт ключ у считывателя прибора и записывает его в ячейку объекта."),
         QStringLiteral("Опрашивает прибор, пока к считывателю не приложат ключ, записывает его\n"
                        "в ячейку N объекта и сохраняет объект в базе.\n\n") + portHelp + QStringLiteral("  --slot N      ячейка 1–32\n"
                                   "  --timeout С   сколько ждать ключ, секунд (по умолчанию 60)\n"
                                   "  --arm         ключ для постановки/снятия (по умолчанию так, если\n"
                                   "                нет замка)\n"
                                   "  --no-arm      ключ без отметки\n"), {}},
    };
    const std::map<QString, std::function<int(Context &, const QStringList &)>> runs{
        {QStringLiteral("ports"), bind<runPorts>(QStringLiteral("ports"))},
        {QStringLiteral("objects"), bind<runObjects>(QStringLiteral("objects"))},
        {QStringLiteral("show"), bind<runShow>(QStringLiteral("show"))},
        {QStringLiteral("export"), bind<runExport>(QStringLiteral("export"))},
        {QStringLiteral("import"), bind<runImport>(QStringLiteral("import"))},
        {QStringLiteral("diff"), bind<runDiff>(QStringLiteral("diff"))},
        {QStringLiteral("history"), bind<runHistory>(QStringLiteral("history"))},
        {QStringLiteral("rollback"), bind<runRollback>(QStringLiteral("rollback"))},
        {QStringLiteral("report"), bind<runReport>(QStringLiteral("report"))},
        {QStringLiteral("read"), bind<runRead>(QStringLiteral("read"))},
        {QStringLiteral("program"), bind<runProgram>(QStringLiteral("program"))},
        {QStringLiteral("compare"), bind<runCompare>(QStringLiteral("compare"))},
        {QStringLiteral("keys"), bind<runKeys>(QStringLiteral("keys"))},
        {QStringLiteral("enrol"), bind<runEnrol>(QStringLiteral("enrol"))},
    };
    for (Verb &verb : v)
        verb.run = runs.at(verb.name);
    return v;
}

void printHelp(QTextStream &out)
{
    out << "Использование: " << kProgram << " КОМАНДА [параметры] [--db ФАЙЛ]\n\n"
        << "Программатор ЛАВРОН-3 без окна: база объектов и обмен с прибором.\n\nКоманды:\n";
    for (const Verb &v : Verbs())
        out << "  " << qSetFieldWidth(10) << Qt::left << v.name << qSetFieldWidth(0) << v.summary
            << "\n";
    out << "\nОбщие параметры:\n"
        << "  --db ФАЙЛ     база объектов; по умолчанию VavoVedi3_F.dat программы (рядом с\n"
        << "                программой или в папке пользователя, как у окна)\n"
        << "  -h, --help    справка; " << kProgram << " КОМАНДА --help: справка по команде\n"
        << "  --version     версия\n\n"
        << "Коды выхода: 0 выполнено; 1 различие или отказ (также ошибка файла базы);\n"
        << "2 ошибка в командной строке; 3 нет прибора или сбой обмена. При сбое ничего не меняется.\n";
}

} // namespace

const std::vector<Verb> &Verbs()
{
    static const std::vector<Verb> verbs = makeVerbs();
    return verbs;
}

int RunCli(const QStringList &args, const CliEnv &env)
{
    Context ctx{env, *env.out, *env.err, {}, {}};

    // The verb is the first argument that is neither an option nor the
    // value of --db; --db may stand before or after it.
    qsizetype verbAt = -1;
    QString db;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--"))
            break;
        if (a == QLatin1String("--db")) {
            if (i + 1 < args.size())
                db = args.at(++i);
            continue;
        }
        if (a.startsWith(QLatin1String("--db="))) {
            db = a.mid(5);
            continue;
        }
        if (verbAt < 0 && !a.startsWith(QLatin1Char('-')))
            verbAt = i;
    }
    if (verbAt < 0) {
        if (args.contains(QLatin1String("--version"))) {
            ctx.out << kProgram << " " << QLatin1String(kVersionText) << "\n";
            return ExitDone;
        }
        if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
            printHelp(ctx.out);
            return ExitDone;
        }
        printHelp(ctx.err);
        return ExitUsage;
    }
    const QString name = args.at(verbAt);
    if (name == QLatin1String("help")) {
        const Verb *v = verbAt + 1 < args.size() ? findVerb(args.at(verbAt + 1)) : nullptr;
        if (v)
            printVerbHelp(ctx, *v);
        else
            printHelp(ctx.out);
        return ExitDone;
    }
    const Verb *verb = findVerb(name);
    if (!verb)
        return usageError(ctx, QStringLiteral("неизвестная команда «%1»").arg(name));

    if (db.isEmpty()) {
        const AppDirChoice choice = ChooseAppDir(env.executableDir, env.userDataDir);
        ctx.appDir = choice.path;
        ctx.dbPath = ObjectDatabasePath(choice.path);
    } else {
        const QFileInfo info(db);
        ctx.dbPath = info.absoluteFilePath();
        ctx.appDir = info.absolutePath() + QLatin1Char('/');
    }

    QStringList rest = args;
    rest.removeAt(verbAt);
    try {
        return verb->run(ctx, rest);
    } catch (const PortDirectoryError &e) {
        ctx.err << kProgram << ": " << e.message() << "\n";
        return ExitPanel;   // the port cannot be reached
    } catch (const Error &e) {
        ctx.err << kProgram << ": " << e.message() << "\n";
        return ExitDifference;   // the database or the journal refused
    }
}

} // namespace lavron3::cli
