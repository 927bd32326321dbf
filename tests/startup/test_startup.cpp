// Start-up of the main program in a temporary run directory: what a first
// start creates, that a second start creates and writes nothing, and every
// refusal with its message and nothing after it.
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "build_settings.h"
#include "build_settings_values.h"
#include "databases.h"
#include "fake_services.h"
#include "globals.h"
#include "main_window.h"
#include "recorddb/recorddb.h"
#include "startup.h"
#include "text/gbk.h"

using testing_support::FakeServices;
using testing_support::ProgramExit;

namespace {

bool g_pdf_library_present = true;
bool probePdfLibrary(const QString&) { return g_pdf_library_present; }

void touch(const QString& path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

// Every file under the run directory with its size and time, and every
// folder by name (a database's companion files come and go while it is
// open, which touches its folder but no file).
QStringList snapshotOf(const QString& dir)
{
    QStringList entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.isDir())
            entries << info.filePath();
        else
            entries << QStringLiteral("%1 %2 %3").arg(info.filePath()).arg(info.size())
                           .arg(info.lastModified().toMSecsSinceEpoch());
    }
    entries.sort();
    return entries;
}

const QStringList kDatabaseFiles = {
    QStringLiteral("病例数据/个人信息.edb"), QStringLiteral("病例数据/病例信息.edb"), QStringLiteral("病例数据/医师信息.edb"),
    QStringLiteral("快捷短语/主诉.edb"), QStringLiteral("快捷短语/现病史.edb"), QStringLiteral("快捷短语/体格检查.edb"),
    QStringLiteral("快捷短语/既往史.edb"), QStringLiteral("快捷短语/诊断.edb"), QStringLiteral("快捷短语/治疗原则.edb"),
    QStringLiteral("快捷短语/处方.edb")};

}  // namespace

class TestStartup : public QObject {
    Q_OBJECT

private:
    QTemporaryDir* run_ = nullptr;
    QString runDir() const { return run_->path(); }
    QString at(const QString& relative) const { return runDir() + QStringLiteral("/") + relative; }

    // A start of the main program: the created handler of a fresh start window.
    // Gives false when the program ended through the exit command.
    bool start(FakeServices& fake, std::unique_ptr<MainWindow>* keep = nullptr)
    {
        recorddb::db_close_all();
        globals::init_globals();
        globals::state().run_directory = runDir();
        auto window = std::make_unique<MainWindow>();
        bool ended = false;
        try {
            on_main_window_created(*window);
        } catch (const ProgramExit&) {
            ended = true;
        }
        Q_UNUSED(fake);
        if (keep)
            *keep = std::move(window);
        return !ended;
    }

    // Answers the physician request of a first start by recording one
    // physician while the box shows, and closes the physician window.
    void addPhysicianWhenAsked(FakeServices& fake)
    {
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
    }

private slots:
    void initTestCase()
    {
        // No tick of the real update timer may reach a test: start-up takes
        // as long as it takes, and a tick inside the physician window would
        // end the program from inside its event loop.
        hold_update_timer_ticks(true);
    }

    void init()
    {
        run_ = new QTemporaryDir;
        QVERIFY(run_->isValid());
        QVERIFY(QDir::setCurrent(runDir()));
        touch(at(QStringLiteral("qm病例管理系统")));
        touch(at(QStringLiteral("Vellorin.so")));
        g_pdf_library_present = true;
        set_library_probe(probePdfLibrary);
        set_instance_event_name(QStringLiteral("test_startup-%1").arg(QCoreApplication::applicationPid()));
    }

    void cleanup()
    {
        recorddb::db_close_all();
        QDir::setCurrent(QDir::tempPath());
        delete run_;
        run_ = nullptr;
    }

