#pragma once
// Which serial device each COM number (the ComPort field, 1 to 9) stands
// for, and the assignment of numbers to devices.
//
// LinkPortDirectory (Linux and the other Unix systems): COMn is
// <appDir>/ports/COMn when that name exists, normally a symbolic link to a
// device (a dangling link counts too, so an unplugged adapter fails to open
// instead of silently falling back to another port); otherwise /dev/ttyS<n-1>.
// A USB or ACM adapter that has no number yet gets one of its own: the lowest
// number without a link whose /dev/ttyS<n-1> is not a real UART, by a link
// ports/COMn -> the adapter's stable path, so the number survives re-plugging
// and a restart. An existing link always wins; no number that is linked is
// ever taken. A number freed by hand keeps its adapter out of the automatic
// assignment (ports/released lists it) until it is chosen again.
//
// WindowsPortDirectory: Windows numbers its ports itself, and a USB adapter
// often gets COM10 or above, beyond the field's 1 to 9. COMn is the port
// "COMn" as it stands unless ports\map.txt in the files folder binds n to
// another port of the system (a line "COM1=COM12"); the port menu writes
// that file. Nothing is numbered automatically there.

#include "link/NetworkAddress.h"
#include "link/PortCatalogue.h"
#include "model/Error.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>

namespace lavron3 {

class FolderLock;

// A link that could not be made or removed. The message names the path and
// the system's reason.
class PortDirectoryError : public Error
{
public:
    using Error::Error;
};

class PortDirectory
{
public:
    static constexpr int kFirstNumber = 1;
    static constexpr int kLastNumber = 9;

    struct Entry
    {
        SerialDevice device;
        int number = 0;   // the COM number that opens this device; 0: none
    };

    virtual ~PortDirectory() = default;

    // The device that "COM<number>" opens.
    virtual QString deviceFor(int number) const = 0;
    // How the field's number is named to the user: the device it opens, and
    // where the number is bound to a port of another name, both
    // ("COM1 → COM12").
    virtual QString displayName(int number) const { return deviceFor(number); }
    // Every device of the catalogue with its number, in the catalogue's order.
    virtual QList<Entry> entries() const = 0;
    // A device is there for the number now: on Linux the device that
    // deviceFor names exists; on Windows the system lists the port.
    virtual bool isPresent(int number) const = 0;
    // A start-up on the number would find a device: it is present, or (on
    // Linux) a USB adapter without a number is plugged in and the number is
    // the one it would be given. Cheap where the number is bound: one look
    // at the device.
    virtual bool isAvailable(int number) const { return isPresent(number); }
    // The number is bound to something by hand or by an assignment (on
    // Linux: ports/COMn exists, a dangling link included).
    virtual bool isLinked(int number) const = 0;
    // False where numbers are the system's own (Windows): assign and release
    // then refuse.
    virtual bool canAssign() const = 0;

    // Gives every adapter without a number the lowest free number; returns
    // the numbers given, in order. Throws PortDirectoryError when a link
    // cannot be made (the numbers made before it stay).
    virtual QList<int> assignNewAdapters() = 0;
    // Binds number to device, replacing what the number was bound to; a
    // number the device had before is freed. Throws PortDirectoryError.
    virtual void assign(int number, const SerialDevice &device) = 0;
    // Unbinds number; an adapter it was bound to is not assigned again by
    // assignNewAdapters. Throws PortDirectoryError.
    virtual void release(int number) = 0;

    // The adapter entry with a number other than `number`, if any (the first
    // in catalogue order): where a panel that does not answer may be.
    std::optional<Entry> adapterElsewhere(int number) const;

