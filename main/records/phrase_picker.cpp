#include "phrase_picker.h"

#include <QEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QTreeWidget>

#include <cmath>

#include "databases.h"
#include "globals.h"
#include "layout.h"
#include "recorddb/recorddb.h"
#include "record_form.h"
#include "record_tables.h"
#include "ui/controls.h"
#include "ui/screen_reader.h"
#include "ui/services.h"

namespace {

const QString kContent = QStringLiteral("编辑框_内容");
const QString kTree = QStringLiteral("树型框_部位");
const QString kList = QStringLiteral("列表框_短语");
const QString kOk = QStringLiteral("按钮_确定");

// Fields of the phrase record.
enum : int { kRegionField = 2, kPhraseField = 3 };

QString picker_title(int kind)
{
    static const char* const titles[] = {"快捷短语-主诉", "快捷短语-现病史", "快捷短语-体格检查", "快捷短语-既往史",
                                         "快捷短语-诊断", "快捷短语-详细病情", "快捷短语-处方"};
    return QString::fromUtf8(titles[kind - 1]);
}

}  // namespace

PhrasePicker::PhrasePicker(QWidget* parent)
    : QDialog(parent)
{
    ui::set_up_window(this, QStringLiteral("窗口_快捷短语"), QStringLiteral("快捷短语"), QSize(829, 635),
                      QColor(176, 232, 255));
    ui::build_controls(this, records::phrase_picker_table());

    auto* tree = ui::control<QTreeWidget>(this, kTree);
    auto* list = ui::control<QListWidget>(this, kList);
    auto* ok = ui::control<QPushButton>(this, kOk);
    QPalette pal = list->palette();
    pal.setColor(QPalette::Base, QColor(176, 232, 255));
    pal.setColor(QPalette::Text, Qt::black);
    list->setPalette(pal);
    // The doctor types and edits there; Tab still moves on.
    ui::control<QTextEdit>(this, kContent)->setTabChangesFocus(true);

    connect(tree, &QTreeWidget::currentItemChanged, this, [this] { fill_phrase_list(); });
    connect(list, &QListWidget::itemClicked, this, [this] { add_selected_phrase(); });
    // The row the keyboard stands on is the chosen one, also when the list
    // has just received the focus, so that Enter adds the row a screen
    // reader has read out.
    connect(list, &QListWidget::currentItemChanged, this, [](QListWidgetItem* current) {
        if (current && !current->isSelected())
            current->setSelected(true);
    });
    connect(ok, &QPushButton::clicked, this, [this] { confirm_picked_phrase(); });
    // The region and the phrase the keyboard stands on are heard as soon as
    // the tree or the list has the focus.
    ui::tell_current_item_after_focus(tree);
    ui::tell_current_item_after_focus(list);
    ui::bind_key_handler(tree, [this](int key, int modifiers) { on_part_tree_key(key, modifiers); });
    ui::bind_key_handler(list, [this](int key, int modifiers) { on_phrase_list_key(key, modifiers); });
    ui::bind_key_handler(ok, [this](int key, int modifiers) { on_picker_ok_key(key, modifiers); });

    on_phrase_picker_created();
    ui::fix_size_and_centre(this);
}

void PhrasePicker::on_phrase_picker_created()
{
    const int kind = globals::state().phrase_kind;
    if (kind < 1 || kind > 7) {
        opened_ = false;
        return;
    }
    kind_ = kind;
    recorddb::db_set_current_database(databases::phrase_alias(kind));
    setWindowTitle(picker_title(kind));
    fill_phrase_list();
    scale_window_tree_to_dpi(this, 100);
}

void PhrasePicker::fill_phrase_list()
{
    auto* tree = ui::control<QTreeWidget>(this, kTree);
    auto* list = ui::control<QListWidget>(this, kList);
    const int region = tree->currentItem() ? tree->indexOfTopLevelItem(tree->currentItem()) : -1;
    if (region < 0 || region > 6)
        return;
    // The window that opened the picker goes on running while it is open
    // (the new-patient window's set-up reads the physicians a moment after
    // it opens): the list is read from the picker's own database, whatever
    // was made current since.
    recorddb::db_set_current_database(databases::phrase_alias(kind_));
    recorddb::db_first_record();
    list->clear();
    const int count = recorddb::db_get_record_count();
    for (int i = 0; i < count; ++i) {
        const bool found = recorddb::db_find([region](const recorddb::Record& r) {
            return std::fabs(r.value(kRegionField).toDouble() - region) <= 1e-7;
        });
        if (!found)
            break;
        list->addItem(recorddb::db_read(kPhraseField).toString());
        const int number = recorddb::db_get_record_number();
        if (number == recorddb::db_get_record_count())
            break;
        recorddb::db_go_to(number + 1);
    }
}

