// Why a port did not open, in the user's words: the text for each reason and
// situation (a table, no system needed), the errno each reason stands for,
// and the diagnosis on this system: a device that is not there, a device
// that another program holds.

#include "link/PortProblem.h"
#include "tests/support/FakePortCatalogue.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <pty.h>
#endif

using namespace lavron3;
using lavron3::testing::FakePortCatalogue;

Q_DECLARE_METATYPE(lavron3::PortProblem)
Q_DECLARE_METATYPE(lavron3::PortProblemKind)

class TstPortProblem : public QObject
{
    Q_OBJECT
private slots:
    // Each row maps one errno to the kind it must yield. EACCES and EPERM both mean no permission,
    // and ENOENT, ENODEV and ENXIO all mean no device. A code outside these, such as EIO, falls
    // into Other, and 0 yields None.
    void kindOfErrno_data()
    {
        QTest::addColumn<int>("errnum");
        QTest::addColumn<PortProblemKind>("kind");
        QTest::newRow("EACCES") << EACCES << PortProblemKind::NoPermission;
        QTest::newRow("EPERM") << EPERM << PortProblemKind::NoPermission;
        QTest::newRow("EBUSY") << EBUSY << PortProblemKind::Busy;
        QTest::newRow("ENOENT") << ENOENT << PortProblemKind::NoDevice;
        QTest::newRow("ENODEV") << ENODEV << PortProblemKind::NoDevice;
        QTest::newRow("ENXIO") << ENXIO << PortProblemKind::NoDevice;
        QTest::newRow("EIO") << EIO << PortProblemKind::Other;
        QTest::newRow("none") << 0 << PortProblemKind::None;
    }
    void kindOfErrno()
    {
        QFETCH(int, errnum);
        QFETCH(PortProblemKind, kind);
        QCOMPARE(PortProblemKindOfErrno(errnum), kind);
    }

