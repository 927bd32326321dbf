// Adds patient records to a record database and reads them back record by
// record (go to, then read every field), beside a bare SQLCipher loop that
// inserts and reads the same rows with the same key, journal and sync.
//
//   bench_recorddb [records] [folder]
//
// records defaults to 100000; the files go into a temporary folder inside
// folder (default: the system's temporary folder) and are removed afterwards.
#include "recorddb/recorddb.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using namespace recorddb;

namespace {

QString s(const char* utf8) { return QString::fromUtf8(utf8); }

// Reads each literal as UTF-8; every Chinese field name, word list, alias and file name below goes
// through it.
const QString kPassword = s("基准测试数据库口令Qh#2024@bench!K");

// The patient record: 姓名 text 50, 性别 integer, 年龄 integer, 名族 text 20,
// 婚姻状况 integer, 手机号 text 20, 身份证号 text 30, 家庭住址 text 200,
// 职业 text 50, 病例号 text 50, 整段 memo.
QList<FieldDef> patientFields()
{
    // The order fixes the 1-based field numbers used throughout: 性别 is 2, 年龄 3 and 婚姻状况 5 (the
    // three isInteger names), and 病例号 is 10, which runFacility's find reads as index 9 of a row.
    return {
        {s("姓名"), FieldType::Text, 50},     {s("性别"), FieldType::Integer, 0},
        {s("年龄"), FieldType::Integer, 0},   {s("名族"), FieldType::Text, 20},
        {s("婚姻状况"), FieldType::Integer, 0}, {s("手机号"), FieldType::Text, 20},
        {s("身份证号"), FieldType::Text, 30}, {s("家庭住址"), FieldType::Text, 200},
        {s("职业"), FieldType::Text, 50},     {s("病例号"), FieldType::Text, 50},
        {s("整段"), FieldType::Memo, 0},
    };
}

// Takes the 1-based field number, not the row index: every caller passes f and reads p[f - 1].
bool isInteger(int field) { return field == 2 || field == 3 || field == 5; }

// Gives a uniform index in [0, size); the list must not be empty, which holds for every list in
// makePatients.
QString pick(QRandomGenerator& r, const QStringList& list) { return list[int(r.bounded(quint32(list.size())))]; }

// Realistic patients: names, ages, phone and identity numbers, addresses,
// occupations, case numbers and a first diagnosis of some length.
std::vector<QVariantList> makePatients(int count)
{
    // A fixed seed gives the same patients on every run, so both loops and both expected checksums
    // see identical rows.
    QRandomGenerator r(20240305);
    const QStringList surnames = s("王 李 张 刘 陈 杨 黄 赵 吴 周 徐 孙 马 朱 胡 郭 何 高 林 罗 欧阳 司马").split(u' ');
    const QStringList given = s("伟 芳 娜 秀英 敏 静 丽 强 磊 军 洋 勇 艳 杰 娟 涛 明 超 秀兰 霞 平 刚 桂英").split(u' ');
    // Lists are split on single spaces; repeated entries such as 汉族 make that value come up more
    // often.
    const QStringList peoples = s("汉族 汉族 汉族 汉族 汉族 回族 满族 壮族 土家族 苗族 维吾尔族 蒙古族").split(u' ');
    const QStringList cities = s("湖北省武汉市洪山区 广东省广州市天河区 北京市海淀区 四川省成都市武侯区 浙江省杭州市西湖区 "
                                 "河南省郑州市金水区 湖南省长沙市岳麓区")
                                   .split(u' ');
    const QStringList roads = s("珞喻路 中山大道 解放路 人民路 建设大街 光谷大道 学院路").split(u' ');
    const QStringList jobs = s("教师 工人 农民 医生 护士 司机 个体经营 公务员 退休 学生 工程师 会计").split(u' ');
    const QStringList findings = s("头痛三日，伴恶心、呕吐。 腰痛反复发作两年，劳累后加重。 咳嗽咳痰一周，夜间为甚。 "
                                   "颈项僵硬，左上肢麻木。 胃脘胀痛，嗳气反酸。 失眠多梦，心悸健忘。 膝关节疼痛，上下楼梯加重。")
                                     .split(u' ');
    const QStringList diagnoses = s("偏头痛 腰椎间盘突出症 急性支气管炎 颈椎病 慢性胃炎 神经衰弱 膝骨关节炎").split(u' ');
    std::vector<QVariantList> patients;
    patients.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        // Age is in 1..95 and feeds both the 年龄 field and the birth year in the identity number.
        const int age = 1 + int(r.bounded(95u));
        // '1', then a digit 3..9, then nine zero-padded digits, always 11 characters; draws 5 and
        // 42317 give 15000042317.
        const QString phone = QStringLiteral("1%1%2").arg(3 + r.bounded(7u)).arg(r.bounded(1000000000u), 9, 10, QLatin1Char('0'));
        // A fixed prefix, two digits, the birth year 2024 - age, month 01..12 and day 01..28, then
        // four digits; age 45 gives the year 1979.
        const QString id = QStringLiteral("4201%1%2%3%4")
                               .arg(r.bounded(100u), 2, 10, QLatin1Char('0'))
                               .arg(2024 - age)
                               .arg(QStringLiteral("%1%2").arg(1 + r.bounded(12u), 2, 10, QLatin1Char('0')).arg(1 + r.bounded(28u), 2, 10, QLatin1Char('0')))
                               .arg(r.bounded(10000u), 4, 10, QLatin1Char('0'));
        // The room is 101 + 100 times a draw of 0..29 plus 0..3, so draws 5 and 2 give 603.
        const QString address = pick(r, cities) + pick(r, roads) + s("%1号%2栋%3单元%4室")
                                    .arg(1 + r.bounded(500u)).arg(1 + r.bounded(30u)).arg(1 + r.bounded(6u))
                                    .arg(101 + r.bounded(30u) * 100 + r.bounded(4u));
        // The last two values are written with no dash between them; draws 3, 15, 8, 30, 7 and
        // 1234 give 2024-3-15-8-30-71234.
        const QString caseNo = QStringLiteral("2024-%1-%2-%3-%4-%5%6")
                                   .arg(1 + r.bounded(12u)).arg(1 + r.bounded(28u)).arg(r.bounded(24u))
                                   .arg(r.bounded(60u)).arg(r.bounded(60u)).arg(1000 + r.bounded(99000u));
        // Memo lines are joined by CRLF, and 0 to 3 extra history lines make the lengths vary.
        QString memo = s("【主诉】") + pick(r, findings) + s("\r\n【诊断】") + pick(r, diagnoses);
        for (int k = int(r.bounded(4u)); k > 0; --k)
            memo += s("\r\n【既往史】") + pick(r, findings);
        // Values follow patientFields' order: a name of one surname and one or two given parts,
        // sex 0 or 1, age, people, marital status 0..4, then the texts and the memo.
        patients.push_back({pick(r, surnames) + pick(r, given) + (r.bounded(2u) ? pick(r, given) : QString()),
                            int(r.bounded(2u)), age, pick(r, peoples), int(r.bounded(5u)), phone, id, address,
                            pick(r, jobs), caseNo, memo});
    }
    return patients;
}

