#pragma once
// 窗口_快捷短语: the quick phrases of one kind by body region; the phrases
// picked are handed back through picked_phrase_text.  And the openers: every
// case-text box of the three visit windows opens the picker for its kind.
#include <QDialog>

class QTextEdit;

class PhrasePicker : public QDialog {
public:
    // Builds the picker and runs its created handler for phrase_kind.
    explicit PhrasePicker(QWidget* parent = nullptr);

    // False when phrase_kind names no kind: the picker then closes at once.
    bool opened() const { return opened_; }

    void on_phrase_picker_created();
    void fill_phrase_list();       // current item of 树型框_部位 changed
    void add_selected_phrase();    // row of 列表框_短语 clicked
    void confirm_picked_phrase();  // click of 按钮_确定
    void on_part_tree_key(int key, int modifiers);
    void on_phrase_list_key(int key, int modifiers);
    void on_picker_ok_key(int key, int modifiers);

private:
    bool opened_ = true;
    int kind_ = 0;
};

namespace records {

// The visit windows whose boxes open the picker.
enum class PhraseWindow { NewPatient, AddCase, CaseEditor };

// Binds the openers of the window's seven case-text boxes: the right mouse
// button and the box's key open the picker for the box's kind.
void bind_phrase_openers(QWidget* window, PhraseWindow which);

// What every opener does: sets phrase_kind, opens the picker modally and
// appends the picked text to the box.
void pick_phrase_for_box(QTextEdit* box, int kind);

}  // namespace records
