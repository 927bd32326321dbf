/*
 * Writes and reads the system's date-time text. Writing drops trailing zero time parts; reading
 * treats missing parts as 0 and gives local time.
 */
#include "date_time_text.h"

#include <QRegularExpression>

namespace text {

QString date_time_text(const QDateTime& moment)
{
    const QDate d = moment.date();
    const QTime t = moment.time();
    QString result = QStringLiteral("%1年%2月%3日").arg(d.year()).arg(d.month()).arg(d.day());
    // At 14:30:00 this appends 14时30分, at 00:00:05 it appends 0时0分5秒, and at midnight it appends
    // nothing.
    if (t.second() != 0)
        result += QStringLiteral("%1时%2分%3秒").arg(t.hour()).arg(t.minute()).arg(t.second());
    else if (t.minute() != 0)
        result += QStringLiteral("%1时%2分").arg(t.hour()).arg(t.minute());
    else if (t.hour() != 0)
        result += QStringLiteral("%1时").arg(t.hour());
    return result;
}

QString date_text_format()
{
    return QStringLiteral("yyyy年M月d日");
}

QDateTime date_time_from_text(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{1,4})年(\\d{1,2})月(\\d{1,2})日(?:(\\d{1,2})时(?:(\\d{1,2})分(?:(\\d{1,2})秒)?)?)?$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return {};
    // Optional groups that did not match capture empty text and read as 0, so "…日9时" is 9:00:00.
    auto part = [&](int i) { return m.captured(i).isEmpty() ? 0 : m.captured(i).toInt(); };
    const QDate date(part(1), part(2), part(3));
    const QTime time(part(4), part(5), part(6));
    // The pattern accepts month 13 or year 0, but QDate rejects both, so the result is null.
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::LocalTime);
}

}  // namespace text
