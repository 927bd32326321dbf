#pragma once
// A field list with one field of each type, for tests of reading and
// searching: 病例号 (text), 病情 (memo), 年龄 (integer), 就诊日期 (date-time).
#include "recorddb/recorddb.h"

namespace test_fields {

inline const QList<recorddb::FieldDef>& oneOfEachType()
{
    using recorddb::FieldType;
    static const QList<recorddb::FieldDef> list = {
        {QString::fromUtf8("病例号"), FieldType::Text, 20},
        {QString::fromUtf8("病情"), FieldType::Memo, 0},
        {QString::fromUtf8("年龄"), FieldType::Integer, 0},
        {QString::fromUtf8("就诊日期"), FieldType::DateTime, 0},
    };
    return list;
}
constexpr int kOneOfEachTypeCount = 4;

}  // namespace test_fields
