/*
 * A serial port reached over TCP through RFC 2217, the Telnet com-port control option. open
 * connects, negotiates the option, sets RTS low and times several round trips. setLineSettings
 * then asks for 9600 8N1 and checks what the server answers. All incoming bytes go through
 * takeIncoming, which feeds the ClientSession, writes back any reply it produces and adds data
 * bytes to m_data, which readByte consumes from m_dataPos. A baud-rate query serves as a ping: its
 * answer adds a round trip to RoundTripStats and reveals a server that changed the line speed.
 * open reports a failed step through m_error.
 */
#include "NetworkPortIo.h"

#include "link/LinkLogging.h"

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace lavron3 {

using namespace rfc2217;

// ---- round trips ----------------------------------------------------------------------

void RoundTripStats::add(double ms)
{
    // The first sample sets both bounds, so no sentinel value is needed.
    if (m_count == 0) {
        m_min = m_max = ms;
    } else {
        m_min = std::min(m_min, ms);
        m_max = std::max(m_max, ms);
    }
    ++m_count;
}

double RoundTripStats::paceMarginMs() const
{
    return kServerAllowanceMs + 1.25 * jitterMs();
}

int RoundTripStats::replyAllowanceMs() const
{
    // The slowest trip plus the jitter plus twice the server allowance, rounded up to a whole
    // millisecond.
    return int(std::ceil(m_max + jitterMs() + 2 * kServerAllowanceMs));
}

// ---- the port ---------------------------------------------------------------------------

namespace {
constexpr std::uint32_t kBaud = 9600;

QString lostText()
{
    return QStringLiteral("соединение с сервером порта разорвано");
}
} // namespace

NetworkPortIo::NetworkPortIo() = default;

NetworkPortIo::~NetworkPortIo()
{
    close();
}

bool NetworkPortIo::connected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

bool NetworkPortIo::isOpen() const
{
    return connected();
}

bool NetworkPortIo::lost()
{
    // Closed, timed-out and unknown errors get the plain message; any other socket error adds its
    // own text.
    if (m_socket && m_socket->error() != QAbstractSocket::RemoteHostClosedError
        && m_socket->error() != QAbstractSocket::SocketTimeoutError
        && m_socket->error() != QAbstractSocket::UnknownSocketError)
        return fail(lostText() + QStringLiteral(" (") + m_socket->errorString() + QLatin1Char(')'));
    return fail(lostText());
}

void NetworkPortIo::takeIncoming()
{
    if (!m_socket)
        return;
    const QByteArray in = m_socket->readAll();
    if (in.isEmpty())
        return;
    // The ping bookkeeping below runs only when this feed brought a new answer.
    const quint64 answersBefore = m_session.answerCount();
    const QByteArray reply = m_session.feed(in, &m_data);
    if (!reply.isEmpty())
        m_socket->write(reply);
    if (m_session.answerCount() == answersBefore)
        return;
    // A speed query that was out has its answer: one more round trip.
    if (m_pingOut) {
        if (const auto value = m_session.answer(SetBaudRate)) {
            m_pingOut = false;
            m_rtt.add(double(m_pingClock.nsecsElapsed()) / 1e6);
            const auto baud = ClientSession::number(*value);
            // Only the first line problem is kept; from then on writeByte refuses every byte with
            // it.
            if (m_lineProblem.isEmpty() && baud && *baud != kBaud)
                m_lineProblem = QStringLiteral("сервер порта сменил скорость линии на %1 бод").arg(*baud);
        }
    }
}

bool NetworkPortIo::pump(int waitMs)
{
    if (!m_socket)
        return false;
    // Waits only when nothing is buffered, so data already arrived is taken at once.
    if (m_socket->bytesAvailable() == 0 && connected())
        m_socket->waitForReadyRead(std::max(0, waitMs));
    takeIncoming();
    return connected();
}

template<class Pred>
bool NetworkPortIo::waitUntil(Pred pred, int timeoutMs, const QString &what)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        takeIncoming();
        if (pred())
            return true;
        if (!connected())
            return lost();
        if (deadline.hasExpired())
            return fail(what);
        // At least 1 ms, so a deadline about to expire does not turn the loop into a busy spin.
        pump(int(std::max<qint64>(1, deadline.remainingTime())));
    }
}

bool NetworkPortIo::send(const QByteArray &bytes)
{
    if (!connected())
        return lost();
    // A short write counts as a lost connection.
    if (m_socket->write(bytes) != bytes.size())
        return lost();
    // Out now, not when an event loop gets round to it.
    m_socket->flush();
    // Bytes still queued after 100 ms mean the server is not taking data, which is reported as its
    // own failure.
    if (m_socket->bytesToWrite() > 0)
        m_socket->waitForBytesWritten(100);
    if (!connected())
        return lost();
    if (m_socket->bytesToWrite() > 0)
        return fail(QStringLiteral("сервер порта не принимает данные"));
    return true;
}

