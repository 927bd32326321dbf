#pragma once
// The report body drawn as a PDF: A4 portrait pages, paragraphs wrapped and
// carried over to the next page, the patient table with rows that grow to
// hold their text, and "n/m" centred in every page's footer.  The text is set
// in WenQuanYi Micro Hei, embedded, whose glyphs give a correct text layer
// for Chinese; characters it lacks come from a face that has them.
#include <QString>

#include "report_document.h"

namespace report {

bool write_pdf(const QString& path, const Body& body, const QString& documentTitle, QString* error);

}  // namespace report
