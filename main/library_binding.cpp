/*
 * Resolves a named export of a library in the run directory. The library is opened once per file
 * name, and its handle is kept in a cache for the rest of the run; the symbol is then looked up in
 * that handle. Failing to open the library and failing to find the export both end the program
 * through the same error box.
 */
#include "library_binding.h"

#include <QFile>
#include <QHash>

#include <dlfcn.h>

#include "fatal.h"
#include "globals.h"

namespace {

[[noreturn]] void exportNotFound(const QString& libraryFile, const QString& exportName)
{
    fail_and_exit(QStringLiteral("无法找到指定DLL库文件“%1”中的输出命令“%2”").arg(libraryFile, exportName));
}

// Handles of the libraries bound so far, by file name; never closed.
QHash<QString, void*>& boundLibraries()
{
    static QHash<QString, void*> libraries;
    return libraries;
}

}  // namespace

void* bind_library_export(const QString& libraryFile, const QString& exportName)
{
    void* library = boundLibraries().value(libraryFile);
    if (!library) {
        const QString path = globals::state().run_directory + QStringLiteral("/") + libraryFile;
        // RTLD_NOW resolves all of the library's symbols at load time, so a missing dependency
        // fails here and not at a later call.
        library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            exportNotFound(libraryFile, exportName);
        boundLibraries().insert(libraryFile, library);
    }
    void* function = dlsym(library, exportName.toUtf8().constData());
    if (!function)
        exportNotFound(libraryFile, exportName);
    return function;
}
