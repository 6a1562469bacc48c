// Records declared once. A record is a plain struct with snake_case members,
// described with BOOST_DESCRIBE_STRUCT; its JSON keys are its member names. A
// key that is a C++ keyword is spelled with a trailing underscore (`class_` is
// the key "class").
//
//   struct APIMeta { int page; int per_page; std::int64_t total; int total_pages; };
//   BOOST_DESCRIBE_STRUCT(APIMeta, (), (page, per_page, total, total_pages))
//
// Members that are left out when empty are named in a static member:
//   static constexpr std::array omit_empty{"data", "error", "meta"};
//
// Decoding is strict where the wire format is: integers take only whole JSON
// numbers (2.0 and "2" are refused), unsigned members refuse negatives,
// timestamps must be RFC 3339 text, and any failure fails the whole record.
// Missing keys and null leave the zero value; unknown keys are ignored.
// Records are written as JSON text by encodeText (json/stream_encode.hpp).
#pragma once

#include <array>
#include <boost/describe.hpp>
#include <boost/json.hpp>
#include <boost/mp11/algorithm.hpp>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/result.hpp"

namespace corvalen::json {

// JSON held either as a tree or as text already checked to be one JSON value.
// A reply's `data` stays text until someone asks for it, so that its decoder
// reads the bytes once and no tree is built on the way. Converts to a tree
// wherever one is wanted.
class RawJSON {
 public:
  RawJSON() = default;
  RawJSON(boost::json::value tree) : tree_(std::move(tree)) {}
  // `listSize`: the number of elements when the text is a list and they were
  // counted on the way (0 otherwise); lets a decoder allocate the list once.
  RawJSON(std::shared_ptr<const std::string> source, std::string_view text, std::size_t listSize = 0)
      : source_(std::move(source)), text_(text), listSize_(listSize) {}

  bool isText() const { return source_ != nullptr; }
  std::string_view text() const { return text_; }
  std::size_t listSize() const { return listSize_; }
  // The held tree; null while the JSON is text.
  const boost::json::value& heldTree() const { return tree_; }

  // The JSON as a tree: the held one, or the text parsed.
  boost::json::value tree() const&;
  boost::json::value tree() &&;
  operator boost::json::value() const& { return tree(); }
  operator boost::json::value() && { return std::move(*this).tree(); }

 private:
  boost::json::value tree_;
  std::shared_ptr<const std::string> source_;  // keeps `text_` alive
  std::string_view text_;
  std::size_t listSize_ = 0;
};

// A member kept exactly as the JSON it was, never decoded. `present` tells an
// absent key (empty) from an explicit null.
struct Raw {
  bool present = false;
  RawJSON value;

  Raw() = default;
  explicit Raw(boost::json::value v) : present(true), value(std::move(v)) {}
  explicit Raw(RawJSON v) : present(true), value(std::move(v)) {}
  bool empty() const { return !present; }
};

// Nesting allowed in a reply; the parsers do not recurse, this only bounds memory.
inline constexpr std::size_t kMaxReplyDepth = 1000;

// The most memory the list elements decoded from one reply may take: several
// times any real page of records, far below what a hostile reply could ask for.
inline constexpr std::size_t kMaxDecodedListBytes = std::size_t{64} << 20;

// An RFC 3339 timestamp, kept as the text the server wrote. Empty is the zero time.
struct Timestamp {
  std::string text;
  bool empty() const { return text.empty(); }
  friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// The text written for a zero timestamp that is not left out.
inline constexpr std::string_view kZeroTimestamp = "0001-01-01T00:00:00Z";

bool isRFC3339(std::string_view text);

// Well-formed UTF-8 as JSON requires it (no overlong forms, no surrogates,
// nothing above U+10FFFF). Runs of ASCII are checked eight bytes at a time.
bool isValidUTF8(std::string_view text);

// Parses JSON text (the whole text must be one value). JSON text is decoded
// into records without a tree by decodeText (json/stream_decode.hpp).
Result<boost::json::value> parse(std::string_view text, std::size_t maxDepth = 32);

// A JSON number's text read to the nearest double; beyond a double's range,
// infinity or zero with the number's sign. parse and the record decoders read
// numbers through it: Boost.JSON 1.81 reads a long mantissa only roughly, and
// differently depending on how much text follows the number, so one value
// could read as two doubles (and 0e400 as NaN). `rough` is the parser's own
// reading.
double nearestDouble(std::string_view number, double rough);

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class T>
struct is_string_map : std::false_type {};
template <class T, class C, class A>
struct is_string_map<std::map<std::string, T, C, A>> : std::true_type {};

template <class T>
concept Described = boost::describe::has_describe_members<T>::value;

template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool>;

// The failure of a nested decode; the path is built on the way out, so success costs nothing.
struct DecodeError {
  std::string path;    // e.g. students[3].id
  std::string reason;  // e.g. cannot decode string into unsigned integer
};

std::string_view kindName(const boost::json::value& v);
DecodeError mismatch(const boost::json::value& v, std::string_view wanted);
void prependKey(DecodeError& e, std::string_view key);
void prependIndex(DecodeError& e, std::size_t index);

template <class T>
constexpr std::string_view typeName() {
  if constexpr (std::same_as<T, bool>) return "boolean";
  else if constexpr (Integer<T> && std::is_unsigned_v<T>) return "unsigned integer";
  else if constexpr (Integer<T>) return "integer";
  else if constexpr (std::floating_point<T>) return "number";
  else if constexpr (std::same_as<T, std::string>) return "text";
  else if constexpr (std::same_as<T, Timestamp>) return "RFC 3339 timestamp";
  else if constexpr (is_vector<T>::value) return "list";
  else return "object";
}

template <class T>
bool decodeInto(const boost::json::value& v, T& out, DecodeError& err);

inline bool decodeTimestamp(std::string_view text, Timestamp& out, DecodeError& err) {
  if (!isRFC3339(text)) {
    err = {"", "\"" + std::string(text) + "\" is not an RFC 3339 timestamp"};
    return false;
  }
  out.text.assign(text);
  return true;
}

// "json: reason (at path)"
Error decodeFailure(const DecodeError& err);

template <Integer T>
bool decodeInteger(const boost::json::value& v, T& out, DecodeError& err) {
  if (v.is_int64()) {
    std::int64_t n = v.get_int64();
    if constexpr (std::is_unsigned_v<T>) {
      if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<T>::max()) {
        err = {"", "number " + std::to_string(n) + " does not fit " + std::string(typeName<T>())};
        return false;
      }
    } else {
      if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max()) {
        err = {"", "number " + std::to_string(n) + " does not fit " + std::string(typeName<T>())};
        return false;
      }
    }
    out = static_cast<T>(n);
    return true;
  }
  if (v.is_uint64()) {
    std::uint64_t n = v.get_uint64();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      err = {"", "number " + std::to_string(n) + " does not fit " + std::string(typeName<T>())};
      return false;
    }
    out = static_cast<T>(n);
    return true;
  }
  err = mismatch(v, typeName<T>());
  return false;
}

