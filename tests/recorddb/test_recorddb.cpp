// The record-database facility: its operations on records (marked ones
// included), typed fields, several open databases, the password and the file
// it leaves on disk.
#include "recorddb/recorddb.h"
#include "text/gbk.h"

#include <QDir>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace recorddb;

namespace {

// Reads the literal's bytes as UTF-8; every Chinese field name, alias and text in this file goes
// through it to keep its characters.
QString s(const char* utf8) { return QString::fromUtf8(utf8); }

// Every group and other permission bit. A file's permissions masked with this give no bits only
// when the file is owner-only.
constexpr QFile::Permissions kAnyoneElse = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                           | QFile::WriteOther | QFile::ExeOther;

// The fixture of the operation table: a number, a short text, a memo and a
// date-time per record, all derived from the number.
const QList<FieldDef>& fixtureFields()
{
    // Static, so every call returns the same list. Fields are numbered from 1: field 1 is the
    // integer that valueIs and describeRecords read, field 2 a text of length 12, field 3 the memo
    // and field 4 the date-time.
    static const QList<FieldDef> fields = {
        {s("值"), FieldType::Integer, 0},
        {s("名"), FieldType::Text, 12},
        {s("备注"), FieldType::Memo, 0},
        {s("时间"), FieldType::DateTime, 0},
    };
    // The reference is to the static list, so it outlives each call.
    return fields;
}

// No time spec is given, so this is local time, the spec the facility is expected to hand back.
QDateTime baseTime() { return QDateTime(QDate(2024, 3, 5), QTime(8, 0, 0)); }

QVariantList recordFor(int v)
{
    // One value per fixture field, in field order, all derived from v. For example, recordFor(20)
    // gives 20, "名20", "备注内容20" and baseTime plus 20 seconds. Because of this, operations() can
    // check that a record is whole from its field 1 alone.
    return {v, s("名%1").arg(v), s("备注内容%1").arg(v), baseTime().addSecs(v)};
}

// Typed fields for the value tables: integer, text 3, text 20, memo, date-time.
const QList<FieldDef>& typedFields()
{
    // Field 2 has room for only 3 bytes, which is where the GBK cutting rows act. "a中文" needs 1 +
    // 2 + 2 bytes, so only "a中" (3 bytes) fits. Field 3 allows 20 bytes.
    static const QList<FieldDef> fields = {
        {s("整数"), FieldType::Integer, 0},
        {s("短文本"), FieldType::Text, 3},
        {s("文本"), FieldType::Text, 20},
        {s("备忘"), FieldType::Memo, 0},
        {s("日期"), FieldType::DateTime, 0},
    };
    // The list stays the same across the typed tests, so typedDefaults must keep one entry per
    // field here.
    return fields;
}

// A neutral record for typedFields, one value per field. The null QVariant leaves the date-time
// empty. typedValues replaces one entry with the value under test.
QVariantList typedDefaults() { return {0, QString(), QString(), QString(), QVariant()}; }

// Joins the raw bytes of every plain file in the folder, so journals and temporary files are
// searched along with the database. Subfolders are not entered, and a file that cannot be opened
// adds nothing.
QByteArray allBytesIn(const QString& folder)
{
    QByteArray all;
    // QDir::Hidden adds dot-named files, which a plain Files listing would leave out.
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        QFile file(f.absoluteFilePath());
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    // Empty when the folder holds no readable file, so a "contains" check on it fails.
    return all;
}

// "10 20* 30": the values of field 1, a star for a marked record.
QString describeRecords()
{
    // One entry per record, in record-number order.
    QStringList parts;
    // The current record is kept and restored at the end, so calling this leaves the position
    // unchanged. operations() checks that by comparing the current record before and after.
    const int keep = db_get_record_number();
    // On an empty database the loop is skipped and keep is 0. The later db_go_to(0) then fails and
    // leaves no record current.
    for (int n = 1; n <= db_get_record_count(); ++n) {
        db_go_to(n);
        // Field 1 read as an integer, with a star when the record carries a delete mark.
        parts << QString::number(db_read(1).toInt()) + (db_is_deleted() ? QStringLiteral("*") : QString());
    }
    // Going back is what lets a test describe the records between operations without moving the
    // current record.
    db_go_to(keep);
    // Yields an empty string when there are no records, which is how the tables write an empty
    // database.
    return parts.join(u' ');
}

// The one condition the operation table uses: field 1, read as an integer, equals v.
bool valueIs(const Record& r, int v) { return r.integer(1) == v; }

// Runs one step of the operation table; gives "1"/"0" for a truth result
// and "-" for an operation without one.
QString runOperation(const QString& step)
{
    // trimmed() removes the space that follows each ';' in a steps string. SkipEmptyParts keeps
    // doubled spaces from making empty words.
    const QStringList words = step.trimmed().split(u' ', Qt::SkipEmptyParts);
    // An empty step yields an empty op, which matches no branch and gives "?".
    const QString op = words.value(0);
    // hasArg tells "del" (the current record) apart from "del 0" (a condition). The argument alone
    // reads 0 in both cases.
    const bool hasArg = words.size() > 1;
    // A missing or non-numeric argument reads as 0, so "add" alone would add recordFor(0).
    const int arg = words.value(1).toInt();
    // A truth result becomes one character, so the results column can be joined with spaces and
    // compared as one string.
    auto truth = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    // Each branch maps one word to one facility call and returns that call's result as 1 or 0.
    if (op == u"go")
        return truth(db_go_to(arg));
    // db_first_record gives no result, so its step reports "-".
    if (op == u"first") {
        db_first_record();
        return QStringLiteral("-");
    }
    if (op == u"find")
        return truth(db_find([arg](const Record& r) { return valueIs(r, arg); }));
    if (op == u"del")
        return truth(hasArg ? db_delete([arg](const Record& r) { return valueIs(r, arg); }) : db_delete());
    if (op == u"delall")
        return truth(db_delete([](const Record&) { return true; }));
    if (op == u"purge")
        return truth(db_purge_deleted());
    if (op == u"clear")
        return truth(db_clear());
    if (op == u"add")
        return truth(db_add_record(recordFor(arg)));
    // Replaces all four fields of the current record with the values derived from arg, so the
    // record stays whole.
    if (op == u"mod")
        return truth(db_modify_record(recordFor(arg)));
    // Changes field 1 alone, so fields 2 to 4 keep the old number's texts. That is why
    // operations() skips the whole-record check when a step writes.
    if (op == u"write")
        return truth(db_write(1, arg));
    // An unknown word gives "?", which no results column holds, so a mistyped step fails the
    // comparison.
    return QStringLiteral("?");
}

}  // namespace

