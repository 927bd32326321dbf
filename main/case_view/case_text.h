#pragma once
// The texts made from one patient's records: the plain case text that the
// case view shows and copies, and the thirteen texts of the case report.
// The text builders are plain functions of record values and settings; the
// walkers below read the record databases 数据1 and 数据2.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <array>
#include <functional>
#include <optional>

#include "recorddb/recorddb.h"

// Field numbers of the case record (数据2).
namespace visit_field {
enum : int {
    visit_number = 1, chief_complaint, present_illness, examination, past_history, diagnosis,
    treatment_principle, prescription, physician_note, remark, physician, visit_time, case_number, age
};
}

namespace case_text {

// A record's fields in field order, field 1 first.
using RecordValues = QVariantList;

// The patient header: the clinic's short name, the particulars, and the
// line "患者病例信息".  All visits take the age label "患者当前年龄：", one
// visit "年龄：".
QString patient_header(const QString& clinicShortName, const RecordValues& patient, bool allVisits);

// One visit's block; every field is written, empty or not, and the block
// ends with an empty line.
QString visit_block(const RecordValues& visit);

// A value of the settings file, read anew at each call (section, key).
using SettingReader = std::function<QString(const QString& section, const QString& key)>;
SettingReader settings_file_reader(const QString& iniPath);

// What the report takes from section 打印内容, read once for a whole report:
// the switches (on when exactly "1"), the prescription title, and whether
// the remark has its title (备注标题类型 exactly "0").
struct ReportSettings {
    bool visitNumber = false;
    bool visitTime = false;
    std::array<bool, 6> titled{};  // 主诉 现病史 体格检查 既往史 诊断 治疗原则
    bool prescription = false;
    bool physicianNote = false;
    bool remark = false;
    bool physician = false;
    QString prescriptionTitle;
    bool remarkTitle = false;

    static ReportSettings read(const SettingReader& setting);
};

// The report's parts of one visit, as the switches of section 打印内容 ask
// for them.  The single-visit report never has the 诊疗号 or age line.  The
// form with a reader reads the settings anew.
QString report_visit_parts(const RecordValues& visit, bool allVisits, const ReportSettings& settings);
QString report_visit_parts(const RecordValues& visit, bool allVisits, const SettingReader& setting);

// Positions 1 to 13 of the report, numbered from 0 here.
namespace report_position {
enum : int {
    title = 0, patient_name, sex, mobile_phone, age, id_number, ethnicity, home_address, occupation,
    marital_status, medical_history, print_date, doctor_name, count
};
}
using ReportTexts = std::array<QString, report_position::count>;

// --- reading the record databases -------------------------------------------

// Makes 数据1 current and, from its first record, finds the patient with the
// case number; when there is none, the program ends after "未找到个人数据！".
void find_patient_or_end(const QString& caseNumber);

// The current record's values, fields 1 to fieldCount.
RecordValues current_record(int fieldCount);

// The patient's case records, in record order, marked ones included, as
// one read of 数据2 gives them.
using Visits = QList<recorddb::RecordRow>;

// Makes 数据2 current and reads every case record of the patient, leaving
// 数据2 at the record where a walk over them, one find per visit, ends.
Visits read_visits(const QString& caseNumber);

// Makes 数据2 current and, from its first record, finds the patient's first
// visit at exactly that moment, which becomes current; false when there is
// none.
bool find_visit(const QString& caseNumber, const QDateTime& visitTime);

// The visit times of the patient's case records, in record order,
// duplicates kept.
QList<QDateTime> visit_times(const Visits& visits);
QList<QDateTime> visit_times(const QString& caseNumber);

// The case text for the date list's choice: index 0 all visits, otherwise
// the visit at the date text.  Empty when a visit was asked for and none is
// at that time; then *shownVisit is untouched, else (one visit) it becomes
// the visit's record number.  All visits are read from 数据2 unless the
// visits read just before are given.
std::optional<QString> build_case_text(const QString& caseNumber, int dateIndex, const QString& dateText,
                                       const QString& clinicShortName, int* shownVisit,
                                       const Visits* visits = nullptr);

// The report's thirteen texts for the date list's choice; empty when a visit
// was asked for and none is at that time.
std::optional<ReportTexts> compose_case_report(const QString& caseNumber, int dateIndex, const QString& dateText,
                                               const QString& printDate, const SettingReader& setting);

}  // namespace case_text
