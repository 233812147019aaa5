// Every program of the Windows build carries its version information
// (Explorer > Properties > Details): the product's Russian name, the
// program's own description and file name, and the project's version.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <windows.h>

// A data-driven test: each row from the _data slot names one executable, and the test slot checks
// that program's version resource.
class TstWinVersion : public QObject
{
    Q_OBJECT
private slots:
    void everyProgramHasItsVersion_data();
    void everyProgramHasItsVersion();
};

namespace {

// A string of the version information's Russian (0419, UTF-16) table.
QString versionString(const QByteArray &info, const QString &key)
{
    void *value = nullptr;
    UINT size = 0;
    // The language and code page are part of the query path, so a program whose strings sit in
    // another table yields empty strings and fails the comparisons.
    const std::wstring path = (QStringLiteral("\\StringFileInfo\\041904B0\\") + key).toStdWString();
    // A missing key or a zero-length value gives an empty string, so QCOMPARE reports an empty
    // actual value instead of reading through a null pointer.
    if (!VerQueryValueW(info.constData(), path.c_str(), &value, &size) || size == 0)
        return {};
    // VerQueryValueW points into info's own buffer, so the text is copied into a QString while
    // info is still alive.
    return QString::fromWCharArray(static_cast<const wchar_t *>(value)).trimmed();
}

} // namespace

// Rows give the file name without ".exe" and the FileDescription that program must carry.
void TstWinVersion::everyProgramHasItsVersion_data()
{
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QString>("description");
    QTest::newRow("lavron3") << "lavron3" << QStringLiteral("Программатор ЛАВРОН-3");
    QTest::newRow("lavron3-cli") << "lavron3-cli" << QStringLiteral("Программатор ЛАВРОН-3: командная строка");
    QTest::newRow("lavron3-report") << "lavron3-report" << QStringLiteral("Программатор ЛАВРОН-3: отчёт по объекту в PDF");
}

void TstWinVersion::everyProgramHasItsVersion()
{
    QFETCH(QString, exe);
    QFETCH(QString, description);
    // The programs are looked for beside the test binary itself.
    const QString path = QDir::toNativeSeparators(
        QDir(QCoreApplication::applicationDirPath()).filePath(exe + QStringLiteral(".exe")));
    QVERIFY2(QFile::exists(path), qPrintable(path));
    const std::wstring file = path.toStdWString();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    QVERIFY2(size > 0, "no version information");
    // This buffer holds the whole resource; the pointers that VerQueryValueW returns stay valid
    // only while it lives.
    QByteArray info(int(size), '\0');
    QVERIFY(GetFileVersionInfoW(file.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT fixedSize = 0;
    // The root block "\\" yields the fixed binary version record, not a string.
    QVERIFY(VerQueryValueW(info.constData(), L"\\", reinterpret_cast<void **>(&fixed), &fixedSize));
    // Only three fields are used: the high and low words of the MS part and the high word of the
    // LS part, so 1.2.3.x gives "1.2.3" whatever x is; for example MS 0x00010002 and LS 0x00030000
    // give "1.2.3".
    const QString fixedVersion = QStringLiteral("%1.%2.%3")
                                     .arg(HIWORD(fixed->dwFileVersionMS))
                                     .arg(LOWORD(fixed->dwFileVersionMS))
                                     .arg(HIWORD(fixed->dwFileVersionLS));
    // LAVRON3_VERSION must be a string literal in this three-part form for the fixed and string
    // versions to compare equal.
    QCOMPARE(fixedVersion, QStringLiteral(LAVRON3_VERSION));
    QCOMPARE(versionString(info, QStringLiteral("ProductName")), QStringLiteral("Программатор ЛАВРОН-3"));
    QCOMPARE(versionString(info, QStringLiteral("FileDescription")), description);
    QCOMPARE(versionString(info, QStringLiteral("FileVersion")), QStringLiteral(LAVRON3_VERSION));
    QCOMPARE(versionString(info, QStringLiteral("ProductVersion")), QStringLiteral(LAVRON3_VERSION));
    // OriginalFilename must include the ".exe" suffix.
    QCOMPARE(versionString(info, QStringLiteral("OriginalFilename")), exe + QStringLiteral(".exe"));
}

QTEST_GUILESS_MAIN(TstWinVersion)
#include "tst_win_version.moc"
