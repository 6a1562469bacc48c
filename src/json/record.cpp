/*
 * Checks and parses JSON text for the record layer: RFC 3339 timestamps, strict UTF-8, and numbers
 * read to the nearest double. parse drives Boost.JSON's basic_parser with a handler that builds a
 * tree on a value_stack, reading every fractional or exponent number through nearestDouble.
 * RawJSON::tree hands out its held tree or parses its kept text again on each call. The detail
 * helpers build decode failures: mismatch writes the reason with an empty path, and prependKey and
 * prependIndex add path parts on the way out of nested decodes, innermost first.
 */
#include "json/record.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <fmt/format.h>

#include <charconv>
#include <cstring>

namespace corvalen::json {
namespace {

// Fails when the field runs past the end or holds a non-digit, leaving `value` partly built;
// "0830" at 0 with count 2 gives 8.
bool digits(std::string_view s, std::size_t pos, std::size_t count, int& value) {
  if (pos + count > s.size()) return false;
  value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

// date "T" time [fraction] ("Z" | ("+"|"-") hh ":" mm), e.g. 2026-03-01T08:30:00+03:00
bool isRFC3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  // The size check comes before any fixed index past 3, and 20 is the length of the shortest form
  // ("YYYY-MM-DDTHH:MM:SSZ"), so s[19] is readable below.
  if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) ||
      s[7] != '-' || !digits(s, 8, 2, day) || s[10] != 'T' || !digits(s, 11, 2, hour) ||
      s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
    return false;
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  // February of 2024 gives 28 + 1 = 29; every other month takes its table value.
  int maxDay = kDays[month - 1] + (month == 2 && leapYear(year) ? 1 : 0);
  // Second 60 is refused.
  if (day > maxDay || hour > 23 || minute > 59 || second > 59) return false;

  std::size_t pos = 19;
  // A fraction needs at least one digit, so "…:00.Z" fails.
  if (s[pos] == '.') {
    std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return false;
  }
  // The zone letter must end the text.
  if (pos < s.size() && s[pos] == 'Z') return pos + 1 == s.size();
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    // The offset must be exactly "+hh:mm", six characters up to the end.
    if (pos + 6 != s.size() || !digits(s, pos + 1, 2, oh) || s[pos + 3] != ':' ||
        !digits(s, pos + 4, 2, om)) {
      return false;
    }
    return oh <= 23 && om <= 59;
  }
  // No zone at all, or trailing text after the fraction, fails.
  return false;
}

bool isValidUTF8(std::string_view text) {
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  const auto end = p + text.size();
  while (p < end) {
    // Eight bytes are read through memcpy so the load needs no alignment; the mask tests the high
    // bit of each byte, and a word holding any non-ASCII byte drops to the byte-by-byte path.
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if (word & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p == end) break;
    unsigned char lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    // The length of the sequence, and the range its second byte must fall in.
    std::ptrdiff_t more;
    unsigned char low = 0x80, high = 0xBF;
    // Lead bytes C0, C1, F5 to FF and bare continuation bytes match no case and fail. E0 and F0
    // raise the floor of the second byte to refuse overlong forms, ED caps it at 9F to refuse
    // surrogates, and F4 caps it at 8F to stay at or below U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) more = 1;
    else if (lead == 0xE0) more = 2, low = 0xA0;
    else if (lead == 0xED) more = 2, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF) more = 2;
    else if (lead == 0xF0) more = 3, low = 0x90;
    else if (lead == 0xF4) more = 3, high = 0x8F;
    else if (lead >= 0xF1 && lead <= 0xF3) more = 3;
    else return false;
    // The sequence needs `more` + 1 bytes from p: a lead E2 with only two bytes left gives end - p
    // = 2 <= 2 and fails.
    if (end - p <= more || p[1] < low || p[1] > high) return false;
    // The bytes after the second need only the 10xxxxxx pattern.
    for (std::ptrdiff_t i = 2; i <= more; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
    }
    p += more + 1;
  }
  return true;
}

double nearestDouble(std::string_view number, double rough) {
  double value = 0;
  const char* end = number.data() + number.size();
  auto [stop, ec] = std::from_chars(number.data(), end, value);
  // A full read by from_chars is the nearest double.
  if (ec == std::errc() && stop == end) return value;
  if (ec == std::errc::result_out_of_range) {
    // from_chars reports both overflow and underflow as out of range; the parser's rough reading
    // tells which. "1e400" reads roughly as infinity and gives +inf, and "-1e-400" reads below 1
    // and gives -0.0.
    const double magnitude = std::fabs(rough) < 1 ? 0.0 : std::numeric_limits<double>::infinity();
    return number.starts_with('-') ? -magnitude : magnitude;
  }
  // Text from_chars stops short on keeps the parser's own reading.
  return rough;  // not a whole number's text
}

namespace {

// Builds the tree as boost::json::parse does, with numbers read by nearestDouble.
struct TreeHandler {
  // basic_parser requires these limits on its handler.
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();

  using ec_t = boost::system::error_code;
  using sv_t = boost::json::string_view;

