/*
 * Builds the report of one object as an ordered list of lines and paints it onto an A4 PDF.
 * ReportLines turns a ReportInput into title, device number, date and firmware lines, then headed
 * groups for settings, options, zone events and key slots. StoredObjectReport fills a ReportInput
 * from a database section and the object's journal, taking the device number and firmware from the
 * newest journal records that have them. WriteObjectReport checks that the file can be written,
 * paints the lines top to bottom with page breaks, holds the key slots back for a two-column block
 * after every other line, and ends with DrawSignatures. Positions are in the PDF device's pixels,
 * with millimetres converted through its resolution.
 */
#include "ObjectReport.h"

#include "db/ObjectDatabase.h"
#include "db/ObjectDiff.h"
#include "db/ObjectJournal.h"
#include "model/PanelValue.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>

namespace lavron3 {

namespace {

// Keeps the title from being blank: an unnamed object with device number 7 becomes "(без имени,
// прибор 7)".
QString objectTitle(const ObjectState &s)
{
    return s.name.isEmpty() ? QStringLiteral("(без имени, прибор %1)").arg(s.devNumber) : s.name;
}

} // namespace

QList<ReportLine> ReportLines(const ReportInput &in)
{
    const ObjectState &s = in.state;
    QList<ReportLine> lines;
    auto heading = [&lines](const QString &text) { lines.append({ReportLineKind::Heading, text, {}, {}}); };
    auto line = [&lines](const QString &caption, const QString &value) {
        lines.append({ReportLineKind::Value, caption, {}, value});
    };
    auto field = [&lines](const SpinInfo &info, const QString &value) {
        lines.append({ReportLineKind::Value, info.label, info.unit, value});
    };

    // The Title kind is what WriteObjectReport prints in bold in the value column.
    lines.append({ReportLineKind::Title, ObjNameInfo().caption, {}, objectTitle(s)});
    // When the number comes from neither the section name nor the journal, the state's number is
    // not shown and a text stands in its place.
    field(SpinInfoOf(Spin::DevNumber), in.devNumberKnown ? QString::number(s.devNumber) : QStringLiteral("не известен"));
    line(QStringLiteral("Дата"), in.date.toString(QStringLiteral("dd.MM.yyyy HH:mm")));
    line(QStringLiteral("Версия МК (последнее чтение)"),
         in.firmware.isEmpty() ? QStringLiteral("не считывалась") : in.firmware);

    heading(QStringLiteral("Настройки"));
    for (Spin sp : kTimingSpins)
        field(SpinInfoOf(sp), StoredValueText(sp, s.timing(sp)));   // "45 (в приборе будет 44)"

    heading(QStringLiteral("Опции"));
    // Casting the index to Check takes the options to run from 0 to kCheckCount - 1; the zone and
    // key loops below rely on the same layout.
    for (int c = 0; c < kCheckCount; ++c)
        line(CheckInfoOf(Check(c)).caption, FlagText(s.flag(Check(c))));

    heading(QStringLiteral("События зон"));
    for (int z = 0; z < kZoneCount; ++z)
        line(ZoneInfoOf(Zone(z)).caption, ZoneEventText(s.zone(Zone(z))));

    heading(QStringLiteral("Ключи"));
    for (int k = 0; k < kSlotCount; ++k)
        lines.append({ReportLineKind::KeySlot, KeySlotCaption(k), {}, KeySlotText(s, k), k});
    return lines;
}

ReportInput StoredObjectReport(const QString &dbPath, QByteArrayView section, QString *problem)
{
    ReportInput in;
    // Database errors from here are not caught and reach the caller.
    in.state = FetchObjectState(dbPath, section);
    in.date = QDateTime::currentDateTime();
    // A section named by a device number names it; otherwise the journal may.
    in.devNumberKnown = DeviceNumberOfSection(section).has_value();
    try {
        const JournalScan h = ObjectJournal(ObjectJournal::pathFor(dbPath)).history(section);
        // Overwrites *problem even when the scan reports nothing, so the caller's string ends
        // empty then.
        if (problem)
            *problem = h.problem();
        // Walks from the last record back, so the first match is the newest one. The device number
        // may come from a record of any kind, but firmware comes only from ReadBack records.
        for (auto it = h.records.rbegin(); it != h.records.rend(); ++it) {
            if (!in.devNumberKnown) {
                in.state.devNumber = it->state.devNumber;
                in.devNumberKnown = true;
            }
            if (in.firmware.isEmpty() && it->kind == JournalKind::ReadBack)
                in.firmware = it->firmware;
        }
    } catch (const JournalError &e) {
        // The values from the section stay; the device number stays unknown unless the section
        // name gave it.
        if (problem)
            *problem = e.message();
    }
    return in;
}

double DrawSignatures(QPainter &p, const QRectF &page, double top, const QFont &body)
{
    QPaintDevice *device = p.device();
    // Pixels per millimetre: at 300 dpi this is 300 / 25.4 ≈ 11.8.
    const double mm = device->logicalDpiX() / 25.4;
    QFont small = body;
    small.setPointSizeF(7);
    const QFontMetricsF bodyMetrics(body, device);
    const QFontMetricsF smallMetrics(small, device);
    const double lineHeight = bodyMetrics.height() * 1.15;
    const QString signCaption = QStringLiteral("подпись");
    const QString nameCaption = QStringLiteral("фамилия, инициалы");
    const QString slash = QStringLiteral("  /  ");

    // Each line at least as long as its caption, with a little to spare on
    // either side; the two lines and the stroke between them end inside the
    // page.
    const double spare = 3 * mm;
    // A caption 20 mm wide needs 20 + 2 × 3 = 26 mm, so the 38 mm minimum wins.
    const double signLength = std::max(38 * mm, smallMetrics.horizontalAdvance(signCaption) + 2 * spare);
    const double nameLength = std::max(48 * mm, smallMetrics.horizontalAdvance(nameCaption) + 2 * spare);
    const double slashWidth = bodyMetrics.horizontalAdvance(slash);
    double signLeft = page.left() + 72 * mm;
    // On the A4 page less the margins (210 - 18 - 14 = 178 mm), 72 + 38 + 48 = 158 mm leaves 20 mm
    // for the slash. A wider slash or longer lines pull the block left.
    signLeft = std::min(signLeft, page.right() - (signLength + slashWidth + nameLength));
    const double nameLeft = signLeft + signLength + slashWidth;

    double y = top;
    for (const QString &who : {QStringLiteral("Настройку выполнил"), QStringLiteral("Представитель объекта")}) {
        const double baseline = y + bodyMetrics.ascent();
        p.setFont(body);
        p.drawText(QPointF(page.left(), baseline), who);
        p.drawText(QPointF(signLeft + signLength, baseline), slash);
        // Half a descent below the baseline, so the line runs just under the signer's text.
        const double lineY = baseline + bodyMetrics.descent() * 0.5;
        p.setPen(QPen(Qt::black, 0.2 * mm));
        p.drawLine(QPointF(signLeft, lineY), QPointF(signLeft + signLength, lineY));
        p.drawLine(QPointF(nameLeft, lineY), QPointF(nameLeft + nameLength, lineY));
        // Each caption centred under its line.
        p.setFont(small);
        // The caption sits its own ascent plus 0.8 mm below the line, so its tops clear the
        // stroke.
        const double captionBaseline = lineY + smallMetrics.ascent() + 0.8 * mm;
        p.drawText(QPointF(signLeft + (signLength - smallMetrics.horizontalAdvance(signCaption)) / 2, captionBaseline),
                   signCaption);
        p.drawText(QPointF(nameLeft + (nameLength - smallMetrics.horizontalAdvance(nameCaption)) / 2, captionBaseline),
                   nameCaption);
        // 2.7 line heights per signer leave room for the caption under the lines and a gap before
        // the next signer.
        y += lineHeight * 2.7;
    }
    // With two signers this is 2 × 2.7 = 5.4 line heights.
    return y - top;
}

void WriteObjectReport(const ReportInput &in, const QString &pdfPath)
{
    {
        // QPdfWriter says nothing when it cannot write: try the file first.
        QFile probe(pdfPath);
        // Opening for writing creates or truncates the file. The probe closes at the end of this
        // block, before QPdfWriter opens the same path.
        if (!probe.open(QIODevice::WriteOnly))
            throw ReportError(QStringLiteral("Не удалось записать отчёт \"%1\". %2").arg(QDir::toNativeSeparators(pdfPath), probe.errorString()));
    }
    QPdfWriter pdf(pdfPath);
    pdf.setCreator(QStringLiteral("Программатор ЛАВРОН-3"));
    pdf.setTitle(QStringLiteral("Объект ") + objectTitle(in.state));
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(18, 14, 14, 14), QPageLayout::Millimeter);
    pdf.setResolution(300);

