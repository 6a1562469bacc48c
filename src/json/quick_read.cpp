/*
 * Holds the quick reader's byte-level work: finding a string's end and undoing its escapes,
 * classifying a number the way the parser reports it, skipping any value, and reading a value as a
 * tree. text, number and skipValue each move the shared cursor p_ past what they accept. skipValue
 * calls text and number for strings and numbers and members for objects, and raw skips a value to
 * learn its span before parsing it. Each gives up with false or Number::Unread rather than naming
 * an error.
 */
#include "json/quick_read.hpp"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

namespace corvalen::json::quick {

namespace {

// The first quote, backslash or control character at or after `p`; eight
// bytes at a time.
const char* special(const char* p, const char* end) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    // XOR with the byte repeated in every lane turns each quote or backslash into a zero byte. The
    // subtraction then sets the high bit of each zero or below-0x20 byte, and masking with ~word
    // drops bytes of 0x80 and up.
    const std::uint64_t quotes = word ^ (ones * '"');
    const std::uint64_t slashes = word ^ (ones * '\\');
    // Bytes below 0x20, quotes and backslashes flag their high bit; the lowest flag is exact.
    const std::uint64_t found =
        (((word - ones * 0x20) & ~word) | ((quotes - ones) & ~quotes) | ((slashes - ones) & ~slashes)) & highs;
    // countr_zero counts from the lowest bit, and dividing by eight gives the byte offset, so a
    // flag at bit 23 means the byte at p + 2.
    if (found) return p + (std::countr_zero(found) >> 3);
    p += 8;
  }
  while (p != end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
  return p;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Deeper values being skipped go to the strict decoder, which knows the limits.
constexpr int kMaxSkipDepth = 64;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at `p`, or -1.
long hex4(const char* p, const char* end) {
  if (end - p < 4) return -1;
  long value = 0;
  for (int i = 0; i < 4; ++i) {
    int digit = hexDigit(p[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// Encodes cp as UTF-8 in one to four bytes according to its size, so U+00E9 becomes 0xC3 0xA9.
void appendUTF8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

bool Reader::word(std::string_view w) {
  if (static_cast<std::size_t>(end_ - p_) < w.size() || std::memcmp(p_, w.data(), w.size()) != 0) return false;
  p_ += w.size();
  return true;
}

bool Reader::text(std::string_view& out, std::string& scratch) {
  if (p_ == end_ || *p_ != '"') return false;
  const char* start = ++p_;
  const char* stop = special(p_, end_);
  if (stop == end_) return false;
  // A run with no escapes ends at the quote and is returned as a view of the input, with no copy.
  if (*stop == '"') {
    out = std::string_view(start, static_cast<std::size_t>(stop - start));
    p_ = stop + 1;
    return true;
  }
  scratch.assign(start, stop);
  p_ = stop;
  for (;;) {
    if (*p_ != '\\' || end_ - p_ < 2) return false;  // a control character, or the text ends
    const char escaped = p_[1];
    p_ += 2;
    switch (escaped) {
      case '"': scratch += '"'; break;
      case '\\': scratch += '\\'; break;
      case '/': scratch += '/'; break;
      case 'b': scratch += '\b'; break;
      case 'f': scratch += '\f'; break;
      case 'n': scratch += '\n'; break;
      case 'r': scratch += '\r'; break;
      case 't': scratch += '\t'; break;
      case 'u': {
        long unit = hex4(p_, end_);
        if (unit < 0) return false;
        p_ += 4;
        std::uint32_t cp = static_cast<std::uint32_t>(unit);
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a lone trailing surrogate
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') return false;
          long low = hex4(p_ + 2, end_);
          // hex4's -1 is also below 0xDC00, so this one test rejects both bad hex and a unit that
          // is not a low surrogate.
          if (low < 0xDC00 || low > 0xDFFF) return false;
          p_ += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
        }
        appendUTF8(scratch, cp);
        break;
      }
      default: return false;
    }
    stop = special(p_, end_);
    if (stop == end_) return false;
    scratch.append(p_, stop);
    p_ = stop;
    if (*stop == '"') {
      ++p_;
      // out views scratch, so it lasts only until the next call with that scratch. Keys use
      // keyScratch_ and values use scratch_, so a key survives the reading of its value.
      out = scratch;
      return true;
    }
  }
}

// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
Reader::Number Reader::number(std::int64_t& i, std::uint64_t& u, double& d) {
  const char* start = p_;
  const bool negative = *p_ == '-';
  const char* q = negative ? p_ + 1 : p_;
  if (q == end_ || !isDigit(*q)) return Number::Unread;
  std::uint64_t magnitude = 0;
  bool overflow = false;
  // After a leading zero no more digits are taken: in "012" only "0" is read, and the "1" is left
  // for the check of what follows the value.
  if (*q == '0') {
    ++q;
  } else {
    while (q != end_ && isDigit(*q)) {
      const unsigned digit = static_cast<unsigned>(*q - '0');
      // Set when magnitude * 10 + digit would pass 2^64 - 1; the wrapped magnitude is then unused,
      // because the number goes to from_chars.
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
      magnitude = magnitude * 10 + digit;
      ++q;
    }
  }
  // Any fraction or exponent makes the number a double, so integer fields refuse "1.0" and "1e2".
  bool whole = true;
  if (q != end_ && *q == '.') {
    whole = false;
    ++q;
    if (q == end_ || !isDigit(*q)) return Number::Unread;
    while (q != end_ && isDigit(*q)) ++q;
  }
  if (q != end_ && (*q == 'e' || *q == 'E')) {
    whole = false;
    ++q;
    if (q != end_ && (*q == '+' || *q == '-')) ++q;
    if (q == end_ || !isDigit(*q)) return Number::Unread;
    const char* exponent = q;
    while (q != end_ && isDigit(*q)) ++q;
    if (q - exponent > 4) return Number::Unread;  // the parser's own exponent limits decide
  }
  constexpr std::uint64_t int64Limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (whole && !overflow) {
    p_ = q;
    // A positive whole number up to 2^63 - 1 is Int64, and a larger one is Uint64.
    // "-9223372036854775808" is set directly, because negating its magnitude would overflow.
    if (!negative) {
      if (magnitude <= int64Limit) return i = static_cast<std::int64_t>(magnitude), Number::Int64;
      return u = magnitude, Number::Uint64;
    }
    if (magnitude <= int64Limit) return i = -static_cast<std::int64_t>(magnitude), Number::Int64;
    if (magnitude == int64Limit + 1) return i = std::numeric_limits<std::int64_t>::min(), Number::Int64;
  }
  // A fraction, an exponent, or a whole number beyond 64 bits: the parser
  // reports a double, read to the nearest.
  auto [stop, ec] = std::from_chars(start, q, d);
  if (ec != std::errc() || stop != q) return Number::Unread;  // out of range: the strict decoder decides
  p_ = q;
  return Number::Double;
}

bool Reader::skipValue(int depth) {
  space();
  if (p_ == end_) return false;
  switch (*p_) {
    case '{':
      // Objects go through members, whose callback skips each value one level deeper.
      return depth < kMaxSkipDepth && members([&](std::string_view) { return skipValue(depth + 1); });
    case '[': {
      if (depth >= kMaxSkipDepth) return false;
      ++p_;
      if (peek() == ']') return ++p_, true;
      for (bool bad = false;;) {
        if (!skipValue(depth + 1)) return false;
        if (closes(']', bad)) return true;
        if (bad) return false;
      }
    }
    case '"': {
      std::string_view ignored;
      return text(ignored, scratch_);
    }
    case 't': return word("true");
    case 'f': return word("false");
    case 'n': return word("null");
    // Anything else is tried as a number; a byte that cannot begin one gives Unread, and so false.
    default: {
      std::int64_t i;
      std::uint64_t u;
      double d;
      return number(i, u, d) != Number::Unread;
    }
  }
}

bool Reader::raw(boost::json::value& out) {
  space();
  const char* start = p_;
  if (!skipValue()) return false;
  // Skipping both checks the value and finds where it ends; only that span is then parsed, with
  // the reply depth limit.
  auto tree = parse(std::string_view(start, static_cast<std::size_t>(p_ - start)), kMaxReplyDepth);
  if (!tree) return false;
  out = std::move(*tree);
  return true;
}

}  // namespace corvalen::json::quick