// The JSON key of a described member: its name without a trailing underscore.
constexpr std::string_view keyOf(std::string_view member) {
  return member.ends_with('_') ? member.substr(0, member.size() - 1) : member;
}

template <class T>
bool decodeMembers(const boost::json::object& obj, T& out, DecodeError& err) {
  bool ok = true;
  boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
      [&](auto member) {
        if (!ok) return;
        const boost::json::value* field = obj.if_contains(keyOf(member.name));
        if (!field) return;
        if (!decodeInto(*field, out.*member.pointer, err)) {
          prependKey(err, keyOf(member.name));
          ok = false;
        }
      });
  return ok;
}

template <class T>
bool decodeInto(const boost::json::value& v, T& out, DecodeError& err) {
  if constexpr (std::same_as<T, boost::json::value>) {
    out = v;
    return true;
  } else if constexpr (std::same_as<T, Raw>) {
    out = Raw(v);
    return true;
  } else if constexpr (is_optional<T>::value) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    out.emplace();
    return decodeInto(v, *out, err);
  } else {
    // Null leaves the zero value, like an absent key.
    if (v.is_null()) {
      out = T{};
      return true;
    }
    if constexpr (std::same_as<T, bool>) {
      if (!v.is_bool()) return err = mismatch(v, "boolean"), false;
      out = v.get_bool();
      return true;
    } else if constexpr (Integer<T>) {
      return decodeInteger(v, out, err);
    } else if constexpr (std::floating_point<T>) {
      if (!v.is_number()) return err = mismatch(v, "number"), false;
      out = static_cast<T>(v.to_number<double>());
      return true;
    } else if constexpr (std::same_as<T, std::string>) {
      if (!v.is_string()) return err = mismatch(v, "text"), false;
      out.assign(v.get_string().data(), v.get_string().size());
      return true;
    } else if constexpr (std::same_as<T, Timestamp>) {
      if (!v.is_string()) return err = mismatch(v, "RFC 3339 timestamp"), false;
      return decodeTimestamp(std::string_view(v.get_string().data(), v.get_string().size()), out, err);
    } else if constexpr (is_vector<T>::value) {
      if (!v.is_array()) return err = mismatch(v, "list"), false;
      const auto& arr = v.get_array();
      out.clear();
      out.resize(arr.size());
      for (std::size_t i = 0; i < arr.size(); ++i) {
        if (!decodeInto(arr[i], out[i], err)) {
          prependIndex(err, i);
          return false;
        }
      }
      return true;
    } else if constexpr (is_string_map<T>::value) {
      if (!v.is_object()) return err = mismatch(v, "object"), false;
      out.clear();
      for (const auto& kv : v.get_object()) {
        auto& slot = out[std::string(kv.key())];
        if (!decodeInto(kv.value(), slot, err)) {
          prependKey(err, kv.key());
          return false;
        }
      }
      return true;
    } else if constexpr (Described<T>) {
      if (!v.is_object()) return err = mismatch(v, "object"), false;
      return decodeMembers(v.get_object(), out, err);
    } else {
      static_assert(sizeof(T) == 0, "type cannot be decoded from JSON: describe it or add a case");
    }
  }
}

template <class T>
bool isEmpty(const T& x) {
  if constexpr (std::same_as<T, bool>) return !x;
  else if constexpr (std::is_arithmetic_v<T>) return x == T{};
  else if constexpr (std::same_as<T, std::string>) return x.empty();
  else if constexpr (std::same_as<T, Raw> || std::same_as<T, Timestamp>) return x.empty();
  else if constexpr (std::same_as<T, boost::json::value>) return x.is_null();
  else if constexpr (is_optional<T>::value) return !x.has_value();
  else if constexpr (is_vector<T>::value || is_string_map<T>::value) return x.empty();
  else return false;  // records are never empty
}

template <class T>
constexpr bool omittedWhenEmpty(std::string_view name) {
  if constexpr (requires { T::omit_empty; }) {
    for (std::string_view omitted : T::omit_empty) {
      if (omitted == name) return true;
    }
  }
  return false;
}

}  // namespace detail

// Decodes a JSON value into a T; any failure fails the whole value.
template <class T>
Result<T> decode(const boost::json::value& v) {
  T out{};
  detail::DecodeError err;
  if (!detail::decodeInto(v, out, err)) return std::unexpected(detail::decodeFailure(err));
  return out;
}

}  // namespace corvalen::json
