#include "Exchanges.h"

#include "db/ObjectDatabase.h"
#include "db/TSimpleIniFile.h"
#include "link/ConfigImage.h"
#include "link/LinkLogging.h"
#include "model/Cp1251.h"
#include "model/ObjectName.h"

#include <optional>

namespace lavron3 {

Exchanges::Exchanges(LinkForm &form, PanelLink &link, const QString &dbPath, QObject *parent)
    : QObject(parent), m_form(form), m_link(link), m_host(link.host()), m_dbPath(dbPath)
{
    connect(&m_link, &PanelLink::exchangeEnded, this, &Exchanges::exchangeEnded);
}

// ---- programming ------------------------------------------------------------------

void Exchanges::ProgrammingClick()
{
    if (!m_form.timerEnabled()) {
        ProgramRequested = true;
        return;
    }
    if (m_link.ending())
        return;
    PanelLink::Scope scope(m_link);
    m_form.setTimerEnabled(false);

    // A name that the database, the panel or the read-back could not take
    // is refused before anything is saved or sent.
    const CheckedObjectName checked = CheckObjectName(m_form.formSettings().objName());
    if (!checked.bytes) {
        m_host.showError(checked.refusal);
        m_form.setTimerEnabled(true);
        return;
    }
    const QByteArray &name = *checked.bytes;

    m_form.setProgrammingEnabled(false);
    m_link.ExchangeLog.clear();
    try {
        SaveObject(m_form.formSettings(), m_form.formKeyTable(), m_dbPath, m_form.objectListCache(), m_savedPort);
    } catch (const ObjectNameError &e) {
        // Every refusal of a name is shown in the same box.
        m_host.showError(e.message());
        m_form.setTimerEnabled(true);
        m_form.setProgrammingEnabled(true);
        return;
    } catch (const IniError &e) {
        // Nothing is sent for an object that could not be saved.
        m_host.showEngineError(e.message());
        m_form.setTimerEnabled(true);
        m_form.setProgrammingEnabled(true);
        return;
    }
    if (m_recorder)
        m_recorder->objectSaved(m_form.formSettings(), m_form.formKeyTable(), m_link.portDevice());

    // A byte that the port fails to write ends the exchange as a failure
    // (the link has reported it): nothing more is sent.
    if (!m_link.WriteCommand(Protocol::ProgramCommand))
        return;
    // One step per byte sent: the gauge is full exactly at the last one.
    m_form.resetGauge(int(name.size()) + kImageFixedSize);
    m_link.ExchangeChecksum = 0;
    // Every byte is taken from the settings and the key table as they are
    // when it goes out: an edit made during the transfer reaches the panel
    // if its byte has not been sent yet.
    for (char c : name)
        if (!m_link.SendByte(std::uint8_t(c)))
            return;
    if (!m_link.SendByte(0x00))
        return;
    for (int k = 0; k < kSettingBytes; ++k)
        if (!m_link.SendByte(SettingByte(m_form.formSettings(), k)))
            return;
    for (int k = 0; k < kSlotBytes; ++k)
        if (!m_link.SendByte(KeyImageByte(m_form.formKeyTable(), k)))
            return;
    if (!m_link.SendByte(m_link.ExchangeChecksum))
        return;
    if (m_recorder)
        m_recorder->transferSent(m_form.formSettings(), m_link.portDevice());

    if (m_link.LogEnabled)
        m_link.SaveExchangeLog();
    m_link.WaitSeconds(Protocol::ProgramSettleTime);
    m_form.setTimerEnabled(true);
    m_form.setProgrammingEnabled(true);
}

// ---- read-back ----------------------------------------------------------------------

void Exchanges::RestoreFromDeviceClick()
{
    if (!m_form.timerEnabled()) {
        ReadBackRequested = true;
        return;
    }
    if (m_link.ending())
        return;
    PanelLink::Scope scope(m_link);
    m_form.setTimerEnabled(false);
    if (!m_link.WriteCommand(Protocol::ReadBackCommand))
        return;
    if (m_link.AwaitReply(Protocol::ReadBackReply, Protocol::ReadBackReply) < 0)
        return;

    // The whole stream is collected, then taken apart and checked by the
    // one parser of read-back streams: a failed read-back changes nothing
    // on the window.
    m_link.ExchangeChecksum = 0;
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
        return;
    // The object name runs to its terminator; a line that never sends one
    // is a corrupt stream, not a name to read for ever.
    for (qsizetype nameBytes = 0;; ++nameBytes) {
        if (!read(1))
            return;
        if (stream.back() == '\0')
            break;
        if (nameBytes == kMaxObjectNameBytes) {
            m_link.AbortExchange();
            return;
        }
    }
    if (!read(kSettingBytes + kSlotBytes + 1))
        return;
    const std::optional<ReadBackStream> parsed = ParseReadBackStream(stream);
    if (!parsed) {
        m_link.AbortExchange();   // the checksum does not make the XOR zero
        return;
    }

    applyReadBack(*parsed);

    m_link.WaitSeconds(Protocol::DtrSettleTime);
    m_link.LowerDtr();
    m_form.setTimerEnabled(true);

    m_form.showCurVersion(QStringLiteral("Версия МК ") + FirmwareVersion);
    m_form.formSettings().setObjName(DeviceObjectName);
    if (m_recorder)
        m_recorder->readBack(m_form.formSettings(), m_form.formKeyTable(), FirmwareVersion, m_link.portDevice());
    if (!m_form.supportVer().contains(FirmwareVersion)) {
        m_link.markEnding();
        m_form.setTimerEnabled(false);
        m_host.showError(QStringLiteral("Версия прошивки ") + FirmwareVersion
                         + QStringLiteral(" не поддерживается этой программой."));
        m_host.requestQuit();
    }
}

void Exchanges::applyReadBack(const ReadBackStream &stream)
{
    FirmwareVersion = FromCp1251(stream.firmwareVersion);
    DeviceObjectName = FromCp1251(stream.objectName);
    const auto &keys = stream.keyImage;

    // The key slots, each redrawn as it is filled.
    for (int s = 0; s < kSlotCount; ++s) {
        std::array<std::uint8_t, kSlotSize> slot{};
        for (int i = 0; i < kSlotSize; ++i)
            slot[size_t(KeyImageIndex(i))] = keys[size_t(s * kSlotSize + i)];
        m_form.formKeyTable().putKey(s, slot.data(), slot[kMarkByte]);
        m_form.ShowKeySlot(s);
    }

    // The settings, in an order that lets the panel's values win over the
    // reactions that setting them sets off.
    const DecodedSettings d = DecodeSettingBytes(stream.held);
    Settings &st = m_form.formSettings();
    auto flag = [&](Check c) { return d.flags[int(c)]; };
    st.setValue(Spin::DevNumber, d.devNumber);
    for (Check c : {Check::AC_Check, Check::OpenWhenDisarm, Check::Console, Check::InverseLock, Check::SilentArm})
        st.setChecked(c, flag(c));
    // WithoutLock without its click reaction (which would rewrite the marks
    // just read), then its interlock alone.
    st.setCheckedQuiet(Check::WithoutLock, flag(Check::WithoutLock));
    m_form.WithoutLockInterlock();
    for (Check c : {Check::AcciOpenDoor, Check::DoorBell, Check::SpectraSim, Check::ArmCheckZone1})
        st.setChecked(c, flag(c));
    st.setChecked(Check::FireZone3, flag(Check::FireZone3));
    m_form.FireZone3Click();
    for (Check c : {Check::AtHomeAlone, Check::SilentAlarm3})
        st.setChecked(c, flag(c));
    d.applyTimingsTo(st);
    // The zone triple decides FireZone3 in the end.
    st.setChecked(Check::FireZone3, d.fireZone3ByTriple);
    // Last, so that they override what the FireZone3 reactions selected.
    for (int z = 0; z < kZoneCount; ++z)
        st.setZoneIndex(Zone(z), d.zoneIndex[z]);

    for (int s = 0; s < kSlotCount; ++s)
        m_form.ShowKeySlot(s);
}

// ---- the poll tick ----------------------------------------------------------------------

void Exchanges::Timer1Timer()
{
    if (m_link.ending())
        return;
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
    if (m_link.ending())
        return;

    m_form.setTimerEnabled(false);
    if (!m_link.WriteCommand(Protocol::PollCommand))
        return;
    const int r = m_link.AwaitReply(Protocol::PollNoKeyReply, Protocol::PollKeyReply);
    if (r < 0)
        return;   // failed: the timer stays off, DTR is left as it is

    if (r == Protocol::PollKeyReply) {
        m_link.ExchangeChecksum = 0;
        KeyCode code{};
        for (auto &c : code) {
            const int b = m_link.ReadByte(true);
            if (b < 0)
                return;
            c = std::uint8_t(b);
        }
        if (m_link.ReadByte(true) < 0)
            return;
        if (m_link.ExchangeChecksum != 0) {
            m_link.AbortExchange();
            return;
        }
        std::copy(code.begin(), code.end(), m_form.formKeyTable().enrolment());

        // The slot and its mark are taken now, after the key has arrived:
        // the user may have changed them while the tick waited.
        const int s = m_form.selectedKeySlot();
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
    m_link.LowerDtr();
    m_form.setTimerEnabled(true);
}

} // namespace lavron3
