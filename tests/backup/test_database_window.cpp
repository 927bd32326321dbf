// 窗口_数据库管理: its controls as designed and as a screen reader meets
// them, the backup switch by click and by space bar, the choice of the
// backup folder, the open-folder buttons, restore (our own archive, and the
// archives it refuses without touching the data folder) and clearing, each
// ending in a restart after which the data is what it should be.
#include <QAccessible>
#include <QDeadlineTimer>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QUrl>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include "backup/backup.h"
#include "backup/clearing.h"
#include "backup/database_window.h"
#include "backup/folder_routines.h"
#include "backup/restart.h"
#include "backup/restore.h"
#include "access_events.h"
#include "backup_test_support.h"
#include "disk_space.h"
#include "ui/controls.h"
#include "ui/text_table.h"
#include "main_window_fixture.h"
#include "process/process.h"
#include "program_files.h"
#include "profile/profile.h"
#include "startup.h"
#include "windows.h"
#include "zip/zip.h"

using backup_testing::pythonZip;
using backup_testing::readFile;
using backup_testing::tree;
using backup_testing::writeFile;
using main_window_testing::addPatient;
using main_window_testing::column;
using main_window_testing::Patient;
using main_window_testing::RunDirectory;
using testing_support::FakeServices;
using testing_support::ProgramExit;

namespace {

struct Terminated {};
[[noreturn]] void throwTerminated()
{
    throw Terminated{};
}

QString iniPath()
{
    return globals::state().resource_folder_path + QStringLiteral("qm_setting.ini");
}

QString setting(const QString& key)
{
    return profile::read_ini_value(iniPath(), QStringLiteral("数据库"), key);
}

void setSetting(const QString& key, const QString& value)
{
    QVERIFY(profile::write_ini_value(iniPath(), QStringLiteral("数据库"), key, value));
}

QCheckBox* backupSwitch(QWidget* w)
{
    return w->findChild<QCheckBox*>(QStringLiteral("选择框_自动备份开关"));
}

QLineEdit* folderBox(QWidget* w)
{
    return w->findChild<QLineEdit*>(QStringLiteral("编辑框_自动备份目录"));
}

QPushButton* button(QWidget* w, const QString& name)
{
    return w->findChild<QPushButton*>(name);
}

// The program's own file in the run directory, so that a restart goes ahead.
void placeProgramFile(const QString& runDir)
{
    QVERIFY(QFile(runDir + QStringLiteral("/") + process::ownProgramFileName()).open(QIODevice::WriteOnly));
}

QString dataFile(const char* name)
{
    return globals::state().data_folder_path + QString::fromUtf8(name);
}

// The program's files that start-up looks for, and a physician, so that a
// start goes straight to the main window.
void prepareAStart(const QString& runDir)
{
    for (const QString& file : {program_files::kMainProgram, QStringLiteral("Vellorin.so")})
        QVERIFY(QFile(runDir + QStringLiteral("/") + file).open(QIODevice::WriteOnly));
    QVERIFY(recorddb::db_set_current_database(QStringLiteral("数据3")));
    QVERIFY(recorddb::db_add_record({QStringLiteral("赵医生"), 0, QStringLiteral("138"), QStringLiteral("01"),
                                     QString(), QString()}));
}

bool pdfLibraryPresent(const QString&)
{
    return true;
}

// A start of the main program in the run directory, as after a restart:
// the names its patient list shows once start-up has run, or what ended it.
// The messages it showed are left in the fake.
QStringList namesListedByTheNextStart(FakeServices& fake)
{
    recorddb::db_close_all();
    const QString runDir = globals::state().run_directory;
    globals::init_globals();
    globals::state().run_directory = runDir;
    fake.messages.clear();
    MainWindow window;
    try {
        on_main_window_created(window);
    } catch (const ProgramExit&) {
        return {QStringLiteral("<ended: %1>").arg(fake.messages.value(0).text)};
    }
    return main_window_testing::listColumn(window.patient_list(), 0);
}

// A process of its own that holds the folder's lock, as a restore at work
// holds its staging folder's, until its input is closed or it is killed.
void holdLock(QProcess& process, const QString& folder)
{
    process.start(QStringLiteral("python3"),
                  {QStringLiteral("-c"),
                   QStringLiteral("import fcntl, os, sys\n"
                                  "fd = os.open(sys.argv[1], os.O_RDONLY)\n"
                                  "fcntl.flock(fd, fcntl.LOCK_EX)\n"
                                  "print('held', flush=True)\n"
                                  "sys.stdin.read()\n"),
                   folder});
    QVERIFY(process.waitForStarted());
    for (QDeadlineTimer deadline(30000); !process.canReadLine() && !deadline.hasExpired();)
        if (!process.waitForReadyRead(1000) && process.state() == QProcess::NotRunning)
            break;
    QCOMPARE(process.readLine(), QByteArray("held\n"));
}

// A database's file with some bytes in its last quarter overwritten.
QByteArray damaged(QByteArray bytes)
{
    const qsizetype at = bytes.size() * 3 / 4;
    for (qsizetype i = at; i < at + 64 && i < bytes.size(); ++i)
        bytes[i] = char(bytes[i] ^ 0x5a);
    return bytes;
}

// Set by main: why the test could not have a mount namespace of its own.
QString g_mountNamespaceError;

// A tmpfs mounted on the folder for the object's life: a second disk.
class MountedDisk {
public:
    explicit MountedDisk(const QString& folder, const QByteArray& size = "512m")
        : m_folder(QFile::encodeName(folder))
    {
        const QByteArray options = "size=" + size + ",mode=0700";
        m_ok = ::mount("tmpfs", m_folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
        if (!m_ok)
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~MountedDisk()
    {
        recorddb::db_close_all();
        if (m_ok)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    MountedDisk(const MountedDisk&) = delete;
    MountedDisk& operator=(const MountedDisk&) = delete;
    bool ok() const { return m_ok; }
    QString error() const { return m_error; }

private:
    QByteArray m_folder;
    bool m_ok = false;
    QString m_error;
};

const Patient kZhang{.name = QStringLiteral("张三"), .phone = QStringLiteral("13800000001"), .caseNumber = QStringLiteral("0001")};
const Patient kLi{.name = QStringLiteral("李四"), .phone = QStringLiteral("13800000002"), .caseNumber = QStringLiteral("0002")};
const Patient kWang{.name = QStringLiteral("王五"), .phone = QStringLiteral("13800000003"), .caseNumber = QStringLiteral("0003")};

// A run directory a restart goes ahead in, with 张三 its one patient, and
// an archive of its data folder as a backup makes it; the databases are
// left closed.
void startWithArchiveOfZhang(const QString& runDir, const QString& archive)
{
    placeProgramFile(runDir);
    prepareAStart(runDir);
    addPatient(kZhang);
    backup::close_record_databases();
    QCOMPARE(zip::zip_compress_files(globals::state().data_folder_path, backup::backed_up_files(), archive), 1);
}

// A restore of the archive chosen in the window, to its verdict: a restore
// restarts the program, a failed one ends it, and each says which (a
// failure by the message given).
void restoreThroughTheWindow(FakeServices& fake, const QString& archive, bool restored,
                             const QString& failure = QStringLiteral("还原失败！"))
{
    fake.chooseNextFile(archive);
    DatabaseWindow w;
    if (restored)
        QVERIFY_THROWS_EXCEPTION(Terminated, w.restore_backup());
    else
        QVERIFY_THROWS_EXCEPTION(ProgramExit, w.restore_backup());
    QCOMPARE(fake.messages.size(), 1);
    QCOMPARE(fake.messages[0].text, restored ? QStringLiteral("还原成功！") : failure);
}

// A folder where the visits' database belongs, made while the databases
// are closed, as no start would open one: no file can move in there.
void visitsDatabaseAsAFolder()
{
    QVERIFY(QFile::remove(dataFile("病例信息.edb")));
    QVERIFY(writeFile(dataFile("病例信息.edb") + QStringLiteral("/里面.txt"), "inside"));
}

// The window on the screen and the active one, as the keyboard reaches it.
bool shownActive(QWidget* w)
{
    w->show();
    if (!QTest::qWaitForWindowExposed(w))
        return false;
    QApplication::setActiveWindow(w);
    return QTest::qWaitForWindowActive(w);
}

}  // namespace

class TestDatabaseWindow : public QObject {
    Q_OBJECT

private:
    QString trash_;

private slots:
    void initTestCase()
    {
        trash_ = backup_testing::useOwnTrash();
        backup::set_terminate_hook(throwTerminated);
        // Starts run here never meet a running copy of the program, a
        // missing PDF library or a tick of the real update timer.
        set_instance_event_name(QStringLiteral("test_database_window-%1").arg(QCoreApplication::applicationPid()));
        set_library_probe(pdfLibraryPresent);
        hold_update_timer_ticks(true);
    }

    void cleanupTestCase() { backup::set_terminate_hook(nullptr); }

    void looksAsDesigned()
    {
        RunDirectory run;
        FakeServices fake;
        DatabaseWindow w;
        QCOMPARE(w.objectName(), QStringLiteral("窗口_数据库管理"));
        QCOMPARE(w.windowTitle(), QString());
        QCOMPARE(w.palette().color(QPalette::Window), QColor(176, 232, 255));
        QCOMPARE(w.size(), QSize(1145 - 16, 659 - 39));
        QCOMPARE(w.minimumSize(), w.maximumSize());
        QVERIFY(!w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(!w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));

        const QList<std::pair<const char*, const char*>> captions = {
            {"按钮_浏览自动备份数据库目录", "浏览"}, {"按钮_还原数据库", "还原备份数据"},
            {"按钮_清空数据库", "清空全部数据"},     {"按钮_打开数据文件夹", "打开数据文件夹"},
            {"按钮_打开备份文件夹", "打开备份文件夹"}, {"按钮_取消", "关闭"},
        };
        for (const auto& [name, caption] : captions) {
            QPushButton* b = button(&w, QString::fromUtf8(name));
            QVERIFY2(b, name);
            QCOMPARE(b->text(), QString::fromUtf8(caption));
        }
        QCOMPARE(backupSwitch(&w)->text(), QStringLiteral("开启自动备份"));
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("透明标签1"))->text(), QStringLiteral("自动备份目录："));
        QVERIFY(folderBox(&w)->isReadOnly());
        auto* hint = w.findChild<QTextEdit*>(QStringLiteral("编辑框_提示"));
        QVERIFY(hint->isReadOnly());
        QCOMPARE(hint->frameShape(), QFrame::NoFrame);
        QCOMPARE(hint->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")),
                 QStringLiteral("提示：\r\n1、自动备份需您设置需要备份的目录且勾选开启自动备份才可以生效。\r\n2、自动备份的目录建议选择除C盘外的其他盘符。\r\n3、如想取消自动备份，将自动备份开关关闭即可取消。\r\n4、自动备份的内容包括患者的个人信息及病例数据，医师数据，不会自动备份快捷短语。如想备份快捷短语请自行去程序的目录下手动复制快捷短语文件夹进行保存。\r\n5、如想还原备份数据，请点击还原备份数据按钮，按照提示浏览您要还原的备份，点击确定后就会还原。\r\n6、如想清空全部数据，请点击清空全部数据按钮，该操作十分危险，如您没做备份，清空数据将会删除全部的医师数据及患者的全部数据。"));
        // Every visible control: 28-pixel text, not bold, inside the window.
        for (QWidget* child : w.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->objectName().isEmpty())
                continue;
            QCOMPARE(child->font().pixelSize(), 28);
            QVERIFY(!child->font().bold());
            QVERIFY2(w.rect().contains(child->geometry()), qPrintable(child->objectName()));
        }
    }

