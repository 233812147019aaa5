// COM10 and above through the port menu, on Windows' own ports: the harness
// (scripts/windows-test.sh) maps the simulated panel's pseudo-terminal to
// COM12 as well as to COM1. The field holds 5 (no such port): red, the two
// boxes; the menu lists COM12 among the system's ports; choosing it binds 5
// to COM12 (ports\map.txt), the link restarts on it and the panel answers.
#include "WineHost.h"

#include "../ui/BoxAnswerer.h"

#include "link/PortCatalogue.h"
#include "link/PortDirectory.h"
#include "link/QtLinkClock.h"
#include "link/SystemPort.h"
#include "ui/MainWindow.h"
#include "ui/SpinEdit.h"

#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace lavron3;

class TstWinCom12 : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void com12ThroughTheMenu();

private:
    SimLog m_sim;
};

void TstWinCom12::initTestCase()
{
    QVERIFY2(m_sim.configured(), "LAVRON3_SIM_LOG is not set: run this test through scripts/windows-test.sh");
    QVERIFY2(m_sim.text().contains(QStringLiteral("ready: ")), qPrintable(m_sim.text()));
    QStringList names;
    for (const SerialDevice &d : SystemPortCatalogue().devices())
        names << d.kernelName;
    QVERIFY2(names.contains(QStringLiteral("COM12")), qPrintable(names.join(QLatin1Char(' '))));
}

void TstWinCom12::com12ThroughTheMenu()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString appDir = dir.path() + QLatin1Char('/');
    // A database whose stored port is 5.
    QFile db(appDir + QStringLiteral("VavoVedi3_F.dat"));
    QVERIFY(db.open(QIODevice::WriteOnly));
    db.write("[\xCE\xE1\xF9\xE8\xE5]\r\nComPort=5\r\n");
    db.close();

    QtLinkClock clock;
    BoxAnswerer answerer;
    MainWindow main(clock, MakeSystemPort, appDir);
    main.programmer().link().setPortDirectory(MakePortDirectory(appDir));
    main.start();
    QCOMPARE(main.form().settings().value(Spin::ComPort), 5);
    QVERIFY(main.form().comPortRed());
    QTRY_VERIFY(!answerer.boxes.isEmpty());
    QCOMPARE(answerer.boxes.first().text, QStringLiteral("Прибор не подключен (нет отклика)"));
    const qsizetype boxes = answerer.boxes.size();

    QMenu *menu = main.showComPortMenu(main.window().spin(Spin::ComPort)->mapToGlobal(QPoint(5, 5)));
    QVERIFY(menu);
    QAction *com12 = nullptr;
    QStringList texts;
    for (QAction *a : menu->actions()) {
        texts << a->text();
        if (a->text().endsWith(QStringLiteral("(COM12)")))
            com12 = a;
    }
    QVERIFY2(com12 && com12->isEnabled(), qPrintable(texts.join(QLatin1Char('|'))));
    QCOMPARE(texts.first(), QStringLiteral("Устройство для COM5"));
    m_sim.mark();
    menu->close();
    com12->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(main.form().timerEnabled(), 10000);
    QVERIFY2(m_sim.waitFor(QStringLiteral("probe D1 -> 5A")), qPrintable(m_sim.sinceMark()));
    QVERIFY(!main.form().comPortRed());
    QCOMPARE(main.form().settings().value(Spin::ComPort), 5);
    QCOMPARE(main.window().spin(Spin::ComPort)->toolTip(), QStringLiteral("COM5 → COM12"));
    QVERIFY(main.window().restoreFromDevice()->isEnabled());
    QCOMPARE(answerer.boxes.size(), boxes);
    QFile map(appDir + QStringLiteral("ports/map.txt"));
    QVERIFY(map.open(QIODevice::ReadOnly));
    QCOMPARE(map.readAll(), QByteArray("COM5=COM12\r\n"));
}

QTEST_MAIN(TstWinCom12)
#include "tst_win_com12.moc"
