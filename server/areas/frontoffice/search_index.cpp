#include "areas/frontoffice/search_index.hpp"

#include <fmt/format.h>
#include <stdexcept>

namespace corvalen::server {

namespace {

// A searched table and the texts its index holds, read from one of its rows
// `r` (a text may come from another table, as a staff member's role name).
struct WordIndex {
  std::string_view table;
  std::string_view columns;  // the index's columns
  std::string_view values;   // their values, from the row `r`
  std::string_view watched;  // the table's columns those values are read from
};

constexpr WordIndex kWordIndexes[] = {
    {"students", "name, admission_number, guardian_phone", "r.name, r.admission_number, r.guardian_phone",
     "name, admission_number, guardian_phone"},
    {"staff", "name, email, role", "r.name, r.email, COALESCE((SELECT name FROM roles WHERE id = r.role_id), '')",
     "name, email, role_id"},
    {"subjects", "name, code", "r.name, r.code", "name, code"},
    {"classes", "name", "r.name", "name"},
    {"streams", "name", "r.name", "name"},
    {"discipline_cases", "student_name, type, description",
     "COALESCE((SELECT name FROM students WHERE id = r.student_id), ''), r.type, r.description",
     "student_id, type, description"},
    {"admissions", "name", "r.name", "name"},
    {"transfers", "student_name", "r.student_name", "student_name"},
};

// A text an index borrows from another table: when `column` of `lender`
// changes, the rows `link` ties to it are indexed again.
struct Borrowed {
  std::string_view table, lender, column, link;
};

constexpr Borrowed kBorrowed[] = {
    {"staff", "roles", "name", "r.role_id = NEW.id"},
    {"discipline_cases", "students", "name", "r.student_id = NEW.id"},
};

const WordIndex& indexOf(std::string_view table) {
  for (const auto& index : kWordIndexes)
    if (index.table == table) return index;
  throw std::logic_error("no word index for " + std::string(table));
}

// Indexes the table's rows that `where` (over `r`) picks.
std::string indexRows(const WordIndex& index, std::string_view where) {
  return fmt::format("INSERT INTO {0}_words (rowid, {1}) SELECT r.id, {2} FROM {0} r WHERE {3};\n", index.table,
                     index.columns, index.values, where);
}

}  // namespace

std::string searchIndexMigration() {
  std::string sql;
  for (const auto& index : kWordIndexes) {
    // Case and accents folded; prefixes of one to three characters indexed
    // too, so short texts are as quick as long ones.
    sql += fmt::format("CREATE VIRTUAL TABLE {}_words USING fts5({}, tokenize = 'unicode61 remove_diacritics 2', "
                       "prefix = '1 2 3');\n",
                       index.table, index.columns);
    sql += indexRows(index, "true");
    sql += fmt::format("CREATE TRIGGER {0}_words_insert AFTER INSERT ON {0} BEGIN\n{1}END;\n", index.table,
                       indexRows(index, "r.id = NEW.id"));
    sql += fmt::format(
        "CREATE TRIGGER {0}_words_update AFTER UPDATE OF {1} ON {0} BEGIN\n"
        "DELETE FROM {0}_words WHERE rowid = OLD.id;\n{2}END;\n",
        index.table, index.watched, indexRows(index, "r.id = NEW.id"));
    sql += fmt::format("CREATE TRIGGER {0}_words_delete AFTER DELETE ON {0} BEGIN\n"
                       "DELETE FROM {0}_words WHERE rowid = OLD.id;\nEND;\n",
                       index.table);
  }
  for (const auto& b : kBorrowed) {
    sql += fmt::format(
        "CREATE TRIGGER {0}_words_{1} AFTER UPDATE OF {2} ON {1} BEGIN\n"
        "DELETE FROM {0}_words WHERE rowid IN (SELECT r.id FROM {0} r WHERE {3});\n{4}END;\n",
        b.table, b.lender, b.column, b.link, indexRows(indexOf(b.table), b.link));
  }
  return sql;
}

std::string wordPrefixQuery(std::string_view text) {
  // The index's tokenizer makes words of letters and digits; bytes of
  // multi-byte characters stay in the word (the tokenizer splits them
  // further when they are punctuation).
  auto inWord = [](unsigned char ch) { return ch >= 0x80 || (ch >= '0' && ch <= '9') || ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'z'); };
  std::string query;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!inWord(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && inWord(static_cast<unsigned char>(text[i]))) ++i;
    if (!query.empty()) query += ' ';
    // Quoted, so "OR", "NOT" and "NEAR" are words, never operators.
    query += fmt::format("\"{}\"*", text.substr(start, i - start));
  }
  return query;
}

}  // namespace corvalen::server
