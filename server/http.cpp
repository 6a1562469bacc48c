/*
 * Small parsing helpers behind Request. percentDecode undoes URL escapes, cookie and queryParams
 * split header and query text into pairs, and header looks up the lower-cased header map. A
 * decoding failure gives an empty optional, never a partial result.
 */
#include "http.hpp"

namespace corvalen::server {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // An escape needs two characters after '%': "%4" at the end or "%zz" makes the whole text
      // invalid. "%00" is accepted and yields a NUL byte.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hexValue(text[i + 1]);
      int lo = hexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string_view Request::header(std::string_view lowerCaseName) const {
  auto it = headers.find(lowerCaseName);
  // A missing header and an empty one both give an empty view.
  return it == headers.end() ? std::string_view{} : std::string_view{it->second};
}

// Pairs are split on ';' and trimmed of spaces and tabs, and the first matching name wins. Pairs
// without '=' are skipped and values are not decoded: "a=1; b = 2" gives "2" for b.
std::optional<std::string> Request::cookie(std::string_view name) const {
  std::string_view rest = header("cookie");
  while (!rest.empty()) {
    std::size_t end = rest.find(';');
    std::string_view pair = trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    if (trim(pair.substr(0, eq)) == name) return std::string(trim(pair.substr(eq + 1)));
  }
  return std::nullopt;
}

std::optional<std::map<std::string, std::string, std::less<>>> Request::queryParams() const {
  std::map<std::string, std::string, std::less<>> params;
  std::string_view rest = query;
  while (!rest.empty()) {
    std::size_t end = rest.find('&');
    std::string_view pair = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    auto key = percentDecode(pair.substr(0, eq), true);
    // A key without '=' gets an empty value, and empty pairs such as those from "&&" are skipped.
    auto value = eq == std::string_view::npos ? std::optional<std::string>{""}
                                              : percentDecode(pair.substr(eq + 1), true);
    if (!key || !value) return std::nullopt;
    params[*key] = *value;
  }
  return params;
}

}  // namespace corvalen::server
