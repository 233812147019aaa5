#include "NetworkAddress.h"

#include <QRegularExpression>

namespace lavron3 {

QString NetworkAddress::text() const
{
    const QString h = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return QLatin1String(kRfc2217Scheme) + h + QLatin1Char(':') + QString::number(port);
}

bool IsNetworkPortName(const QString &name)
{
    return name.startsWith(QLatin1String(kRfc2217Scheme), Qt::CaseInsensitive);
}

std::optional<NetworkAddress> MakeNetworkAddress(const QString &host, int port, QString *error)
{
    auto refuse = [&](const QString &why) -> std::optional<NetworkAddress> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QString h = host.trimmed();
    // A name or an address: letters, digits, dots, hyphens, underscores,
    // and the colons of an IPv6 address; nothing that could be read as
    // another part of the address.
    static const QRegularExpression hostPattern(QStringLiteral("^[A-Za-z0-9._:-]{1,253}$"));
    if (h.isEmpty())
        return refuse(QStringLiteral("не указан адрес сервера порта"));
    if (!hostPattern.match(h).hasMatch())
        return refuse(QStringLiteral("неверный адрес сервера порта: «%1»").arg(h));
    // The port number must fit a TCP port, so the cast to quint16 below cannot wrap.
    if (port < 1 || port > 65535)
        return refuse(QStringLiteral("номер TCP-порта от 1 до 65535"));
    return NetworkAddress{h, quint16(port)};
}

std::optional<NetworkAddress> ParseNetworkAddress(const QString &text, QString *error)
{
    const QString form = QStringLiteral("ожидается rfc2217://АДРЕС:ПОРТ");
    if (!IsNetworkPortName(text)) {
        if (error)
            *error = form;
        return std::nullopt;
    }
    // The scheme test ignores case, so the scheme's length, not its spelling, is what gets cut
    // off.
    const QString rest = text.mid(int(qstrlen(kRfc2217Scheme))).trimmed();
    QString host;
    QString port;
    if (rest.startsWith(QLatin1Char('['))) {
        // In the bracketed form the host ends at "]:": "[fe80::1]:4000" gives host "fe80::1" and
        // port "4000".
        const qsizetype close = rest.indexOf(QStringLiteral("]:"));
        if (close < 0) {
            if (error)
                *error = form;
            return std::nullopt;
        }
        host = rest.mid(1, close - 1);
        port = rest.mid(close + 2);
    } else {
        const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
        // Without brackets exactly one colon is allowed, so an unbracketed IPv6 address is refused
        // rather than split at its last colon.
        if (colon < 0 || rest.indexOf(QLatin1Char(':')) != colon) {
            if (error)
                *error = form;
            return std::nullopt;
        }
        host = rest.left(colon);
        port = rest.mid(colon + 1);
    }
    bool ok = false;
    const int n = port.toInt(&ok);
    if (!ok) {
        if (error)
            *error = form;
        return std::nullopt;
    }
    return MakeNetworkAddress(host, n, error);
}

} // namespace lavron3
