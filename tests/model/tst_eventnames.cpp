/*
 * Checks the table of panel event names. Each name must be exactly 18 characters that encode to 18
 * CP1251 bytes. Fixed spellings, trailing blanks included, must hold as they stand, and the
 * numbered families must count up with the index. FillEventList must return the same 256 entries
 * on every call.
 */
#include "model/Cp1251.h"
#include "model/EventNames.h"

#include <QTest>

using namespace lavron3;

class TstEventNames : public QObject
{
    Q_OBJECT
private slots:
    void everyNameIs18Cp1251Bytes();
    void spellings_data();
    void spellings();
    void numberedFamilies();
    void fillEventList();
};

void TstEventNames::everyNameIs18Cp1251Bytes()
{
    for (int i = 0; i < kEventCount; ++i) {
        const QString &n = EventNames(i);
        // Names are padded with blanks to the full length, as the trailing spaces in the spellings
        // below show.
        QCOMPARE(n.size(), kEventNameLength);
        const auto bytes = ToCp1251(n);
        QVERIFY2(bytes.has_value(), qPrintable(QString::number(i)));
        QCOMPARE(bytes->size(), kEventNameLength);
        // Each failing check reports the index of the name.
        QVERIFY2(!n.trimmed().isEmpty(), qPrintable(QString::number(i)));
        QVERIFY2(!n.startsWith(QLatin1Char(' ')), qPrintable(QString::number(i)));
    }
    // Indexes outside the table give an empty string rather than failing.
    QVERIFY(EventNames(-1).isEmpty());
    QVERIFY(EventNames(256).isEmpty());
}

void TstEventNames::spellings_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << QStringLiteral("[не используется] ");
    QTest::newRow("1 nine blanks") << 1 << QStringLiteral("АВТОТЕСТ.         ");
    QTest::newRow("18 two blanks") << 18 << QStringLiteral("ПЕРЕУСТ. ЦЕПИ WD  ");
    QTest::newRow("98") << 98 << QStringLiteral("ТРЕВОГА ЗОНЫ 1    ");
    QTest::newRow("99") << 99 << QStringLiteral("ТРЕВОГА ЗОНЫ 2    ");
    QTest::newRow("100") << 100 << QStringLiteral("ТРЕВОГА ЗОНЫ 3    ");
    // Odd spellings are asserted exactly as they stand, so changing them breaks these rows.
    QTest::newRow("161 odd spelling") << 161 << QStringLiteral("ЗАВРЕШ.ПАТР.СЛ.ОХР");
    QTest::newRow("196") << 196 << QStringLiteral("ПОЖАР В ЗОНЕ 3.   ");
    QTest::newRow("252") << 252 << QStringLiteral("ОПАСН ВЗРЫВА      ");
    QTest::newRow("255") << 255 << QStringLiteral("УТЕЧКА ВОДЫ       ");
    QTest::newRow("155 slash") << 155 << QStringLiteral("СИГН.ПОЖ/ОП.СЛ.ОХР");
    QTest::newRow("193") << 193 << QStringLiteral("К.З. СИРЕНЫ       ");
}

void TstEventNames::spellings()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    QCOMPARE(EventNames(index), name);
}

void TstEventNames::numberedFamilies()
{
    struct Family { int first; int count; const char *pattern; };
    const Family families[] = {
        {2, 15, "ОТМЕНА ПОЛЬЗ. %1"},   {34, 16, "СНЯТА ОХР.ПОЛЬЗ.%1"},
        {58, 8, "ЗОНА%1 РАЗР.БАТ.ПРД"}, {66, 16, "ПОСТ.ОХР.ПОЛЬЗ.%1"},
        {82, 4, "ВЫПОЛНЕН.КОМ.%1"},     {98, 24, "ТРЕВОГА ЗОНЫ %1"},
        {122, 3, "ЗАДЕРЖКА ТР.ЗОНЫ %1"}, {130, 24, "ИСКЛЮЧ.ОХР.ЗОНЫ %1"},
        {162, 24, "ВОССТАНОВ. ЗОНЫ %1"}, {194, 24, "ПОЖАР В ЗОНЕ %1."},
        {226, 24, "НЕИСПРАВН.ЗОНЫ %1."},
    };
    // Each family is a run of consecutive indexes: in the family starting at 98, n = 3 is index 98
    // + 3 − 1 = 100, "ТРЕВОГА ЗОНЫ 3"; names are trimmed because the padding varies.
    for (const Family &f : families)
        for (int n = 1; n <= f.count; ++n)
            QCOMPARE(EventNames(f.first + n - 1).trimmed(), QString::fromUtf8(f.pattern).arg(n));
    // The device on and off names alternate from index 90: d = 1 gives 90 and 91, and d = 4 gives
    // 96 and 97.
    for (int d = 1; d <= 4; ++d) {
        QCOMPARE(EventNames(88 + 2 * d).trimmed(), QStringLiteral("ВКЛЮЧ ПРИБОРА %1").arg(d));
        QCOMPARE(EventNames(89 + 2 * d).trimmed(), QStringLiteral("ОТКЛЮЧ ПРИБОРА %1").arg(d));
    }
}

void TstEventNames::fillEventList()
{
    const QStringList items = FillEventList();
    QCOMPARE(items.size(), 256);
    QCOMPARE(items.at(1), QStringLiteral("АВТОТЕСТ.         "));
    // A second call returns an equal list.
    QCOMPARE(FillEventList(), items);
}

QTEST_GUILESS_MAIN(TstEventNames)
#include "tst_eventnames.moc"