    void firstStartCreatesFoldersDatabasesAndDefaults()
    {
        FakeServices fake;
        addPhysicianWhenAsked(fake);
        std::unique_ptr<MainWindow> window;
        QVERIFY(start(fake, &window));

        for (const char* folder : {"病例数据", "资源数据", "快捷短语"})
            QVERIFY2(QFileInfo(at(QString::fromUtf8(folder))).isDir(), folder);
        for (const QString& file : kDatabaseFiles)
            QVERIFY2(QFileInfo(at(file)).isFile(), qPrintable(file));

        // The physician request is the only message, and the start sound ends it all.
        QCOMPARE(fake.messages.size(), 1);
        QCOMPARE(fake.messages[0].title, QStringLiteral("提示"));
        QCOMPARE(fake.messages[0].icon, ui::Icon::Information);
        QCOMPARE(fake.messages[0].text,
                 QStringLiteral("系统检查到您上未添加医师，您必须添加1位医师以上才可正常使用本系统。"));
        QCOMPARE(fake.sounds, QStringList{at(QStringLiteral("资源数据/音效/启动.WAV"))});
        QCOMPARE(fake.seeds.size(), 1);
        QVERIFY(window->update_timer()->isActive());
        QCOMPARE(window->update_timer()->interval(), 2000);

        // The settings file holds exactly the fifteen defaults, in order, GBK with CR LF.
        QFile ini(at(QStringLiteral("资源数据/qm_setting.ini")));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QString text = gbk::decode(ini.readAll());
        const QString expected = QStringLiteral(
            "[打印内容]\r\n诊疗号=1\r\n主诉=1\r\n现病史=1\r\n体格检查=1\r\n既往史=1\r\n诊断=1\r\n治疗原则=1\r\n"
            "处方=1\r\n医生批注=1\r\n备注=1\r\n诊疗医师=1\r\n就诊日期=1\r\n备注标题类型=0\r\n处方处治标题=【处方】\r\n"
            "自定义打印日期=0\r\n");
        QCOMPARE(text, expected);

        // All ten are open under their aliases, each with its field list.
        for (const databases::Spec& spec : databases::all()) {
            QVERIFY2(recorddb::db_set_current_database(spec.alias), qPrintable(spec.alias));
        }
        QVERIFY(recorddb::db_set_current_database(QStringLiteral("数据3")));
        QCOMPARE(recorddb::db_get_record_count(), 1);
    }

    void databasesAreEncryptedWithThePassword()
    {
        FakeServices fake;
        addPhysicianWhenAsked(fake);
        QVERIFY(start(fake));
        recorddb::db_close_all();
        for (const QString& file : kDatabaseFiles) {
            QFile f(at(file));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            QVERIFY2(!bytes.startsWith("SQLite format 3"), qPrintable(file));
            QVERIFY2(!bytes.contains(QStringLiteral("张医生").toUtf8()), qPrintable(file));
            QVERIFY2(!recorddb::db_open(at(file), QStringLiteral("x"), QString()), qPrintable(file));
            QVERIFY2(!recorddb::db_open(at(file), QStringLiteral("x"), QStringLiteral("another password")),
                     qPrintable(file));
            QVERIFY2(recorddb::db_open(at(file), QStringLiteral("x"), build_settings::database_password()),
                     qPrintable(file));
            recorddb::db_close(QStringLiteral("x"));
        }
    }

    void secondStartCreatesAndWritesNothing()
    {
        {
            FakeServices fake;
            addPhysicianWhenAsked(fake);
            QVERIFY(start(fake));
        }
        recorddb::db_close_all();
        const QStringList before = snapshotOf(runDir());
        FakeServices fake;
        QVERIFY(start(fake));
        recorddb::db_close_all();
        QCOMPARE(snapshotOf(runDir()), before);
        QVERIFY(fake.messages.isEmpty());
        QCOMPARE(fake.sounds.size(), 1);
    }

