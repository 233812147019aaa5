#pragma once
// The serial port of the platform the program runs on: Qt SerialPort on
// Linux (QtSerialPortIo), the Win32 communications API on Windows
// (WinSerialPortIo). link/CMakeLists.txt compiles exactly one of them.

#include "link/SerialPortIo.h"

#include <memory>

namespace lavron3 {

std::unique_ptr<SerialPortIo> MakeSystemPort();

} // namespace lavron3