    // ---- serial device servers on the network -----------------------------
    // A number may stand for a server instead of a local port: the file
    // ports/COMn-server.txt beside the database holds its address
    // ("rfc2217://HOST:PORT" and a line end), on every system. Such a number
    // opens that address (deviceFor), counts as bound and present, and is
    // never given to an adapter.
    std::optional<NetworkAddress> networkAddress(int number) const;
    QString networkBindingPath(int number) const;
    // Binds number to the server, replacing what it was bound to (its link
    // or its Windows binding); release() frees it, and binding a local
    // device to the number replaces it. Throws PortDirectoryError.
    virtual void bindNetwork(int number, const NetworkAddress &address) = 0;
    // The folder of the bindings (ports/ beside the database), with a
    // trailing separator.
    virtual QString portsFolder() const = 0;

protected:
    // Locks the folder of the bindings (made when missing) against other
    // programmers' changes; throws PortDirectoryError when the lock cannot
    // be had.
    void lockFolder(FolderLock &lock) const;
    // Writes (or with no address, removes) ports/COMn-server.txt; the caller holds
    // the folder's lock. Throws PortDirectoryError.
    void writeNetworkBinding(int number, const std::optional<NetworkAddress> &address);
};

class LinkPortDirectory : public PortDirectory
{
public:
    // appDir: the program's files folder (trailing separator optional); the
    // links live in its ports/ folder, made when the first link is.
    LinkPortDirectory(const QString &appDir, std::shared_ptr<const PortCatalogue> catalogue);

    QString portsDir() const { return m_portsDir; }
    QString linkPath(int number) const;

    QString deviceFor(int number) const override;
    QList<Entry> entries() const override;
    bool isPresent(int number) const override;
    bool isAvailable(int number) const override;
    bool isLinked(int number) const override;
    bool canAssign() const override { return true; }
    QList<int> assignNewAdapters() override;
    void assign(int number, const SerialDevice &device) override;
    void release(int number) override;
    void bindNetwork(int number, const NetworkAddress &address) override;
    QString portsFolder() const override { return m_portsDir; }

private:
    int numberOf(const SerialDevice &device) const;
    bool linkPointsTo(int number, const SerialDevice &device) const;
    QStringList released() const;
    void writeReleased(const QStringList &paths);
    // Makes ports/COM<number> a link to target; without replace only where
    // the name is free (false when it is taken). Throws PortDirectoryError.
    bool makeLink(int number, const QString &target, bool replace);
    void removeLink(int number);
    // lockFolder, then links half made by a programmer that died are
    // removed.
    void lockPortsFolder(FolderLock &lock) const;

    QString m_portsDir;
    std::shared_ptr<const PortCatalogue> m_catalogue;
};

class WindowsPortDirectory : public PortDirectory
{
public:
    // appDir: the program's files folder (trailing separator optional); the
    // bindings live in ports\map.txt there, made with the first one.
    WindowsPortDirectory(const QString &appDir, std::shared_ptr<const PortCatalogue> catalogue);

    QString mapPath() const { return m_portsDir + QStringLiteral("map.txt"); }

    QString deviceFor(int number) const override;
    QString displayName(int number) const override;
    QList<Entry> entries() const override;
    bool isPresent(int number) const override;
    bool isLinked(int number) const override;
    bool canAssign() const override { return true; }
    QList<int> assignNewAdapters() override { return {}; }
    // Binding a number to its own port ("COM3" for 3) removes the binding.
    void assign(int number, const SerialDevice &device) override;
    void release(int number) override;
    void bindNetwork(int number, const NetworkAddress &address) override;
    QString portsFolder() const override { return m_portsDir; }

private:
    // number -> port name, as the file holds them (a missing or unreadable
    // file binds nothing).
    QMap<int, QString> bindings() const;
    void writeBindings(const QMap<int, QString> &map);

    QString m_portsDir;
    std::shared_ptr<const PortCatalogue> m_catalogue;
};

// What a port name that is a symbolic link (ports/COMn) points to: the device
// it ends at through every link (/dev/ttyUSB0 for a link to
// /dev/serial/by-id/usb-…), or for a dangling link its own target; an empty
// text when the name is no link.
QString PortLinkTarget(const QString &path);

// The directory of this platform over the system's catalogue.
std::unique_ptr<PortDirectory> MakePortDirectory(const QString &appDir);
// The same over a given catalogue.
std::unique_ptr<PortDirectory> MakePortDirectory(const QString &appDir, std::shared_ptr<const PortCatalogue> catalogue);

} // namespace lavron3
