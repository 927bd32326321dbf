/*
 * Exported C entry point that limits presentation to the library's own windows and hands the
 * thirteen texts on to PrinterExport::PrintReport.
 */
#include "print_report.h"

#include "printer_export.h"
#include "ui/presentation.h"

void VELLORIN_CALL PrintReport(const char* title, const char* patientName, const char* sex, const char* mobilePhone,
                               const char* age, const char* identityNumber, const char* ethnicGroup,
                               const char* homeAddress, const char* occupation, const char* maritalStatus,
                               const char* caseText, const char* printDate, const char* physicianName)
{
    // Nothing may unwind into the caller.
    try {
        // The host's widgets stay presented as the host presents them.
        ui::present_own_windows_only();
        // The texts go over as one brace-initialised record in parameter order; any exception from
        // here or from the presentation call is swallowed, so none crosses the C boundary.
        report::PrinterExport::PrintReport({title, patientName, sex, mobilePhone, age, identityNumber, ethnicGroup,
                                            homeAddress, occupation, maritalStatus, caseText, printDate,
                                            physicianName});
    } catch (...) {
    }
}
