// Reading records from JSON text that is already known to be one valid JSON
// value (a reply's body is checked whole when it arrives). With the syntax
// known good, members are read straight from the bytes: no parser events and
// no second validation. The reader takes the usual shapes and gives up on the
// rest (a value of the wrong kind, a number out of range, a timestamp that is
// not RFC 3339, a list over the memory budget): the caller then runs the
// strict decoder, which gives the same value or the error, so the reader never
// decides an outcome of its own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"

namespace corvalen::json::checked {

class Reader;

namespace detail {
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
  // At an opening quote: the text, unescaped when it has escapes (then kept in `scratch`).
  bool text(std::string_view& out, std::string& scratch);
  // At a number: its value the way the parser reports it.
  enum class Number { Int64, Uint64, Double, Unread };
  Number number(std::int64_t& i, std::uint64_t& u, double& d);
  bool skipValue();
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
      p_ += 4;
      out.reset();
      return true;
    }
    out.emplace();
    return read(*out);
  } else {
    if (peek() == 'n') {  // null leaves the zero value, like an absent key
      p_ += 4;
      out = T{};
      return true;
    }
    if constexpr (json::detail::is_vector<T>::value) {
      if (*p_ != '[') return false;
      ++p_;
      using E = typename T::value_type;
      out.clear();
      if (depth_ == 0) out.reserve(std::min(listSize_, budget_ / std::max<std::size_t>(sizeof(E), 1)));
      ++depth_;
      if (peek() == ']') return ++p_, --depth_, true;
      for (;;) {
        if (sizeof(E) > budget_) return false;
        budget_ -= sizeof(E);
        if (!read(out.emplace_back())) return false;
        char c = peek();
        ++p_;
        if (c == ']') break;
      }
      --depth_;
      return true;
    } else if constexpr (json::detail::is_string_map<T>::value) {
      if (*p_ != '{') return false;
      ++p_;
      out.clear();
      ++depth_;
      if (peek() == '}') return ++p_, --depth_, true;
      for (;;) {
        space();
        std::string_view key;
        if (!text(key, keyScratch_)) return false;
        peek();
        ++p_;  // the colon
        if (!read(out[std::string(key)])) return false;
        char c = peek();
        ++p_;
        if (c == '}') break;
      }
      --depth_;
      return true;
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
    if (c == 't') return p_ += 4, out = true, true;
    if (c == 'f') return p_ += 5, out = false, true;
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
  ++p_;
  ++depth_;
  if (peek() == '}') return ++p_, --depth_, true;
  const auto& members = detail::membersOf<T>();
  const std::size_t n = members.size();
  std::size_t next = 0;  // servers write keys in declaration order: try the next member first
  for (;;) {
    space();
    std::string_view key;
    if (!text(key, keyScratch_)) return false;
    peek();
    ++p_;  // the colon
    std::size_t i = next;
    std::size_t step = 0;
    for (; step < n; ++step, ++i) {
      if (i >= n) i = 0;
      if (members[i].key == key) break;
    }
    if (step < n) {
      if (!members[i].read(*this, &out)) return false;
      next = i + 1;
    } else if (!skipValue()) {
      return false;
    }
    char c = peek();
    ++p_;
    if (c == '}') break;
  }
  --depth_;
  return true;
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

// Reads `text`, known to be one valid JSON value, into `out`; false when the
// strict decoder must decide instead (`out` is then left part-written).
template <class T>
bool read(std::string_view text, T& out, std::size_t listSize = 0, std::size_t budget = kMaxDecodedListBytes) {
  Reader reader(text, listSize, budget);
  return reader.read(out) && reader.finished();
}

}  // namespace corvalen::json::checked
