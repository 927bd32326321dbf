// The settings library's two windows, built directly (not through the
// library file): what they show of the settings file, what 确定 writes, the
// refusals, the input limits and the keys.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QAccessible>
#include <QtTest>

#include "clinic_window.h"
#include "fake_services.h"
#include "print_content_window.h"
#include "profile/profile.h"
#include "settings_library.h"
#include "text/gbk.h"

using testing_support::FakeServices;

namespace {

// Both sections live in the one settings file. The print-content window reads and writes the
// first, and the clinic window the second. Several tests write one section and then check that the
// other is left as it was.
const QString kPrint = QStringLiteral("打印内容");
const QString kClinic = QStringLiteral("诊所机构信息");

// The twelve switch keys, in the order the print-content window writes them. Index i pairs with
// captions.at(i) in printWindowLooksAsDesigned. The expected file order after a save is this list
// followed by the two list keys and the title key.
const QStringList kSwitchKeys = {
    QStringLiteral("诊疗号"), QStringLiteral("主诉"), QStringLiteral("现病史"), QStringLiteral("体格检查"),
    QStringLiteral("既往史"), QStringLiteral("诊断"), QStringLiteral("治疗原则"), QStringLiteral("处方"),
    QStringLiteral("医生批注"), QStringLiteral("备注"), QStringLiteral("诊疗医师"), QStringLiteral("就诊日期")};

// The five clinic keys in the window's order. Label 透明标签(i+1) belongs to key i, and a save writes
// them to the file in exactly this order.
const QStringList kClinicKeys = {QStringLiteral("诊所名称"), QStringLiteral("诊所简称"), QStringLiteral("联系电话"),
                                 QStringLiteral("机构代码"), QStringLiteral("法人姓名")};

// findChild searches recursively and returns nullptr when no child has the name 选择框_<key>. Only
// printWindowLooksAsDesigned checks for null before using the result.
QCheckBox* switchBox(QWidget* w, const QString& key)
{
    return w->findChild<QCheckBox*>(QStringLiteral("选择框_") + key);
}

// Callers pass Chinese object names as UTF-8 literals, so the name is converted with fromUtf8
// rather than the Latin-1 conversion a plain const char* would get.
QComboBox* combo(QWidget* w, const char* name)
{
    return w->findChild<QComboBox*>(QString::fromUtf8(name));
}

QLineEdit* clinicBox(QWidget* w, const QString& key)
{
    return w->findChild<QLineEdit*>(QStringLiteral("编辑框_") + key);
}

QPushButton* button(QWidget* w, const char* name)
{
    return w->findChild<QPushButton*>(QString::fromUtf8(name));
}

// Text as an input method commits it (QTest::keyClicks cannot type Chinese).
void commit(QWidget* target, const QString& text)
{
    // A QInputMethodEvent that carries only a commit string inserts that text at the cursor, the
    // way an input method commits it. The line edit's maxLength still applies to it, which
    // clinicBoxLimits relies on.
    QInputMethodEvent event;
    event.setCommitString(text);
    // sendEvent delivers synchronously, so the box already holds the committed text when commit
    // returns.
    QApplication::sendEvent(target, &event);
}

// The keys of a section in the order the file holds them.
QStringList keysInFileOrder(const QString& path, const QString& section)
{
    // Returns an empty list when the file cannot be opened, for example before anything has been
    // saved. A comparison with the expected key list then fails instead of crashing.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The file is read as GBK and split on CRLF. A file with bare LF line ends would come through
    // as one long line, and no section header would be found.
    const QStringList lines = gbk::decode(file.readAll()).split(QStringLiteral("\r\n"));
    QStringList keys;
    bool inside = false;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1Char('['))) {
            // Each header line decides anew whether the following lines belong to the section, so
            // a later header ends it. The match is exact: "[打印内容] " with a trailing blank is not
            // the section.
            inside = line == QLatin1Char('[') + section + QLatin1Char(']');
            continue;
        }
        // Lines without '=' are skipped, including the empty piece left after the final CRLF. The
        // key is everything before the first '=', kept as is. For example,
        // "[打印内容]\r\n诊疗号=0\r\n[诊所机构信息]\r\n诊所名称=x\r\n" gives {诊疗号} for 打印内容.
        if (inside && line.contains(QLatin1Char('=')))
            keys << line.section(QLatin1Char('='), 0, 0);
    }
    return keys;
}

// Records each Enter that reaches a widget, and what the settings file held
// at that moment.
class EnterSeen final : public QObject {
public:
    // The callback takes a snapshot of the settings file when Enter arrives. That shows whether a
    // save had already happened before the key reached the widget the filter watches.
    explicit EnterSeen(std::function<QByteArray()> file) : file_(std::move(file)) {}
    QList<QByteArray> fileAtEnter;

    // Only a KeyPress of Key_Return is recorded. A keypad Key_Enter or the key release does not
    // count.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return)
            fileAtEnter << file_();
        // Returning false lets the event go on to its target, so the filter watches the window's
        // handling without changing it.
        return false;
    }

private:
    std::function<QByteArray()> file_;
};

}  // namespace

// init and cleanup give every test function a new temporary folder, new library paths and a new
// FakeServices. Files, messages and sounds therefore never carry over from one test to the next.
class TestSettingsWindows : public QObject {
    Q_OBJECT

private:
    // Held by pointer so init can make a new folder for each test, and cleanup deletes it together
    // with everything written into it.
    std::unique_ptr<QTemporaryDir> dir_;
    // Records the messages and sounds that the windows request through the library's services. The
    // tests read fake_->messages and fake_->sounds to see what a save or a refusal produced.
    std::unique_ptr<FakeServices> fake_;
    QString folder_;  // ends with "/", as the main program passes it