// Each test function, and each data row, gets a fresh temporary folder from init. cleanup closes
// every alias so that open databases and the current alias do not carry over into the next test.
class TestRecordDb : public QObject {
    Q_OBJECT

private:
    // Replacing the pointer in init destroys the previous QTemporaryDir, which removes its folder.
    // This happens after cleanup has closed the databases in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // A name inside this test's temporary folder. A name may hold Chinese characters or a
    // subfolder that does not exist.
    QString path(const char* name) const { return m_dir->filePath(s(name)); }

    // A new database of the fixture fields, open as "数据" and current,
    // holding the records of the given values.
    void makeFixture(const QString& file, const QList<int>& values)
    {
        // Created with no password, so the open below passes an empty one.
        QVERIFY(db_create(file, fixtureFields()));
        // Opening makes "数据" the current alias. Each record added afterwards becomes current, so
        // the last value added ends up as the current record.
        QVERIFY(db_open(file, s("数据"), QString()));
        for (int v : values)
            QVERIFY(db_add_record(recordFor(v)));
    }

private slots:
    // Runs before every test function and data row.
    void init()
    {
        // A new folder each time, so file names can repeat across tests without clashing.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    // Closes every alias even when the test failed midway. Files the test left open would
    // otherwise stay open in the facility.
    void cleanup() { db_close_all(); }

    // ------------------------------------------------------------ create

    void createRefuses_data()
    {
        // What already occupies, or is missing from, the place the database would go.
        QTest::addColumn<QString>("what");
        QTest::newRow("a file of that name exists") << "file";
        QTest::newRow("a folder of that name exists") << "folder";
        QTest::newRow("a dangling link of that name exists") << "link";
        QTest::newRow("the folder is missing") << "missing";
        QTest::newRow("no fields") << "nofields";
        QTest::newRow("a text field without a length") << "nolength";
    }
    void createRefuses()
    {
        QFETCH(QString, what);
        // The Chinese name checks that non-ASCII paths are handled.
        QString file = path("病例.edb");
        QList<FieldDef> fields = fixtureFields();
        // Only one of these branches runs for a row; the rows "nofields" and "nolength" change the
        // field list rather than the file system.
        if (what == u"file") {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep me");
        } else if (what == u"folder") {
            QVERIFY(QDir().mkdir(file));
        } else if (what == u"link") {
            // A symbolic link whose target does not exist. The name is taken even though no file
            // lies behind it, and create must not write through it.
            QVERIFY(QFile::link(path("nowhere"), file));
        } else if (what == u"missing") {
            // The parent folder "没有的文件夹" does not exist, so no file can be made there.
            file = path("没有的文件夹/病例.edb");
        } else if (what == u"nofields") {
            fields.clear();
        } else if (what == u"nolength") {
            // A text field needs a length; 0 is accepted only for the types that ignore it.
            fields.append({s("无长度"), FieldType::Text, 0});
        }
        // QDir::System makes the listing include entries such as the dangling link. The comparison
        // below therefore also shows that a refused create neither removes it nor leaves a partial
        // or temporary file.
        const QStringList before = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        QVERIFY(!db_create(file, fields));
        // Same entries before and after: nothing was added or removed.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), before);
        // Besides still existing, the file named by the caller keeps its own bytes.
        if (what == u"file") {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("keep me"));
        }
    }

    void createMakesAnEmptyDatabase()
    {
        const QString file = path("个人信息.edb");
        QVERIFY(db_create(file, fixtureFields()));
        // Exactly one file: a successful create leaves no journal or temporary file beside the
        // database.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{s("个人信息.edb")});
        // A second create over the new file is refused, like the "file" row of createRefuses.
        QVERIFY(!db_create(file, fixtureFields()));
        QVERIFY(db_open(file, s("数据1"), QString()));
        QCOMPARE(db_current_alias(), s("数据1"));
        QCOMPARE(db_get_record_count(), 0);
        // An empty database has no current record, reported as 0. Reading field 1 then gives an
        // invalid value, and no mark is reported.
        QCOMPARE(db_get_record_number(), 0);
        QVERIFY(!db_read(1).isValid());
        QVERIFY(!db_is_deleted());
    }

    // A database made with a password is protected from its first byte on
    // disk, owner-only, and opens only with that password.
    void createWithAPasswordProtectsTheFile()
    {
        const QString file = path("病例信息.edb");
        // Mixes Chinese characters, digits and signs, so the password must be handled as Unicode
        // text.
        const QString password = s("青禾工坊病例数据库加密口令Qh#2024@vovovi!D");
        QVERIFY(db_create(file, fixtureFields(), password));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{s("病例信息.edb")});
        // Owner-only from creation, not only after a later re-key.
        QCOMPARE(QFile::permissions(file) & kAnyoneElse, QFile::Permissions());
        // An unencrypted SQLite file starts with this header text; its absence from every file in
        // the folder shows the contents are encrypted.
        QVERIFY(!allBytesIn(m_dir->path()).contains("SQLite format 3"));
        // No password, then the password with one character added: both opens are refused.
        QVERIFY(!db_open(file, s("数据2"), QString()));
        QVERIFY(!db_open(file, s("数据2"), password + u'x'));
        QVERIFY(db_open(file, s("数据2"), password));
        QCOMPARE(db_get_record_count(), 0);
        // A record to look for after the second database has been made and everything reopened.
        QVERIFY(db_add_record(recordFor(10)));

