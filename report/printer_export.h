#pragma once
// The export's work: copy the caller's texts, build the report on a thread
// of its own and open the print window on the interface thread, where the
// toolkit keeps its windows.
#include <array>

#include "report_texts.h"

namespace report::PrinterExport {

// Returns as soon as the build thread has started; never waits for the
// document or the window.
void PrintReport(const std::array<const char*, ReportTexts::kCount>& arguments);

// The build thread's body.
void RunPrintWindow(const ReportTexts& texts);

}  // namespace report::PrinterExport
