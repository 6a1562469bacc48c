// Reading records straight from JSON text: members are read from the bytes
// as they stand, with no parser events in between. The reader checks the
// text's syntax as it goes (its UTF-8 is checked whole beforehand, which is
// faster) and takes the usual shapes; it gives up on anything else (malformed
// text, a value of the wrong kind, a number out of range, a timestamp that is
// not RFC 3339, a list over the memory budget, deep nesting). The caller then
// runs the strict decoder, which gives the same value or the error, so the
// reader never decides an outcome of its own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/record.hpp"

namespace corvalen::json::quick {

class Reader;

namespace detail {
// Whether n bytes at a and b are the same, in word-sized loads: a key is a
// few bytes and library memcmp costs more in the call than in comparing.
inline bool sameBytes(const char* a, const char* b, std::size_t n) {
  const auto load = [](const char* p, auto word) {
    std::memcpy(&word, p, sizeof word);
    return word;
  };
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8)
      if (load(a + i, std::uint64_t{}) != load(b + i, std::uint64_t{})) return false;
    return load(a + n - 8, std::uint64_t{}) == load(b + n - 8, std::uint64_t{});
  }
  if (n >= 4) {
    return load(a, std::uint32_t{}) == load(b, std::uint32_t{}) &&
           load(a + n - 4, std::uint32_t{}) == load(b + n - 4, std::uint32_t{});
  }
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

struct Member {
  std::string_view key;
  bool (*read)(Reader&, void* record);
};
template <class T>
const std::vector<Member>& membersOf();
}  // namespace detail

class Reader {
 public:
  // `listSize`: the length of the text's top-level list, when known; `budget`:
  // the most bytes the list elements may take together (as the strict decoder).
  Reader(std::string_view text, std::size_t listSize, std::size_t budget)
      : p_(text.data()), end_(text.data() + text.size()), listSize_(listSize), budget_(budget) {}

  template <class T>
  bool read(T& out);

  // An object's members in turn: `member(key)` reads or skips each value and
  // says whether it could (the key's text lasts until that value is read).
  // False on anything else. `likely()`, when given, names the key expected
  // next (a key needing no escapes, as member names are): when the text
  // spells it as it stands, it is taken without a scan and `member` receives
  // that very view.
  template <class F>
  bool members(F&& member) {
    return members(std::forward<F>(member), [] { return std::string_view{}; });
  }
  template <class F, class G>
  bool members(F&& member, G&& likely);
  bool skip() { return skipValue(); }

  // True when only white space is left.
  bool finished() {
    space();
    return p_ == end_;
  }

 private:
  template <class T>
  bool readScalar(T& out);
  template <class T>
  bool readRecord(T& out);

  void space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  char peek() {
    space();
    return p_ == end_ ? '\0' : *p_;
  }
  // The character `c` after white space, taken.
  bool expect(char c) {
    if (peek() != c) return false;
    ++p_;
    return true;
  }
  // After a list's element or an object's member: true at the end, false
  // after a comma; `bad` when neither follows.
  bool closes(char close, bool& bad) {
    const char c = peek();
    if (c == close) return ++p_, true;
    bad = c != ',' || p_ == end_;
    if (!bad) ++p_;
    return false;
  }
  bool word(std::string_view w);
  // At an opening quote: the text, unescaped when it has escapes (then kept in `scratch`).
  bool text(std::string_view& out, std::string& scratch);
  // At a number: its value the way the parser reports it.
  enum class Number { Int64, Uint64, Double, Unread };
  Number number(std::int64_t& i, std::uint64_t& u, double& d);
  bool skipValue(int depth = 0);
  bool raw(boost::json::value& out);

  const char* p_;
  const char* end_;
  std::size_t listSize_;
  std::size_t budget_;
  int depth_ = 0;
  std::string scratch_;
  std::string keyScratch_;
};

template <class T>
bool Reader::read(T& out) {
  if constexpr (std::same_as<T, boost::json::value>) {
    return raw(out);
  } else if constexpr (std::same_as<T, Raw>) {
    boost::json::value tree;
    if (!raw(tree)) return false;
    out = Raw(std::move(tree));
    return true;
  } else if constexpr (json::detail::is_optional<T>::value) {
    if (peek() == 'n') {
      if (!word("null")) return false;
      out.reset();
      return true;
    }
    out.emplace();
    return read(*out);
  } else {
    if (peek() == 'n') {  // null leaves the zero value, like an absent key
      if (!word("null")) return false;
      out = T{};
      return true;
    }
    if (p_ == end_) return false;
    if constexpr (json::detail::is_vector<T>::value) {
      if (*p_ != '[') return false;
      ++p_;
      using E = typename T::value_type;
      out.clear();
      if (depth_ == 0) out.reserve(std::min(listSize_, budget_ / std::max<std::size_t>(sizeof(E), 1)));
      ++depth_;
      if (peek() == ']') return ++p_, --depth_, true;
      // A long top-level list of unknown length makes room once, from the
      // text its first elements took.
      constexpr std::size_t kSample = 8;
      const char* start = p_;
      for (bool bad = false;;) {
        if (sizeof(E) > budget_) return false;
        budget_ -= sizeof(E);
        if (!read(out.emplace_back())) return false;
        if (closes(']', bad)) break;
        if (bad) return false;
        if (out.size() == kSample && depth_ == 1 && listSize_ == 0) {
          const auto each = static_cast<std::size_t>(p_ - start) / kSample + 1;
          const auto rest = static_cast<std::size_t>(end_ - p_) / each;
          out.reserve(kSample + std::min(rest + rest / 8, budget_ / std::max<std::size_t>(sizeof(E), 1)));
        }
      }
      --depth_;
      return true;
    } else if constexpr (json::detail::is_string_map<T>::value) {
      if (*p_ != '{') return false;
      out.clear();
      ++depth_;
      const bool ok = members([&](std::string_view key) { return read(out[std::string(key)]); });
      --depth_;
      return ok;
    } else if constexpr (json::detail::Described<T>) {
      return readRecord(out);
    } else {
      return readScalar(out);
    }
  }
}

