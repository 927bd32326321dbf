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
