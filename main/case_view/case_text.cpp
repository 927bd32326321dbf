#include "case_text.h"

#include <cmath>

#include "fatal.h"
#include "patient_record.h"
#include "profile/profile.h"
#include "recorddb/recorddb.h"
#include "text/date_time_text.h"

namespace case_text {
namespace {

const QString kPatients = QStringLiteral("数据1");
const QString kCases = QStringLiteral("数据2");
const QString kCrLf = QStringLiteral("\r\n");
constexpr int kPatientFieldCount = patient_field::first_diagnosis;
constexpr int kVisitFieldCount = visit_field::age;

// Numbers read from a record database compare within 1e-7.
bool number_equals(const QVariant& value, int number)
{
    return std::fabs(value.toDouble() - number) <= 1e-7;
}

QVariant field(const RecordValues& record, int number)
{
    return number - 1 < record.size() ? record.at(number - 1) : QVariant();
}

QString text(const RecordValues& record, int number)
{
    return field(record, number).toString();
}

QString number_text(const RecordValues& record, int number)
{
    return QString::number(field(record, number).toInt());
}

QString visit_time_text(const RecordValues& visit)
{
    return text::date_time_text(field(visit, visit_field::visit_time).toDateTime());
}

// The titled memo parts of the report: title, switch and field.
struct TitledPart {
    const char* title;
    const char* key;
    int field;
};

const TitledPart kTitledParts[] = {
    {"【主诉】", "主诉", visit_field::chief_complaint},
    {"【现病史】", "现病史", visit_field::present_illness},
    {"【体格检查】", "体格检查", visit_field::examination},
    {"【既往史】", "既往史", visit_field::past_history},
    {"【诊断】", "诊断", visit_field::diagnosis},
    {"【治疗原则】", "治疗原则", visit_field::treatment_principle},
};

const QString kPrintSection = QStringLiteral("打印内容");

}  // namespace

QString patient_header(const QString& clinicShortName, const RecordValues& patient, bool allVisits)
{
    using namespace patient_field;
    QString out = clinicShortName;
    out += QStringLiteral("患者病例信息\r\n患者个人信息：\r\n\r\n姓名：");
    out += text(patient, name);
    out += kCrLf;
    out += number_equals(field(patient, sex), 0) ? QStringLiteral("性别：男\r\n") : QStringLiteral("性别：女\r\n");
    out += allVisits ? QStringLiteral("患者当前年龄：") : QStringLiteral("年龄：");
    out += number_text(patient, age);
    out += QStringLiteral("\r\n名族：");
    out += text(patient, ethnic_group);
    out += kCrLf;
    out += QStringLiteral("婚姻状况：") + marital_status_text(field(patient, marital_status)) + kCrLf;
    out += QStringLiteral("手机号：");
    out += text(patient, mobile_phone);
    out += QStringLiteral("\r\n身份证号：");
    out += text(patient, id_card);
    out += QStringLiteral("\r\n家庭住址：");
    out += text(patient, home_address);
    out += QStringLiteral("\r\n职业：");
    out += text(patient, occupation);
    out += QStringLiteral("\r\n\r\n患者病例信息\r\n");
    return out;
}

QString visit_block(const RecordValues& visit)
{
    using namespace visit_field;
    QString out = QStringLiteral("诊疗号：") + text(visit, visit_number);
    out += QStringLiteral("\r\n就诊日期：") + visit_time_text(visit);
    out += QStringLiteral("\r\n病例登记年龄：") + number_text(visit, age);
    out += QStringLiteral("\r\n主诉：\r\n") + text(visit, chief_complaint);
    out += QStringLiteral("\r\n现病史：\r\n") + text(visit, present_illness);
    out += QStringLiteral("\r\n体格检查：\r\n") + text(visit, examination);
    out += QStringLiteral("\r\n既往史：\r\n") + text(visit, past_history);
    out += QStringLiteral("\r\n诊断：\r\n") + text(visit, diagnosis);
    out += QStringLiteral("\r\n治疗原则：\r\n") + text(visit, treatment_principle);
    out += QStringLiteral("\r\n处方/处置：\r\n") + text(visit, prescription);
    out += QStringLiteral("\r\n医生批注：\r\n") + text(visit, physician_note);
    out += QStringLiteral("\r\n备注：\r\n") + text(visit, remark);
    out += QStringLiteral("\r\n诊疗医师：\r\n") + text(visit, physician);
    out += QStringLiteral("\r\n\r\n");
    return out;
}

SettingReader settings_file_reader(const QString& iniPath)
{
    return [iniPath](const QString& section, const QString& key) {
        return profile::read_ini_value(iniPath, section, key);
    };
}

QString report_visit_parts(const RecordValues& visit, bool allVisits, const SettingReader& setting)
{
    using namespace visit_field;
    const auto on = [&setting](const char* key) {
        return setting(kPrintSection, QString::fromUtf8(key)) == QStringLiteral("1");
    };
    // A titled part appends nothing, not even its title, when its switch is
    // off or its field is empty.
    const auto titled = [](const QString& title, const QString& value) {
        return value.isEmpty() ? QString() : title + kCrLf + value + kCrLf;
    };

    QString out;
    if (allVisits && on("诊疗号"))
        out += QStringLiteral("诊疗号： ") + text(visit, visit_number) + kCrLf;
    if (on("就诊日期"))
        out += QStringLiteral("就诊日期： ") + visit_time_text(visit) + kCrLf;
    if (allVisits)
        out += QStringLiteral("就诊年龄：") + number_text(visit, age) + kCrLf;
    for (const TitledPart& part : kTitledParts)
        if (on(part.key))
            out += titled(QString::fromUtf8(part.title), text(visit, part.field));
    if (on("处方"))
        out += titled(setting(kPrintSection, QStringLiteral("处方处治标题")), text(visit, prescription));
    if (on("医生批注"))
        out += titled(QStringLiteral("【医生批注】"), text(visit, physician_note));
    if (on("备注") && !text(visit, remark).isEmpty()) {
        if (setting(kPrintSection, QStringLiteral("备注标题类型")) == QStringLiteral("0"))
            out += QStringLiteral("【备注】") + kCrLf;
        out += text(visit, remark) + kCrLf;
    }
    if (on("诊疗医师"))
        out += QStringLiteral("诊疗医师： ") + text(visit, physician) + kCrLf + kCrLf;
    return out;
}

void find_patient_or_end(const QString& caseNumber)
{
    // Whether the database can be made current is not asked: a failed find
    // says all there is to say.
    recorddb::db_set_current_database(kPatients);
    recorddb::db_first_record();
    const bool found = recorddb::db_find([&caseNumber](const recorddb::Record& record) {
        return record.text(patient_field::case_number) == caseNumber;
    });
    if (!found)
        fail_and_exit(QStringLiteral("未找到个人数据！"));
}

RecordValues current_record(int fieldCount)
{
    RecordValues values;
    for (int number = 1; number <= fieldCount; ++number)
        values.append(recorddb::db_read(number));
    return values;
}

void for_each_visit(const QString& caseNumber, const std::function<void()>& action)
{
    recorddb::db_set_current_database(kCases);
    recorddb::db_first_record();
    const int count = recorddb::db_get_record_count();
    for (int pass = 0; pass < count; ++pass) {
        const bool found = recorddb::db_find([&caseNumber](const recorddb::Record& record) {
            return record.text(visit_field::case_number) == caseNumber;
        });
        if (!found)
            break;
        action();
        const int current = recorddb::db_get_record_number();
        if (current == count)
            break;
        recorddb::db_go_to(current + 1);
    }
}

bool find_visit(const QString& caseNumber, const QDateTime& visitTime)
{
    recorddb::db_set_current_database(kCases);
    recorddb::db_first_record();
    // A date text that names no moment matches no visit.
    if (!visitTime.isValid())
        return false;
    return recorddb::db_find([&](const recorddb::Record& record) {
        return record.text(visit_field::case_number) == caseNumber
            && record.value(visit_field::visit_time).toDateTime() == visitTime;
    });
}

QList<QDateTime> visit_times(const QString& caseNumber)
{
    QList<QDateTime> times;
    for_each_visit(caseNumber, [&times] { times.append(recorddb::db_read(visit_field::visit_time).toDateTime()); });
    return times;
}

std::optional<QString> build_case_text(const QString& caseNumber, int dateIndex, const QString& dateText,
                                       const QString& clinicShortName, int* shownVisit)
{
    find_patient_or_end(caseNumber);
    const bool allVisits = dateIndex == 0;
    QString out = patient_header(clinicShortName, current_record(kPatientFieldCount), allVisits);
    if (allVisits) {
        for_each_visit(caseNumber, [&out] { out += visit_block(current_record(kVisitFieldCount)); });
        return out;
    }
    if (!find_visit(caseNumber, text::date_time_from_text(dateText)))
        return std::nullopt;
    out += visit_block(current_record(kVisitFieldCount));
    if (shownVisit)
        *shownVisit = recorddb::db_get_record_number();
    return out;
}

std::optional<ReportTexts> compose_case_report(const QString& caseNumber, int dateIndex, const QString& dateText,
                                               const QString& printDate, const SettingReader& setting)
{
    using namespace report_position;
    ReportTexts texts;
    texts[title] = setting(QStringLiteral("诊所机构信息"), QStringLiteral("诊所名称")) + QStringLiteral("患者病例报告单");

    const bool allVisits = dateIndex == 0;
    find_patient_or_end(caseNumber);
    const RecordValues patient = current_record(kPatientFieldCount);
    texts[patient_name] = text(patient, patient_field::name);
    texts[sex] = number_equals(field(patient, patient_field::sex), 0) ? QStringLiteral("男") : QStringLiteral("女");
    texts[mobile_phone] = text(patient, patient_field::mobile_phone);
    texts[id_number] = text(patient, patient_field::id_card);
    texts[ethnicity] = text(patient, patient_field::ethnic_group);
    texts[home_address] = text(patient, patient_field::home_address);
    texts[occupation] = text(patient, patient_field::occupation);
    texts[marital_status] = marital_status_text(field(patient, patient_field::marital_status));

    if (allVisits) {
        texts[age] = QStringLiteral("见病例年龄。");
        for_each_visit(caseNumber, [&] {
            texts[medical_history] += report_visit_parts(current_record(kVisitFieldCount), true, setting);
        });
    } else {
        if (!find_visit(caseNumber, text::date_time_from_text(dateText)))
            return std::nullopt;
        const RecordValues visit = current_record(kVisitFieldCount);
        texts[age] = number_text(visit, visit_field::age);
        texts[medical_history] = report_visit_parts(visit, false, setting);
    }
    texts[print_date] = printDate;
    return texts;
}

}  // namespace case_text
