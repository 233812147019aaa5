// The object database on a large file: 10,000 objects, about 550,000 lines.
// Each operation runs beside a baseline that only moves the same file's bytes
// with plain POSIX file I/O, in the same run, so the ratio is what counts.

#include "bench/common/LargeDatabase.h"
#include "ui/FormDatabase.h"

#include "db/TSimpleIniFile.h"

#include <benchmark/benchmark.h>

#if LAVRON3_BENCH_PEERS
// The INI libraries people would pick instead, for comparison only.
// Bytes as they are: the files are Windows-1251, no UTF-8 conversion.
#define SI_NO_CONVERSION
#include <SimpleIni.h>
#include <ini.h>
#include <QSettings>
#endif

#include <QFile>
#include <QUrl>

using namespace lavron3;

namespace {

using namespace benchdb;

void setCounters(benchmark::State &state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * database().bytes);
}

// ---- LoadObjectList ------------------------------------------------------------

void BM_Baseline_Read(benchmark::State &state)
{
    const Database &db = database();
    for (auto _ : state)
        benchmark::DoNotOptimize(readAllPlain(db.path));
    setCounters(state);
}

void BM_LoadObjectList(benchmark::State &state)
{
    const Database &db = database();
    FormState f;
    for (auto _ : state) {
        f.settings().setObjectList({});
        LoadObjectList(f, db.path);
    }
    if (f.settings().objectList().size() != kObjects)
        state.SkipWithError("wrong number of objects listed");
    setCounters(state);
}

// Every call lists a file other than the one before, as after the save of a
// new object: the names are collated afresh.
void BM_LoadObjectList_Changed(benchmark::State &state)
{
    const Database &db = database();
    FormState f;
    bool other = false;
    for (auto _ : state) {
        LoadObjectList(f, other ? db.otherPath : db.path);
        other = !other;
    }
    setCounters(state);
}

// Every call lists a file whose sections stand in another order than the
// one before: nothing of the list before can be kept, every name is
// collated afresh (the first start-up).
void BM_LoadObjectList_Reordered(benchmark::State &state)
{
    const Database &db = database();
    FormState f;
    bool other = false;
    for (auto _ : state) {
        LoadObjectList(f, other ? db.movedPath : db.path);
        other = !other;
    }
    setCounters(state);
}

// ---- SaveObject ------------------------------------------------------------------

// Reads the file and writes its bytes back, as the save does (new file).
void BM_Baseline_ReadWrite(benchmark::State &state)
{
    const Database &db = database();
    for (auto _ : state)
        writeAllPlain(db.copyPath, readAllPlain(db.path), false);
    setCounters(state);
}

// The same with the fsync that a safe replacement of the file needs.
void BM_Baseline_ReadWriteSync(benchmark::State &state)
{
    const Database &db = database();
    for (auto _ : state)
        writeAllPlain(db.copyPath, readAllPlain(db.path), true);
    setCounters(state);
}

void BM_SaveObject(benchmark::State &state)
{
    const Database &db = database();
    FormState f;
    f.settings().selectStartEvents();
    f.settings().setObjName(db.middleName);
    int n = 0;
    for (auto _ : state) {
        f.settings().setValue(Spin::SirenTime, 100 + (n++ % 2));  // the file really changes
        SaveObject(f, db.path);
    }
    if (f.settings().objectList().size() != kObjects)
        state.SkipWithError("the save added an object");
    setCounters(state);
}

// ---- RestoreClick ------------------------------------------------------------------

void BM_RestoreClick(benchmark::State &state)
{
    const Database &db = database();
    FormState f;
    f.settings().selectStartEvents();
    f.settings().setObjName(db.middleName);
    for (auto _ : state)
        RestoreClick(f, db.path);
    setCounters(state);
}

// ---- this engine beside its peers: load, and change one value and save ------------

// Open alone: the whole file read and its sections found.
void BM_Engine_Load(benchmark::State &state)
{
    const Database &db = database();
    for (auto _ : state) {
        auto ini = TSimpleIniFile::Open(db.path);
        benchmark::DoNotOptimize(ini->FetchText(QByteArrayLiteral("x"), "y", ""));
        ini->Close();
    }
    setCounters(state);
}

