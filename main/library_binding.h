#pragma once
// Libraries of the run directory bound by file name at the first call of one
// of their exports.  A library once bound stays loaded until the program
// ends.
#include <QString>

// The address of the export of the library (a file name in the run
// directory), loading the library first when it is not loaded yet.  When the
// library cannot be loaded or has no such export, the program ends after the
// box "无法找到指定DLL库文件“library”中的输出命令“export”".
void* bind_library_export(const QString& libraryFile, const QString& exportName);

template <class Function>
Function* bind_export(const QString& libraryFile, const QString& exportName)
{
    return reinterpret_cast<Function*>(bind_library_export(libraryFile, exportName));
}
