#include "api/reply_shape.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "json/record.hpp"

namespace corvalen::api {

namespace {

// Deeper bodies go to the full parser, which knows the reply's depth limit.
constexpr int kMaxQuickDepth = 64;
// Longer numbers too, and longer exponents (the parser refuses some of those).
constexpr std::ptrdiff_t kMaxQuickNumber = 40;
constexpr std::ptrdiff_t kMaxQuickExponent = 4;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Scan {
 public:
  explicit Scan(std::string_view body) : p_(body.data()), end_(body.data() + body.size()) {}

  std::optional<ReplyShape> object() {
    space();
    if (p_ == end_ || *p_ != '{') return std::nullopt;
    ++p_;
    ReplyShape shape;
    space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
    } else {
      for (;;) {
        std::string_view key;
        bool escaped = false;
        if (!string(&key, &escaped) || escaped) return std::nullopt;
        if (!colon()) return std::nullopt;
        const bool isData = key == "data";
        if (isData && shape.data) return std::nullopt;  // a repeated `data`
        if (isData || key == "success" || key == "error") shape.envelope = true;
        const char* start = p_;
        std::size_t elements = 0;
        if (!value(1, isData ? &elements : nullptr)) return std::nullopt;
        if (isData) {
          shape.data = std::string_view(start, static_cast<std::size_t>(p_ - start));
          shape.dataListSize = elements;
        }
        space();
        if (p_ == end_) return std::nullopt;
        if (*p_ == '}') {
          ++p_;
          break;
        }
        if (*p_++ != ',') return std::nullopt;
        space();
      }
    }
    space();
    if (p_ != end_) return std::nullopt;
    return shape;
  }

 private:
  void space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool colon() {
    space();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    space();
    return true;
  }

  // One value at `p_`; `elements` counts a list's elements when asked.
  bool value(int depth, std::size_t* elements = nullptr) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': {
        if (depth >= kMaxQuickDepth) return false;
        ++p_;
        space();
        if (p_ != end_ && *p_ == '}') return ++p_, true;
        for (;;) {
          if (!string(nullptr, nullptr) || !colon() || !value(depth + 1)) return false;
          space();
          if (p_ == end_) return false;
          if (*p_ == '}') return ++p_, true;
          if (*p_++ != ',') return false;
          space();
        }
      }
      case '[': {
        if (depth >= kMaxQuickDepth) return false;
        ++p_;
        space();
        if (p_ != end_ && *p_ == ']') return ++p_, true;
        std::size_t count = 0;
        for (;;) {
          if (!value(depth + 1)) return false;
          ++count;
          space();
          if (p_ == end_) return false;
          if (*p_ == ']') {
            ++p_;
            if (elements) *elements = count;
            return true;
          }
          if (*p_++ != ',') return false;
          space();
        }
      }
      case '"': return string(nullptr, nullptr);
      case 't': return word("true");
      case 'f': return word("false");
      case 'n': return word("null");
      default: return number();
    }
  }

  bool word(std::string_view w) {
    if (static_cast<std::size_t>(end_ - p_) < w.size() || std::memcmp(p_, w.data(), w.size()) != 0) return false;
    p_ += w.size();
    return true;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
  bool number() {
    const char* start = p_;
    if (p_ != end_ && *p_ == '-') ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (isDigit(*p_)) {
      while (p_ != end_ && isDigit(*p_)) ++p_;
    } else {
      return false;
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !isDigit(*p_)) return false;
      while (p_ != end_ && isDigit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !isDigit(*p_)) return false;
      const char* exponent = p_;
      while (p_ != end_ && isDigit(*p_)) ++p_;
      if (p_ - exponent > kMaxQuickExponent) return false;
    }
    return p_ - start <= kMaxQuickNumber;
  }

  // A text at `p_`. `plain`: its bytes between the quotes; `escaped`: whether it has escapes.
  bool string(std::string_view* plain, bool* escaped) {
    if (p_ == end_ || *p_ != '"') return false;
    const char* start = ++p_;
    bool anyEscape = false;
    for (;;) {
      p_ = special(p_);
      if (p_ == end_) return false;
      const char c = *p_;
      if (c == '"') break;
      if (c != '\\') return false;  // a control character
      anyEscape = true;
      if (!escape()) return false;
    }
    if (plain) *plain = std::string_view(start, static_cast<std::size_t>(p_ - start));
    if (escaped) *escaped = anyEscape;
    ++p_;
    return true;
  }

  // The first quote, backslash or control character at or after `p`; eight bytes at a time.
  const char* special(const char* p) const {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    while (end_ - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      const std::uint64_t quotes = word ^ (ones * '"');
      const std::uint64_t slashes = word ^ (ones * '\\');
      // Bytes below 0x20, quotes and backslashes flag their high bit; the lowest flag is exact.
      const std::uint64_t found = (((word - ones * 0x20) & ~word) | ((quotes - ones) & ~quotes) |
                                   ((slashes - ones) & ~slashes)) & highs;
      if (found) return p + (std::countr_zero(found) >> 3);
      p += 8;
    }
    while (p != end_ && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
    return p;
  }

  // At a backslash: one valid escape; surrogates only as a proper pair.
  bool escape() {
    if (end_ - p_ < 2) return false;
    const char e = p_[1];
    p_ += 2;
    switch (e) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return true;
      case 'u': {
        long unit = hex4();
        if (unit < 0) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
          p_ += 2;
          long low = hex4();
          return low >= 0xDC00 && low <= 0xDFFF;
        }
        return true;
      }
      default: return false;
    }
  }

  long hex4() {
    if (end_ - p_ < 4) return -1;
    long value = 0;
    for (int i = 0; i < 4; ++i) {
      int digit = hexValue(p_[i]);
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    p_ += 4;
    return value;
  }

  const char* p_;
  const char* end_;
};