template <class T>
bool Reader::readScalar(T& out) {
  const char c = *p_;
  if constexpr (std::same_as<T, bool>) {
    if (c == 't') return word("true") && (out = true, true);
    if (c == 'f') return word("false") && (out = false, true);
    return false;
  } else if constexpr (std::same_as<T, std::string> || std::same_as<T, Timestamp>) {
    if (c != '"') return false;
    std::string_view s;
    if (!text(s, scratch_)) return false;
    if constexpr (std::same_as<T, Timestamp>) {
      if (!isRFC3339(s)) return false;
      out.text.assign(s);
    } else {
      out.assign(s);
    }
    return true;
  } else if constexpr (json::detail::Integer<T> || std::floating_point<T>) {
    if (c != '-' && (c < '0' || c > '9')) return false;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double d = 0;
    switch (number(i, u, d)) {
      case Number::Int64:
        if constexpr (std::floating_point<T>) return out = static_cast<T>(static_cast<double>(i)), true;
        else return std::in_range<T>(i) && (out = static_cast<T>(i), true);
      case Number::Uint64:
        if constexpr (std::floating_point<T>) return out = static_cast<T>(static_cast<double>(u)), true;
        else return std::in_range<T>(u) && (out = static_cast<T>(u), true);
      case Number::Double:
        if constexpr (std::floating_point<T>) return out = static_cast<T>(d), true;
        else return false;  // 2.0 is not an integer
      case Number::Unread: return false;
    }
    return false;
  } else {
    static_assert(sizeof(T) == 0, "type cannot be decoded from JSON: describe it or add a case");
  }
}

template <class T>
bool Reader::readRecord(T& out) {
  if (*p_ != '{') return false;
  const auto& table = detail::membersOf<T>();
  const std::size_t n = table.size();
  std::size_t next = 0;  // servers write keys in declaration order: try the next member first
  ++depth_;
  const bool ok = members(
      [&](std::string_view key) {
        if (next < n && key.data() == table[next].key.data()) return table[next++].read(*this, &out);
        for (std::size_t step = 0, i = next; step < n; ++step, ++i) {
          if (i >= n) i = 0;
          if (table[i].key == key) {
            next = i + 1;
            return table[i].read(*this, &out);
          }
        }
        return skipValue();  // unknown keys are ignored
      },
      [&] { return next < n ? table[next].key : std::string_view{}; });
  --depth_;
  return ok;
}

template <class F, class G>
bool Reader::members(F&& member, G&& likely) {
  if (!expect('{')) return false;
  if (peek() == '}') return ++p_, true;
  for (bool bad = false;;) {
    space();
    // The expected key, spelt without escapes and closed by the quote, is that key.
    std::string_view key = likely();
    const std::size_t size = key.size();
    if (size != 0 && static_cast<std::size_t>(end_ - p_) > size + 1 && *p_ == '"' && p_[size + 1] == '"' &&
        detail::sameBytes(p_ + 1, key.data(), size)) {
      p_ += size + 2;
    } else if (!text(key, keyScratch_)) {
      return false;
    }
    if (!expect(':')) return false;
    if (!member(key)) return false;
    if (closes('}', bad)) return true;
    if (bad) return false;
  }
}

namespace detail {
template <class T>
const std::vector<Member>& membersOf() {
  static const std::vector<Member> table = [] {
    std::vector<Member> out;
    boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>([&](auto member) {
      using D = decltype(member);
      out.push_back(Member{json::detail::keyOf(D::name),
                           [](Reader& r, void* record) { return r.read(static_cast<T*>(record)->*D::pointer); }});
    });
    return out;
  }();
  return table;
}
}  // namespace detail

// Reads `text` (its UTF-8 already checked) into `out`; false when the strict
// decoder must decide instead (`out` is then left part-written).
template <class T>
bool read(std::string_view text, T& out, std::size_t listSize = 0, std::size_t budget = kMaxDecodedListBytes) {
  Reader reader(text, listSize, budget);
  return reader.read(out) && reader.finished();
}

}  // namespace corvalen::json::quick
