// Packs a data folder of enciphered record databases into a backup archive and
// restores it, beside the zip and unzip tools doing the same.
//
//   bench_backup [megabytes] [folder]
//
// megabytes defaults to 100; the files go into a temporary folder inside
// folder (default: the system's temporary folder) and are removed
// afterwards, the trash included.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

#include "backup/backup.h"
#include "backup/restore.h"
#include "build_settings.h"
#include "databases.h"
#include "globals.h"
#include "recorddb/recorddb.h"
#include "zip/zip.h"

namespace {

// A record database as start-up makes it, filled up to about the size with
// records whose long texts are random characters (a restore reads every
// record, as it checks each database).  Its pages are enciphered, so they
// look random to a compressor.
bool writeDatabase(const QString& path, const QString& alias, qint64 bytes, quint32 seed)
{
    const QList<recorddb::FieldDef>& fields = databases::by_alias(alias).fields;
    const QString password = build_settings::database_password();
    if (!recorddb::db_create(path, fields, password) || !recorddb::db_open(path, QStringLiteral("bench"), password))
        return false;
    QRandomGenerator random(seed);
    const auto text = [&random](int characters) {
        QString t(characters, Qt::Uninitialized);
        for (QChar& c : t)
            c = QChar(char16_t(0x4E00 + random.bounded(0x5000)));
        return t;
    };
    bool ok = true;
    // At least a few records, as a physician database holds.
    for (int n = 0; ok && (n < 3 || QFileInfo(path).size() < bytes); ++n) {
        QVariantList values;
        for (const recorddb::FieldDef& field : fields) {
            switch (field.type) {
            case recorddb::FieldType::Memo: values << text(64 * 1024); break;
            case recorddb::FieldType::Text: values << text(field.length / 3); break;
            case recorddb::FieldType::Integer: values << n; break;
            case recorddb::FieldType::DateTime: values << QDateTime(QDate(2026, 3, 5), QTime(9, 30)); break;
            }
        }
        ok = recorddb::db_add_record(values);
    }
    recorddb::db_close(QStringLiteral("bench"));
    return ok;
}

bool runTool(const QString& program, const QStringList& args, const QString& workingDir)
{
    QProcess p;
    p.setWorkingDirectory(workingDir);
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Best of three, in milliseconds; prepare runs untimed before each.
double bestOf3(const std::function<void()>& prepare, const std::function<bool()>& work)
{
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
        prepare();
        QElapsedTimer t;
        t.start();
        if (!work()) {
            std::fprintf(stderr, "a run failed\n");
            std::exit(1);
        }
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

void emptyFolder(const QString& path)
{
    QDir(path).removeRecursively();
    QDir().mkpath(path);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 100;
    const QString base = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath();
    QTemporaryDir dir(base + QStringLiteral("/bench_backup-XXXXXX"));
    if (!dir.isValid() || megabytes <= 0)
        return 1;
    QDir().mkpath(dir.filePath(QStringLiteral("home")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))));

    auto& st = globals::state();
    st.run_directory = dir.path();
    st.data_folder_path = dir.filePath(QStringLiteral("病例数据/"));
    QDir().mkpath(st.data_folder_path);
    const qint64 mb = 1 << 20;
    const struct {
        const char* alias;
        qint64 share;  // per cent of the total
    } files[] = {{"数据1", 40}, {"数据2", 60}, {"数据3", 0}};
    quint32 seed = 1;
    for (const auto& f : files) {
        const databases::Spec& spec = databases::by_alias(QString::fromUtf8(f.alias));
        if (!writeDatabase(st.data_folder_path + spec.file, spec.alias, megabytes * mb * f.share / 100, seed++))
            return 1;
    }

    const QString data = dir.filePath(QStringLiteral("病例数据"));
    const QString ours = dir.filePath(QStringLiteral("ours.zip"));
    const QString theirs = dir.filePath(QStringLiteral("theirs.zip"));
    const double pack = bestOf3([&] { QFile::remove(ours); }, [&] { return zip::zip_compress(data, ours) == 1; });
    const double zip6 = bestOf3([&] { QFile::remove(theirs); },
                                [&] { return runTool(QStringLiteral("zip"), {QStringLiteral("-6qr"), theirs, QStringLiteral(".")}, data); });
    // The plainest copy of the same bytes, and the same copy made durable as
    // the archive is (its data and its folder on the disk).
    const QString copied = dir.filePath(QStringLiteral("copy"));
    const double cp = bestOf3([&] { QDir(copied).removeRecursively(); },
                              [&] { return runTool(QStringLiteral("cp"), {QStringLiteral("-r"), data, copied}, dir.path()); });
    const double cpSync = bestOf3([&] { QDir(copied).removeRecursively(); }, [&] {
        return runTool(QStringLiteral("cp"), {QStringLiteral("-r"), data, copied}, dir.path())
            && runTool(QStringLiteral("sync"), {QStringLiteral("-f"), copied}, dir.path());
    });

    const QString unpacked = dir.filePath(QStringLiteral("unzip"));
    const double restore = bestOf3([] {}, [&] { return backup::restore_data_folder(ours); });
    const double unzip = bestOf3([&] { emptyFolder(unpacked); },
                                 [&] { return runTool(QStringLiteral("unzip"), {QStringLiteral("-qo"), ours, QStringLiteral("-d"), unpacked}, dir.path()); });

    std::printf("data folder: %lld MB in 3 files\n", static_cast<long long>(megabytes));
    std::printf("backup  zip_compress        %8.0f ms  archive %lld bytes\n", pack, static_cast<long long>(QFileInfo(ours).size()));
    std::printf("        zip -6 -r           %8.0f ms  archive %lld bytes\n", zip6, static_cast<long long>(QFileInfo(theirs).size()));
    std::printf("        ratio               %8.2f\n", pack / zip6);
    std::printf("        cp -r               %8.0f ms  ratio %.2f\n", cp, pack / cp);
    std::printf("        cp -r; sync -f      %8.0f ms  ratio %.2f\n", cpSync, pack / cpSync);
    std::printf("restore restore_data_folder %8.0f ms  (check, unpack to staging, databases opened and read, trash, move in)\n", restore);
    std::printf("        unzip -o            %8.0f ms\n", unzip);
    std::printf("        ratio               %8.2f\n", restore / unzip);
    return 0;
}
