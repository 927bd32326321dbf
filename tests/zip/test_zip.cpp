// The ZIP facility: archives that other tools list and unpack to the same
// bytes, archives of other tools unpacked, the results 1, 0 and -1, and the
// archives it refuses before writing anything.
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include "zip/zip.h"

namespace {

// Tests the zip facility by checking its archives against zip, unzip and python3's zipfile, each
// run as a child process, and by checking what it writes on disk. Helpers build data folders from
// sampleBytes, which half compress, or randomBytes, which do not, and tree turns a folder into a
// map of relative paths to contents, so a test compares a folder before and after a call in one
// step. pythonZip makes archives with names and entry kinds the facility's own writer never
// produces. SmallDisk mounts a tmpfs of a chosen size, but only when running as root, and tests
// that need it skip otherwise. initTestCase fails the whole run at once if any outside tool is
// missing.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    // Parents are made first so callers can name nested paths directly; a failed mkpath shows up
    // as the open failing. The result is true only if every byte was written, so an empty array
    // writes 0 of 0 and still counts as success.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A failed read gives a marker text rather than empty bytes, so a missing file never compares
    // equal to an expected empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Relative path -> content of every file under the folder; folders as "<dir>".
QMap<QString, QByteArray> tree(const QString& folder)
{
    QMap<QString, QByteArray> result;
    // Hidden is included so dot-named partial files count in comparisons; keys are relative to the
    // folder, so two folders in different places compare equal, and the sorted map makes the
    // comparison independent of listing order.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString rel = QDir(folder).relativeFilePath(info.filePath());
        result.insert(rel, info.isDir() ? QByteArray("<dir>") : readFile(info.filePath()));
    }
    return result;
}

// Bytes that deflate poorly and well, so both paths of the compressor run.
QByteArray sampleBytes(int size, quint32 seed)
{
    QByteArray bytes(size, '\0');
    quint32 x = seed;
    for (int i = 0; i < size; ++i) {
        // Linear congruential step; a fixed seed always gives the same bytes. Every third byte
        // takes the state's top byte, which deflates poorly, and the others cycle through
        // 'a'..'g', which deflates well: i=0 random, i=1 'b', i=2 'c', i=3 random, i=4 'e'.
        x = x * 1664525u + 1013904223u;
        bytes[i] = char(i % 3 == 0 ? (x >> 24) : 'a' + i % 7);
    }
    return bytes;
}

// A data folder like the program's: the databases, companion files, one
// subfolder and an empty file.
void fillDataFolder(const QString& folder)
{
    // QVERIFY here returns only from this helper; the calling test is already marked failed but
    // goes on running. The files cover three sizes, a zero-length file, and a subfolder whose name
    // holds a space.
    QVERIFY(writeFile(folder + QStringLiteral("/个人信息.edb"), sampleBytes(300000, 1)));
    QVERIFY(writeFile(folder + QStringLiteral("/病例信息.edb"), sampleBytes(70000, 2)));
    QVERIFY(writeFile(folder + QStringLiteral("/医师信息.edb"), sampleBytes(5000, 3)));
    QVERIFY(writeFile(folder + QStringLiteral("/医师信息.edb-journal"), QByteArray()));
    QVERIFY(writeFile(folder + QStringLiteral("/子目录/说明 文件.txt"), QByteArray("说明").append('\n')));
}

// code starts at -1 so a process that cannot start, times out or crashes reads as a failure; out
// holds stdout and stderr merged.
struct Run {
    int code = -1;
    QString out;
};

