#pragma once
// A run directory as the main program leaves it (the ten databases, the
// settings file with the default report contents), filled quickly with many
// patients and visits: the rows go into the record tables through a bare
// SQLCipher connection with the same key, in one transaction per table, in
// the facility's own layout (records(recno, deleted, f1 .. fN)).  Adding them
// one by one through the facility takes a flushed transaction per record,
// some hours for 880,000 visits.
//
// Patients are numbered from 1; patient k has the case number
// "BL" followed by k in 13 digits and the mobile phone 13000000000 + k.
// The last patient has exactly one visit, the last record of the case
// database; patient 1 has min(1000, (visits - 1) / 2) visits spread evenly
// over the file; every other visit belongs to one of the other patients,
// drawn at random.
#include <sqlite3.h>

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../bench_common.h"
#include "build_settings.h"
#include "databases.h"
#include "globals.h"
#include "startup.h"

namespace bench_data {

inline QString caseNumber(int patient) { return QStringLiteral("BL%1").arg(patient, 13, 10, QLatin1Char('0')); }
inline QString phone(int patient) { return QString::number(13000000000LL + patient); }

// One patient for about every 8.8 visits (100,000 patients at 880,000).
inline int patientsFor(int visits) { return std::max(3, int(visits / 8.8)); }

inline void sayMaking(int visits, int patients, const char* what)
{
    std::printf("%d visits, %d patients: making %s (not timed) ...\n", visits, patients, what);
    std::fflush(stdout);
}

// Points the program-wide paths at the folder, makes the folders, the ten
// databases and the default settings file as a first start does, and
// closes the databases again.
inline void makeRunDirectory(const QString& dir)
{
    globals::init_globals();
    globals::use_run_directory(dir);
    auto& st = globals::state();
    st.screen_dpi = 96;
    for (const QString& folder : {st.data_folder_path, st.resource_folder_path, st.phrase_folder_path})
        QDir().mkpath(folder);
    create_missing_record_databases();
    write_default_print_settings();
    recorddb::db_close_all();
}

// A bare connection to one of the run directory's databases, with the key.
class Bare {
public:
    explicit Bare(const QString& alias, bool readOnly = false)
    {
        const QString file = databases::path_of(databases::by_alias(alias));
        if (sqlite3_open_v2(file.toUtf8().constData(), &m_db, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE,
                            nullptr)
            != SQLITE_OK)
            fail("cannot open a database file");
        const QByteArray key = build_settings::database_password().toUtf8();
        sqlite3_key(m_db, key.constData(), int(key.size()));
        exec("SELECT count(*) FROM sqlite_master");
    }
    ~Bare() { sqlite3_close(m_db); }
    Bare(const Bare&) = delete;
    Bare& operator=(const Bare&) = delete;

    sqlite3* get() const { return m_db; }
    void exec(const char* sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(sqlite3_errmsg(m_db));
    }
    sqlite3_stmt* prepare(const QByteArray& sql)
    {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &s, nullptr) != SQLITE_OK)
            fail(sqlite3_errmsg(m_db));
        return s;
    }

private:
    sqlite3* m_db = nullptr;
};

inline QByteArray insertSql(int fieldCount)
{
    QByteArray sql = "INSERT INTO records(recno, deleted";
    QByteArray values = ") VALUES(?1, 0";
    for (int f = 1; f <= fieldCount; ++f) {
        sql += ", f" + QByteArray::number(f);
        values += ", ?" + QByteArray::number(f + 1);
    }
    return sql + values + ')';
}

// Texts in UTF-8, made once and bound without copying.
struct Texts {
    std::vector<QByteArray> items;
    const QByteArray& pick(QRandomGenerator& r) const { return items[r.bounded(quint32(items.size()))]; }
};

inline Texts variants(const char* const* phrases, int phraseCount, int perText, int count, QRandomGenerator& r)
{
    Texts t;
    for (int i = 0; i < count; ++i) {
        QString text;
        for (int k = 0; k < perText; ++k)
            text += QString::fromUtf8(phrases[r.bounded(quint32(phraseCount))]);
        t.items.push_back(text.toUtf8());
    }
    return t;
}

