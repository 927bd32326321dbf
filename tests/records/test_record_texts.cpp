// The texts the record windows build without a window: the case number of a
// new patient, the visit time and the ethnic groups.
#include <QtTest>

#include "records/record_form.h"

namespace {
// Wraps UTF-8 literals so the Chinese expected texts compare as QString, whatever narrow encoding
// the compiler assumes.
QString s(const char* utf8) { return QString::fromUtf8(utf8); }
}  // namespace

class TestRecordTexts : public QObject {
    Q_OBJECT

private slots:
    void caseNumber_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<int>("random");
        QTest::addColumn<QString>("expected");
        // Fields are joined by '-' with no zero padding, and the number follows the seconds with
        // no separator: 2024,3,7,9,5,8 gives "2024-3-7-9-5-8", then "4711" is appended.
        QTest::newRow("no leading zeros") << QDateTime(QDate(2024, 3, 7), QTime(9, 5, 8)) << 4711
                                          << s("2024-3-7-9-5-84711");
        // At second 0 the seconds field "0" runs straight into "1000", so the text ends in
        // "01000".
        QTest::newRow("midnight, smallest number") << QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0)) << 1000
                                                    << s("2026-1-1-0-0-01000");
        // Seconds 59 followed by 99999 reads "5999999", so the two parts can only be told apart by
        // the number's length.
        QTest::newRow("largest number") << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)) << 99999
                                        << s("2026-12-31-23-59-5999999");
    }

    void caseNumber()
    {
        QFETCH(QDateTime, moment);
        QFETCH(int, random);
        QFETCH(QString, expected);
        QCOMPARE(records::new_case_number(moment, random), expected);
    }

    void visitTime_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("hour");
        QTest::addColumn<QString>("minute");
        QTest::addColumn<QDateTime>("expected");
        // Hour and minute come as the texts a drop-down holds: "9" and "5" give 09:05.
        QTest::newRow("morning") << QDate(2024, 3, 7) << s("9") << s("5")
                                 << QDateTime(QDate(2024, 3, 7), QTime(9, 5, 0));
        QTest::newRow("midnight") << QDate(2026, 1, 1) << s("0") << s("0")
                                  << QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0));
        QTest::newRow("last minute of the range") << QDate(2090, 12, 30) << s("23") << s("59")
                                                  << QDateTime(QDate(2090, 12, 30), QTime(23, 59, 0));
        QTest::newRow("first day of the range") << QDate(1920, 12, 30) << s("12") << s("30")
                                                << QDateTime(QDate(1920, 12, 30), QTime(12, 30, 0));
    }

    void visitTime()
    {
        QFETCH(QDate, date);
        QFETCH(QString, hour);
        QFETCH(QString, minute);
        QFETCH(QDateTime, expected);
        const QDateTime built = records::visit_time(date, hour, minute);
        QCOMPARE(built, expected);
        // The seconds are always zero, whatever the clock showed.
        QCOMPARE(built.time().second(), 0);
    }

    void visitTimeWithoutHourIsNull()
    {
        // With an empty hour the result is a null date-time, not midnight of that day.
        QVERIFY(records::visit_time(QDate(2024, 3, 7), QString(), QString()).isNull());
    }

    void ethnicGroups()
    {
        const QStringList groups = records::ethnic_groups();
        // There are 57 entries because 朝鲜族 appears twice, at index 13 and last; the other 55 are
        // all distinct.
        QCOMPARE(groups.size(), 57);
        QCOMPARE(groups.first(), s("汉族"));
        QCOMPARE(groups.at(13), s("朝鲜族"));
        QCOMPARE(groups.last(), s("朝鲜族"));
        QCOMPARE(groups.at(1), s("蒙古族"));
        QCOMPARE(groups.at(55), s("珞巴族"));
        QCOMPARE(groups.count(s("朝鲜族")), 2);
        // Every other group once.
        QStringList others = groups;
        others.removeAll(s("朝鲜族"));
        QCOMPARE(QSet<QString>(others.begin(), others.end()).size(), 55);
    }

    void numberItems()
    {
        // Both ends are included, so index 30 holds "31".
        const QStringList ages = records::number_items(1, 150);
        QCOMPARE(ages.size(), 150);
        QCOMPARE(ages.at(30), s("31"));
        QCOMPARE(ages.last(), s("150"));
    }
};

// No QApplication is created, so these texts are built without any widget.
QTEST_APPLESS_MAIN(TestRecordTexts)
#include "test_record_texts.moc"
