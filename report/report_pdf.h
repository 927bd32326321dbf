#pragma once
// The report body drawn as a PDF: A4 portrait pages, paragraphs wrapped and
// carried over to the next page, the patient table with its exact rows, and
// "n/m" centred in every page's footer.  The text is set in WenQuanYi Micro
// Hei, embedded, whose glyphs give a correct text layer for Chinese.
#include <QString>

#include "report_document.h"

namespace report {

bool write_pdf(const QString& path, const Body& body, const QString& documentTitle, QString* error);

}  // namespace report