    // Relies on folder_ ending in "/". The result is "<temp>/资源数据/qm_setting.ini", the same path
    // set as the library's ini path in init.
    QString ini() const { return folder_ + QStringLiteral("qm_setting.ini"); }
    QString read(const QString& section, const QString& key) const
    {
        return profile::read_ini_value(ini(), section, key);
    }
    void write(const QString& section, const QString& key, const QString& value)
    {
        QVERIFY(profile::write_ini_value(ini(), section, key, value));
    }
    // An absent file and an empty file both give an empty array. Tests compare the bytes before
    // and after an action to show that nothing was written.
    QByteArray fileBytes() const
    {
        QFile f(ini());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    // The windows here are built without going through an export. The paths an export would derive
    // from the folder are therefore set on the library state by hand, before any window is
    // constructed.
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        folder_ = dir_->path() + QStringLiteral("/资源数据/");
        QVERIFY(QDir().mkpath(folder_));
        settings_library::state().library_ini_path = ini();
        // The expected sound path is this folder followed by 音效/设置成功.WAV. Save tests compare
        // fake_->sounds against exactly this string.
        settings_library::state().library_sound_path = folder_ + QStringLiteral("音效/设置成功.WAV");
        fake_ = std::make_unique<FakeServices>();
    }

    // The fake is released before the folder is deleted.
    void cleanup()
    {
        fake_.reset();
        dir_.reset();
    }

    // --- both windows, as a screen reader reads them -------------------------

    // The library's one-line boxes, filled from the settings, report their
    // text in one whole run of attributes (Orca leaves out the last
    // character at an empty run); a box of the host that the library did
    // not make keeps the toolkit's report.
    void oneLineBoxesAreReadWhole_data()
    {
        QTest::addColumn<bool>("clinic");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("value");
        // Each row names the window, the section and key to prefill, the object name of the box,
        // and the value. The last row reaches a line edit through the editable combo box.
        QTest::newRow("clinic name") << true << kClinic << QStringLiteral("诊所名称")
                                     << QStringLiteral("编辑框_诊所名称") << QStringLiteral("青禾诊所");
        QTest::newRow("telephone") << true << kClinic << QStringLiteral("联系电话")
                                   << QStringLiteral("编辑框_联系电话") << QStringLiteral("13912345678");
        QTest::newRow("prescription title") << false << kPrint << QStringLiteral("处方处治标题")
                                            << QStringLiteral("组合框_处方处治显示选择")
                                            << QStringLiteral("【处理手法】");
    }