        // A second database made with the same password opens as well, and
        // so does the first again.
        const QString other = path("医师信息.edb");
        // Created and opened under another alias while the first database stays open.
        QVERIFY(db_create(other, fixtureFields(), password));
        QVERIFY(db_open(other, s("数据3"), password));
        // Closing both before reopening proves the record reached the file.
        db_close_all();
        QVERIFY(db_open(file, s("数据2"), password));
        // "10": the record added before the second database was made.
        QCOMPARE(describeRecords(), s("10"));
    }

    // Re-keying replaces the file by an owner-only one, whatever the old
    // file allowed.
    void setPasswordLeavesAnOwnerOnlyFile()
    {
        const QString file = path("个人信息.edb");
        // makeFixture leaves "数据" open. It is closed so the permission change acts on a file
        // nobody holds.
        makeFixture(file, {10});
        db_close_all();
        // Group and others get read access, so the test can see whether re-keying narrows it.
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                               | QFile::ReadOther));
        QVERIFY(db_open(file, s("数据1"), QString()));
        // db_set_password re-keys the database that is currently open.
        QVERIFY(db_set_password(s("口令")));
        // After re-keying, no group or other bit remains, whatever the file allowed before.
        QCOMPARE(QFile::permissions(file) & kAnyoneElse, QFile::Permissions());
        // The owner can still write, so the database stays usable.
        QVERIFY(QFile::permissions(file) & QFile::WriteOwner);
    }

    // Temporary files of a creation or re-keying that ended midway are
    // removed; one that its maker still holds, and every other file, stay.
    void leftoversAreRemoved()
    {
        // The leftovers below are named from this file's full path.
        const QString file = path("主诉.edb");
        QVERIFY(db_create(file, fixtureFields()));
        // This file's name followed by ".creating-" or ".rekey-" and a suffix, with or without
        // "-journal": names of unfinished creations and re-keys.
        const QStringList stale = {s(".creating-abc"), s(".creating-abc-journal"), s(".rekey-x1"),
                                   s(".rekey-y2-journal")};
        // Names that only look similar: another database's creation file, a backup, and a journal
        // name with more after it. None of them may be removed.
        const QStringList kept = {s("诊断.edb.creating-zz"), s("主诉.edb.bak"), s("主诉.edb-journal.keep")};
        for (const QString& name : stale)
            QVERIFY(QFile(file + name).open(QIODevice::WriteOnly));
        for (const QString& name : kept)
            QVERIFY(QFile(m_dir->filePath(name)).open(QIODevice::WriteOnly));
        // One still being made: its maker holds its lock.
        const QString busy = file + s(".creating-busy");
        // O_EXCL guarantees the test made this file itself. The mode gives owner-only access.
        const int fd = ::open(QFile::encodeName(busy).constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
        QVERIFY(fd >= 0);
        // An exclusive lock that does not wait. Holding it stands for a maker that is still at
        // work.
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);

        // Must remove the stale names, skip the locked one and leave everything else.
        db_remove_leftovers(file);
        // The kept files, plus the database and the locked temporary file.
        QStringList expected = kept;
        expected << s("主诉.edb") << s("主诉.edb.creating-busy");
        // Both lists are sorted the same way so their order cannot make the comparison fail.
        expected.sort();
        QStringList present = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        present.sort();
        // Any missing or extra name fails here.
        QCOMPARE(present, expected);

        // Its maker gone, it is a leftover too.
        ::close(fd);
        // The same call now treats the file as a leftover.
        db_remove_leftovers(file);
        QVERIFY(!QFileInfo::exists(busy));
        // Removing leftovers did not harm the database file itself.
        QVERIFY(db_open(file, s("数据4"), QString()));
    }

    // ------------------------------------------------------------ operations

    void operations_data()
    {
        // The step strings are parsed by runOperation; results are joined with single spaces.
        QTest::addColumn<QString>("initial");   // values of the records
        QTest::addColumn<QString>("steps");     // operations, ';' between
        QTest::addColumn<QString>("results");   // result of each step
        QTest::addColumn<int>("current");       // current record afterwards
        QTest::addColumn<QString>("records");   // records afterwards, * marked

        // Two records have value 20, at positions 2 and 4, so find rows can tell a search from the
        // current record apart from one from record 1.
        const QString four = QStringLiteral("10 20 30 20");
        // go 2 succeeds, and find 20 matches the current record itself, so record 2 stays current.
        QTest::newRow("find starts at the current record") << four << "go 2; find 20" << "1 1" << 2 << four;
        // From record 3, find 20 skips record 3 (value 30) and stops at record 4.
        QTest::newRow("find goes on from the current record") << four << "go 3; find 20" << "1 1" << 4 << four;
        QTest::newRow("find with none matching leaves the current record")
            << four << "go 2; find 99" << "1 0" << 2 << four;
        // From record 3, the only 10 lies at record 1, behind the search, so find fails and record
        // 3 stays current.
        QTest::newRow("find does not look before the current record")
            << four << "go 3; find 10" << "1 0" << 3 << four;
        // del marks record 2 and first goes back to record 1. find 20 still stops at record 2,
        // because a mark does not hide a record.
        QTest::newRow("find sees a marked record")
            << four << "go 2; del; first; find 20" << "1 1 - 1" << 2 << "10 20* 30 20";
        QTest::newRow("delete marks the current record, which stays current")
            << four << "go 3; del" << "1 1" << 3 << "10 20 30* 20";
        QTest::newRow("delete with a condition marks every match, current stays")
            << four << "go 3; del 20" << "1 1" << 3 << "10 20* 30 20*";
        // Unlike find, a delete with a condition checks every record: from record 4 it marks
        // record 1.
        QTest::newRow("delete with a condition looks before the current record")
            << four << "go 4; del 10" << "1 1" << 4 << "10* 20 30 20";
        QTest::newRow("delete with a condition matching none succeeds")
            << four << "go 2; del 99" << "1 1" << 2 << four;
        // Both steps act on record 1, the start after db_first_record; the second mark changes
        // nothing and still reports 1.
        QTest::newRow("marking a marked record again keeps it marked")
            << four << "del; del" << "1 1" << 1 << "10* 20 30 20";
        // mod 25 writes all fields of marked record 2, and the mark stays.
        QTest::newRow("a marked record can be modified and keeps its mark")
            << four << "go 2; del; mod 25" << "1 1 1" << 2 << "10 25* 30 20";
        // del 20 marks records 2 and 4. purge leaves "10 30", renumbered 1 and 2, and record 1
        // becomes current whatever was current before.
        QTest::newRow("purge removes the marked records and makes record 1 current")
            << four << "go 4; del 20; purge" << "1 1 1" << 1 << "10 30";
        QTest::newRow("purge without marks keeps every record")
            << four << "go 3; purge" << "1 1" << 1 << four;
        // delall marks all four records. purge then leaves none, so the current record is 0.
        QTest::newRow("purge of every record leaves none current")
            << four << "delall; purge" << "1 1" << 0 << "";
        // Purging 10 renumbers the remaining records 1 to 3, so add 40 becomes record 4. Numbers
        // are positions, not stored identities.
        QTest::newRow("a record added after a purge takes the next number")
            << four << "del 10; purge; add 40" << "1 1 1" << 4 << "20 30 20 40";
        QTest::newRow("clear removes every record") << four << "go 2; clear" << "1 1" << 0 << "";
        QTest::newRow("clear removes marked records too") << four << "del 20; clear" << "1 1" << 0 << "";
        QTest::newRow("a record added after clear is record 1") << four << "clear; add 5" << "1 1" << 1 << "5";
        // 5 is past the count of 4, and 0 and -1 are below 1. Each of these fails and record 2
        // stays current.
        QTest::newRow("go to out of range leaves the current record")
            << four << "go 2; go 5; go 0; go -1" << "1 0 0 0" << 2 << four;
        // The last number is in range, so going there succeeds.
        QTest::newRow("go to the last record") << four << "go 4" << "1" << 4 << four;
        QTest::newRow("first makes record 1 current") << four << "go 4; first" << "1 -" << 1 << four;
        // The added record becomes number 5 and current, even though record 1 was current before.
        QTest::newRow("add makes the new record current") << four << "go 1; add 40" << "1 1" << 5
                                                           << "10 20 30 20 40";
        QTest::newRow("modify overwrites the current record only")
            << four << "go 3; mod 35" << "1 1" << 3 << "10 20 35 20";
        QTest::newRow("write changes a field of the current record")
            << four << "go 3; write 33" << "1 1" << 3 << "10 20 33 20";
        // On an empty database, every operation needing a current record fails, and first still
        // reports "-".
        QTest::newRow("an empty database has no record to act on")
            << "" << "go 1; first; find 1; del; mod 1; write 1" << "0 - 0 0 0 0" << 0 << "";
        // Operations that need no current record succeed on an empty database and leave it empty.
        QTest::newRow("an empty database purges, clears and deletes by condition")
            << "" << "del 1; purge; clear" << "1 1 1" << 0 << "";
        QTest::newRow("a record added to an empty database is current") << "" << "add 7" << "1" << 1 << "7";
    }

    void operations()
    {
        // One row of the table above per run.
        QFETCH(QString, initial);
        QFETCH(QString, steps);
        QFETCH(QString, results);
        QFETCH(int, current);
        QFETCH(QString, records);

        QList<int> values;
        // An empty initial column yields no values, so the fixture database starts empty.
        for (const QString& v : initial.split(u' ', Qt::SkipEmptyParts))
            values << v.toInt();
        const QString file = path("fixture.edb");
        // Every row uses the same file name; init gives each row its own folder.
        makeFixture(file, values);
        // makeFixture leaves the last added record current. Going to record 1 gives every row the
        // same start, or 0 when there are no records.
        db_first_record();

        QStringList got;
        // One result per step, in order.
        for (const QString& step : steps.split(u';'))
            got << runOperation(step);
        QCOMPARE(got.join(u' '), results);
        // The current record is checked before describeRecords and again after it, which shows
        // that describing restores the position.
        QCOMPARE(db_get_record_number(), current);
        QCOMPARE(describeRecords(), records);
        QCOMPARE(db_get_record_number(), current);

        // Every record is whole, marked ones too.
        for (int n = 1; n <= db_get_record_count(); ++n) {
            QVERIFY(db_go_to(n));
            // Field 1 gives the number each row's other fields were derived from.
            const int v = db_read(1).toInt();
            // A write step changed field 1 alone, so the derived fields no longer match it.
            if (!steps.contains(u"write")) {
                QCOMPARE(db_read(2).toString(), s("名%1").arg(v));
                QCOMPARE(db_read(3).toString(), s("备注内容%1").arg(v));
                QCOMPARE(db_read(4).toDateTime(), baseTime().addSecs(v));
            }
        }

        // The file holds the same, marks included; an opened database starts
        // at record 1.
        db_close(s("数据"));
        // Reopening reads everything back from the file, marks included.
        QVERIFY(db_open(file, s("数据"), QString()));
        // A reopened database starts at record 1, or at 0 when it holds no records.
        QCOMPARE(db_get_record_number(), records.isEmpty() ? 0 : 1);
        QCOMPARE(describeRecords(), records);
    }

    void conditionSeesTypedValuesAndRecordNumbers()
    {
        // Three records, so a stop at record 2 leaves record 3 unvisited.
        makeFixture(path("fixture.edb"), {10, 20, 30});
        db_first_record();
        QList<int> seen;
        // Records each record number the condition is called with.
        QVERIFY(db_find([&](const Record& r) {
            seen << r.number();
            // The condition reads the text, date-time and memo fields through the record's
            // accessors, with the values typed as stored.
            return r.text(2) == s("名20") && r.value(4).toDateTime() == baseTime().addSecs(20)
                && r.value(3).toString() == s("备注内容20");
        }));
        // The condition ran on records 1 and 2 only: the search stops at the first match and never
        // reaches record 3.
        QCOMPARE(seen, (QList<int>{1, 2}));
        QCOMPARE(db_get_record_number(), 2);
        // Fields 0 and 5 lie outside the fixture's 4, so value(5) is invalid. The find fails,
        // which holds only while value(0) is invalid as well.
        QVERIFY(!db_find([](const Record& r) { return !r.value(5).isValid() && r.value(0).isValid(); }));
    }

    // ------------------------------------------------------------ values

    void typedValues_data()
    {
        // The field number in typedFields, 1 to 5.
        QTest::addColumn<int>("field");
        QTest::addColumn<QVariant>("written");
        QTest::addColumn<QVariant>("expected");

        // The moment the text and ISO rows parse to; the other date-time rows derive their
        // expected values from it or build their own.
        const QDateTime at(QDate(2024, 3, 5), QTime(14, 30, 0));
        QTest::newRow("integer from a numeric text") << 1 << QVariant(s("12")) << QVariant(12);
        // Spaces around the number are ignored, and the sign is kept.
        QTest::newRow("integer from a padded negative text") << 1 << QVariant(s(" -5 ")) << QVariant(-5);
        // An empty text becomes 0 rather than being refused.
        QTest::newRow("integer from an empty text") << 1 << QVariant(QString()) << QVariant(0);
        // Cut toward zero: -7.9 becomes -7, not -8 as rounding down would give.
        QTest::newRow("integer from a fraction, cut toward zero") << 1 << QVariant(-7.9) << QVariant(-7);
        // "3.6" becomes 3: the fraction is cut, not rounded.
        QTest::newRow("integer from a fractional text") << 1 << QVariant(s("3.6")) << QVariant(3);
        // The lowest 32-bit value, handed over as a 64-bit integer, still fits and is kept.
        QTest::newRow("integer, lowest of 32 bits")
            << 1 << QVariant(qlonglong(std::numeric_limits<qint32>::min())) << QVariant(std::numeric_limits<qint32>::min());
        QTest::newRow("integer, highest of 32 bits")
            << 1 << QVariant(s("2147483647")) << QVariant(std::numeric_limits<qint32>::max());
        // true is stored as 1.
        QTest::newRow("integer from a truth value") << 1 << QVariant(true) << QVariant(1);
        // A number written to a text field comes back as its decimal text.
        QTest::newRow("text from an integer") << 3 << QVariant(123) << QVariant(s("123"));
        // In GBK, "a" takes 1 byte and "中" takes 2, so 3 bytes are full. "文" would need 5 bytes in
        // all and is dropped whole.
        QTest::newRow("text cut at a character by GBK bytes") << 2 << QVariant(s("a中文")) << QVariant(s("a中"));
        // 2 + 1 bytes exactly fill the 3-byte field.
        QTest::newRow("text that fits exactly") << 2 << QVariant(s("中a")) << QVariant(s("中a"));
        // Six one-byte characters: the first three fit.
        QTest::newRow("text of ASCII cut") << 2 << QVariant(s("abcdef")) << QVariant(s("abc"));
        // "a" plus the 4 bytes of the emoji would be 5 bytes, over 3, so the emoji is dropped
        // whole, never cut in half.
        QTest::newRow("text never splits a four-byte character") << 2 << QVariant(s("a😀")) << QVariant(s("a"));
        // Each character takes 2 bytes. The first 10 characters fill the 20 bytes exactly, and
        // "武汉市" is dropped.
        QTest::newRow("text of Chinese cut at 20 bytes")
            << 3 << QVariant(s("中华人民共和国湖北省武汉市")) << QVariant(s("中华人民共和国湖北省"));
        // Quotes, semicolons and dashes are stored as written.
        QTest::newRow("text keeps quotes and signs")
            << 3 << QVariant(s("it's \"#@!\"; --")) << QVariant(s("it's \"#@!\"; --"));
        // A memo has no length limit here. CR LF line ends, Chinese punctuation and a four-byte
        // character all come back unchanged.
        QTest::newRow("memo keeps every character")
            << 4 << QVariant(s("头痛三日，伴恶心。\r\n舌红苔薄😀")) << QVariant(s("头痛三日，伴恶心。\r\n舌红苔薄😀"));
        // The 789 milliseconds are dropped, leaving the whole second 15.
        QTest::newRow("date-time keeps whole seconds")
            << 5 << QVariant(QDateTime(QDate(2024, 3, 5), QTime(14, 30, 15, 789))) << QVariant(at.addSecs(15));
        QTest::newRow("date-time from a text") << 5 << QVariant(s("2024-03-05 14:30:00")) << QVariant(at);
        QTest::newRow("date-time from an ISO text") << 5 << QVariant(s("2024-03-05T14:30:00")) << QVariant(at);
        // The date-time text with 年, 月, 日, 时, 分 and 秒 parses to the same moment.
        QTest::newRow("date-time from the date-time text")
            << 5 << QVariant(s("2024年3月5日14时30分0秒")) << QVariant(at);
        // The fields after the hour may be missing and then count as 0: 9时 becomes 09:00.
        QTest::newRow("date-time from the date-time text without minutes")
            << 5 << QVariant(s("2024年3月5日9时")) << QVariant(QDateTime(QDate(2024, 3, 5), QTime(9, 0)));
        // A UTC value comes back as the same instant in local time.
        QTest::newRow("date-time from universal time")
            << 5 << QVariant(QDateTime(QDate(2024, 3, 5), QTime(6, 30), Qt::UTC))
            << QVariant(QDateTime(QDate(2024, 3, 5), QTime(6, 30), Qt::UTC).toLocalTime());
        // A bare date becomes midnight local time of that day.
        QTest::newRow("date-time from a date") << 5 << QVariant(QDate(2024, 3, 5))
                                               << QVariant(QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
        // An empty text leaves the date-time empty: an invalid QDateTime.
        QTest::newRow("date-time left empty") << 5 << QVariant(QString()) << QVariant(QDateTime());
    }

    // Each row checks a value written into an existing record, one given to a new record, a find
    // on the stored value and the values after reopening.
    void typedValues()
    {
        QFETCH(int, field);
        QFETCH(QVariant, written);
        QFETCH(QVariant, expected);
        const QString file = path("typed.edb");
        QVERIFY(db_create(file, typedFields()));
        QVERIFY(db_open(file, s("数据"), QString()));

        // The type ids must match, so "12" coming back as a string instead of the integer 12
        // fails. Valid date-times must come back in local time.
        auto check = [&](const QVariant& got) {
            QCOMPARE(got.typeId(), expected.typeId());
            QCOMPARE(got, expected);
            if (expected.typeId() == QMetaType::QDateTime && expected.toDateTime().isValid())
                QCOMPARE(got.toDateTime().timeSpec(), Qt::LocalTime);
        };

        // Written into a field of an existing record, and given to a new one.
        QVERIFY(db_add_record(typedDefaults()));
        // Writes to record 1, which db_add_record just made current.
        QVERIFY(db_write(field, written));
        check(db_read(field));
        QVariantList values = typedDefaults();
        // Field numbers start at 1, list indexes at 0.
        values[field - 1] = written;
        // The new record 2 becomes current, so the read below sees it.
        QVERIFY(db_add_record(values));
        check(db_read(field));
        // The search starts at the current record 2 and must find the stored value equal to the
        // expected one.
        QVERIFY(db_find([&](const Record& r) { return r.value(field) == expected; }));

        // Closing and reopening shows the typed values reach the file.
        db_close_all();
        QVERIFY(db_open(file, s("数据"), QString()));
        // Record 1 got the value by db_write, record 2 by db_add_record.
        for (int n = 1; n <= 2; ++n) {
            QVERIFY(db_go_to(n));
            check(db_read(field));
        }
    }

    // Values that cannot become the field's type: each write, modify and add of them must fail.
    void valuesThatCannotBeTypedChangeNothing_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QVariant>("written");
        QTest::newRow("integer from a word") << 1 << QVariant(s("十二"));
        // 2^31 is one past the highest 32-bit value.
        QTest::newRow("integer beyond 32 bits") << 1 << QVariant(qlonglong(1) << 31);
        // Too large in magnitude for 32 bits, given as text.
        QTest::newRow("integer text beyond 32 bits") << 1 << QVariant(s("-99999999999"));
        QTest::newRow("integer from infinity") << 1 << QVariant(std::numeric_limits<double>::infinity());
        QTest::newRow("date-time from a word") << 5 << QVariant(s("昨天"));
        // Month 13 does not exist.
        QTest::newRow("date-time from an impossible date") << 5 << QVariant(s("2024年13月5日"));
        // A bare number is not taken as a date-time.
        QTest::newRow("date-time from a number") << 5 << QVariant(45000);
        // A point has no text form here.
        QTest::newRow("text from a point") << 3 << QVariant(QPoint(1, 2));
    }

    void valuesThatCannotBeTypedChangeNothing()
    {
        QFETCH(int, field);
        QFETCH(QVariant, written);
        const QString file = path("typed.edb");
        QVERIFY(db_create(file, typedFields()));
        QVERIFY(db_open(file, s("数据"), QString()));
        // One valid value per typed field; the short text "ab" fits in 3 bytes.
        const QVariantList original = {7, s("ab"), s("原文"), s("备忘"), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))};
        QVERIFY(db_add_record(original));

        // Each failing call must leave the record as it was, checked after reopening.
        QVERIFY(!db_write(field, written));
        QVariantList values = original;
        values[field - 1] = written;
        QVERIFY(!db_modify_record(values));
        // A refused add adds no record, so the count below stays 1.
        QVERIFY(!db_add_record(values));

        db_close_all();
        QVERIFY(db_open(file, s("数据"), QString()));
        QCOMPARE(db_get_record_count(), 1);
        // Every field, not just the one under test, is unchanged.
        for (int f = 1; f <= original.size(); ++f)
            QCOMPARE(db_read(f), original[f - 1]);
    }

    void recordsNeedOneValuePerField()
    {
        makeFixture(path("fixture.edb"), {10});
        // Three values for four fields.
        QVariantList shorter = recordFor(20);
        shorter.removeLast();
        QVariantList longer = recordFor(20);
        // Five values for four fields.
        longer << 99;
        QVERIFY(!db_add_record(shorter));
        QVERIFY(!db_add_record(longer));
        QVERIFY(!db_modify_record(shorter));
        QVERIFY(!db_modify_record(longer));
        // Neither add created a record.
        QCOMPARE(describeRecords(), s("10"));
        // Neither modify touched record 1.
        QCOMPARE(db_read(2).toString(), s("名10"));
    }

    void fieldNumbersOutOfRange()
    {
        // The fixture has 4 fields, so 0 and 5 are out of range on both sides.
        makeFixture(path("fixture.edb"), {10});
        QVERIFY(!db_read(0).isValid());
        QVERIFY(!db_read(5).isValid());
        QVERIFY(!db_write(0, 1));
        QVERIFY(!db_write(5, 1));
        // The failed writes left field 1 as it was.
        QCOMPARE(db_read(1).toInt(), 10);
    }

    void largeMemoSurvivesReopen()
    {
        const QString file = path("memo.edb");
        makeFixture(file, {1});
        QString big;
        // Reserving up front spares repeated growth while the text is built.
        big.reserve(3'000'000);
        // Appends numbered lines until the text reaches 3,000,000 UTF-16 units. The numbers keep
        // the lines from being identical.
        for (int i = 0; big.size() < 3'000'000; ++i)
            big += s("第%1行：患者自述头痛、乏力，舌淡苔白，脉弦细。\r\n").arg(i);
        // Field 3 is the fixture's memo; the text goes into record 1.
        QVERIFY(db_write(3, big));
        // A second record, to show the large memo does not reach into its neighbour.
        QVERIFY(db_add_record(recordFor(2)));
        db_close_all();
        QVERIFY(db_open(file, s("数据"), QString()));
        // The whole text comes back unchanged after reopening.
        QCOMPARE(db_read(3).toString(), big);
        QVERIFY(db_go_to(2));
        QCOMPARE(db_read(3).toString(), s("备注内容2"));
    }

    // ------------------------------------------------------------ several databases

    void severalAliasesEachKeepTheirCurrentRecord()
    {
        // Two separate files, each with its own alias.
        const QString a = path("a.edb"), b = path("b.edb");
        QVERIFY(db_create(a, fixtureFields()));
        QVERIFY(db_create(b, fixtureFields()));
        QVERIFY(db_open(a, s("数据1"), QString()));
        for (int v : {10, 20, 30})
            QVERIFY(db_add_record(recordFor(v)));
        QVERIFY(db_open(b, s("数据2"), QString()));
        // Opening under a new alias makes that alias current.
        QCOMPARE(db_current_alias(), s("数据2"));
        QCOMPARE(db_get_record_count(), 0);
        for (int v : {70, 80})
            QVERIFY(db_add_record(recordFor(v)));
        // Record 1 becomes current in "数据2" before switching away.
        QVERIFY(db_go_to(1));

        QVERIFY(db_set_current_database(s("数据1")));
        // Each alias keeps its own current record: "数据1" is still at 3, the last record added
        // there.
        QCOMPARE(db_get_record_number(), 3);
        QVERIFY(db_go_to(2));
        // Marks record 2 of "数据1" only.
        QVERIFY(db_delete());
        QVERIFY(db_set_current_database(s("数据2")));
        // "数据2" is back at record 1, where it was left.
        QCOMPARE(db_get_record_number(), 1);
        QCOMPARE(db_read(1).toInt(), 70);
        QCOMPARE(describeRecords(), s("70 80"));
        QVERIFY(db_set_current_database(s("数据1")));
        // Switching back finds record 2 current again.
        QCOMPARE(db_get_record_number(), 2);
        QCOMPARE(describeRecords(), s("10 20* 30"));

        // An alias that was never opened is refused, and the current alias stays.
        QVERIFY(!db_set_current_database(s("数据9")));
        QCOMPARE(db_current_alias(), s("数据1"));

        // A failed open under another alias leaves the current database.
        QVERIFY(!db_open(path("none.edb"), s("数据3"), QString()));
        // The failed open neither registered "数据3" nor changed the current alias.
        QCOMPARE(db_current_alias(), s("数据1"));

        // Closing another database leaves the current one; closing the
        // current one leaves none, and nothing acts on a closed database.
        db_close(s("数据2"));
        // Closing an alias that is not current leaves the current one.
        QCOMPARE(db_current_alias(), s("数据1"));
        QVERIFY(!db_set_current_database(s("数据2")));
        db_close(s("数据1"));
        // With the current alias closed, none is current.
        QCOMPARE(db_current_alias(), QString());
        // Every call now answers as for no database: count 0, an invalid read and failed changes.
        QCOMPARE(db_get_record_count(), 0);
        QVERIFY(!db_read(1).isValid());
        QVERIFY(!db_add_record(recordFor(1)));
        QVERIFY(!db_go_to(1));
        QVERIFY(!db_set_password(s("口令")));
    }

    void openingAnOpenAliasClosesTheOldDatabase()
    {
        const QString a = path("a.edb"), b = path("b.edb");
        // makeFixture leaves "数据" on a.edb at record 2.
        makeFixture(a, {10, 20});
        QVERIFY(db_create(b, fixtureFields()));
        QVERIFY(db_go_to(2));
        // Opening b.edb under the same alias replaces a.edb.
        QVERIFY(db_open(b, s("数据"), QString()));
        // The alias now shows b.edb's empty database, not a's two records.
        QCOMPARE(db_get_record_count(), 0);
        QVERIFY(db_add_record(recordFor(5)));
        db_close_all();
        QVERIFY(db_open(a, s("数据"), QString()));
        // a.edb kept its records; the record added went to b.edb.
        QCOMPARE(describeRecords(), s("10 20"));

        // Opening fails: the alias is closed all the same.
        QVERIFY(!db_open(path("missing.edb"), s("数据"), QString()));
        // The failed open closed the alias, so it can no longer be made current.
        QVERIFY(!db_set_current_database(s("数据")));
        // The alias that was current is gone, so none is current.
        QCOMPARE(db_current_alias(), QString());
    }

    void twoAliasesOfOneFileSeeEachOthersWrites()
    {
        const QString file = path("shared.edb");
        makeFixture(file, {10, 20, 30});
        // Opens the same file a second time, under "甲", which becomes current.
        QVERIFY(db_open(file, s("甲"), QString()));
        QVERIFY(db_go_to(3));
        QCOMPARE(db_read(1).toInt(), 30);   // read ahead into the cache
        QVERIFY(db_set_current_database(s("数据")));
        QVERIFY(db_go_to(3));
        // The change goes through "数据" while "甲" may still hold its earlier read of record 3.
        QVERIFY(db_write(1, 33));
        QVERIFY(db_add_record(recordFor(40)));
        QVERIFY(db_set_current_database(s("甲")));
        // "甲" sees the record added through the other alias.
        QCOMPARE(db_get_record_count(), 4);
        // It also sees the new value, not the one it read earlier.
        QCOMPARE(db_read(1).toInt(), 33);
        QVERIFY(db_delete([](const Record& r) { return r.integer(1) == 10; }));
        // Marking and purging through "甲" removes record 1 from the shared file.
        QVERIFY(db_purge_deleted());
        QVERIFY(db_set_current_database(s("数据")));
        // "数据" sees the purge done through "甲", and the records are renumbered.
        QCOMPARE(describeRecords(), s("20 33 40"));
    }

    void reopenedDatabaseKeepsEverything()
    {
        const QString file = path("kept.edb");
        makeFixture(file, {10, 20, 30});
        QVERIFY(db_go_to(2));
        // Marks record 2 before closing.
        QVERIFY(db_delete());
        db_close(s("数据"));
        QVERIFY(db_open(file, s("数据"), QString()));
        // The mark survived the close.
        QCOMPARE(describeRecords(), s("10 20* 30"));
        for (int n = 1; n <= 3; ++n) {
            QVERIFY(db_go_to(n));
            // All four fields of each record match the values derived from its number: record 1
            // holds 10, record 2 holds 20 and so on.
            QCOMPARE(QVariantList({db_read(1), db_read(2), db_read(3), db_read(4)}), recordFor(n * 10));
        }
    }

    // ------------------------------------------------------------ opening and the password

    void openFails_data()
    {
        // What lies at the file's path.
        QTest::addColumn<QString>("what");
        // The password given to the open.
        QTest::addColumn<QString>("password");
        QTest::newRow("missing file") << "missing" << QString();
        QTest::newRow("a folder of that name") << "folder" << QString();
        QTest::newRow("not a database") << "garbage" << QString();
        QTest::newRow("an empty file") << "empty" << QString();
        QTest::newRow("an encrypted database without a password") << "encrypted" << QString();
        // Differs from the set password in its last character only.
        QTest::newRow("an encrypted database with another password") << "encrypted" << s("Qh#2024@vovovi!E");
        // A password for a database that has none is refused as well.
        QTest::newRow("an unprotected database given a password") << "plain" << s("口令");
    }

    void openFails()
    {
        QFETCH(QString, what);
        QFETCH(QString, password);
        const QString file = path("个人信息.edb");
        if (what == u"folder") {
            // A folder where the database should be.
            QVERIFY(QDir().mkdir(file));
        } else if (what == u"garbage" || what == u"empty") {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (what == u"garbage")
                f.write(QByteArray(8192, 'x'));
        } else if (what == u"encrypted" || what == u"plain") {
            // A real database, closed again before the failing open so the facility holds none.
            makeFixture(file, {10});
            if (what == u"encrypted")
                QVERIFY(db_set_password(s("Qh#2024@vovovi!D")));
            db_close_all();
        }
        // Every row fails to open.
        QVERIFY(!db_open(file, s("数据1"), password));
        // No alias is current after the failure.
        QCOMPARE(db_current_alias(), QString());
        // The alias was not registered either.
        QVERIFY(!db_set_current_database(s("数据1")));
    }

    void setPasswordEncrypts_data()
    {
        // Each password holds characters that would break a key handed over as unescaped text.
        QTest::addColumn<QString>("password");
        QTest::newRow("signs and Chinese") << s("青禾工坊病例数据库加密口令Qh#2024@vovovi!D");
        QTest::newRow("quotes and SQL") << s("it's'; DROP TABLE records; --\"口令\"");
        QTest::newRow("backslashes and spaces") << s(" \\x00 \\n 空格 ");
    }

    void setPasswordEncrypts()
    {
        QFETCH(QString, password);
        const QString file = path("个人信息.edb");
        // A marker string that is unlikely to occur in a database file by chance.
        const QByteArray ascii = "PLAINMARKER-7f3a";
        const QString chinese = s("张三丰的病历记录");
        makeFixture(file, {10, 20, 30});
        QVERIFY(db_go_to(2));
        // Both markers go into record 2's memo, ASCII followed by Chinese.
        QVERIFY(db_write(3, QString::fromLatin1(ascii) + chinese));
        QVERIFY(db_delete());
        db_close_all();
        // The search below can see the markers while the file is unprotected.
        QVERIFY(allBytesIn(m_dir->path()).contains(ascii));
        // The Chinese text is stored in UTF-8 in the unprotected file.
        QVERIFY(allBytesIn(m_dir->path()).contains(chinese.toUtf8()));

        QVERIFY(db_open(file, s("数据1"), QString()));
        QVERIFY(db_go_to(2));
        // Re-keying happens while record 2 is current and carries a mark.
        QVERIFY(db_set_password(password));
        // Still open and current, at the same record.
        QCOMPARE(db_current_alias(), s("数据1"));
        // The current record survives re-keying.
        QCOMPARE(db_get_record_number(), 2);
        QCOMPARE(db_read(3).toString(), QString::fromLatin1(ascii) + chinese);
        // So does the delete mark.
        QVERIFY(db_is_deleted());
        // A record added after re-keying must be encrypted as well.
        QVERIFY(db_add_record({40, s("名40"), QString::fromLatin1(ascii) + chinese, baseTime()}));

        // On disk, while open and after closing: no plain text anywhere.
        for (int pass = 0; pass < 2; ++pass) {
            // The first pass reads the files while the database is open, the second after it is
            // closed.
            const QByteArray raw = allBytesIn(m_dir->path());
            QVERIFY(!raw.contains(ascii));
            QVERIFY(!raw.contains(chinese.toUtf8()));
            // The Chinese text is searched in GBK too, since the facility measures text in GBK
            // bytes.
            QVERIFY(!raw.contains(gbk::encode(chinese)));
            QVERIFY(!raw.contains("SQLite format 3"));
            // Closes after the first pass, so the second pass sees closed files.
            db_close_all();
        }
        // Re-keying left no temporary file behind.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{s("个人信息.edb")});

        // No password, one character short and one character extra: each is refused.
        QVERIFY(!db_open(file, s("数据1"), QString()));
        QVERIFY(!db_open(file, s("数据1"), password.left(password.size() - 1)));
        QVERIFY(!db_open(file, s("数据1"), password + u'x'));
        QVERIFY(db_open(file, s("数据1"), password));
        // All four records, with record 2 still marked.
        QCOMPARE(describeRecords(), s("10 20* 30 40"));
        QVERIFY(db_go_to(4));
        // Record 4, added after re-keying, reads back in full.
        QCOMPARE(db_read(3).toString(), QString::fromLatin1(ascii) + chinese);
    }

    void setPasswordChangesThePassword()
    {
        const QString file = path("医师信息.edb");
        const QString first = s("第一个口令#1"), second = s("第二个口令@2");
        makeFixture(file, {10, 20});
        // Protects the file with the first password.
        QVERIFY(db_set_password(first));
        db_close_all();
        QVERIFY(db_open(file, s("数据3"), first));
        // Re-keys from the first password to the second.
        QVERIFY(db_set_password(second));
        QVERIFY(db_add_record(recordFor(30)));
        db_close_all();
        // The old password no longer opens the file, and neither does none.
        QVERIFY(!db_open(file, s("数据3"), first));
        QVERIFY(!db_open(file, s("数据3"), QString()));
        QVERIFY(db_open(file, s("数据3"), second));
        // The record added after the change is kept.
        QCOMPARE(describeRecords(), s("10 20 30"));

        // An empty password takes the protection off again.
        QVERIFY(db_set_password(QString()));
        // Closing shows that removing the password reached the file.
        db_close_all();
        // The second password no longer opens the file.
        QVERIFY(!db_open(file, s("数据3"), second));
        QVERIFY(db_open(file, s("数据3"), QString()));
        QCOMPARE(describeRecords(), s("10 20 30"));
    }

    void setPasswordRefusesAFileOpenTwice()
    {
        const QString file = path("shared.edb");
        makeFixture(file, {10});
        // A second alias on the same file; "乙" becomes current.
        QVERIFY(db_open(file, s("乙"), QString()));
        QVERIFY(db_add_record(recordFor(20)));
        // Re-keying is refused while the file is open under two aliases.
        QVERIFY(!db_set_password(s("口令")));
        // Nothing changed: both aliases still read the unprotected file.
        QCOMPARE(db_current_alias(), s("乙"));
        // Both records, one added through each alias, are read through "乙".
        QCOMPARE(describeRecords(), s("10 20"));
        QVERIFY(db_set_current_database(s("数据")));
        QCOMPARE(describeRecords(), s("10 20"));
        db_close_all();
        // The file still opens without a password.
        QVERIFY(db_open(file, s("数据"), QString()));
        // The refused re-key left no temporary file.
        QCOMPARE(QDir(m_dir->path()).entryList({s("*rekey*")}, QDir::Files | QDir::Hidden), QStringList());
    }

    // Files made with one password share the random salt at their head, so
    // one key derivation opens them all; a file made elsewhere, with a salt
    // of its own, opens as well, and keys derived ahead serve the opens.
    void filesOfOnePasswordShareTheirKey()
    {
        // One password for the three files below.
        const QString password = s("共用口令#1");
        QStringList files;
        for (const char* name : {"a.edb", "b.edb", "c.edb"}) {
            files << path(name);
            // Created one after another with the same password.
            QVERIFY(db_create(files.back(), fixtureFields(), password));
        }
        // The first 16 bytes of a file, or an empty array when it cannot be opened.
        auto head = [](const QString& file) {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.read(16) : QByteArray();
        };
        // A full 16 bytes are present, so the equality checks compare real headers.
        QCOMPARE(head(files[0]).size(), 16);
        // Same password, same first 16 bytes.
        QCOMPARE(head(files[1]), head(files[0]));
        QCOMPARE(head(files[2]), head(files[0]));
        // Another password: another salt.
        QVERIFY(db_create(path("d.edb"), fixtureFields(), s("另一口令")));
        // Another password gives different first 16 bytes.
        QVERIFY(head(path("d.edb")) != head(files[0]));

        // The exported file is added only when the tool is installed; otherwise the list holds
        // three files.
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
        if (!tool.isEmpty()) {
            // Made by the tool: its own salt, its own derivation.
            const QString foreign = path("e.edb");
            // An unprotected database with two records, closed so the tool can read it.
            makeFixture(foreign, {10, 20});
            db_close_all();
            QProcess p;
            p.start(tool, {foreign});
            // Exports the unprotected database into f.edb, encrypted with the same password.
            p.write(QStringLiteral("ATTACH DATABASE '%1' AS enc KEY '%2';\nSELECT sqlcipher_export('enc');\n")
                        .arg(path("f.edb"), password).toUtf8());
            p.closeWriteChannel();
            // Waits up to 30 seconds for the tool.
            QVERIFY(p.waitForFinished(30000));
            files << path("f.edb");
            // The file the tool made has a different head from the facility's files.
            QVERIFY(head(files.back()) != head(files[0]));
        }
        // Derives keys for every file in the list before any open.
        db_derive_keys(files, password);
        for (const QString& file : files) {
            // Each open reuses the alias "数据", replacing the previous file, and prints the file's
            // path if it fails.
            QVERIFY2(db_open(file, s("数据"), password), qPrintable(file));
            // A wrong password fails under another alias and leaves "数据" current.
            QVERIFY(!db_open(file, s("错"), password + u'!'));
        }
        // Four files means f.edb was opened last, and it holds the two records exported from
        // e.edb.
        if (files.size() == 4)
            QCOMPARE(describeRecords(), s("10 20"));
    }

    // The command-line tool of the same library reads the file with the
    // password and refuses it without.
    void commandLineToolAgrees()
    {
        // The test is skipped when the tool is not installed.
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
        if (tool.isEmpty())
            QSKIP("the sqlcipher command-line tool is not installed");
        const QString file = path("病例信息.edb");
        const QString password = s("青禾工坊病例数据库加密口令Qh#2024@vovovi!D");
        makeFixture(file, {10, 20, 30});
        // Protects the file, then closes it so the tool reads it alone.
        QVERIFY(db_set_password(password));
        db_close_all();

        // Runs one script through the tool and returns its trimmed output.
        auto query = [&](const QString& key) {
            QProcess p;
            p.start(tool, {file});
            QString script;
            if (!key.isEmpty())
                script += QStringLiteral("PRAGMA key = '%1';\n").arg(QString(key).replace(u'\'', QStringLiteral("''")));
            // Prints the record count and the sum of column f1: 3 records of 10, 20 and 30 give
            // "3:60".
            script += QStringLiteral("SELECT count(*) || ':' || sum(f1) FROM records;\n");
            p.write(script.toUtf8());   // by standard input, never on the command line
            p.closeWriteChannel();
            // Waits up to 30 seconds.
            p.waitForFinished(30000);
            return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        };
        // With the password, the tool reads all three records.
        QCOMPARE(query(password), s("3:60"));
        // Without a key, the output is not the table's contents.
        QVERIFY(query(QString()) != s("3:60"));
        // A wrong key does not give the contents either.
        QVERIFY(query(s("另一个口令")) != s("3:60"));
    }
};

// A main with a QCoreApplication and no GUI, running every private slot of TestRecordDb.
QTEST_GUILESS_MAIN(TestRecordDb)
#include "test_recorddb.moc"
