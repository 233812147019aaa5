/*
 * Turns the command line into one verb's run. verbWord finds the verb word by skipping options and
 * the values of global options. RunCli handles a line with no verb (version, help or a usage
 * error) or with "help VERB"; otherwise it looks the verb up in Verbs(), builds a parser from the
 * verb's options plus the every-verb global options, checks the positional count in readVerbLine,
 * locates the database and calls verb->run. The same CliOption and Verb records feed both the
 * parser and the help text, which synopsisOf, optionLines and commonSynopsis format. A
 * PortDirectoryError from the verb gives exit code 3, and any other Error gives 1.
 */
#include "Cli.h"

#include "Command.h"
#include "Verbs.h"

#include "db/AppDir.h"
#include "db/ObjectDatabase.h"
#include "link/PortDirectory.h"
#include "model/Version.h"

#include <QFileInfo>

#include <algorithm>

namespace lavron3::cli {

namespace {

// The options of the program itself: their names, values and help, in the
// main help and, for those every verb takes, in each verb's.
struct GlobalOption
{
    CliOption option;
    QString mainHelp;   // its help in the main help; option.help is the verb's
    // True puts the option in each verb's parser and help; --version is false, so it is recognised
    // only on a line with no verb word.
    bool everyVerb = false;
};

const CliOption kDb{QStringLiteral("db"), QStringLiteral("ФАЙЛ"),
                    QStringLiteral("база объектов (по умолчанию VavoVedi3_F.dat программы)")};
const CliOption kServer{QStringLiteral("server"), QStringLiteral("URI"),
                        QStringLiteral("сервер команды (адрес libpq; по умолчанию заданный\nserver set)")};
const CliOption kHelp{QStringLiteral("help"), {}, QStringLiteral("эта справка")};
const CliOption kVersion{QStringLiteral("version"), {}, {}};

const std::vector<GlobalOption> &globalOptions()
{
    // Built on the first call; this order is the order of the main help's option list.
    static const std::vector<GlobalOption> options{
        {kDb,
         QStringLiteral("база объектов; по умолчанию VavoVedi3_F.dat программы (рядом с\n"
                        "программой или в папке пользователя, как у окна)"),
         true},
        {kServer,
         QStringLiteral("сервер команды PostgreSQL, адрес libpq (postgresql://...); по\n"
                        "умолчанию заданный командой server set"),
         true},
        {kHelp, QStringLiteral("справка; %1 КОМАНДА --help: справка по команде").arg(QLatin1String(kProgram)), true},
        {kVersion, QStringLiteral("версия"), false},
    };
    return options;
}

// "--name VALUE", "-h, --help".
QString shownName(const CliOption &o)
{
    // Example: kDb gives "--db ФАЙЛ", and kHelp, having no value name, gives the short form first,
    // then ", --help".
    QString shown = QStringLiteral("--") + o.name;
    if (!o.valueName.isEmpty())
        shown += QLatin1Char(' ') + o.valueName;
    if (o.name == kHelp.name)
        shown = QLatin1String(CommandLine::kShortHelp) + QStringLiteral(", ") + shown;
    return shown;
}

// An option's lines of help: its name at 2, its help at 16 (or two spaces
// after a longer name), every further line at 16.
QString optionLines(const CliOption &o, const QString &help)
{
    QString name = QStringLiteral("  ") + shownName(o);
    // Example: "  --db ФАЙЛ" is 11 characters and is padded to 16; "  --server URI" is 14, so
    // max(16, 16) pads it to 16, leaving exactly two spaces before the help.
    name = name.leftJustified(std::max<qsizetype>(16, name.size() + 2));
    // The help is stored without indentation, so each newline is followed by 16 spaces to line the
    // continuation up under the first help line.
    return name + QString(help).replace(QLatin1Char('\n'), QStringLiteral("\n") + QString(16, QLatin1Char(' ')))
           + QLatin1Char('\n');
}

// " [--db ФАЙЛ]": the global options with a value that every verb takes.
QString commonSynopsis()
{
    QString s;
    // With the options as listed, only kDb and kServer qualify (help has no value, version is not
    // every-verb), giving " [--db ФАЙЛ] [--server URI]".
    for (const GlobalOption &g : globalOptions())
        if (g.everyVerb && !g.option.valueName.isEmpty())
            s += QStringLiteral(" [") + shownName(g.option) + QLatin1Char(']');
    return s;
}

// "enrol ИМЯ --slot N [--port P] [--timeout С] [--arm|--no-arm]": the
// arguments, the options the verb needs, then the others.
QString synopsisOf(const Verb &v)
{
    QString s = v.name;
    for (const QString &a : v.arguments)
        s += QLatin1Char(' ') + a;
    // Required options come bare, right after the arguments and in declaration order; the optional
    // ones follow in brackets.
    for (const CliOption &o : v.options)
        if (o.required)
            s += QLatin1Char(' ') + shownName(o);
    QString optional;
    for (const CliOption &o : v.options) {
        if (o.required)
            continue;
        // An alternative reopens the previous bracket: "[--arm]" followed by --no-arm becomes
        // "[--arm|--no-arm]"; if no optional option precedes it, it gets a bracket of its own.
        if (o.orPrevious && optional.endsWith(QLatin1Char(']'))) {
            optional.chop(1);
            optional += QLatin1Char('|') + shownName(o) + QLatin1Char(']');
        } else {
            optional += QStringLiteral(" [") + shownName(o) + QLatin1Char(']');
        }
    }
    return s + optional;
}

const Verb *findVerb(const QString &name)
{
    // The returned pointer points into the static vector of Verbs(), so it stays valid for the
    // rest of the program.
    for (const Verb &v : Verbs())
        if (v.name == name)
            return &v;
    return nullptr;
}

void printVerbHelp(Context &ctx, const Verb &v)
{
    QString options;
    for (const CliOption &o : v.options)
        options += optionLines(o, o.help);
    // The blank line between the about text and the option lines appears only when both are
    // non-empty.
    ctx.out << "Использование: " << kProgram << " " << v.synopsis << commonSynopsis() << "\n\n"
            << v.summary << "\n\n"
            << v.about << (v.about.isEmpty() || options.isEmpty() ? QString() : QStringLiteral("\n")) << options << "\n";
    // After the verb's own options come the every-verb globals, with their verb-form help
    // (option.help, not mainHelp).
    for (const GlobalOption &g : globalOptions())
        if (g.everyVerb)
            ctx.out << optionLines(g.option, g.option.help);
}

void printHelp(QTextStream &out)
{
    out << "Использование: " << kProgram << " КОМАНДА [параметры]" << commonSynopsis() << "\n\n"
        << "Программатор ЛАВРОН-3 без окна: база объектов и обмен с прибором.\n\nКоманды:\n";
    for (const Verb &v : Verbs())
        out << "  " << qSetFieldWidth(10) << Qt::left << v.name << qSetFieldWidth(0) << v.summary << "\n";
    out << "\nОбщие параметры:\n";
    for (const GlobalOption &g : globalOptions())
        out << optionLines(g.option, g.mainHelp);
    out << "\nКоды выхода: 0 выполнено; 1 различие или отказ (также ошибка файла базы);\n"
        << "2 ошибка в командной строке; 3 нет прибора или сбой обмена (для sync: сервер\n"
        << "недоступен или отказал). При сбое ничего не меняется.\n";
}

// The verb is the first word that is neither an option nor the value of a
// global option; "--" ends the search. -1: none.
qsizetype verbWord(const QStringList &args)
{
    // A global option that takes a value also consumes the next word: for "--db x.dat show" the
    // inner loop skips "x.dat" and the verb is found at index 2.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        // Nothing after "--" is taken as a verb, so the line then counts as verb-less.
        if (a == QLatin1String("--"))
            return -1;
        // Any word starting with '-' (including the short help form) is skipped as an option.
        if (!a.startsWith(QLatin1Char('-')))
            return i;
        for (const GlobalOption &g : globalOptions())
            if (!g.option.valueName.isEmpty() && a == QStringLiteral("--") + g.option.name)
                ++i;
    }
    return -1;
}

// A word anywhere on the line that names the option.
bool mentions(const QStringList &args, const CliOption &o)
{
    // Searches the whole line, so --help or --version is recognised wherever it stands among the
    // words.
    return args.contains(QStringLiteral("--") + o.name)
           || (o.name == kHelp.name && args.contains(QLatin1String(CommandLine::kShortHelp)));
}

// The parser's options: the verb's, then those every verb takes.
QList<QCommandLineOption> parserOptions(const Verb &v)
{
    QList<QCommandLineOption> list;
    auto add = [&list](const CliOption &o) {
        // A value name makes the parser expect a value after the option; without one it is a flag.
        list << (o.valueName.isEmpty() ? QCommandLineOption(o.name) : QCommandLineOption(o.name, QString(), o.valueName));
    };
    for (const CliOption &o : v.options)
        add(o);
    for (const GlobalOption &g : globalOptions())
        if (g.everyVerb)
            add(g.option);
    return list;
}

QString refusalText(const CommandLineRefusal &r)
{
    // Missing and unexpected values name the option; an unknown option falls through to the
    // generic message below.
    switch (r.kind) {
    case CommandLineRefusal::Kind::MissingValue:
        return QStringLiteral("параметру --%1 нужно значение").arg(r.option);
    case CommandLineRefusal::Kind::UnexpectedValue:
        return QStringLiteral("параметр --%1 не принимает значения").arg(r.option);
    case CommandLineRefusal::Kind::UnknownOption:
    case CommandLineRefusal::Kind::None:
        break;
    }
    // A long word is shown as "--" plus the option name the parser reported; any other word is
    // shown as given.
    return QStringLiteral("неизвестный параметр %1")
        .arg(r.word.startsWith(QLatin1String("--")) ? QStringLiteral("--") + r.option : r.word);
}

// Reads the verb's words; the exit code when the verb does not run (a
// usage error, or its help), -1 to run it.
int readVerbLine(Context &ctx, const Verb &v, CommandLine &line, const QStringList &words)
{
    // The refusal converts to true only when reading failed, and that becomes exit code 2 with the
    // verb's help pointer.
    if (const CommandLineRefusal refusal = line.read(words))
        return UsageError(ctx, refusalText(refusal));
    // Help is checked before the argument count, so "VERB --help" works even without the verb's
    // required arguments.
    if (line.isSet(kHelp.name)) {
        printVerbHelp(ctx, v);
        return ExitDone;
    }
    const QStringList positional = line.positional();
    // A last argument ending in "..." only lifts the upper limit: with arguments {"A", "B..."},
    // two or more positionals pass and one fails.
    const bool repeats = !v.arguments.isEmpty() && v.arguments.last().endsWith(QLatin1String("..."));
    if (positional.size() < v.arguments.size())
        return UsageError(ctx, QStringLiteral("не хватает аргументов: %1").arg(v.synopsis));
    if (!repeats && positional.size() > v.arguments.size())
        return UsageError(ctx, QStringLiteral("лишний аргумент «%1»").arg(positional.at(v.arguments.size())));
    return -1;
}

// Where the database and ports/ are: --db, or the program's own folder.
void locateDatabase(Context &ctx, const QString &db)
{
    // No --db (or an empty value): ChooseAppDir picks between the executable's folder and the user
    // data folder, and the database is named inside it.
    if (db.isEmpty()) {
        const AppDirChoice choice = ChooseAppDir(ctx.env.executableDir, ctx.env.userDataDir);
        ctx.appDir = choice.path;
        ctx.dbPath = ObjectDatabasePath(choice.path);
    } else {
        const QFileInfo info(db);
        // With --db the folder is the file's absolute folder plus '/', e.g. "x/y.dat" gives appDir
        // ".../x/", so ports/ is looked for beside the given file.
        ctx.dbPath = info.absoluteFilePath();
        ctx.appDir = info.absolutePath() + QLatin1Char('/');
    }
}

} // namespace