// What reading every record gives: integers summed, text lengths counted
// (UTF-16 units through the facility, UTF-8 bytes through the bare loop).
struct Checksum {
    qint64 integers = 0;
    qint64 textLength = 0;
    // The defaulted comparison checks both members, so the sums and the lengths must each agree.
    bool operator==(const Checksum&) const = default;
};

// utf8 picks the unit the reader reports: true for sqlite3_column_bytes (UTF-8 bytes), false for
// QString::size (UTF-16 units); 张三 counts 6 one way and 2 the other.
Checksum expectedChecksum(const std::vector<QVariantList>& patients, bool utf8)
{
    Checksum c;
    for (const QVariantList& p : patients)
        for (int f = 1; f <= 11; ++f) {
            if (isInteger(f))
                c.integers += p[f - 1].toInt();
            else
                c.textLength += utf8 ? p[f - 1].toString().toUtf8().size() : p[f - 1].toString().size();
        }
    return c;
}

// Reports to stderr and exits with status 1 at once, without returning to the caller.
void fail(const char* what)
{
    std::fprintf(stderr, "bench_recorddb: %s\n", what);
    std::exit(1);
}

// ------------------------------------------------------------ facility

struct Times {
    double add = 0, read = 0, scan = 0;
};

Times runFacility(const QString& file, const std::vector<QVariantList>& patients, const Checksum& expected)
{
    // The file is made, opened under alias 数据1 with no password, then given kPassword; any of the
    // three failing ends the run.
    if (!db_create(file, patientFields()) || !db_open(file, s("数据1"), QString()) || !db_set_password(kPassword))
        fail("cannot create the record database");
    Times t;
    QElapsedTimer timer;
    timer.start();
    for (const QVariantList& p : patients)
        if (!db_add_record(p))
            fail("add failed");
    // Only the adds are timed; creating, opening and keying the file come before the clock starts.
    t.add = timer.nsecsElapsed() / 1e9;

    db_close_all();
    // Closing and reopening with kPassword makes the read pass go through the keyed file rather
    // than through state left from adding.
    if (!db_open(file, s("数据1"), kPassword))
        fail("cannot reopen the record database");
    Checksum c;
    timer.restart();
    const int count = db_get_record_count();
    for (int n = 1; n <= count; ++n) {
        // Each record is made current, then read field by field; the checksum below is the only
        // test of what was read.
        db_go_to(n);
        for (int f = 1; f <= 11; ++f) {
            const QVariant v = db_read(f);
            if (isInteger(f))
                c.integers += v.toInt();
            else
                c.textLength += v.toString().size();
        }
    }
    t.read = timer.nsecsElapsed() / 1e9;
    // Both the sums and the record count must match the generated rows.
    if (!(c == expected) || count != int(patients.size()))
        fail("the facility read back other values");

    // A search through every record, as the patient search does.
    const QString last = patients.back()[9].toString();
    timer.restart();
    // The find starts from record 1, so it walks every record before reaching the last.
    db_first_record();
    // Success needs both a match and the current record being the last one, count.
    if (!db_find([&](const Record& r) { return r.text(10) == last; }) || db_get_record_number() != count)
        fail("find missed the last record");
    t.scan = timer.nsecsElapsed() / 1e9;
    db_close_all();
    return t;
}

