// The helper module without a display: code-page conversions, file and
// folder tests, folder creation, process lookup, and what every window call
// gives when there is no X display.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "fake_services.h"
#include "process/process.h"
#include "utility.h"

namespace {

// Turns a string of hex digits into the bytes it spells, so rows can state exact byte sequences.
QByteArray hex(const char* digits)
{
    return QByteArray::fromHex(digits);
}

// Sets the working directory for the life of the object.
class WorkingDirectory {
public:
    // Records the current folder before it changes to path, and the destructor goes back to it, so
    // later tests see the folder they started in.
    explicit WorkingDirectory(const QString& path) : previous_(QDir::currentPath()) { QDir::setCurrent(path); }
    ~WorkingDirectory() { QDir::setCurrent(previous_); }

private:
    QString previous_;
};

// Sets or clears an environment variable for the life of the object.
class EnvironmentValue {
public:
    // A null value unsets the variable, while an empty non-null value sets it to empty. had_
    // records whether the variable was set before, so the destructor can either restore the old
    // value, including an empty one, or unset it again.
    EnvironmentValue(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), previous_(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvironmentValue()
    {
        if (had_)
            qputenv(name_, previous_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray previous_;
};

}  // namespace

class UtilityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void ansiBytesToWideBytes_data();
    void ansiBytesToWideBytes();
    void wideBytesToAnsiBytes_data();
    void wideBytesToAnsiBytes();
    void conversionsWithTextCodePage_data();
    void conversionsWithTextCodePage();

    void fileAndFolderTests_data();
    void fileAndFolderTests();
    void createFolderTree_data();
    void createFolderTree();
    void createFolderTreeOnShortPaths_data();
    void createFolderTreeOnShortPaths();

    void findProcessIdByName_data();
    void findProcessIdByName();
    void mainWindowOfMissingProcess();

    void claimedNameStaysWithThisProcess();

    void windowCallsWithoutDisplay_data();
    void windowCallsWithoutDisplay();

private:
    QTemporaryDir temp_;
};

void UtilityTest::initTestCase()
{
    QVERIFY(temp_.isValid());
    // The module must start with result 0, and its default text code page must be 936, which the
    // rows without an explicit code page depend on.
    QCOMPARE(utility::init_utility_module(), 0);
    QCOMPARE(utility::text_code_page, 936);
}

void UtilityTest::ansiBytesToWideBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QByteArray>("wide");

    QTest::newRow("empty") << QByteArray() << 936 << QByteArray();
    // A lone zero byte gives the same empty result as empty input.
    QTest::newRow("only a terminator") << QByteArray(1, '\0') << 936 << QByteArray();
    QTest::newRow("ASCII, with the NUL character") << QByteArray("A") << 936 << hex("41000000");
    QTest::newRow("GBK 中文") << hex("d6d0cec4") << 936 << hex("2d4e87650000");
    QTest::newRow("read up to the first zero byte") << QByteArray("AB\0CD", 5) << 936 << hex("410042000000");
    // Reading stops at the first zero byte, so a zero in front leaves nothing to convert.
    QTest::newRow("zero byte first") << QByteArray("\0AB", 3) << 936 << QByteArray();
    QTest::newRow("GB18030 four-byte character") << hex("8139ee39") << 936 << hex("00340000");
    QTest::newRow("UTF-8 中") << hex("e4b8ad") << 65001 << hex("2d4e0000");
    QTest::newRow("UTF-8 outside the BMP") << hex("f09f9880") << 65001 << hex("3dd800de0000");
    // An unknown code page gives an empty result.
    QTest::newRow("unknown code page") << QByteArray("A") << 4242 << QByteArray();
}

void UtilityTest::ansiBytesToWideBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, codePage);
    QFETCH(QByteArray, wide);
    // The comparison is made on hex, so a failure prints the differing bytes.
    QCOMPARE(utility::ansi_bytes_to_wide_bytes(bytes, codePage).toHex(), wide.toHex());
}

