#include "update_description.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "profile/profile.h"

namespace update_description {
namespace {

bool ownedAndClosed(const struct stat& st, mode_t forbidden)
{
    return st.st_uid == ::geteuid() && (st.st_mode & forbidden) == 0;
}

}  // namespace

QString private_temporary_folder()
{
    const QString folder = QDir::tempPath() + QStringLiteral("/qm-%1").arg(::geteuid());
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return QString();
    // Our own folder with too open a mode (made by hand, or by an old umask):
    // close it before anything is put in it.
    if ((st.st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0)
        return QString();
    return folder + QLatin1Char('/');
}

QString local_path()
{
    const QString folder = private_temporary_folder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("qm_update.ini");
}

bool is_private_file(const QString& path)
{
    if (path.isEmpty())
        return false;
    struct stat file {}, folder {};
    const QByteArray name = QFile::encodeName(path);
    const QByteArray folderName = QFile::encodeName(QFileInfo(path).absolutePath());
    return ::lstat(name.constData(), &file) == 0 && S_ISREG(file.st_mode) && ownedAndClosed(file, S_IWGRP | S_IWOTH)
        && ::lstat(folderName.constData(), &folder) == 0 && S_ISDIR(folder.st_mode)
        && ownedAndClosed(folder, S_IWGRP | S_IWOTH);
}

QString read_value(const QString& path, const QString& key)
{
    if (!is_private_file(path))
        return QString();
    return profile::read_ini_value(path, QStringLiteral("升级信息"), key);
}

}  // namespace update_description
