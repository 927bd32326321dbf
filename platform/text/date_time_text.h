#pragma once
// The system's date-time text: year "年" month "月" day "日", then hour "时"
// minute "分" second "秒" when the seconds are not 0, else hour "时" minute
// "分" when the minutes are not 0, else hour "时" when the hour is not 0.
// Numbers carry no leading zeros.  Visit dates in lists and reports and the
// names of backup archives use it; it reads back as the same date-time.
#include <QDateTime>
#include <QString>

namespace text {

QString date_time_text(const QDateTime& moment);

// The date part of that text as a date box's display format: a box showing a
// date from 1000 to 9999 shows the date-time text of its midnight.
QString date_text_format();

// Reads a date-time text (the trailing parts optional, so "2024年3月5日9时"
// and "2024年3月5日14时30分0秒" both read) as local time; a null QDateTime
// when the text is no such text or names no valid moment.
QDateTime date_time_from_text(const QString& text);

}  // namespace text
