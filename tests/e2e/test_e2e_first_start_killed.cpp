// A first start of the real program killed at any moment never stops a later
// start: each database it leaves is whole and opens with the password, the
// settings file holds all its defaults or is absent, and the next start
// (with a physician recorded) reaches the main window.
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "build_settings.h"
#include "profile/profile.h"
#include "recorddb/recorddb.h"
#include "run_directory.h"
#include "display_fixture.h"

namespace {

const QString kProgram = QStringLiteral("qm病例管理系统");
const QString kMainTitle = QStringLiteral("qm病例管理系统");

const QStringList kDatabases = {
    QStringLiteral("病例数据/个人信息.edb"), QStringLiteral("病例数据/病例信息.edb"), QStringLiteral("病例数据/医师信息.edb"),
    QStringLiteral("快捷短语/主诉.edb"), QStringLiteral("快捷短语/现病史.edb"), QStringLiteral("快捷短语/体格检查.edb"),
    QStringLiteral("快捷短语/既往史.edb"), QStringLiteral("快捷短语/诊断.edb"), QStringLiteral("快捷短语/治疗原则.edb"),
    QStringLiteral("快捷短语/处方.edb")};

const QList<QPair<QString, QString>> kPrintDefaults = {
    {QStringLiteral("诊疗号"), QStringLiteral("1")}, {QStringLiteral("主诉"), QStringLiteral("1")},
    {QStringLiteral("现病史"), QStringLiteral("1")}, {QStringLiteral("体格检查"), QStringLiteral("1")},
    {QStringLiteral("既往史"), QStringLiteral("1")}, {QStringLiteral("诊断"), QStringLiteral("1")},
    {QStringLiteral("治疗原则"), QStringLiteral("1")}, {QStringLiteral("处方"), QStringLiteral("1")},
    {QStringLiteral("医生批注"), QStringLiteral("1")}, {QStringLiteral("备注"), QStringLiteral("1")},
    {QStringLiteral("诊疗医师"), QStringLiteral("1")}, {QStringLiteral("就诊日期"), QStringLiteral("1")},
    {QStringLiteral("备注标题类型"), QStringLiteral("0")}, {QStringLiteral("处方处治标题"), QStringLiteral("【处方】")},
    {QStringLiteral("自定义打印日期"), QStringLiteral("0")}};

}  // namespace

class TestE2eFirstStartKilled : public QObject {
    Q_OBJECT

    QTemporaryDir run_;
    std::unique_ptr<e2e::XWindows> x_;

    QString at(const QString& relative) const { return run_.path() + QStringLiteral("/") + relative; }

    void startProgram(QProcess& p)
    {
        // A guard name of the test's own: a copy of the program running
        // elsewhere for this user neither meets these starts nor is met.
        p.setProcessEnvironment(e2e::RunDirectory::environment());
        p.setWorkingDirectory(run_.path());
        p.start(at(kProgram), {});
    }

    QString waitForWindow(QProcess& p, const QStringList& wanted)
    {
        return e2e::wait_for_window(*x_, p, wanted, 30000);
    }

    // Starts the program until it shows one of the titles (or an error) and
    // ends it.  A start that ends at once with 0 met another copy of the
    // program under the test's guard name: it is tried again.
    QString reach(const QStringList& wanted)
    {
        QDeadlineTimer deadline(120000);
        QString shown;
        do {
            QProcess p;
            startProgram(p);
            shown = waitForWindow(p, wanted);
            end(p);
        } while (shown == QStringLiteral("ended with 0") && !deadline.hasExpired());
        return shown;
    }

    static void end(QProcess& p)
    {
        p.kill();
        p.waitForFinished(30000);
    }