// ------------------------------------------------------------ bare SQLite

void exec(sqlite3* db, const char* sql)
{
    // No callback is given, since none of these statements return rows to collect.
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(sqlite3_errmsg(db));
}

sqlite3* openBare(const QString& file, int flags)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, flags, nullptr) != SQLITE_OK)
        fail("cannot open the bare database");
    const QByteArray key = kPassword.toUtf8();
    sqlite3_key(db, key.constData(), int(key.size()));
    // The same journal and sync as the facility, as the printed header line states.
    exec(db, "PRAGMA journal_mode=DELETE");
    exec(db, "PRAGMA synchronous=FULL");
    return db;
}

struct BareTimes {
    double add = 0, readById = 0, readScan = 0;
};

// firstColumn is where field 1 sits in the result; both callers select c1..c11 and pass 0.
Checksum readRow(sqlite3_stmt* st, int firstColumn)
{
    Checksum c;
    for (int f = 1; f <= 11; ++f) {
        const int col = firstColumn + f - 1;
        if (isInteger(f)) {
            c.integers += sqlite3_column_int(st, col);
        } else {
            // Asking for the text first makes the byte count below the length of its UTF-8 form,
            // matching expectedChecksum with utf8 true.
            sqlite3_column_text(st, col);
            c.textLength += sqlite3_column_bytes(st, col);
        }
    }
    return c;
}

void add(Checksum& to, const Checksum& c)
{
    to.integers += c.integers;
    to.textLength += c.textLength;
}

