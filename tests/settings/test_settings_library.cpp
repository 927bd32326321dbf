// The settings library as its host meets it: the file qm_setting.so of the
// run directory loaded by file name, its two exports found by name and
// called with the GBK folder of the settings file.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <QAccessible>

#include <dlfcn.h>
#include <thread>

#include "access_events.h"
#include "profile/profile.h"
#include "ui/screen_reader.h"
#include "text/gbk.h"

namespace {

using SettingsExport = int (*)(const char*);

const QString kLibrary = QStringLiteral(QM_RUN_DIR "/qm_setting.so");

// Runs once the export's window is up: looks at it and closes it.
void whenWindowShows(std::function<void(QWidget*)> act)
{
    QTimer::singleShot(0, [act] {
        QWidget* window = QApplication::activeModalWidget();
        QVERIFY(window);
        act(window);
        // Whatever happened above, the window must not stay open.
        if (window->isVisible())
            window->close();
    });
}

// Accepts the next message box the library shows and records its text.
void acceptNextMessageBox(QString* text)
{
    QTimer::singleShot(0, [text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        *text = box->text();
        box->accept();
    });
}

}  // namespace

class TestSettingsLibrary : public QObject {
    Q_OBJECT

private:
    void* library_ = nullptr;
    SettingsExport printContent_ = nullptr;
    SettingsExport clinic_ = nullptr;
    QTemporaryDir dir_;
    QString folder_;

    QString ini() const { return folder_ + QStringLiteral("qm_setting.ini"); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        folder_ = dir_.path() + QStringLiteral("/资源数据/");
        QVERIFY(QDir().mkpath(folder_));
        // Started from elsewhere, the host finds its files beside its program
        // file once the library is loaded.
        QVERIFY(QDir::setCurrent(dir_.path()));
        library_ = dlopen(QFile::encodeName(kLibrary).constData(), RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(library_, dlerror());
        QCOMPARE(QDir::currentPath(), QCoreApplication::applicationDirPath());
        printContent_ = reinterpret_cast<SettingsExport>(dlsym(library_, "qm_打印内容设置"));
        clinic_ = reinterpret_cast<SettingsExport>(dlsym(library_, "qm_诊所机构设置"));
        QVERIFY(printContent_);
        QVERIFY(clinic_);
    }

    // Only the two exports are visible, nothing of what the library links.
    void onlyTheTwoExportsAreVisible()
    {
        QVERIFY(!dlsym(library_, "_ZN2ui8servicesEv"));
        QVERIFY(!dlsym(library_, "_ZN7profile14read_ini_valueERK7QStringS2_S2_"));
    }

    // Before any window of the library, as in the main program: the host's
    // notice is still heard as a notice after a settings window has been
    // open, and the library still presents its own windows.
    void settingsWindowLeavesTheHostsPresentationAlone()
    {
        testing_support::AccessEventRecorder recorder;
        QVERIFY(recorder.active());
        QWidget host;
        host.resize(300, 100);
        host.show();
        ui::say(&host, QStringLiteral("已添加：头痛"));

        const QByteArray folder = gbk::encode(folder_);
        QString dropDownName;
        whenWindowShows([&](QWidget* window) {
            QWidget* box = window->findChild<QWidget*>(QStringLiteral("组合框_打印日期"));
            QVERIFY(box);
            if (QAccessibleInterface* access = QAccessible::queryAccessibleInterface(box))
                dropDownName = access->text(QAccessible::Name);
            window->findChild<QPushButton*>(QStringLiteral("按钮_取消"))->click();
        });
        QCOMPARE(printContent_(folder.constData()), 1);
        QCOMPARE(dropDownName, QStringLiteral("打印前是否编辑打印日期"));

        QWidget picker;
        picker.resize(300, 100);
        picker.show();
        recorder.clear();
        ui::say(&picker, QStringLiteral("已添加：咳嗽"));
        int told = 0;
        for (const testing_support::AccessEvent& e : recorder.events) {
            if (e.name != QStringLiteral("已添加：咳嗽"))
                continue;
            ++told;
            QCOMPARE(e.role, QAccessible::Notification);
        }
        QVERIFY(told > 0);
    }

    void clinicExportShowsFreshValuesEachCall()
    {
        const QByteArray folder = gbk::encode(folder_);
        QVERIFY(profile::write_ini_value(ini(), QStringLiteral("诊所机构信息"), QStringLiteral("诊所名称"),
                                         QStringLiteral("青禾诊所")));
        QString shown;
        whenWindowShows([&](QWidget* window) {
            QCOMPARE(window->objectName(), QStringLiteral("窗口_诊所信息配置"));
            shown = window->findChild<QLineEdit*>(QStringLiteral("编辑框_诊所名称"))->text();
            window->findChild<QPushButton*>(QStringLiteral("按钮_取消"))->click();
        });
        QCOMPARE(clinic_(folder.constData()), 1);
        QCOMPARE(shown, QStringLiteral("青禾诊所"));

        QVERIFY(profile::write_ini_value(ini(), QStringLiteral("诊所机构信息"), QStringLiteral("诊所名称"),
                                         QStringLiteral("禾生诊所")));
        whenWindowShows([&](QWidget* window) {
            shown = window->findChild<QLineEdit*>(QStringLiteral("编辑框_诊所名称"))->text();
            window->findChild<QPushButton*>(QStringLiteral("按钮_取消"))->click();
        });
        QCOMPARE(clinic_(folder.constData()), 1);
        QCOMPARE(shown, QStringLiteral("禾生诊所"));
    }

    void printContentExportSavesIntoTheFolderItIsGiven()
    {
        const QByteArray folder = gbk::encode(folder_);
        QString message;
        whenWindowShows([&](QWidget* window) {
            QCOMPARE(window->objectName(), QStringLiteral("窗口_打印内容设置"));
            window->findChild<QCheckBox*>(QStringLiteral("选择框_诊断"))->setChecked(true);
            window->findChild<QComboBox*>(QStringLiteral("组合框_打印日期"))->setCurrentIndex(1);
            acceptNextMessageBox(&message);
            window->findChild<QPushButton*>(QStringLiteral("按钮_确定"))->click();
        });
        QCOMPARE(printContent_(folder.constData()), 1);
        QCOMPARE(message, QStringLiteral("设置成功！"));
        QCOMPARE(profile::read_ini_value(ini(), QStringLiteral("打印内容"), QStringLiteral("诊断")), QStringLiteral("1"));
        QCOMPARE(profile::read_ini_value(ini(), QStringLiteral("打印内容"), QStringLiteral("主诉")), QStringLiteral("0"));
        QCOMPARE(profile::read_ini_value(ini(), QStringLiteral("打印内容"), QStringLiteral("自定义打印日期")),
                 QStringLiteral("1"));

        bool switchShown = false;
        whenWindowShows([&](QWidget* window) {
            switchShown = window->findChild<QCheckBox*>(QStringLiteral("选择框_诊断"))->isChecked();
            window->close();
        });
        QCOMPARE(printContent_(folder.constData()), 1);
        QVERIFY(switchShown);
    }

    // Windows can be shown only on the application's interface thread.
    void otherThreadGetsZero()
    {
        const QByteArray folder = gbk::encode(folder_);
        int clinicResult = -1, printResult = -1;
        std::thread caller([&] {
            clinicResult = clinic_(folder.constData());
            printResult = printContent_(folder.constData());
        });
        caller.join();
        QCOMPARE(clinicResult, 0);
        QCOMPARE(printResult, 0);
    }
};

QTEST_MAIN(TestSettingsLibrary)
#include "test_settings_library.moc"
