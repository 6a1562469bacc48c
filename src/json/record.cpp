#include "json/record.hpp"

#include <fmt/format.h>

namespace corvalen::json {
namespace {

bool digits(std::string_view s, std::size_t pos, std::size_t count, int& value) {
  if (pos + count > s.size()) return false;
  value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

// date "T" time [fraction] ("Z" | ("+"|"-") hh ":" mm), e.g. 2026-03-01T08:30:00+03:00
bool isRFC3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) ||
      s[7] != '-' || !digits(s, 8, 2, day) || s[10] != 'T' || !digits(s, 11, 2, hour) ||
      s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
    return false;
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  int maxDay = kDays[month - 1] + (month == 2 && leapYear(year) ? 1 : 0);
  if (day > maxDay || hour > 23 || minute > 59 || second > 59) return false;

  std::size_t pos = 19;
  if (s[pos] == '.') {
    std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return false;
  }
  if (pos < s.size() && s[pos] == 'Z') return pos + 1 == s.size();
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (pos + 6 != s.size() || !digits(s, pos + 1, 2, oh) || s[pos + 3] != ':' ||
        !digits(s, pos + 4, 2, om)) {
      return false;
    }
    return oh <= 23 && om <= 59;
  }
  return false;
}

Result<boost::json::value> parse(std::string_view text) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(boost::json::string_view(text.data(), text.size()), ec);
  if (ec) return fail("json: " + ec.message());
  return v;
}

namespace detail {

std::string_view kindName(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: return "null";
    case boost::json::kind::bool_: return "boolean";
    case boost::json::kind::int64:
    case boost::json::kind::uint64: return "whole number";
    case boost::json::kind::double_: return "number";
    case boost::json::kind::string: return "text";
    case boost::json::kind::array: return "list";
    case boost::json::kind::object: return "object";
  }
  return "value";
}

DecodeError mismatch(const boost::json::value& v, std::string_view wanted) {
  std::string reason = "cannot decode ";
  if (v.is_double()) {
    // Written so that a fraction-free double still reads as one: 2.0, not 2.
    std::string number = fmt::format("{}", v.get_double());
    if (number.find_first_of(".eEn") == std::string::npos) number += ".0";
    reason += "number " + number;
  } else {
    reason += kindName(v);
  }
  reason += " into ";
  reason += wanted;
  return {"", std::move(reason)};
}

void prependKey(DecodeError& e, std::string_view key) {
  if (e.path.empty() || e.path.front() == '[') {
    e.path.insert(0, key);
  } else {
    e.path.insert(0, std::string(key) + ".");
  }
}

void prependIndex(DecodeError& e, std::size_t index) {
  std::string part = "[" + std::to_string(index) + "]";
  if (!e.path.empty() && e.path.front() != '[') part += ".";
  e.path.insert(0, part);
}

}  // namespace detail
}  // namespace corvalen::json