Run run(const QString& program, const QStringList& args, const QString& workingDir = {})
{
    QProcess p;
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Forces a UTF-8 locale so the tools handle and print the Chinese names as UTF-8, which is how
    // out is decoded below.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // After 60 seconds the default Run is returned: code -1 and no output.
    if (!p.waitForFinished(60000))
        return {};
    // A crash gives -1 whatever exitCode reports, so only a normal exit with 0 passes.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// Writes an archive with python3's zipfile from a list of (name, bytes,
// unix mode) rows; for names and kinds our own writer never makes.
bool pythonZip(const QString& archive, const QList<std::tuple<QString, QByteArray, int>>& rows)
{
    // The archive path reaches the script as sys.argv[1], so it never has to be quoted inside the
    // Python source.
    QString script = QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n");
    for (const auto& [name, bytes, mode] : rows) {
        // Names and contents are passed as hex, so quotes, newlines or any other characters in
        // them cannot break the generated Python.
        script += QStringLiteral("i = zipfile.ZipInfo(bytes.fromhex('%1').decode('utf-8'))\n").arg(QString::fromLatin1(name.toUtf8().toHex()));
        // create_system 3 marks the entry as Unix-made, so the top 16 bits of external_attr are
        // read as a Unix mode, printed here in octal: 0100644 is a regular file, 040755 a folder
        // and 0120777 a symbolic link.
        script += QStringLiteral("i.create_system = 3\ni.external_attr = 0o%1 << 16\n").arg(mode, 0, 8);
        script += QStringLiteral("z.writestr(i, bytes.fromhex('%1'))\n").arg(QString::fromLatin1(bytes.toHex()));
    }
    script += QStringLiteral("z.close()\n");
    return run(QStringLiteral("python3"), {QStringLiteral("-c"), script, archive}).code == 0;
}

// A small file system of its own (tmpfs), so that a disk can be full without
// filling the machine's.  Needs root, as CI has; unmounted however the test
// ends.
class SmallDisk {
public:
    // Does nothing unless the process runs as root and the temporary folder exists; mounted_
    // becomes true only when mount exits with 0. For example, 2 gives the option
    // "size=2m,mode=0700".
    explicit SmallDisk(int megabytes)
    {
        if (::geteuid() != 0 || !dir_.isValid())
            return;
        mounted_ = run(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                 QStringLiteral("size=%1m,mode=0700").arg(megabytes), QStringLiteral("tmpfs"),
                                                 dir_.path()})
                       .code
            == 0;
    }
    // The body runs before dir_ is destroyed, so the mount is gone by the time QTemporaryDir
    // removes its folder; only a mount this object made is undone.
    ~SmallDisk()
    {
        if (mounted_)
            run(QStringLiteral("umount"), {dir_.path()});
    }
    bool mounted() const { return mounted_; }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};

// Bytes no compressor shrinks, as enciphered database pages are.
QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, '\0');
    // Xorshift needs a nonzero state, and the +1 gives one even for seed 0 (0 * constant + 1 = 1).
    // Each byte is taken from bits 32 to 39 of the state.
    quint64 x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        bytes[i] = char(x >> 32);
    }
    return bytes;
}

// Each entry's compression method as python3's zipfile reads it.
QString methods(const QString& archive)
{
    // testzip checks every entry's CRC, and a failed assert leaves a traceback in place of the
    // list, so any comparison fails. A result such as "8 8" means both entries are deflated; 0
    // would mean stored.
    return run(QStringLiteral("python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\n"
                               "print(' '.join(str(i.compress_type) for i in z.infolist()))"),
                archive})
        .out.trimmed();
}

}  // namespace

