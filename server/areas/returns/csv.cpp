/*
 * Reads the two-column import files and writes the returns' CSV exports. readTwoColumns walks the
 * text once, character by character, building each record's fields and keeping the file line where
 * the record began, so an error points at that line even when a quoted field spans several lines.
 * field and row are the writing side and quote a value only when it needs it.
 */
#include "areas/returns/csv.hpp"

#include <fmt/format.h>

namespace corvalen::server::returns::csv {
namespace {

std::string trimmed(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

std::string ShapeError::message() const { return fmt::format("Line {}: {}", line, reason); }

std::variant<std::vector<Line>, ShapeError> readTwoColumns(std::string_view text) {
  // Drops the three-byte UTF-8 byte-order mark so it does not end up in the header's first field.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<Line> lines;
  int number = 1;
  std::size_t pos = 0;
  bool header = true;
  while (pos < text.size()) {
    // One record: fields split by commas outside quotes, up to an unquoted line end.
    std::vector<std::string> fields(1);
    bool quoted = false, blank = true;
    const int start = number;
    for (; pos < text.size(); ++pos) {
      const char c = text[pos];
      if (quoted) {
        if (c == '"' && pos + 1 < text.size() && text[pos + 1] == '"') {
          fields.back() += '"';
          ++pos;
        } else if (c == '"') {
          quoted = false;
        } else {
          // A line break inside quotes stays in the field, but it still advances the line count so
          // later records report their true line.
          if (c == '\n') ++number;
          fields.back() += c;
        }
        continue;
      }
      if (c == '\r' || c == '\n') {
        // CRLF is taken as one line end; a lone CR also ends the line.
        if (c == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ++pos;
        ++pos;
        break;
      }
      if (c == '"') {
        // Spaces before an opening quote are allowed and discarded, but a quote after other text
        // is refused.
        if (!trimmed(fields.back()).empty()) return ShapeError{start, "a quote inside an unquoted field"};
        fields.back().clear();
        quoted = true;
        blank = false;
      } else if (c == ',') {
        fields.emplace_back();
        // A comma makes the line non-blank, so ",," is not skipped but refused as 3 columns.
        blank = false;
      } else {
        fields.back() += c;
        if (c != ' ' && c != '\t') blank = false;
      }
    }
    if (quoted) return ShapeError{start, "a quoted field is not closed"};
    ++number;
    // The header is skipped without any shape check, whatever it holds.
    if (header) {
      header = false;
      continue;
    }
    if (blank) continue;
    if (fields.size() != 2)
      return ShapeError{start, fmt::format("expected 2 columns (identifier, value), found {}", fields.size())};
    lines.push_back({start, trimmed(fields[0]), trimmed(fields[1])});
  }
  return lines;
}

std::string field(std::string_view text) {
  // "a,b" is written as "\"a,b\"" and say "hi" as "\"say \"\"hi\"\"\"", with every quote doubled
  // inside the quotes.
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

std::string row(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    out += field(fields[i]);
  }
  return out + "\n";
}

}  // namespace corvalen::server::returns::csv
