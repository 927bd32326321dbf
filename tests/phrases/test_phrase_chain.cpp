// The quick-phrase manager and the main program as real processes on a
// desktop of the test's own, driven by keys: the main program hands over to
// 语汇匣, a phrase is added, the window closes and the main program starts
// again over the databases that now hold the phrase, and its picker, opened
// from the complaint box of a new patient, lists the phrase, which picked and
// saved becomes the first visit's complaint; a second start of
// 语汇匣 brings the first to the front; a missing database ends it without
// starting the main program.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

#include "../e2e/run_directory.h"
#include "build_settings.h"
#include "databases.h"
#include "globals.h"
#include "phrase_test_support.h"
#include "recorddb/recorddb.h"
#include "utility.h"
#include "x_session.h"

using phrase_test::Phrase;
using phrase_test::phrasesOf;
using x_session::processesOf;
using x_session::waitFor;

namespace {

const char* const kNamespaceVariable = "QM_TEST_PHRASE_CHAIN_NAMESPACE";

QString s(const char* utf8) { return QString::fromUtf8(utf8); }

bool writeScript(const QString& path, const QByteArray& body)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write("#!/bin/sh\n" + body + "\n");
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void killAll(const QString& programFile)
{
    for (qint64 pid : processesOf(programFile))
        ::kill(pid_t(pid), SIGKILL);
    waitFor([&] { return processesOf(programFile).isEmpty(); }, 10000);
}

// 语汇匣 alone in a run directory, with the seven databases (but the skipped
// one) and a stand-in main program that notes each start in "started".
bool phraseRunDirectory(const QTemporaryDir& dir, const QString& skip = QString())
{
    return dir.isValid() && QFile::copy(QStringLiteral(QM_BUILD_RUN_DIR "/语汇匣"), dir.path() + s("/语汇匣"))
        && phrase_test::createPhraseFolder(dir.path(), skip)
        && writeScript(dir.path() + s("/qm病例管理系统"), "echo started >> \"$(dirname \"$0\")/started\"");
}

}  // namespace

class TestPhraseChain : public QObject {
    Q_OBJECT

private:
    x_session::Desktop desktop_;

    void tabs(int count)
    {
        for (int i = 0; i < count; ++i)
            desktop_.key("Tab");
    }

private slots:
    void initTestCase()
    {
        if (!desktop_.start())
            QSKIP("needs Xvfb and openbox (scripts/packages.txt)");
    }

