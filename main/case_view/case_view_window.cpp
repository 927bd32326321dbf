#include "case_view_window.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include "calling_convention.h"
#include "case_text.h"
#include "clipboard.h"
#include "font_record.h"
#include "globals.h"
#include "text/date_time_text.h"
#include "layout.h"
#include "library_binding.h"
#include "patient_record.h"
#include "profile/profile.h"
#include "program_files.h"
#include "recorddb/recorddb.h"
#include "ui/controls.h"
#include "ui/screen_reader.h"
#include "ui/services.h"
#include "windows.h"

namespace {

using ui::ControlKind;

const QString kDates = QStringLiteral("组合框_日期");
const QString kPrintDate = QStringLiteral("编辑框_打印日期");
const QString kContent = QStringLiteral("编辑框_内容");
const QString kCopy = QStringLiteral("按钮_复制病例");
const QString kEdit = QStringLiteral("按钮_编辑病例1");
const QString kPrint = QStringLiteral("按钮_打印导出");

CaseViewWindow* g_open = nullptr;

// The order of the table is the focus order: the date list, then the case
// text it chooses, the three buttons and last the print date.
QList<ui::ControlSpec> controlTable()
{
    const auto button = [](const QString& name, const QString& caption, int left) {
        return ui::ControlSpec{.name = name, .kind = ControlKind::Button, .rect = {left, 16, 184, 56},
                               .text = caption, .pixel_height = 28, .bold = true};
    };
    return {
        {.name = QStringLiteral("透明标签1"), .kind = ControlKind::Label, .rect = {24, 24, 96, 40},
         .text = QStringLiteral("日期：")},
        {.name = kDates, .kind = ControlKind::DropDownList, .rect = {120, 24, 344, 36},
         .accessible_name = QStringLiteral("日期"), .items = {QStringLiteral("全部病例记录")}},
        {.name = kContent, .kind = ControlKind::RichEdit, .rect = {0, 96, 1552, 536},
         .accessible_name = QStringLiteral("病例内容")},
        button(kCopy, QStringLiteral("复制病例"), 488),
        button(kEdit, QStringLiteral("编辑病例"), 696),
        button(kPrint, QStringLiteral("打印/导出"), 896),
        {.name = QStringLiteral("透明标签2"), .kind = ControlKind::Label, .rect = {1112, 24, 136, 40},
         .text = QStringLiteral("打印日期：")},
        {.name = kPrintDate, .kind = ControlKind::LineRichEdit, .rect = {1248, 24, 296, 40},
         .accessible_name = QStringLiteral("打印日期")},
    };
}

QString setting(const QString& section, const QString& key)
{
    return profile::read_ini_value(globals::state().settings_ini_path, section, key);
}

// PrintReport of the report library: thirteen zero-terminated UTF-8 texts.
using PrintReportFunction = void QM_STDCALL(const char*, const char*, const char*, const char*, const char*,
                                            const char*, const char*, const char*, const char*, const char*,
                                            const char*, const char*, const char*);

// The report library takes UTF-8; an empty text goes over as "" (never a
// null pointer), which the library reads as the empty text.
QByteArray text_to_utf8(const QString& text)
{
    return text.toUtf8();
}

// The name of the patient whose case text was built last (the current
// record of 数据1 then); the current database stays as that build left it.
QString shown_patient_name()
{
    const QString current = recorddb::db_current_alias();
    QString name;
    if (recorddb::db_set_current_database(QStringLiteral("数据1"))
        && recorddb::db_read(patient_field::case_number).toString() == globals::state().selected_case_number)
        name = recorddb::db_read(patient_field::name).toString();
    recorddb::db_set_current_database(current);
    return name;
}

}  // namespace

QString print_date_text(const QDateTime& moment)
{
    const QDate d = moment.date();
    const QTime t = moment.time();
    return QStringLiteral("%1年%2月%3日%4时%5分").arg(d.year()).arg(d.month()).arg(d.day()).arg(t.hour()).arg(t.minute());
}

CaseViewWindow::CaseViewWindow(QWidget* parent)
    : QDialog(parent)
{
    ui::set_up_window(this, QStringLiteral("窗口_查看病例"), QString(), QSize(1563, 673), QColor(176, 232, 255));
    // Modal to the main window only: a print window opened from here is a
    // window of its own and must take input while this one is open.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    ui::build_controls(this, controlTable());

    auto* content = ui::control<QTextEdit>(this, kContent);
    content->setReadOnly(true);
    // Read-only, yet the caret moves by keyboard, so a screen reader reads
    // the text line by line; Tab leaves the box.
    content->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    content->setFocusPolicy(Qt::StrongFocus);
    content->setTabChangesFocus(true);
    content->setLineWrapMode(QTextEdit::WidgetWidth);
    content->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    content->setStyleSheet(QStringLiteral("QTextEdit { background-color: rgb(227, 255, 253); }"));

    auto* dates = ui::control<QComboBox>(this, kDates);
    // The visible labels name their inputs too (the labelled-by relation).
    ui::control<QLabel>(this, QStringLiteral("透明标签1"))->setBuddy(dates);
    ui::control<QLabel>(this, QStringLiteral("透明标签2"))->setBuddy(ui::control<QLineEdit>(this, kPrintDate));
    // A print date that cannot be changed is not read out as editable.
    ui::report_editable_state(ui::control<QLineEdit>(this, kPrintDate));
    auto* copy = ui::control<QPushButton>(this, kCopy);
    auto* edit = ui::control<QPushButton>(this, kEdit);
    auto* print = ui::control<QPushButton>(this, kPrint);
    connect(copy, &QPushButton::clicked, this, [this] { copy_case_text(); });
    connect(edit, &QPushButton::clicked, this, [this] { open_case_editor(); });
    connect(print, &QPushButton::clicked, this, [this] { print_case_report(); });
    ui::bind_enter_key(copy, [this] { copy_case_text(); });
    ui::bind_enter_key(edit, [this] { open_case_editor(); });
    ui::bind_enter_key(print, [this] { print_case_report(); });
    ui::bind_enter_key(dates, [content] { content->setFocus(Qt::OtherFocusReason); });

    on_case_view_created();
    // Only a choice made after opening rebuilds the text.
    connect(dates, &QComboBox::currentIndexChanged, this, [this] { show_case_text(); });
    ui::fix_size_and_centre(this);
    g_open = this;
}