    void oneLineBoxesAreReadWhole()
    {
        QFETCH(bool, clinic);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, box);
        QFETCH(QString, value);
        write(section, key, value);
        // Held as a QDialog so one code path can build either window.
        std::unique_ptr<QDialog> w;
        if (clinic)
            w = std::make_unique<ClinicSettingsWindow>();
        else
            w = std::make_unique<PrintContentWindow>();
        QWidget* control = w->findChild<QWidget*>(box);
        QVERIFY(control);
        auto* asCombo = qobject_cast<QComboBox*>(control);
        // An editable combo box keeps its text in its own lineEdit(). The clinic rows name a
        // QLineEdit directly.
        QLineEdit* line = asCombo ? asCombo->lineEdit() : qobject_cast<QLineEdit*>(control);
        QVERIFY(line);
        QCOMPARE(line->text(), value);
        // For every character offset, this asks the accessible text interface for the run of
        // attributes that contains it, and records the run as "start..end".
        const auto runs = [](QLineEdit* edit) {
            QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(edit)->textInterface();
            QStringList found;
            for (int offset = 0; offset < edit->text().size(); ++offset) {
                int start = -1;
                int end = -1;
                text->attributes(offset, &start, &end);
                found << QStringLiteral("%1..%2").arg(start).arg(end);
            }
            return found;
        };
        // For "青禾诊所" (4 characters) the expected result is four copies of "0..4": every offset
        // reports the single run over the whole text.
        const QString whole = QStringLiteral("0..%1").arg(value.size());
        // QList<QString>(n, whole) builds n copies of the whole run, one per character offset.
        QCOMPARE(runs(line), QStringList(QList<QString>(value.size(), whole)));
        // A plain QLineEdit with the same text must report at least one offset differently, which
        // separates the library's boxes from the toolkit's default.
        QLineEdit host(value);
        QVERIFY(!runs(&host).contains(whole));
    }

    // --- the print-content window -------------------------------------------

    void printWindowLooksAsDesigned()
    {
        PrintContentWindow w;
        QCOMPARE(w.objectName(), QStringLiteral("窗口_打印内容设置"));
        QCOMPARE(w.windowTitle(), QStringLiteral("打印内容设置"));
        QCOMPARE(w.palette().color(QPalette::Window), QColor(197, 245, 254));
        QVERIFY(w.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(!w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        // Equal minimum and maximum sizes keep the window at a fixed size.
        QCOMPARE(w.minimumSize(), w.maximumSize());
        QCOMPARE(w.windowType(), Qt::Tool);  // not shown in the taskbar
        // Frame included, the design size is 1227 x 702; the window is not
        // scaled to the screen.
        QCOMPARE(w.size(), QSize(1227 - 16, 702 - 39));

        const QStringList captions = {QStringLiteral("打印诊疗号"), QStringLiteral("打印主诉"), QStringLiteral("打印现病史"),
                                      QStringLiteral("打印体格检查"), QStringLiteral("打印既往史"), QStringLiteral("打印诊断"),
                                      QStringLiteral("打印治疗原则"), QStringLiteral("打印处方/处治"), QStringLiteral("打印医生批注"),
                                      QStringLiteral("打印备注"), QStringLiteral("打印诊疗医师"), QStringLiteral("打印就诊日期")};
        // captions and kSwitchKeys are parallel lists, so a box whose caption belongs to another
        // key fails here.
        for (int i = 0; i < kSwitchKeys.size(); ++i) {
            QCheckBox* box = switchBox(&w, kSwitchKeys.at(i));
            QVERIFY2(box, qPrintable(kSwitchKeys.at(i)));
            QCOMPARE(box->text(), captions.at(i));
            QCOMPARE(box->font().pixelSize(), 29);
        }
        // The first column holds 诊疗号 to 治疗原则, the second 处方 to 备注, the
        // third 诊疗医师 and 就诊日期.
        QVERIFY(switchBox(&w, QStringLiteral("治疗原则"))->x() < switchBox(&w, QStringLiteral("处方"))->x());
        QVERIFY(switchBox(&w, QStringLiteral("备注"))->x() < switchBox(&w, QStringLiteral("诊疗医师"))->x());

        // The labels are found by their object names 透明标签1 to 透明标签4, and each name is tied to one
        // fixed text.
        auto* title = w.findChild<QLabel*>(QStringLiteral("透明标签1"));
        QCOMPARE(title->text(), QStringLiteral("打印内容开关："));
        QVERIFY(title->font().bold());
        QCOMPARE(title->font().pixelSize(), 32);
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("透明标签2"))->text(), QStringLiteral("处方打印时的标题"));
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("透明标签3"))->text(), QStringLiteral("是否显示备注标题"));
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("透明标签4"))->text(), QStringLiteral("打印前是否编辑打印日期"));

        QComboBox* prescription = combo(&w, "组合框_处方处治显示选择");
        // The title list is editable so a title that is not among the four items can be typed and
        // saved.
        QVERIFY(prescription->isEditable());
        QCOMPARE(prescription->count(), 4);
        QStringList items;
        for (int i = 0; i < prescription->count(); ++i)
            items << prescription->itemText(i);
        QCOMPARE(items, (QStringList{QStringLiteral("【处方】"), QStringLiteral("【处治】"), QStringLiteral("【处理手法】"),
                                     QStringLiteral("【手法】")}));
        QCOMPARE(prescription->accessibleName(), QStringLiteral("处方处置在打印的标题显示内容"));
        QCOMPARE(QAccessible::queryAccessibleInterface(prescription)->text(QAccessible::Name), QStringLiteral("处方处置在打印的标题显示内容"));
        // The accessible Value of each list follows its current text, so a screen reader announces
        // what is shown.
        QCOMPARE(QAccessible::queryAccessibleInterface(prescription)->text(QAccessible::Value), prescription->currentText());

        QComboBox* remarks = combo(&w, "组合框_备注标题类型");
        QVERIFY(!remarks->isEditable());
        QCOMPARE(remarks->itemText(0), QStringLiteral("显示备注标题"));
        QCOMPARE(remarks->itemText(1), QStringLiteral("不显示备注标题"));
        QCOMPARE(remarks->accessibleName(),
                 QStringLiteral("备注标题是否显示，设置为不显示可直接添加病例时粘贴其他病例模板。"));
        QCOMPARE(QAccessible::queryAccessibleInterface(remarks)->text(QAccessible::Name), QStringLiteral("备注标题是否显示，设置为不显示可直接添加病例时粘贴其他病例模板。"));
        QCOMPARE(QAccessible::queryAccessibleInterface(remarks)->text(QAccessible::Value), remarks->currentText());

        QComboBox* date = combo(&w, "组合框_打印日期");
        QVERIFY(!date->isEditable());
        QCOMPARE(date->itemText(0), QStringLiteral("不编辑打印日期"));
        QCOMPARE(date->itemText(1), QStringLiteral("编辑打印日期"));
        QCOMPARE(date->accessibleName(), QStringLiteral("打印前是否编辑打印日期"));
        QCOMPARE(QAccessible::queryAccessibleInterface(date)->text(QAccessible::Name), QStringLiteral("打印前是否编辑打印日期"));
        QCOMPARE(QAccessible::queryAccessibleInterface(date)->text(QAccessible::Value), date->currentText());

        for (const char* name : {"按钮_确定", "按钮_取消"}) {
            QPushButton* b = button(&w, name);
            QVERIFY(b->font().bold());
            QCOMPARE(b->font().pixelSize(), 44);
            // With autoDefault off, a dialog does not turn Enter into a click of this button.
            // enterOnOkSaves counts clicks to confirm that Enter is handled by a key handler
            // instead.
            QVERIFY(!b->autoDefault());
        }
        QCOMPARE(button(&w, "按钮_确定")->text(), QStringLiteral("确定"));
        QCOMPARE(button(&w, "按钮_取消")->text(), QStringLiteral("取消"));
    }

    // A settings file without the section: every switch cleared, both lists
    // on item 0, the title empty; 确定 then writes all fifteen keys.
    void missingSectionShowsDefaultsAndSavesFifteenKeys()
    {
        // A value in the other section, so the save below can be shown to leave it untouched.
        write(kClinic, QStringLiteral("诊所名称"), QStringLiteral("青禾诊所"));
        PrintContentWindow w;
        for (const QString& key : kSwitchKeys)
            QVERIFY2(!switchBox(&w, key)->isChecked(), qPrintable(key));
        QCOMPARE(combo(&w, "组合框_备注标题类型")->currentIndex(), 0);
        QCOMPARE(combo(&w, "组合框_打印日期")->currentIndex(), 0);
        QCOMPARE(combo(&w, "组合框_处方处治显示选择")->currentText(), QString());

        // Calls the save directly, without the 确定 button. The fifteen keys are written from the
        // defaults the window showed.
        w.save_print_content_settings();
        for (const QString& key : kSwitchKeys)
            QCOMPARE(read(kPrint, key), QStringLiteral("0"));
        QCOMPARE(read(kPrint, QStringLiteral("备注标题类型")), QStringLiteral("0"));
        QCOMPARE(read(kPrint, QStringLiteral("自定义打印日期")), QStringLiteral("0"));
        QCOMPARE(read(kPrint, QStringLiteral("处方处治标题")), QString());
        // Twelve switches plus the two list numbers and the title make the fifteen keys, in this
        // order.
        const QStringList order = kSwitchKeys
            + QStringList{QStringLiteral("备注标题类型"), QStringLiteral("自定义打印日期"), QStringLiteral("处方处治标题")};
        QCOMPARE(keysInFileOrder(ini(), kPrint), order);
        // The other section is left alone.
        QCOMPARE(read(kClinic, QStringLiteral("诊所名称")), QStringLiteral("青禾诊所"));
    }

    void switchShowsCheckedExactlyForOne_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("checked");
        // Only "1" checks the box, after blanks around it are dropped. "01", "真" and an empty
        // value all count as unchecked.
        QTest::newRow("1") << "1" << true;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("01") << "01" << false;
        QTest::newRow("真") << "真" << false;
        QTest::newRow("1 with blanks") << " 1 " << true;  // blanks around a value are dropped when read
    }

    void switchShowsCheckedExactlyForOne()
    {
        QFETCH(QString, stored);
        QFETCH(bool, checked);
        // The file as another program or an editor may have left it.
        QString text = QStringLiteral("[打印内容]\r\n");
        for (const QString& key : kSwitchKeys)
            text += key + QLatin1Char('=') + (key == QStringLiteral("诊断") ? stored : QStringLiteral("1")) + QStringLiteral("\r\n");
        QFile file(ini());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Written as GBK, the encoding the windows read the settings file in.
        file.write(gbk::encode(text));
        file.close();
        PrintContentWindow w;
        QCOMPARE(switchBox(&w, QStringLiteral("诊断"))->isChecked(), checked);
        QVERIFY(switchBox(&w, QStringLiteral("主诉"))->isChecked());
        w.save_print_content_settings();
        // Whatever was stored, a save writes only "1" or "0". For example, " 1 " is shown checked
        // and is written back as "1".
        QCOMPARE(read(kPrint, QStringLiteral("诊断")), checked ? QStringLiteral("1") : QStringLiteral("0"));
    }

    // Round i sets only switch i. With i = 5 only 诊断 is saved as "1" and shown checked again; any
    // other key at "1" would point to a box wired to the wrong key.
    void switchesRoundTrip()
    {
        // Each switch set on its own, so that a box wired to the wrong key shows.
        for (int i = 0; i < kSwitchKeys.size(); ++i) {
            {
                // The first window is destroyed at the end of its block, before the file is
                // checked and a second window reads it.
                PrintContentWindow w;
                for (int j = 0; j < kSwitchKeys.size(); ++j)
                    switchBox(&w, kSwitchKeys.at(j))->setChecked(i == j);
                w.save_print_content_settings();
            }
            for (int j = 0; j < kSwitchKeys.size(); ++j)
                QCOMPARE(read(kPrint, kSwitchKeys.at(j)), i == j ? QStringLiteral("1") : QStringLiteral("0"));
            PrintContentWindow again;
            for (int j = 0; j < kSwitchKeys.size(); ++j)
                QCOMPARE(switchBox(&again, kSwitchKeys.at(j))->isChecked(), i == j);
        }
    }

    // Both lists select the item whose number is stored; a number outside
    // the list selects nothing and is saved as "1".
    void listSelectionFromStoredNumber_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("comboName");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("saved");
        // The same rows are run for both two-item lists. Each row gives the stored text, the
        // expected current index, and what a save writes back.
        for (const auto& [key, name] : {std::pair{"备注标题类型", "组合框_备注标题类型"},
                                        std::pair{"自定义打印日期", "组合框_打印日期"}}) {
            const auto row = [&](const char* label, const char* stored, int index, const char* saved) {
                QTest::addRow("%s %s", key, label) << QString::fromUtf8(key) << QString::fromUtf8(name)
                                                   << QString::fromUtf8(stored) << index << QString::fromUtf8(saved);
            };
            row("0", "0", 0, "0");
            row("1", "1", 1, "1");
            // Numbers outside 0..1 leave the list with no selection (index -1), and a save of
            // index -1 writes "1".
            row("7", "7", -1, "1");
            row("-1", "-1", -1, "1");
            row("2", "2", -1, "1");
            // Empty or non-numeric text reads as 0, as value_as_integer does, and selects the
            // first item.
            row("empty", "", 0, "0");
            row("text", "abc", 0, "0");
            // A leading number is read up to its first non-digit: "1abc" gives 1, and "+1" also
            // gives 1.
            row("leading number", "1abc", 1, "1");
            row("plus sign", "+1", 1, "1");
            // A number too large for int reads as the int maximum. That is outside the list, so it
            // selects nothing and is saved as "1".
            row("huge", "99999999999", -1, "1");
        }
    }

    void listSelectionFromStoredNumber()
    {
        QFETCH(QString, key);
        QFETCH(QString, comboName);
        QFETCH(QString, stored);
        QFETCH(int, index);
        QFETCH(QString, saved);
        write(kPrint, key, stored);
        PrintContentWindow w;
        QComboBox* list = w.findChild<QComboBox*>(comboName);
        QCOMPARE(list->currentIndex(), index);
        // Only the remarks list has its text checked. Index 1 there means 不显示备注标题.
        if (index == 1 && key == QStringLiteral("备注标题类型"))
            QCOMPARE(list->currentText(), QStringLiteral("不显示备注标题"));
        w.save_print_content_settings();
        QCOMPARE(read(kPrint, key), saved);
    }

    void prescriptionTitleShownAndStoredAsTyped()
    {
        write(kPrint, QStringLiteral("处方处治标题"), QStringLiteral("【处理手法】"));
        {
            PrintContentWindow w;
            QComboBox* title = combo(&w, "组合框_处方处治显示选择");
            QCOMPARE(title->currentText(), QStringLiteral("【处理手法】"));
            // The box is cleared first, so the committed text replaces the stored title instead of
            // being added to it.
            title->lineEdit()->clear();
            commit(title->lineEdit(), QStringLiteral("【医嘱】"));
            QCOMPARE(title->currentText(), QStringLiteral("【医嘱】"));
            w.save_print_content_settings();
        }
        QCOMPARE(read(kPrint, QStringLiteral("处方处治标题")), QStringLiteral("【医嘱】"));
        {
            PrintContentWindow w;
            QComboBox* title = combo(&w, "组合框_处方处治显示选择");
            QCOMPARE(title->currentText(), QStringLiteral("【医嘱】"));
            // Choosing item 3 replaces the typed title with that item's text, 【手法】, which is then
            // saved.
            title->setCurrentIndex(3);
            w.save_print_content_settings();
        }
        QCOMPARE(read(kPrint, QStringLiteral("处方处治标题")), QStringLiteral("【手法】"));
    }

    // Typed into the focused box, a beginning of an item stays as typed: the
    // box completes nothing, and Enter in it adds no item.
    void prescriptionTitleTypedIsNotCompleted_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("beginning of 【处理手法】") << QStringLiteral("【处理");
        QTest::newRow("bracket only") << QStringLiteral("【");
        QTest::newRow("beginning of 【手法】") << QStringLiteral("【手");
        QTest::newRow("no item") << QStringLiteral("【医嘱】");
    }

    void prescriptionTitleTypedIsNotCompleted()
    {
        QFETCH(QString, typed);
        PrintContentWindow w;
        // The window must be active for setFocus to give the combo box's line edit real keyboard
        // focus.
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QComboBox* title = combo(&w, "组合框_处方处治显示选择");
        title->setFocus();
        QVERIFY(title->lineEdit()->hasFocus());
        commit(title->lineEdit(), typed);
        QCOMPARE(title->currentText(), typed);
        // An editable QComboBox by default completes typed text from its items and adds the text
        // as a new item on Enter. The count staying at 4 and the text staying as typed show that
        // neither happens here.
        QTest::keyClick(title->lineEdit(), Qt::Key_Return);
        QCOMPARE(title->count(), 4);
        QCOMPARE(title->currentText(), typed);
        w.save_print_content_settings();
        QCOMPARE(read(kPrint, QStringLiteral("处方处治标题")), typed);
    }

    void saveConfirmsWithSoundAndMessageAndCloses()
    {
        PrintContentWindow w;
        w.show();
        QStringList soundsAtMessage;
        // A snapshot of the sounds taken when the message is shown. Comparing it below shows that
        // the sound was requested before the message.
        fake_->onMessage = [&](const testing_support::MessageRecord&) { soundsAtMessage = fake_->sounds; };
        QTest::mouseClick(button(&w, "按钮_确定"), Qt::LeftButton);
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, QStringLiteral("设置成功！"));
        QCOMPARE(fake_->messages[0].title, QStringLiteral("恭喜"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Information);
        QCOMPARE(soundsAtMessage, QStringList{folder_ + QStringLiteral("音效/设置成功.WAV")});
        QVERIFY(!w.isVisible());
        // The window was saved with nothing checked, so the switch is written as "0".
        QCOMPARE(read(kPrint, QStringLiteral("主诉")), QStringLiteral("0"));
    }

    // 取消, Esc and the close box write nothing, whatever was changed.
    void closingWritesNothing_data()
    {
        // how selects the way the window is closed: 0 clicks 取消, 1 presses Esc, 2 calls close(), 3
        // presses Return on 取消.
        QTest::addColumn<int>("how");
        QTest::newRow("取消 clicked") << 0;
        QTest::newRow("Esc") << 1;
        QTest::newRow("close box") << 2;
        QTest::newRow("Enter on 取消") << 3;
    }

    void closingWritesNothing()
    {
        QFETCH(int, how);
        write(kPrint, QStringLiteral("主诉"), QStringLiteral("1"));
        // A switch is stored first so the file exists. The two changes below would alter its bytes
        // if anything were written.
        const QByteArray before = fileBytes();
        PrintContentWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        switchBox(&w, QStringLiteral("主诉"))->setChecked(false);
        switchBox(&w, QStringLiteral("诊断"))->setChecked(true);
        switch (how) {
        case 0: QTest::mouseClick(button(&w, "按钮_取消"), Qt::LeftButton); break;
        case 1: QTest::keyClick(&w, Qt::Key_Escape); break;
        case 2: w.close(); break;
        // Return on 取消 runs that button's key handler, which closes the window without saving.
        case 3: QTest::keyClick(button(&w, "按钮_取消"), Qt::Key_Return); break;
        }
        QVERIFY(!w.isVisible());
        QCOMPARE(fileBytes(), before);
        QVERIFY(fake_->messages.isEmpty());
        QVERIFY(fake_->sounds.isEmpty());
    }

    void enterOnOkSaves_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("saves");
        // Only plain Return and keypad Enter save. Shift, Ctrl or Alt held with Return, or Space,
        // leave the window open and the file unwritten.
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
        QTest::newRow("Shift+Return") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false;
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << false;
        QTest::newRow("Alt+Return") << int(Qt::Key_Return) << int(Qt::AltModifier) << false;
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << false;  // a click, not the key handler
    }

    void enterOnOkSaves()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, saves);
        PrintContentWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        switchBox(&w, QStringLiteral("处方"))->setChecked(true);
        int clicks = 0;
        // Counts the clicked signal, to tell a save made by the key handler apart from a save made
        // by a click.
        connect(button(&w, "按钮_确定"), &QPushButton::clicked, this, [&] { ++clicks; });
        // keyPress without a release, because the handler acts on the press.
        QTest::keyPress(button(&w, "按钮_确定"), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        if (saves) {
            QCOMPARE(read(kPrint, QStringLiteral("处方")), QStringLiteral("1"));
            QCOMPARE(fake_->messages.size(), 1);
            QVERIFY(!w.isVisible());
            QCOMPARE(clicks, 0);  // the handler saved, not a click
        } else {
            // init creates no settings file, so its absence shows that nothing was saved.
            QVERIFY(!QFile::exists(ini()));
            QVERIFY(fake_->messages.isEmpty());
            QVERIFY(w.isVisible());
        }
    }

    // The key handlers do not consume Enter: after the handler has run, the
    // key goes on to the button, which passes it on to its window.
    void enterGoesOnAfterTheHandler_data()
    {
        QTest::addColumn<QString>("buttonName");
        QTest::addColumn<bool>("saves");
        QTest::newRow("确定") << QStringLiteral("按钮_确定") << true;
        QTest::newRow("取消") << QStringLiteral("按钮_取消") << false;
    }

    void enterGoesOnAfterTheHandler()
    {
        QFETCH(QString, buttonName);
        QFETCH(bool, saves);
        PrintContentWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Takes a snapshot of the file whenever Return reaches the window itself.
        EnterSeen seen([this] { return fileBytes(); });
        // The filter sits on the window, so it sees Return only after the button has passed the
        // key on.
        w.installEventFilter(&seen);
        QTest::keyClick(w.findChild<QPushButton*>(buttonName), Qt::Key_Return);
        QVERIFY(!w.isVisible());
        QCOMPARE(seen.fileAtEnter.size(), 1);
        // By then the handler had run: 确定 had saved.
        QCOMPARE(seen.fileAtEnter.first().isEmpty(), !saves);
        QCOMPARE(fake_->messages.size(), saves ? 1 : 0);
    }

    // --- the clinic window ----------------------------------------------------

    void clinicWindowLooksAsDesigned()
    {
        ClinicSettingsWindow w;
        QCOMPARE(w.objectName(), QStringLiteral("窗口_诊所信息配置"));
        QCOMPARE(w.windowTitle(), QStringLiteral("诊所信息配置"));
        QCOMPARE(w.palette().color(QPalette::Window), QColor(188, 254, 242));
        QCOMPARE(w.size(), QSize(946 - 16, 584 - 39));
        QCOMPARE(w.minimumSize(), w.maximumSize());
        QVERIFY(w.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(!w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QCOMPARE(w.windowType(), Qt::Tool);  // not shown in the taskbar
        const QStringList labels = {QStringLiteral("诊所名称："), QStringLiteral("诊所简称："), QStringLiteral("联系电话："),
                                    QStringLiteral("机构代码："), QStringLiteral("法人姓名：")};
        for (int i = 0; i < kClinicKeys.size(); ++i) {
            // Labels 透明标签1 to 透明标签5 follow kClinicKeys. Each box's accessible name is its bare
            // key, without the colon its label carries.
            auto* label = w.findChild<QLabel*>(QStringLiteral("透明标签%1").arg(i + 1));
            QVERIFY(label);
            QCOMPARE(label->text(), labels.at(i));
            QCOMPARE(label->font().pixelSize(), 28);
            QLineEdit* box = clinicBox(&w, kClinicKeys.at(i));
            QVERIFY(box);
            QCOMPARE(box->accessibleName(), kClinicKeys.at(i));
            QVERIFY(!box->isReadOnly());
            // The boxes set their font size in points, while labels and buttons use pixel sizes.
            QCOMPARE(box->font().pointSize(), 21);
            QCOMPARE(box->palette().color(QPalette::Text), QColor(Qt::black));
            // The box lies to the right of its label.
            QVERIFY(box->x() >= label->x() + label->width());
        }
        for (const char* name : {"按钮_确定", "按钮_取消"}) {
            QPushButton* b = button(&w, name);
            QVERIFY(b->font().bold());
            QCOMPARE(b->font().pixelSize(), 36);
        }
    }

    void clinicWindowShowsAndSavesTheFiveKeys()
    {
        const QStringList stored = {QStringLiteral("青禾中医诊所"), QStringLiteral("青禾"), QStringLiteral("010-12345678"),
                                    QStringLiteral("MA1234567"), QStringLiteral("禾生")};
        for (int i = 0; i < kClinicKeys.size(); ++i)
            write(kClinic, kClinicKeys.at(i), stored.at(i));
        ClinicSettingsWindow w;
        for (int i = 0; i < kClinicKeys.size(); ++i)
            QCOMPARE(clinicBox(&w, kClinicKeys.at(i))->text(), stored.at(i));

        // The phone number and the name of the legal person are left empty. They are saved as
        // empty values, because only the name and the short name are required.
        const QStringList typed = {QStringLiteral("新诊所"), QStringLiteral("新"), QString(), QStringLiteral("X1"),
                                   QString()};
        for (int i = 0; i < kClinicKeys.size(); ++i)
            clinicBox(&w, kClinicKeys.at(i))->setText(typed.at(i));
        w.show();
        QTest::mouseClick(button(&w, "按钮_确定"), Qt::LeftButton);
        for (int i = 0; i < kClinicKeys.size(); ++i)
            QCOMPARE(read(kClinic, kClinicKeys.at(i)), typed.at(i));
        // After a save the section holds the five keys in window order, whatever order they were
        // written in before.
        QCOMPARE(keysInFileOrder(ini(), kClinic), kClinicKeys);
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, QStringLiteral("设置成功！"));
        QCOMPARE(fake_->messages[0].title, QStringLiteral("恭喜"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Information);
        QCOMPARE(fake_->sounds, QStringList{folder_ + QStringLiteral("音效/设置成功.WAV")});
        QVERIFY(!w.isVisible());
    }

    void clinicNameAndShortNameRequired_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shortName");
        // Refused when either of the two required boxes is empty, and also when both are.
        QTest::newRow("name empty") << "" << "青禾";
        QTest::newRow("short name empty") << "青禾诊所" << "";
        QTest::newRow("both empty") << "" << "";
    }

    void clinicNameAndShortNameRequired()
    {
        QFETCH(QString, name);
        QFETCH(QString, shortName);
        // An existing file whose bytes must not change when the refusal happens.
        write(kClinic, QStringLiteral("诊所名称"), QStringLiteral("旧名称"));
        const QByteArray before = fileBytes();
        ClinicSettingsWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        clinicBox(&w, QStringLiteral("诊所名称"))->setText(name);
        clinicBox(&w, QStringLiteral("诊所简称"))->setText(shortName);
        // A third box is changed as well, so any partial write would show up in the file bytes.
        clinicBox(&w, QStringLiteral("联系电话"))->setText(QStringLiteral("123"));
        button(&w, "按钮_确定")->setFocus();
        QTest::mouseClick(button(&w, "按钮_确定"), Qt::LeftButton);
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, QStringLiteral("诊所名称和简称不可为空。"));
        QCOMPARE(fake_->messages[0].title, QStringLiteral("错误"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Error);
        // Focus goes back to the name box even when only the short name is empty.
        QVERIFY(clinicBox(&w, QStringLiteral("诊所名称"))->hasFocus());
        QVERIFY(w.isVisible());
        QCOMPARE(fileBytes(), before);
        QVERIFY(fake_->sounds.isEmpty());
    }

    void clinicBlanksCountAsFilled()
    {
        ClinicSettingsWindow w;
        // Boxes holding only blanks are not empty text, so the check lets them through and the
        // save goes ahead.
        clinicBox(&w, QStringLiteral("诊所名称"))->setText(QStringLiteral("  "));
        clinicBox(&w, QStringLiteral("诊所简称"))->setText(QStringLiteral(" "));
        w.save_clinic_settings();
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, QStringLiteral("设置成功！"));
        QVERIFY(QFile::exists(ini()));
    }

    // Limits count characters: a Chinese character is one.
    void clinicBoxLimits_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("limit");
        QTest::newRow("诊所名称") << "诊所名称" << 50;
        QTest::newRow("诊所简称") << "诊所简称" << 20;
        QTest::newRow("联系电话") << "联系电话" << 15;
        QTest::newRow("机构代码") << "机构代码" << 15;
        QTest::newRow("法人姓名") << "法人姓名" << 15;
    }

    void clinicBoxLimits()
    {
        QFETCH(QString, key);
        QFETCH(int, limit);
        ClinicSettingsWindow w;
        QLineEdit* box = clinicBox(&w, key);
        // limit characters of 诊 fit exactly. A further commit of 所 is refused, so the text stays
        // as it was. For 诊所简称: 20 characters are accepted, and the 21st is not.
        commit(box, QString(limit, QChar(u'诊')));
        QCOMPARE(box->text().size(), limit);
        commit(box, QStringLiteral("所"));
        QCOMPARE(box->text(), QString(limit, QChar(u'诊')));
        box->clear();
        // Typed keys stop at the limit as well: for 联系电话, 20 sevens are typed and 15 remain.
        QTest::keyClicks(box, QString(limit + 5, QLatin1Char('7')));
        QCOMPARE(box->text(), QString(limit, QLatin1Char('7')));
    }

    // This window has no key handlers: Enter on its buttons does nothing.
    void clinicButtonsIgnoreEnter()
    {
        ClinicSettingsWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        clinicBox(&w, QStringLiteral("诊所名称"))->setText(QStringLiteral("青禾诊所"));
        clinicBox(&w, QStringLiteral("诊所简称"))->setText(QStringLiteral("青禾"));
        // Both the main Return key and keypad Enter are sent to each button. The window must stay
        // open, with no file and no message.
        for (const char* name : {"按钮_确定", "按钮_取消"}) {
            QTest::keyClick(button(&w, name), Qt::Key_Return);
            QTest::keyClick(button(&w, name), Qt::Key_Enter, Qt::KeypadModifier);
        }
        QVERIFY(w.isVisible());
        QVERIFY(!QFile::exists(ini()));
        QVERIFY(fake_->messages.isEmpty());
    }

    void clinicClosingWritesNothing()
    {
        ClinicSettingsWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        clinicBox(&w, QStringLiteral("诊所名称"))->setText(QStringLiteral("青禾诊所"));
        clinicBox(&w, QStringLiteral("诊所简称"))->setText(QStringLiteral("青禾"));
        // Esc closes the first window, and 取消 closes a second one. Neither creates the settings
        // file.
        QTest::keyClick(&w, Qt::Key_Escape);
        QVERIFY(!w.isVisible());
        ClinicSettingsWindow again;
        again.show();
        QTest::mouseClick(button(&again, "按钮_取消"), Qt::LeftButton);
        QVERIFY(!again.isVisible());
        QVERIFY(!QFile::exists(ini()));
    }

    // --- the export bodies ------------------------------------------------------

    void integerReading_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        // Reading takes an optional sign and the leading digits, stops at the first other
        // character, and gives 0 when there is no digit.
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("digits") << "12" << 12;
        QTest::newRow("negative") << "-3" << -3;
        QTest::newRow("plus") << "+4" << 4;
        QTest::newRow("trailing text") << "5个" << 5;
        QTest::newRow("text") << "真" << 0;
        QTest::newRow("sign only") << "-" << 0;
        // Values beyond the int range are clamped to its ends instead of wrapping.
        QTest::newRow("too large") << "123456789012" << 2147483647;
        QTest::newRow("too small") << "-123456789012" << int(-2147483647 - 1);
    }

    void integerReading()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(settings_library::value_as_integer(text), value);
    }

    // The export bodies take the folder as GBK text and append to it
    // unchanged; each call shows the file's values of that moment.
    void exportBodyShowsModallyWithFreshValues()
    {
        write(kClinic, QStringLiteral("诊所名称"), QStringLiteral("第一次"));
        const QByteArray folder = gbk::encode(folder_);
        QString shown;
        // The timer is started before the export is called. It fires inside the modal window's
        // event loop, reads the name box there and clicks 取消 so the export returns.
        const auto look = [&] {
            QTimer::singleShot(0, [&] {
                auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                QVERIFY(window);
                QCOMPARE(window->objectName(), QStringLiteral("窗口_诊所信息配置"));
                shown = clinicBox(window, QStringLiteral("诊所名称"))->text();
                button(window, "按钮_取消")->click();
            });
        };
        // The ini path is cleared so that the next check can show the export body setting it from
        // the folder it was given.
        settings_library::state().library_ini_path.clear();
        look();
        QCOMPARE(settings_library::show_clinic_settings_window(folder.constData()), 1);
        QCOMPARE(shown, QStringLiteral("第一次"));
        // The folder text is appended to unchanged. The GBK bytes of "<temp>/资源数据/" give
        // "<temp>/资源数据/qm_setting.ini".
        QCOMPARE(settings_library::state().library_ini_path, ini());
        QCOMPARE(settings_library::state().library_sound_path, folder_ + QStringLiteral("音效/设置成功.WAV"));

        write(kClinic, QStringLiteral("诊所名称"), QStringLiteral("第二次"));
        look();
        QCOMPARE(settings_library::show_clinic_settings_window(folder.constData()), 1);
        QCOMPARE(shown, QStringLiteral("第二次"));
    }

    void nullFolderCountsAsEmpty()
    {
        // The timer closes whatever modal window is shown, so the call returns.
        QTimer::singleShot(0, [] {
            if (QWidget* window = QApplication::activeModalWidget())
                window->close();
        });
        // A null folder is treated as an empty one. The window is still shown, and the export
        // returns 1.
        QCOMPARE(settings_library::show_print_content_window(nullptr), 1);
        // With an empty folder, the ini path and sound path are only the relative names.
        QCOMPARE(settings_library::state().library_ini_path, QStringLiteral("qm_setting.ini"));
        QCOMPARE(settings_library::state().library_sound_path, QStringLiteral("音效/设置成功.WAV"));
    }
};

// QTEST_MAIN creates the QApplication that the widgets and the modal exports need.
QTEST_MAIN(TestSettingsWindows)
#include "test_settings_windows.moc"
