/*
 * Turns a patient record's field values into the texts the windows show: the list's sex text, the
 * marital status text and the nine-line card. Numbers are compared within a tolerance, and the
 * card reads fields by their 1-based numbers.
 */
#include "patient_record.h"

#include <cmath>

namespace {

// Numbers read from a record database compare within 1e-7.
bool number_equals(const QVariant& value, int number)
{
    // A value that is not a number reads as 0 here, so a text 性别 counts as 0.
    return std::fabs(value.toDouble() - number) <= 1e-7;
}

// The card shows 男 only for 0, while the list shows 女 only for 1. A 性别 of 2 is therefore 女 on the
// card but 男 in the list.
QString card_sex_text(const QVariant& sex)
{
    return number_equals(sex, 0) ? QStringLiteral("男") : QStringLiteral("女");
}

// Field numbers start at 1, so field 1 is index 0. A field beyond the list gives a null QVariant,
// which reads as empty text, or as age 0 on the card.
QVariant field_of(const PatientValues& patient, int field)
{
    return field - 1 < patient.size() ? patient.at(field - 1) : QVariant();
}

}  // namespace

QString list_sex_text(const QVariant& sex)
{
    return number_equals(sex, 1) ? QStringLiteral("女") : QStringLiteral("男");
}

QString marital_status_text(const QVariant& value)
{
    static const char* const kTexts[] = {"未婚", "已婚", "离异", "丧偶"};
    for (int code = 0; code < 4; ++code)
        if (number_equals(value, code))
            return QString::fromUtf8(kTexts[code]);
    return QStringLiteral("其他");
}

QString patient_card_text(const PatientValues& patient)
{
    const auto text = [&patient](int field) { return field_of(patient, field).toString(); };
    const QStringList lines = {
        QStringLiteral("姓名：") + text(patient_field::name),
        QStringLiteral("性别：") + card_sex_text(field_of(patient, patient_field::sex)),
        QStringLiteral("年龄：") + QString::number(field_of(patient, patient_field::age).toLongLong()),
        QStringLiteral("名族：") + text(patient_field::ethnic_group),
        QStringLiteral("婚姻状况：") + marital_status_text(field_of(patient, patient_field::marital_status)),
        QStringLiteral("手机号：") + text(patient_field::mobile_phone),
        QStringLiteral("身份证号：") + text(patient_field::id_card),
        QStringLiteral("家庭地址：") + text(patient_field::home_address),
        QStringLiteral("职业：") + text(patient_field::occupation),
    };
    return lines.join(QStringLiteral("\r\n"));
}