// One validating pass over a reply body, building nothing: whether it is an
// object with envelope keys, and where the bytes of its `data` member lie.
// Top-level keys are seen where they stand in the body; one written with
// escapes (the parser hands those over from a buffer of its own) leaves
// `data` unlocated.
struct EnvelopeScan {
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();
  using ec_t = boost::system::error_code;
  using sv_t = boost::json::string_view;

  std::string_view body;
  std::size_t depth = 0;
  bool object = false;
  bool envelopeKey = false;   // "success", "data" or "error"
  int dataKeys = 0;
  bool keysInPlace = true;
  const char* dataKeyEnd = nullptr;  // the closing quote of the "data" key
  const char* nextKey = nullptr;     // the opening quote of the key after it
  bool afterData = false;
  std::string keyParts;              // a key the parser hands over in pieces
  std::size_t dataListSize = 0;      // elements, when `data` is a list

  explicit EnvelopeScan(std::string_view b) : body(b) {}

  bool on_document_begin(ec_t&) { return true; }
  bool on_document_end(ec_t&) { return true; }
  bool on_object_begin(ec_t&) {
    if (depth++ == 0) object = true;
    return true;
  }
  bool on_object_end(std::size_t, ec_t&) { return --depth, true; }
  bool on_array_begin(ec_t&) { return ++depth, true; }
  bool on_array_end(std::size_t n, ec_t&) {
    if (--depth == 1 && afterData) dataListSize = n;
    return true;
  }
  bool on_key_part(sv_t s, std::size_t, ec_t&) {
    if (depth == 1) keyParts.append(s.data(), s.size());
    return true;
  }
  bool on_key(sv_t s, std::size_t total, ec_t&) {
    if (depth != 1) return true;
    bool inPlace = keyParts.empty() && total == s.size() && s.data() >= body.data() &&
                   s.data() + s.size() <= body.data() + body.size();
    std::string_view key = inPlace ? std::string_view(s.data(), s.size()) : keyParts.append(s.data(), s.size());
    if (!inPlace) keysInPlace = false;
    if (inPlace && afterData) nextKey = s.data() - 1;
    afterData = key == "data";
    if (afterData) {
      ++dataKeys;
      dataKeyEnd = inPlace ? s.data() + s.size() : nullptr;
    }
    if (afterData || key == "success" || key == "error") envelopeKey = true;
    keyParts.clear();
    return true;
  }
  bool on_string_part(sv_t, std::size_t, ec_t&) { return true; }
  bool on_string(sv_t, std::size_t, ec_t&) { return true; }
  bool on_number_part(sv_t, ec_t&) { return true; }
  bool on_int64(std::int64_t, sv_t, ec_t&) { return true; }
  bool on_uint64(std::uint64_t, sv_t, ec_t&) { return true; }
  bool on_double(double, sv_t, ec_t&) { return true; }
  bool on_bool(bool, ec_t&) { return true; }
  bool on_null(ec_t&) { return true; }
  bool on_comment_part(sv_t, ec_t&) { return true; }
  bool on_comment(sv_t, ec_t&) { return true; }

  // The bytes of the `data` value, found from the key before it and the key
  // (or the closing brace) after it; empty when they cannot be told apart.
  std::optional<std::string_view> dataText() const {
    if (!keysInPlace || dataKeys != 1) return std::nullopt;
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const char* first = dataKeyEnd + 1;
    while (isSpace(*first)) ++first;
    if (*first++ != ':') return std::nullopt;
    while (isSpace(*first)) ++first;
    const char* last = nextKey ? nextKey : body.data() + body.size();
    while (last > first && isSpace(last[-1])) --last;
    if (last == first || *--last != (nextKey ? ',' : '}')) return std::nullopt;
    while (last > first && isSpace(last[-1])) --last;
    if (last <= first) return std::nullopt;
    return std::string_view(first, static_cast<std::size_t>(last - first));
  }
};

}  // namespace

std::optional<ReplyShape> quickReplyShape(std::string_view body) { return Scan(body).object(); }

std::optional<ReplyShape> parsedReplyShape(std::string_view body) {
  boost::json::parse_options options;
  options.max_depth = json::kMaxReplyDepth;
  options.allow_invalid_utf8 = true;  // checked over the whole body below, faster
  boost::json::basic_parser<EnvelopeScan> scanner(options, body);
  boost::system::error_code ec;
  std::size_t used = scanner.write_some(false, body.data(), body.size(), ec);
  if (!ec && used < body.size()) ec = boost::json::error::extra_data;
  if (ec || !json::isValidUTF8(body)) return std::nullopt;
  const EnvelopeScan& scan = scanner.handler();
  ReplyShape shape;
  shape.envelope = scan.object && scan.envelopeKey;
  if (shape.envelope) {
    shape.data = scan.dataText();
    shape.dataListSize = scan.dataListSize;
  }
  return shape;
}

std::optional<ReplyShape> replyShape(std::string_view body) {
  if (!json::isValidUTF8(body)) return std::nullopt;
  if (auto quick = quickReplyShape(body)) return quick;
  return parsedReplyShape(body);
}

}  // namespace corvalen::api
