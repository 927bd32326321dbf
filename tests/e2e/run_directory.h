#pragma once
// A run directory of the built deliverables in a temporary folder, as an
// installation lays it out, and the environment the programs run in there.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace e2e {

// The main program alone in a run directory, with what its start looks for
// beside it: an empty report library, and a stand-in updater that does
// nothing (the update timer starts the updater two seconds after a start,
// or ends the program when it is missing; on a loaded machine a start can
// take longer than that).
inline bool layOutMainProgramAlone(const QString& builtProgram, const QString& runDir)
{
    const QString program = runDir + QStringLiteral("/") + QFileInfo(builtProgram).fileName();
    const QFile::Permissions ownerRun = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    if (!QFile::copy(builtProgram, program) || !QFile::setPermissions(program, ownerRun))
        return false;
    QFile library(runDir + QStringLiteral("/Vellorin.so"));
    if (!library.open(QIODevice::WriteOnly))
        return false;
    const QString updaterPath = runDir + QStringLiteral("/升级");
    QFile updater(updaterPath);
    if (!updater.open(QIODevice::WriteOnly) || updater.write("#!/bin/sh\nexit 0\n") <= 0)
        return false;
    updater.close();
    return QFile::setPermissions(updaterPath, ownerRun);
}

inline bool copyTree(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString target = to + QStringLiteral("/") + QDir(from).relativeFilePath(info.filePath());
        if (info.isDir()) {
            if (!QDir().mkpath(target))
                return false;
        } else if (!QFile::copy(info.filePath(), target)) {
            return false;
        }
    }
    return true;
}

class RunDirectory {
public:
    RunDirectory()
    {
        ok_ = dir_.isValid() && copyTree(QStringLiteral(QM_BUILD_RUN_DIR), dir_.path());
    }
    bool ok() const { return ok_; }
    QString path() const { return dir_.path(); }
    QString at(const QString& relative) const { return dir_.path() + QStringLiteral("/") + relative; }

    // The programs draw on the test's X display, and their single-instance
    // guard uses a name of this test's own, so that a copy of the program
    // the same user runs elsewhere meets neither the test's copies nor they it.
    static QProcessEnvironment environment()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QM_TEST_INSTANCE_NAME"), instanceName());
        return env;
    }

    static QString instanceName()
    {
        return QStringLiteral("qm-e2e-%1").arg(QCoreApplication::applicationPid());
    }

private:
    QTemporaryDir dir_;
    bool ok_ = false;
};

}  // namespace e2e
