#pragma once
// What the Windows side of SystemSerialPortIo (WinSerialPortIo.cpp: CreateFile
// on \\.\COMn, SetupComm, Get/SetCommState, Get/SetCommTimeouts, PurgeComm,
// EscapeCommFunction for DTR, ReadFile/WriteFile one byte at a time,
// CloseHandle) shows beyond the port interface. Windows only.

#include "link/SystemPort.h"

#include <QString>

namespace lavron3 {

// The Win32 device path that open() uses for a device name.
QString WinDevicePath(const QString &device);
// The HANDLE of the open port (INVALID_HANDLE_VALUE when closed), for
// reading the applied settings back.
void *WinPortHandle(const SystemSerialPortIo &port);

} // namespace lavron3
