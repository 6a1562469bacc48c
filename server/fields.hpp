// Typed conversion between JSON values and stored values, with the JSON
// rules every area follows: whole numbers only for integers, no negatives for
// unsigned fields, no quoted numbers, null means the zero value.
#pragma once

#include <boost/json/value.hpp>
#include <string>

#include "common/result.hpp"
#include "database.hpp"

namespace corvalen::server {

enum class FieldType { Text, Integer, Unsigned, Number, Boolean };

// Converts a JSON value for storage; the error text says what was expected.
Result<db::Value> fromJson(const boost::json::value& value, FieldType type);
// The stored value of column `col` as JSON of the field's type.
boost::json::value toJson(const db::Query& row, int col, FieldType type);

// "YYYY-MM-DD" naming a day that exists (2024-02-29 does, 2023-02-29 and 2020-02-31 do not).
bool isCalendarDate(std::string_view text);

// Reads one member of an object (missing or null gives the zero value).
Result<std::string> textMember(const boost::json::object& body, std::string_view key);
Result<std::int64_t> wholeMember(const boost::json::object& body, std::string_view key,
                                 bool nonNegative);

}  // namespace corvalen::server
