#pragma once
// The context menu of the ComPort field, without widgets: every serial
// device of the catalogue with its COM number (or none) and its description,
// and a way to free the number now in the field. Choosing a device binds it
// to that number (the link is replaced) and restarts the link as a port
// change does; freeing does the same with the number unbound.

#include "link/PortDirectory.h"

#include <QList>
#include <QString>

namespace lavron3 {

class Programmer;

struct PortMenuItem
{
    enum class Kind {
        Section,   // a heading, not an action
        Device,    // bind this device to the field's number
        Free,      // unbind the field's number
        Note,      // a disabled line ("no serial ports")
    };
    Kind kind = Kind::Note;
    QString text;
    QString toolTip;
    bool enabled = false;
    bool checked = false;   // this device is what the field's number opens
    int number = 0;         // Device: the field's number; Free: the number
    SerialDevice device;
};

// The items for the field's number.
QList<PortMenuItem> BuildPortMenu(const PortDirectory &ports, int fieldNumber);

// Carries out a chosen item on the programmer's link: binds or frees, then
// restarts the link once. Where numbers are the system's own (Windows),
// choosing a device with a number puts that number into the field instead.
// A link that cannot be made is shown in an error box; nothing restarts.
void ChoosePortMenuItem(Programmer &programmer, const PortMenuItem &item);

} // namespace lavron3
