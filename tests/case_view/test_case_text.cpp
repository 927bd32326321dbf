// The case view's case text and the case report's thirteen texts, made from
// records and settings without a window: every piece of the header and the
// visit block, every switch of the report, both variants, and the walks over
// the patient and case databases.
#include <QHash>
#include <QtTest>

#include "case_fixture.h"
#include "case_view/case_text.h"
#include "fake_services.h"
#include "text/date_time_text.h"
#include "text/gbk.h"

using case_fixture::Databases;
using case_fixture::Patient;
using case_fixture::Visit;
using testing_support::FakeServices;
using testing_support::ProgramExit;
namespace pos = case_text::report_position;

namespace {

const QString kHeaderAll = QStringLiteral(
    "仁心诊所患者病例信息\r\n患者个人信息：\r\n\r\n姓名：张三\r\n性别：男\r\n患者当前年龄：45\r\n名族：汉族\r\n"
    "婚姻状况：已婚\r\n手机号：13800000000\r\n身份证号：110101198001011234\r\n家庭住址：北京市东城区\r\n职业：教师\r\n"
    "\r\n患者病例信息\r\n");

// Expected visit block for the default Visit. Unlike the report, every field has a title line, and
// multi-line fields such as the prescription keep their inner CRLFs. The block ends with an extra
// CRLF, so blocks that follow one another are split by an empty line. Other tests use it as a
// template and swap in a different number or date with replace.
const QString kBlock = QStringLiteral(
    "诊疗号：ZL01\r\n就诊日期：2024年3月5日9时7分\r\n病例登记年龄：44\r\n主诉：\r\n咳嗽三天\r\n现病史：\r\n三天前受凉\r\n"
    "体格检查：\r\n体温38℃\r\n既往史：\r\n无\r\n诊断：\r\n上呼吸道感染\r\n治疗原则：\r\n疏风解表\r\n处方/处置：\r\n"
    "银翘散\r\n水煎服\r\n医生批注：\r\n多饮水\r\n备注：\r\n三日后复诊\r\n诊疗医师：\r\n李医师\r\n\r\n");

// The report's parts of the standard visit with every switch on, by the
// switch that governs each ("" for the age line, which has none).
const QList<std::pair<QString, QString>>& reportSegments()
{
    // Static, so the list is built once and the returned reference stays valid. The order is the
    // report's output order, which expectedParts relies on when it concatenates. Labelled lines
    // here use a full-width colon followed by a space, unlike the visit block.
    static const QList<std::pair<QString, QString>> segments = {
        {QStringLiteral("诊疗号"), QStringLiteral("诊疗号： ZL01\r\n")},
        {QStringLiteral("就诊日期"), QStringLiteral("就诊日期： 2024年3月5日9时7分\r\n")},
        {QString(), QStringLiteral("就诊年龄：44\r\n")},
        {QStringLiteral("主诉"), QStringLiteral("【主诉】\r\n咳嗽三天\r\n")},
        {QStringLiteral("现病史"), QStringLiteral("【现病史】\r\n三天前受凉\r\n")},
        {QStringLiteral("体格检查"), QStringLiteral("【体格检查】\r\n体温38℃\r\n")},
        {QStringLiteral("既往史"), QStringLiteral("【既往史】\r\n无\r\n")},
        {QStringLiteral("诊断"), QStringLiteral("【诊断】\r\n上呼吸道感染\r\n")},
        {QStringLiteral("治疗原则"), QStringLiteral("【治疗原则】\r\n疏风解表\r\n")},
        {QStringLiteral("处方"), QStringLiteral("【处方】\r\n银翘散\r\n水煎服\r\n")},
        {QStringLiteral("医生批注"), QStringLiteral("【医生批注】\r\n多饮水\r\n")},
        {QStringLiteral("备注"), QStringLiteral("【备注】\r\n三日后复诊\r\n")},
        {QStringLiteral("诊疗医师"), QStringLiteral("诊疗医师： 李医师\r\n\r\n")},
    };
    return segments;
}

// The expected parts without the switched-off one; the single-visit report
// never has the 诊疗号 and age lines.
QString expectedParts(bool allVisits, const QString& off = QString())
{
    // Example: expectedParts(false, "主诉") drops the age line, the 诊疗号 line and the 主诉 part,
    // leaving 10 of the 13 segments.
    QString out;
    for (const auto& [key, text] : reportSegments()) {
        // The single-visit variant skips the keyless age line and the 诊疗号 line.
        if (!allVisits && (key.isEmpty() || key == QStringLiteral("诊疗号")))
            continue;
        // The isEmpty test keeps a default `off` from matching the age line's empty key, so the
        // age line can never be switched off here.
        if (!off.isEmpty() && key == off)
            continue;
        out += text;
    }
    return out;
}

// Settings from a table instead of the file; counts the reads.
struct Settings {
    // Keys are built as section + '/' + key, so each lookup from the reader matches what set()
    // stored.
    QHash<QString, QString> values;  // "section/key" -> value; missing keys read empty
    // Bumped on every lookup, including lookups of missing keys.
    int reads = 0;
    // Starts with every switch that case_fixture::allSwitchesOn supplies, so tests only need to
    // turn single switches off.
    Settings()
    {
        for (const auto& [key, value] : case_fixture::allSwitchesOn())
            set(key, value);
    }
    // The default section is the print-content one; the clinic-name test passes another section
    // explicitly.
    void set(const QString& key, const QString& value, const QString& section = QStringLiteral("打印内容"))
    {
        values.insert(section + QLatin1Char('/') + key, value);
    }
    // Only removes keys in the print-content section; a removed key then reads as an empty QString
    // through QHash::value.
    void remove(const QString& key) { values.remove(QStringLiteral("打印内容/") + key); }
    case_text::SettingReader reader()
    {
        // Captures this, so the Settings object must outlive every call of the reader. Changes
        // made after reader() is called are still seen, and every copy of the reader shares one
        // counter.
        return [this](const QString& section, const QString& key) {
            ++reads;
            return values.value(section + QLatin1Char('/') + key);
        };
    }
};

QVariantList patientValues(const Patient& p) { return p.values(); }

// Both texts compared as Unicode and as the GBK bytes the platform carries.
#define COMPARE_BYTES(actual, expected)                                                                            \
    do {                                                                                                           \
        QCOMPARE(actual, expected);                                                                                \
        QCOMPARE(gbk::encode(actual), gbk::encode(expected));                                                      \
    } while (0)

}  // namespace

