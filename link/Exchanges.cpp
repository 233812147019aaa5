#include "Exchanges.h"

#include "link/ConfigImage.h"
#include "link/LinkLogging.h"
#include "model/Cp1251.h"
#include "model/ObjectName.h"

#include <optional>

namespace lavron3 {

Exchanges::Exchanges(LinkForm &form, PanelLink &link, QObject *parent)
    : QObject(parent), m_form(form), m_link(link), m_host(link.host())
{
    connect(&m_link, &PanelLink::exchangeEnded, this, &Exchanges::exchangeEnded);
}

// ---- the start of an exchange ------------------------------------------------------

std::optional<ExchangeEnd> Exchanges::begin(bool &requested)
{
    // The poll is off while another exchange runs: the next tick serves the
    // request.
    if (!m_form.timerEnabled()) {
        requested = true;
        return ExchangeEnd::Deferred;
    }
    if (m_link.ending())
        return ExchangeEnd::Refused;
    return std::nullopt;
}

// ---- programming ------------------------------------------------------------------

ProgrammingResult Exchanges::ProgrammingClick()
{
    if (const std::optional<ExchangeEnd> early = begin(ProgramRequested))
        return ProgrammingResult{*early, 0};
    PanelLink::Scope scope(m_link);
    m_form.setTimerEnabled(false);

    // A name that the database, the panel or the read-back could not take
    // is refused before anything is saved or sent.
    const CheckedObjectName checked = CheckObjectName(m_form.formSettings().objName());
    if (!checked.bytes) {
        m_host.showError(checked.refusal);
        m_form.setTimerEnabled(true);
        return {};
    }
    m_form.setProgrammingEnabled(false);
    m_link.clearExchangeLog();
    // Nothing is sent for an object that could not be saved.
    if (!saveBeforeTransfer()) {
        m_form.setTimerEnabled(true);
        m_form.setProgrammingEnabled(true);
        return {};
    }

    ProgrammingResult result;
    if (!m_link.writeCommand(Protocol::ProgramCommand) || !sendImage(*checked.bytes, &result.bytesSent)) {
        result.end = stopped();
        return result;
    }
    if (m_recorder)
        m_recorder->transferSent(m_form.formSettings(), m_link.portDevice());

    if (m_link.logEnabled())
        m_link.saveExchangeLog();
    m_link.WaitSeconds(Protocol::ProgramSettleTime);
    m_form.setTimerEnabled(true);
    m_form.setProgrammingEnabled(true);
    result.end = ExchangeEnd::Done;
    return result;
}

bool Exchanges::saveBeforeTransfer()
{
    if (!m_recorder)
        return true;
    const std::optional<SaveRefusal> refused
        = m_recorder->saveObject(m_form.formSettings(), m_form.formKeyTable(), m_link.portDevice());
    if (!refused)
        return true;
    if (refused->box == SaveRefusal::Box::Error)
        m_host.showError(refused->message);
    else
        m_host.showEngineError(refused->message);
    return false;
}

bool Exchanges::sendImage(const QByteArray &name, int *bytesSent)
{
    // A byte that the port fails to write ends the exchange as a failure
    // (the link has reported it): nothing more is sent.
    auto send = [&](std::uint8_t byte) {
        if (!m_link.SendByte(byte))
            return false;
        ++*bytesSent;
        return true;
    };
    // One step per byte sent: the gauge is full exactly at the last one.
    m_form.resetGauge(int(name.size()) + kImageFixedSize);
    m_link.resetChecksum();
    // Every byte is taken from the settings and the key table as they are
    // when it goes out: an edit made during the transfer reaches the panel
    // if its byte has not been sent yet.
    for (char c : name)
        if (!send(std::uint8_t(c)))
            return false;
    if (!send(0x00))
        return false;
    for (int k = 0; k < kSettingBytes; ++k)
        if (!send(SettingByte(m_form.formSettings(), k)))
            return false;
    for (int k = 0; k < kSlotBytes; ++k)
        if (!send(KeyImageByte(m_form.formKeyTable(), k)))
            return false;
    return send(m_link.checksum());
}

// ---- read-back ----------------------------------------------------------------------

ReadBackResult Exchanges::RestoreFromDeviceClick()
{
    ReadBackResult result;
    if (const std::optional<ExchangeEnd> early = begin(ReadBackRequested)) {
        result.end = *early;
        return result;
    }
    PanelLink::Scope scope(m_link);
    m_form.setTimerEnabled(false);
    result.end = ExchangeEnd::Failed;   // until the stream is whole
    if (!m_link.writeCommand(Protocol::ReadBackCommand))
        return result;
    if (m_link.AwaitReply(Protocol::ReadBackReply, Protocol::ReadBackReply) < 0)
        return result;
    const std::optional<ReadBackStream> parsed = receiveStream();
    if (!parsed)
        return result;

    FirmwareVersion = FromCp1251(parsed->firmwareVersion);
    DeviceObjectName = FromCp1251(parsed->objectName);
    m_form.applyReadBack(*parsed);
    result.received = *parsed;

    m_link.WaitSeconds(Protocol::DtrSettleTime);
    m_link.lowerDtr();
    m_form.setTimerEnabled(true);

    m_form.showCurVersion(QStringLiteral("Версия МК ") + FirmwareVersion);
    m_form.formSettings().setObjName(DeviceObjectName);
    if (m_recorder)
        m_recorder->readBack(m_form.formSettings(), m_form.formKeyTable(), FirmwareVersion, m_link.portDevice());
    result.firmwareVersion = FirmwareVersion;
    result.objectName = DeviceObjectName;
    result.end = ExchangeEnd::Done;
    if (!m_form.supportVer().contains(FirmwareVersion)) {
        m_link.markEnding();
        m_form.setTimerEnabled(false);
        m_host.showError(QStringLiteral("Версия прошивки ") + FirmwareVersion
                         + QStringLiteral(" не поддерживается этой программой."));
        m_host.requestQuit();
        result.end = ExchangeEnd::Unsupported;
    }
    return result;
}

std::optional<ReadBackStream> Exchanges::receiveStream()
{
    // The whole stream is collected, then taken apart and checked by the
    // one parser of read-back streams: a failed read-back changes nothing
    // on the window.
    m_link.resetChecksum();
    QByteArray stream;
    auto read = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const int b = m_link.ReadByte(true);
            if (b < 0)
                return false;
            stream.append(char(b));
        }
        return true;
    };
    if (!read(kVersionBytes))
        return std::nullopt;
    // The object name runs to its terminator; a line that never sends one
    // is a corrupt stream, not a name to read for ever.
    for (qsizetype nameBytes = 0;; ++nameBytes) {
        if (!read(1))
            return std::nullopt;
        if (stream.back() == '\0')
            break;
        if (nameBytes == kMaxObjectNameBytes) {
            m_link.AbortExchange();
            return std::nullopt;
        }
    }
    if (!read(kSettingBytes + kSlotBytes + 1))
        return std::nullopt;
    std::optional<ReadBackStream> parsed = ParseReadBackStream(stream);
    if (!parsed)
        m_link.AbortExchange();   // the checksum does not make the XOR zero
    return parsed;
}

