// The main window's destruction: the ten databases closed, then, with the
// backup switched on, the data folder packed into an archive named with the
// date-time text; a backup folder that is gone ends the program after its
// message.
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>

#include "backup/backup.h"
#include "backup_test_support.h"
#include "main_window_fixture.h"
#include "profile/profile.h"
#include "shutdown.h"
#include "zip/zip.h"

using backup_testing::readFile;
using backup_testing::tree;
using main_window_testing::addPatient;
using main_window_testing::Patient;
using main_window_testing::RunDirectory;
using testing_support::FakeServices;
using testing_support::ProgramExit;

namespace {

void setSetting(const QString& key, const QString& value)
{
    QVERIFY(profile::write_ini_value(globals::state().resource_folder_path + QStringLiteral("qm_setting.ini"),
                                     QStringLiteral("数据库"), key, value));
}

bool anyDatabaseOpen()
{
    for (const databases::Spec& spec : databases::all())
        if (recorddb::db_set_current_database(spec.alias))
            return true;
    return false;
}

}  // namespace

class TestAutoBackup : public QObject {
    Q_OBJECT

private slots:
    void archiveNames_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("name");
        QTest::newRow("seconds") << QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))
                                 << "D:/病例备份/qm病例管理数据2024年3月5日14时7分9秒.zip";
        QTest::newRow("full hour") << QDateTime(QDate(2024, 3, 5), QTime(14, 0, 0))
                                   << "D:/病例备份/qm病例管理数据2024年3月5日14时.zip";
        QTest::newRow("no folder") << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 0))
                                   << "/qm病例管理数据2026年12月31日23时59分.zip";
    }

    void archiveNames()
    {
        QFETCH(QDateTime, moment);
        QFETCH(QString, name);
        const QString folder = name.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("D:/病例备份");
        QCOMPARE(backup::archive_path(folder, moment), name);
    }

    // Switched on: one archive of the data folder's record databases, the
    // databases closed first so that it holds their last state; unzip gives
    // back those files.  Whatever else lies in the data folder (a note, a
    // trash folder, a subfolder) stays out: a restore takes exactly the
    // databases.
    void backupOnWritesTheArchive()
    {
        RunDirectory run;
        FakeServices fake;
        fake.clock = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
        addPatient(Patient{.name = QStringLiteral("李四"), .phone = QStringLiteral("139"), .caseNumber = QStringLiteral("0001")});
        const QString data = globals::state().data_folder_path;
        const auto databasesOnly = tree(data);
        QCOMPARE(databasesOnly.size(), 3);
        QVERIFY(backup_testing::writeFile(data + QStringLiteral("笔记.txt"), "note"));
        QVERIFY(backup_testing::writeFile(data + QStringLiteral(".Trash-0/files/旧.edb"), "old"));
        QVERIFY(backup_testing::writeFile(data + QStringLiteral("子目录/照片.jpg"), "photo"));
        const QString backups = run.path() + QStringLiteral("/备份 目录");
        QVERIFY(QDir().mkpath(backups));
        setSetting(QStringLiteral("备份开关"), QStringLiteral("真"));
        setSetting(QStringLiteral("备份目录"), backups);

        on_main_window_destroyed();

        QVERIFY(!anyDatabaseOpen());
        QVERIFY(fake.messages.isEmpty());
        QVERIFY(fake.exits.isEmpty());
        const QString archive = backups + QStringLiteral("/qm病例管理数据2024年3月5日14时7分9秒.zip");
        QCOMPARE(QDir(backups).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(archive).fileName()});
        struct stat st{};
        QCOMPARE(::stat(QFile::encodeName(archive).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);

        QList<zip::Entry> entries;
        QVERIFY(zip::zip_list(archive, &entries));
        QStringList names;
        for (const zip::Entry& e : entries)
            names << e.name;
        names.sort();
        QCOMPARE(names, QStringList({QStringLiteral("个人信息.edb"), QStringLiteral("医师信息.edb"), QStringLiteral("病例信息.edb")}));

        const QString unpacked = run.path() + QStringLiteral("/unzip后");
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-q"), archive, QStringLiteral("-d"), unpacked});
        QVERIFY(unzip.waitForFinished(30000));
        QCOMPARE(unzip.exitCode(), 0);
        QCOMPARE(tree(unpacked), databasesOnly);

        // Every close makes one more archive; none is deleted.  The partial
        // archive of a backup that was cut short goes at the next backup.
        const QString leftover = backups + QStringLiteral("/.qm病例管理数据2024年3月5日14时7分8秒.zip.k9Xq2B");
        QFile partial(leftover);
        QVERIFY(partial.open(QIODevice::WriteOnly) && partial.write("PK\x03\x04 cut short") > 0);
        partial.close();
        open_record_databases();
        fake.clock = fake.clock.addSecs(1);
        on_main_window_destroyed();
        QCOMPARE(QDir(backups).entryList(QDir::Files).size(), 2);
        QVERIFY(!QFileInfo::exists(leftover));
        QCOMPARE(QDir(backups).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    void backupOff_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("present");
        QTest::newRow("off") << "假" << true;
        QTest::newRow("missing") << "" << false;
        QTest::newRow("other text") << "1" << true;
        QTest::newRow("with a blank") << "真 " << true;
    }

    // Anything but exactly "真": no archive, the databases closed all the same.
    void backupOff()
    {
        QFETCH(QString, value);
        QFETCH(bool, present);
        RunDirectory run;
        FakeServices fake;
        const QString backups = run.path() + QStringLiteral("/备份");
        QVERIFY(QDir().mkpath(backups));
        if (present)
            setSetting(QStringLiteral("备份开关"), value);
        setSetting(QStringLiteral("备份目录"), backups);
        on_main_window_destroyed();
        QVERIFY(!anyDatabaseOpen());
        QVERIFY(QDir(backups).isEmpty());
        QVERIFY(fake.messages.isEmpty());
    }

    // The backup folder was removed since it was chosen.
    void missingFolderEndsTheProgram()
    {
        RunDirectory run;
        FakeServices fake;
        setSetting(QStringLiteral("备份开关"), QStringLiteral("真"));
        setSetting(QStringLiteral("备份目录"), run.path() + QStringLiteral("/已删除的目录"));
        QVERIFY_THROWS_EXCEPTION(ProgramExit, on_main_window_destroyed());
        QCOMPARE(fake.messages.size(), 1);
        QCOMPARE(fake.messages[0].text,
                 QStringLiteral("自动备份数据失败，请检查设置的自动备份目录是否存在，或重新设置备份目录。"));
        QCOMPARE(fake.messages[0].title, QStringLiteral("错误"));
        QCOMPARE(fake.messages[0].icon, ui::Icon::Error);
        QCOMPARE(fake.exits, QList<int>{0});
        QVERIFY(!anyDatabaseOpen());
        QVERIFY(!QFileInfo::exists(run.path() + QStringLiteral("/已删除的目录")));
    }

    void backupFolderInsideTheDataFolder_data() { backup_testing::foldersInsideTheDataFolder_data(); }

    // Archives written into the data folder would nest, each holding the
    // earlier ones, and a restore would send them to the trash: the backup
    // is not made and the failure is reported.
    void backupFolderInsideTheDataFolder()
    {
        QFETCH(QString, folder);
        RunDirectory run;
        FakeServices fake;
        const QString data = globals::state().data_folder_path;
        QVERIFY(QDir().mkpath(data + QStringLiteral("备份")));
        QVERIFY(QFile::link(data, run.path() + QStringLiteral("/链接")));
        const auto before = tree(data);
        setSetting(QStringLiteral("备份开关"), QStringLiteral("真"));
        setSetting(QStringLiteral("备份目录"), run.path() + QLatin1Char('/') + folder);
        QVERIFY_THROWS_EXCEPTION(ProgramExit, on_main_window_destroyed());
        QCOMPARE(fake.messages.size(), 1);
        QCOMPARE(fake.messages[0].text,
                 QStringLiteral("自动备份数据失败，请检查设置的自动备份目录是否存在，或重新设置备份目录。"));
        QCOMPARE(fake.exits, QList<int>{0});
        QCOMPARE(tree(data), before);
    }

    // Closing the real main window runs the same handler once.
    void closingTheMainWindowBacksUp()
    {
        RunDirectory run;
        FakeServices fake;
        const QString backups = run.path() + QStringLiteral("/备份");
        QVERIFY(QDir().mkpath(backups));
        setSetting(QStringLiteral("备份开关"), QStringLiteral("真"));
        setSetting(QStringLiteral("备份目录"), backups);
        {
            MainWindow window;
            window.show();
            QVERIFY(window.close());
        }
        QCOMPARE(QDir(backups).entryList(QDir::Files).size(), 1);
        QVERIFY(!anyDatabaseOpen());
    }
};

QTEST_MAIN(TestAutoBackup)
#include "test_auto_backup.moc"
