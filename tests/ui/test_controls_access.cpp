// What a screen reader and a keyboard user meet in a window built from a
// table: drop-down boxes named by their caption with their item as value,
// multi-line boxes that Tab leaves, a list whose focused row is its chosen
// row, top-level windows announced as frames and dialogs, and menus wide
// enough for their items.  Names, roles and values are read through the
// accessibility interface, as AT-SPI reads them.
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLocale>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEngine>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

#include "access_events.h"
#include "line_box_access.h"
#include "ui/app_setup.h"
#include "ui/controls.h"
#include "ui/screen_reader.h"

using testing_support::notReadWhole;
using ui::ControlKind;
using ui::ControlSpec;

namespace {

// A paint device that records the texts drawn on it, so that a test sees
// whether a menu item was drawn whole or cut.
class TextRecorder final : public QPaintDevice {
public:
    explicit TextRecorder(QSize size) : size_(size) {}
    QStringList texts() const { return engine_.texts; }
    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        case PdmWidthMM: return size_.width() * 254 / 960;
        case PdmHeightMM: return size_.height() * 254 / 960;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmNumColors: return INT_MAX;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine final : public QPaintEngine {
    public:
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
        Type type() const override { return QPaintEngine::User; }
        QStringList texts;
    };
    mutable Engine engine_;
    QSize size_;
};

QStringList minuteItems()
{
    QStringList items;
    for (int minute = 0; minute < 60; ++minute)
        items << QString::number(minute);
    return items;
}

QList<ControlSpec> table()
{
    return {
        {.name = QStringLiteral("标签_性别"), .kind = ControlKind::Label, .rect = {10, 10, 100, 40},
         .text = QStringLiteral("性别：")},
        {.name = QStringLiteral("组合框_性别"), .kind = ControlKind::DropDownList, .rect = {120, 10, 200, 40},
         .accessible_name = QStringLiteral("医师性别"), .items = {QStringLiteral("男"), QStringLiteral("女")}},
        {.name = QStringLiteral("组合框_民族"), .kind = ControlKind::DropDownEdit, .rect = {120, 60, 200, 40},
         .text = QStringLiteral("汉族"), .accessible_name = QStringLiteral("患者民族"),
         .items = {QStringLiteral("汉族"), QStringLiteral("回族"), QStringLiteral("壮族"), QStringLiteral("朝鲜族"),
                   QStringLiteral("满族"), QStringLiteral("朝鲜族")}},
        {.name = QStringLiteral("编辑框_特长"), .kind = ControlKind::RichEdit, .rect = {120, 110, 200, 80},
         .accessible_name = QStringLiteral("医师特长"), .max_length = 500},
        {.name = QStringLiteral("列表框_医师"), .kind = ControlKind::ListView, .rect = {10, 200, 400, 200},
         .accessible_name = QStringLiteral("医师列表"), .items = {QStringLiteral("姓名")}},
        {.name = QStringLiteral("编辑框_备注"), .kind = ControlKind::Edit, .rect = {10, 410, 200, 40},
         .accessible_name = QStringLiteral("备注")},
        {.name = QStringLiteral("组合框_分钟"), .kind = ControlKind::DropDownList, .rect = {220, 410, 100, 40},
         .accessible_name = QStringLiteral("分"), .items = minuteItems()},
        {.name = QStringLiteral("日期框_就诊时间"), .kind = ControlKind::DateBox, .rect = {330, 410, 160, 40},
         .accessible_name = QStringLiteral("就诊时间"), .min_date = QDate(1900, 1, 1),
         .max_date = QDate(2099, 12, 31)},
    };
}

QAccessibleInterface* accessible(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

}  // namespace

class TestControlsAccess : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window_;

    template <class T>
    T* control(const char* name) { return ui::control<T>(window_.get(), QString::fromUtf8(name)); }

    // The window with `rows` rows in its list, shown and active.
    void showWindow(int rows)
    {
        window_ = std::make_unique<QWidget>();
        window_->resize(500, 500);
        ui::build_controls(window_.get(), table());
        auto* list = control<QTreeWidget>("列表框_医师");
        for (int i = 0; i < rows; ++i)
            new QTreeWidgetItem(list, {QStringLiteral("医师%1").arg(i + 1)});
        window_->show();
        QApplication::setActiveWindow(window_.get());
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    }

    // The items told as focused that reach a screen reader.  (The item
    // list's own reports of its rows, which a typed letter makes as it
    // searches the closed list, are held back.)
    static QList<testing_support::AccessEvent> itemsTold(const testing_support::AccessEventRecorder& reader)
    {
        QList<testing_support::AccessEvent> told;
        for (const testing_support::AccessEvent& e : reader.of(QAccessible::Focus)) {
            if (e.child >= 0) {
                QAccessibleEvent own(e.object.data(), QAccessible::Focus);
                own.setChild(e.child);
                if (!ui::reaches_screen_reader(&own))
                    continue;
            }
            told << e;
        }
        return told;
    }

private slots:
    void initTestCase() { ui::setup_application(*qApp); }
    void cleanup() { window_.reset(); }