  boost::json::value_stack st;

  bool on_document_begin(ec_t&) { return true; }
  bool on_document_end(ec_t&) { return true; }
  bool on_object_begin(ec_t&) { return true; }
  // push_object(n) gathers the last n key/value pairs pushed into one object; push_array does the
  // same for elements.
  bool on_object_end(std::size_t n, ec_t&) { return st.push_object(n), true; }
  bool on_array_begin(ec_t&) { return true; }
  bool on_array_end(std::size_t n, ec_t&) { return st.push_array(n), true; }
  bool on_key_part(sv_t s, std::size_t, ec_t&) { return st.push_chars(s), true; }
  bool on_key(sv_t s, std::size_t, ec_t&) { return st.push_key(s), true; }
  bool on_string_part(sv_t s, std::size_t, ec_t&) { return st.push_chars(s), true; }
  bool on_string(sv_t s, std::size_t, ec_t&) { return st.push_string(s), true; }
  // The whole text is written at once, so a number never arrives in parts.
  bool on_number_part(sv_t, ec_t&) { return true; }
  bool on_int64(std::int64_t i, sv_t, ec_t&) { return st.push_int64(i), true; }
  bool on_uint64(std::uint64_t u, sv_t, ec_t&) { return st.push_uint64(u), true; }
  bool on_double(double d, sv_t s, ec_t&) { return st.push_double(nearestDouble({s.data(), s.size()}, d)), true; }
  bool on_bool(bool b, ec_t&) { return st.push_bool(b), true; }
  bool on_null(ec_t&) { return st.push_null(), true; }
  bool on_comment_part(sv_t, ec_t&) { return true; }
  bool on_comment(sv_t, ec_t&) { return true; }
};

}  // namespace

Result<boost::json::value> parse(std::string_view text, std::size_t maxDepth) {
  boost::json::parse_options options;
  options.max_depth = maxDepth;
  boost::json::basic_parser<TreeHandler> parser(options);
  // The value_stack must be reset before anything is pushed.
  parser.handler().st.reset();
  boost::system::error_code ec;
  // `false` marks the text as complete, so a truncated value is an error rather than a wait for
  // more.
  std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  // Text left after the first whole value fails as extra data.
  if (!ec && used < text.size()) ec = boost::json::error::extra_data;
  if (ec) return fail("json: " + ec.message());
  return parser.handler().st.release();
}

boost::json::value RawJSON::tree() const& {
  // A held tree is copied on each call; kept text is parsed anew on each call.
  if (!isText()) return tree_;
  // The text was checked when it was kept, so it parses.
  auto parsed = parse(text_, kMaxReplyDepth);
  // A parse failure yields null.
  return parsed ? std::move(*parsed) : boost::json::value(nullptr);
}

boost::json::value RawJSON::tree() && {
  // Only a held tree is moved out; text still goes through the const& overload.
  if (!isText()) return std::move(tree_);
  return tree();
}

namespace detail {

std::string_view kindName(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: return "null";
    case boost::json::kind::bool_: return "boolean";
    case boost::json::kind::int64:
    // Both integer kinds read as "whole number" in error texts.
    case boost::json::kind::uint64: return "whole number";
    case boost::json::kind::double_: return "number";
    case boost::json::kind::string: return "text";
    case boost::json::kind::array: return "list";
    case boost::json::kind::object: return "object";
  }
  return "value";
}

// The path is left empty; callers fill it through prependKey and prependIndex.
DecodeError mismatch(const boost::json::value& v, std::string_view wanted) {
  std::string reason = "cannot decode ";
  if (v.is_double()) {
    // Written so that a fraction-free double still reads as one: 2.0, not 2.
    std::string number = fmt::format("{}", v.get_double());
    // 2.0 formats as "2" and becomes "2.0"; "1e+20", "inf" and "nan" already contain one of the
    // characters and stay as they are.
    if (number.find_first_of(".eEn") == std::string::npos) number += ".0";
    reason += "number " + number;
  } else {
    reason += kindName(v);
  }
  reason += " into ";
  reason += wanted;
  return {"", std::move(reason)};
}

Error decodeFailure(const DecodeError& err) {
  std::string text = "json: " + err.reason;
  // e.g. "json: cannot decode text into integer (at students[3].id)".
  if (!err.path.empty()) text += " (at " + err.path + ")";
  return Error{std::move(text)};
}

void prependKey(DecodeError& e, std::string_view key) {
  // "[3].id" with key "students" becomes "students[3].id"; "id" with key "a" becomes "a.id".
  if (e.path.empty() || e.path.front() == '[') {
    e.path.insert(0, key);
  } else {
    e.path.insert(0, std::string(key) + ".");
  }
}

void prependIndex(DecodeError& e, std::size_t index) {
  std::string part = "[" + std::to_string(index) + "]";
  // "id" with index 3 becomes "[3].id"; "[1]" becomes "[3][1]".
  if (!e.path.empty() && e.path.front() != '[') part += ".";
  e.path.insert(0, part);
}

}  // namespace detail
}  // namespace corvalen::json
