// What start-up leaves on disk for other users of the machine and after a
// start that was cut short: owner-only data folders and files, temporary
// files of a cut start removed, and a database held by another process
// refused with its open message.
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "build_settings.h"
#include "databases.h"
#include "fake_services.h"
#include "globals.h"
#include "main_window.h"
#include "profile/profile.h"
#include "recorddb/recorddb.h"
#include "startup.h"

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>

using testing_support::FakeServices;
using testing_support::ProgramExit;

namespace {

const char* const kHolderVariable = "QM_STARTUP_HOLD_DATABASE";
const char* const kDefaultsVariable = "QM_STARTUP_DEFAULTS_IN";
const char* const kLimitVariable = "QM_STARTUP_DEFAULTS_LIMIT";

bool probePdfLibrary(const QString&) { return true; }

void touch(const QString& path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

int modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// The other process: holds the database open until its input closes.
[[noreturn]] void holdDatabase(const QString& file)
{
    const bool opened = recorddb::db_open(file, QStringLiteral("数据"), build_settings::database_password());
    std::fputs(opened ? "holding\n" : "refused\n", stdout);
    std::fflush(stdout);
    char buffer[16];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
    std::_Exit(0);
}

// The other process: writes the default print settings into the run
// directory with the disk full after the given number of bytes of a file.
[[noreturn]] void writeDefaultsOnAFullDisk(const QString& runDirectory, int bytes)
{
    globals::init_globals();
    globals::state().resource_folder_path = runDirectory + QStringLiteral("/资源数据/");
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{rlim_t(bytes), rlim_t(bytes)};
    setrlimit(RLIMIT_FSIZE, &limit);
    write_default_print_settings();
    std::_Exit(0);
}

const QStringList kPrintKeys = {
    QStringLiteral("诊疗号"), QStringLiteral("主诉"), QStringLiteral("现病史"), QStringLiteral("体格检查"),
    QStringLiteral("既往史"), QStringLiteral("诊断"), QStringLiteral("治疗原则"), QStringLiteral("处方"),
    QStringLiteral("医生批注"), QStringLiteral("备注"), QStringLiteral("诊疗医师"), QStringLiteral("就诊日期"),
    QStringLiteral("备注标题类型"), QStringLiteral("处方处治标题"), QStringLiteral("自定义打印日期")};

}  // namespace

class TestStartupFiles : public QObject {
    Q_OBJECT

private:
    QTemporaryDir* run_ = nullptr;
    QString runDir() const { return run_->path(); }
    QString at(const QString& relative) const { return runDir() + QStringLiteral("/") + relative; }

