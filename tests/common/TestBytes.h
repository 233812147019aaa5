#pragma once
// Byte strings written out in tests: bytes({0x00, 0x13, 25}).

#include <QByteArray>

#include <initializer_list>

inline QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    b.reserve(qsizetype(list.size()));
    for (int v : list)
        b.append(char(v));
    return b;
}