const std::vector<Verb> &Verbs()
{
    // Built once on the first call; each synopsis is filled in after all verbs exist, and the list
    // order is the help's order.
    static const std::vector<Verb> verbs = [] {
        std::vector<Verb> v{PortsVerb(),   ObjectsVerb(),  ShowVerb(),   ExportVerb(),  ImportVerb(),
                            DiffVerb(),    HistoryVerb(),  RollbackVerb(), ReportVerb(), ReadVerb(),
                            ProgramVerb(), CompareVerb(),  KeysVerb(),   EnrolVerb(),
                            ServerVerb(),  SyncVerb()};
        for (Verb &verb : v)
            verb.synopsis = synopsisOf(verb);
        return v;
    }();
    return verbs;
}

int RunCli(const QStringList &args, const CliEnv &env)
{
    // The database path, folder, verb and server start empty and are filled in as the line is
    // read.
    Context ctx{env, *env.out, *env.err, {}, {}, {}, {}};

    const qsizetype verbAt = verbWord(args);
    if (verbAt < 0) {
        // Version is checked before help, so a verb-less "--version --help" prints only the
        // version.
        if (mentions(args, kVersion)) {
            ctx.out << kProgram << " " << QLatin1String(kVersionText) << "\n";
            return ExitDone;
        }
        if (mentions(args, kHelp)) {
            printHelp(ctx.out);
            return ExitDone;
        }
        // No verb and neither option: the main help goes to standard error with a usage exit code.
        printHelp(ctx.err);
        return ExitUsage;
    }
    const QString name = args.at(verbAt);
    // "help VERB" prints that verb's help; "help" alone or with an unknown name prints the main
    // help; both exit 0.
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
        return UsageError(ctx, QStringLiteral("неизвестная команда «%1»").arg(name));
    // Set before parsing so any later UsageError points to "lavron3-cli VERB --help".
    ctx.verb = verb->name;

    QStringList words = args;
    // Only the verb word is removed; global options before it stay and are parsed with the verb's
    // own, since parserOptions includes them.
    words.removeAt(verbAt);
    CommandLine line(parserOptions(*verb));
    // readVerbLine returns -1 to go on; any code of 0 or more ends the run with that code.
    if (const int code = readVerbLine(ctx, *verb, line, words); code >= 0)
        return code;
    // The value is empty when --db is absent, which selects the default location.
    locateDatabase(ctx, line.value(kDb.name));
    ctx.server = line.value(kServer.name);
    try {
        // PortDirectoryError is caught first and maps to 3; any other Error maps to 1, and both
        // messages go to standard error.
        return verb->run(ctx, VerbArgs(line));
    } catch (const PortDirectoryError &e) {
        ctx.err << kProgram << ": " << e.message() << "\n";
        return ExitPanel;   // the port cannot be reached
    } catch (const Error &e) {
        ctx.err << kProgram << ": " << e.message() << "\n";
        return ExitDifference;   // the database, the journal or a port refused
    }
}

} // namespace lavron3::cli