// ---- the poll tick ----------------------------------------------------------------------

PollResult Exchanges::Timer1Timer()
{
    PollResult result;
    if (m_link.ending())
        return result;
    PanelLink::Scope scope(m_link);
    if (ProgramRequested) {
        ProgramRequested = false;
        ProgrammingClick();
    }
    if (ReadBackRequested) {
        ReadBackRequested = false;
        RestoreFromDeviceClick();
    }
    // A deferred exchange that failed, or refused the panel, has ended the
    // program's work: no poll after it.
    if (m_link.ending()) {
        result.end = ExchangeEnd::Failed;
        return result;
    }

    m_form.setTimerEnabled(false);
    result.end = ExchangeEnd::Failed;   // until the reply is whole
    if (!m_link.writeCommand(Protocol::PollCommand))
        return result;
    const int r = m_link.AwaitReply(Protocol::PollNoKeyReply, Protocol::PollKeyReply);
    if (r < 0)
        return result;   // failed: the timer stays off, DTR is left as it is

    if (r == Protocol::PollKeyReply) {
        m_link.resetChecksum();
        KeyCode code{};
        for (auto &c : code) {
            const int b = m_link.ReadByte(true);
            if (b < 0)
                return result;
            c = std::uint8_t(b);
        }
        if (m_link.ReadByte(true) < 0)
            return result;
        if (m_link.checksum() != 0) {
            m_link.AbortExchange();
            return result;
        }
        result.key = code;
        std::copy(code.begin(), code.end(), m_form.formKeyTable().enrolment());

        // The slot and its mark are taken now, after the key has arrived:
        // the user may have changed them while the tick waited.
        const int s = m_form.selectedKeySlot();
        result.slot = s;
        if (s >= 0) {
            m_form.formKeyTable().putKey(s, code, KeyMark(m_form.keySlotChecked(s)));
            m_form.ShowKeySlot(s);
            qCDebug(lcLink) << "key enrolled into slot" << s + 1;
            for (int blink = 0; blink < 3; ++blink) {
                m_form.setSelectedKeySlot(-1);
                m_link.WaitSeconds(0.2);
                m_form.setSelectedKeySlot(s);
                m_link.WaitSeconds(0.2);
            }
        }
    }
    m_link.WaitSeconds(Protocol::DtrSettleTime);
    m_link.lowerDtr();
    m_form.setTimerEnabled(true);
    result.end = ExchangeEnd::Done;
    return result;
}

} // namespace lavron3
