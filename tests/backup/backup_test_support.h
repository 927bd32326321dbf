#pragma once
// What the backup tests share: files of a folder by name and content, and
// the trash kept inside the test's own folders.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace backup_testing {

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Relative path -> content of every file under the folder.
inline QMap<QString, QByteArray> tree(const QString& folder)
{
    QMap<QString, QByteArray> result;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        result.insert(QDir(folder).relativeFilePath(info.filePath()),
                      info.isDir() ? QByteArray("<dir>") : readFile(info.filePath()));
    }
    return result;
}

// The desktop trash of this test run, not the user's.
inline QString useOwnTrash()
{
    static QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    return home.path() + QStringLiteral("/Trash/files");
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// An archive written by python3's zipfile from (name, bytes, unix mode) rows.
inline bool pythonZip(const QString& archive, const QList<std::tuple<QString, QByteArray, int>>& rows)
{
    QString script = QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n");
    for (const auto& [name, bytes, mode] : rows) {
        script += QStringLiteral("i = zipfile.ZipInfo(bytes.fromhex('%1').decode('utf-8'))\n")
                      .arg(QString::fromLatin1(name.toUtf8().toHex()));
        script += QStringLiteral("i.create_system = 3\ni.external_attr = 0o%1 << 16\n").arg(mode, 0, 8);
        script += QStringLiteral("z.writestr(i, bytes.fromhex('%1'))\n").arg(QString::fromLatin1(bytes.toHex()));
    }
    script += QStringLiteral("z.close()\n");
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, archive});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Runs a python3 script with the arguments; true when it ended well.
inline bool pythonRun(const QString& script, const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + arguments);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// An archive of (name, file, MiB of zeros after the file's bytes) rows,
// streamed, so that entries of any size are made without holding them.
// An empty file path gives only the zeros.
inline bool paddedZip(const QString& archive, const QList<std::tuple<QString, QString, int>>& rows)
{
    QStringList arguments{archive};
    for (const auto& [name, file, mebibytes] : rows)
        arguments << name << file << QString::number(mebibytes);
    return pythonRun(QStringLiteral("import sys, zipfile\n"
                                    "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=1)\n"
                                    "a = sys.argv[2:]\n"
                                    "zero = bytes(1 << 20)\n"
                                    "for k in range(0, len(a), 3):\n"
                                    "    i = zipfile.ZipInfo(a[k])\n"
                                    "    i.compress_type = zipfile.ZIP_DEFLATED\n"
                                    "    i.create_system = 3\n"
                                    "    i.external_attr = 0o100600 << 16\n"
                                    "    with z.open(i, 'w', force_zip64=True) as f:\n"
                                    "        if a[k + 1]:\n"
                                    "            f.write(open(a[k + 1], 'rb').read())\n"
                                    "        for _ in range(int(a[k + 2])):\n"
                                    "            f.write(zero)\n"
                                    "z.close()\n"),
                     arguments);
}

// Folders inside the data folder (病例数据 in the run directory), by each
// way a path can lead there: a column "folder", relative to the run
// directory, where 链接 is a link to the data folder.  Whether the last
// part exists is the test's to make.
inline void foldersInsideTheDataFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("the data folder") << QStringLiteral("病例数据");
    QTest::newRow("the data folder, trailing slash") << QStringLiteral("病例数据/");
    QTest::newRow("a folder inside") << QStringLiteral("病例数据/备份");
    QTest::newRow("a link to a folder inside") << QStringLiteral("链接/备份");
    QTest::newRow("through dot-dot") << QStringLiteral("资源数据/../病例数据/备份");
}

}  // namespace backup_testing
