// An action asked through the accessibility interface (what a screen
// reader's "activate" does) on a control of a window that a modal window
// blocks does nothing, as a click there would do nothing; the modal window's
// own controls act, and the blocked window's act again once the modal
// window has closed.  The windows are real and the modal one runs its own
// event loop, as the program's windows do.
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

#include "ui/app_setup.h"
#include "ui/controls.h"
#include "ui/modal_block.h"

using ui::ControlKind;
using ui::ControlSpec;

namespace {

QList<ControlSpec> blockedWindowTable()
{
    return {
        {.name = QStringLiteral("按钮_增加病例记录"), .kind = ControlKind::Button, .rect = {10, 10, 160, 40},
         .text = QStringLiteral("增加病例记录")},
        {.name = QStringLiteral("复选框_自动备份"), .kind = ControlKind::CheckBox, .rect = {10, 60, 160, 40},
         .text = QStringLiteral("自动备份")},
        {.name = QStringLiteral("组合框_性别"), .kind = ControlKind::DropDownList, .rect = {10, 110, 160, 40},
         .accessible_name = QStringLiteral("性别"), .items = {QStringLiteral("男"), QStringLiteral("女")}},
        {.name = QStringLiteral("组合框_民族"), .kind = ControlKind::DropDownEdit, .rect = {10, 160, 160, 40},
         .text = QStringLiteral("汉族"), .accessible_name = QStringLiteral("民族"),
         .items = {QStringLiteral("汉族"), QStringLiteral("回族")}},
        {.name = QStringLiteral("编辑框_姓名"), .kind = ControlKind::Edit, .rect = {10, 210, 160, 40},
         .text = QStringLiteral("张三"), .accessible_name = QStringLiteral("姓名"), .max_length = 20},
        {.name = QStringLiteral("日期框_就诊时间"), .kind = ControlKind::DateBox, .rect = {10, 260, 160, 40},
         .accessible_name = QStringLiteral("就诊时间"), .min_date = QDate(1900, 1, 1),
         .max_date = QDate(2099, 12, 31)},
        {.name = QStringLiteral("编辑框_备注"), .kind = ControlKind::Edit, .rect = {10, 310, 160, 40},
         .accessible_name = QStringLiteral("备注")},
        {.name = QStringLiteral("编辑框_主诉"), .kind = ControlKind::RichEdit, .rect = {180, 10, 110, 80},
         .text = QStringLiteral("头痛"), .accessible_name = QStringLiteral("主诉"), .max_length = 200},
    };
}

QAccessibleInterface* accessible(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// One action of a screen reader on a control, through the interface it reads.
void act(QWidget* control, const QString& action)
{
    // QVERIFY here leaves only this helper, not the test; a failed check marks the row failed
    // while the caller goes on.
    QAccessibleInterface* iface = accessible(control);
    QVERIFY(iface);
    // One character goes in at offset 0, so the text changes whatever it held before and the
    // unblocked run can see the change.
    if (action == QLatin1String("insert text")) {
        QVERIFY(iface->editableTextInterface());
        iface->editableTextInterface()->insertText(0, QStringLiteral("李"));
    } else if (action == QLatin1String("set text")) {
        // Sets the value, not the name; the name edit's text changes from the text it was built
        // with.
        iface->setText(QAccessible::Value, QStringLiteral("李四"));
    } else if (action == QLatin1String("set value")) {
        QVERIFY(iface->valueInterface());
        // The day goes in as a Julian day number; observe shows the change only if the date box's
        // value interface reads it back as that day.
        iface->valueInterface()->setCurrentValue(QDate(2020, 2, 2).toJulianDay());
    } else {
        QVERIFY(iface->actionInterface());
        // Any other name goes to the action interface: press, toggle, show menu or set focus.
        iface->actionInterface()->doAction(action);
    }
}

}  // namespace

// Each data row gets a fresh window from init and loses it in cleanup, so no state carries from
// row to row.
class TestModalActions : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window_;
    // Counts pressed() of the add button over the whole row, so a blocked press must leave it at 0
    // and the later unblocked press makes it 1.
    std::unique_ptr<QSignalSpy> pressed_;

    template <class T>
    T* control(const QString& name) { return ui::control<T>(window_.get(), name); }

    // What the user would find changed by an action on the control.
    QString observe(QWidget* control) const
    {
        // Every state any listed action could change, as one string; a control that matches more
        // than one cast adds each part, and the focus part is always there, so a set-focus action
        // shows as focus:0 becoming focus:1.
        QStringList seen;
        seen << QStringLiteral("focus:%1").arg(window_->focusWidget() == control);
        if (auto* button = qobject_cast<QPushButton*>(control))
            seen << QStringLiteral("pressed:%1 down:%2").arg(pressed_->count()).arg(button->isDown());
        if (auto* box = qobject_cast<QCheckBox*>(control))
            seen << QStringLiteral("checked:%1 down:%2").arg(box->isChecked()).arg(box->isDown());
        if (auto* combo = qobject_cast<QComboBox*>(control))
            seen << QStringLiteral("open:%1 item:%2").arg(combo->view()->isVisible()).arg(combo->currentText());
        if (auto* line = qobject_cast<QLineEdit*>(control))
            seen << QStringLiteral("text:") + line->text();
        if (auto* box = qobject_cast<QTextEdit*>(control))
            seen << QStringLiteral("text:") + box->toPlainText();
        if (auto* date = qobject_cast<QDateEdit*>(control))
            seen << QStringLiteral("date:") + date->date().toString(Qt::ISODate);
        return seen.join(u' ');
    }

private slots:
    void initTestCase() { ui::setup_application(*qApp); }

