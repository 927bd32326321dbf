#pragma once
// The report library's one export.  The main program loads Vellorin.so by
// file name at its first report and looks PrintReport up by name.
//
// PrintReport takes thirteen zero-terminated UTF-8 texts: report title,
// patient name, sex, mobile phone, age, identity card number, ethnic group,
// home address, occupation, marital status, case text (lines ending in
// CR LF), print date, physician's name.  A null pointer reads as the empty
// text.  The texts are copied before the call returns, and it returns at
// once: the report is built and its print window shown on their own.

// The callee removes the arguments on 32-bit Windows; elsewhere the
// platform's one C calling convention applies.
#if defined(_WIN32) && !defined(_WIN64)
#define VELLORIN_CALL __stdcall
#else
#define VELLORIN_CALL
#endif

#if defined(_WIN32)
#define VELLORIN_EXPORT __declspec(dllexport)
#else
#define VELLORIN_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

VELLORIN_EXPORT void VELLORIN_CALL PrintReport(const char* title, const char* patientName, const char* sex,
                                               const char* mobilePhone, const char* age,
                                               const char* identityNumber, const char* ethnicGroup,
                                               const char* homeAddress, const char* occupation,
                                               const char* maritalStatus, const char* caseText,
                                               const char* printDate, const char* physicianName);

typedef void(VELLORIN_CALL* PrintReportFunction)(const char*, const char*, const char*, const char*, const char*,
                                                 const char*, const char*, const char*, const char*, const char*,
                                                 const char*, const char*, const char*);
}
