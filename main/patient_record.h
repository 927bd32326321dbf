#pragma once
// The patient record (数据1) and the case record's link to it (数据2): field
// numbers, and the texts the windows make from a patient record (no window
// needed).
#include <QString>
#include <QStringList>
#include <QVariant>

// Field numbers of the patient record (数据1) and the case record (数据2).
namespace patient_field {
enum : int {
    name = 1, sex, age, ethnic_group, marital_status, mobile_phone, id_card, home_address, occupation,
    case_number, first_diagnosis
};
}
namespace case_field {
enum : int { visit_number = 1, case_number = 13 };
}

// The record's fields in field order, 姓名 first; as many as the record has.
using PatientValues = QVariantList;

// The text of 性别 in the patient list: "女" when 性别 is 1, "男" otherwise.
QString list_sex_text(const QVariant& sex);

// The patient's card: nine lines joined by CR LF, no line break at the end.
QString patient_card_text(const PatientValues& patient);

// "未婚", "已婚", "离异", "丧偶" for 0 to 3, "其他" for anything else.
QString marital_status_text(const QVariant& value);
