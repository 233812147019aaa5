#include "CommandLine.h"

#include <algorithm>

namespace lavron3 {

CommandLine::CommandLine(const QList<QCommandLineOption> &options) : m_options(options)
{
    // No option has a name of one letter, so a word of one dash never
    // parses as options; "-h" is put right by read().
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    m_parser.addOptions(options);
}

bool CommandLine::takesValue(const QString &name) const
{
    return std::any_of(m_options.begin(), m_options.end(), [&](const QCommandLineOption &o) {
        return o.names().contains(name) && !o.valueName().isEmpty();
    });
}

CommandLineRefusal CommandLine::read(const QStringList &words, const std::function<bool()> &stopAfter)
{
    // The parser reads ever longer beginnings of the line (the first word is
    // the program's), so that the first word it refuses is known.
    QStringList line{QStringLiteral("program")};
    line.reserve(words.size() + 1);
    m_parser.parse(line);
    bool valuePending = false;   // the word before is an option whose value this one is
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &word = words.at(i);
        if (!m_doubleDashEnds && !valuePending && word == QLatin1String("--"))
            return {CommandLineRefusal::Kind::UnknownOption, word, QString()};
        valuePending = false;
        line << word;
        bool taken = m_parser.parse(line);
        if (!taken && word == QLatin1String(kShortHelp)) {
            // Refused only where it stands as an option (not as a value or
            // after "--").
            line.last() = QStringLiteral("--help");
            taken = m_parser.parse(line);
        }
        if (taken) {
            if (stopAfter && stopAfter())
                return {};
            continue;
        }
        CommandLineRefusal r;
        r.word = word;
        if (!word.startsWith(QLatin1String("--"))) {
            r.kind = CommandLineRefusal::Kind::UnknownOption;
            return r;
        }
        const qsizetype eq = word.indexOf(QLatin1Char('='));
        r.option = word.mid(2, eq < 0 ? -1 : eq - 2);
        const bool known = std::any_of(m_options.begin(), m_options.end(),
                                       [&](const QCommandLineOption &o) { return o.names().contains(r.option); });
        if (!known) {
            r.kind = CommandLineRefusal::Kind::UnknownOption;
        } else if (takesValue(r.option)) {
            // "--name" whose value is the next word: read on.
            if (i + 1 < words.size()) {
                valuePending = true;
                continue;
            }
            r.kind = CommandLineRefusal::Kind::MissingValue;
        } else {
            r.kind = CommandLineRefusal::Kind::UnexpectedValue;
        }
        return r;
    }
    return {};
}

} // namespace lavron3
