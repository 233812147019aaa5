#pragma once
// The context menu of the ComPort field, without widgets: every serial
// device of the catalogue with its COM number (or none) and its description,
// and a way to free the number now in the field. Choosing a device binds it
// to that number (the link is replaced) and restarts the link as a port
// change does; freeing does the same with the number unbound. A number can
// also be bound to a serial device server across the network ("Сетевой
// порт…").

#include "link/PortDirectory.h"

#include <QList>
#include <QString>

#include <optional>

namespace lavron3 {

class Programmer;

struct PortMenuItem
{
    enum class Kind {
        Section,   // a heading, not an action
        Device,    // bind this device to the field's number
        Free,      // unbind the field's number
        Note,      // a disabled line ("no serial ports")
        Network,   // bind the field's number to a serial device server (asks for it first)
    };
    Kind kind = Kind::Note;
    QString text;
    QString toolTip;
    bool enabled = false;
    bool checked = false;   // this device is what the field's number opens
    int number = 0;         // Device: the field's number; Free, Network: the number
    SerialDevice device;
    std::optional<NetworkAddress> address;   // Network: the server the number is bound to now
};

// The items for the field's number.
QList<PortMenuItem> BuildPortMenu(const PortDirectory &ports, int fieldNumber);

// Carries out a chosen item on the programmer's link: binds or frees, then
// restarts the link once. Where numbers are the system's own (Windows),
// choosing a device with a number puts that number into the field instead.
// A link that cannot be made is shown in an error box; nothing restarts.
void ChoosePortMenuItem(Programmer &programmer, const PortMenuItem &item);

// Binds the number to a serial device server and restarts the link once;
// a binding that cannot be written is shown in an error box, nothing
// restarts. (The window asks for the address and checks it first.)
void BindNetworkPort(Programmer &programmer, int number, const NetworkAddress &address);

// Checks that a server answers as a serial port: connects, negotiates and
// sets the line, then disconnects. The reason it does not, in Russian, or
// an empty text.
QString CheckNetworkPort(const NetworkAddress &address);

} // namespace lavron3