inline void bindText(sqlite3_stmt* s, int index, const QByteArray& utf8)
{
    sqlite3_bind_text(s, index, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
}

inline void step(sqlite3_stmt* s)
{
    if (sqlite3_step(s) != SQLITE_DONE)
        fail("an insert failed");
    sqlite3_reset(s);
}

// Fills 数据1 with the patients (of the run directory made above).
inline void addPatients(int count)
{
    Bare db(s("数据1"));
    db.exec("PRAGMA synchronous=OFF");
    db.exec("BEGIN");
    sqlite3_stmt* insert = db.prepare(insertSql(11));
    QRandomGenerator r(20240305);
    static const char* const names[] = {"王伟", "李芳", "张娜", "刘秀英", "陈敏", "杨静", "黄丽", "赵强", "吴磊", "周军",
                                        "徐洋", "孙勇", "马艳", "朱杰", "胡娟", "欧阳涛", "司马明"};
    const QByteArray ethnic = s("汉族").toUtf8(), id = QByteArrayLiteral("420101198001011234"),
                     address = s("湖北省武汉市洪山区珞喻路100号").toUtf8(), job = s("教师").toUtf8(),
                     first = s("偏头痛").toUtf8();
    std::vector<QByteArray> nameBytes;
    for (const char* n : names)
        nameBytes.push_back(QByteArray(n));
    for (int k = 1; k <= count; ++k) {
        const QByteArray caseNo = caseNumber(k).toUtf8(), mobile = phone(k).toUtf8();
        sqlite3_bind_int(insert, 1, k);
        bindText(insert, 2, nameBytes[r.bounded(quint32(nameBytes.size()))]);
        sqlite3_bind_int(insert, 3, int(r.bounded(2u)));
        sqlite3_bind_int(insert, 4, 1 + int(r.bounded(95u)));
        bindText(insert, 5, ethnic);
        sqlite3_bind_int(insert, 6, int(r.bounded(5u)));
        bindText(insert, 7, mobile);
        bindText(insert, 8, id);
        bindText(insert, 9, address);
        bindText(insert, 10, job);
        bindText(insert, 11, caseNo);
        bindText(insert, 12, first);
        step(insert);
    }
    sqlite3_finalize(insert);
    db.exec("COMMIT");
}

// Fills 数据2 with the visits of the patients, about 1.2 KB of text each.
inline void addVisits(int count, int patients)
{
    Bare db(s("数据2"));
    db.exec("PRAGMA synchronous=OFF");
    db.exec("PRAGMA cache_size=-65536");
    db.exec("BEGIN");
    sqlite3_stmt* insert = db.prepare(insertSql(14));
    QRandomGenerator r(20240306);
    static const char* const words[] = {
        "咳嗽", "发热三天，", "咽痛伴鼻塞，", "夜间加重，", "无明显诱因，", "食欲减退，", "睡眠尚可，", "大便偏干，",
        "舌红苔薄黄，", "脉浮数。", "腰背酸痛，", "活动受限，", "晨起口苦，", "头晕乏力，", "血压130/85mmHg，",
        "体温38.2℃，", "双肺呼吸音粗，", "未闻及干湿啰音。", "既往体健，", "否认药物过敏史。"};
    constexpr int n = int(std::size(words));
    const Texts complaint = variants(words, n, 4, 97, r), illness = variants(words, n, 18, 97, r),
                exam = variants(words, n, 10, 97, r), history = variants(words, n, 4, 97, r),
                diagnosis = variants(words, n, 2, 97, r), principle = variants(words, n, 4, 97, r),
                prescription = variants(words, n, 14, 97, r), note = variants(words, n, 3, 97, r),
                remark = variants(words, n, 2, 97, r);
    const QByteArray physician = s("李医师").toUtf8();
    if (patients < 3 || count < 3)
        fail("at least three patients and three visits");
    const int heavy = std::min(1000, (count - 1) / 2);
    const int stride = heavy > 0 ? std::max(1, (count - 1) / heavy) : 1;
    int heavyAdded = 0;
    const QDateTime start(QDate(2010, 1, 1), QTime(8, 0, 0));
    for (int rec = 1; rec <= count; ++rec) {
        int patient = 2 + int(r.bounded(quint32(patients - 2)));  // 2 .. patients - 1
        if (rec == count) {
            patient = patients;  // the one visit of the last patient
        } else if (heavyAdded < heavy && rec % stride == 0) {
            patient = 1;  // patient 1's visits, spread out
            ++heavyAdded;
        }
        const QByteArray number = ("ZL" + QByteArray::number(rec));
        const QByteArray time = start.addSecs(qint64(rec) * 600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
        const QByteArray caseNo = caseNumber(patient).toUtf8();
        sqlite3_bind_int(insert, 1, rec);
        bindText(insert, 2, number);
        bindText(insert, 3, complaint.pick(r));
        bindText(insert, 4, illness.pick(r));
        bindText(insert, 5, exam.pick(r));
        bindText(insert, 6, history.pick(r));
        bindText(insert, 7, diagnosis.pick(r));
        bindText(insert, 8, principle.pick(r));
        bindText(insert, 9, prescription.pick(r));
        bindText(insert, 10, note.pick(r));
        bindText(insert, 11, remark.pick(r));
        bindText(insert, 12, physician);
        bindText(insert, 13, time);
        bindText(insert, 14, caseNo);
        sqlite3_bind_int(insert, 15, 1 + int(r.bounded(95u)));
        step(insert);
    }
    sqlite3_finalize(insert);
    db.exec("COMMIT");
}

// One physician in 数据3, as a clinic's data folder has.
inline void addPhysician()
{
    Bare physicians(s("数据3"));
    physicians.exec("INSERT INTO records(recno, deleted, f1, f2, f3, f4, f5, f6) "
                    "VALUES(1, 0, '张医生', 0, '13800000000', '01', '', '')");
}

// A run directory (made as above) with the visits, one patient for about
// every 8.8 of them, and one physician.
inline void makeClinic(const QString& dir, int visits, const char* what)
{
    const int patients = patientsFor(visits);
    sayMaking(visits, patients, what);
    makeRunDirectory(dir);
    addPatients(patients);
    addVisits(visits, patients);
    addPhysician();
}

// The patient's rows by a bare query: through the index on the field, or
// reading the whole table (NOT INDEXED); best of runs, each on a connection
// of its own, so that SQLite's page cache starts empty as after a start.
inline double bareRows(const QString& alias, int field, const QString& value, bool indexed, int runs, int* rowsFound)
{
    const QByteArray sql = "SELECT * FROM records " + QByteArray(indexed ? "" : "NOT INDEXED ") + "WHERE f"
        + QByteArray::number(field) + " = ?1 ORDER BY recno";
    const QByteArray v = value.toUtf8();
    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
        Bare db(alias, true);
        sqlite3_stmt* s = db.prepare(sql);
        QElapsedTimer t;
        t.start();
        bindText(s, 1, v);
        int rows = 0;
        qint64 bytes = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < sqlite3_column_count(s); ++c)
                bytes += sqlite3_column_bytes(s, c);
        }
        best = std::min(best, seconds(t));
        sqlite3_finalize(s);
        *rowsFound = bytes > 0 ? rows : 0;
    }
    return best;
}

}  // namespace bench_data
