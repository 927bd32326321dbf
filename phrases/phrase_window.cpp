/*
 * Builds and runs the quick-phrase window. Its left half is for choosing a kind and a body region
 * and typing a phrase; its right half lists the phrases of the chosen kind, with delete and clear
 * buttons. The kind drop-down decides which of the seven phrase databases is current, and add,
 * delete and clear all act on that current database, then renumber and rebuild the list from it.
 * The created handler takes the single-instance guard and opens the databases; closing the window
 * closes them again and starts the main program.
 */
#include "phrase_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextEdit>
#include <QTreeWidget>

#include <algorithm>

#include "phrase_manager.h"
#include "program_files.h"
#include "recorddb/recorddb.h"
#include "ui/controls.h"
#include "ui/services.h"
#include "utility.h"

using namespace phrase_manager;

namespace {

using ui::ControlKind;

// The grid delegate paints the list's text cells in kListTextBackground, and the rest of the list
// is painted in kListBackground.
const QColor kWindowBackground(176, 232, 255);
const QColor kListTextBackground(172, 231, 255);
const QColor kListBackground(202, 239, 255);
const QColor kGridLine(160, 160, 160);

// Controls are found by these names, so each must match its entry in controlTable.
const QString kKindBox = QStringLiteral("组合框_短语实用");
const QString kRegionBox = QStringLiteral("组合框_部位");
const QString kPhraseBox = QStringLiteral("编辑框_短语");
const QString kPhraseList = QStringLiteral("列表框_短语");
const QString kAddButton = QStringLiteral("按钮_添加");
const QString kDeleteButton = QStringLiteral("按钮_删除");
const QString kClearButton = QStringLiteral("按钮_清空");

// The controls in focus order: the inputs of the left half top to bottom,
// the add button, then the list and its two buttons.  The captions of the
// never-shown group boxes 分组框1 and 分组框2 name the two drop-down lists.
QList<ui::ControlSpec> controlTable()
{
    // Labels default to a 28-pixel, non-bold caption.
    const auto label = [](const char* name, QRect rect, const char* text, int height = 28, bool bold = false) {
        return ui::ControlSpec{.name = QString::fromUtf8(name), .kind = ControlKind::Label, .rect = rect,
                               .text = QString::fromUtf8(text), .pixel_height = height, .bold = bold};
    };
    // The kind list's seven items follow the order of phrase_databases, so index 0 selects 数据4 and
    // index 6 selects 数据10. The region list's index is what add_phrase stores as the 部位 code,
    // which region_name turns back into the same names.
    QList<ui::ControlSpec> table = {
        label("透明标签1", {16, 16, 312, 56}, "添加快捷短语：", 44, true),
        label("透明标签2", {16, 104, 136, 56}, "短语适用："),
        {.name = kKindBox, .kind = ControlKind::DropDownList, .rect = {176, 112, 272, 20},
         .accessible_name = QStringLiteral("短语实用于"),
         .items = {QStringLiteral("主诉短语"), QStringLiteral("现病史短语"), QStringLiteral("体格检查短语"),
                   QStringLiteral("既往史短语"), QStringLiteral("诊断短语"), QStringLiteral("治疗原则短语"),
                   QStringLiteral("处方短语")}},
        label("透明标签3", {16, 176, 136, 56}, "部位："),
        {.name = kRegionBox, .kind = ControlKind::DropDownList, .rect = {176, 184, 272, 20},
         .accessible_name = QStringLiteral("部位"),
         .items = {QStringLiteral("头面部"), QStringLiteral("颈肩部"), QStringLiteral("胸背部"), QStringLiteral("腰骶部"),
                   QStringLiteral("腹部"), QStringLiteral("上肢部"), QStringLiteral("下肢部")}},
        label("透明标签4", {32, 240, 136, 56}, "短语："),
        // No hidden caption names the box; its label does, for the screen reader.
        {.name = kPhraseBox, .kind = ControlKind::RichEdit, .rect = {176, 240, 488, 320},
         .accessible_name = QStringLiteral("短语")},
        {.name = kAddButton, .kind = ControlKind::Button, .rect = {208, 584, 392, 88}, .text = QStringLiteral("添加"),
         .pixel_height = 59, .bold = true},
        {.name = kPhraseList, .kind = ControlKind::ListView, .rect = {704, 8, 880, 560},
         .accessible_name = QStringLiteral("快捷短语列表"),
         .items = {QStringLiteral("序号"), QStringLiteral("部位"), QStringLiteral("短语")},
         .column_widths = {100, 200, 1024}},
        {.name = kDeleteButton, .kind = ControlKind::Button, .rect = {720, 600, 192, 80}, .text = QStringLiteral("删除"),
         .pixel_height = 44},
        {.name = kClearButton, .kind = ControlKind::Button, .rect = {992, 600, 192, 80}, .text = QStringLiteral("清空"),
         .pixel_height = 44},
    };
    return table;
}

void setUpPhraseList(QTreeWidget* list)
{
    // Rows are read-only, and the header takes no clicks and cannot be reordered.
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setContextMenuPolicy(Qt::NoContextMenu);
    list->setItemDelegate(new ui::GridRowDelegate(kListTextBackground, kGridLine, list));
    QHeaderView* header = list->header();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setSortIndicatorShown(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The row the keyboard is on is the chosen row, also the one the list
    // moves onto when it gets the focus, so that 删除 acts on what is read out.
    QObject::connect(list, &QTreeWidget::currentItemChanged, list, [list](QTreeWidgetItem* current) {
        // Only a row that is not yet selected resets the selection, so moving onto the already
        // selected row changes nothing.
        if (current && !current->isSelected()) {
            list->clearSelection();
            current->setSelected(true);
        }
    });
    QPalette pal = list->palette();
    pal.setColor(QPalette::Base, kListBackground);
    pal.setColor(QPalette::Text, Qt::black);
    list->setPalette(pal);
}

// A visible label also names its input for a screen reader (labelled-by).
void labelInput(QWidget* window, const char* label, const QString& input)
{
    ui::control<QLabel>(window, QString::fromUtf8(label))->setBuddy(ui::control<QWidget>(window, input));
}

}  // namespace

PhraseWindow::PhraseWindow(QWidget* parent)
    : QWidget(parent)
{
    ui::set_up_window(this, QStringLiteral("窗口_快捷短语设置"), QStringLiteral("快捷短语设置"), QSize(1593, 752),
                      kWindowBackground);
    // The program's own window: a taskbar entry and a minimise box, no
    // maximise box, and never scaled to the screen's DPI.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::WindowMinimizeButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    ui::build_controls(this, controlTable());
    // The designed height of a drop-down list is that of its dropped list;
    // its field is as high as its font needs, as the desktop draws it.
    for (QComboBox* box : {kindBox(), regionBox()})
        box->resize(box->width(), std::max(box->height(), box->sizeHint().height()));
    labelInput(this, "透明标签2", kKindBox);
    labelInput(this, "透明标签3", kRegionBox);
    labelInput(this, "透明标签4", kPhraseBox);
    // Tab leaves the box instead of being typed into it.
    phraseBox()->setTabChangesFocus(true);
    setUpPhraseList(phraseList());

    // A new kind switches the current database and refills the list, so every later action works
    // on the kind shown.
    connect(kindBox(), &QComboBox::currentIndexChanged, this, [this] { on_phrase_kind_selected(); });
    const QList<std::pair<QString, std::function<void()>>> clicks = {
        {kAddButton, [this] { add_phrase(); }},
        {kDeleteButton, [this] { delete_phrase(); }},
        {kClearButton, [this] { clear_phrases(); }},
    };
    // Each button gets its handler both as a click and as its Enter key.
    for (const auto& [name, handler] : clicks) {
        connect(button(name), &QPushButton::clicked, this, handler);
        ui::bind_enter_key(button(name), handler);
    }
    // No Esc key: closing hands over to the main program, and a stray Esc
    // would lose the phrase being typed.

    on_phrase_window_created();
    ui::fix_size_and_centre(this);
}

// Each accessor looks its control up by name on every call rather than keeping a pointer.
QComboBox* PhraseWindow::kindBox() const { return ui::control<QComboBox>(this, kKindBox); }
QComboBox* PhraseWindow::regionBox() const { return ui::control<QComboBox>(this, kRegionBox); }
QTextEdit* PhraseWindow::phraseBox() const { return ui::control<QTextEdit>(this, kPhraseBox); }
QTreeWidget* PhraseWindow::phraseList() const { return ui::control<QTreeWidget>(this, kPhraseList); }
QPushButton* PhraseWindow::button(const QString& name) const { return ui::control<QPushButton>(this, name); }

// The steps run in this order: the guard; the phrase folder, which open_phrase_databases reads its
// files from; the font of the phrase box; the databases; then 数据4, made current to match the kind
// list's first item; and finally the list, filled from it.
void PhraseWindow::on_phrase_window_created()
{
    utility::ensure_single_instance(instance_event_name());
    state().phrase_folder_path = state().run_directory + QStringLiteral("/快捷短语/");

    // 宋体, 21 points, black.
    QFont font(QStringLiteral("宋体"));
    font.setPointSize(21);
    phraseBox()->setFont(font);
    QPalette pal = phraseBox()->palette();
    pal.setColor(QPalette::Text, Qt::black);
    phraseBox()->setPalette(pal);
    // The palette colours the text already in the box; setTextColor colours what is typed from
    // here on.
    phraseBox()->setTextColor(Qt::black);

    open_phrase_databases();
    // If 数据4 cannot be made current, the program ends with exit code 0.
    if (!recorddb::db_set_current_database(QStringLiteral("数据4"))) {
        ui::message_box(QStringLiteral("治当前数据库4失败"), QStringLiteral("错误"), ui::Icon::Error);
        ui::exit_program(0);
    }
    refresh_phrase_list();
}

void PhraseWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    // The flag makes the handler run only once, even if the window gets more than one close event.
    if (!destroyed_handler_ran_) {
        destroyed_handler_ran_ = true;
        on_phrase_window_destroyed();
    }
}