    // Runs before each row, building the window from the table and activating it before any modal
    // window is opened.
    void init()
    {
        window_ = std::make_unique<QWidget>();
        window_->setObjectName(QStringLiteral("窗口_主界面"));
        window_->resize(300, 400);
        ui::build_controls(window_.get(), blockedWindowTable());
        pressed_ = std::make_unique<QSignalSpy>(control<QPushButton>(QStringLiteral("按钮_增加病例记录")),
                                                &QAbstractButton::pressed);
        window_->show();
        QApplication::setActiveWindow(window_.get());
        // If the window never becomes active the row fails here, before any action is tried.
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        // The focus starts on a control that no action below concerns.
        control<QLineEdit>(QStringLiteral("编辑框_备注"))->setFocus();
    }

    void cleanup()
    {
        // The spy goes first so it never outlives the button it watches.
        pressed_.reset();
        window_.reset();
    }

    void anActionOnABlockedWindowDoesNothing_data()
    {
        QTest::addColumn<QString>("modality");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("action");
        const QString press = QAccessibleActionInterface::pressAction();
        const QString toggle = QAccessibleActionInterface::toggleAction();
        const QString showMenu = QAccessibleActionInterface::showMenuAction();
        const QString setFocus = QAccessibleActionInterface::setFocusAction();
        // Thirteen control and action pairs, each run under both modalities below: twenty-six
        // rows.
        const QList<QPair<QString, QString>> actions = {
            {QStringLiteral("按钮_增加病例记录"), press},
            {QStringLiteral("按钮_增加病例记录"), setFocus},
            {QStringLiteral("复选框_自动备份"), toggle},
            {QStringLiteral("复选框_自动备份"), press},
            {QStringLiteral("组合框_性别"), showMenu},
            {QStringLiteral("组合框_性别"), press},
            {QStringLiteral("组合框_民族"), showMenu},
            {QStringLiteral("编辑框_姓名"), QStringLiteral("insert text")},
            {QStringLiteral("编辑框_姓名"), QStringLiteral("set text")},
            {QStringLiteral("编辑框_主诉"), QStringLiteral("insert text")},
            {QStringLiteral("编辑框_主诉"), QStringLiteral("set text")},
            {QStringLiteral("日期框_就诊时间"), QStringLiteral("set value")},
            {QStringLiteral("日期框_就诊时间"), setFocus},
        };
        // An application-modal window without a parent (a message box, a
        // window opened without a parent window), and a window-modal one
        // opened over the window (the case view).
        for (const QString modality : {QStringLiteral("application"), QStringLiteral("window")}) {
            for (const auto& [name, action] : actions)
                QTest::addRow("%s, %s: %s", qPrintable(modality), qPrintable(name), qPrintable(action))
                    << modality << name << action;
        }
    }

    void anActionOnABlockedWindowDoesNothing()
    {
        QFETCH(QString, modality);
        QFETCH(QString, name);
        QFETCH(QString, action);
        auto* target = control<QWidget>(name);
        QVERIFY(target);
        // The check must first see the control as free, or "blocked" later would prove nothing.
        QVERIFY(!ui::blocked_by_modal(target));

        const bool windowModal = modality == QLatin1String("window");
        // A window-modal dialog blocks only its parent, so it needs the main window as parent; the
        // application-modal one has none and blocks every other window.
        QDialog modal(windowModal ? window_.get() : nullptr);
        modal.setWindowModality(windowModal ? Qt::WindowModal : Qt::ApplicationModal);
        modal.resize(200, 100);
        ui::build_controls(&modal, {{.name = QStringLiteral("按钮_确定"), .kind = ControlKind::Button,
                                     .rect = {10, 10, 120, 40}, .text = QStringLiteral("确定")}});
        auto* ok = ui::control<QPushButton>(&modal, QStringLiteral("按钮_确定"));
        // Clicking OK accepts the dialog, which is what ends exec with Accepted.
        connect(ok, &QPushButton::clicked, &modal, &QDialog::accept);

        QString before;
        QString whileBlocked;
        bool blocked = false;
        bool okPressed = false;
        // A zero-delay timer with the dialog as context runs once exec's own event loop is
        // running, so the action is tried while the dialog blocks the window; the captured locals
        // outlive exec.
        QTimer::singleShot(0, &modal, [&] {
            blocked = ui::blocked_by_modal(target);
            before = observe(target);
            act(target, action);
            // Lets effects the action queued, such as a popup or a focus change, happen before the
            // state is read again.
            QCoreApplication::processEvents();
            whileBlocked = observe(target);
            // The modal window's own button answers it.
            QSignalSpy okSpy(ok, &QAbstractButton::pressed);
            act(ok, QAccessibleActionInterface::pressAction());
            // Exactly one pressed signal counts; exec returning Accepted then shows the click also
            // reached accept.
            okPressed = okSpy.count() == 1;
        });
        // Should the modal window's button not act, the test ends all the same.
        QTimer::singleShot(30000, &modal, &QDialog::reject);
        // The checks come after exec: a failing QCOMPARE inside the lambda would only have left
        // the lambda, not the test.
        QCOMPARE(modal.exec(), int(QDialog::Accepted));
        QCOMPARE(whileBlocked, before);
        QVERIFY(okPressed);
        QVERIFY(blocked);

        // The modal window closed, the same action acts again.
        QApplication::setActiveWindow(window_.get());
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        QVERIFY(!ui::blocked_by_modal(target));
        act(target, action);
        QCoreApplication::processEvents();
        // The unblocked action must change what observe reports; the message shows the state it
        // found.
        QVERIFY2(observe(target) != before, qPrintable(observe(target)));
        // Closes the popup a show-menu or press action left open before cleanup drops the window.
        if (auto* combo = qobject_cast<QComboBox*>(target))
            combo->hidePopup();
    }
};

QTEST_MAIN(TestModalActions)
#include "test_modal_actions.moc"