    // What a first start makes goes, so that the next start is a first one.
    void clearFirstStart()
    {
        QVERIFY(QDir(at(QStringLiteral("病例数据"))).removeRecursively());
        QVERIFY(QDir(at(QStringLiteral("快捷短语"))).removeRecursively());
        for (const QString& name : QDir(at(QStringLiteral("资源数据"))).entryList(QDir::Files | QDir::Hidden))
            QVERIFY(QFile::remove(at(QStringLiteral("资源数据/") + name)));
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display: scripts/test.sh starts Xvfb and sets DISPLAY");
        QVERIFY(run_.isValid());
        e2e::openDisplayAndLayOut(x_, QStringLiteral(QM_BUILD_RUN_DIR "/") + kProgram, run_.path());
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QDir().mkpath(at(QStringLiteral("资源数据"))));
    }

    void killedFirstStartsNeverStopTheNext()
    {
        // How long an uncut first start takes from making its folders to
        // having written its settings (the step after the databases): the
        // kills are spread over that time from the moment the folders show.
        qint64 foldersMs = 0, firstStartMs = 0;
        const QString ini = at(QStringLiteral("资源数据/qm_setting.ini"));
        for (QDeadlineTimer deadline(120000); firstStartMs == 0 && !deadline.hasExpired();) {
            clearFirstStart();
            QProcess first;
            QElapsedTimer clock;
            clock.start();
            startProgram(first);
            while (!QFileInfo::exists(ini) && first.state() != QProcess::NotRunning && clock.elapsed() < 30000) {
                if (foldersMs == 0 && QFileInfo::exists(at(QStringLiteral("病例数据"))))
                    foldersMs = clock.elapsed();
                first.waitForFinished(1);
            }
            if (QFileInfo::exists(ini))
                firstStartMs = clock.elapsed();
            end(first);
        }
        QVERIFY(firstStartMs > 0);
        const qint64 latestUs = std::max<qint64>(firstStartMs - foldersMs, 10) * 1250;
        const QString password = build_settings::database_password();
        const QString physicians = at(QStringLiteral("病例数据/医师信息.edb"));

        constexpr int kKills = 60;
        int noDatabase = 0, partialSets = 0, wholeSets = 0, noSettings = 0, leftovers = 0;
        for (int round = 0; round < kKills; ++round) {
            clearFirstStart();
            {
                QProcess cut;
                startProgram(cut);
                QVERIFY(cut.waitForStarted());
                const QString folder = at(QStringLiteral("病例数据"));
                for (QDeadlineTimer deadline(30000); !QFileInfo::exists(folder) && !deadline.hasExpired();)
                    cut.waitForFinished(1);
                QThread::usleep(quint64(QRandomGenerator::global()->bounded(latestUs)));
                end(cut);
            }

            // Every database under its name is whole and protected.
            int present = 0;
            for (const QString& file : kDatabases) {
                if (!QFileInfo::exists(at(file)))
                    continue;
                ++present;
                QVERIFY2(recorddb::db_open(at(file), QStringLiteral("检查"), password),
                         qPrintable(QStringLiteral("round %1: %2 does not open").arg(round).arg(file)));
                recorddb::db_close_all();
            }
            (present == 0 ? noDatabase : present < kDatabases.size() ? partialSets : wholeSets) += 1;
            for (const char* folder : {"病例数据", "快捷短语"})
                leftovers += int(QDir(at(QString::fromUtf8(folder))).entryList(QDir::Files | QDir::Hidden).size());
            leftovers -= present;
            // The settings hold all their defaults, or there are none yet.
            if (QFileInfo::exists(ini)) {
                for (const auto& [key, value] : kPrintDefaults)
                    QVERIFY2(profile::read_ini_value(ini, QStringLiteral("打印内容"), key) == value,
                             qPrintable(QStringLiteral("round %1: key %2").arg(round).arg(key)));
            } else {
                ++noSettings;
            }

            // A start that gets as far as asking for a physician, when the
            // cut one did not make the physician database.
            if (!QFileInfo::exists(physicians)) {
                const QString shown = reach({QStringLiteral("提示")});
                QVERIFY2(shown == QStringLiteral("提示"), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(shown)));
            }
            QVERIFY(recorddb::db_open(physicians, QStringLiteral("数据3"), password));
            QVERIFY(recorddb::db_add_record({QStringLiteral("张医生"), 0, QStringLiteral("13800000000"),
                                             QStringLiteral("01"), QString(), QString()}));
            recorddb::db_close_all();

            const QString shown = reach({kMainTitle});
            QVERIFY2(shown == kMainTitle, qPrintable(QStringLiteral("round %1: %2").arg(round).arg(shown)));
            // Nothing of ours is left beside the databases.
            for (const char* folder : {"病例数据", "快捷短语"})
                for (const QString& name : QDir(at(QString::fromUtf8(folder))).entryList(QDir::Files | QDir::Hidden))
                    QVERIFY2(name.endsWith(QStringLiteral(".edb")), qPrintable(name));
        }
        qInfo("%d first starts killed up to %lld ms after making their folders left no database %d times, some of them %d "
              "times, all ten %d times; no settings file %d times, all fifteen keys otherwise; %d temporary "
              "files in all, removed by the next start; every next start reached the main window",
              kKills, latestUs / 1000, noDatabase, partialSets, wholeSets, noSettings, leftovers);
    }
};

QTEST_MAIN(TestE2eFirstStartKilled)
#include "test_e2e_first_start_killed.moc"
