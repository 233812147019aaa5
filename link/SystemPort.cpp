/*
 * Picks the ports this build offers: without LAVRON3_NETWORK_PORTS the network factory stays
 * empty, and RoutedPortIo refuses network names.
 */
#include "SystemPort.h"

#include "link/RoutedPortIo.h"

#ifdef LAVRON3_NETWORK_PORTS
#include "link/NetworkPortIo.h"
#endif

namespace lavron3 {

bool NetworkPortsAvailable()
{
#ifdef LAVRON3_NETWORK_PORTS
    return true;
#else
    return false;
#endif
}

std::unique_ptr<SerialPortIo> MakeSystemPort()
{
    RoutedPortIo::Factory network;
#ifdef LAVRON3_NETWORK_PORTS
    network = [] { return std::make_unique<NetworkPortIo>(); };
#endif
    return std::make_unique<RoutedPortIo>([] { return std::make_unique<SystemSerialPortIo>(); }, network);
}

} // namespace lavron3
