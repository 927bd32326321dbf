// The main program's hand-over to the quick-phrase manager: the file test
// by bare name, the seven quick-phrase databases closed before the manager
// starts, and the end of the main program by the exit command.
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "../main/main_window_fixture.h"
#include "databases.h"
#include "fake_services.h"
#include "recorddb/recorddb.h"
#include "system_settings_window.h"
#include "windows.h"

using main_window_testing::RunDirectory;
using testing_support::FakeServices;
using testing_support::ProgramExit;

namespace {

const char* const kChildVariable = "QM_TEST_HANDOVER_CHILD";

QString s(const char* utf8) { return QString::fromUtf8(utf8); }

QStringList openAliases()
{
    QStringList open;
    for (const databases::Spec& spec : databases::all())
        if (recorddb::db_set_current_database(spec.alias))
            open.append(spec.alias);
    return open;
}

const QStringList kAllAliases = {s("数据1"), s("数据2"), s("数据3"), s("数据4"), s("数据5"),
                                 s("数据6"), s("数据7"), s("数据8"), s("数据9"), s("数据10")};

// The child: 窗口_系统设置 open, Enter on its 快捷短语设置 button.  The exit
// command comes from inside the window's event loop, so it writes down what
// the program did and ends this process for real.
[[noreturn]] void runChild()
{
    RunDirectory run;
    QFile manager(run.path() + s("/语汇匣"));
    if (!manager.open(QIODevice::WriteOnly))
        ::_exit(4);
    manager.close();
    FakeServices fake;
    fake.exitReportFile = qEnvironmentVariable(kChildVariable);
    QTimer::singleShot(0, [] {
        QWidget* window = QApplication::activeModalWidget();
        auto* button = window ? window->findChild<QPushButton*>(s("按钮_快捷短语")) : nullptr;
        if (!button)
            ::_exit(5);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return);
    });
    open_system_settings_window();
    // The program went on after the hand-over.
    ::_exit(3);
}

}  // namespace

class TestPhraseHandover : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FakeServices> fake_;

private slots:
    void init() { fake_ = std::make_unique<FakeServices>(); }
    void cleanup() { fake_.reset(); }

    void missingManagerKeepsTheProgramGoing_data()
    {
        QTest::addColumn<bool>("asFolder");
        QTest::newRow("absent") << false;
        QTest::newRow("a folder of that name") << true;
    }

    void missingManagerKeepsTheProgramGoing()
    {
        QFETCH(bool, asFolder);
        RunDirectory run;
        if (asFolder)
            QVERIFY(QDir().mkdir(run.path() + s("/语汇匣")));
        launch_phrase_manager();
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, s("无法找到语汇匣，请在程序目录中检查是否丢失该组件。"));
        QCOMPARE(fake_->messages[0].title, s("错误"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Error);
        QCOMPARE(fake_->messages[0].buttons, ui::Buttons::Ok);
        QVERIFY(fake_->started.isEmpty());
        QVERIFY(fake_->exits.isEmpty());
        QCOMPARE(openAliases(), kAllAliases);
    }

    void buttonWithoutTheManagerKeepsTheWindowOpen()
    {
        RunDirectory run;
        SystemSettingsWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* button = w.findChild<QPushButton*>(s("按钮_快捷短语"));
        QTest::mouseClick(button, Qt::LeftButton);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return);
        // Enter with a modifier does nothing.
        QTest::keyClick(button, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClick(button, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(fake_->messages.size(), 2);
        for (const auto& m : fake_->messages)
            QCOMPARE(m.text, s("无法找到语汇匣，请在程序目录中检查是否丢失该组件。"));
        QVERIFY(w.isVisible());
        QVERIFY(fake_->exits.isEmpty());
        QCOMPARE(openAliases(), kAllAliases);
    }

    void handsOverWithThePhraseDatabasesClosed()
    {
        RunDirectory run;
        QFile manager(run.path() + s("/语汇匣"));
        QVERIFY(manager.open(QIODevice::WriteOnly));
        manager.close();
        // The manager is looked for by bare name in the working directory.
        QVERIFY(QDir::setCurrent(run.path()));

        QVERIFY_THROWS_EXCEPTION(ProgramExit, launch_phrase_manager());
        QCOMPARE(fake_->started, QStringList{s("语汇匣")});
        QCOMPARE(fake_->exits, QList<int>{0});
        QVERIFY(fake_->messages.isEmpty());
        // Only the three record databases are still open.
        QCOMPARE(openAliases(), kAllAliases.mid(0, 3));
    }

    void buttonOfTheSettingsWindowHandsOver()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString report = dir.path() + s("/report.txt");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildVariable), report);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // No message, the exit command and nothing after it.
        QCOMPARE(QString::fromUtf8(file.readAll()), s("exit\t0\n"));
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kChildVariable))
        runChild();
    TestPhraseHandover test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_phrase_handover.moc"