// Each slot that touches records first builds its own Databases fixture and checks db.ok(). A
// FakeServices object is held in those slots so the message boxes they raise are recorded in
// fake.messages.
class TestCaseText : public QObject {
    Q_OBJECT

private slots:
    // --- table A: the patient header -----------------------------------------

    void headerAllVisits()
    {
        // The clinic short name is prefixed to the first line, and the all-visits variant labels
        // the age as the current age.
        COMPARE_BYTES(case_text::patient_header(QStringLiteral("仁心诊所"), patientValues(Patient()), true), kHeaderAll);
    }

    void headerOneVisitAndNoShortName()
    {
        // Derived from the all-visits header: the age label is swapped, then mid() drops the four
        // characters of the short name. The result is what an empty short name with one visit
        // yields.
        const QString expected = QString(kHeaderAll).replace(QStringLiteral("患者当前年龄："), QStringLiteral("年龄："))
                                     .mid(QStringLiteral("仁心诊所").size());
        COMPARE_BYTES(case_text::patient_header(QString(), patientValues(Patient()), false), expected);
        // Checks the derived expectation itself, so a slip in replace or mid cannot leave the
        // comparison vacuous.
        QVERIFY(expected.startsWith(QStringLiteral("患者病例信息\r\n患者个人信息：")));
    }

    void headerSexAndMaritalStatus_data()
    {
        QTest::addColumn<int>("sex");
        QTest::addColumn<int>("marital");
        QTest::addColumn<QString>("sexLine");
        QTest::addColumn<QString>("maritalLine");
        // In these rows sex 0 prints 男, while 1, 2 and -1 all print 女. Marital status 0 to 3 have
        // their own words, and 4 and 7 both print 其他.
        QTest::newRow("男 未婚") << 0 << 0 << "性别：男\r\n" << "婚姻状况：未婚\r\n";
        QTest::newRow("女 已婚") << 1 << 1 << "性别：女\r\n" << "婚姻状况：已婚\r\n";
        QTest::newRow("2 离异") << 2 << 2 << "性别：女\r\n" << "婚姻状况：离异\r\n";
        QTest::newRow("丧偶") << 0 << 3 << "性别：男\r\n" << "婚姻状况：丧偶\r\n";
        QTest::newRow("4 其他") << 0 << 4 << "性别：男\r\n" << "婚姻状况：其他\r\n";
        QTest::newRow("7 其他") << -1 << 7 << "性别：女\r\n" << "婚姻状况：其他\r\n";
    }

    void headerSexAndMaritalStatus()
    {
        QFETCH(int, sex);
        QFETCH(int, marital);
        QFETCH(QString, sexLine);
        QFETCH(QString, maritalLine);
        Patient p;
        p.sex = sex;
        p.maritalStatus = marital;
        // Only sex and marital status differ from the default patient; the rest of the header is
        // left as it is.
        const QString header = case_text::patient_header(QString(), p.values(), true);
        // Each line is checked together with its neighbours so it must also sit in the right
        // place. On failure, QVERIFY2 prints the whole header.
        QVERIFY2(header.contains(QStringLiteral("姓名：张三\r\n") + sexLine + QStringLiteral("患者当前年龄：")),
                 qPrintable(header));
        QVERIFY2(header.contains(QStringLiteral("名族：汉族\r\n") + maritalLine + QStringLiteral("手机号：")),
                 qPrintable(header));
    }

