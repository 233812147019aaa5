/*
 * Routes port calls to a local or a network port chosen at each open(). The local port is made in
 * the constructor, so m_current is never null. The network port is made once, when first needed,
 * and kept.
 */
#include "RoutedPortIo.h"

#include "link/NetworkAddress.h"

namespace lavron3 {

RoutedPortIo::RoutedPortIo(Factory local, Factory network)
    : m_localFactory(std::move(local)), m_networkFactory(std::move(network))
{
    m_local = m_localFactory();
    m_current = m_local.get();
}

RoutedPortIo::~RoutedPortIo()
{
    close();
}

bool RoutedPortIo::open(const QString &device, QString *error)
{
    // Both ports are closed before the switch, so the port not chosen is never left open.
    close();
    m_refusal.clear();
    if (!IsNetworkPortName(device)) {
        m_current = m_local.get();
        return m_current->open(device, error);
    }
    if (!m_networkFactory) {
        // Every later call fails as on a port that did not open.
        m_current = m_local.get();
        m_refusal = NetworkPortsUnavailableText();
        if (error)
            *error = m_refusal;
        return false;
    }
    if (!m_network)
        m_network = m_networkFactory();
    m_current = m_network.get();
    return m_current->open(device, error);
}

void RoutedPortIo::close()
{
    if (m_local)
        m_local->close();
    if (m_network)
        m_network->close();
}

QString NetworkPortsUnavailableText()
{
    return QStringLiteral("сетевые порты в этой сборке недоступны");
}

} // namespace lavron3