    // A start of the main program; false when it ended through the exit command.
    bool start(FakeServices& fake)
    {
        recorddb::db_close_all();
        globals::init_globals();
        globals::state().run_directory = runDir();
        auto window = std::make_unique<MainWindow>();
        // The physician request is answered by recording one physician.
        fake.onMessage = [](const testing_support::MessageRecord& m) {
            if (!m.text.startsWith(QStringLiteral("系统检查到")))
                return;
            recorddb::db_set_current_database(QStringLiteral("数据3"));
            recorddb::db_add_record({QStringLiteral("张医生"), 0, QStringLiteral("13800000000"), QStringLiteral("01"),
                                     QString(), QString()});
            QTimer::singleShot(0, [] {
                if (QWidget* w = QApplication::activeModalWidget())
                    w->close();
            });
        };
        try {
            on_main_window_created(*window);
        } catch (const ProgramExit&) {
            return false;
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        // Start-up arms the real update timer; on a loaded machine its tick
        // could come inside the physician window's event loop and end the
        // program there.  The files are what these cases look at, not the tick.
        hold_update_timer_ticks(true);
    }

    void init()
    {
        run_ = new QTemporaryDir;
        QVERIFY(run_->isValid());
        QVERIFY(QDir::setCurrent(runDir()));
        touch(at(QStringLiteral("qm病例管理系统")));
        touch(at(QStringLiteral("Vellorin.so")));
        set_library_probe(probePdfLibrary);
        set_instance_event_name(QStringLiteral("test_startup_files-%1").arg(QCoreApplication::applicationPid()));
    }

    void cleanup()
    {
        recorddb::db_close_all();
        QDir::setCurrent(QDir::tempPath());
        delete run_;
        run_ = nullptr;
    }

    void dataIsForItsOwnerOnly()
    {
        // As a desktop session usually has it: new files readable by all.
        const mode_t previous = ::umask(022);
        FakeServices fake;
        const bool started = start(fake);
        ::umask(previous);
        QVERIFY(started);
        for (const char* folder : {"病例数据", "快捷短语"})
            QCOMPARE(modeOf(at(QString::fromUtf8(folder))), 0700);
        QDirIterator it(runDir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        int databases = 0;
        while (it.hasNext()) {
            const QString file = it.next();
            if (!file.endsWith(QStringLiteral(".edb")))
                continue;
            ++databases;
            QVERIFY2(modeOf(file) == 0600, qPrintable(QStringLiteral("%1: %2").arg(file).arg(modeOf(file), 0, 8)));
        }
        QCOMPARE(databases, 10);
        const QString ini = at(QStringLiteral("资源数据/qm_setting.ini"));
        QCOMPARE(modeOf(ini), 0600);

        // A settings write, as the settings window makes one, keeps it so.
        QVERIFY(QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        QVERIFY(profile::write_ini_value(ini, QStringLiteral("打印内容"), QStringLiteral("主诉"), QStringLiteral("0")));
        QCOMPARE(modeOf(ini), 0600);
    }

    // The defaults written on a disk that fills up midway: all fifteen or
    // none, and a start with space again writes them all.
    void defaultPrintSettingsAreAllOrNone_data()
    {
        QTest::addColumn<int>("bytes");
        for (int bytes : {0, 40, 90, 150, 200, 260, 4096})
            QTest::newRow(qPrintable(QStringLiteral("%1 bytes").arg(bytes))) << bytes;
    }

    void defaultPrintSettingsAreAllOrNone()
    {
        QFETCH(int, bytes);
        QVERIFY(QDir().mkpath(at(QStringLiteral("资源数据"))));
        QProcess writer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kDefaultsVariable), runDir());
        env.insert(QString::fromLatin1(kLimitVariable), QString::number(bytes));
        writer.setProcessEnvironment(env);
        writer.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(writer.waitForFinished(30000));
        QCOMPARE(writer.exitCode(), 0);

        const QString ini = at(QStringLiteral("资源数据/qm_setting.ini"));
        auto keysPresent = [&] {
            int present = 0;
            for (const QString& key : kPrintKeys)
                present += profile::read_ini_value(ini, QStringLiteral("打印内容"), key).isEmpty() ? 0 : 1;
            return present;
        };
        const int written = keysPresent();
        QVERIFY2(written == 0 || written == kPrintKeys.size(), qPrintable(QString::number(written)));
        QCOMPARE(QFileInfo::exists(ini), written > 0);
        if (bytes >= 4096)
            QCOMPARE(written, kPrintKeys.size());

        FakeServices fake;
        QVERIFY(start(fake));
        QCOMPARE(keysPresent(), kPrintKeys.size());
        QCOMPARE(QDir(at(QStringLiteral("资源数据"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("qm_setting.ini")});
    }

    // A first start cut short left temporary files beside two databases
    // and none of the databases: the next start removes them and makes all.
    void theNextStartClearsUpACutFirstStart()
    {
        QVERIFY(QDir().mkpath(at(QStringLiteral("病例数据"))));
        QVERIFY(QDir().mkpath(at(QStringLiteral("快捷短语"))));
        const QStringList leftovers = {
            QStringLiteral("病例数据/个人信息.edb.creating-5k2"), QStringLiteral("病例数据/个人信息.edb.creating-5k2-journal"),
            QStringLiteral("快捷短语/处方.edb.rekey-a1"), QStringLiteral("快捷短语/诊断.edb.creating-q")};
        for (const QString& file : leftovers)
            touch(at(file));
        FakeServices fake;
        QVERIFY(start(fake));
        for (const QString& file : leftovers)
            QVERIFY2(!QFileInfo::exists(at(file)), qPrintable(file));
        for (const databases::Spec& spec : databases::all())
            QVERIFY2(QFileInfo(databases::path_of(spec)).isFile(), qPrintable(spec.file));
        QCOMPARE(QDir(at(QStringLiteral("病例数据"))).entryList(QDir::Files | QDir::Hidden).size(), 3);
        QCOMPARE(QDir(at(QStringLiteral("快捷短语"))).entryList(QDir::Files | QDir::Hidden).size(), 7);
    }

    // Databases that an earlier version left unprotected under their names
    // (a start cut short before the password was set) get the password, and
    // keep what they hold.
    void anUnprotectedDatabaseGetsThePassword()
    {
        QVERIFY(QDir().mkpath(at(QStringLiteral("快捷短语"))));
        const databases::Spec& empty = databases::by_alias(QStringLiteral("数据10"));
        const databases::Spec& holding = databases::by_alias(QStringLiteral("数据4"));
        const QString emptyFile = at(QStringLiteral("快捷短语/") + empty.file);
        const QString holdingFile = at(QStringLiteral("快捷短语/") + holding.file);
        QVERIFY(recorddb::db_create(emptyFile, empty.fields));
        QVERIFY(recorddb::db_create(holdingFile, holding.fields));
        QVERIFY(recorddb::db_open(holdingFile, QStringLiteral("x"), QString()));
        QVERIFY(recorddb::db_add_record({1, 0, QStringLiteral("头痛")}));
        recorddb::db_close_all();

        FakeServices fake;
        QVERIFY(start(fake));
        QCOMPARE(fake.messages.size(), 1);  // the physician request only
        recorddb::db_close_all();
        for (const QString& file : {emptyFile, holdingFile}) {
            QVERIFY2(!recorddb::db_open(file, QStringLiteral("x"), QString()), qPrintable(file));
            QVERIFY2(recorddb::db_open(file, QStringLiteral("x"), build_settings::database_password()), qPrintable(file));
        }
        QCOMPARE(recorddb::db_get_record_count(), 1);
        QCOMPARE(recorddb::db_read(3).toString(), QStringLiteral("头痛"));
    }

    // Another process (another account's copy of the program, on the same
    // run directory) has a database open: this start fails with that
    // database's open message, and the other process keeps it.
    void aDatabaseHeldByAnotherProcessIsRefused()
    {
        {
            FakeServices fake;
            QVERIFY(start(fake));
        }
        recorddb::db_close_all();
        const QString file = at(QStringLiteral("病例数据/病例信息.edb"));
        QProcess holder;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kHolderVariable), file);
        holder.setProcessEnvironment(env);
        holder.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(holder.waitForReadyRead(30000));
        QCOMPARE(holder.readLine(), QByteArray("holding\n"));

        FakeServices fake;
        QVERIFY(!start(fake));
        QCOMPARE(fake.messages.size(), 1);
        QCOMPARE(fake.messages[0].text, QStringLiteral("病例数据库打开失败。"));
        QCOMPARE(fake.messages[0].icon, ui::Icon::Error);
        QCOMPARE(holder.state(), QProcess::Running);

        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(30000));
        QCOMPARE(holder.exitCode(), 0);
        FakeServices again;
        QVERIFY(start(again));
        QVERIFY(again.messages.isEmpty());
    }
};

int main(int argc, char** argv)
{
    const QByteArray defaultsIn = qgetenv(kDefaultsVariable);
    if (!defaultsIn.isEmpty())
        writeDefaultsOnAFullDisk(QString::fromLocal8Bit(defaultsIn), qEnvironmentVariableIntValue(kLimitVariable));
    const QByteArray held = qgetenv(kHolderVariable);
    if (!held.isEmpty())
        holdDatabase(QString::fromLocal8Bit(held));
    QApplication app(argc, argv);
    TestStartupFiles test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_startup_files.moc"