    // What a screen reader reads: names, roles, the folder and the switch's state.
    void accessibleAsUsed()
    {
        RunDirectory run;
        FakeServices fake;
        setSetting(QStringLiteral("备份目录"), QStringLiteral("/srv/病例备份"));
        setSetting(QStringLiteral("备份开关"), QStringLiteral("真"));
        DatabaseWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(folderBox(&w));
        QCOMPARE(box->role(), QAccessible::EditableText);
        QCOMPARE(box->text(QAccessible::Name), QStringLiteral("数据库自动备份目录"));
        QCOMPARE(box->text(QAccessible::Value), QStringLiteral("/srv/病例备份"));
        QVERIFY(box->state().readOnly);
        QVERIFY(!box->state().editable);
        QAccessibleInterface* sw = QAccessible::queryAccessibleInterface(backupSwitch(&w));
        QCOMPARE(sw->role(), QAccessible::CheckBox);
        QCOMPARE(sw->text(QAccessible::Name), QStringLiteral("开启自动备份"));
        QVERIFY(sw->state().checked);
        for (QPushButton* b : w.findChildren<QPushButton*>()) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
            QCOMPARE(a->role(), QAccessible::Button);
            QCOMPARE(a->text(QAccessible::Name), b->text());
        }
        QAccessibleInterface* hint = QAccessible::queryAccessibleInterface(w.findChild<QTextEdit*>(QStringLiteral("编辑框_提示")));
        QCOMPARE(hint->text(QAccessible::Name), QStringLiteral("提示"));
        QVERIFY(hint->state().readOnly);
        // The title bar stays empty; a screen reader still names the window.
        QCOMPARE(w.windowTitle(), QString());
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&w);
        QCOMPARE(window->role(), QAccessible::Dialog);
        QCOMPARE(window->text(QAccessible::Name), QStringLiteral("数据库管理"));
    }

    // Tab visits every input in order and comes round again; none traps it.
    void tabGoesRound()
    {
        RunDirectory run;
        FakeServices fake;
        DatabaseWindow w;
        QVERIFY(shownActive(&w));
        folderBox(&w)->setFocus();
        const QStringList expected = {
            QStringLiteral("按钮_浏览自动备份数据库目录"), QStringLiteral("选择框_自动备份开关"),
            QStringLiteral("按钮_还原数据库"), QStringLiteral("按钮_清空数据库"), QStringLiteral("按钮_打开数据文件夹"),
            QStringLiteral("按钮_打开备份文件夹"), QStringLiteral("编辑框_提示"), QStringLiteral("按钮_取消"),
            QStringLiteral("编辑框_自动备份目录")};
        QStringList visited;
        for (int i = 0; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, expected);
    }

    // The hint cannot be changed, yet the arrow keys move its caret line by
    // line and each move is told, so a screen reader reads it line by line.
    void theHintIsReadLineByLine()
    {
        RunDirectory run;
        FakeServices fake;
        DatabaseWindow w;
        QVERIFY(shownActive(&w));
        auto* hint = w.findChild<QTextEdit*>(QStringLiteral("编辑框_提示"));
        button(&w, QStringLiteral("按钮_打开备份文件夹"))->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), hint);
        testing_support::AccessEventRecorder recorder;
        QVERIFY(recorder.active());
        const QString before = hint->toPlainText();
        QStringList paragraphs;
        int position = hint->textCursor().position();
        for (int i = 0; i < 7; ++i) {
            recorder.clear();
            QTest::keyClick(hint, Qt::Key_Down);
            QVERIFY2(hint->textCursor().position() > position, qPrintable(QStringLiteral("Down %1").arg(i + 1)));
            position = hint->textCursor().position();
            bool told = false;
            for (const testing_support::AccessEvent& e : recorder.of(QAccessible::TextCaretMoved))
                told = told || e.object == hint;
            QVERIFY2(told, qPrintable(QStringLiteral("Down %1").arg(i + 1)));
            const QString paragraph = hint->textCursor().block().text().left(2);
            if (paragraphs.isEmpty() || paragraphs.last() != paragraph)
                paragraphs << paragraph;
        }
        // Line by line through the numbered points, never changing them.
        QCOMPARE(paragraphs.mid(0, 4), (QStringList{QStringLiteral("1、"), QStringLiteral("2、"),
                                                     QStringLiteral("3、"), QStringLiteral("4、")}));
        QCOMPARE(QAccessible::queryAccessibleInterface(hint)->textInterface()->cursorPosition(), position);
        QTest::keyClick(hint, Qt::Key_X);
        QCOMPARE(hint->toPlainText(), before);
        // Tab still leaves it.
        QTest::keyClick(hint, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("按钮_取消"));
    }

    void createdShowsTheSettings_data()
    {
        QTest::addColumn<QString>("switchValue");
        QTest::addColumn<bool>("checked");
        QTest::newRow("on") << "真" << true;
        QTest::newRow("off") << "假" << false;
        QTest::newRow("missing") << "" << false;
        QTest::newRow("other text") << "是" << false;
    }

    void createdShowsTheSettings()
    {
        QFETCH(QString, switchValue);
        QFETCH(bool, checked);
        RunDirectory run;
        FakeServices fake;
        if (!switchValue.isEmpty())
            setSetting(QStringLiteral("备份开关"), switchValue);
        setSetting(QStringLiteral("备份目录"), QStringLiteral("/媒体/备份"));
        DatabaseWindow w;
        QCOMPARE(backupSwitch(&w)->isChecked(), checked);
        QCOMPARE(folderBox(&w)->text(), QStringLiteral("/媒体/备份"));
    }

    void scaledToTheScreenDpi()
    {
        RunDirectory run;
        FakeServices fake;
        globals::state().screen_dpi = 150;
        DatabaseWindow w;
        globals::state().screen_dpi = 100;
        QCOMPARE(w.size(), QSize(qRound((1145 - 16) * 1.5), qRound((659 - 39) * 1.5)));
        QCOMPARE(button(&w, QStringLiteral("按钮_取消"))->font().pixelSize(), 28);
    }

    void switchByClick()
    {
        RunDirectory run;
        FakeServices fake;
        DatabaseWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCheckBox* box = backupSwitch(&w);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(10, box->height() / 2));
        QVERIFY(box->isChecked());
        QCOMPARE(setting(QStringLiteral("备份开关")), QStringLiteral("真"));
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(10, box->height() / 2));
        QVERIFY(!box->isChecked());
        QCOMPARE(setting(QStringLiteral("备份开关")), QStringLiteral("假"));
        QVERIFY(fake.messages.isEmpty());
    }

    void switchBySpaceBar_data()
    {
        QTest::addColumn<bool>("startsOn");
        QTest::newRow("switching on") << false;
        QTest::newRow("switching off") << true;
    }

    void switchBySpaceBar()
    {
        QFETCH(bool, startsOn);
        RunDirectory run;
        FakeServices fake;
        setSetting(QStringLiteral("备份开关"), startsOn ? QStringLiteral("真") : QStringLiteral("假"));
        DatabaseWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCheckBox* box = backupSwitch(&w);
        box->setFocus();
        QTest::keyPress(box, Qt::Key_Space);
        // On the way down the box still shows the old state, and that is stored.
        QCOMPARE(setting(QStringLiteral("备份开关")), startsOn ? QStringLiteral("真") : QStringLiteral("假"));
        QTest::keyRelease(box, Qt::Key_Space);
        QCOMPARE(box->isChecked(), !startsOn);
        QCOMPARE(setting(QStringLiteral("备份开关")), box->isChecked() ? QStringLiteral("真") : QStringLiteral("假"));
        // With a modifier held the key handler does nothing of its own.
        const QString before = setting(QStringLiteral("备份开关"));
        w.on_backup_switch_key(ui::kKeySpace, ui::kModShift);
        QCOMPARE(setting(QStringLiteral("备份开关")), before);
    }

    // How a screen reader or a switch device works the box: through its
    // accessible actions, which change the box without a click.  Each change
    // is stored, and opening the window stores nothing.
    void switchByAccessibleAction_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("toggle") << QAccessibleActionInterface::toggleAction();
        QTest::newRow("press") << QAccessibleActionInterface::pressAction();
    }

    void switchByAccessibleAction()
    {
        QFETCH(QString, action);
        RunDirectory run;
        FakeServices fake;
        setSetting(QStringLiteral("备份开关"), QStringLiteral("真"));
        const QByteArray settingsBefore = readFile(iniPath());
        DatabaseWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(readFile(iniPath()), settingsBefore);
        QCheckBox* box = backupSwitch(&w);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
        QVERIFY(a && a->actionInterface());
        // The action a screen reader offers for a check box.
        QVERIFY(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        for (const bool on : {false, true, false}) {
            a->actionInterface()->doAction(action);
            // A press is a click animated by the toolkit: it lands a moment later.
            QTRY_COMPARE(box->isChecked(), on);
            QCOMPARE(bool(a->state().checked), on);
            QCOMPARE(setting(QStringLiteral("备份开关")), on ? QStringLiteral("真") : QStringLiteral("假"));
        }
        QVERIFY(fake.messages.isEmpty());
    }

    void switchWriteFailureEndsTheProgram()
    {
        RunDirectory run;
        FakeServices fake;
        DatabaseWindow w;
        globals::state().resource_folder_path = run.path() + QStringLiteral("/不存在/");
        {
            // The box as a click leaves it when its handler runs.
            const QSignalBlocker quiet(backupSwitch(&w));
            backupSwitch(&w)->setChecked(true);
        }
        QVERIFY_THROWS_EXCEPTION(ProgramExit, w.toggle_auto_backup());
        QCOMPARE(fake.messages.size(), 1);
        QCOMPARE(fake.messages[0].text, QStringLiteral("写配置项失败。"));
        QCOMPARE(fake.messages[0].title, QStringLiteral("错误"));
        QCOMPARE(fake.messages[0].icon, ui::Icon::Error);
        QCOMPARE(fake.exits, QList<int>{0});
    }

    void chooseFolder_data()
    {
        QTest::addColumn<QString>("chosen");     // relative to the run directory; "" cancels
        QTest::addColumn<bool>("created");
        QTest::newRow("new folder") << "我的 备份" << true;
        QTest::newRow("existing file") << "已有文件.zip" << false;
        QTest::newRow("existing folder") << "已有目录" << false;
        QTest::newRow("missing parent") << "没有/备份" << false;
        QTest::newRow("cancelled") << "" << false;
    }

    void chooseFolder()
    {
        QFETCH(QString, chosen);
        QFETCH(bool, created);
        RunDirectory run;
        FakeServices fake;
        QVERIFY(writeFile(run.path() + QStringLiteral("/已有文件.zip"), "x"));
        QVERIFY(QDir().mkpath(run.path() + QStringLiteral("/已有目录")));
        const QString path = chosen.isEmpty() ? QString() : run.path() + QStringLiteral("/") + chosen;
        fake.chooseNextFile(path);
        DatabaseWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::mouseClick(button(&w, QStringLiteral("按钮_浏览自动备份数据库目录")), Qt::LeftButton);

        QCOMPARE(fake.dialogTitles, QStringList{QStringLiteral("请选择数据库备份目录")});
        QVERIFY(fake.dialogFolders.value(0).endsWith(QStringLiteral("/qm病例管理数据备份")));
        QVERIFY(fake.dialogFilters.value(0).contains(QStringLiteral("*.zip")));
        QVERIFY(fake.dialogFilters.value(0).startsWith(QStringLiteral("备份文件")));
        QVERIFY(w.isVisible());
        QCOMPARE(folderBox(&w)->text(), path);
        if (created) {
            QVERIFY(fake.messages.isEmpty());
            QCOMPARE(setting(QStringLiteral("备份目录")), path);
            struct stat st{};
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
            QVERIFY(S_ISDIR(st.st_mode));
            QCOMPARE(int(st.st_mode & 0777), 0700);
        } else {
            QCOMPARE(setting(QStringLiteral("备份目录")), QString());
            if (!chosen.isEmpty()) {
                QCOMPARE(fake.messages.size(), 1);
                QCOMPARE(fake.messages[0].text,
                         QStringLiteral("创建备份目录失败，请重新选择备份目录。\r\n提示：请不要选择系统目录，推荐选择除C盘外的其他盘符或文档。"));
                QCOMPARE(fake.messages[0].title, QStringLiteral("错误"));
                QCOMPARE(fake.messages[0].icon, ui::Icon::Error);
            } else {
                QVERIFY(fake.messages.isEmpty());
            }
        }
    }

    void chooseFolderInsideTheDataFolder_data() { backup_testing::foldersInsideTheDataFolder_data(); }

    // Archives kept in the data folder would each hold the earlier ones
    // and a restore would send them to the trash: such a folder is refused
    // when it is chosen, nothing is made and the setting keeps its value.
    void chooseFolderInsideTheDataFolder()
    {
        QFETCH(QString, folder);
        RunDirectory run;
        FakeServices fake;
        QVERIFY(QFile::link(globals::state().data_folder_path, run.path() + QStringLiteral("/链接")));
        const auto before = tree(globals::state().data_folder_path);
        const QString path = run.path() + QStringLiteral("/") + folder;
        fake.chooseNextFile(path);
        DatabaseWindow w;
        w.choose_backup_folder();
        QCOMPARE(fake.messages.size(), 1);
        QCOMPARE(fake.messages[0].text,
                 QStringLiteral("备份目录不能位于数据文件夹（病例数据）之内，请重新选择备份目录。"));
        QCOMPARE(fake.messages[0].title, QStringLiteral("错误"));
        QCOMPARE(fake.messages[0].icon, ui::Icon::Error);
        QVERIFY(fake.exits.isEmpty());
        QCOMPARE(setting(QStringLiteral("备份目录")), QString());
        QCOMPARE(tree(globals::state().data_folder_path), before);
    }

    void chooseFolderWhenOneIsSet_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("keep it") << int(ui::Answer::Cancel);
        QTest::newRow("change it") << int(ui::Answer::Ok);
    }

    void chooseFolderWhenOneIsSet()
    {
        QFETCH(int, answer);
        RunDirectory run;
        FakeServices fake;
        const QString old = run.path() + QStringLiteral("/旧备份");
        QVERIFY(QDir().mkpath(old));
        setSetting(QStringLiteral("备份目录"), old);
        const QString fresh = run.path() + QStringLiteral("/新备份");
        fake.answerNext(ui::Answer(answer));
        fake.chooseNextFile(fresh);
        DatabaseWindow w;
        w.choose_backup_folder();
        QCOMPARE(fake.messages.size(), 1);
        QCOMPARE(fake.messages[0].text, QStringLiteral("您现有的备份目录为： ") + old + QStringLiteral("\r\n您确定要更换备份目录吗？"));
        QCOMPARE(fake.messages[0].title, QStringLiteral("信息："));
        QCOMPARE(fake.messages[0].icon, ui::Icon::Question);
        QCOMPARE(fake.messages[0].buttons, ui::Buttons::OkCancel);
        const bool changed = ui::Answer(answer) == ui::Answer::Ok;
        QCOMPARE(fake.dialogTitles.size(), changed ? 1 : 0);
        QCOMPARE(setting(QStringLiteral("备份目录")), changed ? fresh : old);
        QCOMPARE(folderBox(&w)->text(), changed ? fresh : old);
        QVERIFY(QFileInfo(old).isDir());  // the old folder and its archives stay
    }

    void chooseFolderWriteFailureEndsTheProgram()
    {
        RunDirectory run;
        FakeServices fake;
        DatabaseWindow w;
        globals::state().resource_folder_path = run.path() + QStringLiteral("/不存在/");
        fake.chooseNextFile(run.path() + QStringLiteral("/备份"));
        QVERIFY_THROWS_EXCEPTION(ProgramExit, w.choose_backup_folder());
        QCOMPARE(fake.messages.size(), 1);
        QCOMPARE(fake.messages[0].text, QStringLiteral("备份目录配置文件书写失败。"));
        QCOMPARE(fake.messages[0].title, QStringLiteral("错误"));
        QCOMPARE(fake.exits, QList<int>{0});
    }

    // Both buttons by Enter alone; the window stays open.
    void openFoldersByKeyboard()
    {
        RunDirectory run;
        FakeServices fake;
        setSetting(QStringLiteral("备份目录"), QStringLiteral("/srv/备份"));
        DatabaseWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::keyClick(button(&w, QStringLiteral("按钮_打开数据文件夹")), Qt::Key_Return);
        QTest::keyClick(button(&w, QStringLiteral("按钮_打开备份文件夹")), Qt::Key_Enter);
        QTest::keyClick(button(&w, QStringLiteral("按钮_打开备份文件夹")), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(fake.opened, QStringList({globals::state().data_folder_path, QStringLiteral("/srv/备份")}));
        QVERIFY(w.isVisible());
        QVERIFY(fake.messages.isEmpty());
    }

    void closes_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("click") << "click";
        QTest::newRow("enter") << "enter";
        QTest::newRow("esc") << "esc";
    }

    void closes()
    {
        QFETCH(QString, how);
        RunDirectory run;
        FakeServices fake;
        setSetting(QStringLiteral("备份开关"), QStringLiteral("假"));
        const QByteArray settingsBefore = readFile(iniPath());
        DatabaseWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QPushButton* cancel = button(&w, QStringLiteral("按钮_取消"));
        if (how == QLatin1String("click"))
            QTest::mouseClick(cancel, Qt::LeftButton);
        else if (how == QLatin1String("enter"))
            QTest::keyClick(cancel, Qt::Key_Return);
        else
            QTest::keyClick(folderBox(&w), Qt::Key_Escape);
        QVERIFY(!w.isVisible());
        QCOMPARE(readFile(iniPath()), settingsBefore);
    }

    // The settings window's button opens this window modally.
    void openedFromTheSettingsButton()
    {
        RunDirectory run;
        FakeServices fake;
        QString seen;
        QTimer::singleShot(0, [&seen] {
            QWidget* modal = QApplication::activeModalWidget();
            seen = modal ? modal->objectName() : QString();
            if (modal)
                QTest::keyClick(modal, Qt::Key_Escape);
        });
        open_database_window();
        QCOMPARE(seen, QStringLiteral("窗口_数据库管理"));
    }

    void restoreCancelledChangesNothing()
    {
        RunDirectory run;
        FakeServices fake;
        setSetting(QStringLiteral("备份目录"), QStringLiteral("/srv/备份"));
        const auto before = tree(globals::state().data_folder_path);
        DatabaseWindow w;
        w.restore_backup();
        QCOMPARE(fake.dialogTitles, QStringList{QStringLiteral("请选择备份文件")});
        QCOMPARE(fake.dialogFolders, QStringList{QStringLiteral("/srv/备份")});
        QVERIFY(fake.messages.isEmpty());
        QVERIFY(recorddb::db_set_current_database(QStringLiteral("数据1")));  // still open
        QCOMPARE(tree(globals::state().data_folder_path), before);
    }

    // Our own archive: the data of the moment of the backup comes back, the
    // files it replaces lie in the trash, and after the restart the
    // patients are there again.
    void restoreOwnArchive()
    {
        RunDirectory run;
        FakeServices fake;
        placeProgramFile(run.path());
        addPatient(kZhang);
        addPatient(kLi);
        const QString backups = run.path() + QStringLiteral("/备份");
        QVERIFY(QDir().mkpath(backups));
        setSetting(QStringLiteral("备份开关"), QStringLiteral("真"));
        setSetting(QStringLiteral("备份目录"), backups);
        backup::close_record_databases();
        backup::make_automatic_backup();
        const QStringList archives = QDir(backups).entryList(QDir::Files);
        QCOMPARE(archives.size(), 1);
        const auto backedUp = tree(globals::state().data_folder_path);

        // Work goes on after the backup.
        open_record_databases();
        QVERIFY(recorddb::db_set_current_database(QStringLiteral("数据1")));
        QVERIFY(recorddb::db_clear());
        addPatient(kWang);
        QVERIFY(writeFile(globals::state().data_folder_path + QStringLiteral("/后来的文件.txt"), "later"));

        restoreThroughTheWindow(fake, backups + QStringLiteral("/") + archives[0], true);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(fake.messages[0].title, QStringLiteral("恭喜"));
        QCOMPARE(fake.messages[0].icon, ui::Icon::Information);
        QCOMPARE(fake.started, QStringList{run.path() + QStringLiteral("/Restart.sh")});
        QVERIFY(fake.exits.isEmpty());
        QCOMPARE(tree(globals::state().data_folder_path), backedUp);
        QVERIFY(QFileInfo::exists(trash_ + QStringLiteral("/后来的文件.txt")));
        // Nothing of the staging is left in the data folder or beside it.
        for (const QString& folder : {run.path(), globals::state().data_folder_path})
            QCOMPARE(QDir(folder).entryList({QStringLiteral(".qm-*")}, QDir::AllEntries | QDir::Hidden), QStringList());

        // After the restart.
        open_record_databases();
        QCOMPARE(column(QStringLiteral("数据1"), 1), QStringList({kZhang.name, kLi.name}));
    }

    void restoreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("not a zip") << "text";
        QTest::newRow("truncated") << "truncated";
        QTest::newRow("parent folder entry") << "../";
        QTest::newRow("absolute entry") << "/";
        QTest::newRow("folder part") << "sub/";
        QTest::newRow("folder entry") << "folder";
        QTest::newRow("link entry") << "link";
        QTest::newRow("text under the patients' name") << "text database";
        QTest::newRow("name twice, damaged copy last") << "twice damaged";
        QTest::newRow("name twice, both whole") << "twice whole";
        QTest::newRow("phrases under the patients' name") << "phrases";
        QTest::newRow("visits under the physicians' name") << "visits as physicians";
        QTest::newRow("another password") << "other password";
        QTest::newRow("no password") << "no password";
        QTest::newRow("damaged visit records") << "damaged records";
        // Archives that are no backup of this program: nothing of the data
        // folder may go for them.
        QTest::newRow("a note only") << "note only";
        QTest::newRow("two photos") << "photos";
        QTest::newRow("the databases under upper-case names") << "upper case";
        QTest::newRow("the physicians only") << "physicians only";
        QTest::newRow("patients and visits, no physicians") << "no physicians";
        QTest::newRow("the databases and a note") << "databases and a note";
        QTest::newRow("the databases and an empty file") << "databases and an empty file";
        // Entries claiming far more than an enciphered database unpacks to.
        QTest::newRow("a bomb of 1 GiB of zeros") << "zero bomb";
        QTest::newRow("a database padded with 1 GiB of zeros") << "padded";
    }

    // Refused archives: "还原失败！", the program ends, the data folder is
    // byte for byte what it was, and the next start lists the patients as
    // before.
    void restoreRefused()
    {
        QFETCH(QString, kind);
        RunDirectory run;
        FakeServices fake;
        placeProgramFile(run.path());
        prepareAStart(run.path());
        addPatient(kZhang);
        // Enough visits for records beyond the pages that opening reads.
        const int visitCount = kind == QLatin1String("damaged records") ? 300 : 1;
        for (int visit = 1; visit <= visitCount; ++visit)
            main_window_testing::addVisit(kZhang.caseNumber, QString::number(visit));
        const QString archive = run.path() + QStringLiteral("/坏的.zip");
        const QByteArray patients = readFile(dataFile("个人信息.edb"));
        const QByteArray visits = readFile(dataFile("病例信息.edb"));
        const QByteArray physicians = readFile(dataFile("医师信息.edb"));
        // A whole set of the data folder's databases but the one replaced.
        const auto withDatabase = [&](const char* name, const QByteArray& bytes,
                                      QList<std::tuple<QString, QByteArray, int>> more = {}) {
            QList<std::tuple<QString, QByteArray, int>> rows = {
                {QStringLiteral("个人信息.edb"), patients, 0100600},
                {QStringLiteral("病例信息.edb"), visits, 0100600},
                {QStringLiteral("医师信息.edb"), physicians, 0100600}};
            for (auto& row : rows)
                if (std::get<0>(row) == QString::fromUtf8(name))
                    std::get<1>(row) = bytes;
            return pythonZip(archive, rows + more);
        };
        const auto otherDatabase = [&](const QString& password) {
            const QString file = run.path() + QStringLiteral("/其他.edb");
            if (!recorddb::db_create(file, databases::by_alias(QStringLiteral("数据1")).fields, password))
                return QByteArray();
            return readFile(file);
        };
        if (kind == QLatin1String("text database")) {
            QVERIFY(withDatabase("个人信息.edb", "姓名,性别\n张三,男\n"));
        } else if (kind == QLatin1String("twice damaged")) {
            QVERIFY(withDatabase("个人信息.edb", patients, {{QStringLiteral("个人信息.edb"), damaged(patients), 0100600}}));
        } else if (kind == QLatin1String("twice whole")) {
            QVERIFY(withDatabase("医师信息.edb", physicians, {{QStringLiteral("医师信息.edb"), physicians, 0100600}}));
        } else if (kind == QLatin1String("phrases")) {
            QVERIFY(withDatabase("个人信息.edb", readFile(run.path() + QStringLiteral("/快捷短语/主诉.edb"))));
        } else if (kind == QLatin1String("visits as physicians")) {
            QVERIFY(withDatabase("医师信息.edb", visits));
        } else if (kind == QLatin1String("other password")) {
            const QByteArray other = otherDatabase(QStringLiteral("另一个口令另一个口令另一个口令另一个口令另一个口令另一个口"));
            QVERIFY(!other.isEmpty());
            QVERIFY(withDatabase("个人信息.edb", other));
        } else if (kind == QLatin1String("no password")) {
            const QByteArray other = otherDatabase(QString());
            QVERIFY(!other.isEmpty());
            QVERIFY(withDatabase("个人信息.edb", other));
        } else if (kind == QLatin1String("damaged records")) {
            QVERIFY(withDatabase("病例信息.edb", damaged(visits)));
        } else if (kind == QLatin1String("note only")) {
            QVERIFY(pythonZip(archive, {{QStringLiteral("notes.txt"), "复诊：下周二", 0100644}}));
        } else if (kind == QLatin1String("photos")) {
            QVERIFY(pythonZip(archive, {{QStringLiteral("舌象1.jpg"), "\xff\xd8\xff\xe0 one", 0100644},
                                        {QStringLiteral("舌象2.jpg"), "\xff\xd8\xff\xe0 two", 0100644}}));
        } else if (kind == QLatin1String("upper case")) {
            QVERIFY(pythonZip(archive, {{QStringLiteral("个人信息.EDB"), patients, 0100600},
                                        {QStringLiteral("病例信息.EDB"), visits, 0100600},
                                        {QStringLiteral("医师信息.EDB"), physicians, 0100600}}));
        } else if (kind == QLatin1String("physicians only")) {
            QVERIFY(pythonZip(archive, {{QStringLiteral("医师信息.edb"), physicians, 0100600}}));
        } else if (kind == QLatin1String("no physicians")) {
            QVERIFY(pythonZip(archive, {{QStringLiteral("个人信息.edb"), patients, 0100600},
                                        {QStringLiteral("病例信息.edb"), visits, 0100600}}));
        } else if (kind == QLatin1String("databases and a note")) {
            QVERIFY(withDatabase("none", QByteArray(), {{QStringLiteral("notes.txt"), "note", 0100644}}));
        } else if (kind == QLatin1String("databases and an empty file")) {
            QVERIFY(withDatabase("none", QByteArray(), {{QStringLiteral("个人信息.edb-journal"), QByteArray(), 0100600}}));
        } else if (kind == QLatin1String("zero bomb") || kind == QLatin1String("padded")) {
            const bool padded = kind == QLatin1String("padded");
            QVERIFY(backup_testing::paddedZip(
                archive, {{QStringLiteral("个人信息.edb"), padded ? dataFile("个人信息.edb") : QString(), 1024},
                          {QStringLiteral("病例信息.edb"), dataFile("病例信息.edb"), 0},
                          {QStringLiteral("医师信息.edb"), dataFile("医师信息.edb"), 0}}));
        } else if (kind == QLatin1String("text")) {
            QVERIFY(writeFile(archive, "PK but not really an archive"));
        } else if (kind == QLatin1String("truncated")) {
            QVERIFY(zip::zip_compress(globals::state().data_folder_path, archive) == 1);
            const QByteArray whole = readFile(archive);
            QVERIFY(writeFile(archive, whole.left(whole.size() - 200)));
        } else if (kind == QLatin1String("link")) {
            QVERIFY(pythonZip(archive, {{QStringLiteral("个人信息.edb"), "x", 0100644},
                                        {QStringLiteral("病例信息.edb"), "/etc/passwd", 0120777}}));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(pythonZip(archive, {{QStringLiteral("个人信息.edb"), "x", 0100644},
                                        {QStringLiteral("子目录/"), QByteArray(), 040755}}));
        } else if (kind == QLatin1String("/")) {
            QVERIFY(pythonZip(archive, {{QStringLiteral("个人信息.edb"), "x", 0100644},
                                        {run.path() + QStringLiteral("/written.txt"), "x", 0100644}}));
        } else {
            QVERIFY(pythonZip(archive, {{QStringLiteral("个人信息.edb"), "x", 0100644},
                                        {kind + QStringLiteral("written.txt"), "x", 0100644}}));
        }
        backup::close_record_databases();
        const auto runBefore = tree(run.path());
        const auto trashBefore = tree(trash_);
        open_record_databases();

        restoreThroughTheWindow(fake, archive, false);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(fake.messages[0].title, QStringLiteral("抱歉"));
        QCOMPARE(fake.messages[0].icon, ui::Icon::Error);
        QCOMPARE(fake.exits, QList<int>{0});
        QVERIFY(fake.started.isEmpty());
        // The whole run directory as it was: data folder, no staging, nothing written outside.
        QCOMPARE(tree(run.path()), runBefore);
        QCOMPARE(tree(trash_), trashBefore);
        QCOMPARE(namesListedByTheNextStart(fake), QStringList{kZhang.name});
        QVERIFY(fake.messages.isEmpty());
    }

    void archiveEntriesJudged_data()
    {
        QTest::addColumn<QList<zip::Entry>>("entries");
        QTest::addColumn<quint64>("archiveSize");
        QTest::addColumn<bool>("accepted");
        const auto entry = [](const char* name, quint64 size, quint64 packed) {
            return zip::Entry{QString::fromUtf8(name), false, false, size, packed};
        };
        constexpr quint64 MiB = quint64(1) << 20;
        constexpr quint64 kArchive = quint64(2) << 30;
        const QList<zip::Entry> backup = {entry("个人信息.edb", 40 * MiB, 40 * MiB + 4096),
                                          entry("病例信息.edb", 900 * MiB, 900 * MiB + 90000),
                                          entry("医师信息.edb", 16384, 16400)};
        QTest::newRow("a backup of ours") << backup << kArchive << true;
        QTest::newRow("in another order") << QList<zip::Entry>{backup[2], backup[0], backup[1]} << kArchive
                                          << true;
        QTest::newRow("squeezed a little") << QList<zip::Entry>{entry("个人信息.edb", 40 * MiB, 20 * MiB), backup[1],
                                                                backup[2]}
                                           << kArchive << true;
        QTest::newRow("one missing") << QList<zip::Entry>{backup[0], backup[2]} << kArchive << false;
        QTest::newRow("one more") << backup + QList<zip::Entry>{entry("notes.txt", 10, 10)} << kArchive << false;
        QTest::newRow("upper case") << QList<zip::Entry>{entry("个人信息.EDB", 10, 10), backup[1], backup[2]}
                                    << kArchive << false;
        QTest::newRow("a folder entry") << backup + QList<zip::Entry>{{QStringLiteral("个人信息.edb/"), true, false, 0, 0}}
                                        << kArchive << false;
        QTest::newRow("a name twice") << backup + QList<zip::Entry>{backup[0]} << kArchive << false;
        QTest::newRow("1 GiB of zeros") << QList<zip::Entry>{entry("个人信息.edb", 1024 * MiB, 1042 * 1024), backup[1],
                                                             backup[2]}
                                        << kArchive << false;
        QTest::newRow("a database padded with zeros")
            << QList<zip::Entry>{entry("个人信息.edb", 1024 * MiB + 40 * MiB, 40 * MiB + 1042 * 1024), backup[1], backup[2]}
            << kArchive << false;
        QTest::newRow("more packed bytes than the archive has") << backup << 900 * MiB << false;
    }

    // What an archive must be to be restored, judged on its listing before
    // anything is unpacked.
    void archiveEntriesJudged()
    {
        QFETCH(QList<zip::Entry>, entries);
        QFETCH(quint64, archiveSize);
        QFETCH(bool, accepted);
        QCOMPARE(backup::archive_entries_acceptable(entries, archiveSize), accepted);
    }

    void restoreVerdictWhateverTheDataFolderHolds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("restored");
        QTest::newRow("a file with a 250-byte name") << "long name" << true;
        QTest::newRow("a trash that takes nothing") << "no trash" << false;
        QTest::newRow("a folder under a database's name") << "folder" << false;
    }

    // A file the trash cannot take, or a file that cannot move in, gives a
    // verdict, never a hang: restored with every file of before in the
    // trash, or "还原失败！" with the data folder and the trash as they
    // were (whatever had moved is put back).
    void restoreVerdictWhateverTheDataFolderHolds()
    {
        QFETCH(QString, kind);
        QFETCH(bool, restored);
        RunDirectory run;
        FakeServices fake;
        const QString archive = run.path() + QStringLiteral("/备份.zip");
        startWithArchiveOfZhang(run.path(), archive);
        if (QTest::currentTestFailed())
            return;
        const QString data = globals::state().data_folder_path;
        const auto archived = tree(data);
        open_record_databases();
        addPatient(kLi);

        // 83 characters of three bytes and one of one.
        const QString longName = QString(83, QChar(0x75c5)) + QStringLiteral("x");
        QCOMPARE(QFile::encodeName(longName).size(), 250);
        QTemporaryDir otherHome;
        if (kind == QLatin1String("long name")) {
            QVERIFY(writeFile(data + longName, "long"));
        } else if (kind == QLatin1String("no trash")) {
            // A file where the trash would be: it can be made nowhere.
            qputenv("XDG_DATA_HOME", otherHome.path().toUtf8());
            QVERIFY(writeFile(otherHome.path() + QStringLiteral("/Trash"), "not a folder"));
        }
        backup::close_record_databases();
        if (kind == QLatin1String("folder"))
            visitsDatabaseAsAFolder();
        const auto runBefore = tree(run.path());
        const QString trashRoot = QFileInfo(trash_).path();
        const auto trashBefore = tree(trashRoot);
        if (kind != QLatin1String("folder"))
            open_record_databases();

        restoreThroughTheWindow(fake, archive, restored);
        qputenv("XDG_DATA_HOME", QFileInfo(trashRoot).path().toUtf8());
        if (QTest::currentTestFailed())
            return;
        if (restored) {
            QCOMPARE(tree(data), archived);
            // The long name in the trash, shortened there; its info file
            // tells where it came from.
            const QDir info(trashRoot + QStringLiteral("/info"));
            bool found = false;
            for (const QString& name : info.entryList(QDir::Files)) {
                const QByteArray text = readFile(info.filePath(name));
                if (!text.contains(QUrl::toPercentEncoding(data + longName, "/")))
                    continue;
                found = true;
                QVERIFY(name.endsWith(QStringLiteral(".trashinfo")));
                QVERIFY(QFile::encodeName(name).size() <= 255);
                QCOMPARE(readFile(trash_ + QLatin1Char('/') + name.chopped(10)), QByteArray("long"));
            }
            QVERIFY(found);
            QCOMPARE(namesListedByTheNextStart(fake), QStringList{kZhang.name});
        } else {
            QCOMPARE(tree(run.path()), runBefore);
            QCOMPARE(tree(trashRoot), trashBefore);
            if (kind != QLatin1String("folder"))
                QCOMPARE(namesListedByTheNextStart(fake), (QStringList{kZhang.name, kLi.name}));
        }
    }

    // A backup of a data folder that holds more than the databases (a
    // note, a trash folder, a folder of backups) is restored.
    void backupOfABusyDataFolderIsRestored()
    {
        RunDirectory run;
        FakeServices fake;
        placeProgramFile(run.path());
        prepareAStart(run.path());
        addPatient(kZhang);
        addPatient(kLi);
        const QString data = globals::state().data_folder_path;
        QVERIFY(writeFile(data + QStringLiteral("笔记.txt"), "note"));
        QVERIFY(writeFile(data + QStringLiteral(".Trash-0/files/旧.edb"), "old"));
        QVERIFY(writeFile(data + QStringLiteral("备份/qm病例管理数据2026年1月1日.zip"), "PK\x03\x04 earlier"));
        const QString backups = run.path() + QStringLiteral("/备份");
        QVERIFY(QDir().mkpath(backups));
        setSetting(QStringLiteral("备份开关"), QStringLiteral("真"));
        setSetting(QStringLiteral("备份目录"), backups);
        backup::close_record_databases();
        const QByteArray patients = readFile(dataFile("个人信息.edb"));
        backup::make_automatic_backup();
        QVERIFY(fake.messages.isEmpty());
        const QStringList archives = QDir(backups).entryList(QDir::Files);
        QCOMPARE(archives.size(), 1);

        open_record_databases();
        addPatient(kWang);
        restoreThroughTheWindow(fake, backups + QLatin1Char('/') + archives[0], true);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(readFile(dataFile("个人信息.edb")), patients);
        QCOMPARE(namesListedByTheNextStart(fake), (QStringList{kZhang.name, kLi.name}));
    }

    void restoreOntoAnotherFileSystem_data()
    {
        QTest::addColumn<bool>("linked");     // the data folder a link into the mounted disk, or the disk's root
        QTest::addColumn<QString>("outcome");
        for (const bool linked : {false, true}) {
            const char* layout = linked ? "a link to a mounted disk" : "a disk mounted on the data folder";
            QTest::addRow("%s: a good archive", layout) << linked << "restored";
            QTest::addRow("%s: a file cannot move in", layout) << linked << "folder";
            QTest::addRow("%s: no trash on the disk", layout) << linked << "no trash";
        }
    }

    // A clinic keeps its data on a second disk: a good archive is
    // restored there, and a restore that fails leaves the data folder's
    // files byte for byte as they were, the old files put back from the
    // disk's own trash.
    void restoreOntoAnotherFileSystem()
    {
        QFETCH(bool, linked);
        QFETCH(QString, outcome);
        if (!g_mountNamespaceError.isEmpty())
            QSKIP(qPrintable(QStringLiteral("needs a mount namespace of its own to mount a tmpfs "
                                            "(run as root where unshare(CLONE_NEWNS) is allowed): ")
                             + g_mountNamespaceError));
        RunDirectory run;
        FakeServices fake;
        const QString archive = run.path() + QStringLiteral("/备份.zip");
        startWithArchiveOfZhang(run.path(), archive);
        if (QTest::currentTestFailed())
            return;
        const QString data = globals::state().data_folder_path;
        const auto archived = tree(data);

        // The data moves to the second disk.
        const QString disk = linked ? run.path() + QStringLiteral("/第二块盘") : data;
        QVERIFY(QDir().mkpath(disk));
        const MountedDisk mounted(disk);
        if (!mounted.ok())
            QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs in the test's mount namespace: ") + mounted.error()));
        const QString onDisk = linked ? disk + QStringLiteral("/病例数据/") : data;
        for (auto it = archived.begin(); it != archived.end(); ++it)
            QVERIFY(writeFile(onDisk + it.key(), it.value()));
        if (linked) {
            QVERIFY(QDir(data).removeRecursively());
            QVERIFY(QFile::link(onDisk, run.path() + QStringLiteral("/病例数据")));
        }
        open_record_databases();
        addPatient(kLi);
        backup::close_record_databases();
        if (outcome == QLatin1String("folder")) {
            visitsDatabaseAsAFolder();
        } else if (outcome == QLatin1String("no trash")) {
            QVERIFY(writeFile(disk + QStringLiteral("/.Trash-0"), "not a folder"));
        }
        // What the data folder holds apart from the disk's trash, made
        // there by the restore when the disk is mounted on the data folder.
        const auto withoutTrash = [](QMap<QString, QByteArray> files) {
            files.removeIf([](const auto& item) { return item.key().startsWith(QStringLiteral(".Trash-0")); });
            return files;
        };
        const auto before = tree(data);
        if (outcome != QLatin1String("folder"))
            open_record_databases();

        restoreThroughTheWindow(fake, archive, outcome == QLatin1String("restored"));
        if (QTest::currentTestFailed())
            return;
        if (outcome == QLatin1String("restored")) {
            QCOMPARE(withoutTrash(tree(data)), archived);
            // The files of before lie in the disk's own trash.
            QCOMPARE(QDir(disk + QStringLiteral("/.Trash-0/files")).entryList(QDir::Files).size(), 3);
            QCOMPARE(namesListedByTheNextStart(fake), QStringList{kZhang.name});
        } else {
            if (outcome == QLatin1String("no trash")) {
                QCOMPARE(tree(data), before);
                QCOMPARE(namesListedByTheNextStart(fake), (QStringList{kZhang.name, kLi.name}));
            } else {
                QCOMPARE(withoutTrash(tree(data)), withoutTrash(before));
                QVERIFY(QDir(disk + QStringLiteral("/.Trash-0/files")).isEmpty());
                QVERIFY(QDir(disk + QStringLiteral("/.Trash-0/info")).isEmpty());
            }
        }
        recorddb::db_close_all();
    }

    void restoreWithLittleFreeSpace_data()
    {
        QTest::addColumn<QString>("free");
        QTest::newRow("just the space the backup needs") << "needed";
        QTest::newRow("a page less than it needs") << "a page short";
        QTest::newRow("nothing free") << "none";
    }

    // A small backup needs little space: it is restored where just what it
    // unpacks to (and a small margin) is free, however little that is.  Where
    // less is free it is refused before anything is written, with a message
    // that says so, and the data folder stays as it was.
    void restoreWithLittleFreeSpace()
    {
        QFETCH(QString, free);
        if (!g_mountNamespaceError.isEmpty())
            QSKIP(qPrintable(QStringLiteral("needs a mount namespace of its own to mount a tmpfs "
                                            "(run as root where unshare(CLONE_NEWNS) is allowed): ")
                             + g_mountNamespaceError));
        RunDirectory run;
        FakeServices fake;
        const QString archive = run.path() + QStringLiteral("/备份.zip");
        startWithArchiveOfZhang(run.path(), archive);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(QFileInfo(archive).size() < 64 * 1024, qPrintable(QString::number(QFileInfo(archive).size())));
        QList<zip::Entry> entries;
        QVERIFY(zip::zip_list(archive, &entries));
        const qint64 needed = qint64(zip::space_needed(entries));
        const QString data = globals::state().data_folder_path;
        const auto archived = tree(data);

        // The data folder on a small disk of its own, 李四 added since the
        // backup, the rest of the disk taken by a filler.
        const QString disk = run.path() + QStringLiteral("/小磁盘");
        QVERIFY(QDir().mkpath(disk));
        const MountedDisk mounted(disk, "8m");
        if (!mounted.ok())
            QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs in the test's mount namespace: ") + mounted.error()));
        for (auto it = archived.begin(); it != archived.end(); ++it)
            QVERIFY(writeFile(disk + QStringLiteral("/病例数据/") + it.key(), it.value()));
        QVERIFY(QDir(data).removeRecursively());
        QVERIFY(QFile::link(disk + QStringLiteral("/病例数据/"), run.path() + QStringLiteral("/病例数据")));
        open_record_databases();
        addPatient(kLi);
        backup::close_record_databases();
        constexpr qint64 kPage = 4096;  // tmpfs counts its space in pages
        const qint64 left = free == QLatin1String("needed")         ? (needed + kPage - 1) / kPage * kPage
                            : free == QLatin1String("a page short") ? (needed - 1) / kPage * kPage
                                                                    : 0;
        QVERIFY(testing_support::fill_leaving(disk + QStringLiteral("/占位"), left));
        const auto before = tree(data);
        open_record_databases();

        const bool restored = free == QLatin1String("needed");
        constexpr qint64 kMB = 1 << 20;
        const QString refusal = QStringLiteral("还原失败！数据文件夹所在的磁盘空间不足：还原此备份需要 %1 MB 可用空间，"
                                               "现只有 %2 MB。")
                                    .arg((needed + kMB - 1) / kMB)
                                    .arg(left / kMB);
        restoreThroughTheWindow(fake, archive, restored, refusal);
        if (QTest::currentTestFailed())
            return;
        if (restored) {
            QCOMPARE(tree(data), archived);
            QCOMPARE(QDir(disk + QStringLiteral("/.Trash-0/files")).entryList(QDir::Files).size(), 3);
            QCOMPARE(namesListedByTheNextStart(fake), QStringList{kZhang.name});
        } else {
            QCOMPARE(fake.messages[0].title, QStringLiteral("抱歉"));
            QCOMPARE(fake.messages[0].icon, ui::Icon::Error);
            QCOMPARE(fake.exits, QList<int>{0});
            QVERIFY(fake.started.isEmpty());
            // Nothing written: no staging folder, nothing in the trash.
            QCOMPARE(tree(data), before);
            QVERIFY(!QFileInfo::exists(disk + QStringLiteral("/.Trash-0")));
            QCOMPARE(namesListedByTheNextStart(fake), (QStringList{kZhang.name, kLi.name}));
        }
        recorddb::db_close_all();
    }

    // A backup cut short left its partial archive in the backup folder:
    // the next start removes it, whether or not a backup ever comes.
    void abandonedBackupGoesAtTheNextStart()
    {
        RunDirectory run;
        FakeServices fake;
        prepareAStart(run.path());
        addPatient(kZhang);
        const QString backups = run.path() + QStringLiteral("/备份");
        setSetting(QStringLiteral("备份开关"), QStringLiteral("假"));
        setSetting(QStringLiteral("备份目录"), backups);
        const QString partial = backups + QStringLiteral("/.qm病例管理数据2026年1月1日9时.zip.Ab12Cd");
        const QString kept = backups + QStringLiteral("/qm病例管理数据2025年1月1日9时.zip");
        QVERIFY(writeFile(partial, "PK\x03\x04 cut short"));
        QVERIFY(writeFile(kept, "PK\x03\x04 whole"));
        QCOMPARE(namesListedByTheNextStart(fake), QStringList{kZhang.name});
        QVERIFY(!QFileInfo::exists(partial));
        QCOMPARE(readFile(kept), QByteArray("PK\x03\x04 whole"));
    }

    // A restore cut short leaves its staging folder, full of patient data,
    // beside the data folder.  The next start removes those of restores that
    // have ended (killed, their lock gone with them) and leaves the one a
    // running restore holds; nothing of that name but such folders is
    // touched, and a link of that name is not followed.
    void restoreLeftoversGoAtTheNextStart()
    {
        RunDirectory run;
        FakeServices fake;
        prepareAStart(run.path());
        addPatient(kZhang);
        const auto folder = [&](const char* name) { return run.path() + QStringLiteral("/") + QString::fromUtf8(name); };
        // A restore killed while it held its staging folder's lock.
        QVERIFY(writeFile(folder(".qm-restore-killed/个人信息.edb"), "patients"));
        QProcess killed;
        holdLock(killed, folder(".qm-restore-killed"));
        killed.kill();
        QVERIFY(killed.waitForFinished(30000));
        // One from before staging folders were locked.
        QVERIFY(writeFile(folder(".qm-restore-Ab12Cd/病例信息.edb"), "visits"));
        QVERIFY(QDir().mkpath(folder(".qm-restore-Ab12Cd/子目录")));
        // A restore still at work in another process.
        QVERIFY(writeFile(folder(".qm-restore-running/医师信息.edb"), "physicians"));
        QProcess running;
        holdLock(running, folder(".qm-restore-running"));
        // Not ours to remove.
        QVERIFY(writeFile(folder("elsewhere/keep.txt"), "keep"));
        QVERIFY(QFile::link(folder("elsewhere"), folder(".qm-restore-link")));
        QVERIFY(writeFile(folder(".qm-restore-file"), "a file"));
        QVERIFY(writeFile(folder(".qm-restored/keep.txt"), "keep"));
        // A restore at work in another process has made its files ready; a
        // link and a file under the ready prefix are none of a restore's.
        QVERIFY(writeFile(folder(".qm-ready-restore-running/个人信息.edb"), "ready patients"));
        QProcess finishing;
        holdLock(finishing, folder(".qm-ready-restore-running"));
        QVERIFY(QFile::link(folder("elsewhere"), folder(".qm-ready-restore-link")));
        QVERIFY(writeFile(folder(".qm-ready-restore-file"), "a file"));

        QCOMPARE(namesListedByTheNextStart(fake), QStringList{kZhang.name});
        QVERIFY(fake.messages.isEmpty());
        const QStringList left = QDir(run.path()).entryList({QStringLiteral(".qm-restore*")},
                                                            QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Name);
        QCOMPARE(left, (QStringList{QStringLiteral(".qm-restore-file"), QStringLiteral(".qm-restore-link"),
                                    QStringLiteral(".qm-restore-running"), QStringLiteral(".qm-restored")}));
        QCOMPARE(readFile(folder(".qm-restore-running/医师信息.edb")), QByteArray("physicians"));
        QCOMPARE(readFile(folder("elsewhere/keep.txt")), QByteArray("keep"));
        QCOMPARE(readFile(folder(".qm-restored/keep.txt")), QByteArray("keep"));
        QCOMPARE(readFile(folder(".qm-ready-restore-running/个人信息.edb")), QByteArray("ready patients"));
        QCOMPARE(readFile(folder(".qm-ready-restore-file")), QByteArray("a file"));
        QVERIFY(QFileInfo(folder(".qm-ready-restore-link")).isSymLink());
        QVERIFY(!QFileInfo::exists(folder("病例数据/keep.txt")));
        finishing.closeWriteChannel();
        QVERIFY(finishing.waitForFinished(30000));

        // Once that restore has ended, its folder goes too.
        running.closeWriteChannel();
        QVERIFY(running.waitForFinished(30000));
        backup::remove_restore_leftovers(run.path());
        QVERIFY(!QFileInfo::exists(folder(".qm-restore-running")));

        // A restore's own staging folder is held while it works.
        {
            const backup::StagingFolder staging(run.path());
            QVERIFY(staging.isValid());
            QVERIFY(QFileInfo(staging.path()).fileName().startsWith(backup::kRestoreStagingPrefix));
            QVERIFY(writeFile(staging.filePath(QStringLiteral("个人信息.edb")), "x"));
            backup::remove_restore_leftovers(run.path());
            QVERIFY(QFileInfo(staging.filePath(QStringLiteral("个人信息.edb"))).isFile());
        }
        QCOMPARE(QDir(run.path()).entryList({QStringLiteral(".qm-restore-*")}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks),
                 QStringList());
    }

    // A restore cut short once its files were ready (its staging folder
    // renamed ready, no process holding it) is finished by the next start,
    // whatever point the cut came at: the archive's patients are listed,
    // every file of the archive is in place, an old file not yet in the
    // trash is sent there, and the ready folder is gone.
    void aRestoreCutShortIsFinishedByTheNextStart_data()
    {
        QTest::addColumn<QStringList>("movedIn");     // staged files already in the data folder
        QTest::addColumn<QStringList>("notTrashed");  // old files still in the data folder
        const QString patients = QStringLiteral("个人信息.edb"), visits = QStringLiteral("病例信息.edb"),
                      physicians = QStringLiteral("医师信息.edb");
        // Rows with a physicians' file in place come first: without the
        // finishing their start fails at once, where one without any waits
        // for a physician to be added.
        QTest::newRow("all but one moved in") << QStringList{patients, physicians} << QStringList();
        QTest::newRow("while the trash took the old files") << QStringList() << QStringList{visits, physicians};
        QTest::newRow("midway through moving in") << QStringList{patients} << QStringList();
        QTest::newRow("after the trash, before any file moved in") << QStringList() << QStringList();
    }
    void aRestoreCutShortIsFinishedByTheNextStart()
    {
        QFETCH(QStringList, movedIn);
        QFETCH(QStringList, notTrashed);
        RunDirectory run;
        FakeServices fake;
        prepareAStart(run.path());
        addPatient(kZhang);
        addPatient(kLi);
        recorddb::db_close_all();
        const QString data = globals::state().data_folder_path;
        const auto archived = tree(data);
        QCOMPARE(archived.size(), 3);
        const QString ready = run.path() + QLatin1Char('/') + backup::kRestoreReadyPrefix + QStringLiteral("Xy12Ab");
        for (auto it = archived.begin(); it != archived.end(); ++it)
            QVERIFY(writeFile(ready + QLatin1Char('/') + it.key(), it.value()));

        // The work after the backup.
        open_record_databases();
        QVERIFY(recorddb::db_set_current_database(QStringLiteral("数据1")));
        QVERIFY(recorddb::db_clear());
        addPatient(kWang);
        recorddb::db_close_all();
        const auto before = tree(data);
        const auto trashBefore = tree(trash_);

        // The cut.
        for (auto it = before.begin(); it != before.end(); ++it)
            if (!notTrashed.contains(it.key()))
                QVERIFY(shell_delete_path(data + it.key(), 0));
        for (const QString& name : movedIn)
            QVERIFY(QFile::rename(ready + QLatin1Char('/') + name, data + name));

        QCOMPARE(namesListedByTheNextStart(fake), (QStringList{kZhang.name, kLi.name}));
        QVERIFY(fake.messages.isEmpty());
        QVERIFY(!QFileInfo::exists(ready));
        recorddb::db_close_all();
        QCOMPARE(tree(data), archived);
        // Every old file is in the trash, taken by the restore or by the start.
        QList<QByteArray> trashed;
        const auto trashAfter = tree(trash_);
        for (auto it = trashAfter.begin(); it != trashAfter.end(); ++it)
            if (!trashBefore.contains(it.key()))
                trashed << it.value();
        for (auto it = before.begin(); it != before.end(); ++it)
            QVERIFY2(trashed.contains(it.value()), qPrintable(it.key()));
    }

    // With no program file to start again the program still ends: its
    // databases are closed.
    void restoreWithoutRestartEnds()
    {
        RunDirectory run;
        FakeServices fake;
        const QString archive = run.path() + QStringLiteral("/a.zip");
        QVERIFY(zip::zip_compress(globals::state().data_folder_path, archive) == 1);
        fake.chooseNextFile(archive);
        DatabaseWindow w;
        QVERIFY_THROWS_EXCEPTION(ProgramExit, w.restore_backup());
        QCOMPARE(fake.messages.size(), 1);
        QCOMPARE(fake.messages[0].text, QStringLiteral("还原成功！"));
        QCOMPARE(fake.exits, QList<int>{0});
    }

    void clearAnswers_data()
    {
        QTest::addColumn<int>("cancelAt");  // 0: both confirmed
        QTest::newRow("cancel first") << 1;
        QTest::newRow("cancel second") << 2;
    }

    void clearAnswers()
    {
        QFETCH(int, cancelAt);
        RunDirectory run;
        FakeServices fake;
        addPatient(kZhang);
        if (cancelAt == 2)
            fake.answerNext(ui::Answer::Ok);
        fake.answerNext(ui::Answer::Cancel);
        DatabaseWindow w;
        w.clear_all_data();
        QCOMPARE(fake.messages.size(), cancelAt);
        QCOMPARE(column(QStringLiteral("数据1"), 1), QStringList{kZhang.name});
        QVERIFY(fake.started.isEmpty());
    }

    // Both confirmations: patients, visits and physicians gone, the quick
    // phrases kept, and after the restart the program asks for a physician.
    void clearEverything()
    {
        RunDirectory run;
        FakeServices fake;
        placeProgramFile(run.path());
        addPatient(kZhang);
        main_window_testing::addVisit(kZhang.caseNumber, QStringLiteral("1"));
        QVERIFY(recorddb::db_set_current_database(QStringLiteral("数据3")));
        QVERIFY(recorddb::db_add_record({QStringLiteral("赵医生"), 0, QStringLiteral("138"), QStringLiteral("01"),
                                         QString(), QString()}));
        QVERIFY(recorddb::db_set_current_database(QStringLiteral("数据4")));
        QVERIFY(recorddb::db_add_record({1, 0, QStringLiteral("头痛三天")}));
        const QByteArray settingsBefore = readFile(iniPath());

        DatabaseWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY_THROWS_EXCEPTION(Terminated, w.clear_all_data());

        QCOMPARE(fake.messages.size(), 3);
        const QString warning = QStringLiteral(
            "此操作将清空全部患者数据及医师数据，如为进行备份，清空后无法恢复。\r\n您确定要进行清空操作吗？");
        QCOMPARE(fake.messages[0].text, warning);
        QCOMPARE(fake.messages[1].text, QStringLiteral("二次确认，") + warning);
        for (int i : {0, 1}) {
            QCOMPARE(fake.messages[i].title, QStringLiteral("重要提示"));
            QCOMPARE(fake.messages[i].icon, ui::Icon::Warning);
            QCOMPARE(fake.messages[i].buttons, ui::Buttons::OkCancel);
        }
        QCOMPARE(fake.messages[2].text, QStringLiteral("已清空全部患者及医师数据。"));
        QCOMPARE(fake.messages[2].title, QStringLiteral("恭喜"));
        QCOMPARE(fake.messages[2].icon, ui::Icon::Information);
        QCOMPARE(fake.started, QStringList{run.path() + QStringLiteral("/Restart.sh")});
        QCOMPARE(readFile(iniPath()), settingsBefore);
        // Done: nothing left for the next start to finish.
        QVERIFY(!QFileInfo::exists(run.path() + QStringLiteral("/") + backup::kClearingMarker));

        // After the restart: start-up opens the databases and, finding no
        // physician, asks for one.
        recorddb::db_close_all();
        w.close();
        open_record_databases();
        for (const char* alias : {"数据1", "数据2", "数据3"}) {
            QVERIFY(recorddb::db_set_current_database(QString::fromUtf8(alias)));
            QCOMPARE(recorddb::db_get_record_count(), 0);
        }
        QCOMPARE(column(QStringLiteral("数据4"), 3), QStringList{QStringLiteral("头痛三天")});
        fake.messages.clear();
        QString physicianWindow;
        QTimer::singleShot(0, [&physicianWindow] {
            QWidget* modal = QApplication::activeModalWidget();
            physicianWindow = modal ? modal->objectName() : QString();
            // The window lets itself be closed once a physician is recorded.
            recorddb::db_set_current_database(QStringLiteral("数据3"));
            recorddb::db_add_record({QStringLiteral("钱医生"), 0, QStringLiteral("139"), QStringLiteral("02"),
                                     QString(), QString()});
            if (modal)
                modal->close();
        });
        require_a_physician();
        QCOMPARE(fake.messages.size(), 1);
        QCOMPARE(fake.messages[0].text,
                 QStringLiteral("系统检查到您上未添加医师，您必须添加1位医师以上才可正常使用本系统。"));
        QCOMPARE(physicianWindow, QStringLiteral("窗口_医师管理"));
    }

    // A clearing cut short, wherever between its marker and the marker's
    // removal: the next start finishes it before anything is listed, so it
    // lists no patient and keeps no visit, and then asks for a physician.
    void clearCutShortIsFinishedAtTheNextStart_data()
    {
        QTest::addColumn<int>("clearedBeforeTheCut");
        QTest::newRow("none yet") << 0;
        QTest::newRow("patients") << 1;
        QTest::newRow("patients and visits") << 2;
        QTest::newRow("all three, marker still there") << 3;
    }

    void clearCutShortIsFinishedAtTheNextStart()
    {
        QFETCH(int, clearedBeforeTheCut);
        RunDirectory run;
        FakeServices fake;
        prepareAStart(run.path());
        addPatient(kZhang);
        main_window_testing::addVisit(kZhang.caseNumber, QStringLiteral("1"));
        QVERIFY(recorddb::db_set_current_database(QStringLiteral("数据4")));
        QVERIFY(recorddb::db_add_record({1, 0, QStringLiteral("头痛三天")}));
        // What the killed clearing left on the disk.
        QVERIFY(writeFile(run.path() + QStringLiteral("/") + backup::kClearingMarker, "clearing\n"));
        for (int n = 1; n <= clearedBeforeTheCut; ++n) {
            QVERIFY(recorddb::db_set_current_database(QStringLiteral("数据%1").arg(n)));
            QVERIFY(recorddb::db_clear());
        }

        // The start asks for a physician: one is recorded and the window closed.
        fake.onMessage = [](const testing_support::MessageRecord& m) {
            if (!m.text.startsWith(QStringLiteral("系统检查到")))
                return;
            recorddb::db_set_current_database(QStringLiteral("数据3"));
            recorddb::db_add_record({QStringLiteral("钱医生"), 0, QStringLiteral("139"), QStringLiteral("02"),
                                     QString(), QString()});
            QTimer::singleShot(0, [] {
                if (QWidget* modal = QApplication::activeModalWidget())
                    modal->close();
            });
        };
        QCOMPARE(namesListedByTheNextStart(fake), QStringList());
        QCOMPARE(fake.messages.size(), 1);
        QCOMPARE(fake.messages[0].text,
                 QStringLiteral("系统检查到您上未添加医师，您必须添加1位医师以上才可正常使用本系统。"));
        QCOMPARE(column(QStringLiteral("数据2"), 1), QStringList());
        QCOMPARE(column(QStringLiteral("数据3"), 1), QStringList{QStringLiteral("钱医生")});
        QCOMPARE(column(QStringLiteral("数据4"), 3), QStringList{QStringLiteral("头痛三天")});
        QVERIFY(!QFileInfo::exists(run.path() + QStringLiteral("/") + backup::kClearingMarker));

        // The start after it keeps what was entered since.
        fake.onMessage = nullptr;
        QCOMPARE(namesListedByTheNextStart(fake), QStringList());
        QVERIFY(fake.messages.isEmpty());
        QCOMPARE(column(QStringLiteral("数据3"), 1), QStringList{QStringLiteral("钱医生")});
    }

    // When the clearing cannot be marked on the disk it does not begin:
    // the first database's message, the program ends, nothing is cleared,
    // and the next start lists the patients as before.
    void clearThatCannotBeMarkedClearsNothing()
    {
        RunDirectory run;
        FakeServices fake;
        prepareAStart(run.path());
        addPatient(kZhang);
        main_window_testing::addVisit(kZhang.caseNumber, QStringLiteral("1"));
        // A folder in the marker's place: no file can be written there.
        QVERIFY(QDir().mkpath(run.path() + QStringLiteral("/") + backup::kClearingMarker));
        DatabaseWindow w;
        QVERIFY_THROWS_EXCEPTION(ProgramExit, w.clear_all_data());
        QCOMPARE(fake.messages.size(), 3);
        QCOMPARE(fake.messages[2].text, QStringLiteral("清空数据1失败"));
        QCOMPARE(fake.messages[2].title, QStringLiteral("错误"));
        QCOMPARE(fake.messages[2].icon, ui::Icon::Error);
        QCOMPARE(fake.exits, QList<int>{0});
        QVERIFY(fake.started.isEmpty());
        QCOMPARE(column(QStringLiteral("数据2"), 1), QStringList{QStringLiteral("1")});
        QCOMPARE(column(QStringLiteral("数据3"), 1), QStringList{QStringLiteral("赵医生")});
        // That folder is no marker: the next start clears nothing.
        QCOMPARE(namesListedByTheNextStart(fake), QStringList{kZhang.name});
        QVERIFY(fake.messages.isEmpty());
    }
};

int main(int argc, char** argv)
{
    // A mount namespace of the test's own, taken before any thread starts,
    // so that the tmpfs it mounts as a second disk is seen by nothing else
    // and goes with it.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        g_mountNamespaceError = QString::fromLocal8Bit(std::strerror(errno));
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestDatabaseWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_database_window.moc"