void PhraseWindow::on_phrase_window_destroyed()
{
    // Every phrase database is closed by its alias before the main program is started; a failed
    // start only shows a message, and the window still closes.
    for (const PhraseDatabase& db : phrase_databases())
        recorddb::db_close(db.alias);
    if (!ui::services().startProgram(program_files::kMainProgram))
        ui::message_box(QStringLiteral("无法打开qm病例管理系统，请手动打开。"), QStringLiteral("错误"), ui::Icon::Error);
}

void PhraseWindow::on_phrase_kind_selected()
{
    // alias_of_kind maps the index; -1, for a list with no choice, falls to the 处方 database.
    recorddb::db_set_current_database(alias_of_kind(kindBox()->currentIndex()));
    refresh_phrase_list();
}

void PhraseWindow::refresh_phrase_list()
{
    QTreeWidget* list = phraseList();
    // The list is rebuilt whole from the current database: record i becomes row i, showing field 1
    // as the 序号, field 2 through region_name as the 部位 and field 3 as the text. The database is
    // left on its last record.
    list->clear();
    const int n = recorddb::db_get_record_count();
    for (int i = 1; i <= n; ++i) {
        recorddb::db_go_to(i);
        auto* row = new QTreeWidgetItem(list);
        row->setText(0, QString::number(recorddb::db_read(1).toInt()));
        row->setText(1, region_name(recorddb::db_read(2).toDouble()));
        row->setText(2, recorddb::db_read(3).toString());
    }
}