class TestZip : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A QFAIL in initTestCase stops the whole run, so a missing tool is reported once rather
        // than as failures in every test.
        for (const char* tool : {"zip", "unzip", "python3"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QFAIL(qPrintable(QStringLiteral("%1 is missing: scripts/packages.txt installs it").arg(tool)));
    }

    // What we pack, unzip lists under the same (Chinese) names and unpacks
    // to the same bytes; and we unpack it back the same way.
    void ourArchiveReadsAlikeInOtherTools()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("病例数据"));
        fillDataFolder(data);
        // The archive name and its folder hold Chinese text; the folder is made beforehand because
        // a missing archive folder makes zip_compress return 0 (see results_data).
        const QString archive = dir.filePath(QStringLiteral("备份/qm病例管理数据2024年3月5日14时7分9秒.zip"));
        QVERIFY(QDir().mkpath(QFileInfo(archive).absolutePath()));
        QCOMPARE(zip::zip_compress(data, archive), 1);

        // -tq tests every entry quietly; its output is shown if the test fails.
        const Run test = run(QStringLiteral("unzip"), {QStringLiteral("-tq"), archive});
        QVERIFY2(test.code == 0, qPrintable(test.out));
        // -Z1 lists bare names one per line, with the folder entry ending in "/"; the names are
        // sorted because the order of entries is not under test.
        const Run list = run(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive});
        QCOMPARE(list.code, 0);
        QStringList names = list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        names.sort();
        QCOMPARE(names, QStringList({QStringLiteral("个人信息.edb"), QStringLiteral("医师信息.edb"),
                                     QStringLiteral("医师信息.edb-journal"), QStringLiteral("子目录/"),
                                     QStringLiteral("子目录/说明 文件.txt"), QStringLiteral("病例信息.edb")}));

        const QString byUnzip = dir.filePath(QStringLiteral("unzip后"));
        QCOMPARE(run(QStringLiteral("unzip"), {QStringLiteral("-q"), archive, QStringLiteral("-d"), byUnzip}).code, 0);
        QCOMPARE(tree(byUnzip), tree(data));

        // Neither level of this target exists yet, so extraction must create missing parent
        // folders.
        const QString byUs = dir.filePath(QStringLiteral("新/两层"));
        QCOMPARE(zip::zip_extract(archive, byUs), 1);
        QCOMPARE(tree(byUs), tree(data));
        // Deflated, not stored: the repetitive part shrinks.
        QVERIFY(QFileInfo(archive).size() < 300000);
    }

    void archiveOfOtherToolUnpacks()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("源"));
        fillDataFolder(data);
        const QString archive = dir.filePath(QStringLiteral("外来.zip"));
        // zip runs inside the data folder and packs ".", so its entries get relative names, folder
        // entries included; -6 sets the level and q keeps it quiet.
        QCOMPARE(run(QStringLiteral("zip"), {QStringLiteral("-6qr"), archive, QStringLiteral(".")}, data).code, 0);
        const QString target = dir.filePath(QStringLiteral("目标"));
        QCOMPARE(zip::zip_extract(archive, target), 1);
        QCOMPARE(tree(target), tree(data));
    }

    // Archives and unpacked files hold patient data: owner only.
    void filesAreOwnerOnly()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data"));
        fillDataFolder(data);
        const QString archive = dir.filePath(QStringLiteral("a.zip"));
        QVERIFY(writeFile(archive, "old archive"));
        // The old archive is 0604 (owner read and write, others read); the check below shows the
        // replacement does not keep that mode.
        QVERIFY(QFile::setPermissions(archive, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
        QCOMPARE(zip::zip_compress(data, archive), 1);
        struct stat st{};
        QCOMPARE(::stat(QFile::encodeName(archive).constData(), &st), 0);
        // The 0777 mask drops the file-type bits, leaving only the permissions.
        QCOMPARE(int(st.st_mode & 0777), 0600);
        // Nothing but the archive is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.zip")});

        const QString target = dir.filePath(QStringLiteral("t"));
        QCOMPARE(zip::zip_extract(archive, target), 1);
        QCOMPARE(::stat(QFile::encodeName(target + QStringLiteral("/个人信息.edb")).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }

    // An existing file is replaced by the entry, and a link of an entry's
    // name is replaced, not written through.
    void extractionReplacesFilesAndLinks()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data"));
        QVERIFY(writeFile(data + QStringLiteral("/a.edb"), "new a"));
        QVERIFY(writeFile(data + QStringLiteral("/b.edb"), "new b"));
        const QString archive = dir.filePath(QStringLiteral("x.zip"));
        QCOMPARE(zip::zip_compress(data, archive), 1);

        const QString target = dir.filePath(QStringLiteral("t"));
        const QString outside = dir.filePath(QStringLiteral("outside.txt"));
        QVERIFY(writeFile(outside, "keep me"));
        // The old content is longer than "new a", so a rewrite that failed to truncate would leave
        // a tail behind and fail the comparison.
        QVERIFY(writeFile(target + QStringLiteral("/a.edb"), "old a, longer than the new one"));
        // b.edb is a symbolic link to a file outside the target; the final check shows that file
        // is untouched.
        QVERIFY(QFile::link(outside, target + QStringLiteral("/b.edb")));
        QCOMPARE(zip::zip_extract(archive, target), 1);
        QCOMPARE(readFile(target + QStringLiteral("/a.edb")), QByteArray("new a"));
        QCOMPARE(readFile(target + QStringLiteral("/b.edb")), QByteArray("new b"));
        QVERIFY(!QFileInfo(target + QStringLiteral("/b.edb")).isSymLink());
        QCOMPARE(readFile(outside), QByteArray("keep me"));
    }

    void results_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("archive");
        QTest::addColumn<int>("compressed");
        // Expected results: -1 for a missing or empty source or an empty archive path, 0 when the
        // archive cannot be made where named, and 1 for success, even when the source is a single
        // file.
        QTest::newRow("missing source") << "nothing here" << "a.zip" << -1;
        QTest::newRow("empty source") << "" << "a.zip" << -1;
        QTest::newRow("empty archive path") << "data" << "" << -1;
        QTest::newRow("archive folder missing") << "data" << "no such folder/a.zip" << 0;
        QTest::newRow("archive name is a folder") << "data" << "taken" << 0;
        QTest::newRow("single file") << "data/one.edb" << "a.zip" << 1;
    }

    void results()
    {
        QFETCH(QString, source);
        QFETCH(QString, archive);
        QFETCH(int, compressed);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(QStringLiteral("data/one.edb")), "1"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("taken/x"))));
        // Empty strings stay empty instead of turning into the temporary folder's own path, so the
        // empty-argument rows really pass "".
        const auto at = [&](const QString& p) { return p.isEmpty() ? p : dir.filePath(p); };
        QCOMPARE(zip::zip_compress(at(source), at(archive)), compressed);
        if (compressed == 1) {
            QList<zip::Entry> entries;
            QVERIFY(zip::zip_list(at(archive), &entries));
            QCOMPARE(entries.size(), 1);
            QCOMPARE(entries[0].name, QStringLiteral("one.edb"));
        }
        // Every row ends with "taken" still holding only x: a folder with the archive's name is
        // neither replaced nor written into.
        QCOMPARE(tree(dir.filePath(QStringLiteral("taken"))).keys(), QStringList{QStringLiteral("x")});
    }

    void extractionResults_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("extracted");
        // A missing archive gives -1, while an unreadable but present one gives 0 (see
        // refusedArchives); a plain file as target gives 0.
        QTest::newRow("missing archive") << "none.zip" << "t" << -1;
        QTest::newRow("empty archive path") << "" << "t" << -1;
        QTest::newRow("empty target") << "good.zip" << "" << -1;
        QTest::newRow("target is a file") << "good.zip" << "plain.txt" << 0;
        QTest::newRow("good") << "good.zip" << "t" << 1;
    }

    void extractionResults()
    {
        QFETCH(QString, archive);
        QFETCH(QString, target);
        QFETCH(int, extracted);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(QStringLiteral("data/one.edb")), "1"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("plain.txt")), "x"));
        QCOMPARE(zip::zip_compress(dir.filePath(QStringLiteral("data")), dir.filePath(QStringLiteral("good.zip"))), 1);
        const auto at = [&](const QString& p) { return p.isEmpty() ? p : dir.filePath(p); };
        QCOMPARE(zip::zip_extract(at(archive), at(target)), extracted);
        // one.edb appears only in the "good" row; an empty target must not unpack anywhere under
        // the temporary folder.
        QCOMPARE(QFileInfo::exists(dir.filePath(QStringLiteral("t/one.edb"))), extracted == 1);
    }

    // Refused as a whole: nothing is written, inside the target or beside it.
    void refusedArchives_data()
    {
        QTest::addColumn<QString>("kind");
        // kind is either a keyword handled below or a prefix for the second entry's name:
        // "a/../../" gives "a/../../written.txt", which would land in deep/, and "C:" gives
        // "C:written.txt".
        QTest::newRow("not a zip") << "text";
        QTest::newRow("empty file") << "empty";
        QTest::newRow("truncated") << "truncated";
        QTest::newRow("parent folder entry") << "../";
        QTest::newRow("nested parent entry") << "a/../../";
        QTest::newRow("backslash parent entry") << "..\\";
        QTest::newRow("absolute entry") << "/abs";
        QTest::newRow("drive letter entry") << "C:";
        QTest::newRow("link entry") << "link";
    }

    void refusedArchives()
    {
        // Every crafted archive begins with a harmless ok.edb, so passing requires refusing before
        // even that entry is written.
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString archive = dir.filePath(QStringLiteral("bad.zip"));
        const QString target = dir.filePath(QStringLiteral("deep/target"));
        QVERIFY(writeFile(target + QStringLiteral("/existing.edb"), "as it was"));
        const QByteArray payload("would land outside");
        if (kind == QLatin1String("text")) {
            QVERIFY(writeFile(archive, "this is no archive"));
        } else if (kind == QLatin1String("empty")) {
            QVERIFY(writeFile(archive, QByteArray()));
        } else if (kind == QLatin1String("truncated")) {
            QVERIFY(writeFile(dir.filePath(QStringLiteral("src/a.edb")), sampleBytes(50000, 7)));
            const QString whole = dir.filePath(QStringLiteral("whole.zip"));
            QCOMPARE(zip::zip_compress(dir.filePath(QStringLiteral("src")), whole), 1);
            const QByteArray bytes = readFile(whole);
            // Keeping the first two thirds drops the end of the archive, where the central
            // directory lies.
            QVERIFY(writeFile(archive, bytes.left(bytes.size() * 2 / 3)));
        } else if (kind == QLatin1String("link")) {
            QVERIFY(pythonZip(archive, {{QStringLiteral("ok.edb"), "fine", 0100644},
                                        {QStringLiteral("evil"), dir.path().toUtf8(), 0120777}}));
        } else if (kind == QLatin1String("/abs")) {
            QVERIFY(pythonZip(archive, {{QStringLiteral("ok.edb"), "fine", 0100644},
                                        {dir.filePath(QStringLiteral("written.txt")), payload, 0100644}}));
        } else {
            QVERIFY(pythonZip(archive, {{QStringLiteral("ok.edb"), "fine", 0100644},
                                        {kind + QStringLiteral("written.txt"), payload, 0100644}}));
        }
        // The snapshot covers the archive, the target and every place an escaping entry could
        // land, so any created or changed file fails the comparison.
        auto expected = tree(dir.path());
        QCOMPARE(zip::zip_extract(archive, target), 0);
        QCOMPARE(tree(dir.path()), expected);
        QCOMPARE(readFile(target + QStringLiteral("/existing.edb")), QByteArray("as it was"));
    }

    // Damaged entry data: the entries before it are written, then it stops with 0.
    void damagedEntryStops()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(QStringLiteral("src/1.edb")), "first"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("src/2.edb")), sampleBytes(4000, 9)));
        const QString archive = dir.filePath(QStringLiteral("a.zip"));
        QCOMPARE(zip::zip_compress(dir.filePath(QStringLiteral("src")), archive), 1);
        QByteArray bytes = readFile(archive);
        // Flip a byte in the middle of the second entry's compressed data.
        const int second = bytes.indexOf(QByteArray("PK\x03\x04", 4), 4);
        QVERIFY(second > 0);
        // 30 is the fixed size of a local header; the further 104 bytes pass the short name and
        // aim well inside the compressed data of the 4000-byte entry. XOR with 0x5A alters four
        // bits of that byte.
        bytes[second + 30 + 4 + 100] = char(bytes[second + 30 + 4 + 100] ^ 0x5A);
        QVERIFY(writeFile(archive, bytes));
        const QString target = dir.filePath(QStringLiteral("t"));
        QCOMPARE(zip::zip_extract(archive, target), 0);
        // Relies on 1.edb being stored before 2.edb: the first entry is written even though the
        // whole result is 0.
        QCOMPARE(readFile(target + QStringLiteral("/1.edb")), QByteArray("first"));
    }

    // Enciphered files are stored in deflate's plain blocks: the archive is
    // barely larger than them, every entry is still "deflated" (method 8),
    // and other tools read it; compressible files are still deflated.
    void incompressibleFilesAreStored()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data"));
        const QByteArray enciphered = randomBytes(1 << 20, 5);
        const QByteArray text = sampleBytes(1 << 20, 6);
        QVERIFY(writeFile(data + QStringLiteral("/个人信息.edb"), enciphered));
        QVERIFY(writeFile(data + QStringLiteral("/说明.txt"), text));
        const QString archive = dir.filePath(QStringLiteral("a.zip"));
        QCOMPARE(zip::zip_compress(data, archive), 1);
        // Both entries use method 8, deflate, even though one of them could not shrink.
        QCOMPARE(methods(archive), QStringLiteral("8 8"));
        const qint64 size = QFileInfo(archive).size();
        // Below 1 MiB plus 60% of the text, so the text really was compressed.
        QVERIFY2(size < enciphered.size() + text.size() * 6 / 10, qPrintable(QString::number(size)));
        // Bounds the enciphered file's overhead at 0.1%: 1048576 * 1001 / 1000 = 1049624, about
        // 1048 bytes more than the file for all its block headers.
        QVERIFY2(size < enciphered.size() * 1001 / 1000 + text.size(), qPrintable(QString::number(size)));
        QCOMPARE(run(QStringLiteral("unzip"), {QStringLiteral("-tq"), archive}).code, 0);
        const QString target = dir.filePath(QStringLiteral("back"));
        QCOMPARE(zip::zip_extract(archive, target), 1);
        QCOMPARE(tree(target), tree(data));
    }

    // A disk that fills up while the archive is written: failure, nothing
    // left beside, and an older archive of that name as it was.
    void fullDiskFailsTheWholeArchive()
    {
        // 3 MiB of random data cannot fit on a 2 MiB file system even stored, while the
        // 100000-byte older archive can.
        SmallDisk disk(2);
        if (!disk.mounted())
            QSKIP("needs root to mount a small file system");
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data"));
        QVERIFY(writeFile(data + QStringLiteral("/个人信息.edb"), randomBytes(3 << 20, 7)));
        const QString archive = disk.path() + QStringLiteral("/qm病例管理数据.zip");
        const QByteArray older = randomBytes(100000, 8);
        QVERIFY(writeFile(archive, older));
        QCOMPARE(zip::zip_compress(data, archive), 0);
        QCOMPARE(readFile(archive), older);
        // Hidden files are listed too, so a leftover dot-named partial would show up here.
        QCOMPARE(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(archive).fileName()});
    }

    // An archive that would unpack to more than the disk has free (a small
    // archive of a large run of zeros) is refused before anything is
    // written; one that fits unpacks, also where little is free.
    void unpackingIsBoundedByFreeSpace_data()
    {
        QTest::addColumn<int>("diskMegabytes");
        QTest::addColumn<int>("kilobytes");
        QTest::addColumn<int>("result");
        // kilobytes << 10 turns MiB into KiB: 8 << 10 is 8 MiB and 160 << 10 is 160 MiB. As the
        // rows are set, 512 KiB must unpack onto a 2 MiB file system and 1 MiB must not.
        QTest::newRow("fits") << 96 << (8 << 10) << 1;
        QTest::newRow("beyond the free space") << 96 << (160 << 10) << 0;
        QTest::newRow("a small file on a nearly full disk") << 2 << 512 << 1;
        QTest::newRow("beyond the little free space") << 2 << (1 << 10) << 0;
    }

    void unpackingIsBoundedByFreeSpace()
    {
        QFETCH(int, diskMegabytes);
        QFETCH(int, kilobytes);
        QFETCH(int, result);
        SmallDisk disk(diskMegabytes);
        if (!disk.mounted())
            QSKIP("needs root to mount a small file system");
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(data));
        QFile zeros(data + QStringLiteral("/病例信息.edb"));
        // resize fills the file with zeros without writing them, so even the 160 MiB source is
        // quick to make.
        QVERIFY(zeros.open(QIODevice::WriteOnly) && zeros.resize(qint64(kilobytes) << 10));
        zeros.close();
        const QString archive = dir.filePath(QStringLiteral("bomb.zip"));
        QCOMPARE(zip::zip_compress(data, archive), 1);
        // Zeros deflate very well, so the archive stays below 1% of what it unpacks to.
        QVERIFY(QFileInfo(archive).size() < (qint64(kilobytes) << 10) / 100);

        const QString target = disk.path() + QStringLiteral("/target");
        QCOMPARE(zip::zip_extract(archive, target), result);
        const QStringList written = QDir(target).entryList(QDir::Files | QDir::Hidden);
        // result is 0 or 1, so the count checks both cases: one file after success, none after a
        // refusal.
        QCOMPARE(written.size(), result);
    }

    // Partial archives of writers that ended are removed; one still being
    // written (its lock held), other hidden files and real archives stay.
    void abandonedPartialsAreRemoved()
    {
        QTemporaryDir dir;
        // Abandoned partials are hidden names made of the prefix, a date, ".zip." and a
        // six-character suffix. The kept names each differ from that form, by the lock, by not
        // being hidden, by lacking the suffix, by another prefix or by their last part; one
        // further form is a folder.
        const QStringList abandoned = {QStringLiteral(".qm病例管理数据2024年3月5日14时.zip.AbC123"),
                                       QStringLiteral(".qm病例管理数据2024年3月5日14时7分9秒.zip.zz9ZZ9")};
        const QString live = QStringLiteral(".qm病例管理数据2024年3月6日.zip.Live00");
        const QStringList kept = {live, QStringLiteral("qm病例管理数据2024年3月5日14时.zip"),
                                  QStringLiteral(".qm病例管理数据.zip"), QStringLiteral(".other.zip.abcdef"),
                                  QStringLiteral(".qm病例管理数据x.zip.abc")};
        for (const QString& name : abandoned + kept)
            QVERIFY(writeFile(dir.filePath(name), "partial"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral(".qm病例管理数据y.zip.folder"))));
        const int fd = ::open(QFile::encodeName(dir.filePath(live)).constData(), O_RDONLY);
        QVERIFY(fd >= 0);
        // An exclusive flock on the live partial plays a writer still at work; it stays held until
        // close, after the removal has run.
        QCOMPARE(::flock(fd, LOCK_EX), 0);

        // The returned count must equal the number of abandoned files, 2; files that were kept are
        // not counted.
        QCOMPARE(zip::zip_remove_abandoned(dir.path(), QStringLiteral("qm病例管理数据")), abandoned.size());
        ::close(fd);
        // Only files are listed here; the folder that matches the form is checked separately
        // below.
        QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        left.sort();
        QStringList expected = kept;
        expected.sort();
        QCOMPARE(left, expected);
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral(".qm病例管理数据y.zip.folder"))).isDir());
    }

    // Named files only, under their bare names, in the order given; the
    // listing tells each entry's bytes in the archive.  A missing file or a
    // link among them fails the archive, leaving none.
    void namedFilesArePacked()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data"));
        const QByteArray enciphered = randomBytes(1 << 20, 7);
        QVERIFY(writeFile(data + QStringLiteral("/个人信息.edb"), enciphered));
        QVERIFY(writeFile(data + QStringLiteral("/医师信息.edb"), QByteArray(1 << 20, 'z')));
        QVERIFY(writeFile(data + QStringLiteral("/笔记.txt"), "note"));
        QVERIFY(writeFile(data + QStringLiteral("/子目录/照片.jpg"), "photo"));
        const QString archive = dir.filePath(QStringLiteral("a.zip"));
        // The names are given in reverse of their sorted order, so the listing's order shows the
        // given order is kept.
        QCOMPARE(zip::zip_compress_files(data, {QStringLiteral("医师信息.edb"), QStringLiteral("个人信息.edb")}, archive), 1);
        QList<zip::Entry> entries;
        QVERIFY(zip::zip_list(archive, &entries));
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].name, QStringLiteral("医师信息.edb"));
        QCOMPARE(entries[1].name, QStringLiteral("个人信息.edb"));
        // 1 MiB of a single repeated byte must pack to under 64 KiB.
        QVERIFY2(entries[0].packedSize < 64 * 1024, qPrintable(QString::number(entries[0].packedSize)));
        // The enciphered entry's packed size is at least its length and at most 0.1% above it, as
        // stored blocks.
        QVERIFY(entries[1].packedSize >= quint64(enciphered.size()));
        QVERIFY(entries[1].packedSize < quint64(enciphered.size()) * 1001 / 1000);
        const QString target = dir.filePath(QStringLiteral("back"));
        QCOMPARE(zip::zip_extract(archive, target), 1);
        // Only the two named files come back: neither the note nor the subfolder was packed.
        QCOMPARE(tree(target).keys(), QStringList({QStringLiteral("个人信息.edb"), QStringLiteral("医师信息.edb")}));
        QCOMPARE(readFile(target + QStringLiteral("/个人信息.edb")), enciphered);

        // A link with a database-like name that points at the note.
        QVERIFY(QFile::link(data + QStringLiteral("/笔记.txt"), data + QStringLiteral("/链接.edb")));
        // A missing file, a link and a folder each make the whole archive fail, even after a good
        // file.
        for (const QString& name : {QStringLiteral("没有.edb"), QStringLiteral("链接.edb"), QStringLiteral("子目录")}) {
            const QString failed = dir.filePath(QStringLiteral("b.zip"));
            QCOMPARE(zip::zip_compress_files(data, {QStringLiteral("个人信息.edb"), name}, failed), 0);
            // The pattern also matches hidden partials such as ".b.zip.XXXXXX", so nothing of the
            // failed archive may remain.
            QVERIFY(QDir(dir.path()).entryList({QStringLiteral("*b.zip*")}, QDir::Files | QDir::Hidden).isEmpty());
        }
        // An empty list of names counts as bad arguments, -1.
        QCOMPARE(zip::zip_compress_files(data, {}, archive), -1);
    }

    void listShowsKinds()
    {
        QTemporaryDir dir;
        const QString archive = dir.filePath(QStringLiteral("a.zip"));
        // One entry of each kind, in this order: a file, a folder (trailing "/" and mode 040755)
        // and a link (mode 0120777).
        QVERIFY(pythonZip(archive, {{QStringLiteral("个人信息.edb"), "x", 0100644},
                                    {QStringLiteral("sub/"), QByteArray(), 040755},
                                    {QStringLiteral("l"), "target", 0120777}}));
        QList<zip::Entry> entries;
        QVERIFY(zip::zip_list(archive, &entries));
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0].name, QStringLiteral("个人信息.edb"));
        QVERIFY(!entries[0].folder && !entries[0].link);
        QVERIFY(entries[1].folder);
        QVERIFY(entries[2].link);
        QVERIFY(writeFile(archive, "nope"));
        // A file that is no archive makes zip_list return false.
        QVERIFY(!zip::zip_list(archive, &entries));
    }
};

// Q_OBJECT is declared in this .cpp, so the moc output included below is what supplies TestZip's
// meta-object code.
QTEST_MAIN(TestZip)
#include "test_zip.moc"
