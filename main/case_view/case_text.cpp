/*
 * Turns a patient's record and visit records from the record databases into report text: plain
 * CRLF case text for the case view, and the slots of a printed report whose visit parts follow
 * switches in the 打印内容 section of the settings. find_patient_or_end and find_visit move the
 * current record, and current_record then reads from it, so every reader follows a find. Visits
 * are picked by case number and, for one visit, by visit time; a dateIndex of 0 means all visits.
 * After each visit lookup, 数据2 is left at a fixed record, set by end_walk or find_visit.
 */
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
// current_record reads fields 1 through this number, so a patient is read up to and including the
// first_diagnosis field.
constexpr int kPatientFieldCount = patient_field::first_diagnosis;
constexpr int kVisitFieldCount = visit_field::age;

// Numbers read from a record database compare within 1e-7.
bool number_equals(const QVariant& value, int number)
{
    // A missing field reads as 0.0 here, so a patient with no sex field counts as 0 and prints as
    // 男.
    return std::fabs(value.toDouble() - number) <= 1e-7;
}

QVariant field(const RecordValues& record, int number)
{
    // Field numbers start at 1. A number past the end of the record gives an invalid QVariant,
    // which text turns into "" and number_text into "0".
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

// ReportSettings::titled, the static titles array and both loops use positions in this table. The
// order here is therefore the order of the parts in the report, and entry i of titled switches
// entry i here.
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

// The age label changes with allVisits: the current age for a report of all visits, a plain age
// otherwise, since each visit then also shows its registration age.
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

// Unlike the report parts, every label is written even when its field is empty, and visits end
// with a blank line between them.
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
    // The path is captured by value, so the reader outlives iniPath. Each lookup is a fresh call
    // to profile::read_ini_value.
    return [iniPath](const QString& section, const QString& key) {
        return profile::read_ini_value(iniPath, section, key);
    };
}

ReportSettings ReportSettings::read(const SettingReader& setting)
{
    const auto value = [&setting](const char* key) { return setting(kPrintSection, QString::fromUtf8(key)); };
    // A switch is on only when its value is exactly "1"; a missing key or any other text leaves it
    // off.
    const auto on = [&value](const char* key) { return value(key) == QStringLiteral("1"); };
    ReportSettings settings;
    settings.visitNumber = on("诊疗号");
    settings.visitTime = on("就诊日期");
    for (std::size_t i = 0; i < settings.titled.size(); ++i)
        settings.titled[i] = on(kTitledParts[i].key);
    settings.prescription = on("处方");
    settings.physicianNote = on("医生批注");
    settings.remark = on("备注");
    settings.physician = on("诊疗医师");
    settings.prescriptionTitle = value("处方处治标题");
    // The remark title is shown when the stored value is "0"; any other value, a missing key
    // included, hides it.
    settings.remarkTitle = value("备注标题类型") == QStringLiteral("0");
    return settings;
}

namespace {

// Appends the visit's report parts to out, piece by piece: a report of a
// thousand visits is one long text, and no piece needs a text of its own.
void append_report_visit_parts(QString& out, const RecordValues& visit, bool allVisits, const ReportSettings& settings)
{
    using namespace visit_field;
    // A titled part appends nothing, not even its title, when its switch is
    // off or its field is empty.
    const auto titled = [&out](const QString& title, const QString& value) {
        if (value.isEmpty())
            return;
        out += title;
        out += kCrLf;
        out += value;
        out += kCrLf;
    };
    // Built once on first use, from the UTF-8 titles of kTitledParts.
    static const std::array<QString, std::size(kTitledParts)> titles = [] {
        std::array<QString, std::size(kTitledParts)> t;
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = QString::fromUtf8(kTitledParts[i].title);
        return t;
    }();

    // The visit number and the visit age appear only in a report of all visits. For a single
    // visit, compose_case_report puts the age in its own slot.
    if (allVisits && settings.visitNumber) {
        out += QStringLiteral("诊疗号： ");
        out += text(visit, visit_number);
        out += kCrLf;
    }
    if (settings.visitTime) {
        out += QStringLiteral("就诊日期： ");
        out += visit_time_text(visit);
        out += kCrLf;
    }
    if (allVisits) {
        out += QStringLiteral("就诊年龄：");
        out += number_text(visit, age);
        out += kCrLf;
    }
    for (std::size_t i = 0; i < settings.titled.size(); ++i)
        if (settings.titled[i])
            titled(titles[i], text(visit, kTitledParts[i].field));
    if (settings.prescription)
        titled(settings.prescriptionTitle, text(visit, prescription));
    if (settings.physicianNote)
        titled(QStringLiteral("【医生批注】"), text(visit, physician_note));
    if (settings.remark) {
        const QString value = text(visit, remark);
        if (!value.isEmpty()) {
            if (settings.remarkTitle) {
                out += QStringLiteral("【备注】");
                out += kCrLf;
            }
            out += value;
            out += kCrLf;
        }
    }
    // The second line break leaves a blank line before the next visit's parts.
    if (settings.physician) {
        out += QStringLiteral("诊疗医师： ");
        out += text(visit, physician);
        out += kCrLf;
        out += kCrLf;
    }
}

}  // namespace

