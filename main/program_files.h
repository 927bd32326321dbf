#pragma once
// File names of the system's deliverables on this platform.  Programs carry
// no suffix here and libraries end in ".so"; every other piece of code takes
// the names from this one place.
#include <QString>

namespace program_files {

inline const QString kProgramSuffix = QString();
inline const QString kLibrarySuffix = QStringLiteral(".so");

inline const QString kMainProgram = QStringLiteral("qm病例管理系统") + kProgramSuffix;
inline const QString kUpdater = QStringLiteral("升级") + kProgramSuffix;
inline const QString kPhraseManager = QStringLiteral("语汇匣") + kProgramSuffix;
// The installer the updater downloads and starts.
inline const QString kInstaller = QStringLiteral("up") + kProgramSuffix;
inline const QString kReportLibrary = QStringLiteral("Vellorin") + kLibrarySuffix;
inline const QString kSettingsLibrary = QStringLiteral("qm_setting") + kLibrarySuffix;
// The PDF renderer the report library prints with (Qt PDF, PDFium inside).
inline const QString kPdfLibrary = QStringLiteral("libQt6Pdf.so.6");

}  // namespace program_files
