#include "JournalRecorder.h"

#include "db/ObjectDatabase.h"

#include <QLoggingCategory>

namespace lavron3 {

Q_LOGGING_CATEGORY(lcJournal, "lavron3.journal")

JournalRecorder::JournalRecorder(const QString &dbPath, PortNumber port, ObjectListCache *cache)
    : m_dbPath(dbPath), m_port(port), m_cache(cache), m_journal(ObjectJournal::pathFor(dbPath))
{
}

void JournalRecorder::append(const JournalRecord &record)
{
    try {
        m_journal.append(record);
        if (m_recordedAction)
            m_recordedAction();
        return;
    } catch (const JournalError &e) {
        ++m_failures;
        if (!m_problem.isEmpty())
            return;
        m_problem = e.message();
    }
    qCWarning(lcJournal) << m_problem;
    if (m_problemDisplay)
        m_problemDisplay(m_problem);
}

QUuid JournalRecorder::newestId(const QByteArray &section) const
{
    // A journal that cannot be read leaves the record without a parent; its
    // own write then reports the problem.
    try {
        return m_journal.newestId(section);
    } catch (const JournalError &) {
        return {};
    }
}

std::optional<SaveRefusal> JournalRecorder::saveObject(Settings &settings, const KeyTable &keyTable,
                                                       const QString &port)
{
    try {
        SaveObject(settings, keyTable, m_dbPath, m_cache, m_port);
    } catch (const ObjectNameError &e) {
        // Every refusal of a name is shown in the same box.
        return SaveRefusal{SaveRefusal::Box::Error, e.message()};
    } catch (const IniError &e) {
        return SaveRefusal{SaveRefusal::Box::Engine, e.message()};
    }
    JournalRecord r = JournalRecord::stamped(JournalKind::Programming);
    // The save has just taken this name, so it has a section.
    r.section = ObjectSectionName(settings.objName(), settings.value(Spin::DevNumber));
    r.parent = newestId(r.section);
    r.port = port;
    r.state = ObjectState::capture(settings, keyTable);
    m_lastSaved = r.section;
    m_lastSavedId = r.id;
    append(r);
    return std::nullopt;
}

void JournalRecorder::transferSent(const Settings &, const QString &port)
{
    JournalRecord r = JournalRecord::stamped(JournalKind::TransferSent);
    r.section = m_lastSaved;
    r.parent = m_lastSavedId;
    r.port = port;
    append(r);
}

void JournalRecorder::readBack(const Settings &settings, const KeyTable &keyTable, const QString &firmware,
                               const QString &port)
{
    JournalRecord r = JournalRecord::stamped(JournalKind::ReadBack);
    try {
        r.section = ObjectSectionName(settings.objName(), settings.value(Spin::DevNumber));
    } catch (const ObjectNameError &) {
        // A name from the panel is Windows-1251 by nature; should it not be,
        // the record still goes under the device number.
        r.section = DeviceSectionName(settings.value(Spin::DevNumber));
    }
    r.parent = newestId(r.section);
    r.port = port;
    r.firmware = firmware;
    r.state = ObjectState::capture(settings, keyTable);
    append(r);
}

} // namespace lavron3