    // Each row pairs one PortProblem with fragments its text must contain and fragments it must
    // not. The checks are substring checks, so a row pins down only those fragments and leaves the
    // rest of the wording free.
    void texts_data()
    {
        QTest::addColumn<PortProblem>("problem");
        QTest::addColumn<QStringList>("has");
        QTest::addColumn<QStringList>("hasNot");

        // The base no-permission case has a ports link that resolves to an adapter, a user not in
        // the device's group, and a group that may read and write (groupMayUse). The text must
        // then offer the adduser command and a new login.
        PortProblem perm;
        perm.kind = PortProblemKind::NoPermission;
        perm.device = QStringLiteral("/home/ivan/.local/share/lavron3/ports/COM1");
        perm.target = QStringLiteral("/dev/ttyUSB0");
        perm.systemReason = QStringLiteral("Permission denied");
        perm.user = QStringLiteral("ivan");
        perm.group = QStringLiteral("dialout");
        perm.owner = QStringLiteral("root, группа dialout, права 0660");
        perm.groupMayUse = true;
        // The hasNot list keeps the raw system reason out of the text. It also keeps out generic
        // shell hints such as $USER or ls -l once the user and group are known.
        QTest::newRow("no permission: join dialout")
            << perm
            << QStringList{"Нет доступа к порту /home/ivan/.local/share/lavron3/ports/COM1 (→ /dev/ttyUSB0): у пользователя «ivan» нет прав на чтение и запись.",
                           "\n    sudo adduser ivan dialout\n", "войдите снова"}
            << QStringList{"Permission denied", "$USER", "ls -l"};

        // Copies the base case and only sets userInGroup. The advice then turns to logging out and
        // in again, and every adduser command must be gone.
        PortProblem joined = perm;
        joined.userInGroup = true;
        QTest::newRow("no permission: in dialout, not logged in again")
            << joined << QStringList{"уже в группе «dialout»", "выйдите из системы и войдите снова"}
            << QStringList{"sudo adduser"};

        // A device open only to its owner (groupMayUse false) in group tty, with no link target.
        // The text quotes the owner string and suggests ls -l on the device path. It still
        // proposes dialout for adduser and never the device's own group tty.
        PortProblem ownerOnly = perm;
        ownerOnly.device = QStringLiteral("/dev/pts/7");
        ownerOnly.target.clear();
        ownerOnly.group = QStringLiteral("tty");
        ownerOnly.owner = QStringLiteral("root, группа tty, права 0600");
        ownerOnly.groupMayUse = false;
        QTest::newRow("no permission: owner only")
            << ownerOnly
            << QStringList{"Нет доступа к порту /dev/pts/7: у пользователя «ivan»", "sudo adduser ivan dialout",
                           "только владельцу (root, группа tty, права 0600)", "ls -l /dev/pts/7"}
            << QStringList{"adduser ivan tty"};

        // With windows set, a Busy problem is worded as another program holding the port. Both the
        // system's "Access is denied." and any adduser advice are left out.
        PortProblem winBusy;
        winBusy.kind = PortProblemKind::Busy;
        winBusy.windows = true;
        winBusy.device = QStringLiteral("COM3");
        winBusy.systemReason = QStringLiteral("Access is denied.");
        QTest::newRow("windows: another program")
            << winBusy << QStringList{"Порт COM3 занят другой программой", "Закройте её"} << QStringList{"adduser", "Access"};

        // A known holder is quoted verbatim after "held by". The copy below clears holder, so the
        // text falls back to the generic busy sentence and must not mention any process.
        PortProblem busy;
        busy.kind = PortProblemKind::Busy;
        busy.device = QStringLiteral("/dev/ttyS0");
        busy.holder = QStringLiteral("процесс 4242 (minicom)");
        QTest::newRow("busy: the holder named")
            << busy << QStringList{"Порт /dev/ttyS0 занят: его держит процесс 4242 (minicom).", "Закройте эту программу"}
            << QStringList{};
        PortProblem busyUnknown = busy;
        busyUnknown.holder.clear();
        QTest::newRow("busy: holder unknown")
            << busyUnknown << QStringList{"Порт /dev/ttyS0 занят другой программой."} << QStringList{"процесс"};

        // NoDevice with a link target and a non-empty existing list. The text names the link with
        // its target and says the adapter is unplugged. It then lists each existing port on its
        // own line, indented by four spaces, in the given order.
        PortProblem gone;
        gone.kind = PortProblemKind::NoDevice;
        gone.device = QStringLiteral("/x/ports/COM2");
        gone.target = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
        gone.existing = QStringList{QStringLiteral("COM1: /dev/ttyUSB1 — CP2102 USB to UART"), QStringLiteral("/dev/ttyS0 (без номера)")};
        QTest::newRow("no device: unplugged, the ports there are")
            << gone
            << QStringList{"Устройства /x/ports/COM2 (→ /dev/serial/by-id/usb-FTDI_FT232R-if00-port0) нет: адаптер не подключён",
                           "Порты, которые есть сейчас:\n    COM1: /dev/ttyUSB1 — CP2102 USB to UART\n    /dev/ttyS0 (без номера)"}
            << QStringList{"brltty"};
        // The same case with no existing ports and service set to brltty. The list of present
        // ports gives way to a statement that there are none, plus the apt command that removes
        // brltty.
        PortProblem none = gone;
        none.existing.clear();
        none.service = QStringLiteral("brltty");
        QTest::newRow("no device, none at all, brltty runs")
            << none << QStringList{"Последовательных портов в системе сейчас нет", "Запущена служба brltty", "sudo apt remove brltty"}
            << QStringList{"Порты, которые есть"};

        // noUart switches the wording from an unplugged adapter to this computer having no such
        // port. The text also suggests a USB adapter while still listing the ports that exist.
        PortProblem noUart;
        noUart.kind = PortProblemKind::NoDevice;
        noUart.device = QStringLiteral("/dev/ttyS0");
        noUart.noUart = true;
        noUart.existing = QStringList{QStringLiteral("COM2: /dev/ttyUSB0 — FT232R USB UART")};
        QTest::newRow("no port behind /dev/ttyS0 (a laptop)")
            << noUart
            << QStringList{"Последовательного порта /dev/ttyS0 в этом компьютере нет", "Подключите USB-адаптер",
                           "COM2: /dev/ttyUSB0 — FT232R USB UART"}
            << QStringList{"адаптер не подключён"};

        // HeldByService with serviceSeenHolding set: the service and its process are named as the
        // holder. Both the systemctl stop and the systemctl disable commands must appear.
        PortProblem mm;
        mm.kind = PortProblemKind::HeldByService;
        mm.device = QStringLiteral("/dev/ttyACM0");
        mm.service = QStringLiteral("ModemManager");
        mm.holder = QStringLiteral("процесс 612");
        mm.serviceSeenHolding = true;
        QTest::newRow("ModemManager holds the adapter")
            << mm << QStringList{"USB-адаптер /dev/ttyACM0 занят службой ModemManager, процесс 612.", "sudo systemctl stop ModemManager",
                                 "sudo systemctl disable ModemManager"}
            << QStringList{"brltty"};
        // With serviceSeenHolding false, the brltty text only says the service is running and
        // takes such adapters. It names the process and offers removing brltty with apt.
        PortProblem brl = mm;
        brl.service = QStringLiteral("brltty");
        brl.serviceSeenHolding = false;
        QTest::newRow("brltty runs, its files not visible")
            << brl << QStringList{"запущена служба brltty, процесс 612, которая занимает такие адаптеры", "sudo apt remove brltty"}
            << QStringList{"ModemManager"};

        // Other passes the system's reason through unchanged as the end of one sentence.
        PortProblem other;
        other.kind = PortProblemKind::Other;
        other.device = QStringLiteral("/dev/ttyS1");
        other.systemReason = QStringLiteral("Input/output error");
        QTest::newRow("other: the system's reason") << other << QStringList{"Порт /dev/ttyS1 не открылся: Input/output error."}
                                                    << QStringList{};
    }
    void texts()
    {
        QFETCH(PortProblem, problem);
        QFETCH(QStringList, has);
        QFETCH(QStringList, hasNot);
        const QString text = PortProblemText(problem);
        // Every fragment is checked on its own, and a failure prints the whole text, so a wording
        // change shows what the text now says.
        for (const QString &s : has)
            QVERIFY2(text.contains(s), qPrintable(QStringLiteral("missing «%1» in:\n%2").arg(s, text)));
        for (const QString &s : hasNot)
            QVERIFY2(!text.contains(s), qPrintable(QStringLiteral("unexpected «%1» in:\n%2").arg(s, text)));
        // A default-constructed PortProblem must produce empty text. This check runs in every row,
        // though it does not depend on the row's data.
        QVERIFY(PortProblemText(PortProblem{}).isEmpty());
    }