QByteArray NetworkPortIo::pingBytes()
{
    // Only one query is out at a time; the empty result makes writeByte send the data byte alone.
    if (m_pingOut)
        return {};
    // The old answer is forgotten so that takeIncoming recognises the new one; under RFC 2217 a
    // baud rate of 0 asks for the current speed.
    m_session.forget(SetBaudRate);
    m_pingOut = true;
    m_bytesSincePing = 0;
    m_pingClock.start();
    return SetBaudRateCommand(0);
}

bool NetworkPortIo::open(const QString &device, QString *error)
{
    close();
    // Each failure keeps its reason in m_error and drops the socket, so the port is left closed.
    auto refuse = [&](const QString &reason) {
        m_error = reason;
        if (error)
            *error = reason;
        if (m_socket) {
            m_socket->abort();
            m_socket.reset();
        }
        return false;
    };
    QString why;
    const std::optional<NetworkAddress> address = ParseNetworkAddress(device, &why);
    if (!address)
        return refuse(why);

    m_socket = std::make_unique<QTcpSocket>();
    // What arrives is read as it arrives, also while the link waits in the
    // event loop between two bytes: an answer to a speed query is timed
    // when it comes, not when the next byte goes out.
    QObject::connect(m_socket.get(), &QTcpSocket::readyRead, m_socket.get(), [this] { takeIncoming(); });
    m_socket->connectToHost(address->host, address->port);
    if (!m_socket->waitForConnected(kConnectTimeoutMs)) {
        const QString where = address->host + QLatin1Char(':') + QString::number(address->port);
        switch (m_socket->error()) {
        case QAbstractSocket::ConnectionRefusedError:
            return refuse(QStringLiteral("сервер порта %1 отказал в соединении").arg(where));
        case QAbstractSocket::HostNotFoundError:
            return refuse(QStringLiteral("сервер порта %1 не найден").arg(where));
        case QAbstractSocket::SocketTimeoutError:
            return refuse(QStringLiteral("сервер порта %1 не отвечает (нет соединения за %2 с)")
                              .arg(where)
                              .arg(kConnectTimeoutMs / 1000));
        case QAbstractSocket::NetworkError:
            return refuse(QStringLiteral("сервер порта %1 недоступен").arg(where));
        default:
            return refuse(QStringLiteral("нет соединения с сервером порта %1 (%2)").arg(where, m_socket->errorString()));
        }
    }
    // Each byte leaves at once, in a segment of its own.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    // Session, buffers, statistics and line problem start fresh for each connection.
    m_session = ClientSession();
    m_data.clear();
    m_dataPos = 0;
    m_rtt = RoundTripStats();
    m_lineProblem.clear();
    m_pingOut = false;

    if (!send(m_session.opening()))
        return refuse(m_error);
    const QString noAnswer = QStringLiteral("сервер порта не ответил на согласование Telnet (RFC 2217) за %1 с")
                                 .arg(kNegotiationTimeoutMs / 1000);
    // The com-port option is either accepted or refused; waiting for either ends as soon as the
    // server decides.
    if (!waitUntil([&] { return m_session.comPortAccepted() || m_session.comPortRefused(); }, kNegotiationTimeoutMs,
                   noAnswer))
        return refuse(m_error);
    if (m_session.comPortRefused())
        return refuse(QStringLiteral("сервер порта не управляет линией (нет RFC 2217): скорость и DTR не задать"));
    // The panel expects RTS low at rest, as on a local port.
    if (!send(ComPortCommand(SetControl, ControlRtsOff)))
        return refuse(m_error);
    // The round trip, before anything depends on it.
    for (int i = 0; i < kOpeningPings; ++i) {
        // Each ping is waited for before the next, so every round trip is timed alone.
        if (!send(pingBytes()))
            return refuse(m_error);
        if (!waitUntil([&] { return !m_pingOut; }, kNegotiationTimeoutMs,
                       QStringLiteral("сервер порта не отвечает на запросы управления линией")))
            return refuse(m_error);
    }
    qCDebug(lcLink) << "connected to" << address->text() << "round trip" << m_rtt.minMs() << "to" << m_rtt.maxMs()
                    << "ms; pace margin" << m_rtt.paceMarginMs() << "ms";
    return true;
}