    QPainter p;
    if (!p.begin(&pdf))
        throw ReportError(QStringLiteral("Не удалось записать отчёт \"%1\".").arg(QDir::toNativeSeparators(pdfPath)));

    // At 300 dpi one millimetre is about 11.8 pixels.
    const double mm = pdf.resolution() / 25.4;
    // The painter's origin is the top-left corner inside the margins, and width and height are the
    // area within them.
    const QRectF page(QPointF(0, 0), QSizeF(pdf.width(), pdf.height()));
    QFont body(QStringLiteral("DejaVu Sans"));
    body.setPointSizeF(9);
    QFont bold = body;
    bold.setBold(true);
    QFont title = bold;
    title.setPointSizeF(14);
    const double lineHeight = QFontMetricsF(body, &pdf).height() * 1.15;
    const double valueX = page.left() + 112 * mm;
    double y = page.top();

    // Starts a new page only when the next block of `need` pixels would pass the bottom margin,
    // and resets y to the top.
    auto newPageIfNeeded = [&](double need) {
        if (y + need > page.bottom()) {
            pdf.newPage();
            y = page.top();
        }
    };
    auto text = [&](double x, const QFont &f, const QString &t) {
        p.setFont(f);
        // Turns y, the top of the line, into a baseline. The callers advance y themselves.
        p.drawText(QPointF(x, y + QFontMetricsF(f, &pdf).ascent()), t);
    };
    auto rule = [&](double at) {
        p.setPen(QPen(Qt::black, 0.2 * mm));
        p.drawLine(QPointF(page.left(), at), QPointF(page.right(), at));
    };

