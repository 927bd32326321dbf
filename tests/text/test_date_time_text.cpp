// The date-time text: which parts appear, no leading zeros, and the way back.
#include <QtTest>

#include "text/date_time_text.h"

// Checks text::date_time_text and text::date_time_from_text against each other.
class TestDateTimeText : public QObject {
    Q_OBJECT

private slots:
    void writesOnlyTheNeededParts_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("text");
        const QDate d(2024, 3, 5);
        // Seconds are written even when the minute is zero, as 14时0分9秒.
        QTest::newRow("seconds") << QDateTime(d, QTime(14, 7, 9)) << QStringLiteral("2024年3月5日14时7分9秒");
        QTest::newRow("seconds, zero minutes") << QDateTime(d, QTime(14, 0, 9)) << QStringLiteral("2024年3月5日14时0分9秒");
        QTest::newRow("minutes") << QDateTime(d, QTime(9, 30, 0)) << QStringLiteral("2024年3月5日9时30分");
        QTest::newRow("midnight, minutes") << QDateTime(d, QTime(0, 5, 0)) << QStringLiteral("2024年3月5日0时5分");
        // Zero minutes and zero seconds are both left out, and at midnight only the date remains.
        // Month, day and hour carry no leading zero.
        QTest::newRow("hour") << QDateTime(d, QTime(14, 0, 0)) << QStringLiteral("2024年3月5日14时");
        QTest::newRow("midnight") << QDateTime(d, QTime(0, 0, 0)) << QStringLiteral("2024年3月5日");
        QTest::newRow("two-digit month") << QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59))
                                         << QStringLiteral("2025年12月31日23时59分59秒");
    }
    void writesOnlyTheNeededParts()
    {
        QFETCH(QDateTime, moment);
        QFETCH(QString, text);
        // Each row is checked both ways: parsing the text must give back the same moment, so the
        // parts left out read as zero.
        QCOMPARE(text::date_time_text(moment), text);
        QCOMPARE(text::date_time_from_text(text), moment);
    }

    void refusesWhatIsNoDateTimeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("iso") << QStringLiteral("2024-03-05 14:00:00");
        // These rows have the right shape but name no real day or hour, so the parse must check
        // ranges as well.
        QTest::newRow("no such day") << QStringLiteral("2024年2月30日");
        QTest::newRow("hour 24") << QStringLiteral("2024年3月5日24时");
        QTest::newRow("trailing text") << QStringLiteral("2024年3月5日14时x");
        QTest::newRow("全部病例记录") << QStringLiteral("全部病例记录");
    }
    void refusesWhatIsNoDateTimeText()
    {
        QFETCH(QString, text);
        // A refusal shows as an invalid QDateTime.
        QVERIFY(!text::date_time_from_text(text).isValid());
    }
};

// Only text functions are tested, so no application object is created.
QTEST_APPLESS_MAIN(TestDateTimeText)
#include "test_date_time_text.moc"
