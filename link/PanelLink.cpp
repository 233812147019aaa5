#include "PanelLink.h"

#include "link/LinkLogging.h"
#include "link/NetworkAddress.h"
#include "link/PortProblem.h"
#include "model/Hex.h"

#include <QFileInfo>
#include <QSaveFile>

namespace lavron3 {

Q_LOGGING_CATEGORY(lcLink, "lavron3.link", QtInfoMsg)

PanelLink::PanelLink(LinkForm &form, LinkHost &host, LinkClock &clock, const PortFactory &portFactory,
                     const QString &appDir, QObject *parent)
    : QObject(parent), PortHandle(portFactory()), m_form(form), m_host(host), m_clock(clock), m_appDir(appDir)
{
    struct NoDevices : PortCatalogue
    {
        QList<SerialDevice> devices() const override { return {}; }
    };
    m_ports = MakePortDirectory(appDir, std::make_shared<NoDevices>());
}

PanelLink::~PanelLink()
{
    if (PortHandle)
        PortHandle->close();
}

void PanelLink::leave()
{
    if (--m_depth == 0)
        emit exchangeEnded();
}

// ---- port set-up --------------------------------------------------------------

void PanelLink::StartLink(int portNumber)
{
    startLinkOn(portNumber, QString());
}

void PanelLink::startLinkOnDevice(const QString &device)
{
    startLinkOn(0, device);
}

void PanelLink::startLinkOn(int portNumber, const QString &device)
{
    Scope scope(*this);
    m_portFailed = false;
    m_form.setComPortRed(false);
    if (PortHandle->isOpen())
        PortHandle->close();
    m_dtr = false;
    QString assignError;
    m_device = device.isEmpty() ? deviceOfNumber(portNumber, &assignError) : device;
    PortSetup setup = setUpPort();
    lowerDtr();
    drainInput();

    // A probe that cannot be written is a port failure like the others; the
    // panel then cannot answer, and the user is told so below.
    if (!writeToPort(Protocol::ProbeCommand, " (command)"))
        setup.fail(PortHandle->errorString());
    if (setup.failed) {
        m_portFailed = true;
        m_form.setComPortRed(true);
    }
    // The number's real port where it is bound to one of another name
    // ("COM1 → COM12" on Windows); elsewhere the device itself.
    const QString shown = device.isEmpty() ? m_ports->displayName(portNumber) : m_device;
    QString tip = setup.reason.isEmpty() ? shown : shown + QStringLiteral(": ") + setup.reason;
    if (!setup.problem.isEmpty() && setup.problem != setup.reason)
        tip += QStringLiteral("\n\n") + setup.problem;
    if (!assignError.isEmpty())
        tip += QLatin1Char('\n') + assignError;
    m_form.setComPortToolTip(tip);
    qCDebug(lcLink) << "port" << portNumber << "is" << m_device << (setup.reason.isEmpty() ? "ok" : qPrintable(setup.reason));
    WaitSeconds(Protocol::DtrSettleTime);
    raiseDtr();
    if (ReadByte(false) == Protocol::ProbeReply)
        m_form.setTimerEnabled(true);
    else
        noPanelAnswered(portNumber, device.isEmpty(), tip, setup.problem);
    WaitSeconds(Protocol::DtrSettleTime);
    lowerDtr();
}

QString PanelLink::deviceOfNumber(int portNumber, QString *assignError)
{
    // A USB adapter plugged in since the last start gets its own number
    // first, so that COM1 on a laptop without a UART is the adapter.
    try {
        m_ports->assignNewAdapters();
    } catch (const PortDirectoryError &e) {
        *assignError = e.message();
    }
    return m_ports->deviceFor(portNumber);
}

PanelLink::PortSetup PanelLink::setUpPort()
{
    // Each failing step gives the system's reason; the first one is shown.
    // A port that does not open is looked into: why, in the user's words,
    // and what to do (no permission, busy, no device, a service holding it).
    PortSetup setup;
    QString openError;
    // A server across the network that cannot be reached or refuses the
    // line settings is said as it is; the port is closed so that nothing
    // goes out on a line set up otherwise.
    const bool network = IsNetworkPortName(m_device);
    if (!PortHandle->open(m_device, &openError)) {
        setup.fail(openError);
        setup.problem = network ? openError : PortProblemText(DiagnosePortFailure(m_device, openError, m_ports->entries()));
    }
    if (!PortHandle->setLineSettings()) {
        setup.fail(PortHandle->errorString());
        if (network && setup.problem.isEmpty()) {
            setup.problem = setup.reason;
            PortHandle->close();
        }
    }
    if (!PortHandle->setTimeouts())
        setup.fail(PortHandle->errorString());
    if (!PortHandle->purge())
        setup.fail(PortHandle->errorString());
    if (setup.failed) {
        m_portFailed = true;
        m_form.setComPortRed(true);
    }
    return setup;
}

void PanelLink::drainInput()
{
    // Whatever is still coming in (an answer to an earlier program, noise)
    // is read and dropped until the line has been silent for one read.
    const double drainEnd = ElapsedSeconds() + Protocol::DrainLimit;
    for (int b; ElapsedSeconds() < drainEnd && (b = PortHandle->readByte()) >= 0;) {
        qCDebug(lcLink, "rx %s (drained)", qPrintable(HexByte(std::uint8_t(b))));
        m_host.pumpEvents();
    }
}

void PanelLink::noPanelAnswered(int portNumber, bool byNumber, const QString &tip, const QString &problem)
{
    m_form.setProgrammingEnabled(false);
    m_form.setRestoreFromDeviceEnabled(false);
    // The panel may hang on an adapter that has another number.
    if (const std::optional<PortDirectory::Entry> other = byNumber ? m_ports->adapterElsewhere(portNumber) : std::nullopt)
        m_form.setComPortToolTip(tip + QStringLiteral("\nНет ответа на COM%1. Адаптер «%2» (%3) назначен на COM%4.")
                                           .arg(portNumber)
                                           .arg(other->device.label(), other->device.kernelName)
                                           .arg(other->number));
    m_host.showError(QStringLiteral("Прибор не подключен (нет отклика)"));
    // Then, once, why: the port itself did not open.
    if (!problem.isEmpty())
        m_host.showPortProblem(problem);
}

void PanelLink::closePort()
{
    if (PortHandle->isOpen())
        qCDebug(lcLink) << "closing" << m_device;
    PortHandle->close();
    m_dtr = false;
}

// ---- byte primitives ------------------------------------------------------------

bool PanelLink::writeToPort(std::uint8_t byte, const char *what)
{
    qCDebug(lcLink, "tx %s%s", qPrintable(HexByte(byte)), what);
    if (PortHandle->writeByte(byte))
        return true;
    qCDebug(lcLink) << "write failed:" << PortHandle->errorString();
    return false;
}

bool PanelLink::writeCommand(std::uint8_t command)
{
    if (writeToPort(command, " (command)"))
        return true;
    AbortExchange();
    return false;
}

bool PanelLink::SendByte(std::uint8_t byte)
{
    // The panel does not answer data bytes, but a byte that did not leave
    // the port is lost from the image: the exchange has failed.
    if (!writeToPort(byte, "")) {
        AbortExchange();
        return false;
    }
    ExchangeChecksum ^= byte;
    m_form.stepGauge();
    // Over a network the pace widens by what the port has measured of its
    // jitter; a local port adds nothing.
    WaitSeconds(Protocol::BytePace + PortHandle->paceMargin());
    if (LogEnabled)
        ExchangeLog.append(logLine(byte));
    return true;
}

int PanelLink::ReadByte(bool report)
{
    qint64 start = m_clock.calendarMs();
    // A port across a network gets its round trip on top.
    const qint64 timeout = Protocol::ReplyTimeoutMs + PortHandle->replyAllowanceMs();
    for (;;) {
        const qint64 now = m_clock.calendarMs();
        if (now < start)
            start = now;   // the calendar clock was set back: measure afresh
        if (now - start >= timeout)
            break;
        const int b = PortHandle->readByte();
        if (b >= 0) {
            qCDebug(lcLink, "rx %s", qPrintable(HexByte(std::uint8_t(b))));
            ExchangeChecksum ^= std::uint8_t(b);
            return b;
        }
        m_host.pumpEvents();
    }
    qCDebug(lcLink, "rx time-out");
    if (report)
        AbortExchange();
    return -1;
}

int PanelLink::AwaitReply(std::uint8_t a, std::uint8_t b)
{
    WaitSeconds(Protocol::DtrSettleTime);
    raiseDtr();
    const int c = ReadByte(true);
    if (c < 0)
        return -1;
    if (c == a || c == b)
        return c;
    AbortExchange();
    return -1;
}

void PanelLink::AbortExchange()
{
    qCDebug(lcLink) << "exchange failed";
    m_ending = true;
    m_host.showError(QStringLiteral("Ошибка обмена"));
    m_form.setTimerEnabled(false);
    m_host.requestQuit();
}

void PanelLink::raiseDtr()
{
    qCDebug(lcLink, "DTR high");
    m_dtr = true;
    PortHandle->setDtr(true);
}

void PanelLink::lowerDtr()
{
    qCDebug(lcLink, "DTR low");
    m_dtr = false;
    PortHandle->setDtr(false);
}

void PanelLink::WaitSeconds(double seconds)
{
    const double end = ElapsedSeconds() + seconds;
    while (ElapsedSeconds() < end)
        m_clock.waitForEvents(end);
}

double PanelLink::ElapsedSeconds() const
{
    return m_clock.elapsedSeconds();
}

// ---- exchange log ---------------------------------------------------------------

QString PanelLink::logLine(std::uint8_t byte)
{
    return HexByte(byte) + QStringLiteral("  (") + QString::number(byte) + QLatin1Char(')');
}

QString PanelLink::exchangeLogPath() const
{
    return m_appDir + QStringLiteral("Protocol.lst");
}

bool PanelLink::saveExchangeLog()
{
    QByteArray text;
    for (const QString &line : ExchangeLog)
        text += line.toLatin1() + "\r\n";
    // It holds every byte of a programming, key codes included: a log made
    // here is readable by its user only (one that exists keeps its mode).
    const bool existed = QFileInfo::exists(exchangeLogPath());
    QSaveFile file(exchangeLogPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()
        || (!existed && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) || !file.commit()) {
        qCWarning(lcLink) << "cannot write" << exchangeLogPath() << file.errorString();
        return false;
    }
    return true;
}

} // namespace lavron3
