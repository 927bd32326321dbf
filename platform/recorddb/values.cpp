/*
 * Converts values between the callers' QVariants, the cells a field stores and SQLite columns.
 * Writing goes through toCell, which dispatches on the field type to a converter that returns
 * nullopt on failure; bindCell then binds the resulting Cell. Reading goes through cellFromColumn,
 * and publicValue turns the stored date-time text back into a QDateTime. Date-times are stored as
 * local "yyyy-MM-dd HH:mm:ss" text, and text fields are cut to their GBK byte length.
 */
#include "recorddb_internal.h"

#include "text/date_time_text.h"
#include "text/gbk.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>
#include <limits>

namespace recorddb::internal {

// These names are what the fields table's type column holds; typeFromName reverses them.
const char* typeName(FieldType type)
{
    switch (type) {
    case FieldType::Integer: return "integer";
    case FieldType::DateTime: return "datetime";
    case FieldType::Text: return "text";
    case FieldType::Memo: return "memo";
    }
    return "";
}

std::optional<FieldType> typeFromName(const QByteArray& name)
{
    // The match is exact and case-sensitive; an unknown name gives nullopt.
    for (FieldType t : {FieldType::Integer, FieldType::DateTime, FieldType::Text, FieldType::Memo})
        if (name == typeName(t))
            return t;
    return std::nullopt;
}

const char* columnDeclaration(FieldType type)
{
    // Only Integer gets an INTEGER column; date-times, texts and memos are stored as TEXT.
    return type == FieldType::Integer ? "INTEGER" : "TEXT";
}

namespace {

std::optional<int> int32FromWide(qlonglong v)
{
    // For example, 3000000000 lies outside 32 bits and fails.
    if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return int(v);
}

std::optional<int> int32FromDouble(double d)
{
    if (!std::isfinite(d))
        return std::nullopt;
    // Truncation comes before the range check, so -2.7 gives -2 and 2147483647.9 gives 2147483647.
    d = std::trunc(d);
    if (d < double(std::numeric_limits<qint32>::min()) || d > double(std::numeric_limits<qint32>::max()))
        return std::nullopt;
    return int(d);
}

// Integer fields take numbers and numeric texts; fractions are cut toward
// zero; an empty text is 0; anything else, or a value beyond 32 bits, fails.
std::optional<int> toInteger(const QVariant& v)
{
    // An invalid QVariant counts as empty and stores 0.
    if (!v.isValid())
        return 0;
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::LongLong: return int32FromWide(v.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = v.toULongLong();
        // Unsigned values are compared unsigned, so 4294967295 fails instead of wrapping to -1.
        if (u > qulonglong(std::numeric_limits<qint32>::max()))
            return std::nullopt;
        return int(u);
    }
    case QMetaType::Double:
    case QMetaType::Float: return int32FromDouble(v.toDouble());
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString s = v.toString().trimmed();
        if (s.isEmpty())
            return 0;
        bool ok = false;
        const qlonglong wide = s.toLongLong(&ok, 10);
        if (ok)
            return int32FromWide(wide);
        const double d = s.toDouble(&ok);
        if (ok)
            return int32FromDouble(d);
        return std::nullopt;
    }
    // Any other type fails, a QDate for instance.
    default: return std::nullopt;
    }
}

QString storedDateTimeText(const QDateTime& dt)
{
    // The value is converted to local time first; milliseconds are dropped and every part is
    // zero-padded.
    return dt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QDateTime localDateTime(int y, int mo, int d, int h, int mi, int s)
{
    const QDate date(y, mo, d);
    const QTime time(h, mi, s);
    // Out-of-range parts, such as month 13 or hour 24, give a null QDateTime.
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::LocalTime);
}

// The date-time texts the system writes and ISO forms.
QDateTime parseDateTimeText(const QString& text)
{
    // The system's own text is tried first, then the fixed forms from most to least specific, and
    // Qt's ISO parsing last.
    const QDateTime chinese = text::date_time_from_text(text);
    if (chinese.isValid())
        return chinese;
    for (const char* format : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        const QDateTime dt = QDateTime::fromString(text, QString::fromLatin1(format));
        if (dt.isValid())
            return dt;
    }
    return QDateTime::fromString(text, Qt::ISODate);
}

// Date-time fields take QDateTime, QDate or a date-time text; an empty value
// leaves the field empty; anything else fails.  The result is empty (null)
// for an empty value.
std::optional<QDateTime> toDateTime(const QVariant& v)
{
    // A null QDateTime means an empty field, whereas nullopt means the value is rejected.
    if (!v.isValid())
        return QDateTime();
    switch (v.typeId()) {
    case QMetaType::QDateTime: return v.toDateTime();
    case QMetaType::QDate: {
        const QDate d = v.toDate();
        // A date becomes the start of its day.
        return d.isValid() ? d.startOfDay() : QDateTime();
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString s = v.toString().trimmed();
        if (s.isEmpty())
            return QDateTime();
        const QDateTime dt = parseDateTimeText(s);
        if (!dt.isValid())
            return std::nullopt;
        return dt;
    }
    default: return std::nullopt;
    }
}

