/*
 * Converts JSON request values into the stored db::Value of a field type, and stored columns back
 * into JSON. It also reads single text or whole-number members from a request object. Integer and
 * unsigned values pass through the shared helper whole, used by both fromJson and wholeMember. A
 * missing or null value becomes the type's zero value before any check runs.
 */
#include "fields.hpp"

#include <boost/json.hpp>
#include <cmath>
#include <limits>

namespace corvalen::server {
namespace json = boost::json;

namespace {

// Boost.JSON keeps an integer as int64 when it fits, so the uint64 branch only sees values above
// the int64 maximum, such as 9223372036854775808, and refuses them. Quoted numbers and other types
// fall through to the last refusal.
Result<std::int64_t> whole(const json::value& v, bool nonNegative) {
  if (v.is_int64()) {
    if (nonNegative && v.get_int64() < 0) return fail("must not be negative");
    return v.get_int64();
  }
  if (v.is_uint64()) {
    if (v.get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return fail("is too large");
    return static_cast<std::int64_t>(v.get_uint64());
  }
  if (v.is_double()) {
    double d = v.get_double();
    // 2.0 is refused too: integer fields take only whole JSON numbers.
    return fail(std::isfinite(d) ? "must be a whole number" : "must be a number");
  }
  return fail("must be a whole number");
}

}  // namespace

bool isCalendarDate(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return false;
  // Trace 2023-02-29: 2023 is not a leap year, February allows 28 days, so day 29 fails. 1900 is
  // not a leap year, but 2000 is.
  int year = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
  int month = (s[5] - '0') * 10 + (s[6] - '0');
  int day = (s[8] - '0') * 10 + (s[9] - '0');
  if (month < 1 || month > 12 || day < 1) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

Result<db::Value> fromJson(const json::value& v, FieldType type) {
  switch (type) {
    case FieldType::Text:
      if (v.is_null()) return db::Value{std::string{}};
      if (!v.is_string()) return fail("must be text");
      // A NUL cuts the text short for C readers of the stored value (PDFs, exports).
      if (v.get_string().find('\0') != json::string::npos) return fail("must not hold a NUL character");
      return db::Value{std::string(v.get_string())};
    case FieldType::Integer:
    case FieldType::Unsigned:
    case FieldType::Boolean:
      if (v.is_null()) return db::Value{std::int64_t{0}};
      if (type == FieldType::Boolean) {
        if (!v.is_bool()) return fail("must be true or false");
        return db::Value{std::int64_t{v.get_bool() ? 1 : 0}};
      } else {
        auto n = whole(v, type == FieldType::Unsigned);
        if (!n) return std::unexpected(n.error());
        return db::Value{*n};
      }
    case FieldType::Number:
      if (v.is_null()) return db::Value{0.0};
      if (!v.is_number()) return fail("must be a number");
      // Accepts integral as well as fractional JSON numbers, converted to double.
      return db::Value{v.to_number<double>()};
  }
  return fail("has an unknown type");
}

json::value toJson(const db::Query& row, int col, FieldType type) {
  switch (type) {
    case FieldType::Text: return json::value(row.text(col));
    case FieldType::Integer: return json::value(row.i64(col));
    // Negative stored values come back as 0.
    case FieldType::Unsigned: return json::value(static_cast<std::uint64_t>(std::max<std::int64_t>(0, row.i64(col))));
    case FieldType::Number: {
      double d = row.f64(col);
      // JSON has no NaN or infinity, so those go out as 0.
      return json::value(std::isfinite(d) ? d : 0.0);
    }
    case FieldType::Boolean: return json::value(row.i64(col) != 0);
  }
  return nullptr;
}

Result<std::string> textMember(const json::object& body, std::string_view key) {
  auto it = body.find(key);
  if (it == body.end() || it->value().is_null()) return std::string{};
  if (!it->value().is_string()) return fail("must be text");
  if (it->value().get_string().find('\0') != json::string::npos) return fail("must not hold a NUL character");
  return std::string(it->value().get_string());
}

Result<std::int64_t> wholeMember(const json::object& body, std::string_view key, bool nonNegative) {
  auto it = body.find(key);
  // Missing or null gives 0 without the sign check.
  if (it == body.end() || it->value().is_null()) return std::int64_t{0};
  return whole(it->value(), nonNegative);
}

}  // namespace corvalen::server
