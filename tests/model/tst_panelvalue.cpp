// What the panel holds of a numeric setting: the byte it receives, what that
// byte stands for, and the text that shows a stored value beside it.

#include "model/PanelValue.h"

#include <QTest>

using namespace lavron3;

Q_DECLARE_METATYPE(lavron3::Spin)

class TstPanelValue : public QObject
{
    Q_OBJECT
private slots:
    void heldValues_data()
    {
        QTest::addColumn<Spin>("spin");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("held");
        QTest::addColumn<QString>("text");
        QTest::newRow("arming 45 typed") << Spin::ArmDelay << 45 << 22 << 44 << "45 (в приборе будет 44)";
        QTest::newRow("arming 44") << Spin::ArmDelay << 44 << 22 << 44 << "44";
        QTest::newRow("arming 7 typed") << Spin::ArmDelay << 7 << 3 << 6 << "7 (в приборе будет 6)";
        QTest::newRow("arming 500") << Spin::ArmDelay << 500 << 250 << 500 << "500";
        QTest::newRow("disarming 31") << Spin::DisarmDelay << 31 << 15 << 30 << "31 (в приборе будет 30)";
        QTest::newRow("blocking 1") << Spin::IgnoreRepTime << 1 << 0 << 0 << "1 (в приборе будет 0)";
        QTest::newRow("blocking 0") << Spin::IgnoreRepTime << 0 << 0 << 0 << "0";
        QTest::newRow("siren 121") << Spin::SirenTime << 121 << 60 << 120 << "121 (в приборе будет 120)";
        QTest::newRow("bounce 510") << Spin::GlitchDelay << 510 << 25 << 500 << "510 (в приборе будет 500)";
        QTest::newRow("bounce 19") << Spin::GlitchDelay << 19 << 0 << 0 << "19 (в приборе будет 0)";
        QTest::newRow("bounce 5000") << Spin::GlitchDelay << 5000 << 250 << 5000 << "5000";
        QTest::newRow("lock 50") << Spin::LockTime << 50 << 250 << 50 << "50";
        QTest::newRow("lock 1") << Spin::LockTime << 1 << 5 << 1 << "1";
        QTest::newRow("device 1") << Spin::DevNumber << 1 << 0 << 1 << "1";
        QTest::newRow("device 32") << Spin::DevNumber << 32 << 31 << 32 << "32";
    }
    void heldValues()
    {
        QFETCH(Spin, spin);
        QFETCH(int, value);
        QFETCH(int, byte);
        QFETCH(int, held);
        QFETCH(QString, text);
        QCOMPARE(int(PanelByte(spin, value)), byte);
        QCOMPARE(PanelValueOfByte(spin, PanelByte(spin, value)), held);
        QCOMPARE(PanelHeldValue(spin, value), held);
        QCOMPARE(StoredValueText(spin, value), text);
        // The tooltip of the field says the same, and nothing when exact.
        const QString tip = PanelHoldsToolTip(spin, value);
        if (held == value)
            QVERIFY(tip.isEmpty());
        else
            QVERIFY2(tip.startsWith(text + QLatin1Char('\n')), qPrintable(tip));
    }

    // Every value in every field's range: what the panel holds is never more
    // than the value, less by under one step, and held again exactly.
    void heldWithinOneStep()
    {
        for (Spin s : {Spin::DevNumber, Spin::GlitchDelay, Spin::ArmDelay, Spin::DisarmDelay, Spin::IgnoreRepTime,
                       Spin::SirenTime, Spin::LockTime}) {
            const SpinInfo &info = SpinInfoOf(s);
            const PanelUnit u = PanelUnitOf(s);
            for (int v = info.min; v <= info.max; ++v) {
                const int held = PanelHeldValue(s, v);
                QVERIFY2(held <= v && v - held < (u.multiply ? 1 : u.scale), info.name);
                QCOMPARE(PanelHeldValue(s, held), held);
                QCOMPARE(PanelHoldsRemark(s, v).isEmpty(), held == v);
            }
        }
        // The port number is not sent: never remarked upon.
        QVERIFY(PanelHoldsRemark(Spin::ComPort, 7).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstPanelValue)
#include "tst_panelvalue.moc"
