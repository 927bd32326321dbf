#pragma once
// 窗口_医师管理: the physicians of the clinic (database 数据3).
#include <QDialog>
#include <QStringList>

class QCloseEvent;
class QKeyEvent;

// Field numbers of the physician record (数据3), which are also the list's
// column numbers plus one.
namespace physician_field {
enum : int { name = 1, sex, mobile_phone, staff_number, id_card, speciality };
}

// The physician card put on the clipboard, from the six columns of a row
// (姓名, 性别 as 男 or 女, 手机号, 工号, 身份证号, 特长): six lines joined by
// CR LF, none at the end.
QString physician_card(const QStringList& columns);

// The staff number proposed for the next physician: "0" followed by the
// record count plus one.
QString proposed_staff_number(int recordCount);

class PhysicianWindow : public QDialog {
public:
    // Builds the window and runs its created handler, which makes 数据3 the
    // current database (or ends the program) and scales the window.
    explicit PhysicianWindow(QWidget* parent = nullptr);

    void on_physician_window_created();
    // Whether the window may close; asks when no physician is recorded, and
    // ends the program when the user declines to add one.
    bool on_physician_window_can_close();
    void add_physician();                // click of 按钮_添加医师
    void copy_physician_to_clipboard();  // click of 按钮_复制医师信息
    void delete_physician();             // click of 按钮_删除选中医师
    // Rebuilds 列表框_医师信息 from the current database.
    void fill_physician_list();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
