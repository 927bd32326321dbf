/*
 * Builds the control tables of the patient, visit and quick-phrase windows from fixed design
 * rectangles. personal_fields and visit_fields give each input its name, kind, hidden caption and
 * limits, and take some byte limits from the record databases' field definitions. Each window's
 * table function supplies its rectangles, runs the fields through form_table and appends its
 * bottom buttons. visit_boxes and personal_inputs list the input names in record field order for
 * the code that reads and writes them.
 */
#include "record_tables.h"

#include "databases.h"
#include "patient_record.h"
#include "record_form.h"

namespace records {
namespace {

using ui::ControlKind;
using ui::ControlSpec;

// Turns a UTF-8 literal into a QString; every Chinese name and caption here goes through it.
QString s(const char* utf8) { return QString::fromUtf8(utf8); }

// The GBK bytes that a text field of a record keeps: a box in front of it
// takes no more, so that what the doctor sees (and hears read back) is what
// is saved.
int fieldBytes(const char* alias, int field)
{
    // Field numbers start at 1, hence field - 1; the length comes from the field definitions of
    // the database found by its alias.
    return databases::by_alias(s(alias)).fields.at(field - 1).length;
}

// The design rectangles of the personal inputs for one window, plus that window's own byte limit
// for 编辑框_身份证号.
struct PersonalRects {
    QRect name, sex, age, ethnic, marital, phone, id_card, address, occupation;
    int id_card_bytes;
};

QList<FormField> personal_fields(const PersonalRects& r)
{
    // List order is table order and focus order. 组合框_民族 starts at 汉族 and accepts typing; the
    // ethnic and occupation limits follow the patient record's field lengths, while the others are
    // fixed here.
    return {
        {s("姓名："), {.name = s("编辑框_姓名"), .kind = ControlKind::Edit, .rect = r.name,
                      .accessible_name = s("姓名"), .max_length = 20}},
        {s("性别："), {.name = s("组合框_性别"), .kind = ControlKind::DropDownList, .rect = r.sex,
                      .accessible_name = s("性别"), .items = {s("男"), s("女")}}},
        {s("年龄："), {.name = s("组合框_年龄"), .kind = ControlKind::DropDownList, .rect = r.age,
                      .accessible_name = s("年龄")}},
        {s("民族："), {.name = s("组合框_民族"), .kind = ControlKind::DropDownEdit, .rect = r.ethnic,
                      .text = s("汉族"), .accessible_name = s("民族"), .items = ethnic_groups(),
                      .max_bytes = fieldBytes("数据1", patient_field::ethnic_group)}},
        {s("婚姻状况："), {.name = s("组合框_婚姻状况"), .kind = ControlKind::DropDownList, .rect = r.marital,
                          .accessible_name = s("婚姻状况"),
                          .items = {s("未婚"), s("已婚"), s("离异"), s("丧偶"), s("其他")}}},
        {s("手机号："), {.name = s("编辑框_手机号"), .kind = ControlKind::DigitsEdit, .rect = r.phone,
                        .accessible_name = s("手机号"), .max_length = 15}},
        {s("身份证号："), {.name = s("编辑框_身份证号"), .kind = ControlKind::Edit, .rect = r.id_card,
                          .accessible_name = s("身份证号"), .max_length = r.id_card_bytes}},
        {s("家庭住址："), {.name = s("编辑框_家庭住址"), .kind = ControlKind::Edit, .rect = r.address,
                          .accessible_name = s("家庭住址"), .max_length = 150}},
        {s("职业："), {.name = s("编辑框_职业"), .kind = ControlKind::Edit, .rect = r.occupation,
                      .accessible_name = s("职业"), .max_length = fieldBytes("数据1", patient_field::occupation)}},
    };
}

// The three visit windows differ in places and in the names of two boxes.
enum class VisitWindow { NewPatient, AddCase, CaseEditor };

// The treatment and prescription rectangles serve whichever box names visit_fields picks for the
// window.
struct VisitRects {
    QRect number, physician, complaint, present, exam, past, diagnosis, treatment, prescription, annotation,
        remarks, date, hour, minute;
};

QList<FormField> visit_fields(VisitWindow window, const VisitRects& r)
{
    // Only AddCase changes anything: its seventh box is 编辑框_详细病情 instead of 编辑框_治疗原则, and its
    // prescription caption drops 处置. NewPatient and CaseEditor build the same fields.
    const bool add = window == VisitWindow::AddCase;
    // Every free-text box is a rich edit with no length limit set here, and its hidden caption
    // names it.
    const auto rich = [](const char* name, const QRect& rect, const char* caption) {
        return ControlSpec{.name = s(name), .kind = ControlKind::RichEdit, .rect = rect,
                           .accessible_name = s(caption)};
    };
    // The visit number is a one-line rich edit capped at the byte length of case field
    // visit_number. The trailing true on 时 and 分 sets label_after, so those labels stand right of
    // their drop-downs and follow them in the table.
    QList<FormField> fields = {
        {s("诊疗号："), {.name = s("编辑框_诊疗号"), .kind = ControlKind::LineRichEdit, .rect = r.number,
                        .accessible_name = s("诊疗号"), .max_bytes = fieldBytes("数据2", case_field::visit_number)}},
        {s("诊疗医师："), {.name = s("组合框_诊疗医师"), .kind = ControlKind::DropDownList, .rect = r.physician,
                          .accessible_name = s("诊疗医师")}},
        {s("主诉："), rich("编辑框_主诉", r.complaint, "主诉")},
        {s("现病史："), rich("编辑框_现病史", r.present, "现病史")},
        {s("体格检查："), rich("编辑框_体格检查", r.exam, "体格检查")},
        {s("既往史："), rich("编辑框_既往史", r.past, "既往史")},
        {s("诊断："), rich("编辑框_诊断", r.diagnosis, "诊断")},
        add ? FormField{s("详细病情："), rich("编辑框_详细病情", r.treatment, "详细病情")}
            : FormField{s("治疗原则："), rich("编辑框_治疗原则", r.treatment, "治疗原则")},
        add ? FormField{s("处方："), rich("编辑框_处方", r.prescription, "处方")}
            : FormField{s("处方/处置："), rich("编辑框_处方", r.prescription, "处方/处置")},
        {s("医生批注："), rich("编辑框_医生批注", r.annotation, "医生批注")},
        {s("备注："), rich("编辑框_备注", r.remarks, "备注")},
        {s("就诊时间："), {.name = s("日期框_就诊时间"), .kind = ControlKind::DateBox, .rect = r.date,
                          .accessible_name = s("就诊日期"), .min_date = first_visit_date(),
                          .max_date = last_visit_date()}},
        {s("时"), {.name = s("组合框_小时"), .kind = ControlKind::DropDownList, .rect = r.hour,
                  .accessible_name = s("小时")}, true},
        {s("分"), {.name = s("组合框_分钟"), .kind = ControlKind::DropDownList, .rect = r.minute,
                  .accessible_name = s("分钟")}, true},
    };
    return fields;
}

}  // namespace

QDate first_visit_date() { return QDate(1920, 12, 30); }
QDate last_visit_date() { return QDate(2090, 12, 30); }

QStringList visit_boxes(bool detailBox)
{
    // The seventh entry depends on detailBox; true matches the box that visit_fields builds for
    // AddCase.
    return {s("编辑框_诊疗号"), s("编辑框_主诉"), s("编辑框_现病史"), s("编辑框_体格检查"), s("编辑框_既往史"),
            s("编辑框_诊断"), detailBox ? s("编辑框_详细病情") : s("编辑框_治疗原则"), s("编辑框_处方"),
            s("编辑框_医生批注"), s("编辑框_备注")};
}

QStringList personal_inputs()
{
    // Same order as the fields built by personal_fields.
    return {s("编辑框_姓名"), s("组合框_性别"), s("组合框_年龄"), s("组合框_民族"), s("组合框_婚姻状况"),
            s("编辑框_手机号"), s("编辑框_身份证号"), s("编辑框_家庭住址"), s("编辑框_职业")};
}

QList<ControlSpec> new_patient_table()
{
    // The final 30 is the byte limit of 编辑框_身份证号 in this window.
    const PersonalRects personal{{128, 16, 224, 40}, {488, 20, 104, 36}, {680, 20, 152, 20}, {944, 20, 160, 20},
                                 {1272, 20, 152, 36}, {120, 96, 240, 40}, {512, 96, 248, 40}, {912, 96, 232, 40},
                                 {1272, 96, 216, 40}, 30};
    const VisitRects visit{{120, 192, 280, 40},  {560, 192, 176, 36}, {144, 248, 580, 64}, {144, 320, 580, 64},
                           {144, 392, 580, 64},  {144, 464, 580, 64}, {144, 536, 580, 64}, {936, 192, 580, 64},
                           {936, 264, 580, 64},  {936, 336, 580, 64}, {936, 408, 580, 64}, {936, 488, 248, 40},
                           {1200, 488, 104, 20}, {1352, 488, 104, 20}};
    // The table runs personal band, splitter, visit fields, then the two buttons.
    QList<ControlSpec> table = form_table(personal_fields(personal));
    // The splitter between the personal band and the visit fields.
    table << ControlSpec{.name = s("分隔条1"), .kind = ControlKind::Label, .rect = {0, 168, 1776, 8}};
    table << form_table(visit_fields(VisitWindow::NewPatient, visit));
    table << record_button(s("按钮_确定添加"), s("确定添加"), 888, 568)
          << record_button(s("按钮_取消"), s("取消"), 1232, 560);
    return table;
}

QList<ControlSpec> add_case_table()
{
    // No personal band here: the table holds only the visit fields and the buttons.
    const VisitRects visit{{120, 16, 280, 40},   {528, 16, 152, 36},  {120, 80, 570, 80},  {120, 168, 570, 80},
                           {120, 256, 570, 80},  {120, 344, 570, 80}, {120, 432, 570, 80}, {888, 8, 570, 80},
                           {888, 96, 570, 80},   {888, 184, 570, 80}, {888, 272, 570, 80}, {880, 368, 248, 40},
                           {1144, 368, 104, 20}, {1296, 368, 104, 20}};
    QList<ControlSpec> table = form_table(visit_fields(VisitWindow::AddCase, visit));
    table << record_button(s("按钮_确定添加"), s("确定添加"), 752, 464)
          << record_button(s("按钮_取消"), s("取消"), 1136, 464);
    return table;
}

QList<ControlSpec> patient_editor_table()
{
    // Here the 身份证号 limit is 20 bytes.
    const PersonalRects personal{{184, 16, 232, 40}, {184, 72, 232, 36}, {184, 120, 232, 36}, {184, 168, 232, 36},
                                 {184, 216, 240, 36}, {656, 16, 384, 40}, {656, 64, 384, 40}, {656, 112, 384, 40},
                                 {656, 160, 392, 40}, 20};
    // Personal fields only, followed by the 确定修改 and 取消 buttons.
    QList<ControlSpec> table = form_table(personal_fields(personal));
    table << record_button(s("按钮_确定修改"), s("确定修改"), 448, 272)
          << record_button(s("按钮_取消"), s("取消"), 808, 272);
    return table;
}

QList<ControlSpec> case_editor_table()
{
    const VisitRects visit{{128, 16, 280, 40},   {552, 16, 152, 36},  {120, 80, 528, 64},  {120, 152, 528, 64},
                           {120, 224, 528, 64},  {120, 296, 528, 64}, {120, 368, 528, 64}, {888, 8, 528, 64},
                           {888, 80, 528, 64},   {888, 152, 528, 64}, {888, 224, 528, 64}, {880, 304, 248, 40},
                           {1144, 304, 104, 20}, {1296, 304, 104, 20}};
    QList<FormField> fields = visit_fields(VisitWindow::CaseEditor, visit);
    // Appended after the minute list, so 组合框_年龄 follows 组合框_分钟 in the table and comes before the
    // buttons, with its label on the left like the other fields.
    fields << FormField{s("年龄："), {.name = s("组合框_年龄"), .kind = ControlKind::DropDownList,
                                     .rect = {880, 360, 248, 36}, .accessible_name = s("年龄")}};
    QList<ControlSpec> table = form_table(fields);
    table << record_button(s("按钮_确定添加"), s("确定添加"), 792, 496)
          << record_button(s("按钮_取消"), s("取消"), 1160, 496);
    return table;
}

// Built directly rather than through form_table, so none of these controls gets a 标签_ label and
// link_labels finds nothing to link.
QList<ControlSpec> phrase_picker_table()
{
    // The picker's inputs have no captions of their own; a screen reader
    // names them by what they hold.
    return {
        {.name = s("编辑框_内容"), .kind = ControlKind::RichEdit, .rect = {8, 8, 808, 120},
         .accessible_name = s("内容")},
        {.name = s("树型框_部位"), .kind = ControlKind::TreeBox, .rect = {8, 136, 216, 328}, .bold = true,
         .accessible_name = s("部位"),
         .items = {s("头面部"), s("颈肩部"), s("胸背部"), s("腰骶部"), s("腹部"), s("上肢部"), s("下肢部")}},
        {.name = s("列表框_短语"), .kind = ControlKind::ListBox, .rect = {240, 136, 568, 328},
         .accessible_name = s("短语")},
        {.name = s("按钮_确定"), .kind = ControlKind::Button, .rect = {320, 480, 432, 88}, .text = s("确定添加"),
         .pixel_height = 53, .bold = true},
    };
}

}  // namespace records