    // --- table B: the visit block --------------------------------------------

    void visitBlock()
    {
        COMPARE_BYTES(case_text::visit_block(Visit().values()), kBlock);
    }

    void emptyFieldsKeepTheirTitles()
    {
        const Visit full;
        // Clears every text field and sets the age to zero, but leaves the time, so the date line
        // still carries a value.
        Visit v;
        v.number.clear();
        v.complaint.clear();
        v.illness.clear();
        v.examination.clear();
        v.history.clear();
        v.diagnosis.clear();
        v.principle.clear();
        v.prescription.clear();
        v.note.clear();
        v.remark.clear();
        v.physician.clear();
        v.age = 0;
        // The block keeps every title and leaves an empty line under each empty field; age 0
        // prints as "0".
        COMPARE_BYTES(case_text::visit_block(v.values()),
                      QStringLiteral("诊疗号：\r\n就诊日期：2024年3月5日9时7分\r\n病例登记年龄：0\r\n主诉：\r\n\r\n现病史：\r\n\r\n"
                                     "体格检查：\r\n\r\n既往史：\r\n\r\n诊断：\r\n\r\n治疗原则：\r\n\r\n处方/处置：\r\n\r\n"
                                     "医生批注：\r\n\r\n备注：\r\n\r\n诊疗医师：\r\n\r\n\r\n"));
    }

    // --- the report's visit parts --------------------------------------------

    void reportAllSwitchesOn_data()
    {
        QTest::addColumn<bool>("allVisits");
        QTest::addColumn<QString>("expected");
        // The full text is spelled out literally here, so that reportAllSwitchesOn can check it
        // against the segment table.
        QTest::newRow("all visits") << true << QStringLiteral(
            "诊疗号： ZL01\r\n就诊日期： 2024年3月5日9时7分\r\n就诊年龄：44\r\n【主诉】\r\n咳嗽三天\r\n【现病史】\r\n三天前受凉\r\n"
            "【体格检查】\r\n体温38℃\r\n【既往史】\r\n无\r\n【诊断】\r\n上呼吸道感染\r\n【治疗原则】\r\n疏风解表\r\n"
            "【处方】\r\n银翘散\r\n水煎服\r\n【医生批注】\r\n多饮水\r\n【备注】\r\n三日后复诊\r\n诊疗医师： 李医师\r\n\r\n");
        // The single-visit text lacks the 诊疗号 and age lines but is otherwise identical.
        QTest::newRow("one visit") << false << QStringLiteral(
            "就诊日期： 2024年3月5日9时7分\r\n【主诉】\r\n咳嗽三天\r\n【现病史】\r\n三天前受凉\r\n"
            "【体格检查】\r\n体温38℃\r\n【既往史】\r\n无\r\n【诊断】\r\n上呼吸道感染\r\n【治疗原则】\r\n疏风解表\r\n"
            "【处方】\r\n银翘散\r\n水煎服\r\n【医生批注】\r\n多饮水\r\n【备注】\r\n三日后复诊\r\n诊疗医师： 李医师\r\n\r\n");
    }

    void reportAllSwitchesOn()
    {
        QFETCH(bool, allVisits);
        QFETCH(QString, expected);
        Settings settings;
        COMPARE_BYTES(case_text::report_visit_parts(Visit().values(), allVisits, settings.reader()), expected);
        // Guards the segment table, which the switch-off tests use to build every expectation.
        QCOMPARE(expectedParts(allVisits), expected);  // the segment table agrees with the literal text
    }

