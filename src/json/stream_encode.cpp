#include "json/stream_encode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace corvalen::json::detail {
namespace {

// What a byte becomes inside a JSON string: 0 as itself, 'u' as \u00XX,
// anything else as a backslash and that letter. The escapes Boost.JSON's
// serializer writes, so that both spell a text alike.
constexpr std::array<char, 256> kEscapes = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}();

// Whether any of the eight bytes in `word` is one the table above escapes
// (below 0x20, a quote or a backslash). Exact as a yes or no, though not as to
// which byte.
constexpr bool anyNeedsEscape(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  auto anyBelow = [](std::uint64_t w, std::uint64_t n) { return (w - kOnes * n) & ~w & kHighs; };
  return (anyBelow(word, 0x20) | anyBelow(word ^ (kOnes * '"'), 1) | anyBelow(word ^ (kOnes * '\\'), 1)) != 0;
}

}  // namespace

void TextWriter::grow(std::size_t n) {
  out_.resize(std::max({used_ + n, out_.size() * 2, std::size_t{256}}));
}

void TextWriter::integer(std::int64_t n) {
  room(24);
  used_ = static_cast<std::size_t>(std::to_chars(out_.data() + used_, out_.data() + used_ + 24, n).ptr - out_.data());
}

void TextWriter::unsignedInteger(std::uint64_t n) {
  room(24);
  used_ = static_cast<std::size_t>(std::to_chars(out_.data() + used_, out_.data() + used_ + 24, n).ptr - out_.data());
}

void TextWriter::number(double d) {
  if (!std::isfinite(d)) {
    if (!unsupported_) unsupported_ = std::isnan(d) ? "NaN" : (d > 0 ? "+Inf" : "-Inf");
    null();  // the text is thrown away; keeps it well formed meanwhile
    return;
  }
  // The shortest text that reads back as the same double.
  char buffer[40];
  const std::string_view text(buffer, fmt::format_to(buffer, "{}", d));
  append(text);
  if (text.find_first_of(".e") == std::string_view::npos) append(".0", 2);
}

void TextWriter::string(std::string_view text) {
  put('"');
  const char* p = text.data();
  const char* const end = p + text.size();
  const char* plainFrom = p;
  while (p < end) {
    // Most text has nothing to escape: step over it eight bytes at a time.
    if (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if (!anyNeedsEscape(word)) {
        p += 8;
        continue;
      }
    }
    const char escape = kEscapes[static_cast<unsigned char>(*p)];
    if (escape == 0) {
      ++p;
      continue;
    }
    append(plainFrom, static_cast<std::size_t>(p - plainFrom));
    if (escape == 'u') {
      static constexpr char kHex[] = "0123456789abcdef";
      const auto byte = static_cast<unsigned char>(*p);
      const char code[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 15]};
      append(code, sizeof code);
    } else {
      const char code[] = {'\\', escape};
      append(code, sizeof code);
    }
    plainFrom = ++p;
  }
  append(plainFrom, static_cast<std::size_t>(end - plainFrom));
  put('"');
}

void TextWriter::tree(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: null(); return;
    case boost::json::kind::bool_: boolean(v.get_bool()); return;
    case boost::json::kind::int64: integer(v.get_int64()); return;
    case boost::json::kind::uint64: unsignedInteger(v.get_uint64()); return;
    case boost::json::kind::double_: number(v.get_double()); return;
    case boost::json::kind::string: string(std::string_view(v.get_string().data(), v.get_string().size())); return;
    case boost::json::kind::array: {
      put('[');
      bool first = true;
      for (const auto& item : v.get_array()) {
        if (!first) put(',');
        first = false;
        tree(item);
      }
      put(']');
      return;
    }
    case boost::json::kind::object: {
      put('{');
      bool first = true;
      for (const auto& kv : v.get_object()) {
        if (!first) put(',');
        first = false;
        string(std::string_view(kv.key().data(), kv.key().size()));
        put(':');
        tree(kv.value());
      }
      put('}');
      return;
    }
  }
}

void TextWriter::raw(const RawJSON& raw) {
  // Text was checked to be one JSON value when it was kept: spliced as it is.
  if (raw.isText()) append(raw.text());
  else tree(raw.heldTree());
}

}  // namespace corvalen::json::detail