QString report_visit_parts(const RecordValues& visit, bool allVisits, const ReportSettings& settings)
{
    QString out;
    append_report_visit_parts(out, visit, allVisits, settings);
    return out;
}

QString report_visit_parts(const RecordValues& visit, bool allVisits, const SettingReader& setting)
{
    return report_visit_parts(visit, allVisits, ReportSettings::read(setting));
}

void find_patient_or_end(const QString& caseNumber)
{
    // Whether the database can be made current is not asked: a failed find
    // says all there is to say.
    recorddb::db_set_current_database(kPatients);
    // Moving to the first record first makes the search cover the whole patient database, whatever
    // record was current before.
    recorddb::db_first_record();
    if (!recorddb::db_find_equal(patient_field::case_number, caseNumber))
        fail_and_exit(QStringLiteral("未找到个人数据！"));
}

RecordValues current_record(int fieldCount)
{
    RecordValues values;
    // Reads from whatever record is current in the current database, so it must follow a find or
    // go_to.
    for (int number = 1; number <= fieldCount; ++number)
        values.append(recorddb::db_read(number));
    return values;
}

namespace {

// Leaves 数据2 current at the record where a walk over the visits ends that
// finds one visit after another from record 1: after the last visit, or on
// it when it is the last record; on record 1 when there is none.
void end_walk(const Visits& visits)
{
    recorddb::db_set_current_database(kCases);
    recorddb::db_first_record();
    if (visits.isEmpty())
        return;
    const int last = visits.constLast().number;
    // With visits at records 3 and 7 of 10, the walk ends on record 8. With the last visit at
    // record 10 of 10, it stays on 10.
    recorddb::db_go_to(last == recorddb::db_get_record_count() ? last : last + 1);
}

}  // namespace

Visits read_visits(const QString& caseNumber)
{
    recorddb::db_set_current_database(kCases);
    // end_walk runs after the select, so 数据2's current record is the same as if the visits had
    // been found one by one.
    const Visits visits = recorddb::db_select_equal(visit_field::case_number, caseNumber);
    end_walk(visits);
    return visits;
}

bool find_visit(const QString& caseNumber, const QDateTime& visitTime)
{
    recorddb::db_set_current_database(kCases);
    // Record 1 is current when no visit matches, and also when the time is invalid.
    recorddb::db_first_record();
    // A date text that names no moment matches no visit.
    if (!visitTime.isValid())
        return false;
    for (const recorddb::RecordRow& visit : recorddb::db_select_equal(visit_field::case_number, caseNumber))
        if (field(visit.values, visit_field::visit_time).toDateTime() == visitTime)
            return recorddb::db_go_to(visit.number);
    return false;
}

QList<QDateTime> visit_times(const Visits& visits)
{
    QList<QDateTime> times;
    times.reserve(visits.size());
    for (const recorddb::RecordRow& visit : visits)
        times.append(field(visit.values, visit_field::visit_time).toDateTime());
    return times;
}

QList<QDateTime> visit_times(const QString& caseNumber)
{
    return visit_times(read_visits(caseNumber));
}

std::optional<QString> build_case_text(const QString& caseNumber, int dateIndex, const QString& dateText,
                                       const QString& clinicShortName, int* shownVisit, const Visits* visits)
{
    find_patient_or_end(caseNumber);
    const bool allVisits = dateIndex == 0;
    // find_patient_or_end left the patient current, so current_record reads that patient.
    QString out = patient_header(clinicShortName, current_record(kPatientFieldCount), allVisits);
    if (allVisits) {
        Visits read;
        // A list the caller has already read is used without selecting again. end_walk still
        // leaves 数据2 where read_visits would have.
        if (visits)
            end_walk(*visits);
        else
            read = read_visits(caseNumber);
        for (const recorddb::RecordRow& visit : visits ? *visits : read)
            out += visit_block(visit.values);
        return out;
    }
    // A dateText that matches no visit of the patient gives no text at all, not just the header.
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
    // The title is the clinic name from the 诊所机构信息 section followed by the report's name. An empty
    // clinic name leaves just the report's name.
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
        // Settings are read once for all visits, and each visit's parts are appended in place to
        // the one history text.
        const ReportSettings settings = ReportSettings::read(setting);
        for (const recorddb::RecordRow& visit : read_visits(caseNumber))
            append_report_visit_parts(texts[medical_history], visit.values, true, settings);
    } else {
        if (!find_visit(caseNumber, text::date_time_from_text(dateText)))
            return std::nullopt;
        const RecordValues visit = current_record(kVisitFieldCount);
        texts[age] = number_text(visit, visit_field::age);
        // For a single visit, the visit number and the visit age stay out of the history; the age
        // goes to its own slot above.
        texts[medical_history] = report_visit_parts(visit, false, ReportSettings::read(setting));
    }
    // The print date is taken as given, with no formatting here.
    texts[print_date] = printDate;
    return texts;
}

}  // namespace case_text
