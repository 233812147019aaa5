#pragma once
// A simulated panel on a POSIX pseudo-terminal. The slave side is linked as
// <dir>/ports/COM<n>, where the programmer looks for its ports; the panel
// answers on the master side from the PanelModel that the virtual-clock
// panel of the tests uses too. Runs in the Qt event loop of
// the thread that owns it.
//
// The panel keeps a descriptor of the slave open itself, so the programmer
// can close and reopen the port (a port change) without the master seeing a
// hang-up. A pseudo-terminal has no modem lines: DTR is not seen, and the
// panel answers as soon as a command arrives (plus any reply delay).

#include "tools/panelsim/PanelModel.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <vector>

class QSocketNotifier;

namespace lavron3::panelsim {

class PtyPanel : public QObject
{
    Q_OBJECT
public:
    explicit PtyPanel(QObject *parent = nullptr);
    ~PtyPanel() override;   // closes the terminal and removes the link

    testing::PanelModel &model() { return m_model; }

    // Opens the pseudo-terminal and links <dir>/ports/COM<port> to its slave
    // (ports/ is created when missing). An existing link whose target is gone
    // is replaced; any other existing file is kept unless force is set.
    // False with *error set on failure.
    bool open(const QString &dir, int port, bool force, QString *error);
    // Removes the link (only when it still points at this terminal) and
    // closes the terminal. Safe to call twice.
    void close();

    bool isOpen() const { return m_master >= 0; }

    // A pulled cable is the model's fault vanishAfter: once that many bytes
    // have crossed the line, both ways counted (what the programmer sent and
    // what the panel answered), the line goes dead, and vanishDelayMs later
    // the terminal is closed and its link removed, as when a USB adapter is
    // pulled out: the programmer's reads and writes on the port fail from
    // then on. Bytes beyond the count are lost in either direction.
    QString linkPath() const { return m_linkPath; }     // absolute

    // The spacing of a programming transfer's bytes as they arrive. Every
    // transfer that ends is followed by a gapReport line (the number of
    // gaps, the least, median and greatest, and how many fall in each band);
    // with a strict gap set (ms, 0: off), a transfer with two image bytes
    // closer than that is refused as corrupt, the configuration held before
    // it kept, as a panel whose receiver cannot take bytes that close would.
    void setStrictGapMs(int ms) { m_strictGapMs = ms; }
    // How the bytes are timed, said at the end of each gap report.
    void setGapTiming(const QString &how) { m_gapTiming = how; }
    int strictGapMs() const { return m_strictGapMs; }
    // The gaps of the last transfer that ended, in ms, in order.
    const std::vector<double> &lastGaps() const { return m_lastGaps; }
    static QString describeGaps(const std::vector<double> &gaps, int strictGapMs);
    QString slavePath() const { return m_slavePath; }   // e.g. /dev/pts/3
    bool replacedStaleLink() const { return m_replaced; }

signals:
    // Everything the panel saw, in order (connect directly: the event refers
    // to data that lives only for the call).
    void panelEvent(const lavron3::testing::Event &e);
    // The terminal was closed by a pulled cable, after `bytes` bytes.
    void vanished(qint64 bytes);
    // A programming transfer ended: its gaps (describeGaps), and with
    // refused set, that the strict gap refused it.
    void gapReport(const QString &line, bool refused);

private:
    void watchMaster();
    void readMaster();
    void writeDue();
    void flush();
    void deliverEvents();
    void armDeadline();
    void crossed(qint64 bytes);
    qint64 now() const { return m_clock.elapsed(); }

    testing::PanelModel m_model;
    int m_master = -1;
    int m_slave = -1;
    QString m_linkPath;
    QString m_slavePath;
    bool m_replaced = false;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;

    struct Due { qint64 at; QByteArray bytes; };
    std::deque<Due> m_due;        // answers waiting for their reply delay
    QByteArray m_unwritten;       // due bytes the terminal has not taken yet
    QTimer m_dueTimer;
    QTimer m_deadlineTimer;
    QElapsedTimer m_clock;

    bool m_dead = false;        // the line is cut; the terminal closes soon

    // Takes bytes one at a time, timing the image bytes of a transfer.
    void receive(QByteArrayView bytes, double atMs);
    // The transfer ended (stored, refused or cut): its report, and the
    // strict gap's refusal of an image the model took.
    void transferEnded();
    int m_strictGapMs = 0;
    QString m_gapTiming;
    std::vector<double> m_gaps;
    std::vector<double> m_lastGaps;
    double m_lastImageByteMs = -1;
    QByteArray m_imageBefore;
    struct Report { QString line; bool refused; };
    std::vector<Report> m_reports;   // said after the events they follow
    bool m_dropStored = false;       // the next ProgramStored was refused here
};

} // namespace lavron3::panelsim