QByteArray middleSection()
{
    return *ToCp1251(database().middleName);
}

// Open, one value of the middle object changed, Close: the file replaced
// (written beside, flushed to the disk, renamed) under the folder's lock.
void BM_Engine_LoadChangeSave(benchmark::State &state)
{
    const Database &db = database();
    const QByteArray section = middleSection();
    const QByteArray key = *ToCp1251(QStringLiteral("Время звучания сирены"));
    QFile::remove(db.copyPath);
    QFile::copy(db.path, db.copyPath);
    int n = 0;
    for (auto _ : state) {
        auto ini = TSimpleIniFile::Open(db.copyPath);
        ini->StoreNumber(section, key, 100 + (n++ % 2));
        ini->Close();
    }
    setCounters(state);
}

#if LAVRON3_BENCH_PEERS
// inih: parses the whole file, calling back for every key (it only reads).
void BM_Inih_Parse(benchmark::State &state)
{
    const Database &db = database();
    const QByteArray path = QFile::encodeName(db.path);
    for (auto _ : state) {
        long keys = 0;
        const int rc = ini_parse(path.constData(), [](void *user, const char *, const char *, const char *) -> int {
            ++*static_cast<long *>(user);
            return 1;
        }, &keys);
        if (rc < 0)
            state.SkipWithError("inih cannot read the file");
        benchmark::DoNotOptimize(keys);
    }
    setCounters(state);
}

// SimpleIni, bytes as they are (no UTF-8), one value per key.
void BM_SimpleIni_Load(benchmark::State &state)
{
    const Database &db = database();
    const QByteArray path = QFile::encodeName(db.path);
    for (auto _ : state) {
        CSimpleIniA ini(false, false, false);
        if (ini.LoadFile(path.constData()) < 0)
            state.SkipWithError("SimpleIni cannot read the file");
        benchmark::DoNotOptimize(ini.GetSectionSize("x"));
    }
    setCounters(state);
}

void BM_SimpleIni_LoadChangeSave(benchmark::State &state)
{
    const Database &db = database();
    const QByteArray path = QFile::encodeName(db.path);
    const QByteArray out = QFile::encodeName(db.copyPath);
    const QByteArray section = middleSection();
    const QByteArray key = *ToCp1251(QStringLiteral("Время звучания сирены"));
    int n = 0;
    for (auto _ : state) {
        CSimpleIniA ini(false, false, false);
        if (ini.LoadFile(path.constData()) < 0)
            state.SkipWithError("SimpleIni cannot read the file");
        ini.SetLongValue(section.constData(), key.constData(), 100 + (n++ % 2));
        if (ini.SaveFile(out.constData()) < 0)
            state.SkipWithError("SimpleIni cannot write the file");
    }
    setCounters(state);
}

// QSettings in INI form: every key of every group read.
void BM_QSettings_ReadAll(benchmark::State &state)
{
    const Database &db = database();
    for (auto _ : state) {
        QSettings ini(db.path, QSettings::IniFormat);
        long keys = 0;
        for (const QString &key : ini.allKeys()) {
            benchmark::DoNotOptimize(ini.value(key));
            ++keys;
        }
        benchmark::DoNotOptimize(keys);
    }
    setCounters(state);
}

// QSettings: one value changed and synced (the whole file is written again).
void BM_QSettings_ChangeSync(benchmark::State &state)
{
    const Database &db = database();
    QFile::remove(db.copyPath);
    QFile::copy(db.path, db.copyPath);
    const QString key = QString::fromLatin1(QUrl::toPercentEncoding(FromCp1251(middleSection())))
        + QStringLiteral("/SirenKey");
    int n = 0;
    for (auto _ : state) {
        QSettings ini(db.copyPath, QSettings::IniFormat);
        ini.setValue(key, 100 + (n++ % 2));
        ini.sync();
        if (ini.status() != QSettings::NoError)
            state.SkipWithError("QSettings cannot write the file");
    }
    setCounters(state);
}

