// The report's signature block drawn on a picture and measured: each
// caption ("подпись", "фамилия, инициалы") lies under its own line, within
// its ends, and every line ends inside the page.
#include "report/ObjectReport.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <algorithm>

using namespace lavron3;

namespace {

struct Segment
{
    int x0, x1, y;
};

bool dark(QRgb c)
{
    return qGray(c) < 140;
}

// Horizontal strokes at least `minLength` pixels long, one per stroke (its
// lowest row).
QList<Segment> longStrokes(const QImage &img, int minLength)
{
    QList<Segment> out;
    for (int y = 0; y < img.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width();) {
            if (!dark(row[x])) {
                ++x;
                continue;
            }
            int end = x;
            while (end < img.width() && dark(row[end]))
                ++end;
            if (end - x >= minLength) {
                // The same stroke one row further down replaces its upper row.
                bool merged = false;
                for (Segment &s : out)
                    if (s.y >= y - 3 && qAbs(s.x0 - x) <= 2 && qAbs(s.x1 - (end - 1)) <= 2) {
                        s.y = y;
                        merged = true;
                    }
                if (!merged)
                    out.append({x, end - 1, y});
            }
            x = end;
        }
    }
    return out;
}

// The columns holding dark pixels in rows [top, bottom], in groups set apart
// by more than `gap` empty columns.
QList<QPair<int, int>> inkGroups(const QImage &img, int top, int bottom, int gap)
{
    QList<QPair<int, int>> groups;
    int last = -1 - gap - 1;
    for (int x = 0; x < img.width(); ++x) {
        bool ink = false;
        for (int y = qMax(0, top); y <= qMin(img.height() - 1, bottom) && !ink; ++y)
            ink = dark(img.pixel(x, y));
        if (!ink)
            continue;
        if (x - last > gap + 1)
            groups.append({x, x});
        else
            groups.last().second = x;
        last = x;
    }
    return groups;
}

} // namespace

class TstReportLayout : public QObject
{
    Q_OBJECT
private slots:
    void captionsStayUnderTheirLines_data();
    void captionsStayUnderTheirLines();
    void linesSayWhatTheyAre();
};

// Each line says what it is: the page does not guess from its text. A value
// that happens to be empty (a report without a date) stays a value, not a
// heading; the object's name is the one bold value; the keys are known by
// their slot; a timing carries its unit apart from its caption.
void TstReportLayout::linesSayWhatTheyAre()
{
    ReportInput in;
    in.state.name = QStringLiteral("Ключ 01");   // a name that looks like a key line
    in.state.setTiming(Spin::ArmDelay, 45);
    const QList<ReportLine> lines = ReportLines(in);   // no date

    QStringList headings;
    QList<int> slotIndexes;
    int titles = 0;
    for (const ReportLine &l : lines) {
        switch (l.kind) {
        case ReportLineKind::Heading: headings << l.caption; break;
        case ReportLineKind::KeySlot: slotIndexes << l.slot; break;
        case ReportLineKind::Title:
            ++titles;
            QCOMPARE(l.value, in.state.name);
            break;
        case ReportLineKind::Value:
            QVERIFY2(!l.label().isEmpty(), qPrintable(l.value));
            break;
        }
    }
    QCOMPARE(titles, 1);
    QCOMPARE(headings, (QStringList{QStringLiteral("Настройки"), QStringLiteral("Опции"), QStringLiteral("События зон"),
                                    QStringLiteral("Ключи")}));
    QCOMPARE(slotIndexes.size(), kSlotCount);
    for (int i = 0; i < kSlotCount; ++i)
        QCOMPARE(slotIndexes[i], i);

    const auto dated = std::find_if(lines.begin(), lines.end(),
                                    [](const ReportLine &l) { return l.caption == QStringLiteral("Дата"); });
    QVERIFY(dated != lines.end());
    QCOMPARE(dated->kind, ReportLineKind::Value);
    QVERIFY(dated->value.isEmpty());

    const auto arm = std::find_if(lines.begin(), lines.end(), [](const ReportLine &l) {
        return l.caption == QStringLiteral("Задержка постановки");
    });
    QVERIFY(arm != lines.end());
    QCOMPARE(arm->unit, QStringLiteral("сек"));
    QCOMPARE(arm->label(), QStringLiteral("Задержка постановки, сек"));
    QCOMPARE(arm->value, QStringLiteral("45 (в приборе будет 44)"));
    for (const ReportLine &l : lines)
        QVERIFY2(!l.caption.contains(QStringLiteral(", ")) || l.unit.isEmpty(), qPrintable(l.caption));
}

void TstReportLayout::captionsStayUnderTheirLines_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<double>("bodyPoints");
    QTest::addColumn<double>("pageMm");   // the width between the margins
    QTest::newRow("the PDF: 300 dpi, 9 pt, A4") << 300 << 9.0 << 178.0;
    QTest::newRow("150 dpi") << 150 << 9.0 << 178.0;
    QTest::newRow("a larger body font") << 300 << 12.0 << 178.0;
    QTest::newRow("a narrower page") << 300 << 9.0 << 140.0;
}

void TstReportLayout::captionsStayUnderTheirLines()
{
    QFETCH(int, dpi);
    QFETCH(double, bodyPoints);
    QFETCH(double, pageMm);
    const double mm = dpi / 25.4;
    QImage img(int(pageMm * mm) + 1, int(70 * mm), QImage::Format_RGB32);
    img.setDotsPerMeterX(qRound(dpi / 0.0254));
    img.setDotsPerMeterY(qRound(dpi / 0.0254));
    img.fill(Qt::white);
    QFont body(QStringLiteral("DejaVu Sans"));
    body.setPointSizeF(bodyPoints);
    const QRectF page(0, 0, pageMm * mm, img.height());
    double used = 0;
    {
        QPainter p(&img);
        used = DrawSignatures(p, page, 2 * mm, body);
    }
    QVERIFY(used > 10 * mm && used < 60 * mm);

    // Four lines: to sign on and for the name, for each of the two signers.
    const QList<Segment> lines = longStrokes(img, int(20 * mm));
    QCOMPARE(lines.size(), 4);
    for (int row = 0; row < 2; ++row) {
        const Segment &sign = lines[2 * row];
        const Segment &name = lines[2 * row + 1];
        QCOMPARE(sign.y, name.y);
        QVERIFY(sign.x1 < name.x0);
        QVERIFY2(name.x1 <= page.right(), "the name line ends inside the page");
        // Under the lines: exactly two captions, each within its line's ends
        // and centred under it.
        const QList<QPair<int, int>> captions = inkGroups(img, sign.y + int(0.4 * mm) + 1, sign.y + int(4 * mm), int(2.5 * mm));
        QCOMPARE(captions.size(), 2);
        const Segment *under[2] = {&sign, &name};
        for (int i = 0; i < 2; ++i) {
            const QString what = QStringLiteral("row %1, caption %2: %3-%4 under %5-%6")
                                     .arg(row).arg(i).arg(captions[i].first).arg(captions[i].second)
                                     .arg(under[i]->x0).arg(under[i]->x1);
            QVERIFY2(captions[i].first >= under[i]->x0 && captions[i].second <= under[i]->x1, qPrintable(what));
            const double offCentre = (captions[i].first + captions[i].second) / 2.0 - (under[i]->x0 + under[i]->x1) / 2.0;
            QVERIFY2(qAbs(offCentre) < 1.5 * mm, qPrintable(what));
        }
    }
    QVERIFY(lines[2].y - lines[0].y > 8 * mm);   // the two signers apart
}

QTEST_MAIN(TstReportLayout)
#include "tst_report_layout.moc"
