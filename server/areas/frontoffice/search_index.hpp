// The global search's word index: one SQLite FTS5 table per searched table
// ("<table>_words", rowid = the record's id), kept in step by triggers, so a
// search reads only the records whose words begin with what was typed.
#pragma once

#include <string>
#include <string_view>

namespace corvalen::server {

// The schema step that creates the word indexes, fills them from the rows
// already there and installs their triggers.
std::string searchIndexMigration();

// What the user typed as a query of the index: every word of it as the
// beginning of a word ("wan ot" -> "wan"* "ot"*). Only letters and digits make
// words, so quotes, operators and other punctuation are never query syntax.
// Empty when the text has no word.
std::string wordPrefixQuery(std::string_view text);

}  // namespace corvalen::server