// What each peer keeps of the file: loaded and written back unchanged, the
// bytes compared with the original (reported once, before the timings).
void reportFidelity()
{
    const Database &db = database();
    const QByteArray original = QByteArray::fromStdString(readAllPlain(db.path));
    // A small file with what installers' files hold: a comment, a blank
    // line, a key with blanks round the "=", CR LF, Windows-1251 names.
    const QByteArray small = *ToCp1251(QStringLiteral(
        "[Общие]\r\nComPort=1\r\n; склад на Ленина\r\n\r\n[Склад №1]\r\nДребезг=500\r\nkey with blank = x\r\n[alpha]\r\nb=2\r\na=1\r\n"));
    const QString smallPath = db.dir.filePath(QStringLiteral("small.ini"));
    auto describe = [](const QByteArray &in, const QByteArray &out) -> std::string {
        if (in == out)
            return "byte for byte";
        qsizetype i = 0;
        while (i < in.size() && i < out.size() && in[i] == out[i])
            ++i;
        return "differs from byte " + std::to_string(i) + " (" + std::to_string(out.size()) + " bytes for "
            + std::to_string(in.size()) + "); it begins: "
            + FromCp1251(out.left(200)).replace(QLatin1String("\r"), QLatin1String("\\r"))
                  .replace(QLatin1String("\n"), QLatin1String("\\n")).toStdString();
    };
    for (const bool isSmall : {false, true}) {
        const QByteArray &in = isSmall ? small : original;
        const QString src = isSmall ? smallPath : db.path;
        if (isSmall) {
            QFile f(smallPath);
            if (!f.open(QIODevice::WriteOnly) || f.write(small) != small.size())
                std::abort();
        }
        const char *what = isSmall ? "small file" : "10,000-object file";
        // QSettings keeps every file it read in a cache of its own, by path:
        // each case writes a file of its own.
        const QString outPath = db.dir.filePath(isSmall ? QStringLiteral("roundtrip-small.ini")
                                                        : QStringLiteral("roundtrip-large.ini"));
        // This engine: one store that changes nothing, then Close.
        QFile::remove(outPath);
        QFile::copy(src, outPath);
        {
            auto ini = TSimpleIniFile::Open(outPath);
            ini->StoreText(QByteArrayLiteral("alpha"), "b", "2");
            ini->Close();
        }
        QByteArray expected = in;
        if (!isSmall)
            expected += "[alpha]\r\nb=2\r\n";
        std::fprintf(stderr, "fidelity, %s, this engine: %s\n", what,
                     describe(expected, QByteArray::fromStdString(readAllPlain(outPath))).c_str());
        // SimpleIni: load and save.
        {
            CSimpleIniA ini(false, false, false);
            ini.LoadFile(QFile::encodeName(src).constData());
            ini.SaveFile(QFile::encodeName(outPath).constData());
        }
        std::fprintf(stderr, "fidelity, %s, SimpleIni: %s\n", what,
                     describe(in, QByteArray::fromStdString(readAllPlain(outPath))).c_str());
        // QSettings: load, one value set to what it is, sync.
        QFile::remove(outPath);
        QFile::copy(src, outPath);
        {
            QSettings ini(outPath, QSettings::IniFormat);
            ini.setValue(QStringLiteral("alpha/b"), QStringLiteral("3"));
            ini.sync();
            ini.setValue(QStringLiteral("alpha/b"), QStringLiteral("2"));
            ini.sync();
        }
        std::fprintf(stderr, "fidelity, %s, QSettings: %s\n", what,
                     describe(isSmall ? in : in + "[alpha]\r\nb=2\r\n", QByteArray::fromStdString(readAllPlain(outPath))).c_str());
    }
    std::fprintf(stderr, "fidelity, inih: reads only; it has no way to write a file\n");
}
#endif

} // namespace

BENCHMARK(BM_Baseline_Read)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadObjectList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadObjectList_Changed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadObjectList_Reordered)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Baseline_ReadWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Baseline_ReadWriteSync)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveObject)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RestoreClick)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Engine_Load)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Engine_LoadChangeSave)->Unit(benchmark::kMillisecond)->UseRealTime();
#if LAVRON3_BENCH_PEERS
BENCHMARK(BM_Inih_Parse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SimpleIni_Load)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SimpleIni_LoadChangeSave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QSettings_ReadAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QSettings_ChangeSync)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
#if LAVRON3_BENCH_PEERS
    reportFidelity();
#endif
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