    void existingSettingsFileIsLeftAlone()
    {
        QDir().mkpath(at(QStringLiteral("资源数据")));
        QFile ini(at(QStringLiteral("资源数据/qm_setting.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(gbk::encode(QStringLiteral("[打印内容]\r\n主诉=0\r\n")));
        ini.close();
        FakeServices fake;
        addPhysicianWhenAsked(fake);
        QVERIFY(start(fake));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QCOMPARE(gbk::decode(ini.readAll()), QStringLiteral("[打印内容]\r\n主诉=0\r\n"));
        QCOMPARE(globals::state().settings_ini_path, at(QStringLiteral("资源数据/qm_setting.ini")));
    }

    void renamedProgramIsRefusedBeforeAnythingIsCreated()
    {
        QFile::remove(at(QStringLiteral("qm病例管理系统")));
        FakeServices fake;
        std::unique_ptr<MainWindow> window;
        QVERIFY(start(fake, &window));  // not the exit command: the window closes
        QVERIFY(window->close_after_creation());
        QCOMPARE(fake.messages.size(), 1);
        QCOMPARE(fake.messages[0].text, QStringLiteral("请不要修改本程序文件名称，原名称：qm病例管理系统"));
        QCOMPARE(fake.messages[0].title, QStringLiteral("警告"));
        QCOMPARE(fake.messages[0].icon, ui::Icon::Error);
        QCOMPARE(QDir(runDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("Vellorin.so")});
        QVERIFY(!window->update_timer()->isActive());
        QVERIFY(fake.sounds.isEmpty());
    }

    void aFolderInPlaceOfTheProgramFileIsRefused()
    {
        QFile::remove(at(QStringLiteral("qm病例管理系统")));
        QVERIFY(QDir().mkdir(at(QStringLiteral("qm病例管理系统"))));
        FakeServices fake;
        std::unique_ptr<MainWindow> window;
        QVERIFY(start(fake, &window));
        QVERIFY(window->close_after_creation());
        QCOMPARE(fake.messages.size(), 1);
        QCOMPARE(fake.messages[0].title, QStringLiteral("警告"));
    }

    void missingLibraries_data()
    {
        QTest::addColumn<bool>("reportLibrary");
        QTest::addColumn<bool>("pdfLibrary");
        QTest::addColumn<QString>("message");
        QTest::newRow("report library") << false << true << QStringLiteral("程序缺少Vellorin.so。\r\n请确保文件存在。");
        QTest::newRow("pdf library") << true << false << QStringLiteral("程序缺少libQt6Pdf.so.6。\r\n请确保文件存在。");
        QTest::newRow("both: only the first") << false << false
                                              << QStringLiteral("程序缺少Vellorin.so。\r\n请确保文件存在。");
    }

    void missingLibraries()
    {
        QFETCH(bool, reportLibrary);
        QFETCH(bool, pdfLibrary);
        QFETCH(QString, message);
        if (!reportLibrary)
            QFile::remove(at(QStringLiteral("Vellorin.so")));
        g_pdf_library_present = pdfLibrary;
        FakeServices fake;
        QVERIFY(!start(fake));
        QCOMPARE(fake.exits, QList<int>{0});
        QCOMPARE(fake.messages.size(), 1);
        QCOMPARE(fake.messages[0].text, message);
        QCOMPARE(fake.messages[0].title, QStringLiteral("错误"));
        QCOMPARE(fake.messages[0].icon, ui::Icon::Error);
        // The folders exist by then, but no database and no settings file.
        QVERIFY(QFileInfo(at(QStringLiteral("病例数据"))).isDir());
        QVERIFY(QDir(at(QStringLiteral("病例数据"))).isEmpty());
        QVERIFY(QDir(at(QStringLiteral("快捷短语"))).isEmpty());
        QVERIFY(QDir(at(QStringLiteral("资源数据"))).isEmpty());
    }

    void aFolderNamedLikeADatabaseCountsAsPresent()
    {
        QVERIFY(QDir().mkpath(at(QStringLiteral("病例数据/个人信息.edb"))));
        FakeServices fake;
        QVERIFY(!start(fake));
        QCOMPARE(fake.messages.size(), 1);
        QCOMPARE(fake.messages[0].text, QStringLiteral("个人数据库打开失败。"));
        QCOMPARE(fake.messages[0].title, QStringLiteral("错误"));
        QVERIFY(QFileInfo(at(QStringLiteral("病例数据/个人信息.edb"))).isDir());
        // The others were created; nothing after the failed open ran.
        QVERIFY(QFileInfo(at(QStringLiteral("病例数据/病例信息.edb"))).isFile());
        QVERIFY(!QFileInfo::exists(at(QStringLiteral("资源数据/qm_setting.ini"))));
        QVERIFY(fake.sounds.isEmpty());
    }

    void aDatabaseThatCannotBeCreatedEndsTheProgram()
    {
        // A file where the phrase folder belongs: the first phrase database
        // cannot be created.
        touch(at(QStringLiteral("快捷短语")));
        FakeServices fake;
        QVERIFY(!start(fake));
        QCOMPARE(fake.messages.size(), 1);
        QCOMPARE(fake.messages[0].text, QStringLiteral("主诉数据库创建失败。\r\n请联系开发者处理。"));
        QCOMPARE(fake.messages[0].icon, ui::Icon::Error);
        // The three before it stay on disk.
        QVERIFY(QFileInfo(at(QStringLiteral("病例数据/医师信息.edb"))).isFile());
    }

    void aDeletedDatabaseIsCreatedAgainAlone()
    {
        {
            FakeServices fake;
            addPhysicianWhenAsked(fake);
            QVERIFY(start(fake));
            recorddb::db_set_current_database(QStringLiteral("数据4"));
            QVERIFY(recorddb::db_add_record({1, 0, QStringLiteral("头痛")}));
        }
        recorddb::db_close_all();
        QVERIFY(QFile::remove(at(QStringLiteral("快捷短语/诊断.edb"))));
        FakeServices fake;
        QVERIFY(start(fake));
        QVERIFY(QFileInfo(at(QStringLiteral("快捷短语/诊断.edb"))).isFile());
        QVERIFY(recorddb::db_set_current_database(QStringLiteral("数据8")));
        QCOMPARE(recorddb::db_get_record_count(), 0);
        QVERIFY(recorddb::db_set_current_database(QStringLiteral("数据4")));
        QCOMPARE(recorddb::db_get_record_count(), 1);
    }

    void aTickWhileThePhysicianWindowShowsIsHeld()
    {
        // The timer ticks inside the physician window's event loop, as it
        // does on a machine where start-up takes longer than two seconds.
        FakeServices fake;
        fake.onMessage = [](const testing_support::MessageRecord& m) {
            if (!m.text.startsWith(QStringLiteral("系统检查到")))
                return;
            recorddb::db_set_current_database(QStringLiteral("数据3"));
            recorddb::db_add_record({QStringLiteral("张医生"), 0, QStringLiteral("13800000000"), QStringLiteral("01"),
                                     QString(), QString()});
            QTimer::singleShot(0, [] {
                if (MainWindow* w = main_window())
                    QMetaObject::invokeMethod(w->update_timer(), "timeout");
                if (QWidget* w = QApplication::activeModalWidget())
                    w->close();
            });
        };
        std::unique_ptr<MainWindow> window;
        QVERIFY(start(fake, &window));
        QVERIFY(fake.exits.isEmpty());
        QVERIFY(fake.started.isEmpty());
        QVERIFY(fake.opened.isEmpty());
        QCOMPARE(fake.messages.size(), 1);  // the physician request only
        QVERIFY(window->update_timer()->isActive());
    }

    void aPasswordInTheEnvironmentChangesNothing()
    {
        {
            FakeServices fake;
            addPhysicianWhenAsked(fake);
            QVERIFY(start(fake));
        }
        recorddb::db_close_all();
        QVERIFY(QFile::remove(at(QStringLiteral("快捷短语/处方.edb"))));

        const QByteArray saved = qgetenv("QM_DB_PASSWORD");
        const bool wasSet = qEnvironmentVariableIsSet("QM_DB_PASSWORD");
        qputenv("QM_DB_PASSWORD", "another password of 29 chars!");
        FakeServices fake;
        const bool started = start(fake);
        recorddb::db_close_all();
        if (wasSet)
            qputenv("QM_DB_PASSWORD", saved);
        else
            qunsetenv("QM_DB_PASSWORD");

        // The program opens its own data and creates the missing database
        // under the same password as the rest.
        QVERIFY(started);
        QVERIFY(fake.messages.isEmpty());
        const QString builtIn = QString::fromUtf8(QM_DB_PASSWORD_VALUE);
        for (const QString& file : kDatabaseFiles) {
            QVERIFY2(recorddb::db_open(at(file), QStringLiteral("x"), builtIn), qPrintable(file));
            recorddb::db_close(QStringLiteral("x"));
        }
    }

    void updateTimerStartsTheUpdater()
    {
        FakeServices fake;
        addPhysicianWhenAsked(fake);
        std::unique_ptr<MainWindow> window;
        QVERIFY(start(fake, &window));
        touch(at(QStringLiteral("升级")));
        on_update_timer();
        QCOMPARE(fake.started, QStringList{QStringLiteral("升级")});
        QVERIFY(!window->update_timer()->isActive());
        QCOMPARE(fake.messages.size(), 1);  // the physician request only
    }

    void missingUpdaterOpensTheMakersAddressAndEnds()
    {
        FakeServices fake;
        addPhysicianWhenAsked(fake);
        std::unique_ptr<MainWindow> window;
        QVERIFY(start(fake, &window));
        fake.messages.clear();
        bool ended = false;
        try {
            on_update_timer();
        } catch (const ProgramExit&) {
            ended = true;
        }
        QVERIFY(ended);
        QVERIFY(fake.started.isEmpty());
        QCOMPARE(fake.messages.size(), 1);
        QCOMPARE(fake.messages[0].text, QStringLiteral("系统丢失更新模块，请下载本程序完整版后在进行运行。"));
        QCOMPARE(fake.messages[0].title, QStringLiteral("提示"));
        QCOMPARE(fake.messages[0].icon, ui::Icon::Error);
        QCOMPARE(fake.opened, QStringList{build_settings::maker_web_address()});
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
