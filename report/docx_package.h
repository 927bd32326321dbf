#pragma once
// Writes a ZIP package of named entries, as an Office Open XML reader
// expects one: deflated entries with UTF-8 names, no ZIP64 records.
#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace report {

using PackageEntry = std::pair<QString, QByteArray>;  // entry name, content

// Replaces the file at path; false with the reason in error on failure.
bool write_package(const QString& path, const QList<PackageEntry>& entries, QString* error);

}  // namespace report
