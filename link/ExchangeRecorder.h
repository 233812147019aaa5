#pragma once
// What the exchanges tell whoever keeps a record of them (the journal of
// every programming): the object saved before a transfer, the transfer gone
// out whole, a configuration read back from a panel. A recorder never stops
// an exchange: it deals with its own failures.

#include "model/KeyTable.h"
#include "model/Settings.h"

#include <QString>

namespace lavron3 {

class ExchangeRecorder
{
public:
    virtual ~ExchangeRecorder() = default;

    // The object was saved into the database; the transfer starts next.
    virtual void objectSaved(const Settings &settings, const KeyTable &keyTable, const QString &port) = 0;
    // Every byte of that transfer went out to the port.
    virtual void transferSent(const Settings &settings, const QString &port) = 0;
    // A read-back whose checksum held has been applied to the window.
    virtual void readBack(const Settings &settings, const KeyTable &keyTable, const QString &firmware,
                          const QString &port) = 0;
};

} // namespace lavron3