std::optional<QString> toText(const QVariant& v)
{
    // An invalid QVariant gives an empty but non-null text.
    if (!v.isValid())
        return QString(QStringLiteral(""));
    switch (v.typeId()) {
    case QMetaType::QString: return v.toString();
    case QMetaType::QByteArray: return QString::fromUtf8(v.toByteArray());
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        return dt.isValid() ? storedDateTimeText(dt) : QString();
    }
    default:
        // Other types use Qt's own string conversion, numbers for instance; a type without one
        // fails.
        if (!v.canConvert<QString>())
            return std::nullopt;
        return v.toString();
    }
}

// The longest prefix of the text that fits in maxBytes of GBK.
QString fitText(const QString& text, int maxBytes)
{
    // No UTF-16 unit takes more than four bytes of GB18030: short texts fit
    // without encoding them.
    if (text.size() <= maxBytes / 4)
        return text;
    bool ascii = true;
    for (QChar c : text)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    // ASCII is one GBK byte per character, so "abcdef" with maxBytes 4 gives "abcd".
    if (ascii)
        return text.left(maxBytes);
    // Other text is measured character by character against the byte limit.
    return gbk::truncateToBytes(text, maxBytes);
}

}  // namespace

// The value as the field stores it; nullopt when it cannot be typed so.
std::optional<Cell> toCell(const FieldDef& field, const QVariant& v)
{
    switch (field.type) {
    case FieldType::Integer: {
        const std::optional<int> i = toInteger(v);
        if (!i)
            return std::nullopt;
        return Cell(*i);
    }
    case FieldType::DateTime: {
        const std::optional<QDateTime> dt = toDateTime(v);
        if (!dt)
            return std::nullopt;
        // An empty date-time becomes an empty Cell, which bindCell binds as NULL.
        if (!dt->isValid())
            return Cell();
        // The year is checked in local time, as the text is stored there, so that it fits four
        // digits; year 10000 fails.
        const int year = dt->toLocalTime().date().year();
        if (year < 1 || year > 9999)
            return std::nullopt;
        return Cell(storedDateTimeText(*dt));
    }
    case FieldType::Text: {
        const std::optional<QString> s = toText(v);
        if (!s)
            return std::nullopt;
        // Over-long text is cut to the field's byte length, not rejected.
        return Cell(fitText(*s, field.length));
    }
    case FieldType::Memo: {
        const std::optional<QString> s = toText(v);
        if (!s)
            return std::nullopt;
        // Memo text has no length limit.
        return Cell(*s);
    }
    }
    return std::nullopt;
}

void bindCell(sqlite3_stmt* s, int index, const Cell& cell)
{
    // An empty cell binds NULL and an Int binds an integer; anything else binds as UTF-8 text.
    if (!cell.isValid())
        sqlite3_bind_null(s, index);
    else if (cell.typeId() == QMetaType::Int)
        sqlite3_bind_int(s, index, cell.toInt());
    else
        bindText(s, index, cell.toString().toUtf8());
}

QString columnText(sqlite3_stmt* s, int col)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
    // A NULL column reads as an empty, non-null text.
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(s, col)) : QString(QStringLiteral(""));
}

Cell cellFromColumn(sqlite3_stmt* s, int col, FieldType type)
{
    switch (type) {
    // A NULL integer column reads as 0.
    case FieldType::Integer: return Cell(int(sqlite3_column_int64(s, col)));
    case FieldType::DateTime:
        // Only date-time keeps NULL as an empty Cell; a NULL text or memo reads as "".
        if (sqlite3_column_type(s, col) == SQLITE_NULL)
            return Cell();
        return Cell(columnText(s, col));
    case FieldType::Text:
    case FieldType::Memo: return Cell(columnText(s, col));
    }
    return Cell();
}

namespace {

int digits(const QString& s, int from, int count)
{
    // Returns -1 at the first non-digit; the caller must keep from+count within the string. The
    // text "09" gives 9.
    int v = 0;
    for (int i = from; i < from + count; ++i) {
        const char16_t c = s.at(i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

QDateTime parseStoredDateTime(const QString& s)
{
    // Text in the exact stored form, 19 characters with separators at 4, 7, 10, 13 and 16, is read
    // directly; anything else goes to the general parser.
    if (s.size() == 19 && s.at(4) == u'-' && s.at(7) == u'-' && s.at(10) == u' ' && s.at(13) == u':'
        && s.at(16) == u':') {
        const int y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
        const int h = digits(s, 11, 2), mi = digits(s, 14, 2), sec = digits(s, 17, 2);
        if (y >= 0 && mo >= 0 && d >= 0 && h >= 0 && mi >= 0 && sec >= 0)
            return localDateTime(y, mo, d, h, mi, sec);
    }
    return parseDateTimeText(s);
}

}  // namespace

// The value a reader gets for a stored cell.
QVariant publicValue(const Cell& cell, FieldType type)
{
    // Date-time cells come back as QDateTime, with a null one for an empty cell; other types are
    // returned as stored.
    if (type == FieldType::DateTime)
        return cell.isValid() ? QVariant(parseStoredDateTime(cell.toString())) : QVariant(QDateTime());
    return cell;
}

}  // namespace recorddb::internal