    // A COM number whose link leads nowhere: no such device, with the
    // devices that are there and their numbers.
    void diagnoseUnpluggedAdapter()
    {
#ifdef Q_OS_WIN
        QSKIP("ports/COMn links are the Unix systems' numbering");
#else
        // QTemporaryDir removes itself and everything in it when it goes out of scope, so the link
        // and files made below need no cleanup.
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ports")));
        const QString link = dir.filePath(QStringLiteral("ports/COM2"));
        // The link points to a name in the temporary directory that is never created. It therefore
        // dangles, as a ports/COM link does once its adapter is gone.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("usb-FTDI-gone")), link));
        // Each entry pairs a catalogue port with its COM number, and the expected list at the
        // QCOMPARE shows how they are rendered. The adapter with number 1 becomes "COM1:
        // /dev/ttyUSB1 — CP2102 USB to UART". The uart with number 0 appears with the no-number
        // suffix.
        const QList<PortDirectory::Entry> there{{FakePortCatalogue::adapter(QStringLiteral("ttyUSB1"), QStringLiteral("/dev/ttyUSB1"),
                                                                            QStringLiteral("CP2102 USB to UART")), 1},
                                                {FakePortCatalogue::uart(0), 0}};
        // The target is read from the dangling link itself, so it is reported even though nothing
        // exists at that path.
        const PortProblem p = DiagnosePortFailure(link, QStringLiteral("No such file or directory"), there);
        QCOMPARE(p.kind, PortProblemKind::NoDevice);
        QCOMPARE(p.target, dir.filePath(QStringLiteral("usb-FTDI-gone")));
        QCOMPARE(p.existing, (QStringList{QStringLiteral("COM1: /dev/ttyUSB1 — CP2102 USB to UART"), QStringLiteral("/dev/ttyS0 (без номера)")}));
        QVERIFY(PortProblemText(p).contains(QStringLiteral("адаптер не подключён")));

        // A plain path that is not a link, with an empty catalogue. The target stays empty, and
        // with no ports at all the text says the system has no serial ports.
        const PortProblem plain = DiagnosePortFailure(QStringLiteral("/dev/ttyS77"), QStringLiteral("No such file or directory"), {});
        QCOMPARE(plain.kind, PortProblemKind::NoDevice);
        QVERIFY(plain.target.isEmpty());
        QVERIFY(PortProblemText(plain).contains(QStringLiteral("Последовательных портов в системе сейчас нет")));

        // A built-in port's node with no port behind it (a laptop's
        // /dev/ttyS0: the node is there, the open fails with an I/O error).
        const QString node = dir.filePath(QStringLiteral("ttyS0"));
        // Creates an empty regular file named ttyS0 so the path exists. Under the I/O error reason
        // it is diagnosed as a built-in port with nothing behind it (noUart).
        QFile f(node);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const PortProblem laptop = DiagnosePortFailure(node, QStringLiteral("Input/output error"), there);
        QCOMPARE(laptop.kind, PortProblemKind::NoDevice);
        QVERIFY(laptop.noUart);
        QVERIFY(PortProblemText(laptop).startsWith(QStringLiteral("Последовательного порта %1 в этом компьютере нет").arg(node)));
        // The same error on an adapter is the system's reason as it stands.
        const QString adapter = dir.filePath(QStringLiteral("ttyUSB0"));
        // The copy is identical except for its adapter-style name, so the name alone separates the
        // two results. Here the kind is Other and the text is exactly the system's reason in one
        // sentence.
        QVERIFY(QFile::copy(node, adapter));
        const PortProblem io = DiagnosePortFailure(adapter, QStringLiteral("Input/output error"), there);
        QCOMPARE(io.kind, PortProblemKind::Other);
        QCOMPARE(PortProblemText(io), QStringLiteral("Порт %1 не открылся: Input/output error.").arg(adapter));
#endif
    }