    void handOverAddAndBack()
    {
        e2e::RunDirectory run;
        QVERIFY(run.ok());
        const QString mainProgram = run.at(s("qm病例管理系统"));
        const QString manager = run.at(s("语汇匣"));
        // The update check starts the updater two seconds after the start; a
        // stand-in keeps it off this desktop.
        QVERIFY(QFile::remove(run.at(s("升级"))));
        QVERIFY(writeScript(run.at(s("升级")), "exit 0"));

        // The databases as a first start leaves them, with one physician.
        globals::init_globals();
        auto& st = globals::state();
        st.data_folder_path = run.at(s("病例数据/"));
        st.phrase_folder_path = run.at(s("快捷短语/"));
        QVERIFY(QDir().mkpath(st.data_folder_path));
        QVERIFY(QDir().mkpath(st.phrase_folder_path));
        create_missing_record_databases();
        QVERIFY(recorddb::db_open(st.data_folder_path + s("医师信息.edb"), s("数据3"),
                                  build_settings::database_password()));
        QVERIFY(recorddb::db_add_record({s("张三"), 0, s("13800000000"), s("01"), QString(), QString()}));
        recorddb::db_close_all();

        QProcess first;
        first.setProcessEnvironment(desktop_.environment());
        first.setWorkingDirectory(QDir::tempPath());
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(mainProgram, {});
        QVERIFY(first.waitForStarted());
        const auto cleanUp = qScopeGuard([&] {
            killAll(mainProgram);
            killAll(manager);
        });

        // 系统设置, then its button 快捷短语设置, by keys alone.
        QVERIFY2(desktop_.waitForActive(s("qm病例管理系统"), first.processId()), qPrintable(desktop_.activeTitle()));
        desktop_.key("Tab");
        desktop_.key("Tab");
        desktop_.key("Tab");
        desktop_.key("Return");
        QVERIFY2(desktop_.waitForActive(s("系统设置"), first.processId()), qPrintable(desktop_.activeTitle()));
        desktop_.key("Tab");
        desktop_.key("Return");

        // The main program ends and 语汇匣 comes up on its own.
        QVERIFY(first.waitForFinished(30000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        QVERIFY2(desktop_.waitForActive(s("快捷短语设置")), qPrintable(desktop_.activeTitle()));
        const QList<qint64> managers = processesOf(manager);
        QCOMPARE(managers.size(), 1);
        QCOMPARE(desktop_.processOf(desktop_.activeWindow()), managers.first());

        // Kind 主诉 and region 头面部 as they open; Tab to the phrase box, type,
        // Tab to 添加, Enter; Enter closes the box that confirms it.
        desktop_.key("Tab");
        desktop_.key("Tab");
        desktop_.type("cough7");
        desktop_.key("Tab");
        desktop_.key("Return");
        QVERIFY2(desktop_.waitForActive(s("恭喜"), managers.first()), qPrintable(desktop_.activeTitle()));
        desktop_.key("Return");
        QVERIFY2(desktop_.waitForActive(s("快捷短语设置"), managers.first()), qPrintable(desktop_.activeTitle()));

        // Closed by its close box: 语汇匣 ends and the main program starts again.
        desktop_.close(desktop_.activeWindow());
        QVERIFY(waitFor([&] { return processesOf(manager).isEmpty(); }));
        QVERIFY(waitFor([&] { return processesOf(mainProgram).size() == 1; }));
        const qint64 second = processesOf(mainProgram).first();
        QVERIFY2(desktop_.waitForActive(s("qm病例管理系统"), second), qPrintable(desktop_.activeTitle()));

        // 新建病例 by keys: a name and a phone, then on to the complaint box.
        desktop_.key("Tab");
        desktop_.key("Tab");
        desktop_.key("Return");
        QVERIFY2(desktop_.waitForActive(s("新建病例"), second), qPrintable(desktop_.activeTitle()));
        desktop_.type("li");
        tabs(5);  // 性别, 年龄, 民族, 婚姻状况, 手机号
        desktop_.type("13612345678");
        tabs(6);  // 身份证号, 家庭住址, 职业, 诊疗号, 诊疗医师, 主诉

        // The context-menu key opens the complaint phrases.  The region tree
        // takes the focus with its first region, 头面部, current; Enter moves
        // on to the phrase list, whose first row is the chosen one; Enter adds
        // it, and 确定添加 hands it back.  Nothing is typed into the picker: all
        // that reaches the complaint box is what the list showed.
        desktop_.key("Menu");
        QVERIFY2(desktop_.waitForActive(s("快捷短语-主诉"), second), qPrintable(desktop_.activeTitle()));
        desktop_.key("Tab");
        desktop_.key("Return");
        desktop_.key("Return");
        desktop_.key("Tab");
        desktop_.key("Return");
        QVERIFY2(desktop_.waitForActive(s("新建病例"), second), qPrintable(desktop_.activeTitle()));

        // From the complaint box to 确定添加: the other case-text boxes, 医生批注,
        // 备注, the date, the hour and the minute; Enter saves.
        tabs(12);
        desktop_.key("Return");
        QVERIFY2(desktop_.waitForActive(s("恭喜"), second), qPrintable(desktop_.activeTitle()));
        desktop_.key("Return");
        QVERIFY2(desktop_.waitForActive(s("qm病例管理系统"), second), qPrintable(desktop_.activeTitle()));
        killAll(mainProgram);

        // The phrase is in the quick-phrase database the main program opens.
        // A database is open in one process at a time, and a killed process
        // lets go of its files a moment after it has left the process list.
        QVERIFY(waitFor([&] {
            return recorddb::db_open(run.at(s("快捷短语/主诉.edb")), s("数据4"), build_settings::database_password());
        }));
        QCOMPARE(phrasesOf(s("数据4")), (QList<Phrase>{{1, 0, s("cough7")}}));
        recorddb::db_close_all();

        // The new patient and its first visit, whose complaint is the phrase
        // picked from the list.
        QVERIFY(waitFor([&] {
            return recorddb::db_open(run.at(s("病例数据/个人信息.edb")), s("数据1"), build_settings::database_password());
        }));
        QCOMPARE(recorddb::db_get_record_count(), 1);
        QVERIFY(recorddb::db_go_to(1));
        QCOMPARE(recorddb::db_read(1).toString(), s("li"));
        QCOMPARE(recorddb::db_read(6).toString(), s("13612345678"));
        const QString caseNumber = recorddb::db_read(10).toString();
        QVERIFY(!caseNumber.isEmpty());
        QVERIFY(waitFor([&] {
            return recorddb::db_open(run.at(s("病例数据/病例信息.edb")), s("数据2"), build_settings::database_password());
        }));
        QCOMPARE(recorddb::db_get_record_count(), 1);
        QVERIFY(recorddb::db_go_to(1));
        QCOMPARE(recorddb::db_read(2).toString(), s("cough7"));
        QCOMPARE(recorddb::db_read(13).toString(), caseNumber);
        recorddb::db_close_all();
    }

    void secondStartBringsTheFirstToTheFront()
    {
        QTemporaryDir dir;
        QVERIFY(phraseRunDirectory(dir));
        const QString manager = dir.path() + s("/语汇匣");
        QProcess first;
        first.setProcessEnvironment(desktop_.environment());
        first.start(manager, {});
        QVERIFY(first.waitForStarted());
        const auto cleanUp = qScopeGuard([&] { killAll(manager); });
        QVERIFY(desktop_.waitForActive(s("快捷短语设置"), first.processId()));
        const auto window = desktop_.activeWindow();
        desktop_.minimize(window);
        QVERIFY2(waitFor([&] { return desktop_.isMinimized(window); }), qPrintable(desktop_.activeTitle()));

        // The copy that the guard finds is the first of that name among the
        // processes: copies of earlier cases must have gone entirely.
        QVERIFY(waitFor([&] { return utility::find_process_id_by_name(s("语汇匣")) == first.processId(); }));
        QProcess second;
        second.setProcessEnvironment(desktop_.environment());
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.start(manager, {});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(desktop_.waitForActive(s("快捷短语设置"), first.processId()), qPrintable(desktop_.activeTitle()));
        QVERIFY(!desktop_.isMinimized(window));
        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY(!QFileInfo::exists(dir.path() + s("/started")));

        // Closed by the user, the first copy starts the main program and ends.
        desktop_.close(desktop_.activeWindow());
        QVERIFY(first.waitForFinished(30000));
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(waitFor([&] { return QFileInfo::exists(dir.path() + s("/started")); }));
    }

    void missingDatabaseEndsWithoutTheMainProgram()
    {
        QTemporaryDir dir;
        QVERIFY(phraseRunDirectory(dir, s("体格检查.edb")));
        QProcess manager;
        manager.setProcessEnvironment(desktop_.environment());
        manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        manager.start(dir.path() + s("/语汇匣"), {});
        QVERIFY(manager.waitForStarted());
        const auto cleanUp = qScopeGuard([&] { killAll(dir.path() + s("/语汇匣")); });
        QVERIFY2(desktop_.waitForActive(s("错误"), manager.processId()), qPrintable(desktop_.activeTitle()));
        desktop_.key("Return");
        QVERIFY2(manager.waitForFinished(30000), qPrintable(desktop_.activeTitle()));
        QCOMPARE(manager.exitStatus(), QProcess::NormalExit);
        QCOMPARE(manager.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(dir.path() + s("/快捷短语/体格检查.edb")));
        QVERIFY(!QFileInfo::exists(dir.path() + s("/started")));
    }
};

int main(int argc, char** argv)
{
    // The single-instance guards hold their names for the whole user: the
    // test runs in a network namespace of its own (whose abstract socket
    // names are its own) where it may make one, so that copies of the
    // programs elsewhere on the machine neither stop nor are stopped by these.
    if (!qEnvironmentVariableIsSet(kNamespaceVariable) && ::geteuid() == 0
        && QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")}) == 0) {
        qputenv(kNamespaceVariable, "1");
        QList<QByteArray> args = {"unshare", "-n", QFile::encodeName(QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath())};
        for (int i = 1; i < argc; ++i)
            args.append(argv[i]);
        std::vector<char*> raw;
        for (QByteArray& a : args)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execvp("unshare", raw.data());
    }
    QApplication app(argc, argv);
    TestPhraseChain test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_phrase_chain.moc"