void PhrasePicker::add_selected_phrase()
{
    auto* list = ui::control<QListWidget>(this, kList);
    const QList<QListWidgetItem*> selected = list->selectedItems();
    const QString phrase = selected.isEmpty() ? QString() : selected.first()->text();
    auto* content = ui::control<QTextEdit>(this, kContent);
    QTextCursor cursor(content->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(phrase);
    // The list keeps the focus: the phrase added is told apart.
    if (!phrase.isEmpty())
        ui::say(this, phrase);
    ui::services().playSound(globals::state().resource_folder_path + QStringLiteral("音效/添加成功.WAV"));
}

void PhrasePicker::confirm_picked_phrase()
{
    globals::state().picked_phrase_text = ui::control<QTextEdit>(this, kContent)->toPlainText();
    accept();
}

void PhrasePicker::on_part_tree_key(int key, int modifiers)
{
    if (key == ui::kKeyEnter && modifiers == 0)
        ui::control<QListWidget>(this, kList)->setFocus();
}

void PhrasePicker::on_phrase_list_key(int key, int modifiers)
{
    if (key == ui::kKeyEnter && modifiers == 0)
        add_selected_phrase();
}

void PhrasePicker::on_picker_ok_key(int key, int modifiers)
{
    if (key == ui::kKeyEnter && modifiers == 0)
        confirm_picked_phrase();
}

namespace records {
namespace {

// The 21 openers: which box of which window opens which kind on which key.
struct Opener {
    PhraseWindow window;
    const char* box;
    int kind;
    int key;
    const char* opener;       // the routine's name, kept as the binding's object name
};

const Opener kOpeners[] = {
    {PhraseWindow::NewPatient, "编辑框_主诉", 1, ui::kKeyMenu, "pick_phrase_new_complaint"},
    {PhraseWindow::NewPatient, "编辑框_现病史", 2, ui::kKeyMenu, "pick_phrase_new_present_illness"},
    {PhraseWindow::NewPatient, "编辑框_体格检查", 3, ui::kKeyMenu, "pick_phrase_new_exam"},
    {PhraseWindow::NewPatient, "编辑框_既往史", 4, ui::kKeyMenu, "pick_phrase_new_past_history"},
    {PhraseWindow::NewPatient, "编辑框_诊断", 5, ui::kKeyMenu, "pick_phrase_new_diagnosis"},
    {PhraseWindow::NewPatient, "编辑框_治疗原则", 6, ui::kKeyMenu, "pick_phrase_new_treatment"},
    {PhraseWindow::NewPatient, "编辑框_处方", 7, ui::kKeyMenu, "pick_phrase_new_prescription"},
    {PhraseWindow::AddCase, "编辑框_主诉", 1, ui::kKeyMenu, "pick_phrase_add_complaint"},
    {PhraseWindow::AddCase, "编辑框_现病史", 2, ui::kKeyEnter, "pick_phrase_add_present_illness"},
    {PhraseWindow::AddCase, "编辑框_体格检查", 3, ui::kKeyEnter, "pick_phrase_add_exam"},
    {PhraseWindow::AddCase, "编辑框_既往史", 4, ui::kKeyEnter, "pick_phrase_add_past_history"},
    {PhraseWindow::AddCase, "编辑框_诊断", 5, ui::kKeyEnter, "pick_phrase_add_diagnosis"},
    {PhraseWindow::AddCase, "编辑框_详细病情", 6, ui::kKeyEnter, "pick_phrase_add_detail"},
    {PhraseWindow::AddCase, "编辑框_处方", 7, ui::kKeyEnter, "pick_phrase_add_prescription"},
    {PhraseWindow::CaseEditor, "编辑框_主诉", 1, ui::kKeyMenu, "pick_phrase_edit_complaint"},
    {PhraseWindow::CaseEditor, "编辑框_现病史", 2, ui::kKeyEnter, "pick_phrase_edit_present_illness"},
    {PhraseWindow::CaseEditor, "编辑框_体格检查", 3, ui::kKeyEnter, "pick_phrase_edit_exam"},
    {PhraseWindow::CaseEditor, "编辑框_既往史", 4, ui::kKeyEnter, "pick_phrase_edit_past_history"},
    {PhraseWindow::CaseEditor, "编辑框_诊断", 5, ui::kKeyEnter, "pick_phrase_edit_diagnosis"},
    {PhraseWindow::CaseEditor, "编辑框_治疗原则", 6, ui::kKeyEnter, "pick_phrase_edit_treatment"},
    {PhraseWindow::CaseEditor, "编辑框_处方", 7, ui::kKeyEnter, "pick_phrase_edit_prescription"},
};

// The right mouse button pressed on the box opens the picker; the press goes
// on to the box.
class RightButtonOpener final : public QObject {
public:
    RightButtonOpener(QTextEdit* box, int kind) : QObject(box), box_(box), kind_(kind) {}

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress
            && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
            pick_phrase_for_box(box_, kind_);
        return false;
    }

private:
    QTextEdit* box_;
    int kind_;
};

}  // namespace

void pick_phrase_for_box(QTextEdit* box, int kind)
{
    auto& st = globals::state();
    st.phrase_kind = kind;
    PhrasePicker picker(box->window());
    if (picker.opened())
        picker.exec();
    // The keyboard goes on where it was, whatever the desktop activates next.
    records::return_focus(box);
    QTextCursor end(box->document());
    end.movePosition(QTextCursor::End);
    end.insertText(st.picked_phrase_text);
    // Typing goes on after what was appended.
    box->moveCursor(QTextCursor::End);
    st.picked_phrase_text.clear();
}

void bind_phrase_openers(QWidget* window, PhraseWindow which)
{
    for (const Opener& row : kOpeners) {
        if (row.window != which)
            continue;
        auto* box = ui::control<QTextEdit>(window, QString::fromUtf8(row.box));
        const int kind = row.kind;
        const int openKey = row.key;
        // The desktop's rich-edit box has no menu of its own: the right
        // button and the menu key are the picker's.
        box->setContextMenuPolicy(Qt::NoContextMenu);
        auto* opener = new RightButtonOpener(box, kind);
        opener->setObjectName(QString::fromLatin1(row.opener));
        box->viewport()->installEventFilter(opener);
        ui::bind_key_handler(box, [box, kind, openKey](int key, int modifiers) {
            if (key == openKey && modifiers == 0)
                pick_phrase_for_box(box, kind);
        });
    }
}

}  // namespace records
