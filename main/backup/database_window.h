#pragma once
// 窗口_数据库管理: the automatic backup's switch and folder, restore of a
// backup archive, clearing of all patient and physician data, and the data
// and backup folders opened in the file browser.
#include <QDialog>

class QCheckBox;
class QLineEdit;

class DatabaseWindow : public QDialog {
    Q_OBJECT
public:
    explicit DatabaseWindow(QWidget* parent = nullptr);

    void on_database_window_created();
    void toggle_auto_backup();
    void on_backup_switch_key(int key, int modifiers);
    void choose_backup_folder();
    void restore_backup();
    void clear_all_data();
    void open_data_folder();
    void open_backup_folder();
    void close_database_window();

private:
    QLineEdit* folder_box() const;
    QCheckBox* backup_switch() const;
};