BareTimes runBare(const QString& file, const std::vector<QVariantList>& patients, const Checksum& expected)
{
    // The rows as bytes, made before the clock starts, as a C program would
    // have them.
    std::vector<std::vector<QByteArray>> texts(patients.size());
    // Integer fields get an empty array so that texts[i][f - 1] lines up with the field number;
    // these arrays must outlive each step, since SQLITE_STATIC binds them without a copy.
    for (size_t i = 0; i < patients.size(); ++i)
        for (int f = 1; f <= 11; ++f)
            texts[i].push_back(isInteger(f) ? QByteArray() : patients[i][f - 1].toString().toUtf8());

    sqlite3* db = openBare(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // id, then c1..c11 in field order; c2, c3 and c5 hold the integer fields.
    exec(db, "CREATE TABLE patients(id INTEGER PRIMARY KEY, c1 TEXT, c2 INTEGER, c3 INTEGER, c4 TEXT, c5 INTEGER, "
             "c6 TEXT, c7 TEXT, c8 TEXT, c9 TEXT, c10 TEXT, c11 TEXT)");
    BareTimes t;
    QElapsedTimer timer;
    sqlite3_stmt* insert = nullptr;
    // Prepared before the clock starts; with no BEGIN each step commits on its own, one
    // transaction per record as in the facility.
    sqlite3_prepare_v2(db, "INSERT INTO patients VALUES(?,?,?,?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
    timer.start();
    for (size_t i = 0; i < patients.size(); ++i) {
        // Ids 1..count match the facility's record numbers and the per-id reads below.
        sqlite3_bind_int(insert, 1, int(i + 1));
        for (int f = 1; f <= 11; ++f) {
            if (isInteger(f))
                sqlite3_bind_int(insert, f + 1, patients[i][f - 1].toInt());
            else
                sqlite3_bind_text(insert, f + 1, texts[i][f - 1].constData(), int(texts[i][f - 1].size()), SQLITE_STATIC);
        }
        if (sqlite3_step(insert) != SQLITE_DONE)
            fail(sqlite3_errmsg(db));
        // Reset lets the statement run again; every parameter is bound afresh on the next row.
        sqlite3_reset(insert);
    }
    t.add = timer.nsecsElapsed() / 1e9;
    sqlite3_finalize(insert);
    // Closed and reopened so that the reads start on a fresh connection, like the facility's
    // reopen.
    sqlite3_close(db);

    db = openBare(file, SQLITE_OPEN_READWRITE);
    sqlite3_stmt* byId = nullptr;
    sqlite3_prepare_v2(db, "SELECT c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11 FROM patients WHERE id = ?", -1, &byId,
                       nullptr);
    Checksum c;
    timer.restart();
    for (int n = 1; n <= int(patients.size()); ++n) {
        sqlite3_bind_int(byId, 1, n);
        if (sqlite3_step(byId) != SQLITE_ROW)
            fail("bare read missed a row");
        add(c, readRow(byId, 0));
        sqlite3_reset(byId);
    }
    t.readById = timer.nsecsElapsed() / 1e9;
    sqlite3_finalize(byId);
    if (!(c == expected))
        fail("the bare loop read back other values");

    sqlite3_stmt* scan = nullptr;
    sqlite3_prepare_v2(db, "SELECT c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11 FROM patients ORDER BY id", -1, &scan,
                       nullptr);
    // Cleared so that the scan is checked against its own sums.
    c = {};
    timer.restart();
    // ORDER BY id returns the rows in insertion order; the loop stops on SQLITE_DONE or an error,
    // and either way the sums must match.
    while (sqlite3_step(scan) == SQLITE_ROW)
        add(c, readRow(scan, 0));
    t.readScan = timer.nsecsElapsed() / 1e9;
    sqlite3_finalize(scan);
    sqlite3_close(db);
    if (!(c == expected))
        fail("the bare scan read back other values");
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Text that is not a number gives 0 from toInt and fails the check below.
    const int count = args.size() > 1 ? args[1].toInt() : 100000;
    if (count < 1)
        fail("the number of records must be positive");
    // QTemporaryDir fills in the XXXXXX; the folder and its files go when dir is destroyed on
    // return from main.
    QTemporaryDir dir((args.size() > 2 ? args[2] : QDir::tempPath()) + QStringLiteral("/bench_recorddb-XXXXXX"));
    if (!dir.isValid())
        fail("cannot make the temporary folder");

    // Made once, before either clock starts, so both sides insert the same rows.
    const std::vector<QVariantList> patients = makePatients(count);

    std::printf("%d patient records of 11 fields, SQLCipher %s, rollback journal, synchronous=FULL, one transaction "
                "per record\n",
                count, sqlite3_libversion());
    // Flushed so that the header shows before the long runs.
    std::fflush(stdout);

    // Each side gets the checksum in its own length unit.
    const Times facility = runFacility(dir.filePath(s("个人信息.edb")), patients, expectedChecksum(patients, false));
    const BareTimes bare = runBare(dir.filePath(QStringLiteral("bare.db")), patients, expectedChecksum(patients, true));

    auto line = [count](const char* what, double seconds) {
        // The per-record figure is seconds times 1e6 divided by count; 2.5 s over 100000 records
        // gives 25.00 us.
        std::printf("  %-44s %9.3f s  %8.2f us/record\n", what, seconds, seconds * 1e6 / count);
    };
    std::printf("add\n");
    line("record-database facility (db_add_record)", facility.add);
    line("bare SQLite (prepared INSERT)", bare.add);
    // A ratio above 1 means the facility took longer.
    std::printf("  ratio facility / bare: %.2f\n", facility.add / bare.add);
    std::printf("read record by record, every field\n");
    line("record-database facility (db_go_to + db_read)", facility.read);
    line("bare SQLite (SELECT ... WHERE id = ?)", bare.readById);
    line("bare SQLite (one scan in id order)", bare.readScan);
    std::printf("  ratio facility / bare by id: %.2f\n", facility.read / bare.readById);
    std::printf("  ratio facility / bare scan:  %.2f\n", facility.read / bare.readScan);
    std::printf("find (condition on every record, match at the last)\n");
    line("record-database facility (db_find)", facility.scan);
    return 0;
}
