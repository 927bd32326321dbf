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

}  // namespace backup_testing