    void reportEachSwitchOff_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("allVisits");
        // For each of the 12 keyed segments there are two values times two variants, giving 48
        // rows plus the four written by hand below. For 诊疗号 in the one variant the expected text
        // equals the all-on text, because that line is absent anyway.
        for (const auto& [key, text] : reportSegments()) {
            if (key.isEmpty())
                continue;
            for (const bool all : {true, false}) {
                const char* variant = all ? "all" : "one";
                QTest::addRow("%s 0 %s", qPrintable(key), variant) << key << QStringLiteral("0") << all;
                // A null QString marks the row as one that removes the key rather than setting it.
                QTest::addRow("%s missing %s", qPrintable(key), variant) << key << QString() << all;
            }
        }
        // Anything but exactly "1" is off.
        QTest::newRow("trailing blank") << QStringLiteral("主诉") << QStringLiteral("1 ") << true;
        QTest::newRow("leading blank") << QStringLiteral("诊断") << QStringLiteral(" 1") << false;
        QTest::newRow("a word") << QStringLiteral("备注") << QStringLiteral("是") << true;
        QTest::newRow("11") << QStringLiteral("诊疗医师") << QStringLiteral("11") << true;
    }

    void reportEachSwitchOff()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, allVisits);
        Settings settings;
        // isNull, not isEmpty, separates the rows that remove the key from those that set a value.
        if (value.isNull())
            settings.remove(key);
        else
            settings.set(key, value);
        COMPARE_BYTES(case_text::report_visit_parts(Visit().values(), allVisits, settings.reader()),
                      expectedParts(allVisits, key));
    }

    // A switched-on part with an empty field prints nothing, not even its
    // title; the 诊疗号, date and physician lines print their labels.
    void reportEmptyFieldsWithSwitchOn()
    {
        // The age is left at its default, so the all-visits report still prints the age line with
        // 44.
        Visit v;
        v.number.clear();
        v.complaint.clear();
        v.illness.clear();
        v.examination.clear();
        v.history.clear();
        v.diagnosis.clear();
        v.principle.clear();
        v.prescription.clear();
        v.note.clear();
        v.remark.clear();
        v.physician.clear();
        Settings settings;
        // Only the date, age and physician lines survive, with the 诊疗号 line showing just its
        // label. The physician line keeps its trailing blank line.
        COMPARE_BYTES(case_text::report_visit_parts(v.values(), true, settings.reader()),
                      QStringLiteral("诊疗号： \r\n就诊日期： 2024年3月5日9时7分\r\n就诊年龄：44\r\n诊疗医师： \r\n\r\n"));
        // The one-visit variant drops the 诊疗号 and age lines as usual.
        COMPARE_BYTES(case_text::report_visit_parts(v.values(), false, settings.reader()),
                      QStringLiteral("就诊日期： 2024年3月5日9时7分\r\n诊疗医师： \r\n\r\n"));
    }

    void reportRemarkTitle_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("expectedRemark");
        // Only exactly "0" keeps the 【备注】 title. "1", a missing key and "0 " print the remark text
        // without a title.
        QTest::newRow("0") << "0" << "【备注】\r\n三日后复诊\r\n";
        QTest::newRow("1") << "1" << "三日后复诊\r\n";
        QTest::newRow("missing") << QString() << "三日后复诊\r\n";
        QTest::newRow("0 with a blank") << "0 " << "三日后复诊\r\n";
    }

    void reportRemarkTitle()
    {
        QFETCH(QString, type);
        QFETCH(QString, expectedRemark);
        Settings settings;
        if (type.isNull())
            settings.remove(QStringLiteral("备注标题类型"));
        else
            settings.set(QStringLiteral("备注标题类型"), type);
        // Starts from the one-visit parts and replaces only the remark segment.
        const QString expected = QString(expectedParts(false))
                                     .replace(QStringLiteral("【备注】\r\n三日后复诊\r\n"), expectedRemark);
        COMPARE_BYTES(case_text::report_visit_parts(Visit().values(), false, settings.reader()), expected);
    }

    void reportPrescriptionTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expectedLine");
        // A missing title key leaves an empty line where the 【处方】 title line was. A set title is
        // printed exactly as given, blanks kept.
        QTest::newRow("missing: an empty title line") << QString() << "\r\n";
        QTest::newRow("own title, as it stands") << " 处置： " << " 处置： \r\n";
    }

    void reportPrescriptionTitle()
    {
        QFETCH(QString, title);
        QFETCH(QString, expectedLine);
        Settings settings;
        if (title.isNull())
            settings.remove(QStringLiteral("处方处治标题"));
        else
            settings.set(QStringLiteral("处方处治标题"), title);
        // Only the title line is replaced; the prescription lines beneath it stay.
        const QString expected = QString(expectedParts(true)).replace(QStringLiteral("【处方】\r\n"), expectedLine);
        COMPARE_BYTES(case_text::report_visit_parts(Visit().values(), true, settings.reader()), expected);
    }

    // The settings are read anew for every visit.
    void switchesReadPerVisit()
    {
        Settings settings;
        case_text::report_visit_parts(Visit().values(), true, settings.reader());
        const int once = settings.reads;
        // A single call does at least 12 lookups.
        QVERIFY(once >= 12);
        case_text::report_visit_parts(Visit().values(), true, settings.reader());
        // A second call doubles the count, so nothing is cached between calls of
        // report_visit_parts.
        QCOMPARE(settings.reads, 2 * once);
    }

    // --- the walks over the databases -----------------------------------------

    void caseTextAllVisitsInRecordOrder()
    {
        Databases db;
        QVERIFY(db.ok());
        FakeServices fake;
        Patient other;
        // A second patient, recorded before BL001, whose visit must not appear in BL001's text.
        other.caseNumber = QStringLiteral("BL002");
        other.name = QStringLiteral("王五");
        QVERIFY(Databases::add(other));
        QVERIFY(Databases::add(Patient()));
        Visit later;
        later.time = QDateTime(QDate(2024, 5, 1), QTime(0, 0, 0));
        later.number = QStringLiteral("ZL02");
        Visit foreign;
        foreign.caseNumber = QStringLiteral("BL002");
        foreign.number = QStringLiteral("ZL99");
        // Record order, not time order: the later visit is recorded first.
        QVERIFY(Databases::add(later));
        QVERIFY(Databases::add(foreign));
        QVERIFY(Databases::add(Visit()));

        const QList<QDateTime> times = case_text::visit_times(QStringLiteral("BL001"));
        // The times come back in record order, and the BL002 visit is skipped.
        QCOMPARE(times, (QList<QDateTime>{later.time, Visit().time}));

        int shown = 77;
        const std::optional<QString> text =
            case_text::build_case_text(QStringLiteral("BL001"), 0, QStringLiteral("全部病例记录"),
                                       QStringLiteral("仁心诊所"), &shown);
        QVERIFY(text);
        // Midnight prints as the date alone, "2024年5月1日", while 9:07 prints as "2024年3月5日9时7分".
        const QString laterBlock = QString(kBlock)
                                       .replace(QStringLiteral("ZL01"), QStringLiteral("ZL02"))
                                       .replace(QStringLiteral("2024年3月5日9时7分"), QStringLiteral("2024年5月1日"));
        COMPARE_BYTES(*text, kHeaderAll + laterBlock + kBlock);
        QCOMPARE(shown, 77);  // all visits leave the shown visit alone
        // After the walk, the case-record database (数据2) is left current.
        QCOMPARE(recorddb::db_current_alias(), QStringLiteral("数据2"));
    }

    void caseTextOneVisit()
    {
        Databases db;
        QVERIFY(db.ok());
        FakeServices fake;
        QVERIFY(Databases::add(Patient()));
        Visit first;
        first.time = QDateTime(QDate(2023, 1, 2), QTime(10, 30, 15));
        QVERIFY(Databases::add(first));
        QVERIFY(Databases::add(Visit()));
        int shown = 0;
        const std::optional<QString> text = case_text::build_case_text(
            QStringLiteral("BL001"), 2, QStringLiteral("2024年3月5日9时7分"), QStringLiteral("仁心诊所"), &shown);
        QVERIFY(text);
        // In one-visit mode the header's age label has no 当前 prefix.
        const QString header = QString(kHeaderAll).replace(QStringLiteral("患者当前年龄："), QStringLiteral("年龄："));
        COMPARE_BYTES(*text, header + kBlock);
        // The shown visit is reported as that visit's record number.
        QCOMPARE(shown, 2);
        QCOMPARE(recorddb::db_current_alias(), QStringLiteral("数据2"));
        // The cursor is left on the shown visit.
        QCOMPARE(recorddb::db_get_record_number(), 2);
    }

    // Two visits at the same time: either entry shows the first in record
    // order.
    void sameTimeShowsTheFirst()
    {
        Databases db;
        QVERIFY(db.ok());
        FakeServices fake;
        QVERIFY(Databases::add(Patient()));
        Visit a, b;
        a.number = QStringLiteral("第一次");
        b.number = QStringLiteral("第二次");
        QVERIFY(Databases::add(a));
        QVERIFY(Databases::add(b));
        QCOMPARE(case_text::visit_times(QStringLiteral("BL001")), (QList<QDateTime>{a.time, b.time}));
        int shown = 0;
        // Asks for the second entry, but its time matches both visits, so the first one in record
        // order wins.
        const auto text = case_text::build_case_text(QStringLiteral("BL001"), 2, QStringLiteral("2024年3月5日9时7分"),
                                                     QString(), &shown);
        QVERIFY(text);
        QVERIFY(text->contains(QStringLiteral("诊疗号：第一次")));
        QVERIFY(!text->contains(QStringLiteral("第二次")));
        // Record 1 is shown even though index 2 was passed.
        QCOMPARE(shown, 1);
    }

    // The patient's case records are those whose 病例号 is exactly his, a
    // marked one too (a find passes over no mark), in record order; 数据2
    // is left where a walk of one find per visit ends.  The patient record
    // is the one whose 病例号 is exactly his.
    void visitsAreThoseOfTheExactCaseNumber_data()
    {
        // A trailing "*" in this data makes the loop below delete that record right after adding
        // it.
        QTest::addColumn<QStringList>("caseNumbers");  // of records 1.., "*" after a marked one
        QTest::addColumn<QList<int>>("visits");        // the patient's record numbers
        QTest::addColumn<int>("walkEnd");              // 数据2's current record afterwards

        QTest::newRow("copies among near ones")
            << QStringList{"BL001", "bl001", "BL001 ", " BL001", "BL001*", "ＢＬ００１", "BL0011", "BL001", "BL00"}
            << QList<int>{1, 5, 8} << 9;
        // The only visit is the last record, so the walk ends on it.
        QTest::newRow("the last record is a visit") << QStringList{"BL002", "BL001"} << QList<int>{2} << 2;
        // With no exact match, the walk ends on record 1.
        QTest::newRow("no visit") << QStringList{"BL002", "bl001"} << QList<int>{} << 1;
        QTest::newRow("every record, a marked one among them")
            << QStringList{"BL001", "BL001*", "BL001"} << QList<int>{1, 2, 3} << 3;
    }

    void visitsAreThoseOfTheExactCaseNumber()
    {
        QFETCH(QStringList, caseNumbers);
        QFETCH(QList<int>, visits);
        QFETCH(int, walkEnd);
        Databases db;
        QVERIFY(db.ok());
        FakeServices fake;
        Databases::switchesOn();
        // Decoy patients carry near-miss case numbers and the name 别人. Picking the wrong patient
        // record would change the name in the header and in the report.
        for (const char* number : {"bl001", "BL001 ", "BL001", "BL0011"}) {
            Patient p;
            p.caseNumber = QString::fromUtf8(number);
            if (p.caseNumber != QStringLiteral("BL001"))
                p.name = QStringLiteral("别人");
            QVERIFY(Databases::add(p));
        }
        const QDateTime base(QDate(2024, 1, 1), QTime(8, 0, 0));
        QList<Visit> records;
        // Visit n gets number ZLn and a time n days after the base. Each listed time is therefore
        // unique and points back to record n.
        for (int n = 1; n <= caseNumbers.size(); ++n) {
            Visit v;
            v.caseNumber = caseNumbers[n - 1];
            const bool marked = v.caseNumber.endsWith(u'*');
            v.caseNumber.remove(u'*');
            v.number = QStringLiteral("ZL%1").arg(n);
            v.time = base.addDays(n);
            QVERIFY(Databases::add(v));
            // Deleted right after it is added, so the mark falls on this visit's record.
            if (marked)
                QVERIFY(recorddb::db_delete());
            records.append(v);
        }

        QList<QDateTime> times;
        QString blocks, reportParts;
        // Builds the expected times, blocks and 诊疗号 report lines from the listed record numbers
        // only, in order.
        for (int n : visits) {
            times.append(records[n - 1].time);
            blocks += case_text::visit_block(records[n - 1].values());
            reportParts += QStringLiteral("诊疗号： ZL%1\r\n").arg(n);
        }
        QCOMPARE(case_text::visit_times(QStringLiteral("BL001")), times);
        QCOMPARE(recorddb::db_current_alias(), QStringLiteral("数据2"));
        QCOMPARE(recorddb::db_get_record_number(), walkEnd);

        const std::optional<QString> text = case_text::build_case_text(
            QStringLiteral("BL001"), 0, QStringLiteral("全部病例记录"), QStringLiteral("仁心诊所"), nullptr);
        QVERIFY(text);
        COMPARE_BYTES(*text, kHeaderAll + blocks);
        QCOMPARE(recorddb::db_get_record_number(), walkEnd);

        // Visits read beforehand and passed as the last argument give the same text and leave the
        // cursor at the same place.
        const case_text::Visits read = case_text::read_visits(QStringLiteral("BL001"));
        const std::optional<QString> fromRead = case_text::build_case_text(
            QStringLiteral("BL001"), 0, QStringLiteral("全部病例记录"), QStringLiteral("仁心诊所"), nullptr, &read);
        QVERIFY(fromRead);
        COMPARE_BYTES(*fromRead, *text);
        QCOMPARE(recorddb::db_current_alias(), QStringLiteral("数据2"));
        QCOMPARE(recorddb::db_get_record_number(), walkEnd);

        Settings settings;
        const auto report = case_text::compose_case_report(QStringLiteral("BL001"), 0, QStringLiteral("全部病例记录"),
                                                           QString(), settings.reader());
        QVERIFY(report);
        QCOMPARE((*report)[pos::patient_name], QStringLiteral("张三"));
        QString numbers;
        // Keeps only the 诊疗号 lines of the report, to check which visits are included and in what
        // order.
        for (const QString& line : (*report)[pos::medical_history].split(QStringLiteral("\r\n")))
            if (line.startsWith(QStringLiteral("诊疗号： ")))
                numbers += line + QStringLiteral("\r\n");
        QCOMPARE(numbers, reportParts);
        QCOMPARE(recorddb::db_get_record_number(), walkEnd);

        // Each listed time shows its own visit, the marked one too.
        for (int n : visits) {
            int shown = 0;
            QVERIFY(case_text::build_case_text(QStringLiteral("BL001"), 1, text::date_time_text(records[n - 1].time),
                                               QString(), &shown));
            QCOMPARE(shown, n);
            QCOMPARE(recorddb::db_get_record_number(), n);
        }
    }

    // A report reads its settings once, however many visits it has.
    void reportReadsItsSettingsOnce()
    {
        Databases db;
        QVERIFY(db.ok());
        FakeServices fake;
        QVERIFY(Databases::add(Patient()));
        QVERIFY(Databases::add(Visit()));
        Settings one;
        // Reads with one visit are counted here, to compare with the ten-visit report below.
        QVERIFY(case_text::compose_case_report(QStringLiteral("BL001"), 0, QString(), QString(), one.reader()));
        for (int n = 0; n < 9; ++n)
            QVERIFY(Databases::add(Visit()));
        Settings ten;
        const auto texts = case_text::compose_case_report(QStringLiteral("BL001"), 0, QString(), QString(), ten.reader());
        QVERIFY(texts);
        QCOMPARE((*texts)[pos::medical_history], expectedParts(true).repeated(10));
        // The count does not grow with the visits, unlike repeated calls of report_visit_parts.
        QCOMPARE(ten.reads, one.reads);
    }

    void patientWithoutVisits()
    {
        Databases db;
        QVERIFY(db.ok());
        FakeServices fake;
        QVERIFY(Databases::add(Patient()));
        Visit foreign;
        foreign.caseNumber = QStringLiteral("BL002");
        // The only visit belongs to BL002, so BL001 has none.
        QVERIFY(Databases::add(foreign));
        QVERIFY(case_text::visit_times(QStringLiteral("BL001")).isEmpty());
        const auto text = case_text::build_case_text(QStringLiteral("BL001"), 0, QString(), QStringLiteral("仁心诊所"),
                                                     nullptr);
        QVERIFY(text);
        COMPARE_BYTES(*text, kHeaderAll);
        // The text is the header alone, ending after its last title line.
        QVERIFY(text->endsWith(QStringLiteral("患者病例信息\r\n")));
    }

    // A listed time that no visit has any more: nothing is shown and the
    // shown visit stays.
    void visitNoLongerAtItsTime_data()
    {
        QTest::addColumn<QString>("dateText");
        // Each row gives index 1 a date text that matches no visit time.
        QTest::newRow("another time") << "2024年3月5日9时8分";
        QTest::newRow("no date at all") << "全部病例记录";
        QTest::newRow("empty") << "";
    }

    void visitNoLongerAtItsTime()
    {
        QFETCH(QString, dateText);
        Databases db;
        QVERIFY(db.ok());
        FakeServices fake;
        QVERIFY(Databases::add(Patient()));
        QVERIFY(Databases::add(Visit()));
        int shown = 5;
        // Returns no text and leaves the shown visit untouched.
        QVERIFY(!case_text::build_case_text(QStringLiteral("BL001"), 1, dateText, QString(), &shown));
        QCOMPARE(shown, 5);
        Settings settings;
        QVERIFY(!case_text::compose_case_report(QStringLiteral("BL001"), 1, dateText, QString(), settings.reader()));
        // No message is raised, unlike when the patient record is missing.
        QVERIFY(fake.messages.isEmpty());
    }

    void patientMissingEndsTheProgram_data()
    {
        QTest::addColumn<bool>("report");
        QTest::addColumn<int>("index");
        QTest::newRow("case text, all") << false << 0;
        QTest::newRow("case text, one") << false << 1;
        QTest::newRow("report, all") << true << 0;
        QTest::newRow("report, one") << true << 1;
    }

    void patientMissingEndsTheProgram()
    {
        QFETCH(bool, report);
        QFETCH(int, index);
        Databases db;
        QVERIFY(db.ok());
        FakeServices fake;
        Patient other;
        // The only patient record is BL0011, which does not match BL001, while the visit does name
        // BL001.
        other.caseNumber = QStringLiteral("BL0011");  // no prefix match
        QVERIFY(Databases::add(other));
        QVERIFY(Databases::add(Visit()));
        Settings settings;
        if (report)
            QVERIFY_THROWS_EXCEPTION(ProgramExit, case_text::compose_case_report(QStringLiteral("BL001"), index,
                                                                                  QStringLiteral("2024年3月5日9时7分"),
                                                                                  QString(), settings.reader()));
        else
            QVERIFY_THROWS_EXCEPTION(ProgramExit, case_text::build_case_text(QStringLiteral("BL001"), index,
                                                                              QStringLiteral("2024年3月5日9时7分"),
                                                                              QString(), nullptr));
        // Both functions, with either index, raise exactly one error box and then throw
        // ProgramExit.
        QCOMPARE(fake.messages.size(), 1);
        QCOMPARE(fake.messages[0].text, QStringLiteral("未找到个人数据！"));
        QCOMPARE(fake.messages[0].title, QStringLiteral("错误"));
        QCOMPARE(fake.messages[0].icon, ui::Icon::Error);
    }

    // --- the thirteen texts -------------------------------------------------

    void reportTextsAllVisits()
    {
        Databases db;
        QVERIFY(db.ok());
        FakeServices fake;
        QVERIFY(Databases::add(Patient()));
        Visit second;
        second.time = QDateTime(QDate(2024, 4, 1), QTime(14, 0, 0));
        second.age = 45;
        // The first visit comes from the defaults. The second is at 14:00 with age 45, and its
        // date prints as "2024年4月1日14时".
        QVERIFY(Databases::add(Visit()));
        QVERIFY(Databases::add(second));
        Settings settings;
        settings.set(QStringLiteral("诊所名称"), QStringLiteral("仁心中医诊所"), QStringLiteral("诊所机构信息"));
        // The clinic name comes from its own section, and the print date is passed through as
        // given.
        const auto texts = case_text::compose_case_report(QStringLiteral("BL001"), 0, QStringLiteral("全部病例记录"),
                                                          QStringLiteral("2024年6月1日0时0分"), settings.reader());
        QVERIFY(texts);
        const case_text::ReportTexts expected = {
            QStringLiteral("仁心中医诊所患者病例报告单"), QStringLiteral("张三"), QStringLiteral("男"),
            QStringLiteral("13800000000"), QStringLiteral("见病例年龄。"), QStringLiteral("110101198001011234"),
            QStringLiteral("汉族"), QStringLiteral("北京市东城区"), QStringLiteral("教师"), QStringLiteral("已婚"),
            expectedParts(true)
                + QString(expectedParts(true))
                      .replace(QStringLiteral("2024年3月5日9时7分"), QStringLiteral("2024年4月1日14时"))
                      .replace(QStringLiteral("就诊年龄：44"), QStringLiteral("就诊年龄：45")),
            QStringLiteral("2024年6月1日0时0分"), QString()};
        // Compares the texts position by position, up to pos::count.
        for (int i = 0; i < pos::count; ++i)
            COMPARE_BYTES((*texts)[i], expected[i]);
    }

    void reportTextsOneVisit()
    {
        Databases db;
        QVERIFY(db.ok());
        FakeServices fake;
        Patient p;
        // Sex 2 prints 女 and marital status 7 prints 其他, as in the header rows.
        p.sex = 2;
        p.maritalStatus = 7;
        p.age = 99;  // the patient's own age is never used
        QVERIFY(Databases::add(p));
        Visit other;
        other.time = QDateTime(QDate(2024, 4, 1), QTime(14, 0, 0));
        QVERIFY(Databases::add(other));
        QVERIFY(Databases::add(Visit()));
        Settings settings;  // no 诊所名称
        const auto texts = case_text::compose_case_report(QStringLiteral("BL001"), 2, QStringLiteral("2024年3月5日9时7分"),
                                                          QStringLiteral(" 今天 "), settings.reader());
        QVERIFY(texts);
        // With no clinic name set, the title is only the fixed part.
        QCOMPARE((*texts)[pos::title], QStringLiteral("患者病例报告单"));
        QCOMPARE((*texts)[pos::sex], QStringLiteral("女"));
        QCOMPARE((*texts)[pos::marital_status], QStringLiteral("其他"));
        // The age comes from the shown visit (44), not from the patient record (99).
        QCOMPARE((*texts)[pos::age], QStringLiteral("44"));
        COMPARE_BYTES((*texts)[pos::medical_history], expectedParts(false));
        QCOMPARE((*texts)[pos::print_date], QStringLiteral(" 今天 "));  // as typed, blanks included
        QVERIFY((*texts)[pos::doctor_name].isEmpty());
    }

    void reportTextsPatientWithoutVisits()
    {
        Databases db;
        QVERIFY(db.ok());
        FakeServices fake;
        QVERIFY(Databases::add(Patient()));
        Settings settings;
        const auto texts =
            case_text::compose_case_report(QStringLiteral("BL001"), 0, QString(), QString(), settings.reader());
        QVERIFY(texts);
        // With no visits, the history text is empty, while the patient fields are still filled.
        QVERIFY((*texts)[pos::medical_history].isEmpty());
        QCOMPARE((*texts)[pos::patient_name], QStringLiteral("张三"));
        QCOMPARE((*texts)[pos::age], QStringLiteral("见病例年龄。"));
    }

    // The settings file as the report reads it: a missing file or key is
    // empty, and values compare as they stand.
    void settingsFromTheFile()
    {
        Databases db;
        QVERIFY(db.ok());
        // Reads from the fixture's settings file, where keys not present come back empty.
        const case_text::SettingReader read = case_text::settings_file_reader(globals::state().settings_ini_path);
        QVERIFY(read(QStringLiteral("打印内容"), QStringLiteral("主诉")).isEmpty());
        // With no switch in the file, only the age line prints, since it has no switch.
        QCOMPARE(case_text::report_visit_parts(Visit().values(), true, read), QStringLiteral("就诊年龄：44\r\n"));
        // The same reader sees the switches written afterwards, so the file is read at each
        // lookup, not when the reader is made.
        Databases::switchesOn();
        COMPARE_BYTES(case_text::report_visit_parts(Visit().values(), true, read), expectedParts(true));
    }
};

QTEST_MAIN(TestCaseText)
#include "test_case_text.moc"
