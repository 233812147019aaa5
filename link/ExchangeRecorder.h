#pragma once
// Where the exchanges hand over what is kept beyond the link: the object
// saved before a transfer (a save that is refused stops the transfer), the
// transfer gone out whole, a configuration read back from a panel. The
// front ends fill it (record/JournalRecorder: the database and the journal
// of every programming); the link itself knows no file.

#include "model/KeyTable.h"
#include "model/Settings.h"

#include <QString>

#include <optional>

namespace lavron3 {

// Why the object could not be saved, and in which box that is shown: the
// "Error" box of a refused name, or the box of a file the engine could not
// read or write (captioned with the program's title).
struct SaveRefusal
{
    enum class Box { Error, Engine };
    Box box = Box::Engine;
    QString message;
};

class ExchangeRecorder
{
public:
    virtual ~ExchangeRecorder() = default;

    // Saves the object that the settings and key table hold, before its
    // transfer (the save may refresh the settings' object list); nothing
    // when it is saved, the refusal otherwise. Nothing is sent after a
    // refusal.
    virtual std::optional<SaveRefusal> saveObject(Settings &settings, const KeyTable &keyTable, const QString &port) = 0;
    // Every byte of that transfer went out to the port.
    virtual void transferSent(const Settings &settings, const QString &port) = 0;
    // A read-back whose checksum held has been applied to the form.
    virtual void readBack(const Settings &settings, const KeyTable &keyTable, const QString &firmware,
                          const QString &port) = 0;
};

} // namespace lavron3