bool NetworkPortIo::setLineSettings()
{
    if (!connected())
        return fail(QStringLiteral("Device is not open"));
    // Earlier answers are forgotten so that the wait below sees only the answers to this request.
    for (std::uint8_t c : {SetBaudRate, SetDataSize, SetParity, SetStopSize})
        m_session.forget(c);
    // A query still in flight is no longer timed; its SetBaudRate answer is checked here as a
    // setting instead.
    m_pingOut = false;
    QElapsedTimer sent;
    sent.start();
    const QByteArray request = SetBaudRateCommand(kBaud) + ComPortCommand(SetDataSize, std::uint8_t(8))
        + ComPortCommand(SetParity, ParityNone) + ComPortCommand(SetStopSize, StopBitsOne)
        + ComPortCommand(SetControl, ControlNoFlowControl);
    if (!send(request))
        return false;
    auto answered = [&] {
        for (std::uint8_t c : {SetBaudRate, SetDataSize, SetParity, SetStopSize})
            if (!m_session.answer(c))
                return false;
        return true;
    };
    if (!waitUntil(answered, kNegotiationTimeoutMs,
                   QStringLiteral("сервер порта не подтвердил настройки линии 9600 8N1 за %1 с")
                       .arg(kNegotiationTimeoutMs / 1000)))
        return false;
    // The whole request and its four answers count as one round trip.
    m_rtt.add(double(sent.nsecsElapsed()) / 1e6);
    // What the server says it set, against what was asked.
    QStringList wrong;
    // The wait above ensured an answer for each of the four settings.
    const auto baud = ClientSession::number(*m_session.answer(SetBaudRate));
    if (baud != kBaud)
        wrong << QStringLiteral("скорость %1 бод").arg(baud ? QString::number(*baud) : QStringLiteral("?"));
    // A one-byte answer gives its value; any other size gives -1, which is then listed as wrong.
    auto one = [&](std::uint8_t c) { const QByteArray v = *m_session.answer(c); return v.size() == 1 ? int(std::uint8_t(v[0])) : -1; };
    if (const int v = one(SetDataSize); v != 8)
        wrong << QStringLiteral("%1 бит данных").arg(v);
    if (const int v = one(SetParity); v != ParityNone)
        wrong << QStringLiteral("чётность (код %1)").arg(v);
    if (const int v = one(SetStopSize); v != StopBitsOne)
        wrong << QStringLiteral("стоповые биты (код %1)").arg(v);
    if (!wrong.isEmpty())
        return fail(QStringLiteral("сервер порта установил %1 вместо 9600 бод, 8 бит, без чётности, 1 стоповый бит")
                        .arg(wrong.join(QStringLiteral(", "))));
    return true;
}

bool NetworkPortIo::setTimeouts()
{
    // readByte keeps the time-outs itself.
    return connected() || fail(QStringLiteral("Device is not open"));
}

bool NetworkPortIo::purge()
{
    if (!connected())
        return fail(QStringLiteral("Device is not open"));
    // What has arrived here is dropped too; the server's answer is not
    // waited for.
    takeIncoming();
    m_data.clear();
    m_dataPos = 0;
    return send(ComPortCommand(PurgeData, PurgeBoth));
}

bool NetworkPortIo::setDtr(bool high)
{
    if (!connected())
        return fail(QStringLiteral("Device is not open"));
    return send(ComPortCommand(SetControl, high ? ControlDtrOn : ControlDtrOff));
}

int NetworkPortIo::readByte()
{
    QDeadlineTimer deadline(qint64(kReadTimeout * 1000));
    for (;;) {
        // Buffered data is served first; the buffer is emptied once its last byte has been taken.
        if (m_dataPos < m_data.size()) {
            const auto b = std::uint8_t(m_data[m_dataPos++]);
            if (m_dataPos == m_data.size()) {
                m_data.clear();
                m_dataPos = 0;
            }
            return b;
        }
        if (!m_socket)
            break;
        if (!connected()) {
            lost();
            break;
        }
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            break;
        pump(int(left));
    }
    // No byte: return no sooner than a read time-out would.
    const qint64 left = deadline.remainingTime();
    // Without a byte the call still lasts the full time-out, even on a lost connection, so callers
    // see the timing of a local port; -1 means no byte.
    if (left > 0)
        QThread::msleep(std::uint64_t(left));
    return -1;
}

bool NetworkPortIo::writeByte(std::uint8_t byte)
{
    // With a socket the connection has been lost; without one the port was never opened.
    if (!connected())
        return m_socket ? lost() : fail(QStringLiteral("Device is not open"));
    takeIncoming();
    // After the server changed the line speed, every write is refused.
    if (!m_lineProblem.isEmpty())
        return fail(m_lineProblem);
    const char c = char(byte);
    // The data byte is escaped for the Telnet stream by EscapeData.
    QByteArray out = EscapeData(QByteArrayView(&c, 1));
    // Every few bytes a speed query goes along: the round trip stays
    // measured while the data flows.
    if (++m_bytesSincePing >= kBytesPerPing)
        out += pingBytes();
    return send(out);
}

void NetworkPortIo::close()
{
    if (!m_socket)
        return;
    qCDebug(lcLink) << "round trips:" << m_rtt.count() << "from" << m_rtt.minMs() << "to" << m_rtt.maxMs()
                    << "ms; pace margin" << m_rtt.paceMarginMs() << "ms, reply allowance" << m_rtt.replyAllowanceMs() << "ms";
    // DTR is sent low and flushed, then the disconnect is waited for up to 500 ms.
    if (connected()) {
        // DTR low before leaving, as a local port's close leaves it.
        m_socket->write(ComPortCommand(SetControl, ControlDtrOff));
        m_socket->flush();
        m_socket->disconnectFromHost();
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->waitForDisconnected(500);
    }
    // The socket is aborted whatever its state, and buffered data and a pending query are dropped
    // with it.
    m_socket->abort();
    m_socket.reset();
    m_data.clear();
    m_dataPos = 0;
    m_pingOut = false;
}

} // namespace lavron3
