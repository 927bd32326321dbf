/*
 * Helpers shared by the patient and visit windows: builders for case-number and visit-time texts,
 * a table builder that pairs each input with a generated label, and passes over a built window's
 * children that link labels, resize drop-downs, localize date boxes and apply fonts. form_table
 * names each label by putting kLabelPrefix before its input's name, and link_labels finds the
 * pairs by that naming, so it has to run once the window's controls exist. The list and box
 * helpers take controls by the names the tables give them. RecordDialog is the frame, and it can
 * be told to swallow Esc.
 */
#include "record_form.h"

#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>

#include "fatal.h"
#include "font_record.h"
#include "globals.h"
#include "recorddb/recorddb.h"
#include "text/date_time_text.h"

namespace records {
namespace {

// A label's object name is its input's with this in front.
const QString kLabelPrefix = QStringLiteral("标签_");

}  // namespace

QString new_case_number(const QDateTime& moment, int random)
{
    // Parts are not zero-padded, and the random number follows the seconds with no separator, so
    // seconds 5 and random 1234 end the number in "-51234"; the length of the number therefore
    // varies.
    const QDate d = moment.date();
    const QTime t = moment.time();
    const QStringList parts = {QString::number(d.year()), QString::number(d.month()), QString::number(d.day()),
                               QString::number(t.hour()), QString::number(t.minute()), QString::number(t.second())};
    return parts.join(QLatin1Char('-')) + QString::number(random);
}

QDateTime visit_time(const QDate& date, const QString& hourText, const QString& minuteText)
{
    // The text is built from the date at midnight plus the two list texts and parsed back by
    // date_time_from_text; an invalid result falls through to the gap handling below.
    const QString text = text::date_time_text(QDateTime(date, QTime(0, 0))) + hourText + QStringLiteral("时")
        + minuteText + QStringLiteral("分0秒");
    const QDateTime moment = text::date_time_from_text(text);
    if (moment.isValid())
        return moment;
    // A date and time that the clocks skipped when daylight saving began
    // (2:30 on a night that went from 2:00 to 3:00) names no moment of local
    // time; it is read as the clock before the change would have read it,
    // 3:30, as the toolkit's own date box steps over the gap.  Stored empty,
    // the visit would lose its date.
    bool hourOk = false;
    bool minuteOk = false;
    const int hour = hourText.toInt(&hourOk);
    const int minute = minuteText.toInt(&minuteOk);
    const QTime time(hour, minute);
    // Non-numeric texts, a null date, or an hour or minute out of range give a null date-time
    // rather than a guess.
    if (!hourOk || !minuteOk || !date.isValid() || !time.isValid())
        return {};
    const QDateTime skipped(date, time, Qt::LocalTime);
    // The round trip through milliseconds since the epoch turns the skipped wall-clock time into
    // an ordinary valid local moment.
    return QDateTime::fromMSecsSinceEpoch(skipped.toMSecsSinceEpoch(), Qt::LocalTime);
}

const QStringList& ethnic_groups()
{
    // The list is built on the first call and split on single spaces, so exactly one space must
    // stay between names; the returned reference lasts for the program's life.
    static const QStringList groups = QStringLiteral(
        "汉族 蒙古族 回族 壮族 满族 苗族 维吾尔族 土家族 彝族 藏族 布依族 侗族 瑶族 朝鲜族 白族 哈尼族 哈萨克族 黎族 "
        "傣族 畲族 傈僳族 仡佬族 东乡族 高山族 拉祜族 水族 佤族 纳西族 羌族 土族 仫佬族 锡伯族 柯尔克孜族 达斡尔族 "
        "景颇族 毛南族 撒拉族 布朗族 塔吉克族 阿昌族 普米族 鄂温克族 怒族 京族 基诺族 德昂族 保安族 俄罗斯族 裕固族 "
        "乌孜别克族 门巴族 鄂伦春族 独龙族 塔塔尔族 赫哲族 珞巴族 朝鲜族")
                                          .split(QLatin1Char(' '));
    return groups;
}

QStringList number_items(int first, int last)
{
    QStringList items;
    for (int n = first; n <= last; ++n)
        items << QString::number(n);
    return items;
}

QList<ui::ControlSpec> form_table(const QList<FormField>& fields)
{
    QList<ui::ControlSpec> table;
    for (const FormField& field : fields) {
        const QRect input = field.input.rect;
        // Wide enough for the caption's characters at 28 pixels.
        const int width = 28 * static_cast<int>(field.label.size()) + 4;
        // Tall enough for its text also beside a drop-down whose design
        // height is only that of its selection field.
        const int height = std::max(input.height(), 40);
        // The width comes from the caption's characters: 姓名： gives 28 * 3 + 4 = 88, so with its
        // input at x 128 the label starts at 128 - 4 - 88 = 36, clamped at 0. A label after its
        // input starts 5 past right(), which is x + width - 1. The hour box at 1200 with width 104
        // therefore puts its one-character label at 1308, 32 wide and 40 tall.
        const QRect place = field.label_after ? QRect(input.right() + 5, input.y(), width, height)
                                              : QRect(std::max(0, input.x() - 4 - width), input.y(), width, height);
        ui::ControlSpec label{.name = kLabelPrefix + field.input.name, .kind = ui::ControlKind::Label,
                              .rect = place, .text = field.label, .pixel_height = 28};
        if (field.label_after) {
            table << field.input << label;
        } else {
            table << label << field.input;
        }
    }
    return table;
}

void link_labels(QWidget* window)
{
    // Labels without the prefix are skipped, and a label whose input cannot be found gets no
    // buddy.
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->objectName().startsWith(kLabelPrefix))
            continue;
        if (QWidget* input = window->findChild<QWidget*>(label->objectName().mid(kLabelPrefix.size())))
            label->setBuddy(input);
    }
}

