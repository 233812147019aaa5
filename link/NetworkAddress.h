#pragma once
// A port that is a serial device server on the network: the text form
// "rfc2217://HOST:PORT" that the command line takes and that a COM number
// can be bound to (PortDirectory), and its parts.

#include <QString>

#include <optional>

namespace lavron3 {

struct NetworkAddress
{
    QString host;       // a name, an IPv4 address, or an IPv6 address without brackets
    quint16 port = 0;   // 1..65535

    // "rfc2217://host:port" (an IPv6 host in brackets).
    QString text() const;
    bool operator==(const NetworkAddress &) const = default;
};

// The scheme that marks a port name as a network address.
inline constexpr char kRfc2217Scheme[] = "rfc2217://";

// True when the port name is meant as a network address (it starts with
// the scheme, in any letter case), well formed or not.
bool IsNetworkPortName(const QString &name);

// The address of "rfc2217://HOST:PORT"; nullopt, with *error set (in
// Russian, for the user), when the text is not one.
std::optional<NetworkAddress> ParseNetworkAddress(const QString &text, QString *error = nullptr);

// The same for a host and a port number typed apart (the port menu's dialog).
std::optional<NetworkAddress> MakeNetworkAddress(const QString &host, int port, QString *error = nullptr);

} // namespace lavron3
