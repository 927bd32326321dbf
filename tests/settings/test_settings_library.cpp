// The settings library as its host meets it: the file qm_setting.so of the
// run directory loaded by file name, its two exports found by name and
// called with the GBK folder of the settings file.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFontInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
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

// What a Qt host has set for its whole process, and the faces the library's
// windows name.
struct HostSettings {
    QStyle* style = nullptr;
    QString styleName;
    QString styleSheet;
    QString cancel;  // the toolkit's Cancel button as translated
    QString undo;    // a box's edit menu item as translated
    QStringList substituted;
    QList<QStringList> substitutes;
    QFont font;
    QPalette palette;
    QLocale locale;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    bool quitOnLastWindowClosed = true;

    static HostSettings now()
    {
        HostSettings s;
        s.style = QApplication::style();
        s.styleName = QApplication::style()->name();
        s.styleSheet = qApp->styleSheet();
        s.cancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
        s.undo = QCoreApplication::translate("QLineEdit", "&Undo");
        s.substituted = QFont::substitutions();
        for (const char* face : {"宋体", "SimSun", "微软雅黑", "Microsoft YaHei", "Consolas"})
            s.substitutes.append(QFont::substitutes(QString::fromUtf8(face)));
        s.font = QApplication::font();
        s.palette = QApplication::palette();
        s.locale = QLocale();
        s.direction = QGuiApplication::layoutDirection();
        s.quitOnLastWindowClosed = QGuiApplication::quitOnLastWindowClosed();
        return s;
    }
};

#define COMPARE_HOST_SETTINGS(actual, expected)                                       \
    do {                                                                               \
        QVERIFY2((actual).style == (expected).style, "the host's style was replaced");  \
        QCOMPARE((actual).styleName, (expected).styleName);                            \
        QCOMPARE((actual).styleSheet, (expected).styleSheet);                          \
        QCOMPARE((actual).cancel, (expected).cancel);                                  \
        QCOMPARE((actual).undo, (expected).undo);                                      \
        QCOMPARE((actual).substituted, (expected).substituted);                        \
        QCOMPARE((actual).substitutes, (expected).substitutes);                        \
        QCOMPARE((actual).font, (expected).font);                                      \
        QVERIFY((actual).palette == (expected).palette);                               \
        QCOMPARE((actual).locale, (expected).locale);                                  \
        QCOMPARE((actual).direction, (expected).direction);                            \
        QCOMPARE((actual).quitOnLastWindowClosed, (expected).quitOnLastWindowClosed);  \
    } while (false)

// The installed faces the programs draw a named face with.
const QStringList kSongStandIns = {QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Serif CJK SC"),
                                   QStringLiteral("WenQuanYi Micro Hei")};

// The box's edit menu, opened as the right mouse button opens it; the
// texts of its items.
QStringList editMenuTexts(QLineEdit* box, QStyle** style)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), box->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(box, &event);
    QStringList texts;
    for (QMenu* menu : box->findChildren<QMenu*>()) {
        if (!menu->isVisible())
            continue;
        *style = menu->style();
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                texts.append(action->text().section(QLatin1Char('\t'), 0, 0));
        menu->close();
    }
    return texts;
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
    HostSettings host_;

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
        // A host with a style of its own, no translation and no font
        // substitutions.
        QStyle* style = QStyleFactory::create(QStringLiteral("Windows"));
        QVERIFY(style);
        QApplication::setStyle(style);
        host_ = HostSettings::now();
        QCOMPARE(host_.cancel, QStringLiteral("Cancel"));
        QVERIFY(host_.substituted.isEmpty());
        library_ = dlopen(QFile::encodeName(kLibrary).constData(), RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(library_, dlerror());
        // Loading changes the working directory, and nothing else.
        QCOMPARE(QDir::currentPath(), QCoreApplication::applicationDirPath());
        COMPARE_HOST_SETTINGS(HostSettings::now(), host_);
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

    void windowsLeaveTheHostAsItWas_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("clinic particulars") << "clinic";
        QTest::newRow("print contents") << "print contents";
    }

    // Each window with a message box of its own: the window, its boxes,
    // drop-downs and edit menus and its message box look as in the main
    // program (its style, the installed faces for the faces it names,
    // Chinese texts on the toolkit's buttons and menu items), and the host's
    // style, translation, font substitutions, font and palette are as the
    // host set them, also afterwards.
    void windowsLeaveTheHostAsItWas()
    {
        QFETCH(QString, window);
        const bool clinic = window == QLatin1String("clinic");
        const QByteArray folder = gbk::encode(folder_);
        QVERIFY(profile::write_ini_value(ini(), QStringLiteral("诊所机构信息"), QStringLiteral("诊所名称"), QString()));
        QStringList menuTexts;
        QStyle* menuStyle = nullptr;
        QStringList boxButtons;
        QStyle* boxStyle = nullptr;
        QString boxText;
        whenWindowShows([&](QWidget* shown) {
            COMPARE_HOST_SETTINGS(HostSettings::now(), host_);
            QVERIFY(shown->style() != QApplication::style());
            for (QWidget* control : shown->findChildren<QWidget*>())
                QVERIFY2(control->style() != QApplication::style(), qPrintable(control->objectName()));
            for (QComboBox* dropDown : shown->findChildren<QComboBox*>())
                QVERIFY(dropDown->view()->style() != QApplication::style());
            if (clinic) {
                auto* name = shown->findChild<QLineEdit*>(QStringLiteral("编辑框_诊所名称"));
                QVERIFY(name);
                QVERIFY2(kSongStandIns.contains(QFontInfo(name->font()).family()),
                         qPrintable(QFontInfo(name->font()).family()));
                menuTexts = editMenuTexts(name, &menuStyle);
            }
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                QVERIFY(box);
                boxText = box->text();
                boxStyle = box->style();
                for (QAbstractButton* button : box->buttons())
                    boxButtons.append(button->text());
                box->accept();
            });
            // An empty clinic name is refused with a box; the print contents
            // are saved with one.
            shown->findChild<QPushButton*>(QStringLiteral("按钮_确定"))->click();
        });
        QCOMPARE((clinic ? clinic_ : printContent_)(folder.constData()), 1);
        QCOMPARE(boxText, clinic ? QStringLiteral("诊所名称和简称不可为空。") : QStringLiteral("设置成功！"));
        QCOMPARE(boxButtons, QStringList{QStringLiteral("确定")});
        QVERIFY(boxStyle && boxStyle != QApplication::style());
        if (clinic) {
            QVERIFY(menuStyle && menuStyle != QApplication::style());
            QVERIFY2(menuTexts.contains(QStringLiteral("全选")), qPrintable(menuTexts.join(QLatin1Char('|'))));
            QVERIFY2(menuTexts.contains(QStringLiteral("粘贴(&P)")), qPrintable(menuTexts.join(QLatin1Char('|'))));
        }
        COMPARE_HOST_SETTINGS(HostSettings::now(), host_);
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
