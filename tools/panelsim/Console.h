#pragma once
// What lavron3-panel-sim prints and what it is told while it runs: a line
// for every command from the programmer (the key polls without a key
// counted, not shown), and the commands typed on standard input.

#include "PtyPanel.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QSocketNotifier;

namespace lavron3::panelsim {

// The typed commands, as "help" and --help list them.
extern const char kCommands[];

class Console : public QObject
{
public:
    Console(PtyPanel &panel, bool quiet);

    void say(const QString &line);   // always shown
    void log(const QString &line);   // the running record; not with --quiet

    // A key at the reader, reported by the next poll.
    void presentKey(const testing::KeyCode &code);
    // One typed line: k [CODE], show, firmware VER, status, help, quit.
    void command(const QString &line);

private:
    void logBlock(const QStringList &lines);
    void onEvent(const testing::Event &e);
    void onPoll(const testing::Event &e);
    void onReadBack(const testing::Event &e);
    QString wrongReply(const testing::Event &e) const;

    PtyPanel &m_panel;
    bool m_quiet;
    bool m_pollShown = false;
    qint64 m_quietPolls = 0;
};

// Commands typed on standard input, a line each, handed to the console. At
// the end of piped input the panel keeps running; Ctrl+D on a terminal
// ends it.
class TypedCommands : public QObject
{
public:
    explicit TypedCommands(Console &console);

private:
    void readInput();

    Console &m_console;
    QSocketNotifier *m_input = nullptr;
    QByteArray m_typed;
};

} // namespace lavron3::panelsim
