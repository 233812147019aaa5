// A second program on a serial device, for the tests of two programmers at
// once: opens the device as the programmer does, says "held" or
// "refused: <reason>" on one line, and keeps it open until its standard
// input closes.
//
// usage: hold_port DEVICE

#include "link/SystemPort.h"

#include <QCoreApplication>

#include <cstdio>

#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: hold_port DEVICE\n");
        return 2;
    }
    lavron3::SystemSerialPortIo port;
    QString error;
    if (!port.open(QString::fromLocal8Bit(argv[1]), &error)) {
        std::printf("refused: %s\n", qPrintable(error));
        std::fflush(stdout);
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    return 0;
}
