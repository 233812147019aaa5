// ports: the COM1–COM9 ports, their devices, and the number the database
// stores.

#include "Command.h"
#include "Verbs.h"

#include "db/ObjectDatabase.h"
#include "link/PortDirectory.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

namespace lavron3::cli {

namespace {

// Builds one row for each number from kFirstNumber to kLastNumber inclusive, then one row for each
// entry without a number. With --json the rows go into one JSON object printed at the end;
// otherwise each row is printed as soon as it is built.
int run(Context &ctx, const VerbArgs &args)
{
    const bool json = args.has(QStringLiteral("json"));
    // The number the database holds marks its row with '*' and "stored": true. A stored number
    // outside the loop's range marks no row.
    const int stored = FetchStoredPort(ctx.dbPath);
    const auto dir = MakePortDirectory(ctx.appDir);
    const QList<PortDirectory::Entry> entries = dir->entries();
    QJsonArray ports;
    for (int n = PortDirectory::kFirstNumber; n <= PortDirectory::kLastNumber; ++n) {
        const QString device = dir->deviceFor(n);
        QString description;
        // The loop does not stop at a match, so when several entries share this number, the label
        // of the last one is used.
        for (const PortDirectory::Entry &e : entries)
            if (e.number == n)
                description = e.device.label();
        const bool present = dir->isPresent(n);
        // A serial device server bound to the number (ports/COMn-server.txt).
        const bool network = dir->networkAddress(n).has_value();
        // A number bound to a network address takes the network text in place of any device label.
        if (network)
            description = QStringLiteral("сетевой порт (RFC 2217)");
        // ports/COMn: the device the link leads to as well.
        const QString target = PortLinkTarget(device);
        QJsonObject o;
        o[QStringLiteral("number")] = n;
        o[QStringLiteral("device")] = device;
        o[QStringLiteral("target")] = target;
        o[QStringLiteral("present")] = present;
        o[QStringLiteral("description")] = description;
        o[QStringLiteral("stored")] = n == stored;
        o[QStringLiteral("network")] = network;
        ports.append(o);
        // The device column is padded to 28 characters and left-aligned, because the field width
        // is negative. A row whose number has no device present shows the no-device text in place
        // of its description, and that includes network ports.
        if (!json)
            ctx.out << QStringLiteral("%1 COM%2  %3  %4%5\n")
                           .arg(n == stored ? QLatin1Char('*') : QLatin1Char(' '))
                           .arg(n)
                           .arg(target.isEmpty() ? device : device + QStringLiteral(" → ") + target, -28)
                           .arg(present ? description : QStringLiteral("(нет устройства)"))
                           .arg(dir->isLinked(n) ? QStringLiteral("  [назначен]") : QString());
    }
    // Entries with number 0 have no COM number, so they are listed by their system path rather
    // than through deviceFor.
    QJsonArray others;
    for (const PortDirectory::Entry &e : entries) {
        if (e.number != 0)
            continue;
        QJsonObject o;
        o[QStringLiteral("device")] = e.device.systemPath;
        o[QStringLiteral("description")] = e.device.label();
        others.append(o);
        if (!json)
            ctx.out << QStringLiteral("  без номера  %1  %2\n").arg(e.device.systemPath, -28).arg(e.device.label());
    }
    if (json) {
        QJsonObject top;
        top[QStringLiteral("stored")] = stored;
        top[QStringLiteral("ports")] = ports;
        top[QStringLiteral("unnumbered")] = others;
        PrintJson(ctx, top);
    } else {
        // The legend for the '*' column, naming the database whose number it marks.
        ctx.out << "* номер, который хранит база (" << QDir::toNativeSeparators(ctx.dbPath) << ")\n";
    }
    return ExitDone;
}

} // namespace

Verb PortsVerb()
{
    return {QStringLiteral("ports"), QStringLiteral("Порты COM1–COM9: устройство и описание; номер, который хранит база."),
            {}, {}, {{QStringLiteral("json"), {}, QStringLiteral("вывод в JSON")}}, &run, {}};
}

} // namespace lavron3::cli
