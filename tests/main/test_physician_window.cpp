// 窗口_医师管理 over a physician database of its own: the proposed staff
// number, adding with its refusals, the list, the card, deleting, the keys,
// the input limits, DPI scaling and the rule that the window cannot be left
// while no physician is recorded.
#include <QClipboard>
#include <QAccessible>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

#include "databases.h"
#include "fake_services.h"
#include "globals.h"
#include "physician_window.h"
#include "recorddb/recorddb.h"
#include "text/gbk.h"
#include "windows.h"

using testing_support::FakeServices;
using testing_support::ProgramExit;

namespace {

// One physician as the tests build it: the six values of a 数据3 record, with sex as an index where
// 0 is shown as 男 and 1 as 女 in the list.
struct Physician {
    QString name;
    int sex = 0;
    QString phone;
    QString staffNumber;
    QString idCard;
    QString speciality;
    // The order here is the record's field order: name, sex, phone, staff number, ID card,
    // speciality. After an add, db_read(1) through db_read(6) read the fields back in this order.
    QVariantList values() const { return {name, sex, phone, staffNumber, idCard, speciality}; }
};

// Fills phone, ID card and speciality with fixed values, so a caller only chooses what it checks:
// the name, the staff number and, if needed, the sex.
Physician physician(const QString& name, const QString& staffNumber, int sex = 0)
{
    return {name, sex, QStringLiteral("13800000000"), staffNumber, QStringLiteral("110101198001011234"),
            QStringLiteral("针灸")};
}

// Finds a control by its object name. When nothing matches it logs the name and returns null, so a
// renamed control shows up in the output by name.
template <class T>
T* child(QWidget* w, const char* name)
{
    T* c = w->findChild<T*>(QString::fromUtf8(name));
    if (!c)
        qWarning("no control %s", name);
    return c;
}

// Sends text as an input-method commit string, which is how Chinese text arrives from an input
// method. QTest::keyClicks cannot type such characters. Committed text also passes through the
// control's own input limits, which the limit tests depend on.
void commit(QWidget* target, const QString& text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(target, &event);
}

// Reads one column from each top-level row, top to bottom, so the result follows the list's
// display order.
QStringList listColumn(QTreeWidget* list, int column)
{
    QStringList values;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        values << list->topLevelItem(i)->text(column);
    return values;
}

// Makes 数据3 current first, because init leaves 数据1 current. It then walks record numbers 1 to the
// record count, since numbering starts at 1, and collects each staff number in stored order.
QStringList staffNumbersRecorded()
{
    QStringList values;
    recorddb::db_set_current_database(QStringLiteral("数据3"));
    for (int k = 1; k <= recorddb::db_get_record_count(); ++k) {
        recorddb::db_go_to(k);
        values << recorddb::db_read(physician_field::staff_number).toString();
    }
    return values;
}

}  // namespace

// Each test function runs against a fresh temporary directory holding a physician database and a
// second database. A FakeServices instance stands in for message boxes and program exits.
class TestPhysicianWindow : public QObject {
    Q_OBJECT

private:
    // Holds both database files. cleanup closes the databases before deleting the directory.
    std::unique_ptr<QTemporaryDir> dir_;
    // Records every message with its text, title, icon and buttons, and records the exit codes.
    // answerNext sets the reply to the next question. It is built after the databases and is the
    // first thing torn down.
    std::unique_ptr<FakeServices> fake_;

    // Switches to 数据3 before adding because another database may be current. Each add is verified,
    // so a record that cannot be stored stops the setup at once.
    void record(const QList<Physician>& physicians)
    {
        QVERIFY(recorddb::db_set_current_database(QStringLiteral("数据3")));
        for (const Physician& p : physicians)
            QVERIFY(recorddb::db_add_record(p.values()));
    }

    // Reads the record count of 数据3 and makes it current first, whatever the window last left
    // current.
    int count()
    {
        recorddb::db_set_current_database(QStringLiteral("数据3"));
        return recorddb::db_get_record_count();
    }