    void dropDownBoxesReadCaptionAsNameAndItemAsValue()
    {
        showWindow(0);
        auto* sex = control<QComboBox>("组合框_性别");
        sex->setCurrentIndex(1);
        QAccessibleInterface* iface = accessible(sex);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::ComboBox);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("医师性别"));
        QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("女"));
        QVERIFY(iface->state().focusable);
        // Its items stay reachable below it, the chosen one chosen there too
        // (a screen reader reads the item from the list's chosen cells).
        QVERIFY(iface->childCount() >= 1);
        QAccessibleTableInterface* items = iface->child(0)->tableInterface();
        QVERIFY(items);
        QCOMPARE(items->rowCount(), 2);
        QCOMPARE(items->selectedCellCount(), 1);
        QCOMPARE(items->selectedCells().first()->text(QAccessible::Name), QStringLiteral("女"));

        // A key changes the item, and the value with it.
        sex->setFocus();
        QTest::keyClick(sex, Qt::Key_Up);
        QCOMPARE(accessible(sex)->text(QAccessible::Value), QStringLiteral("男"));
        QCOMPARE(items->selectedCells().first()->text(QAccessible::Name), QStringLiteral("男"));

        auto* nation = control<QComboBox>("组合框_民族");
        QCOMPARE(accessible(nation)->text(QAccessible::Name), QStringLiteral("患者民族"));
        QCOMPARE(accessible(nation)->text(QAccessible::Value), QStringLiteral("汉族"));
        QVERIFY(accessible(nation)->state().editable);
    }

    // A screen reader hears a drop-down's item on focus only from an
    // interface it reads: the list-only drop-down offers the item as its
    // text; the editable one leaves its text to its edit line.
    void aListOnlyDropDownOffersItsItemAsText()
    {
        showWindow(0);
        auto* sex = control<QComboBox>("组合框_性别");
        sex->setCurrentIndex(1);
        QAccessibleTextInterface* text = accessible(sex)->textInterface();
        QVERIFY(text);
        QCOMPARE(text->text(0, text->characterCount()), QStringLiteral("女"));
        QCOMPARE(text->characterCount(), 1);
        QCOMPARE(text->selectionCount(), 0);

        sex->setFocus();
        QTest::keyClick(sex, Qt::Key_Up);
        QCOMPARE(text->text(0, text->characterCount()), QStringLiteral("男"));

        // Empty list: empty text, not a stale item.
        sex->clear();
        QCOMPARE(text->characterCount(), 0);
        QCOMPARE(text->text(0, -1), QString());

        auto* nation = control<QComboBox>("组合框_民族");
        QVERIFY(!accessible(nation)->textInterface());
        QAccessibleInterface* editLine = nullptr;
        for (int i = 0; i < accessible(nation)->childCount(); ++i) {
            if (accessible(nation)->child(i)->object() == nation->lineEdit())
                editLine = accessible(nation)->child(i);
        }
        QVERIFY(editLine && editLine->textInterface());
        QAccessibleTextInterface* editText = editLine->textInterface();
        QCOMPARE(editText->text(0, editText->characterCount()), QStringLiteral("汉族"));
    }

    // Each new item of a list-only drop-down is heard while the box has the
    // focus, whatever changed it: the item is told as focused (the item the
    // toolkit's own value report names no item a screen reader can read).
    void aFocusedDropDownTellsEachNewItem_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");  // 0: the program changes the item
        QTest::addColumn<QString>("item");
        QTest::newRow("Down") << 0 << int(Qt::Key_Down) << QStringLiteral("1");
        QTest::newRow("Up") << 5 << int(Qt::Key_Up) << QStringLiteral("4");
        QTest::newRow("End") << 0 << int(Qt::Key_End) << QStringLiteral("59");
        QTest::newRow("Home") << 30 << int(Qt::Key_Home) << QStringLiteral("0");
        QTest::newRow("typed digit") << 0 << int(Qt::Key_3) << QStringLiteral("3");
        QTest::newRow("the program's own change") << 0 << 0 << QStringLiteral("42");
    }

    void aFocusedDropDownTellsEachNewItem()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(QString, item);
        testing_support::AccessEventRecorder reader;
        showWindow(0);
        auto* minute = control<QComboBox>("组合框_分钟");
        minute->setCurrentIndex(from);
        minute->setFocus(Qt::TabFocusReason);
        QVERIFY(minute->hasFocus());
        QCoreApplication::sendPostedEvents();

        reader.clear();
        if (key == 0)
            minute->setCurrentIndex(item.toInt());
        else
            QTest::keyClick(minute, Qt::Key(key));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(minute->currentText(), item);
        // What reaches the screen reader: the new item, told once.
        const QList<testing_support::AccessEvent> told = itemsTold(reader);
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().name, item);
        QCOMPARE(told.first().object.data(), minute->view());
        // The box keeps the focus, and its own name and value stay as they were
        // read at the focus: caption and item.
        QVERIFY(minute->hasFocus());
        QCOMPARE(accessible(minute)->text(QAccessible::Name), QStringLiteral("分"));
        QCOMPARE(accessible(minute)->text(QAccessible::Value), item);
    }

    // An editable drop-down tells the item its edit line comes to read while
    // the box has the focus: the item the arrows choose, the item a typed
    // text reads as (completed by the box or typed whole), the item the
    // program chooses; the row told is the chosen one where an item stands
    // twice.  Home and End move the caret in the edit line and choose
    // nothing; a text that reads as no item tells nothing.  The edit line's
    // own reports of its text never reach a screen reader, so each change is
    // heard once.
    void aFocusedEditableDropDownTellsEachNewItem_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("keys");  // a key name, or text typed over the whole
        QTest::addColumn<QString>("text");  // what the edit line reads after
        QTest::addColumn<QList<int>>("rows");  // the rows told, in order
        QTest::newRow("Down") << 0 << QStringLiteral("Down") << QStringLiteral("回族") << QList<int>{1};
        QTest::newRow("Up") << 2 << QStringLiteral("Up") << QStringLiteral("回族") << QList<int>{1};
        QTest::newRow("Down onto an item that stands twice")
            << 4 << QStringLiteral("Down") << QStringLiteral("朝鲜族") << QList<int>{5};
        QTest::newRow("Up onto an item that stands twice")
            << 4 << QStringLiteral("Up") << QStringLiteral("朝鲜族") << QList<int>{3};
        QTest::newRow("Down at the last item") << 5 << QStringLiteral("Down") << QStringLiteral("朝鲜族") << QList<int>{};
        QTest::newRow("Home") << 2 << QStringLiteral("Home") << QStringLiteral("壮族") << QList<int>{};
        QTest::newRow("End") << 2 << QStringLiteral("End") << QStringLiteral("壮族") << QList<int>{};
        QTest::newRow("typed, completed to an item") << 0 << QStringLiteral("type:满") << QStringLiteral("满族")
                                                     << QList<int>{4};
        QTest::newRow("typed whole") << 0 << QStringLiteral("type:壮族") << QStringLiteral("壮族") << QList<int>{2};
        QTest::newRow("typed, no item") << 0 << QStringLiteral("type:外国") << QStringLiteral("外国") << QList<int>{};
        QTest::newRow("the program's own change") << 0 << QStringLiteral("program:3") << QStringLiteral("朝鲜族")
                                                  << QList<int>{3};
    }

    void aFocusedEditableDropDownTellsEachNewItem()
    {
        QFETCH(int, from);
        QFETCH(QString, keys);
        QFETCH(QString, text);
        QFETCH(QList<int>, rows);
        testing_support::AccessEventRecorder reader;
        showWindow(0);
        auto* nation = control<QComboBox>("组合框_民族");
        nation->setCurrentIndex(from);
        nation->setFocus(Qt::TabFocusReason);
        QVERIFY(nation->hasFocus());
        QCoreApplication::sendPostedEvents();

        reader.clear();
        if (keys.startsWith(QLatin1String("type:"))) {
            // Chinese text comes from the input method, committed whole.
            nation->lineEdit()->selectAll();
            QInputMethodEvent commit;
            commit.setCommitString(keys.mid(5));
            QApplication::sendEvent(nation, &commit);
        } else if (keys.startsWith(QLatin1String("program:"))) {
            nation->setCurrentIndex(keys.mid(8).toInt());
        } else {
            QTest::keyClick(nation, Qt::Key(QKeySequence::fromString(keys)[0].key()));
        }
        QCoreApplication::sendPostedEvents();
        QCOMPARE(nation->lineEdit()->text(), text);

        QList<int> told;
        for (const testing_support::AccessEvent& e : itemsTold(reader)) {
            QCOMPARE(e.object.data(), nation->view());
            QCOMPARE(e.name, nation->itemText(e.index));
            told << e.index;
        }
        QCOMPARE(told, rows);
        // The edit line's own text reports stay with the program.
        for (const testing_support::AccessEvent& e : reader.events) {
            if (e.object != nation->lineEdit())
                continue;
            QAccessibleEvent own(nation->lineEdit(), e.type);
            QVERIFY2(!ui::reaches_screen_reader(&own), qPrintable(QString::number(int(e.type), 16)));
        }
        QVERIFY(nation->hasFocus());
        QCOMPARE(accessible(nation)->text(QAccessible::Name), QStringLiteral("患者民族"));

        // Nothing is told while the box has no focus.
        control<QLineEdit>("编辑框_备注")->setFocus(Qt::OtherFocusReason);
        reader.clear();
        nation->setCurrentIndex(1);
        nation->setEditText(QStringLiteral("壮族"));
        QCoreApplication::sendPostedEvents();
        QVERIFY(itemsTold(reader).isEmpty());
    }

    // Nothing of a drop-down is told as focused while the box has no focus
    // (a window filling or choosing in its lists), nor while its own item list
    // is open, whose rows speak for themselves; a step that leaves the item as
    // it was tells nothing either.
    void aDropDownTellsNothingWhileUnfocusedOrUnchanged()
    {
        testing_support::AccessEventRecorder reader;
        showWindow(0);
        auto* minute = control<QComboBox>("组合框_分钟");
        auto* other = control<QLineEdit>("编辑框_备注");
        other->setFocus(Qt::OtherFocusReason);
        QCoreApplication::sendPostedEvents();
        reader.clear();
        minute->setCurrentIndex(12);
        minute->clear();
        minute->addItems(minuteItems());
        minute->setCurrentIndex(7);
        QCoreApplication::sendPostedEvents();
        QVERIFY(reader.of(QAccessible::Focus).isEmpty());

        minute->setFocus(Qt::TabFocusReason);
        minute->setCurrentIndex(0);
        QCoreApplication::sendPostedEvents();
        reader.clear();
        QTest::keyClick(minute, Qt::Key_Up);  // already the first
        QCoreApplication::sendPostedEvents();
        QCOMPARE(minute->currentIndex(), 0);
        QVERIFY(reader.of(QAccessible::Focus).isEmpty());
    }

    // The rows of a closed drop-down's item list told as focused never reach
    // a screen reader; those of the open list do.
    void aClosedDropDownListsRowsAreNotToldAsFocused()
    {
        showWindow(0);
        auto* minute = control<QComboBox>("组合框_分钟");
        minute->setFocus(Qt::TabFocusReason);
        QAccessibleEvent closedRow(minute->view(), QAccessible::Focus);
        closedRow.setChild(3);
        QVERIFY(!ui::reaches_screen_reader(&closedRow));
        QAccessibleEvent boxFocus(minute, QAccessible::Focus);
        QVERIFY(ui::reaches_screen_reader(&boxFocus));

        minute->showPopup();
        QVERIFY(QTest::qWaitForWindowExposed(minute->view()->window()));
        QAccessibleEvent openRow(minute->view(), QAccessible::Focus);
        openRow.setChild(3);
        QVERIFY(ui::reaches_screen_reader(&openRow));
        minute->hidePopup();
    }

    // A date box reports its date's day number as its value: every step of the
    // arrows, in any field, is a new value, which a screen reader that speaks a
    // spin box only when its value differs from the last one needs; its text
    // is the date as shown.
    void aDateBoxReportsEveryStepAsANewValue_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("dates");
        QTest::newRow("day up") << int(QDateTimeEdit::DaySection) << int(Qt::Key_Up)
                                << QStringList{QStringLiteral("2026年12月18日"), QStringLiteral("2026年12月19日"),
                                               QStringLiteral("2026年12月20日")};
        QTest::newRow("month down") << int(QDateTimeEdit::MonthSection) << int(Qt::Key_Down)
                                    << QStringList{QStringLiteral("2026年11月17日"), QStringLiteral("2026年10月17日"),
                                                   QStringLiteral("2026年9月17日")};
        QTest::newRow("year up") << int(QDateTimeEdit::YearSection) << int(Qt::Key_Up)
                                 << QStringList{QStringLiteral("2027年12月17日"), QStringLiteral("2028年12月17日"),
                                                QStringLiteral("2029年12月17日")};
    }

    void aDateBoxReportsEveryStepAsANewValue()
    {
        QFETCH(int, section);
        QFETCH(int, key);
        QFETCH(QStringList, dates);
        testing_support::AccessEventRecorder reader;
        showWindow(0);
        auto* box = control<QDateEdit>("日期框_就诊时间");
        box->setLocale(QLocale(QLocale::Chinese, QLocale::China));
        box->setDisplayFormat(QStringLiteral("yyyy年M月d日"));
        box->setDate(QDate(2026, 12, 17));
        box->setFocus(Qt::TabFocusReason);
        box->setCurrentSection(QDateTimeEdit::Section(section));
        QCoreApplication::sendPostedEvents();

        QAccessibleInterface* iface = accessible(box);
        QCOMPARE(iface->role(), QAccessible::SpinBox);
        QVERIFY(iface->valueInterface());
        QVERIFY(iface->textInterface());
        QVariant heard = iface->valueInterface()->currentValue();
        for (const QString& date : dates) {
            reader.clear();
            QTest::keyClick(box, Qt::Key(key));
            QCoreApplication::sendPostedEvents();
            QCOMPARE(box->text(), date);
            QVERIFY(!reader.of(QAccessible::ValueChanged).isEmpty());
            const QVariant value = iface->valueInterface()->currentValue();
            QVERIFY2(value != heard, qPrintable(date));
            QCOMPARE(value.toLongLong(), box->date().toJulianDay());
            QCOMPARE(iface->text(QAccessible::Value), date);
            QAccessibleTextInterface* text = iface->textInterface();
            QCOMPARE(text->text(0, text->characterCount()), date);
            heard = value;
        }
        QCOMPARE(iface->valueInterface()->minimumValue().toLongLong(), QDate(1900, 1, 1).toJulianDay());
        QCOMPARE(iface->valueInterface()->maximumValue().toLongLong(), QDate(2099, 12, 31).toJulianDay());
    }

    // A one-line box reached by the first Tab after its window opened must
    // not report a caret move while it takes the focus: the toolkit reports
    // the focus only after the box has handled it, so a screen reader would
    // hear of the caret first and then say nothing for the box.  The caret
    // report goes out with the box's cursor-moved signal.
    void theFirstTabIntoALineBoxReportsNoCaretBeforeTheFocus_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("edit box, empty") << int(ControlKind::Edit) << QString();
        QTest::newRow("digits box, empty") << int(ControlKind::DigitsEdit) << QString();
        QTest::newRow("one-line rich box, empty") << int(ControlKind::LineRichEdit) << QString();
        QTest::newRow("edit box with text") << int(ControlKind::Edit) << QStringLiteral("01");
    }

    void theFirstTabIntoALineBoxReportsNoCaretBeforeTheFocus()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        window_ = std::make_unique<QWidget>();
        window_->resize(500, 300);
        ui::build_controls(window_.get(),
                           {{.name = QStringLiteral("按钮_前"), .kind = ControlKind::Button, .rect = {10, 10, 100, 40},
                             .text = QStringLiteral("前")},
                            {.name = QStringLiteral("编辑框_工号"), .kind = ControlKind(kind), .rect = {10, 60, 200, 40},
                             .text = text, .accessible_name = QStringLiteral("医师工号"), .max_length = 20}});
        window_->show();
        QApplication::setActiveWindow(window_.get());
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        auto* button = control<QWidget>("按钮_前");
        auto* box = control<QLineEdit>("编辑框_工号");
        button->setFocus(Qt::OtherFocusReason);
        QVERIFY(button->hasFocus());

        int caretMovesWhileFocusing = 0;
        bool focused = false;
        QObject::connect(box, &QLineEdit::cursorPositionChanged, box, [&] {
            if (!focused)
                ++caretMovesWhileFocusing;
        });
        QTest::keyClick(button, Qt::Key_Tab);
        focused = true;
        QVERIFY(box->hasFocus());
        QCOMPARE(caretMovesWhileFocusing, 0);
        // The box took the focus as a keyboard user expects: all its text chosen.
        QCOMPARE(box->selectedText(), text);
        // Typing still moves the caret, and the caret is reported.
        QSignalSpy moves(box, &QLineEdit::cursorPositionChanged);
        QTest::keyClick(box, Qt::Key_1);
        QCOMPARE(moves.size(), 1);
        QCOMPARE(box->text(), QStringLiteral("1"));
    }

    // A window that clears or fills its boxes and then moves the focus into
    // one: the boxes' text and caret reports made while they are without the
    // focus never reach a screen reader, their focus and their reports
    // while focused do.
    void onlyTheFocusedBoxReportsItsText_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<int>("report");
        QTest::addColumn<bool>("heard");
        const QString edit = QStringLiteral("编辑框_备注");
        const QString rich = QStringLiteral("编辑框_特长");
        const QString list = QStringLiteral("列表框_医师");
        QTest::newRow("line box cleared, unfocused") << edit << list << int(QAccessible::TextRemoved) << false;
        QTest::newRow("line box filled, unfocused") << edit << list << int(QAccessible::TextInserted) << false;
        QTest::newRow("line box caret, unfocused") << edit << list << int(QAccessible::TextCaretMoved) << false;
        QTest::newRow("line box selection, unfocused") << edit << list << int(QAccessible::TextSelectionChanged)
                                                       << false;
        QTest::newRow("multi-line box caret, unfocused") << rich << list << int(QAccessible::TextCaretMoved) << false;
        QTest::newRow("line box caret, focused") << edit << edit << int(QAccessible::TextCaretMoved) << true;
        QTest::newRow("line box typed into, focused") << edit << edit << int(QAccessible::TextInserted) << true;
        QTest::newRow("multi-line box caret, focused") << rich << rich << int(QAccessible::TextCaretMoved) << true;
        QTest::newRow("line box focus") << edit << list << int(QAccessible::Focus) << true;
        QTest::newRow("line box name") << edit << list << int(QAccessible::NameChanged) << true;
    }

    void onlyTheFocusedBoxReportsItsText()
    {
        QFETCH(QString, box);
        QFETCH(QString, focused);
        QFETCH(int, report);
        QFETCH(bool, heard);
        showWindow(1);
        control<QWidget>(focused.toUtf8().constData())->setFocus(Qt::OtherFocusReason);
        QCOMPARE(QApplication::focusWidget(), control<QWidget>(focused.toUtf8().constData()));
        QAccessibleEvent event(control<QWidget>(box.toUtf8().constData()), QAccessible::Event(report));
        QCOMPARE(ui::reaches_screen_reader(&event), heard);
    }

    // A filled box reached by Tab chooses all its text while it takes the
    // focus, before the toolkit reports the focus: that selection (and the
    // caret with it) is held back, so that the box is heard once, with its
    // name and whole text, when its focus is reported.  Its reports once it
    // has the focus are heard.
    void aBoxTakingTheFocusIsHeardOnce_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("mobile phone") << int(ControlKind::DigitsEdit);
        QTest::newRow("name") << int(ControlKind::Edit);
    }

    void aBoxTakingTheFocusIsHeardOnce()
    {
        QFETCH(int, kind);
        // A screen reader listens.
        testing_support::AccessEventRecorder reader;
        window_ = std::make_unique<QWidget>();
        window_->resize(500, 300);
        ui::build_controls(window_.get(),
                           {{.name = QStringLiteral("按钮_前"), .kind = ControlKind::Button, .rect = {10, 10, 100, 40},
                             .text = QStringLiteral("前")},
                            {.name = QStringLiteral("框"), .kind = ControlKind(kind), .rect = {10, 60, 300, 40},
                             .accessible_name = QStringLiteral("手机号"), .max_length = 20}});
        auto* box = control<QLineEdit>("框");
        box->setText(QStringLiteral("13912345678"));
        window_->show();
        QApplication::setActiveWindow(window_.get());
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        auto* button = control<QWidget>("按钮_前");
        button->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();

        QList<bool> heardWhileFocusing;
        const auto hear = [&] {
            QAccessibleTextSelectionEvent chosen(box, box->selectionStart(), box->selectionEnd());
            heardWhileFocusing << ui::reaches_screen_reader(&chosen);
            QAccessibleTextCursorEvent caret(box, box->cursorPosition());
            heardWhileFocusing << ui::reaches_screen_reader(&caret);
        };
        auto connection = QObject::connect(box, &QLineEdit::selectionChanged, box, hear);
        QTest::keyClick(button, Qt::Key_Tab);
        QObject::disconnect(connection);
        QCOMPARE(box->selectedText(), QStringLiteral("13912345678"));
        QCOMPARE(heardWhileFocusing, QList<bool>({false, false}));

        // Once the focus change is over, the box's own moves are heard.
        QCoreApplication::processEvents();
        QTest::keyClick(box, Qt::Key_Left, Qt::ShiftModifier);
        QAccessibleTextSelectionEvent chosen(box, box->selectionStart(), box->selectionEnd());
        QVERIFY(ui::reaches_screen_reader(&chosen));
        QAccessibleTextCursorEvent caret(box, box->cursorPosition());
        QVERIFY(ui::reaches_screen_reader(&caret));
    }

    // Every one-line box a window table builds, whatever its kind, and the
    // edit line of an editable drop-down.
    void oneLineBoxesAreReadWhole_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("name") << int(ControlKind::Edit) << QStringLiteral("李四") << false;
        QTest::newRow("mobile phone") << int(ControlKind::DigitsEdit) << QStringLiteral("13912345678") << false;
        QTest::newRow("staff number") << int(ControlKind::Edit) << QStringLiteral("01") << false;
        QTest::newRow("clinic name") << int(ControlKind::LineRichEdit) << QStringLiteral("青禾诊所") << false;
        QTest::newRow("one character") << int(ControlKind::Edit) << QStringLiteral("张") << false;
        QTest::newRow("read-only folder") << int(ControlKind::Edit) << QStringLiteral("/home/医生/备份") << true;
        QTest::newRow("ethnic group") << int(ControlKind::DropDownEdit) << QStringLiteral("汉族") << false;
    }

    void oneLineBoxesAreReadWhole()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(bool, readOnly);
        window_ = std::make_unique<QWidget>();
        window_->resize(500, 300);
        ui::build_controls(window_.get(), {{.name = QStringLiteral("框"), .kind = ControlKind(kind),
                                            .rect = {10, 10, 300, 40}, .accessible_name = QStringLiteral("框"),
                                            .max_length = 50, .items = {QStringLiteral("回族")}}});
        auto* combo = qobject_cast<QComboBox*>(control<QWidget>("框"));
        QLineEdit* box = combo ? combo->lineEdit() : control<QLineEdit>("框");
        QVERIFY(box);
        box->setText(text);
        box->setReadOnly(readOnly);
        window_->show();
        QCOMPARE(notReadWhole(box), QString());
        QCOMPARE(accessible(box)->text(QAccessible::Value), text);
        QCOMPARE(accessible(box)->state().readOnly, readOnly);
        // A changed text is read whole too.
        if (!readOnly) {
            box->setText(text + QStringLiteral("9"));
            QCOMPARE(notReadWhole(box), QString());
        }
    }

    // A box the toolkit makes (a file dialog's file name) keeps the toolkit's
    // report until the program asks for every box of the process to be read
    // whole; a library never asks, so it never changes its host's boxes.
    // The edit line of a date box stays read through its date box.
    void aProgramHasEveryLineBoxOfTheProcessReadWhole()
    {
        QWidget window;
        auto* before = new QLineEdit(QStringLiteral("1390000000"), &window);
        QVERIFY(!notReadWhole(before).isEmpty());
        ui::read_every_line_box_whole();
        auto* after = new QLineEdit(QStringLiteral("13900000001"), &window);
        QCOMPARE(notReadWhole(after), QString());
        auto* date = new QDateEdit(QDate(2026, 12, 18), &window);
        auto* dateLine = date->findChild<QLineEdit*>();
        QVERIFY(dateLine);
        QVERIFY(!notReadWhole(dateLine).isEmpty());
    }

    void aDropDownWithoutCaptionIsNamedByItsLabel()
    {
        showWindow(0);
        auto* sex = control<QComboBox>("组合框_性别");
        sex->setAccessibleName(QString());
        control<QLabel>("标签_性别")->setBuddy(sex);
        QCOMPARE(accessible(sex)->text(QAccessible::Name), QStringLiteral("性别："));
        QCOMPARE(accessible(sex)->text(QAccessible::Value), QStringLiteral("男"));
    }

    void tabLeavesAMultiLineBoxAndIsNeverTyped()
    {
        showWindow(1);
        auto* box = control<QTextEdit>("编辑框_特长");
        box->setFocus();
        QVERIFY(box->hasFocus());
        QTest::keyClick(box, Qt::Key_A);
        QTest::keyClick(box, Qt::Key_Tab);
        QVERIFY(!box->hasFocus());
        QCOMPARE(QApplication::focusWidget(), control<QWidget>("列表框_医师"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(box->hasFocus());
        QTest::keyClick(box, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(!box->hasFocus());
        QCOMPARE(box->toPlainText(), QStringLiteral("a"));
    }

    void tabbingIntoAListChoosesItsFocusedRow_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("one row") << 1;
        QTest::newRow("three rows") << 3;
    }

    void tabbingIntoAListChoosesItsFocusedRow()
    {
        QFETCH(int, rows);
        showWindow(rows);
        auto* list = control<QTreeWidget>("列表框_医师");
        control<QTextEdit>("编辑框_特长")->setFocus();
        QTest::keyClick(control<QTextEdit>("编辑框_特长"), Qt::Key_Tab);
        QVERIFY(list->hasFocus());
        QVERIFY(list->currentItem());
        QCOMPARE(list->selectedItems(), QList<QTreeWidgetItem*>{list->currentItem()});
        QCOMPARE(list->currentItem()->text(0), QStringLiteral("医师1"));

        // Moving on: the focused row stays the chosen one.
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(list->selectedItems(), QList<QTreeWidgetItem*>{list->currentItem()});
        QCOMPARE(list->currentItem()->text(0), QStringLiteral("医师%1").arg(rows));
    }

    // A screen reader hears the chosen row as focused only while the list has
    // the focus; meanwhile the row stays chosen, and it is the focused row
    // again when the focus comes back, by keyboard or by the program.
    void theChosenRowIsFocusedOnlyWhileTheListHasTheFocus()
    {
        showWindow(4);
        auto* list = control<QTreeWidget>("列表框_医师");
        auto* before = control<QTextEdit>("编辑框_特长");
        auto* after = control<QLineEdit>("编辑框_备注");
        const auto rowFocused = [list](int row) {
            QAccessibleTableInterface* table = accessible(list)->tableInterface();
            QAccessibleInterface* cell = table ? table->cellAt(row, 0) : nullptr;
            return cell && cell->state().focused;
        };
        const auto focusedName = [list] {
            QAccessibleInterface* focused = accessible(list)->focusChild();
            return focused ? focused->text(QAccessible::Name) : QString();
        };
        const auto chosen = [list] {
            const QList<QTreeWidgetItem*> rows = list->selectedItems();
            return rows.size() == 1 ? list->indexOfTopLevelItem(rows.first()) : -1;
        };

        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        QVERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(chosen(), 1);
        QVERIFY(rowFocused(1));
        QCOMPARE(focusedName(), QStringLiteral("医师2"));

        after->setFocus();
        QVERIFY(!rowFocused(1));
        QCOMPARE(focusedName(), QString());
        QCOMPARE(chosen(), 1);
        // Chosen by the program while the list has no focus: not focused yet.
        list->setCurrentItem(list->topLevelItem(3));
        QCOMPARE(chosen(), 3);
        QVERIFY(!rowFocused(3));
        QCOMPARE(focusedName(), QString());

        // Back by keyboard.
        QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(list->hasFocus());
        QVERIFY(rowFocused(3));
        QCOMPARE(chosen(), 3);
        QCOMPARE(focusedName(), QStringLiteral("医师4"));
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(chosen(), 2);
        QCOMPARE(focusedName(), QStringLiteral("医师3"));

        // Back by the program, as after a message box.
        after->setFocus();
        QVERIFY(!rowFocused(2));
        list->setFocus(Qt::OtherFocusReason);
        QVERIFY(rowFocused(2));
        QCOMPARE(chosen(), 2);
    }

    // The row the keyboard stands on is heard as soon as the list has the
    // focus, the first time and when the focus comes back.
    void aListTellsItsRowWhenItGetsTheFocus()
    {
        testing_support::AccessEventRecorder reader;
        showWindow(3);
        auto* list = control<QTreeWidget>("列表框_医师");
        auto* before = control<QTextEdit>("编辑框_特长");
        const auto lastFocusName = [&reader] {
            const QList<testing_support::AccessEvent> focus = reader.of(QAccessible::Focus);
            return focus.isEmpty() ? QString() : focus.last().name;
        };
        before->setFocus();
        QCoreApplication::sendPostedEvents();

        reader.clear();
        QTest::keyClick(before, Qt::Key_Tab);
        QCoreApplication::sendPostedEvents();
        QVERIFY(list->hasFocus());
        QCOMPARE(lastFocusName(), QStringLiteral("医师1"));

        QTest::keyClick(list, Qt::Key_End);
        QTest::keyClick(list, Qt::Key_Backtab, Qt::ShiftModifier);
        QCoreApplication::sendPostedEvents();
        QVERIFY(before->hasFocus());
        reader.clear();
        QTest::keyClick(before, Qt::Key_Tab);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(lastFocusName(), QStringLiteral("医师3"));
    }

    void arrowsAndSpaceChooseTheOnlyRow_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("down") << int(Qt::Key_Down);
        QTest::newRow("up") << int(Qt::Key_Up);
        QTest::newRow("space") << int(Qt::Key_Space);
    }

    void arrowsAndSpaceChooseTheOnlyRow()
    {
        QFETCH(int, key);
        showWindow(1);
        auto* list = control<QTreeWidget>("列表框_医师");
        control<QTextEdit>("编辑框_特长")->setFocus();
        QTest::keyClick(control<QTextEdit>("编辑框_特长"), Qt::Key_Tab);
        QVERIFY(list->hasFocus());
        // The user took the choice away (Ctrl+Space); a key gives it back.
        list->clearSelection();
        QTest::keyClick(list, Qt::Key(key));
        QCOMPARE(list->selectedItems().size(), 1);
        QCOMPARE(list->selectedItems().first(), list->topLevelItem(0));
    }

    void topLevelWindowsAreFramesAndDialogs()
    {
        QWidget plain;
        QCOMPARE(accessible(&plain)->role(), QAccessible::Window);
        QWidget dialog(nullptr, Qt::Dialog);
        QCOMPARE(accessible(&dialog)->role(), QAccessible::Dialog);
        // Inside a window a plain widget is no window.
        auto* inner = new QWidget(&plain);
        QCOMPARE(accessible(inner)->role(), QAccessible::Client);
    }

    void menusShowTheirItemsWhole()
    {
        QMenu menu;
        menu.setFont(ui::font(QApplication::font().family(), 28));
        const QStringList items = {QStringLiteral("查看病例"), QStringLiteral("复制患者手机号"),
                                   QStringLiteral("复制全部个人信息")};
        for (const QString& item : items)
            menu.addAction(item);
        menu.popup(QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        TextRecorder recorder(menu.size());
        menu.render(&recorder);
        QCOMPARE(recorder.texts(), items);
    }
};

QTEST_MAIN(TestControlsAccess)
#include "test_controls_access.moc"
