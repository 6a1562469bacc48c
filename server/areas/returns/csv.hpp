// The two-column files schools import ("identifier, score" and
// "identifier, UPI") and the CSV files the returns export.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvalen::server::returns::csv {

struct Line {
  int number = 0;  // 1-based line of the file
  std::string identifier;
  std::string value;
};

// The file's shape is wrong at this line (not two columns, an open quote).
struct ShapeError {
  int line = 0;
  std::string reason;
  std::string message() const;
};

// Reads a file of two columns: a UTF-8 byte-order mark is dropped, the first
// line is the header and is skipped, CRLF or LF ends a line, blank lines are
// skipped, fields may be quoted ("" inside quotes is one quote) and are
// trimmed. A file of the wrong shape is refused whole at its first bad line.
std::variant<std::vector<Line>, ShapeError> readTwoColumns(std::string_view text);

// One field as written to a file: quoted when it holds a comma, a quote or a
// line break.
std::string field(std::string_view text);
// One line of fields joined by commas, ended by a line feed.
std::string row(const std::vector<std::string>& fields);

}  // namespace corvalen::server::returns::csv
