#pragma once
// The printed report of one object for the site: its name, device number,
// every setting with its caption and unit, the options, each zone's event by
// name, the key slots with codes and marks, the date, the firmware version
// last read, and lines for signatures. Russian, A4, one PDF made with Qt's
// PDF writer. Qt Gui only (fonts and the PDF writer), no widgets: the window
// and the command line both call it, with a QGuiApplication running (the
// offscreen platform will do).

#include "db/ObjectState.h"
#include "model/Fields.h"
#include "model/Error.h"

#include <QDateTime>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <exception>

class QPainter;

namespace lavron3 {

struct ReportInput
{
    ObjectState state;
    QString firmware;   // the version last read from the panel; empty: never read
    QDateTime date;     // when the report is made (local time)
    bool devNumberKnown = true;   // the database alone does not hold it
};

class ReportError : public Error
{
public:
    using Error::Error;
};

// What a line of the report is, and so how it is printed.
enum class ReportLineKind {
    Heading,   // a part's title ("Настройки"): bold, with a rule under it
    Title,     // the object's name: a value printed bold
    Value,     // a caption and its value
    KeySlot,   // a key slot: the keys stand in two columns under their numbers
};

// One line of the report.
struct ReportLine
{
    ReportLineKind kind = ReportLineKind::Value;
    QString caption;   // without the unit: "Дребезг"; a heading's text
    QString unit;      // "мс", "сек"; empty when the value has none
    QString value;
    int slot = -1;     // a key slot's index (0..31)

    // The caption as the page shows it: "Дребезг, мс".
    QString label() const { return CaptionWithUnit(caption, unit); }
};
// Every line the report prints, in order (headings included).
QList<ReportLine> ReportLines(const ReportInput &input);

// The report of a stored object: its section's values, the device number
// and the firmware version from the object's journal (the last record that
// has them), the date now. Throws the database's errors; a journal that
// cannot be read only leaves those two unknown. *problem (when given)
// receives the journal's trouble, if any.
ReportInput StoredObjectReport(const QString &dbPath, QByteArrayView section, QString *problem = nullptr);

// The report's closing block, drawn with `p` from `top` within `page` (in
// the device's pixels): for each signer (the one who set the panel up, the
// site's representative) a caption, a line to sign on and a line for the
// name, each line with its caption ("подпись", "фамилия, инициалы") centred
// under it and longer than that caption. Returns the height it took.
double DrawSignatures(QPainter &p, const QRectF &page, double top, const QFont &body);

// Writes the report to pdfPath. Throws ReportError when the file cannot be
// written.
void WriteObjectReport(const ReportInput &input, const QString &pdfPath);

} // namespace lavron3
