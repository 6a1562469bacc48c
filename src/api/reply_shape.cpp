#include "api/reply_shape.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <string>

#include "json/record.hpp"

namespace corvalen::api {

namespace {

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

std::optional<ReplyShape> replyShape(std::string_view body) {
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

}  // namespace corvalen::api
