#pragma once
// The object name as it leaves the window: the database section it is saved
// under and the text that the panel receives and sends back.

#include <QByteArray>
#include <QString>

#include <optional>

namespace lavron3 {

// The longest object name, in Windows-1251 bytes (one a character), that is
// saved and sent. The read-back takes a name of up to this length and no
// longer, so every name that is programmed can be read back.
constexpr int kMaxObjectNameBytes = 1024;

// The refusal of a name with a character it may not hold (one of
// ForbiddenNameChars, a line break, a NUL, one that Windows-1251 lacks).
QString BadObjectNameCharText();
// The refusal of a name longer than kMaxObjectNameBytes.
QString LongObjectNameText();

// A name checked before anything is saved or sent: its Windows-1251 bytes,
// or the text of the refusal, shown in an "Error" box.
struct CheckedObjectName
{
    std::optional<QByteArray> bytes;
    QString refusal;
};

// Refuses a character of ForbiddenNameChars, CR, LF and NUL (the database
// file holds a name on one line; the panel ends the name at a NUL), a
// character that Windows-1251 lacks, and a name longer than
// kMaxObjectNameBytes. An empty name passes.
CheckedObjectName CheckObjectName(const QString &name);

} // namespace lavron3