    p.setFont(title);
    text(page.left(), title, QStringLiteral("Настройка прибора ЛАВРОН-3"));
    y += QFontMetricsF(title, &pdf).height() * 1.4;

    const QList<ReportLine> lines = ReportLines(in);
    QList<ReportLine> keys;
    for (const ReportLine &l : lines) {
        switch (l.kind) {
        case ReportLineKind::Heading:
            // A gap, the heading, a rule.
            y += lineHeight * 0.5;
            // Room for three lines keeps a heading from standing alone at the foot of a page.
            newPageIfNeeded(lineHeight * 3);
            text(page.left(), bold, l.caption);
            y += lineHeight;
            // The rule is drawn just above the new y, so it sits under the heading and not on the
            // next line.
            rule(y - lineHeight * 0.15);
            break;
        case ReportLineKind::KeySlot:
            // The key slots are set aside; the two-column block below is drawn right after the
            // last heading, so the key heading must come last.
            keys.append(l);
            break;
        case ReportLineKind::Title:
        case ReportLineKind::Value:
            newPageIfNeeded(lineHeight);
            text(page.left(), body, l.label());
            text(valueX, l.kind == ReportLineKind::Title ? bold : body, l.value);
            y += lineHeight;
            break;
        }
    }
    // The keys in two columns as the key list shows them: 01-16 on the
    // left, 17-32 on the right.
    const qsizetype rows = (keys.size() + 1) / 2;
    for (qsizetype row = 0; row < rows; ++row) {
        newPageIfNeeded(lineHeight);
        for (qsizetype col = 0; col < 2; ++col) {
            const qsizetype i = row + col * rows;
            if (i >= keys.size())
                continue;
            // The right column starts at the middle of the page.
            const double x = page.left() + double(col) * page.width() / 2;
            text(x, body, KeySlotNumber(keys[i].slot));   // "01"
            text(x + 9 * mm, body, keys[i].value);
        }
        y += lineHeight;
    }

    // Signatures.
    y += lineHeight * 1.5;
    // DrawSignatures uses 5.4 body line heights, so reserving 6 keeps the whole block on one page.
    newPageIfNeeded(lineHeight * 6);
    DrawSignatures(p, page, y, body);
    // end() is where the PDF is finished, so its failure is reported as a failed write too.
    if (!p.end())
        throw ReportError(QStringLiteral("Не удалось записать отчёт \"%1\".").arg(QDir::toNativeSeparators(pdfPath)));
}

} // namespace lavron3
