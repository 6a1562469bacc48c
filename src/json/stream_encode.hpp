// Encoding records straight to JSON text, without building a tree: the mirror
// of the stream decoder. Members named in `omit_empty` are left out when
// empty, raw members are spliced in as the text they arrived as, a zero
// timestamp reads "0001-01-01T00:00:00Z", and a double always reads as a
// number with a fraction or an exponent (1500.0), so that it parses back as
// the same kind.
//
// JSON has no NaN or infinity: a value holding one is refused as a whole with
// "json: unsupported value: NaN" ("+Inf", "-Inf"), never written as null.
#pragma once

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "json/record.hpp"

namespace corvalen::json {
namespace detail {

// `"key":` spelled out once, when the program is compiled.
template <std::size_t N>
struct QuotedKey {
  std::array<char, N + 3> text{};
  constexpr explicit QuotedKey(std::string_view key) {
    text[0] = '"';
    for (std::size_t i = 0; i < N; ++i) text[i + 1] = key[i];
    text[N + 1] = '"';
    text[N + 2] = ':';
  }
  constexpr operator std::string_view() const { return {text.data(), text.size()}; }
};
template <std::size_t N>
constexpr QuotedKey<N> quotedKeyOf(std::string_view key) {
  return QuotedKey<N>(key);
}

// Writes into the string's own storage, grown ahead of need and cut to what
// was written by finish(): one check per piece instead of the string's own.
class TextWriter {
 public:
  explicit TextWriter(std::string& out) : out_(out), used_(out.size()) {}
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // The first number that has no JSON form ("NaN", "+Inf", "-Inf"), or null.
  const char* unsupported() const { return unsupported_; }
  // Cuts the string to what was written; nothing may be written after.
  void finish() { out_.resize(used_); }

  void null() { append("null", 4); }
  void boolean(bool b) { b ? append("true", 4) : append("false", 5); }
  void integer(std::int64_t n);
  void unsignedInteger(std::uint64_t n);
  void number(double d);
  void string(std::string_view text);
  void tree(const boost::json::value& v);
  void raw(const RawJSON& raw);
  void put(char c) {
    room(1);
    out_[used_++] = c;
  }
  void append(const char* p, std::size_t n) {
    room(n);
    std::memcpy(out_.data() + used_, p, n);
    used_ += n;
  }
  void append(std::string_view text) { append(text.data(), text.size()); }
  // `"key":` as one piece of text, for keys known to need no escaping.
  void quotedKey(std::string_view quoted) { append(quoted); }

  template <class T>
  void write(const T& x);

 private:
  void room(std::size_t n) {
    if (out_.size() - used_ < n) grow(n);
  }
  void grow(std::size_t n);

  std::string& out_;
  std::size_t used_;  // bytes written; the string's size beyond is room
  const char* unsupported_ = nullptr;
};

template <class T>
void TextWriter::write(const T& x) {
  if constexpr (std::same_as<T, boost::json::value>) {
    tree(x);
  } else if constexpr (std::same_as<T, Raw>) {
    if (x.present) raw(x.value);
    else null();
  } else if constexpr (is_optional<T>::value) {
    if (x) write(*x);
    else null();
  } else if constexpr (std::same_as<T, bool>) {
    boolean(x);
  } else if constexpr (Integer<T> && std::is_unsigned_v<T>) {
    unsignedInteger(x);
  } else if constexpr (Integer<T>) {
    integer(x);
  } else if constexpr (std::floating_point<T>) {
    number(static_cast<double>(x));
  } else if constexpr (std::same_as<T, std::string>) {
    string(x);
  } else if constexpr (std::same_as<T, Timestamp>) {
    string(x.text.empty() ? kZeroTimestamp : std::string_view(x.text));
  } else if constexpr (is_vector<T>::value) {
    put('[');
    // A long list makes room once, from what its first elements took.
    constexpr std::size_t kSample = 8;
    const std::size_t start = used_;
    std::size_t written = 0;
    for (const typename T::value_type& item : x) {
      if (written != 0) put(',');
      write(item);
      if (++written == kSample && x.size() > 4 * kSample) room((used_ - start) / kSample * (x.size() - kSample) / 8 * 9);
    }
    put(']');
  } else if constexpr (is_string_map<T>::value) {
    put('{');
    bool first = true;
    for (const auto& [key, item] : x) {
      if (!first) put(',');
      first = false;
      string(key);
      put(':');
      write(item);
    }
    put('}');
  } else if constexpr (Described<T>) {
    put('{');
    bool first = true;
    boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
        [&](auto member) {
          using Member = decltype(member);
          static constexpr std::string_view key = keyOf(Member::name);
          static constexpr auto quoted = quotedKeyOf<key.size()>(key);
          const auto& field = x.*member.pointer;
          if constexpr (omittedWhenEmpty<T>(key)) {
            if (isEmpty(field)) return;
          }
          if (!first) put(',');
          first = false;
          quotedKey(quoted);  // member names are plain identifiers
          write(field);
        });
    put('}');
  } else {
    static_assert(sizeof(T) == 0, "type cannot be encoded as JSON: describe it or add a case");
  }
}

}  // namespace detail

// Appends the JSON text of `x` to `out`. On failure `out` is left as it was.
template <class T>
Status encodeTextTo(const T& x, std::string& out) {
  const std::size_t start = out.size();
  detail::TextWriter writer(out);
  writer.write(x);
  writer.finish();
  if (const char* bad = writer.unsupported()) {
    out.resize(start);
    return fail(std::string("json: unsupported value: ") + bad);
  }
  return {};
}

template <class T>
Result<std::string> encodeText(const T& x) {
  std::string out;
  if (auto written = encodeTextTo(x, out); !written) return std::unexpected(std::move(written.error()));
  return out;
}

}  // namespace corvalen::json
