#include "SystemPort.h"

namespace lavron3 {

std::unique_ptr<SerialPortIo> MakeSystemPort()
{
    return std::make_unique<SystemSerialPortIo>();
}

} // namespace lavron3
