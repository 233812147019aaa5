#pragma once
// A large object database for the benchmarks: 10,000 objects, about 550,000
// lines, written the way SaveObject writes them, made once in a temporary
// folder; and plain POSIX file I/O for the baselines beside which every
// operation is timed.

#include "db/ObjectDatabase.h"
#include "model/Cp1251.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace benchdb {

using namespace lavron3;


constexpr int kObjects = 10000;

struct Database
{
    QTemporaryDir dir;
    QString path;       // the database
    QString otherPath;  // the same with one more object
    QString movedPath;  // the same objects, the first one moved to the end
    QString copyPath;   // where the baselines write
    QString middleName; // the object in the middle of the file
    qint64 lines = 0;
    qint64 bytes = 0;
};

// One object's section body, as SaveObject writes it, for a few variants of
// settings and keys.
inline QByteArray sectionBody(int variant)
{
    QTemporaryDir tmp;
    const QString path = ObjectDatabasePath(tmp.path() + QLatin1Char('/'));
    Settings settings;
    KeyTable keys;
    settings.selectStartEvents();
    settings.setObjName(QStringLiteral("x"));
    settings.setValue(Spin::GlitchDelay, 20 * variant);
    settings.setValue(Spin::ArmDelay, 2 + 2 * variant);
    settings.setChecked(Check::Console, variant & 1);
    settings.setChecked(Check::FireZone3, variant & 2);
    settings.setZoneIndex(Zone::Zone1Open, 90 + variant);
    for (int i = 0; i < (variant * 5) % kSlotCount; ++i) {
        std::uint8_t *s = keys.slot(i);
        for (int b = 0; b < kCodeBytes; ++b)
            s[b] = std::uint8_t(variant * 31 + i * 7 + b);
        s[kMarkByte] = std::uint8_t(i & 1);
    }
    SaveObject(settings, keys, path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    const QByteArray all = file.readAll();
    return all.mid(all.indexOf("[x]\r\n") + 5);
}

// Object names: mixed Latin and Cyrillic, mixed letter case, in no order.
inline QString objectName(int n)
{
    static const QString prefixes[] = {QStringLiteral("Склад"), QStringLiteral("офис"), QStringLiteral("Магазин"),
                                       QStringLiteral("dacha"), QStringLiteral("Гараж"), QStringLiteral("Kiosk"),
                                       QStringLiteral("ёлочный базар"), QStringLiteral("ул. Ленина, д.")};
    return QStringLiteral("%1 %2").arg(prefixes[n % 8]).arg(n * 7919 % 100003);
}

inline void generate(Database *d);

// Made once, on first use; the temporary folder goes at exit.
inline Database &database()
{
    static Database db;
    static const bool made = (generate(&db), true);
    (void)made;
    return db;
}

inline void generate(Database *d)
{
    {
        if (!d->dir.isValid())
            std::abort();
        d->path = ObjectDatabasePath(d->dir.path() + QLatin1Char('/'));
        d->copyPath = d->dir.filePath(QStringLiteral("copy.dat"));

        QByteArray bodies[16];
        for (int v = 0; v < 16; ++v)
            bodies[v] = sectionBody(v);
        QByteArray text = *ToCp1251(QStringLiteral("[Общие]\r\nComPort=1\r\n"));
        std::vector<int> order(kObjects);
        for (int i = 0; i < kObjects; ++i)
            order[size_t(i)] = i;
        std::shuffle(order.begin(), order.end(), std::mt19937(12345));
        for (int i = 0; i < kObjects; ++i) {
            const QString name = objectName(order[size_t(i)]);
            if (i == kObjects / 2)
                d->middleName = name;
            text += '[' + *ToCp1251(name) + "]\r\n" + bodies[i % 16];
        }
        QFile out(d->path);
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
            std::abort();
        d->otherPath = d->dir.filePath(QStringLiteral("other.dat"));
        QFile other(d->otherPath);
        const QByteArray more = text + '[' + *ToCp1251(objectName(kObjects)) + "]\r\n" + bodies[0];
        if (!other.open(QIODevice::WriteOnly) || other.write(more) != more.size())
            std::abort();
        d->movedPath = d->dir.filePath(QStringLiteral("moved.dat"));
        {
            // The first object's section (after the general one) goes last.
            const qsizetype first = text.indexOf("\r\n[", text.indexOf("ComPort")) + 2;
            const qsizetype second = text.indexOf("\r\n[", first) + 2;
            const QByteArray moved = text.left(first) + text.mid(second) + text.mid(first, second - first);
            QFile f(d->movedPath);
            if (!f.open(QIODevice::WriteOnly) || f.write(moved) != moved.size())
                std::abort();
        }
        d->lines = text.count('\n');
        d->bytes = text.size();
        std::fprintf(stderr, "database: %d objects, %lld lines, %lld bytes in %s\n", kObjects,
                     static_cast<long long>(d->lines), static_cast<long long>(d->bytes), qPrintable(d->path));
    }
}

// ---- plain file I/O -----------------------------------------------------------

inline std::string readAllPlain(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        std::abort();
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        std::abort();
    std::string data(size_t(st.st_size), '\0');
    size_t done = 0;
    for (ssize_t n; done < data.size() && (n = ::read(fd, data.data() + done, data.size() - done)) > 0;)
        done += size_t(n);
    data.resize(done);
    ::close(fd);
    return data;
}

inline void writeAllPlain(const QString &path, const std::string &data, bool sync)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        std::abort();
    for (size_t done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0)
            std::abort();
        done += size_t(n);
    }
    if (sync)
        ::fsync(fd);
    ::close(fd);
}

} // namespace benchdb