CaseViewWindow::~CaseViewWindow()
{
    if (g_open == this)
        g_open = nullptr;
}

CaseViewWindow* CaseViewWindow::current()
{
    return g_open;
}

void CaseViewWindow::on_case_view_created()
{
    auto& st = globals::state();
    st.case_text_font = {.face = QStringLiteral("微软雅黑"), .points = 36, .offset = 0, .effects = 1, .colour = 0};
    apply_font_record(ui::control<QTextEdit>(this, kContent), st.case_text_font);

    auto* printDate = ui::control<QLineEdit>(this, kPrintDate);
    // One reading of the clock, so that the five numbers belong to one
    // moment even when a minute or an hour turns meanwhile.
    printDate->setText(print_date_text(ui::services().now()));
    printDate->setCursorPosition(0);
    if (setting(QStringLiteral("打印内容"), QStringLiteral("自定义打印日期")) == QStringLiteral("0"))
        printDate->setReadOnly(true);
    apply_font_record(printDate, st.shared_font);

    // The date list and the first case text come from one read of the
    // patient's visits.
    const case_text::Visits visits = case_text::read_visits(st.selected_case_number);
    fill_date_list(visits);
    show_case_text(&visits);
    // The title bar stays empty; a screen reader names the window by the
    // patient it shows.
    setAccessibleName(QStringLiteral("查看病例：") + shown_patient_name());
    scale_window_tree_to_dpi(this, 100);
}

void CaseViewWindow::fill_date_list(const case_text::Visits& visits)
{
    auto* dates = ui::control<QComboBox>(this, kDates);
    for (const QDateTime& time : case_text::visit_times(visits))
        dates->addItem(text::date_time_text(time));
}

void CaseViewWindow::show_case_text(const case_text::Visits* visits)
{
    auto& st = globals::state();
    ui::services().playSound(st.resource_folder_path + QStringLiteral("音效/加载.wav"));
    auto* dates = ui::control<QComboBox>(this, kDates);
    const QString clinic = setting(QStringLiteral("诊所机构信息"), QStringLiteral("诊所简称"));
    const std::optional<QString> text = case_text::build_case_text(
        st.selected_case_number, dates->currentIndex(), dates->currentText(), clinic, &st.edited_case_record, visits);
    // A visit no longer at its listed time leaves the text as it was.
    if (!text)
        return;
    shown_text_ = *text;
    ui::control<QTextEdit>(this, kContent)->setPlainText(shown_text_);
}

void CaseViewWindow::copy_case_text()
{
    if (ui::control<QTextEdit>(this, kContent)->toPlainText().isEmpty()) {
        ui::message_box(QStringLiteral("患者病例为空！"), QStringLiteral("提示"), ui::Icon::Information);
        return;
    }
    // The box keeps each line end as one break of its own; the copy is the
    // case text as it was built, CR LF and all.
    copy_text_to_clipboard(shown_text_);
}

void CaseViewWindow::open_case_editor()
{
    auto* dates = ui::control<QComboBox>(this, kDates);
    if (dates->currentIndex() == 0) {
        ui::message_box(QStringLiteral("请选择需要编辑的病例日期。"), QStringLiteral("提示"), ui::Icon::Information);
        dates->setFocus(Qt::OtherFocusReason);
        return;
    }
    open_case_editor_window([this] { show_case_text(); });
}

void CaseViewWindow::print_case_report()
{
    auto* dates = ui::control<QComboBox>(this, kDates);
    const std::optional<case_text::ReportTexts> texts = case_text::compose_case_report(
        globals::state().selected_case_number, dates->currentIndex(), dates->currentText(),
        ui::control<QLineEdit>(this, kPrintDate)->text(),
        case_text::settings_file_reader(globals::state().settings_ini_path));
    if (!texts)
        return;
    std::array<QByteArray, case_text::report_position::count> utf8;
    for (std::size_t i = 0; i < utf8.size(); ++i)
        utf8[i] = text_to_utf8((*texts)[i]);
    auto* printReport = bind_export<PrintReportFunction>(program_files::kReportLibrary, QStringLiteral("PrintReport"));
    printReport(utf8[0].constData(), utf8[1].constData(), utf8[2].constData(), utf8[3].constData(),
                utf8[4].constData(), utf8[5].constData(), utf8[6].constData(), utf8[7].constData(),
                utf8[8].constData(), utf8[9].constData(), utf8[10].constData(), utf8[11].constData(),
                utf8[12].constData());
}

void show_case_text()
{
    if (CaseViewWindow* window = CaseViewWindow::current())
        window->show_case_text();
}

void open_case_view_window(QWidget* owner)
{
    CaseViewWindow window(owner);
    window.exec();
}
