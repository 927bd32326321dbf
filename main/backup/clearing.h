#pragma once
// Clearing of all patient, visit and physician records (数据1 to 数据3),
// all or nothing across the three databases: a marker in the run directory,
// flushed to the disk before the first database is cleared and removed after
// the last, tells the next start to finish a clearing that a killed process
// or a power cut left half done.  Without it a clearing cut short could
// leave an empty patient list over visit records still stored.
#include <QString>

namespace backup {

// The marker's name in the run directory.
inline const QString kClearingMarker = QStringLiteral(".qm-clearing");

// Clears 数据1, 数据2 and 数据3 in this order, each made current first; the
// databases must be open.  A database that cannot be cleared ends the
// program with its message ("清空数据1失败" ...), the marker left in place;
// so does a marker that cannot be written (as the first database's) or
// removed (as the last's).
void clear_patient_records();

// Start-up: when the marker is there, finishes the clearing it stands for;
// the databases must be open.
void finish_interrupted_clearing();

}  // namespace backup
