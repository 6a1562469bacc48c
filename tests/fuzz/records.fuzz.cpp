// The record decoder: JSON text decoded straight into records (the stream
// decoder) must agree with decoding the parsed tree, value for value and
// error text for error text, over records holding every kind of member; and
// text already checked (read by the quick reader first) with both.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "api/students.hpp"
#include <boost/json/basic_parser_impl.hpp>

#include "json/record.hpp"
#include "json/stream_decode.hpp"
#include "json/stream_encode.hpp"

namespace json = corvalen::json;

namespace fuzz {

struct Inner {
  std::int64_t id = 0;
  std::string name;
  std::optional<double> score;
};
BOOST_DESCRIBE_STRUCT(Inner, (), (id, name, score))

struct Everything {
  bool active = false;
  int count = 0;
  std::int64_t big = 0;
  unsigned small = 0;
  std::uint8_t byte = 0;
  double amount = 0;
  std::string text;
  json::Timestamp at;
  std::optional<int> maybe;
  Inner inner;
  std::optional<Inner> other;
  std::vector<Inner> items;
  std::vector<std::vector<int>> grid;
  std::map<std::string, int> counts;
  std::map<std::string, std::vector<Inner>> groups;
  json::Raw raw;
  boost::json::value tree;
  std::string class_;
};
BOOST_DESCRIBE_STRUCT(Everything, (),
                      (active, count, big, small, byte, amount, text, at, maybe, inner, other, items, grid, counts,
                       groups, raw, tree, class_))

}  // namespace fuzz

namespace {

// A broken expectation is a finding: say which, then crash for libFuzzer.
void fails(int line) {
  std::fprintf(stderr, "expectation at line %d does not hold\n", line);
  std::abort();
}
#define check(condition) ((condition) ? void() : fails(__LINE__))

// Whether some object of the text names a key twice. The tree keeps the last
// value of a repeated key; the stream decoder refuses the record when any of
// them fails, so the two may differ there (on text no server writes).
struct RepeatedKeys {
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();
  using ec = boost::system::error_code;
  using sv = boost::json::string_view;

  std::vector<std::set<std::string>> open;
  std::string key;
  bool found = false;

  bool on_document_begin(ec&) { return true; }
  bool on_document_end(ec&) { return true; }
  bool on_object_begin(ec&) { return open.emplace_back(), true; }
  bool on_object_end(std::size_t, ec&) { return open.pop_back(), true; }
  bool on_array_begin(ec&) { return true; }
  bool on_array_end(std::size_t, ec&) { return true; }
  bool on_key_part(sv s, std::size_t, ec&) { return key.append(s.data(), s.size()), true; }
  bool on_key(sv s, std::size_t, ec&) {
    key.append(s.data(), s.size());
    if (!open.back().insert(key).second) found = true;
    key.clear();
    return true;
  }
  bool on_string_part(sv, std::size_t, ec&) { return true; }
  bool on_string(sv, std::size_t, ec&) { return true; }
  bool on_number_part(sv, ec&) { return true; }
  bool on_int64(std::int64_t, sv, ec&) { return true; }
  bool on_uint64(std::uint64_t, sv, ec&) { return true; }
  bool on_double(double, sv, ec&) { return true; }
  bool on_bool(bool, ec&) { return true; }
  bool on_null(ec&) { return true; }
  bool on_comment_part(sv, ec&) { return true; }
  bool on_comment(sv, ec&) { return true; }
};

bool repeatsAKey(std::string_view text) {
  boost::json::basic_parser<RepeatedKeys> parser({});
  boost::system::error_code ec;
  parser.write_some(false, text.data(), text.size(), ec);
  return parser.handler().found;
}

template <class T>
void agree(std::string_view text) {
  auto streamed = json::decodeText<T>(text);
  auto parsed = json::parse(text);
  if (!parsed) {
    check(!streamed);  // text that is not JSON never decodes
    check(streamed.error().message == parsed.error().message);
    return;
  }
  // Checked text goes through the quick reader first: same value, same error.
  auto quick = json::stream::decode<T>(text, {json::kMaxReplyDepth, 0, true});
  check(quick.has_value() == streamed.has_value());
  if (!quick) {
    check(quick.error().message == streamed.error().message);
  } else {
    auto quickText = json::encodeText(*quick);
    auto streamedText = json::encodeText(*streamed);
    check(quickText.has_value() == streamedText.has_value());
    if (quickText) check(*quickText == *streamedText);
  }
  if (repeatsAKey(text)) return;
  auto fromTree = json::decode<T>(*parsed);
  check(streamed.has_value() == fromTree.has_value());
  if (!streamed) {
    check(streamed.error().message == fromTree.error().message);
    return;
  }
  // As text: Boost.JSON 1.81 reads "0e400" as NaN, which equals nothing (both refuse to write it).
  auto streamedText = json::encodeText(*streamed);
  auto treeText = json::encodeText(*fromTree);
  check(streamedText.has_value() == treeText.has_value());
  if (streamedText) check(*streamedText == *treeText);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  switch (bytes[0] % 4) {
    case 0: agree<fuzz::Everything>(text); break;
    case 1: agree<std::vector<fuzz::Everything>>(text); break;
    case 2: agree<std::vector<corvalen::api::Student>>(text); break;
    case 3: agree<std::map<std::string, std::optional<fuzz::Inner>>>(text); break;
  }
  return 0;
}
