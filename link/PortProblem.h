#pragma once
// Why a serial port would not open, in the user's words: the common reasons
// (no permission, busy, no such device, an adapter taken by a system
// service) in Russian, each with what to do about it. The facts are
// gathered from the system by DiagnosePortFailure; PortProblemText makes
// the text from them alone, so every text is tested without the system.

#include "link/PortDirectory.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace lavron3 {

enum class PortProblemKind {
    None,            // the port opened
    NoPermission,    // the user may not read and write the device
    Busy,            // another program holds it (on Windows: any refusal of an existing port)
    NoDevice,        // nothing is there: an adapter unplugged, a wrong number
    HeldByService,   // ModemManager or brltty holds (or takes) a USB adapter
    Other,           // anything else: the system's reason as it stands
};

struct PortProblem
{
    PortProblemKind kind = PortProblemKind::None;
    QString device;         // the name opened: ports/COM1, /dev/ttyS0, COM3
    QString target;         // the device that name leads to, when it differs
    QString systemReason;   // the system's own text ("Permission denied")
    bool windows = false;

    // NoPermission
    QString user;             // the login name
    QString owner;            // the device's owner and group, its mode
    QString group;
    bool groupMayUse = false;     // the group may read and write the device
    bool userInGroup = false;     // the user is listed in that group ...
                                  // ... but this session does not have it yet

    // Busy, HeldByService
    QString holder;           // "процесс 1234 (minicom)"; empty when unknown
    QString service;          // "ModemManager", "brltty"
    bool serviceSeenHolding = false;   // its open file was seen, not only its running

    // NoDevice: what there is instead
    bool noUart = false;      // a /dev/ttyS node without a port behind it (most laptops)
    QStringList existing;     // "COM2: /dev/ttyUSB0 (FT232R USB UART)", "/dev/ttyS0"
};

// The kind an errno value of a failed open() stands for.
PortProblemKind PortProblemKindOfErrno(int errnum);

// The text for the user: the reason and the remedy, several lines, Russian.
// Empty for PortProblemKind::None.
QString PortProblemText(const PortProblem &p);

// Looks at the system to tell why device (as opened; systemReason is what
// the open gave) failed: whether it exists, whether this user may use it,
// who holds it, whether ModemManager or brltty runs. devices: the serial
// devices there are, with their COM numbers (PortDirectory::entries()).
PortProblem DiagnosePortFailure(const QString &device, const QString &systemReason,
                                const QList<PortDirectory::Entry> &devices);

// The running process of one of the services that take serial adapters
// (ModemManager, brltty): "ModemManager" and its process number, or empty.
struct RunningService
{
    QString name;
    qint64 pid = 0;
};
QList<RunningService> AdapterServicesRunning();

} // namespace lavron3
