#pragma once

#include <QString>

namespace lavron3 {

// The serial device that port number n ("COMn") stands for.
//
//  - Windows: "COM" followed by n, unless ports\map.txt in appDir binds n
//    to another port ("COM1=COM12": COM10 and above through the field's
//    1 to 9).
//  - Elsewhere: <appDir>/ports/COM<n> when that name exists in the ports/
//    folder beside the database (normally a symbolic link made by the user,
//    `ln -s /dev/ttyUSB0 ports/COM1`, or by the panel simulator, which links
//    it to its pseudo-terminal); a dangling link counts too, so an unplugged
//    adapter fails to open instead of silently falling back to another port.
//    Otherwise /dev/ttyS<n-1>: COM1 is /dev/ttyS0, COM2 /dev/ttyS1, ...
//
// appDir is the program's directory, with or without a trailing separator.
// The same rule as PortDirectory::deviceFor, without a catalogue.
QString ResolvePortDevice(int portNumber, const QString &appDir);

} // namespace lavron3
