#pragma once
// 窗口_快捷短语设置: the quick-phrase manager's one window.  The doctor
// chooses a phrase kind, sees its phrases with their body regions and
// numbers, adds a phrase, deletes the chosen one or clears the kind.
#include <QWidget>

class QComboBox;
class QPushButton;
class QTextEdit;
class QTreeWidget;

class PhraseWindow : public QWidget {
public:
    // Builds the window and runs its created handler, which ends the
    // program when the guard finds a running copy or a database is missing.
    explicit PhraseWindow(QWidget* parent = nullptr);

    void on_phrase_window_created();
    // Runs once, when the window closes: closing is never refused.
    void on_phrase_window_destroyed();
    void on_phrase_kind_selected();
    void add_phrase();
    void delete_phrase();
    void clear_phrases();
    void refresh_phrase_list();

    QComboBox* kindBox() const;
    QComboBox* regionBox() const;
    QTextEdit* phraseBox() const;
    QTreeWidget* phraseList() const;
    QPushButton* button(const QString& name) const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool destroyed_handler_ran_ = false;
};
