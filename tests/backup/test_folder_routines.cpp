// Emptying a folder into the trash: only absolute paths below the root,
// only files directly inside the folder, by pattern.
#include <QtTest>

#include "backup/folder_routines.h"
#include "backup_test_support.h"

using backup_testing::tree;
using backup_testing::writeFile;

// Each test builds its own tree in a QTemporaryDir, so the tests share only the trash folder set
// up once in initTestCase.
class TestFolderRoutines : public QObject {
    Q_OBJECT

private:
    // Trash folder from backup_testing::useOwnTrash; movesFilesNotFolders looks here for the files
    // that the clearing moved.
    QString trash_;

private slots:
    // Runs once before any test, so every clearing in this class sends its files to the same trash
    // folder.
    void initTestCase() { trash_ = backup_testing::useOwnTrash(); }

    void pathTest_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("passes");
        // The root in any number of slashes, relative paths, ".", the empty string and a
        // drive-letter form must all be refused. "//opt//qm/" passes, so doubled separators alone
        // don't fail a path that names a folder below the root.
        QTest::newRow("root") << "/" << false;
        QTest::newRow("root doubled") << "//" << false;
        QTest::newRow("root many") << "////" << false;
        QTest::newRow("relative") << "病例数据/" << false;
        QTest::newRow("dot") << "./" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("windows drive") << "C:\\" << false;
        QTest::newRow("absolute") << "/opt/qm/病例数据/" << true;
        QTest::newRow("doubled separators") << "//opt//qm/" << true;
    }

    void pathTest()
    {
        QFETCH(QString, folder);
        QFETCH(bool, passes);
        QCOMPARE(folder_path_passes(folder), passes);
    }

    void movesFilesNotFolders()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("病例数据"));
        QVERIFY(writeFile(data + QStringLiteral("/个人信息.edb"), "1"));
        QVERIFY(writeFile(data + QStringLiteral("/无扩展名"), "2"));
        QVERIFY(writeFile(data + QStringLiteral("/.隐藏"), "3"));
        QVERIFY(writeFile(data + QStringLiteral("/子目录/里面.edb"), "4"));
        // The folder is given without the trailing slash here and with it in patterns, so both
        // forms are covered.
        clear_folder_contents(data);  // without the trailing "/"
        // The subfolder and the file inside it stay. Only files directly in the folder are moved,
        // and that includes hidden files and files with no extension.
        QCOMPARE(tree(data).keys(), QStringList({QStringLiteral("子目录"), QStringLiteral("子目录/里面.edb")}));
        for (const char* name : {"个人信息.edb", "无扩展名", ".隐藏"})
            QVERIFY2(QFileInfo::exists(trash_ + QStringLiteral("/") + QString::fromUtf8(name)), name);
    }

    void patterns()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("d"));
        for (const char* name : {"a.edb", "b.edb", "c.txt", "d.log"})
            QVERIFY(writeFile(data + QStringLiteral("/") + QString::fromUtf8(name), name));
        // Patterns are joined by "|": a.edb, b.edb and d.log match and go, and c.txt stays.
        clear_folder_contents(data + QStringLiteral("/"), QStringLiteral("*.edb|*.log"));
        QCOMPARE(tree(data).keys(), QStringList{QStringLiteral("c.txt")});
    }

    // A user without a data folder yet still gets a trash, and nothing
    // lands in the working directory.
    void trashMadeWhenMissing()
    {
        QTemporaryDir dir;
        const QString home = dir.filePath(QStringLiteral("新的家/数据"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("d/a.edb")), "a"));
        // The environment variable and the working directory are saved here and put back right
        // after the clearing, before the checks that follow.
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        const QString current = QDir::currentPath();
        // XDG_DATA_HOME points at a folder that doesn't exist yet, so the trash must be created
        // there under Trash/files.
        qputenv("XDG_DATA_HOME", QFile::encodeName(home));
        QVERIFY(QDir::setCurrent(dir.path()));
        clear_folder_contents(dir.filePath(QStringLiteral("d")));
        QDir::setCurrent(current);
        qputenv("XDG_DATA_HOME", saved);
        QVERIFY(QFileInfo::exists(home + QStringLiteral("/Trash/files/a.edb")));
        // A "files" folder in the working directory would show that the trash path had been taken
        // as relative.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("files"))));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("d/a.edb"))));
    }

    void refusesAndDeletesNothing()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(QStringLiteral("keep.edb")), "k"));
        const QString current = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        // Both "." and "" would resolve to the working directory, which holds keep.edb, and the
        // test expects each to be refused.
        clear_folder_contents(QStringLiteral("."));
        clear_folder_contents(QStringLiteral(""));
        QDir::setCurrent(current);
        // A folder that doesn't exist must be a quiet no-op.
        clear_folder_contents(dir.filePath(QStringLiteral("不存在")));
        // keep.edb is still the only entry, so none of the three calls moved anything.
        QCOMPARE(tree(dir.path()).keys(), QStringList{QStringLiteral("keep.edb")});
    }
};

QTEST_MAIN(TestFolderRoutines)
#include "test_folder_routines.moc"
