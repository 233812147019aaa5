#pragma once
// A program's command line read by QCommandLineParser a word at a time, so
// that the first word it refuses is the one the program names, in its own
// words (QCommandLineParser's texts are not shown). The options have long
// names only; "-h" in an option's place stands for --help, and no other
// word of one dash is an option.

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QStringList>

#include <functional>

namespace lavron3 {

struct CommandLineRefusal
{
    enum class Kind { None, UnknownOption, MissingValue, UnexpectedValue };
    Kind kind = Kind::None;
    QString word;     // as typed: "--colour=red", "-x"
    QString option;   // a long option's name without "--" and value: "colour"; empty for "-x"

    explicit operator bool() const { return kind != Kind::None; }
};

class CommandLine
{
public:
    explicit CommandLine(const QList<QCommandLineOption> &options);

    // Reads the words (without the program's name) one by one. After each
    // word taken, stopAfter (when given) may end the reading there (a word
    // that decides by itself, as --help does in some programs). Returns the
    // first word refused, if any (what was read is then of no use).
    CommandLineRefusal read(const QStringList &words, const std::function<bool()> &stopAfter = {});

    // Whether "--" ends the options (by default it does); when not, "--" in
    // an option's place is an unknown option.
    void setDoubleDashEndsOptions(bool ends) { m_doubleDashEnds = ends; }

    bool isSet(const QString &name) const { return m_parser.isSet(name); }
    // The last value given.
    QString value(const QString &name) const { return m_parser.value(name); }
    QStringList positional() const { return m_parser.positionalArguments(); }

    static constexpr const char *kShortHelp = "-h";

private:
    bool takesValue(const QString &name) const;

    QList<QCommandLineOption> m_options;
    QCommandLineParser m_parser;
    bool m_doubleDashEnds = true;
};

} // namespace lavron3
