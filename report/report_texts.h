#pragma once
// The thirteen texts of one case report, in the order in which the caller
// passes them, kept as Unicode.
#include <QString>

#include <array>

namespace report {

struct ReportTexts {
    QString title;            // 1
    QString patientName;      // 2
    QString sex;              // 3
    QString mobilePhone;      // 4
    QString age;              // 5
    QString identityNumber;   // 6
    QString ethnicGroup;      // 7
    QString homeAddress;      // 8
    QString occupation;       // 9
    QString maritalStatus;    // 10
    QString caseText;         // 11, lines ending in CR LF
    QString printDate;        // 12
    QString physicianName;    // 13

    static constexpr int kCount = 13;
};

// Copies the caller's zero-terminated UTF-8 texts: a null pointer reads as
// the empty text and an invalid byte sequence becomes U+FFFD.
ReportTexts decode_report_texts(const std::array<const char*, ReportTexts::kCount>& arguments);

}  // namespace report