void UtilityTest::wideBytesToAnsiBytes_data()
{
    QTest::addColumn<QByteArray>("wide");
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QByteArray() << 936 << QByteArray();
    QTest::newRow("only a NUL character") << hex("0000") << 936 << QByteArray();
    QTest::newRow("ASCII, no terminator") << hex("41000000") << 936 << QByteArray("A");
    QTest::newRow("input without a NUL character") << hex("4100") << 936 << QByteArray("A");
    QTest::newRow("GBK 中文") << hex("2d4e87650000") << 936 << hex("d6d0cec4");
    QTest::newRow("read up to the first NUL character") << hex("410000004200") << 936 << QByteArray("A");
    // A zero byte inside a character is no terminator.
    QTest::newRow("zero high byte") << hex("41004e000000") << 936 << QByteArray("AN");
    QTest::newRow("UTF-8 中文") << hex("2d4e87650000") << 65001 << hex("e4b8ade69687");
    QTest::newRow("UTF-8 outside the BMP") << hex("3dd800de0000") << 65001 << hex("f09f9880");
    // Characters GBK lacks keep their GB18030 form instead of becoming "?".
    QTest::newRow("CJK extension A, which GBK lacks") << hex("00340000") << 936 << hex("8139ee39");
    QTest::newRow("emoji, which GBK lacks") << hex("3dd800de0000") << 936 << hex("9439fc36");
    // An unknown code page gives empty output here too, not a partial conversion.
    QTest::newRow("unknown code page") << hex("41000000") << 4242 << QByteArray();
}

void UtilityTest::wideBytesToAnsiBytes()
{
    QFETCH(QByteArray, wide);
    QFETCH(int, codePage);
    QFETCH(QByteArray, bytes);
    QCOMPARE(utility::wide_bytes_to_ansi_bytes(wide, codePage).toHex(), bytes.toHex());
    // Both routines must give the same bytes on every row.
    QCOMPARE(utility::wide_to_ansi_with_code_page(wide, codePage).toHex(), bytes.toHex());
}

void UtilityTest::conversionsWithTextCodePage_data()
{
    QTest::addColumn<QString>("routine");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");

    // These routines take no code page and use the module's text code page checked in
    // initTestCase.
    QTest::newRow("text_to_wide_bytes, empty") << "text_to_wide_bytes" << QByteArray() << QByteArray();
    QTest::newRow("text_to_wide_bytes, GBK") << "text_to_wide_bytes" << hex("d6d0cec4") << hex("2d4e87650000");
    QTest::newRow("text_to_wide_bytes, up to the zero byte")
        << "text_to_wide_bytes" << hex("d6d000cec4") << hex("2d4e0000");
    QTest::newRow("wide_to_ansi, empty") << "wide_to_ansi" << QByteArray() << QByteArray();
    QTest::newRow("wide_to_ansi, GBK") << "wide_to_ansi" << hex("2d4e87650000") << hex("d6d0cec4");
    QTest::newRow("text_to_utf8, empty") << "text_to_utf8" << QByteArray() << QByteArray();
    QTest::newRow("text_to_utf8, GBK") << "text_to_utf8" << hex("d6d0cec4") << hex("e4b8ade69687");
    QTest::newRow("text_to_utf8, no terminator kept") << "text_to_utf8" << QByteArray("A\0B", 3) << QByteArray("A");
    QTest::newRow("text_to_utf8, mixed") << "text_to_utf8" << hex("d6d0202e") << hex("e4b8ad202e");
}

void UtilityTest::conversionsWithTextCodePage()
{
    QFETCH(QString, routine);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    QByteArray result;
    // The routine column chooses the function; any other name falls through to text_to_utf8.
    if (routine == QLatin1String("text_to_wide_bytes"))
        result = utility::text_to_wide_bytes(input);
    else if (routine == QLatin1String("wide_to_ansi"))
        result = utility::wide_to_ansi(input);
    else
        result = utility::text_to_utf8(input);
    QCOMPARE(result.toHex(), output.toHex());
}