void PhraseWindow::add_phrase()
{
    const int region = regionBox()->currentIndex();
    const QString text = phraseBox()->toPlainText();
    // The id is written as 0 and then set by renumber_phrases: added to three records, the new one
    // becomes record 4 with id 4. A failed add ends the program.
    if (!recorddb::db_add_record({0, region, text})) {
        ui::message_box(QStringLiteral("添加数据失败！"), QStringLiteral("错误"), ui::Icon::Error);
        ui::exit_program(0);
    }
    renumber_phrases();
    refresh_phrase_list();
    ui::message_box(QStringLiteral("添加成功！"), QStringLiteral("恭喜"), ui::Icon::Information);
    phraseBox()->clear();
    phraseBox()->setFocus();
}

void PhraseWindow::delete_phrase()
{
    QTreeWidget* list = phraseList();
    // An empty database is reported before the selection is looked at.
    if (recorddb::db_get_record_count() == 0) {
        ui::message_box(QStringLiteral("该数据库为空，无法删除。"), QStringLiteral("错误"), ui::Icon::Error);
        return;
    }
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty()) {
        ui::message_box(QStringLiteral("请选中您要删除的短语。"), QStringLiteral("错误"), ui::Icon::Error);
        list->setFocus();
        return;
    }
    if (ui::message_box(QStringLiteral("您确定要删除本条数据吗？"), QStringLiteral("询问"), ui::Icon::Question,
                        ui::Buttons::OkCancel)
        != ui::Answer::Ok)
        return;
    // The 序号 shown is the record number, since renumbering keeps ids equal to positions: a row
    // showing 3 goes to record 3. A failed go-to, delete or purge stops the chain before the next
    // step runs.
    const int n = selected.first()->text(0).toInt();
    // A row without its record must never cost another phrase: only the
    // record the row names is marked.
    const bool deleted = recorddb::db_go_to(n) && recorddb::db_delete() && recorddb::db_purge_deleted();
    if (!deleted) {
        ui::message_box(QStringLiteral("删除失败！"), QStringLiteral("错误"), ui::Icon::Error);
        return;
    }
    // Purging closes the gap, so renumbering gives each following record an id one lower: deleting
    // 2 of 4 turns 3 and 4 into 2 and 3.
    renumber_phrases();
    refresh_phrase_list();
    ui::message_box(QStringLiteral("删除成功！"), QStringLiteral("恭喜"), ui::Icon::Information);
    list->setFocus();
}

void PhraseWindow::clear_phrases()
{
    if (recorddb::db_get_record_count() == 0) {
        ui::message_box(QStringLiteral("当前短语数据库为空。"), QStringLiteral("提示"), ui::Icon::Information);
        return;
    }
    // Both confirmations must be answered Ok before anything is cleared.
    if (ui::message_box(QStringLiteral("确定要清空当前全部短语吗？"), QStringLiteral("警告"), ui::Icon::Question,
                        ui::Buttons::OkCancel)
        != ui::Answer::Ok)
        return;
    if (ui::message_box(QStringLiteral("再次确认，您真的要清空当前全部的快捷短语吗？"), QStringLiteral("警告"),
                        ui::Icon::Question, ui::Buttons::OkCancel)
        != ui::Answer::Ok)
        return;
    if (!recorddb::db_clear()) {
        ui::message_box(QStringLiteral("清空数据库失败！"), QStringLiteral("错误"), ui::Icon::Error);
        return;
    }
    ui::message_box(QStringLiteral("清空数据库成功！"), QStringLiteral("恭喜"), ui::Icon::Information);
    // The list is rebuilt only after the success message, and not at all when clearing fails.
    refresh_phrase_list();
}
