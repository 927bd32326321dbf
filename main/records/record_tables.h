#pragma once
// The control tables of the patient and visit windows and of the
// quick-phrase picker: every control's object name, kind, design rectangle,
// caption, font, limits and the hidden caption that names it.
#include <QList>
#include <QString>
#include <QStringList>

#include "ui/controls.h"

namespace records {

QList<ui::ControlSpec> new_patient_table();   // 窗口_新建病例
QList<ui::ControlSpec> add_case_table();      // 窗口_增加病例记录
QList<ui::ControlSpec> patient_editor_table();  // 窗口_修改患者信息
QList<ui::ControlSpec> case_editor_table();   // 窗口_编辑病例
QList<ui::ControlSpec> phrase_picker_table();  // 窗口_快捷短语

// The ten rich-edit boxes of a visit, in case-record field order (fields 1
// to 10); the seventh is 编辑框_详细病情 in 窗口_增加病例记录.
QStringList visit_boxes(bool detailBox);

// The seven personal edit boxes and drop-downs in patient-record field order
// (fields 1 to 9).
QStringList personal_inputs();

// The dates the visit date box accepts.
QDate first_visit_date();
QDate last_visit_date();

}  // namespace records