void UtilityTest::fileAndFolderTests_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("isFile");
    QTest::addColumn<bool>("isFolder");

    QTest::newRow("file") << "病例.txt" << true << false;
    QTest::newRow("folder") << "病例数据" << false << true;
    QTest::newRow("folder with trailing separator") << "病例数据/" << false << true;
    QTest::newRow("missing") << "没有这个" << false << false;
    QTest::newRow("below a file") << "病例.txt/x" << false << false;
    // An empty entry passes a null QString, not the base folder followed by a slash.
    QTest::newRow("empty path") << "" << false << false;
}

void UtilityTest::fileAndFolderTests()
{
    QFETCH(QString, entry);
    QFETCH(bool, isFile);
    QFETCH(bool, isFolder);

    // The same folder and file are made again on every row; mkpath and opening for writing both
    // succeed when they already exist.
    const QString base = temp_.filePath(QStringLiteral("files"));
    QVERIFY(QDir().mkpath(base + QStringLiteral("/病例数据")));
    QFile file(base + QStringLiteral("/病例.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    const QString path = entry.isEmpty() ? QString() : base + QLatin1Char('/') + entry;
    QCOMPARE(utility::file_exists(path), isFile);
    QCOMPARE(utility::folder_exists(path), isFolder);
}

void UtilityTest::createFolderTree_data()
{
    QTest::addColumn<QString>("path");  // below the test's folder
    QTest::addColumn<bool>("relative");  // given relative to the working directory
    QTest::addColumn<bool>("created");
    QTest::addColumn<QStringList>("folders");

    QTest::newRow("three levels below an existing folder")
        << "一/二/三" << false << true << QStringList{"一", "一/二", "一/二/三"};
    // A trailing separator still creates every level; the folders column lists each level that
    // must exist afterwards.
    QTest::newRow("trailing separator") << "病例数据/子/" << false << true << QStringList{"病例数据", "病例数据/子"};
    // A doubled separator creates just the two levels named.
    QTest::newRow("doubled separator") << "a//b" << false << true << QStringList{"a", "a/b"};
    QTest::newRow("existing folder") << "一" << false << true << QStringList{"一"};
    QTest::newRow("relative path") << "r1/r2/r3" << true << true << QStringList{"r1", "r1/r2", "r1/r2/r3"};
    // "文件" is a file made below, so no folder can be created beneath it; the call returns false.
    QTest::newRow("below a file") << "文件/x/y" << false << false << QStringList{};
}

void UtilityTest::createFolderTree()
{
    QFETCH(QString, path);
    QFETCH(bool, relative);
    QFETCH(bool, created);
    QFETCH(QStringList, folders);

    // Each row gets a fresh temporary folder, so no row sees folders left by another.
    QTemporaryDir base;
    QVERIFY(base.isValid());
    QFile file(base.filePath(QStringLiteral("文件")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The working folder becomes base, so the relative row creates its folders inside base.
    WorkingDirectory cwd(base.path());

    // Relative rows pass the path unchanged; the others are made absolute under base.
    QCOMPARE(utility::create_folder_tree(relative ? path : base.filePath(path)), created);
    for (const QString& folder : folders)
        QVERIFY2(QFileInfo(base.filePath(folder)).isDir(), qPrintable(folder));
    if (!created)
        QVERIFY(!QFileInfo::exists(base.filePath(QStringLiteral("文件/x"))));
}

void UtilityTest::createFolderTreeOnShortPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("exists");

    // Paths this short are not created: the result only says whether the path already exists, for
    // example ".." and "/" give true, while "ab", "x" and the empty path give false.
    QTest::newRow("two characters, missing") << "ab" << false;
    QTest::newRow("one character, missing") << "x" << false;
    QTest::newRow("two characters, existing") << ".." << true;
    QTest::newRow("root") << "/" << true;
    QTest::newRow("empty") << "" << false;
}

void UtilityTest::createFolderTreeOnShortPaths()
{
    QFETCH(QString, path);
    QFETCH(bool, exists);

    QTemporaryDir base;
    QVERIFY(base.isValid());
    WorkingDirectory cwd(base.path());
    QCOMPARE(utility::create_folder_tree(path), exists);
    // The working folder stays empty, which shows that none of the short paths created anything.
    QCOMPARE(QDir(base.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void UtilityTest::findProcessIdByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("self");

    const QString own = process::ownProgramFileName();
    QTest::newRow("own file name") << own << true;
    // The lookup ignores case, so the name in capitals or in mixed case still finds this process.
    QTest::newRow("own file name in capitals") << own.toUpper() << true;
    QTest::newRow("own file name in mixed case") << own.left(1).toUpper() + own.mid(1).toLower() << true;
    // Appending this process's pid keeps the name from matching a running program.
    QTest::newRow("unknown name") << "没有这个程序-" + QString::number(QCoreApplication::applicationPid()) << false;
    // A name missing its last character does not match; the lookup gives 0 when nothing matches.
    QTest::newRow("part of the name") << own.left(own.size() - 1) << false;
    QTest::newRow("empty") << "" << false;
}

void UtilityTest::findProcessIdByName()
{
    QFETCH(QString, name);
    QFETCH(bool, self);
    QCOMPARE(utility::find_process_id_by_name(name), self ? QCoreApplication::applicationPid() : qint64(0));
}

void UtilityTest::mainWindowOfMissingProcess()
{
    // A program that is not running gives -1; without a display, the program's own name gives 0
    // instead (see windowCallsWithoutDisplay).
    QCOMPARE(utility::find_process_main_window(QStringLiteral("no-such-program-%1").arg(QCoreApplication::applicationPid())),
             qint64(-1));
}

void UtilityTest::claimedNameStaysWithThisProcess()
{
    const QString name = QStringLiteral("test_utility-青禾-%1").arg(QCoreApplication::applicationPid());
    QVERIFY(utility::claim_instance_name(name));
    // Claiming a name that this process already holds succeeds again.
    QVERIFY(utility::claim_instance_name(name));
    // The guard lets a copy that holds the name go on.
    testing_support::FakeServices fake;
    // The guard returns normally for the holder, and fake records no exit.
    utility::ensure_single_instance(name);
    QVERIFY(fake.exits.isEmpty());
}

void UtilityTest::windowCallsWithoutDisplay_data()
{
    QTest::addColumn<QByteArray>("display");
    // A null value unsets DISPLAY; ":65001" sets a display that no server answers.
    QTest::newRow("DISPLAY unset") << QByteArray();
    QTest::newRow("DISPLAY names no server") << QByteArray(":65001");
}

void UtilityTest::windowCallsWithoutDisplay()
{
    QFETCH(QByteArray, display);
    // DISPLAY is restored when the row ends.
    EnvironmentValue value("DISPLAY", display);

    // With no display, every query gives an empty, false or zero answer for window 1, and the
    // actions below return without effect.
    QVERIFY(x11::topLevelWindows().isEmpty());
    QVERIFY(!x11::isVisible(1));
    QCOMPARE(x11::windowProcessId(1), qint64(0));
    QVERIFY(!x11::hasParentOrOwner(1));
    QVERIFY(!x11::isMinimized(1));
    x11::showOnTop(1);
    x11::restore(1);
    x11::activate(1);
    {
        // A Session can be made and destroyed without a display and still finds no windows.
        x11::Session session;
        QVERIFY(x11::topLevelWindows().isEmpty());
    }

    // The utility wrappers give the same empty answers: window 0 and id 0, and not minimised.
    QCOMPARE(utility::find_top_window_of_process(QCoreApplication::applicationPid()), x11::WindowId(0));
    QCOMPARE(utility::find_process_main_window(process::ownProgramFileName()), qint64(0));
    QVERIFY(!utility::is_window_minimized(1));
    utility::set_window_topmost(1);
    utility::restore_minimized_window(1);
    utility::activate_foreign_window(1);
}

QTEST_MAIN(UtilityTest)
#include "test_utility.moc"