ui::ControlSpec record_button(const QString& name, const QString& caption, int left, int top)
{
    return {.name = name, .kind = ui::ControlKind::Button, .rect = {left, top, 272, 96}, .text = caption,
            .pixel_height = 43, .bold = true};
}

void fit_drop_down_heights(QWidget* window)
{
    for (QComboBox* list : window->findChildren<QComboBox*>()) {
        const int needed = list->sizeHint().height();
        // Drop-downs only grow; one already taller than its hint keeps its height.
        if (list->height() < needed)
            list->resize(list->width(), needed);
    }
}

void show_dates_as_date_text(QWidget* window)
{
    for (QDateEdit* box : window->findChildren<QDateEdit*>()) {
        // A locale of its own keeps the digits and the calendar the same on
        // any desktop.
        box->setLocale(QLocale(QLocale::Chinese, QLocale::China));
        box->setDisplayFormat(text::date_text_format());
    }
}

void set_list_index(QComboBox* list, int index)
{
    // A negative index clears the selection, and an index past the end selects the last item, so 5
    // in a three-item list selects 2. On an empty list count - 1 is -1, which also clears.
    if (index < 0) {
        list->setCurrentIndex(-1);
        return;
    }
    list->setCurrentIndex(std::min(index, list->count() - 1));
}

int list_integer(const QComboBox* list)
{
    // Text that is no integer also gives 0, as QString::toInt does.
    return list->currentIndex() < 0 ? 0 : list->currentText().toInt();
}

void fill_hour_and_minute(QWidget* window, const QTime& moment)
{
    auto* hour = ui::control<QComboBox>(window, QStringLiteral("组合框_小时"));
    auto* minute = ui::control<QComboBox>(window, QStringLiteral("组合框_分钟"));
    // Clearing first keeps repeated calls from duplicating items; because the items start at 0,
    // each index equals the number it shows.
    hour->clear();
    hour->addItems(number_items(0, 23));
    minute->clear();
    minute->addItems(number_items(0, 59));
    hour->setCurrentIndex(moment.hour());
    minute->setCurrentIndex(moment.minute());
}

void fill_physician_choice(QWidget* window)
{
    auto* list = ui::control<QComboBox>(window, QStringLiteral("组合框_诊疗医师"));
    // 数据3 stays the current database afterwards, so later calls that need another database must
    // select it again.
    if (!recorddb::db_set_current_database(QStringLiteral("数据3")))
        fail_and_exit(QStringLiteral("置当前库：数据3错误。"));
    list->clear();
    const int count = recorddb::db_get_record_count();
    // Record numbers run from 1 to the count, and field 1 of each record becomes one item in
    // record order.
    for (int number = 1; number <= count; ++number) {
        recorddb::db_go_to(number);
        list->addItem(recorddb::db_read(1).toString());
    }
    set_list_index(list, 0);
}

void apply_shared_font(QWidget* window, const QStringList& boxes)
{
    for (const QString& name : boxes)
        apply_font_record(ui::control<QWidget>(window, name), globals::state().shared_font);
}

QString box_text(const QWidget* window, const QString& name)
{
    QWidget* box = ui::control<QWidget>(window, name);
    // Rich, line and combo boxes are tried in turn; any other kind gives an empty text, and
    // set_box_text leaves it untouched.
    if (auto* rich = qobject_cast<QTextEdit*>(box))
        return rich->toPlainText();
    if (auto* line = qobject_cast<QLineEdit*>(box))
        return line->text();
    if (auto* list = qobject_cast<QComboBox*>(box))
        return list->currentText();
    return {};
}

void set_box_text(QWidget* window, const QString& name, const QString& text)
{
    QWidget* box = ui::control<QWidget>(window, name);
    if (auto* rich = qobject_cast<QTextEdit*>(box))
        rich->setPlainText(text);
    else if (auto* line = qobject_cast<QLineEdit*>(box))
        line->setText(text);
    else if (auto* list = qobject_cast<QComboBox*>(box))
        list->setEditText(text);
}

void return_focus(QWidget* control)
{
    if (!control || !control->isVisible())
        return;
    control->window()->activateWindow();
    control->setFocus(Qt::OtherFocusReason);
}

RecordDialog::RecordDialog(const QString& objectName, const QString& title, QSize designFrameSize,
                           bool escapeCloses, QWidget* parent)
    : QDialog(parent), escape_closes_(escapeCloses)
{
    ui::set_up_window(this, objectName, title, designFrameSize, QColor(172, 231, 255));
}

void RecordDialog::keyPressEvent(QKeyEvent* event)
{
    // When Esc is not to close the dialog, the event is ignored and QDialog's handler, which would
    // reject the dialog on Esc, never runs.
    if (event->key() == Qt::Key_Escape && !escape_closes_) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace records