    // A device that another program has open: busy, naming the program by
    // its process number and name, whichever name (link or device) is used;
    // held by ModemManager or brltty (here hold_port under their names): the
    // service is named, with the way to stop it.
    void diagnoseHeldDevice_data()
    {
        // Each row runs the same helper program under a different file name. The kind and the
        // expected fragment depend only on that name, and %1 is filled in with the helper's
        // process id.
        QTest::addColumn<QString>("holderName");
        QTest::addColumn<PortProblemKind>("kind");
        QTest::addColumn<QString>("says");
        QTest::newRow("another program") << QStringLiteral("hold_port") << PortProblemKind::Busy
                                         << QStringLiteral("занят: его держит процесс %1 (hold_port)");
        QTest::newRow("ModemManager") << QStringLiteral("ModemManager") << PortProblemKind::HeldByService
                                      << QStringLiteral("занят службой ModemManager, процесс %1.\nModemManager принимает");
        QTest::newRow("brltty") << QStringLiteral("brltty") << PortProblemKind::HeldByService
                                << QStringLiteral("занят службой brltty, процесс %1.\nbrltty (служба брайлевских дисплеев)");
    }
    void diagnoseHeldDevice()
    {
#ifndef Q_OS_LINUX
        QSKIP("the holders are looked up in /proc (Linux)");
#else
        QFETCH(QString, holderName);
        QFETCH(PortProblemKind, kind);
        QFETCH(QString, says);
        int master = -1, slave = -1;
        char name[256];
        // openpty yields a real device node whose name the helper can open. The test's own slave
        // descriptor is closed at once, so while the loop runs only the helper holds the device.
        QCOMPARE(openpty(&master, &slave, name, nullptr, nullptr), 0);
        ::close(slave);
        const QString device = QString::fromLocal8Bit(name);
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("COM1"));
        // The link gives the same device a second name, so the loop below checks that a diagnosis
        // through the link finds the same holder.
        QVERIFY(QFile::link(device, link));
        // The holder runs under the name given (the system names a process
        // after its executable's file).
        const QString program = dir.filePath(holderName);
        // LAVRON3_HOLD_PORT is a path macro given to the build. Running a copy under holderName
        // makes the process name the system reports equal to that name.
        QVERIFY(QFile::copy(QStringLiteral(LAVRON3_HOLD_PORT), program));
        // Sets owner read and execute on the copy so QProcess can start it.
        QVERIFY(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

        QProcess holder;
        holder.start(program, {device});
        // The helper prints "held" once it has the device open. Waiting up to 10 s for that line
        // ensures the diagnosis runs while the device is really held.
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine(), QByteArray("held\n"));
        // The device path and the link must give the same kind and the same holder text, so the
        // diagnosis has to follow the link to the device it names.
        for (const QString &opened : {device, link}) {
            const PortProblem p = DiagnosePortFailure(opened, QStringLiteral("Device or resource busy"), {});
            QCOMPARE(p.kind, kind);
            const QString text = PortProblemText(p);
            QVERIFY2(text.contains(says.arg(holder.processId())), qPrintable(text));
        }
        // Closing the helper's input ends it. waitForFinished makes sure it is gone before the pty
        // master is closed and the temporary directory is removed.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
        ::close(master);
#endif
    }
};

// QTEST_GUILESS_MAIN builds a main around a QCoreApplication, which is enough for QProcess,
// QTemporaryDir and the data-driven rows.
QTEST_GUILESS_MAIN(TstPortProblem)
#include "tst_portproblem.moc"