    // setCurrentItem also selects the row. The check confirms the selection took, since copy and
    // delete act on the selected row, not only the current one.
    void select(PhysicianWindow& w, int row)
    {
        auto* list = child<QTreeWidget>(&w, "列表框_医师信息");
        list->setCurrentItem(list->topLevelItem(row));
        QVERIFY(list->topLevelItem(row)->isSelected());
    }

private slots:
    // Order matters here. Anything left open is closed first, the globals are reset, and the run
    // directory, DPI and shared font are set before any window is built.
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        recorddb::db_close_all();
        globals::init_globals();
        auto& st = globals::state();
        st.run_directory = dir_->path();
        // 100 DPI is the scaling base, so at this value every design geometry appears unchanged.
        st.screen_dpi = 100;
        // The speciality box takes this font. looksAsDesigned checks 21 points and black text,
        // which is colour 0.
        st.shared_font.points = 21;
        st.shared_font.colour = 0;
        const QString file = dir_->path() + QStringLiteral("/医师信息.edb");
        // Creates the physician file with the field list registered for alias 数据3, then opens it
        // under that alias.
        QVERIFY(recorddb::db_create(file, databases::by_alias(QStringLiteral("数据3")).fields));
        QVERIFY(recorddb::db_open(file, QStringLiteral("数据3"), QString()));
        // Another database current, as after start-up: the window makes 数据3
        // current itself.
        const QString other = dir_->path() + QStringLiteral("/个人信息.edb");
        // This database is opened last, so it is the current one when a window is built. Each
        // window must switch to 数据3 itself.
        QVERIFY(recorddb::db_create(other, databases::by_alias(QStringLiteral("数据1")).fields));
        QVERIFY(recorddb::db_open(other, QStringLiteral("数据1"), QString()));
        fake_ = std::make_unique<FakeServices>();
    }

    void cleanup()
    {
        // The fake goes first, then the databases are closed, and only then is the directory
        // holding their files removed.
        fake_.reset();
        recorddb::db_close_all();
        dir_.reset();
    }

    // --- what the window shows ----------------------------------------------

    void looksAsDesigned()
    {
        // Checks the window at design size. Every geometry below is the 100 DPI value.
        PhysicianWindow w;
        QCOMPARE(w.objectName(), QStringLiteral("窗口_医师管理"));
        QCOMPARE(w.windowTitle(), QStringLiteral("医师管理"));
        // The window background is light blue, RGB 172, 231, 255.
        QCOMPARE(w.palette().color(QPalette::Window), QColor(172, 231, 255));
        QVERIFY(w.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(!w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        // Equal minimum and maximum sizes make the window fixed-size. Together with the missing
        // maximize button, it cannot be resized.
        QCOMPARE(w.minimumSize(), w.maximumSize());
        // Design size 1464×657, less 16 and 39 for the frame, gives a client size of 1448×618.
        QCOMPARE(w.size(), QSize(1464 - 16, 657 - 39));  // at 100 DPI, the frame's share taken off

        auto* heading = child<QLabel>(&w, "透明标签1");
        QCOMPARE(heading->text(), QStringLiteral("添 加 医 师："));
        QCOMPARE(heading->geometry(), QRect(32, 8, 248, 72));
        QCOMPARE(heading->font().pixelSize(), 37);
        QVERIFY(heading->font().bold());

        // Each input is listed with its object name, the accessible name a screen reader reports,
        // its design rectangle and the text of the label in front of it.
        const struct {
            const char* name;
            const char* caption;
            QRect rect;
            const char* label;
        } inputs[] = {
            {"编辑框_姓名", "医师姓名", {152, 96, 280, 40}, "姓名："},
            {"组合框_性别", "医师性别", {152, 168, 248, 36}, "性别："},
            {"编辑框_手机号", "医师手机号", {152, 232, 280, 40}, "手机号："},
            {"编辑框_工号", "医师工号", {160, 296, 280, 40}, "工号："},
            {"编辑框_身份证号", "医师身份证号", {160, 360, 280, 40}, "身份证号："},
            {"编辑框_特长", "医师特长", {160, 416, 280, 48}, "特长："},
        };
        // Labels are collected once. Each input's label is then matched by exact text, colon
        // included.
        const QList<QLabel*> labels = w.findChildren<QLabel*>();
        for (const auto& input : inputs) {
            QWidget* control = child<QWidget>(&w, input.name);
            QVERIFY(control);
            QCOMPARE(control->accessibleName(), QString::fromUtf8(input.caption));
            // What a screen reader hears is the caption, drop-down box too.
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
            QVERIFY(iface);
            QCOMPARE(iface->text(QAccessible::Name), QString::fromUtf8(input.caption));
            QCOMPARE(control->geometry(), input.rect);
            // Its label stands to its left, on the same row.
            const auto label = std::find_if(labels.begin(), labels.end(), [&](QLabel* l) {
                return l->text() == QString::fromUtf8(input.label);
            });
            QVERIFY2(label != labels.end(), input.label);
            // The label's right edge must end before the control begins. Together with the equal y
            // below, this places the label directly to the left on the same row.
            QVERIFY((*label)->geometry().right() < control->x());
            QCOMPARE((*label)->y(), control->y());
            QCOMPARE((*label)->font().pixelSize(), 28);
        }
        auto* sex = child<QComboBox>(&w, "组合框_性别");
        QVERIFY(!sex->isEditable());
        QCOMPARE(sex->count(), 2);
        QCOMPARE(sex->itemText(0), QStringLiteral("男"));
        QCOMPARE(sex->itemText(1), QStringLiteral("女"));
        QCOMPARE(sex->currentText(), QStringLiteral("男"));
        // The combo box's accessible value is its current text, 男, at index 0.
        QCOMPARE(QAccessible::queryAccessibleInterface(sex)->text(QAccessible::Value), QStringLiteral("男"));
        QCOMPARE(QAccessible::queryAccessibleInterface(&w)->role(), QAccessible::Dialog);
        // The list of physicians is named for a screen reader too.
        QCOMPARE(QAccessible::queryAccessibleInterface(child<QWidget>(&w, "列表框_医师信息"))->text(QAccessible::Name),
                 QStringLiteral("医师列表"));
        // 特长 takes shared_font: 宋体, 21 points.
        auto* speciality = child<QTextEdit>(&w, "编辑框_特长");
        QCOMPARE(speciality->font().family(), QStringLiteral("宋体"));
        QCOMPARE(speciality->font().pointSize(), 21);
        QCOMPARE(speciality->palette().color(QPalette::Text), QColor(Qt::black));

        auto* list = child<QTreeWidget>(&w, "列表框_医师信息");
        QCOMPARE(list->geometry(), QRect(536, 8, 912, 488));
        QCOMPARE(list->font().pixelSize(), 28);
        const QStringList titles = {QStringLiteral("姓名"), QStringLiteral("性别"), QStringLiteral("手机号"),
                                    QStringLiteral("工号"), QStringLiteral("身份证号"), QStringLiteral("特长")};
        // The last column, 特长, is 2048 wide, much wider than the list, so a long speciality can be
        // scrolled to.
        const QList<int> widths = {200, 100, 300, 200, 400, 2048};
        QCOMPARE(list->columnCount(), 6);
        for (int c = 0; c < 6; ++c) {
            QCOMPARE(list->headerItem()->text(c), titles.at(c));
            QCOMPARE(list->columnWidth(c), widths.at(c));
        }

        // Each button is listed with its object name, caption, design rectangle and font pixel
        // size. Only 添加医师 uses the larger 51-pixel font, and all three are bold.
        const struct {
            const char* name;
            const char* text;
            QRect rect;
            int height;
        } buttons[] = {
            {"按钮_添加医师", "添加医师", {160, 512, 272, 96}, 51},
            {"按钮_复制医师信息", "复制医师信息", {544, 544, 208, 64}, 28},
            {"按钮_删除选中医师", "删除选中医师", {832, 544, 224, 64}, 28},
        };
        for (const auto& b : buttons) {
            auto* button = child<QPushButton>(&w, b.name);
            QVERIFY(button);
            QCOMPARE(button->text(), QString::fromUtf8(b.text));
            QCOMPARE(button->geometry(), b.rect);
            QCOMPARE(button->font().pixelSize(), b.height);
            QVERIFY(button->font().bold());
        }
    }

    // At 96 DPI everything is 96 % of its design size (base 100).
    void scaledToTheScreenDpi()
    {
        // At 96 DPI each design value is multiplied by 0.96 and rounded to the nearest integer.
        // For 添加医师 that gives 160→153.6→154, 512→491.52→492, 272→261.12→261 and 96→92.16→92.
        globals::state().screen_dpi = 96;
        PhysicianWindow w;
        QCOMPARE(child<QPushButton>(&w, "按钮_添加医师")->geometry(), QRect(154, 492, 261, 92));
        // For the list: 536→515, 8→7.68→8, 912→875.52→876, 488→468.48→468.
        QCOMPARE(child<QTreeWidget>(&w, "列表框_医师信息")->geometry(), QRect(515, 8, 876, 468));
        // The frame is taken off before scaling: 1448×0.96=1390.08→1390 and 618×0.96=593.28→593.
        // Scaling 1464 first and then subtracting 16 would give 1389.
        QCOMPARE(w.size(), QSize(1390, 593));
        QCOMPARE(w.minimumSize(), w.maximumSize());
        QCOMPARE(child<QPushButton>(&w, "按钮_添加医师")->font().pixelSize(), 51);  // fonts are not scaled
    }

    void proposedStaffNumber_data()
    {
        // The proposal is "0" followed by the count plus one, not zero-padding. So 0 records give
        // "01", 5 give "06" and 10 give "011".
        QTest::addColumn<int>("recorded");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("none") << 0 << "01";
        QTest::newRow("five") << 5 << "06";
        QTest::newRow("ten") << 10 << "011";
    }

    void proposedStaffNumber()
    {
        QFETCH(int, recorded);
        QFETCH(QString, proposed);
        // Staff numbers A0, A1 and so on never look like proposals, so a matching proposal can
        // only come from the record count.
        for (int i = 0; i < recorded; ++i)
            record({physician(QStringLiteral("医师%1").arg(i), QStringLiteral("A%1").arg(i))});
        PhysicianWindow w;
        QCOMPARE(child<QLineEdit>(&w, "编辑框_工号")->text(), proposed);
        QCOMPARE(proposed_staff_number(recorded), proposed);
        // Building the window leaves 数据3 current, replacing the 数据1 that init made current.
        QCOMPARE(recorddb::db_current_alias(), QStringLiteral("数据3"));
    }

    void listShowsEveryRecordInOrder()
    {
        // The second record has an empty ID card and speciality, and sex 1. The list shows 女 and
        // empty cells for it.
        record({{QStringLiteral("张三"), 0, QStringLiteral("138"), QStringLiteral("01"), QStringLiteral("1101"),
                 QStringLiteral("推拿")},
                {QStringLiteral("李四"), 1, QStringLiteral("139"), QStringLiteral("02"), QString(), QString()}});
        PhysicianWindow w;
        auto* list = child<QTreeWidget>(&w, "列表框_医师信息");
        QCOMPARE(list->topLevelItemCount(), 2);
        const QStringList first = {QStringLiteral("张三"), QStringLiteral("男"), QStringLiteral("138"),
                                   QStringLiteral("01"), QStringLiteral("1101"), QStringLiteral("推拿")};
        const QStringList second = {QStringLiteral("李四"), QStringLiteral("女"), QStringLiteral("139"),
                                    QStringLiteral("02"), QString(), QString()};
        for (int c = 0; c < 6; ++c) {
            QCOMPARE(list->topLevelItem(0)->text(c), first.at(c));
            QCOMPARE(list->topLevelItem(1)->text(c), second.at(c));
        }
    }

    void cannotMakeTheDatabaseCurrentEndsTheProgram()
    {
        // With 数据3 closed, the constructor cannot make it current. It reports the error in a
        // single message and the program ends, which surfaces here as ProgramExit.
        recorddb::db_close(QStringLiteral("数据3"));
        QVERIFY_THROWS_EXCEPTION(ProgramExit, PhysicianWindow());
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, QStringLiteral("置当前库：数据3错误。"));
        QCOMPARE(fake_->messages[0].title, QStringLiteral("错误"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Error);
    }

    // --- adding ------------------------------------------------------------------

    void addStoresTheInputsAndResetsThem()
    {
        // With one physician recorded, the window proposes staff number "02".
        record({physician(QStringLiteral("张三"), QStringLiteral("01"))});
        PhysicianWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // The Chinese name and speciality go in as commit strings. The ASCII phone and ID card are
        // typed key by key.
        commit(child<QLineEdit>(&w, "编辑框_姓名"), QStringLiteral("王五"));
        child<QComboBox>(&w, "组合框_性别")->setCurrentIndex(1);
        QTest::keyClicks(child<QLineEdit>(&w, "编辑框_手机号"), QStringLiteral("13912345678"));
        QCOMPARE(child<QLineEdit>(&w, "编辑框_工号")->text(), QStringLiteral("02"));
        QTest::keyClicks(child<QLineEdit>(&w, "编辑框_身份证号"), QStringLiteral("11010119900101"));
        commit(child<QTextEdit>(&w, "编辑框_特长"), QStringLiteral("中医内科"));
        // Focus moves to the button first, as it would before a real click, so the later check
        // that focus returns to the name box means something.
        child<QPushButton>(&w, "按钮_添加医师")->setFocus();

        auto* list = child<QTreeWidget>(&w, "列表框_医师信息");
        int rowsAtMessage = -1;
        // Counts the list rows at the moment the success message appears. A count of 1 shows the
        // list is refilled only after the message.
        fake_->onMessage = [&](const testing_support::MessageRecord&) { rowsAtMessage = list->topLevelItemCount(); };
        QTest::mouseClick(child<QPushButton>(&w, "按钮_添加医师"), Qt::LeftButton);

        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, QStringLiteral("医师添加成功！"));
        QCOMPARE(fake_->messages[0].title, QStringLiteral("恭喜"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Information);
        QCOMPARE(rowsAtMessage, 1);  // the list is refilled after the message

        QCOMPARE(count(), 2);
        // The new physician is record 2, after the one recorded in setup.
        recorddb::db_go_to(2);
        QCOMPARE(recorddb::db_read(1).toString(), QStringLiteral("王五"));
        // The sex is stored as the combo index, so 女 is stored as 1.
        QCOMPARE(recorddb::db_read(2).toInt(), 1);
        QCOMPARE(recorddb::db_read(3).toString(), QStringLiteral("13912345678"));
        QCOMPARE(recorddb::db_read(4).toString(), QStringLiteral("02"));
        QCOMPARE(recorddb::db_read(5).toString(), QStringLiteral("11010119900101"));
        QCOMPARE(recorddb::db_read(6).toString(), QStringLiteral("中医内科"));

        QCOMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(list->topLevelItem(1)->text(1), QStringLiteral("女"));
        QVERIFY(child<QLineEdit>(&w, "编辑框_姓名")->text().isEmpty());
        QVERIFY(child<QLineEdit>(&w, "编辑框_手机号")->text().isEmpty());
        // The proposal moves on to "03" now that two physicians are recorded.
        QCOMPARE(child<QLineEdit>(&w, "编辑框_工号")->text(), QStringLiteral("03"));
        QVERIFY(child<QLineEdit>(&w, "编辑框_身份证号")->text().isEmpty());
        QVERIFY(child<QTextEdit>(&w, "编辑框_特长")->toPlainText().isEmpty());
        QCOMPARE(child<QComboBox>(&w, "组合框_性别")->currentIndex(), 0);
        QVERIFY(child<QLineEdit>(&w, "编辑框_姓名")->hasFocus());
    }

    void nameAndPhoneAndStaffNumberRequired_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("staffNumber");
        // Each row leaves exactly one of the three required inputs empty. The ID card is not
        // required, and a staff number given in the row replaces the proposed one.
        QTest::newRow("no name") << "" << "138" << "09";
        QTest::newRow("no phone") << "张三" << "" << "09";
        QTest::newRow("no staff number") << "张三" << "138" << "";
    }

    void nameAndPhoneAndStaffNumberRequired()
    {
        QFETCH(QString, name);
        QFETCH(QString, phone);
        QFETCH(QString, staffNumber);
        PhysicianWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        child<QLineEdit>(&w, "编辑框_姓名")->setText(name);
        child<QLineEdit>(&w, "编辑框_手机号")->setText(phone);
        child<QLineEdit>(&w, "编辑框_工号")->setText(staffNumber);
        // Focus starts in another box. Whichever input is empty, focus always returns to the name
        // box, even in the rows where the name is filled in.
        child<QLineEdit>(&w, "编辑框_身份证号")->setFocus();
        w.add_physician();
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, QStringLiteral("医师姓名、手机号、工号不可为空。"));
        QCOMPARE(fake_->messages[0].title, QStringLiteral("错误"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Error);
        QVERIFY(child<QLineEdit>(&w, "编辑框_姓名")->hasFocus());
        // Nothing is stored after the refusal.
        QCOMPARE(count(), 0);
        QCOMPARE(child<QLineEdit>(&w, "编辑框_姓名")->text(), name);  // the inputs stay
    }

    void blanksCountAsFilled()
    {
        PhysicianWindow w;
        // Whitespace-only text passes the emptiness check and is stored. The staff number is the
        // proposed "01".
        child<QLineEdit>(&w, "编辑框_姓名")->setText(QStringLiteral("  "));
        child<QLineEdit>(&w, "编辑框_手机号")->setText(QStringLiteral(" "));
        w.add_physician();
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, QStringLiteral("医师添加成功！"));
        QCOMPARE(count(), 1);
    }

    // A recorded 工号 is refused wherever its physician stands.
    void duplicateStaffNumberRefused_data()
    {
        QTest::addColumn<int>("position");
        QTest::newRow("first") << 0;
        QTest::newRow("middle") << 1;
        QTest::newRow("last") << 2;
    }

    void duplicateStaffNumberRefused()
    {
        QFETCH(int, position);
        // A match is refused whether it is the first, a middle or the last stored staff number.
        const QStringList numbers = {QStringLiteral("A1"), QStringLiteral("B2"), QStringLiteral("C3")};
        for (int i = 0; i < 3; ++i)
            record({physician(QStringLiteral("医师%1").arg(i), numbers.at(i))});
        PhysicianWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        child<QLineEdit>(&w, "编辑框_姓名")->setText(QStringLiteral("新医师"));
        child<QLineEdit>(&w, "编辑框_手机号")->setText(QStringLiteral("1"));
        child<QLineEdit>(&w, "编辑框_工号")->setText(numbers.at(position));
        w.add_physician();
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, QStringLiteral("您输入的工号已经存在，请重新输入。"));
        QCOMPARE(fake_->messages[0].title, QStringLiteral("错误"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Error);
        // After this refusal focus goes to the staff number box, not the name box.
        QVERIFY(child<QLineEdit>(&w, "编辑框_工号")->hasFocus());
        QCOMPARE(count(), 3);

        // A number that only contains a recorded one is new.
        child<QLineEdit>(&w, "编辑框_工号")->setText(numbers.at(position) + QStringLiteral("0"));
        w.add_physician();
        QCOMPARE(count(), 4);
    }

    void failedAddKeepsTheInputs()
    {
        PhysicianWindow w;
        child<QLineEdit>(&w, "编辑框_姓名")->setText(QStringLiteral("张三"));
        child<QLineEdit>(&w, "编辑框_手机号")->setText(QStringLiteral("138"));
        // Closing 数据3 after construction lets the window open normally but makes the add fail.
        recorddb::db_close(QStringLiteral("数据3"));
        w.add_physician();
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, QStringLiteral("添加医师数据失败。"));
        QCOMPARE(fake_->messages[0].title, QStringLiteral("错误"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Error);
        QCOMPARE(child<QLineEdit>(&w, "编辑框_姓名")->text(), QStringLiteral("张三"));
        // After a failed add the inputs keep their text, and the staff number keeps its proposed
        // "01" instead of moving on.
        QCOMPARE(child<QLineEdit>(&w, "编辑框_工号")->text(), QStringLiteral("01"));
    }

    // --- input limits ----------------------------------------------------------------

    // Edit boxes count GBK bytes: a Chinese character takes two.
    void editBoxLimitsCountBytes_data()
    {
        // Each box holds 20 GBK bytes, which is ten Chinese characters.
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("bytes");
        QTest::newRow("姓名") << "编辑框_姓名" << 20;
        QTest::newRow("工号") << "编辑框_工号" << 20;
        QTest::newRow("身份证号") << "编辑框_身份证号" << 20;
    }

    void editBoxLimitsCountBytes()
    {
        QFETCH(QString, box);
        QFETCH(int, bytes);
        PhysicianWindow w;
        // The object name comes in as a QString, so findChild is called directly.
        auto* edit = w.findChild<QLineEdit*>(box);
        edit->clear();
        // Ten characters of 医 fill the box to exactly 20 bytes. A committed "a" is then refused
        // completely.
        commit(edit, QString(bytes / 2, QChar(u'医')));
        QCOMPARE(gbk::byteLength(edit->text()), bytes);
        commit(edit, QStringLiteral("a"));
        QCOMPARE(edit->text(), QString(bytes / 2, QChar(u'医')));
        edit->clear();
        // "a" plus nine 医 makes 19 bytes. One more 医 would make 21 bytes, so it is refused whole
        // rather than cut in half, while a typed "b" still fits in the last byte.
        commit(edit, QStringLiteral("a") + QString(bytes / 2 - 1, QChar(u'医')));
        commit(edit, QStringLiteral("医"));  // would need two bytes, one is left
        QCOMPARE(gbk::byteLength(edit->text()), bytes - 1);
        QTest::keyClicks(edit, QStringLiteral("b"));
        QCOMPARE(gbk::byteLength(edit->text()), bytes);
    }

    void phoneTakesDigitsAndMinusUpToFifteen()
    {
        PhysicianWindow w;
        auto* phone = child<QLineEdit>(&w, "编辑框_手机号");
        // Only digits and the minus sign survive: "010-a8b 9+x." keeps 0, 1, 0, -, 8 and 9 and
        // becomes "010-89".
        QTest::keyClicks(phone, QStringLiteral("010-a8b 9+x."));
        QCOMPARE(phone->text(), QStringLiteral("010-89"));
        commit(phone, QStringLiteral("电话"));
        QCOMPARE(phone->text(), QStringLiteral("010-89"));
        phone->clear();
        // Twenty digits stop at fifteen.
        QTest::keyClicks(phone, QStringLiteral("12345678901234567890"));
        QCOMPARE(phone->text(), QStringLiteral("123456789012345"));
    }

    // Tab and Shift+Tab leave the speciality box; no tab is typed into it,
    // and none is saved with the physician.
    void tabLeavesTheSpecialityBox()
    {
        PhysicianWindow w;
        w.show();
        // Activating the window explicitly makes the focus changes checked below take effect.
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* speciality = child<QTextEdit>(&w, "编辑框_特长");
        speciality->setFocus();
        commit(speciality, QStringLiteral("推拿"));
        // A plain text box would insert a tab character. Here Tab and Shift+Tab move focus away
        // instead, and the text stays "推拿".
        QTest::keyClick(speciality, Qt::Key_Tab);
        QVERIFY(!speciality->hasFocus());
        speciality->setFocus();
        QTest::keyClick(speciality, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(!speciality->hasFocus());
        QCOMPARE(speciality->toPlainText(), QStringLiteral("推拿"));
    }

    // 500 characters; and no more than the record's 510 bytes keep, so that
    // nothing typed is cut off when it is saved.
    void specialityLimit()
    {
        PhysicianWindow w;
        auto* speciality = child<QTextEdit>(&w, "编辑框_特长");
        // For single-byte text the limit is 500 characters, so 520 x's keep 500.
        commit(speciality, QString(520, QLatin1Char('x')));
        QCOMPARE(speciality->toPlainText().size(), 500);
        speciality->clear();
        // For Chinese text the byte limit applies first. 300 characters of 医 stop at 255, which is
        // 510 bytes.
        commit(speciality, QString(300, QChar(u'医')));
        QCOMPARE(speciality->toPlainText(), QString(255, QChar(u'医')));
        // One more byte would make 511, so the committed "a" is refused and the length stays 255.
        commit(speciality, QStringLiteral("a"));
        QCOMPARE(speciality->toPlainText().size(), 255);

        // These two values complete the required inputs. The staff number is the proposed "01".
        child<QLineEdit>(&w, "编辑框_姓名")->setText(QStringLiteral("张三"));
        child<QLineEdit>(&w, "编辑框_手机号")->setText(QStringLiteral("1"));
        w.add_physician();
        // add_physician leaves 数据3 current, so record 1 here is the one just added, with all 255
        // characters kept.
        recorddb::db_go_to(1);
        QCOMPARE(recorddb::db_read(physician_field::speciality).toString(), QString(255, QChar(u'医')));
    }

    // --- the card ----------------------------------------------------------------

    void cardText()
    {
        // The card puts one "label：value" pair per line, joined by CRLF with no trailing line
        // break. The first label is 医师姓名, not the list title 姓名.
        QCOMPARE(physician_card({QStringLiteral("张三"), QStringLiteral("男"), QStringLiteral("138"), QStringLiteral("01"),
                                 QStringLiteral("1101"), QStringLiteral("推拿")}),
                 QStringLiteral("医师姓名：张三\r\n性别：男\r\n手机号：138\r\n工号：01\r\n身份证号：1101\r\n特长：推拿"));
    }

    void copyPutsTheSelectedCardOnTheClipboard()
    {
        record({physician(QStringLiteral("张三"), QStringLiteral("01")),
                {QStringLiteral("李四"), 1, QStringLiteral("139"), QStringLiteral("02"), QStringLiteral("2202"), QString()}});
        PhysicianWindow w;
        // Setting the clipboard to known text first shows whether the copy replaced it.
        QGuiApplication::clipboard()->setText(QStringLiteral("之前"));
        select(w, 1);
        QTest::mouseClick(child<QPushButton>(&w, "按钮_复制医师信息"), Qt::LeftButton);
        const QString card = QGuiApplication::clipboard()->text();
        // With an empty speciality, the card ends at "特长：" and nothing follows it.
        QCOMPARE(card, QStringLiteral("医师姓名：李四\r\n性别：女\r\n手机号：139\r\n工号：02\r\n身份证号：2202\r\n特长："));
        QVERIFY(card.endsWith(QStringLiteral("特长：")));
        // A successful copy shows no message.
        QVERIFY(fake_->messages.isEmpty());
    }

    void copyWithoutSelection()
    {
        record({physician(QStringLiteral("张三"), QStringLiteral("01"))});
        PhysicianWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QGuiApplication::clipboard()->setText(QStringLiteral("之前"));
        // Nothing is selected. The error moves focus to the list and leaves the clipboard
        // unchanged.
        w.copy_physician_to_clipboard();
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, QStringLiteral("请在列表中选择您要复制的医师。"));
        QCOMPARE(fake_->messages[0].title, QStringLiteral("错误"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Error);
        QVERIFY(child<QTreeWidget>(&w, "列表框_医师信息")->hasFocus());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("之前"));
    }

    // --- deleting ------------------------------------------------------------------

    void deleteRemovesEveryRecordWithTheStaffNumber()
    {
        // Staff numbers 07, 08, 07 and 070 are recorded. Selecting row 2 (丙, 07) deletes both 07
        // records but keeps 070, because matching is by the whole string.
        record({physician(QStringLiteral("甲"), QStringLiteral("07")), physician(QStringLiteral("乙"), QStringLiteral("08")),
                physician(QStringLiteral("丙"), QStringLiteral("07")), physician(QStringLiteral("丁"), QStringLiteral("070"))});
        PhysicianWindow w;
        auto* list = child<QTreeWidget>(&w, "列表框_医师信息");
        select(w, 2);
        int rowsAtMessage = -1;
        fake_->onMessage = [&](const testing_support::MessageRecord&) { rowsAtMessage = list->topLevelItemCount(); };
        QTest::mouseClick(child<QPushButton>(&w, "按钮_删除选中医师"), Qt::LeftButton);
        QCOMPARE(staffNumbersRecorded(), (QStringList{QStringLiteral("08"), QStringLiteral("070")}));
        QCOMPARE(listColumn(list, 0), (QStringList{QStringLiteral("乙"), QStringLiteral("丁")}));
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, QStringLiteral("删除成功！"));
        QCOMPARE(fake_->messages[0].title, QStringLiteral("恭喜"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Information);
        // The opposite order from adding: here the list is already down to two rows when the
        // success message appears.
        QCOMPARE(rowsAtMessage, 2);  // refilled before the message
    }

    void deleteWithoutSelection()
    {
        record({physician(QStringLiteral("张三"), QStringLiteral("01"))});
        PhysicianWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.delete_physician();
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, QStringLiteral("请选择您要删除的医师。"));
        QCOMPARE(fake_->messages[0].title, QStringLiteral("错误"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Error);
        // As with copying, the error moves focus to the list, and nothing is deleted.
        QVERIFY(child<QTreeWidget>(&w, "列表框_医师信息")->hasFocus());
        QCOMPARE(count(), 1);
    }

    void deleteFailure()
    {
        record({physician(QStringLiteral("张三"), QStringLiteral("01"))});
        PhysicianWindow w;
        select(w, 0);
        // Closing 数据3 after the row is selected makes the delete fail. The list keeps its row.
        recorddb::db_close(QStringLiteral("数据3"));
        w.delete_physician();
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, QStringLiteral("删除失败！"));
        QCOMPARE(fake_->messages[0].title, QStringLiteral("错误"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Error);
        QCOMPARE(child<QTreeWidget>(&w, "列表框_医师信息")->topLevelItemCount(), 1);
    }

    // --- keys ------------------------------------------------------------------------

    void enterOnTheButtons_data()
    {
        // Each row presses Enter on one focused button. Plain Enter on 添加医师 adds the typed 李四,
        // making 2 physicians, and plain Enter on 复制医师信息 copies. With Shift, Ctrl or Alt, neither
        // happens.
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("physicians");   // recorded afterwards
        QTest::addColumn<bool>("copied");
        QTest::newRow("添加医师") << "按钮_添加医师" << int(Qt::NoModifier) << 2 << false;
        QTest::newRow("添加医师, Shift") << "按钮_添加医师" << int(Qt::ShiftModifier) << 1 << false;
        QTest::newRow("添加医师, Ctrl") << "按钮_添加医师" << int(Qt::ControlModifier) << 1 << false;
        QTest::newRow("复制医师信息") << "按钮_复制医师信息" << int(Qt::NoModifier) << 1 << true;
        QTest::newRow("复制医师信息, Alt") << "按钮_复制医师信息" << int(Qt::AltModifier) << 1 << false;
        QTest::newRow("删除选中医师") << "按钮_删除选中医师" << int(Qt::NoModifier) << 1 << false;
    }

    void enterOnTheButtons()
    {
        QFETCH(QString, button);
        QFETCH(int, modifiers);
        QFETCH(int, physicians);
        QFETCH(bool, copied);
        // One physician is recorded and selected so that copy and delete have a target. The name
        // and phone are filled so that an add can succeed.
        record({physician(QStringLiteral("张三"), QStringLiteral("01"))});
        PhysicianWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        select(w, 0);
        child<QLineEdit>(&w, "编辑框_姓名")->setText(QStringLiteral("李四"));
        child<QLineEdit>(&w, "编辑框_手机号")->setText(QStringLiteral("139"));
        QGuiApplication::clipboard()->setText(QStringLiteral("之前"));
        auto* target = w.findChild<QPushButton*>(button);
        target->setFocus();
        // Modifiers travel through the data table as int and are converted back here.
        QTest::keyClick(target, Qt::Key_Return, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(count(), physicians);
        QCOMPARE(QGuiApplication::clipboard()->text() != QStringLiteral("之前"), copied);
        // Whichever button gets the key, Enter never closes the window.
        QVERIFY(w.isVisible());
    }

    void escapeDoesNotClose()
    {
        record({physician(QStringLiteral("张三"), QStringLiteral("01"))});
        PhysicianWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Escape on the window and on an input box neither closes the window nor raises any
        // question.
        QTest::keyClick(&w, Qt::Key_Escape);
        QTest::keyClick(child<QLineEdit>(&w, "编辑框_姓名"), Qt::Key_Escape);
        QVERIFY(w.isVisible());
        QVERIFY(fake_->messages.isEmpty());
    }

    // --- leaving the window ------------------------------------------------------------

    void closesFreelyWithAPhysician()
    {
        // With a physician recorded, closing needs no confirmation and shows no message.
        record({physician(QStringLiteral("张三"), QStringLiteral("01"))});
        PhysicianWindow w;
        w.show();
        QVERIFY(w.close());
        QVERIFY(!w.isVisible());
        QVERIFY(fake_->messages.isEmpty());
    }

    void closingWithoutPhysicianAsks()
    {
        // No physician is recorded, so closing asks first. Answering Yes keeps the window open.
        PhysicianWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // Focus starts in the phone box, so the later check shows that Yes moves it to the name
        // box.
        child<QLineEdit>(&w, "编辑框_手机号")->setFocus();
        fake_->answerNext(ui::Answer::Yes);
        QVERIFY(!w.close());
        QVERIFY(w.isVisible());
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text,
                 QStringLiteral("系统检查到您上未添加医师，您必须添加1位医师以上才可正常使用本系统。是否继续添加？"));
        QCOMPARE(fake_->messages[0].title, QStringLiteral("提示"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Information);
        QCOMPARE(fake_->messages[0].buttons, ui::Buttons::YesNo);
        QVERIFY(child<QLineEdit>(&w, "编辑框_姓名")->hasFocus());
        // Yes ends nothing: no exit is recorded.
        QVERIFY(fake_->exits.isEmpty());
    }

    // Deleting the last physician and then leaving: the question, and No
    // ends the program.
    void declineAfterDeletingTheLastEndsTheProgram()
    {
        // One physician exists when the window opens. The close check looks at the records at the
        // moment of closing, which is zero after the delete.
        record({physician(QStringLiteral("张三"), QStringLiteral("01"))});
        PhysicianWindow w;
        select(w, 0);
        w.delete_physician();
        QCOMPARE(count(), 0);
        fake_->answerNext(ui::Answer::No);
        // The close check is called directly. Answering No ends the program with exit code 0,
        // surfaced here as ProgramExit.
        QVERIFY_THROWS_EXCEPTION(ProgramExit, w.on_physician_window_can_close());
        QCOMPARE(fake_->exits, QList<int>{0});
        QCOMPARE(fake_->messages.last().buttons, ui::Buttons::YesNo);
    }

    void openedModally()
    {
        // A physician is recorded so that closing the window raises no question.
        record({physician(QStringLiteral("张三"), QStringLiteral("01"))});
        QString seen;
        bool modal = false;
        // open_physician_window does not return until the window closes. A zero-delay timer runs
        // inside its event loop, records the active modal widget's name and modality, and closes
        // it so the call can return.
        QTimer::singleShot(0, [&] {
            QWidget* window = QApplication::activeModalWidget();
            QVERIFY(window);
            seen = window->objectName();
            modal = window->isModal();
            window->close();
        });
        open_physician_window();
        QCOMPARE(seen, QStringLiteral("窗口_医师管理"));
        QVERIFY(modal);
    }
};

// QTEST_MAIN creates the QApplication that the widgets, accessibility queries and clipboard all
// need.
QTEST_MAIN(TestPhysicianWindow)
#include "test_physician_window.moc"
