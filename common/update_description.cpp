/*
 * Finds and reads the local update description in a per-user folder under the temporary path.
 * lstat and ownership checks keep out files that another user could write.
 * private_temporary_folder creates or tightens the folder, and local_path adds the file name to
 * it. read_value reads through profile only after is_private_file accepts both the file and its
 * folder. leading_integer parses release numbers.
 */
#include "update_description.h"

#include <limits>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "profile/profile.h"

namespace update_description {
namespace {

// The owner must be the effective user, and none of the forbidden mode bits may be set.
bool ownedAndClosed(const struct stat& st, mode_t forbidden)
{
    return st.st_uid == ::geteuid() && (st.st_mode & forbidden) == 0;
}

}  // namespace

QString private_temporary_folder()
{
    // The effective user id is part of the name: euid 1000 gives "qm-1000" under the temporary
    // path.
    const QString folder = QDir::tempPath() + QStringLiteral("/qm-%1").arg(::geteuid());
    const QByteArray name = QFile::encodeName(folder);
    // An existing entry is accepted here; the lstat below then checks that it is this user's
    // folder.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    struct stat st {};
    // lstat does not follow links, so a symbolic link at this name fails S_ISDIR.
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

int leading_integer(const QString& text)
{
    qsizetype i = 0;
    // Skips blanks as isspace does in the C locale: space and \t through \r.
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    long long value = 0;
    // The check after each digit keeps value below 10 × INT_MAX + 10, which long long holds.
    // "2147483648" clamps to INT_MAX and "-2147483648" to INT_MIN, while " +12abc" gives 12.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        if (value > std::numeric_limits<int>::max())
            return negative ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    }
    return int(negative ? -value : value);
}

}  // namespace update_description
