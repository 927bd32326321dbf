#include "restore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backup/durable_files.h"
#include "backup/folder_routines.h"
#include "backup/trash.h"
#include "build_settings.h"
#include "databases.h"
#include "globals.h"
#include "recorddb/recorddb.h"
#include "zip/zip.h"

namespace backup {
namespace {

// The alias under which a staged database is looked at; no other part of
// the program uses it.
const QString kCheckAlias = QStringLiteral("还原检查");

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// An entry that unpacks to a file directly inside the data folder.
bool plainFileName(const zip::Entry& entry)
{
    const QString& name = entry.name;
    return !entry.folder && !entry.link && !name.isEmpty() && !name.contains(QLatin1Char('/'))
        && !name.contains(QLatin1Char('\\')) && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QChar(0));
}

// Each name once: with a name stored twice the later copy would silently
// replace the earlier on unpacking, and which of them is the good one
// cannot be told.
bool namesUnique(const QList<zip::Entry>& entries)
{
    QSet<QString> seen;
    for (const zip::Entry& entry : entries) {
        if (seen.contains(entry.name))
            return false;
        seen.insert(entry.name);
    }
    return true;
}

// The record databases of the data folder, by file name.
QStringList dataDatabaseFiles()
{
    QStringList files;
    for (const databases::Spec& spec : databases::all())
        if (spec.folder == databases::Folder::Data)
            files.append(spec.file);
    return files;
}

// Enciphered databases do not shrink: an entry that claims to unpack to
// many times its bytes in the archive is padding or a bomb, not a
// database.  The allowance keeps tiny entries out of the reckoning.  No
// entry may claim more than the ZIP facility unpacks of one, either, so
// that the space a restore asks for is bounded.
constexpr quint64 kMaxUnpackingRatio = 4;
constexpr quint64 kRatioAllowance = quint64(1) << 20;

bool plausibleSize(const zip::Entry& entry)
{
    return entry.size <= zip::kMaxEntryBytes && entry.size <= entry.packedSize * kMaxUnpackingRatio + kRatioAllowance;
}

bool sameFieldList(const QList<recorddb::FieldDef>& stored, const QList<recorddb::FieldDef>& wanted)
{
    if (stored.size() != wanted.size())
        return false;
    for (int i = 0; i < stored.size(); ++i) {
        if (stored[i].name != wanted[i].name || stored[i].type != wanted[i].type)
            return false;
        if (wanted[i].type == recorddb::FieldType::Text && stored[i].length != wanted[i].length)
            return false;
    }
    return true;
}

// What start-up will ask of the database: it opens with the password and
// has the field list every reader and writer addresses; and every record
// can be read, so that the patient list and the case view find them all.
bool usableDatabase(const QString& file, const databases::Spec& spec)
{
    if (!recorddb::db_open(file, kCheckAlias, build_settings::database_password()))
        return false;
    bool ok = sameFieldList(recorddb::db_field_list(), spec.fields);
    if (ok) {
        // Every field of every record read as stored, in runs side by side;
        // a record that cannot be deciphered fails the read, and so does one
        // missing in between.  No value is converted: what the readers make
        // of a stored value never fails them.
        ok = recorddb::db_read_all_stored(QThread::idealThreadCount());
    }
    recorddb::db_close(kCheckAlias);
    return ok;
}

// The staged copies of the data folder's databases are all usable.
bool stagedDatabasesUsable(const StagingFolder& staging)
{
    QList<const databases::Spec*> staged;
    QStringList files;
    for (const databases::Spec& spec : databases::all()) {
        if (spec.folder == databases::Folder::Data) {
            staged.append(&spec);
            files.append(staging.filePath(spec.file));
        }
    }
    recorddb::db_derive_keys(files, build_settings::database_password());
    for (int i = 0; i < staged.size(); ++i)
        if (!usableDatabase(files[i], *staged[i]))
            return false;
    return true;
}

bool lockFolder(int fd, int operation)
{
    while (::flock(fd, operation) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

bool isRealFolder(const QString& path)
{
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

StagingFolder::StagingFolder(const QString& parent)
{
    QByteArray templ = QFile::encodeName(parent + QLatin1Char('/') + kRestoreStagingPrefix) + "XXXXXX";
    if (!::mkdtemp(templ.data()))
        return;
    m_path = QFile::decodeName(templ);
    m_fd = ::open(templ.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd >= 0 && !lockFolder(m_fd, LOCK_EX)) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_fd < 0)
        ::rmdir(templ.constData());
}

bool StagingFolder::markReady()
{
    const QFileInfo info(m_path);
    const QString ready = info.absolutePath() + QLatin1Char('/') + kRestoreReadyPrefix
        + info.fileName().mid(kRestoreStagingPrefix.size());
    if (!rename_no_replace(m_path, ready))
        return false;
    m_path = ready;
    return sync_folder(info.absolutePath());
}

bool StagingFolder::unmarkReady()
{
    const QFileInfo info(m_path);
    const QString staging = info.absolutePath() + QLatin1Char('/') + kRestoreStagingPrefix
        + info.fileName().mid(kRestoreReadyPrefix.size());
    if (!rename_no_replace(m_path, staging))
        return false;
    m_path = staging;
    return sync_folder(info.absolutePath());
}

StagingFolder::~StagingFolder()
{
    if (m_fd < 0)
        return;
    if (m_kept) {
        ::close(m_fd);
        return;
    }
    // Removed while still locked, so no start takes it for a leftover.
    QDir(m_path).removeRecursively();
    ::close(m_fd);
}

bool archive_entries_acceptable(const QList<zip::Entry>& entries, quint64 archiveSize)
{
    if (!std::all_of(entries.begin(), entries.end(), plainFileName) || !namesUnique(entries))
        return false;
    // Exactly the databases a backup holds: nothing missing, which start-up
    // would make empty, and nothing more to land in the data folder.
    QStringList names;
    for (const zip::Entry& entry : entries)
        names.append(entry.name);
    QStringList wanted = dataDatabaseFiles();
    names.sort();
    wanted.sort();
    if (names != wanted)
        return false;
    quint64 packed = 0;
    for (const zip::Entry& entry : entries) {
        if (!plausibleSize(entry))
            return false;
        packed += entry.packedSize;
    }
    return packed <= archiveSize;
}

bool restore_data_folder(const QString& archive, std::optional<SpaceShortage>* shortage)
{
    if (shortage)
        shortage->reset();
    QList<zip::Entry> entries;
    if (!zip::zip_list(archive, &entries) || !archive_entries_acceptable(entries, quint64(QFileInfo(archive).size())))
        return false;

    const QString data = withoutTrailingSlash(globals::state().data_folder_path);
    if (!QDir().mkpath(data))
        return false;
    // The unpacking refuses what does not fit as well; asked here first, so
    // that the doctor learns why.
    const quint64 needed = zip::space_needed(entries);
    const qint64 free = zip::free_space(data);
    if (free >= 0 && quint64(free) < needed) {
        if (shortage)
            *shortage = SpaceShortage{needed, quint64(free)};
        return false;
    }
    // Inside the data folder, on its own file system whatever is mounted
    // where, so that the unpacked files move in by rename.
    StagingFolder staging(data);
    if (!staging.isValid() || zip::zip_extract(archive, staging.path()) != 1)
        return false;
    for (const zip::Entry& entry : entries)
        if (!QFileInfo(staging.filePath(entry.name)).isFile())
            return false;
    if (!stagedDatabasesUsable(staging))
        return false;
    // Whole on the disk before any of them takes a real name.
    for (const zip::Entry& entry : entries)
        if (!sync_file(staging.filePath(entry.name)))
            return false;
    if (!sync_folder(staging.path()) || !staging.markReady())
        return false;

    // Any file the trash would not take, or any file that would not move
    // in, and everything moved so far goes back: the data folder stays as
    // it was.
    QList<TrashedFile> trashed;
    bool ok = clear_folder_contents(data, QString(), &trashed)
        && QDir(data).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty();
    QStringList movedIn;
    for (qsizetype i = 0; ok && i < entries.size(); ++i) {
        const QString& name = entries.at(i).name;
        ok = rename_no_replace(staging.filePath(name), data + QLatin1Char('/') + name);
        if (ok)
            movedIn.append(name);
    }
    if (ok && sync_folder(data))
        return true;

    bool putBack = true;
    for (const QString& name : std::as_const(movedIn))
        putBack = rename_no_replace(data + QLatin1Char('/') + name, staging.filePath(name)) && putBack;
    for (auto it = trashed.crbegin(); it != trashed.crend(); ++it)
        putBack = take_back_from_trash(*it) && putBack;
    putBack = sync_folder(data) && putBack;
    // Whatever could not be put back, the next start finishes the restore
    // from the ready folder, so that the data folder ends whole.
    if (!putBack || !staging.unmarkReady())
        staging.keep();
    return false;
}

namespace {

// Does the work for each folder of the run directory under the prefix that
// no restore at work holds, while holding its lock.
void forEachUnheldFolder(const QString& runDirectory, const QString& prefix,
                         const std::function<void(const QString&)>& work)
{
    const QDir dir(runDirectory);
    const QStringList names = dir.entryList({prefix + QLatin1Char('*')}, QDir::AllEntries | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        // A link of that name is not followed, and a file is none of ours.
        if (!isRealFolder(path))
            continue;
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Taken at once only when no restore at work holds it.
        if (lockFolder(fd, LOCK_EX | LOCK_NB))
            work(path);
        ::close(fd);
    }
}

bool exists(const QString& path)
{
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Moves the ready folder's files into the data folder; the folder goes
// when all are in, and stays for the next start otherwise.
void finishFrom(const QString& ready, const QString& data)
{
    if (!QDir().mkpath(data))
        return;
    bool ok = true;
    for (const QString& name : QDir(ready).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString target = data + QLatin1Char('/') + name;
        // Not yet sent to the trash when the restore was cut short.
        if (exists(target) && !shell_delete_path(target, 0)) {
            ok = false;
            continue;
        }
        if (!rename_no_replace(ready + QLatin1Char('/') + name, target))
            ok = false;
    }
    if (sync_folder(data) && ok)
        QDir(ready).removeRecursively();
}

}  // namespace

void remove_restore_leftovers(const QString& runDirectory)
{
    const QString data = withoutTrailingSlash(globals::state().data_folder_path);
    for (const QString& folder : {data, runDirectory})
        forEachUnheldFolder(folder, kRestoreStagingPrefix, [](const QString& path) { QDir(path).removeRecursively(); });
}

void finish_interrupted_restore(const QString& runDirectory)
{
    const QString data = withoutTrailingSlash(globals::state().data_folder_path);
    for (const QString& folder : {data, runDirectory})
        forEachUnheldFolder(folder, kRestoreReadyPrefix, [&data](const QString& path) { finishFrom(path, data); });
}

}  // namespace backup
