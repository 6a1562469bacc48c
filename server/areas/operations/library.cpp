// The library: the catalogue, loans and returns, with overdue days and fines
// counted in the school's own calendar days.
#include <boost/json.hpp>
#include <cctype>
#include <fmt/format.h>

#include "areas/operations/body.hpp"
#include "areas/operations/operations.hpp"
#include "envelope.hpp"
#include "resource.hpp"

namespace corvalen::server {
namespace json = boost::json;

namespace operations {

// Gives the whole school days between the due instant and at, or zero when at falls on or before
// the due day. Example: due at the end of school day 100 and returned during day 103 gives 3.
int daysOverdue(std::int64_t due, std::int64_t at) {
  std::int64_t late = schoolDay(at) - schoolDay(due);
  return late > 0 ? static_cast<int>(late) : 0;
}

// Returns, as a Unix time, the last second of the school day that lies days after the borrowing
// day. Example: borrowing on school day D with days 14 gives dueDay D + 14. Then (D + 15) * 86400
// - kSchoolUtcOffset is the first second of day D + 15, and one second earlier ends day D + 14.
std::int64_t dueInstant(std::int64_t borrowed, int days) {
  std::int64_t dueDay = schoolDay(borrowed) + days;
  return (dueDay + 1) * 86400 - kSchoolUtcOffset - 1;
}

// Keeps digits and folds x to X, dropping hyphens and blanks, so "0-12-345678-x" becomes
// "012345678X". Any other character returns the text unchanged, so a title passes through as
// written, and empty text stays empty.
std::string normaliseIsbn(std::string_view text) {
  std::string out;
  for (unsigned char ch : text) {
    if (std::isdigit(ch)) out.push_back(static_cast<char>(ch));
    else if (ch == 'x' || ch == 'X') out.push_back('X');
    else if (ch != '-' && ch != ' ') return std::string(text);  // not an ISBN: kept as written
  }
  return out;
}

namespace {

// Every book column with the copies free, which are counted from open loans
// and never stored apart.
constexpr const char* kBookColumns =
    "b.id, b.title, b.author, b.isbn, b.publisher, b.published_year, b.category, b.total_copies, "
    "b.total_copies - (SELECT COUNT(*) FROM library_borrows r WHERE r.book_id = b.id AND r.is_returned = 0), "
    "b.shelf_location, b.description, b.cover_url";
// The number of expressions in kBookColumns; bookJson reads them at offsets 0 to 11 from at.
constexpr int kBookColumnCount = 12;

// at is the index of b.id in the row, so the same reader serves queries that select other columns
// first. The offsets must follow the order of kBookColumns, which puts the derived free count at
// at + 8.
json::object bookJson(const db::Query& q, int at = 0) {
  return {{"id", q.i64(at)},
          {"title", q.text(at + 1)},
          {"author", q.text(at + 2)},
          {"isbn", q.text(at + 3)},
          {"publisher", q.text(at + 4)},
          {"published_year", q.i64(at + 5)},
          {"category", q.text(at + 6)},
          {"total_copies", q.i64(at + 7)},
          {"available_copies", q.i64(at + 8)},
          {"shelf_location", q.text(at + 9)},
          {"description", q.text(at + 10)},
          {"cover_url", q.text(at + 11)}};
}

// Builds a LIKE substring pattern that escapes %, _ and backslash with a backslash, matching the
// queries' ESCAPE '\\'. For example "50%_off" becomes "%50\%\_off%".
std::string likePattern(std::string_view text) {
  std::string out = "%";
  for (char ch : text) {
    if (ch == '%' || ch == '_' || ch == '\\') out.push_back('\\');
    out.push_back(ch);
  }
  return out + "%";
}

// The most rows a single catalogue search returns.
constexpr std::int64_t kMaxBooksListed = 1000;

// Counts UTF-8 code points by skipping continuation bytes, those of the form 10xxxxxx. The
// two-byte "é" counts as one, so the three-character threshold in listBooks concerns characters,
// not bytes.
std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char ch : text) n += (ch & 0xC0) != 0x80;
  return n;
}

// A trigram-index query for the text as one phrase (so any part of a title,
// author or ISBN), the ISBN also without its hyphens and blanks.
std::string textQuery(const std::string& search) {
  // Builds an FTS5 string: the text goes inside double quotes with each inner quote doubled, so
  // operators and punctuation typed in a search are read literally.
  auto phrase = [](std::string_view text) {
    std::string out = "\"";
    for (char ch : text) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return out + "\"";
  };
  std::string query = phrase(search);
  // A second phrase, limited to the isbn column, is added only when normalising changed the text.
  // For example "0-12-345" yields "\"0-12-345\" OR {isbn} : \"012345\"". A normalised form under
  // three characters is left out, because the trigram index needs three.
  if (std::string isbn = normaliseIsbn(search); isbn != search && characters(isbn) >= 3)
    query += " OR {isbn} : " + phrase(isbn);
  return query;
}

// GET library/books?q=&category=: title, author or ISBN containing the text,
// in title order. Texts of three characters or more go through the trigram
// index; shorter ones are matched row by row with LIKE, wildcards escaped.
Response listBooks(Call& call) {
  auto params = call.request.queryParams();
  if (!params) return badQuery();
  const std::string search = param(*params, "q"), category = param(*params, "category");
  // Three characters is the trigram tokenizer's minimum; shorter searches fall back to LIKE.
  const bool indexed = characters(search) >= 3;
  // An empty search adds no condition. ?2 is still bound below but never read.
  const std::string match =
      search.empty() ? "" : indexed ? "AND b.id IN (SELECT rowid FROM library_books_text WHERE library_books_text MATCH ?2) "
                                    : "AND (b.title LIKE ?2 ESCAPE '\\' OR b.author LIKE ?2 ESCAPE '\\' "
                                      "OR b.isbn LIKE ?2 ESCAPE '\\') ";
  // ?3 = '' makes an empty category mean every category. Ordering by title without case and then
  // by id keeps books with equal titles in a stable order.
  db::Query q(call.conn, fmt::format("SELECT {} FROM library_books b WHERE b.school_id = ?1 AND b.hidden = 0 {}"
                                     "AND (?3 = '' OR b.category = ?3) "
                                     "ORDER BY b.title COLLATE NOCASE, b.id LIMIT ?4",
                                     kBookColumns, match));
  // ?2 receives the FTS query or the LIKE pattern, whichever matches the condition chosen above.
  q.bind(1, call.schoolId()).bind(2, indexed ? textQuery(search) : likePattern(search)).bind(3, category);
  q.bind(4, kMaxBooksListed);
  json::array out;
  while (q.next()) out.push_back(bookJson(q));
  return ok(std::move(out));
}

// Reads one visible book of the school with its free copies. Returns nullopt when the id is
// unknown, belongs to another school, or is hidden.
std::optional<json::object> bookById(db::Connection& conn, std::int64_t schoolId, std::int64_t id) {
  db::Query q(conn, fmt::format("SELECT {} FROM library_books b WHERE b.id = ? AND b.school_id = ? AND b.hidden = 0",
                                kBookColumns));
  q.bind(1, id).bind(2, schoolId);
  if (!q.next()) return std::nullopt;
  return bookJson(q);
}

// With creating set, every column in the lists below is written from the body. Otherwise only the
// keys present in the body are written, and the rest keep their values.
Response saveBook(Call& call, bool creating) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  BodyReader in(*body);
  // ids.at(0) is the {id} of the path. When creating it is 0, which no row has, so the ISBN check
  // below excludes nothing.
  const std::int64_t id = creating ? 0 : call.ids.at(0);
  std::int64_t onLoan = 0;
  if (!creating) {
    // A single query proves the book is visible and belongs to this school, and it also counts the
    // open loans that set a lower bound on total_copies.
    auto found = call.conn.scalar(
        "SELECT (SELECT COUNT(*) FROM library_borrows r WHERE r.book_id = b.id AND r.is_returned = 0) "
        "FROM library_books b WHERE b.id = ? AND b.school_id = ? AND b.hidden = 0",
        {id, call.schoolId()});
    if (!found) return notFound("No such book");
    onLoan = *found;
  }
  std::vector<std::pair<std::string, db::Value>> set;
  auto text = [&](const char* key, std::size_t max, bool required = false) {
    if (creating || in.has(key)) set.emplace_back(key, in.text(key, max, required));
  };
  text("title", 300, true);
  text("author", 200, true);
  text("publisher", 200);
  text("category", 80);
  text("shelf_location", 40);
  text("description", 4000);
  text("cover_url", 2000);
  std::string isbn;
  if (creating || in.has("isbn")) {
    // The ISBN is stored normalised, so "0-12-345678-X" and "012345678X" collide in the duplicate
    // check and in the table's unique index.
    isbn = normaliseIsbn(in.text("isbn", 40));
    set.emplace_back("isbn", isbn);
  }
  if (creating || in.has("published_year")) set.emplace_back("published_year", in.whole("published_year", 0, 0, 2100));
  if (creating || in.has("total_copies")) {
    std::int64_t copies = in.whole("total_copies", 1, 1, 100000);
    // A total below the loans still open would make the free count negative. Example: 3 copies out
    // and a total of 2 give "cannot be below the 3 copies on loan". The in.ok() guard skips this
    // when reading the number already failed.
    if (in.ok() && copies < onLoan)
      in.fail("total_copies", fmt::format("cannot be below the {} cop{} on loan", onLoan, onLoan == 1 ? "y" : "ies"));
    set.emplace_back("total_copies", copies);
  }
  if (!in.ok()) return invalidFields(in.errors);
  // Runs after validation so the answer is a 409 carrying a field message. Hidden books are left
  // out, as the partial unique index also leaves them out, and id keeps a book from clashing with
  // itself.
  if (!isbn.empty() && call.conn.scalar("SELECT 1 FROM library_books WHERE school_id = ? AND isbn = ? AND hidden = 0 "
                                        "AND id <> ?",
                                        {call.schoolId(), isbn, id}))
    return failure(409, code::conflict, fmt::format("A book with ISBN {} is already in the catalogue", isbn),
                   {{"isbn", "is already in the catalogue"}});

  // Builds both statement shapes in one pass over set. A create gets "title, author, ..." with
  // marks "?, ?, ..."; an update gets "title = ?, author = ?, ...". values keeps set's order, so
  // the school id or book id appended afterwards lines up with the last placeholder.
  std::string columns, marks;
  std::vector<db::Value> values;
  for (auto& [column, value] : set) {
    columns += (columns.empty() ? "" : ", ") + column + (creating ? "" : " = ?");
    marks += marks.empty() ? "?" : ", ?";
    values.push_back(std::move(value));
  }
  if (creating) {
    values.push_back(call.schoolId());
    call.conn.run(fmt::format("INSERT INTO library_books ({}, school_id) VALUES ({}, ?)", columns, marks), values);
  } else if (!set.empty()) {
    values.push_back(id);
    // The WHERE names only id because the school and visibility were checked at the start.
    call.conn.run(fmt::format("UPDATE library_books SET {} WHERE id = ?", columns), values);
  }
  // The book is read back through bookById so the answer carries available_copies. A create uses
  // the id of the insert just run.
  return ok(*bookById(call.conn, call.schoolId(), creating ? call.conn.lastInsertId() : id), creating ? 201 : 200);
}

// A book on loan stays; one with past loans is hidden so their record keeps it.
Response deleteBook(Call& call) {
  const std::int64_t id = call.ids.at(0);
  // Counting and removing happen in one transaction, so the choice between hiding and deleting
  // rests on counts read inside it. An early return leaves without commit.
  db::Transaction tx(call.conn);
  db::Query q(call.conn,
              "SELECT (SELECT COUNT(*) FROM library_borrows r WHERE r.book_id = b.id AND r.is_returned = 0), "
              "(SELECT COUNT(*) FROM library_borrows r WHERE r.book_id = b.id) "
              "FROM library_books b WHERE b.id = ? AND b.school_id = ? AND b.hidden = 0");
  q.bind(1, id).bind(2, call.schoolId());
  if (!q.next()) return notFound("No such book");
  // open counts the book's unreturned loans; ever counts all its loans, returned or not.
  const std::int64_t open = q.i64(0), ever = q.i64(1);
  if (open > 0)
    return failure(409, code::conflict,
                   fmt::format("The book is on loan ({} cop{} out); record the returns first", open,
                               open == 1 ? "y" : "ies"));
  // Hiding keeps a row for library_borrows.book_id to point at. Because every catalogue query and
  // the partial unique index skip hidden rows, the ISBN becomes free for a new entry.
  if (ever > 0) call.conn.run("UPDATE library_books SET hidden = 1 WHERE id = ?", {id});
  else call.conn.run("DELETE FROM library_books WHERE id = ?", {id});
  tx.commit();
  return ok(nullptr);
}

// Gives the fine per whole day late in cents, or 1000 when the school has no settings row.
std::int64_t dailyFineCents(db::Connection& conn, std::int64_t schoolId) {
  return conn.scalar("SELECT daily_fine_cents FROM library_settings WHERE school_id = ?", {schoolId}).value_or(1000);
}

Response borrow(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  BodyReader in(*body);
  const std::string type = in.text("borrower_type", 20, true);
  const std::int64_t borrowerId = in.whole("borrower_id", 0, 0, INT64_MAX);
  std::int64_t days = in.whole("due_days", 14, 0, 365);
  const std::string notes = in.text("notes", 1000);
  if (in.ok() && type != "student" && type != "staff") in.fail("borrower_type", "must be student or staff");
  // A due_days of 0 means the standard 14-day loan.
  if (in.ok() && days == 0) days = 14;
  if (!in.ok()) return invalidFields(in.errors);
  // Zero is refused before any lookup. personName also rejects an id from another school, so a
  // loan can only name this school's students or staff.
  if (borrowerId == 0 || !personName(call.conn, call.schoolId(), type, borrowerId))
    return invalidFields({{"borrower_id", fmt::format("names no {} of this school",
                                                      type == "student" ? "student" : "staff member")}});

  // Availability is read and the loan inserted inside one transaction, so the insert follows the
  // free count the check saw.
  db::Transaction tx(call.conn);
  auto book = bookById(call.conn, call.schoolId(), call.ids.at(0));
  if (!book) return notFound("No such book");
  // The free count is derived from open loans by kBookColumns, so a book whose copies are all out
  // refuses further loans.
  if (book->at("available_copies").as_int64() <= 0)
    return failure(409, code::conflict,
                   fmt::format("No copy of \"{}\" is free: all {} are on loan", book->at("title").as_string().c_str(),
                               book->at("total_copies").as_int64()));
  // A single now feeds both the stored dates and the reply, so the due_date returned equals the
  // stored one.
  const std::int64_t now = nowSeconds();
  call.conn.run("INSERT INTO library_borrows (school_id, book_id, borrower_type, borrower_id, borrowed_at, due_date, notes) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)",
                {call.schoolId(), call.ids.at(0), type, borrowerId, utcTimestamp(now),
                 utcTimestamp(dueInstant(now, static_cast<int>(days))), notes});
  std::int64_t id = call.conn.lastInsertId();
  tx.commit();
  return ok(json::object{{"id", id}, {"book_id", call.ids.at(0)}, {"due_date", utcTimestamp(dueInstant(now, static_cast<int>(days)))}}, 201);
}

Response giveBack(Call& call) {
  db::Transaction tx(call.conn);
  db::Query q(call.conn, "SELECT due_date, is_returned FROM library_borrows WHERE id = ? AND school_id = ?");
  q.bind(1, call.ids.at(0)).bind(2, call.schoolId());
  if (!q.next()) return notFound("No such loan");
  // A second return is refused, so returned_at and the fine are written only once.
  if (q.i64(1) != 0) return failure(409, code::conflict, "This book has already been returned");
  const std::int64_t now = nowSeconds();
  // The fine is whole school days late times the school's current rate. An unreadable due_date
  // falls back to now, which gives zero days. Example: 4 days late at 1000 cents gives 4000 cents.
  const std::int64_t fine = daysOverdue(parseUtc(q.text(0)).value_or(now), now) * dailyFineCents(call.conn, call.schoolId());
  call.conn.run("UPDATE library_borrows SET is_returned = 1, returned_at = ?, overdue_fine_cents = ? WHERE id = ?",
                {utcTimestamp(now), fine, call.ids.at(0)});
  tx.commit();
  return ok(json::object{{"id", call.ids.at(0)}, {"overdue_fine", shillings(fine)}});
}

// Selects which loans listBorrows returns: every loan, the unreturned ones, or the unreturned ones
// past their due date.
enum class Loans { All, Open, Overdue };

Response listBorrows(Call& call, Loans which) {
  const std::int64_t now = nowSeconds();
  // The rate is read once, so every row's running fine uses the same rate.
  const std::int64_t rate = dailyFineCents(call.conn, call.schoolId());
  // The overdue filter compares due_date text with now's timestamp. Both come from utcTimestamp in
  // one fixed-width format, so text order is time order.
  const char* filter = which == Loans::All ? "" : which == Loans::Open ? "AND r.is_returned = 0 "
                                                                        : "AND r.is_returned = 0 AND r.due_date < ?2 ";
  // The JOIN does not test hidden, so loans of a book removed from the catalogue still list it.
  // Rows come in due-date order, then by id, capped at 2000.
  db::Query q(call.conn,
              fmt::format("SELECT r.id, r.book_id, r.borrower_type, r.borrower_id, r.borrowed_at, r.due_date, "
                          "r.returned_at, r.is_returned, r.overdue_fine_cents, r.notes, "
                          "CASE r.borrower_type WHEN 'student' THEN (SELECT name FROM students WHERE id = r.borrower_id) "
                          "ELSE (SELECT name FROM staff WHERE id = r.borrower_id) END, {} "
                          "FROM library_borrows r JOIN library_books b ON b.id = r.book_id "
                          "WHERE r.school_id = ?1 {}ORDER BY r.due_date, r.id LIMIT 2000",
                          kBookColumns, filter));
  // ?2 appears only in the overdue filter, so it is bound only then.
  q.bind(1, call.schoolId());
  if (which == Loans::Overdue) q.bind(2, utcTimestamp(now));
  json::array out;
  while (q.next()) {
    // Columns 0 to 10 hold the loan and the borrower's name, so the book is read starting at
    // column 11.
    json::object b{{"id", q.i64(0)},
                   {"book_id", q.i64(1)},
                   {"borrower_type", q.text(2)},
                   {"borrower_id", q.i64(3)},
                   {"borrowed_at", q.text(4)},
                   {"due_date", q.text(5)},
                   {"is_returned", q.i64(7) != 0},
                   {"overdue_fine", shillings(q.i64(8))},
                   {"notes", q.text(9)},
                   {"book", bookJson(q, 11)}};
    // The name is null when no borrower row matches, and the key is then left out.
    if (!q.isNull(10)) b["borrower_name"] = q.text(10);
    // A returned loan shows its return time and the fine fixed when it came back. An open loan
    // past its due day also shows the days late and the fine so far at today's rate; its stored
    // overdue_fine_cents stays 0 until the return.
    if (q.i64(7) != 0) {
      b["returned_at"] = q.text(6);
    } else if (int late = daysOverdue(parseUtc(q.text(5)).value_or(now), now); late > 0) {
      b["days_overdue"] = late;
      b["accrued_fine"] = shillings(late * rate);
      b["live_fine"] = shillings(late * rate);
    }
    out.push_back(std::move(b));
  }
  return ok(std::move(out));
}

}  // namespace

void addLibraryRoutes(Router& router) {
  router.add("GET", "/edu/api/v1/library/books", Gate::perm("library", "view"), listBooks);
  router.add("POST", "/edu/api/v1/library/books", Gate::perm("library", "create"),
             [](Call& call) { return saveBook(call, true); });
  router.add("PUT", "/edu/api/v1/library/books/{id}", Gate::perm("library", "edit"),
             [](Call& call) { return saveBook(call, false); });
  router.add("DELETE", "/edu/api/v1/library/books/{id}", Gate::perm("library", "delete"), deleteBook);
  router.add("POST", "/edu/api/v1/library/books/{id}/borrow", Gate::perm("library", "create"), borrow);
  router.add("POST", "/edu/api/v1/library/borrows/{id}/return", Gate::perm("library", "edit"), giveBack);
  // unreturned=true selects the open loans; any other value, or no value, lists every loan.
  router.add("GET", "/edu/api/v1/library/borrows", Gate::perm("library", "view"), [](Call& call) {
    auto params = call.request.queryParams();
    if (!params) return badQuery();
    return listBorrows(call, param(*params, "unreturned") == "true" ? Loans::Open : Loans::All);
  });
  router.add("GET", "/edu/api/v1/library/overdue", Gate::perm("library", "view"),
             [](Call& call) { return listBorrows(call, Loans::Overdue); });
}

// Seeds eleven books, a settings row at 1000 cents per day, and ten loans spread across the first
// students and staff.
void seedLibrary(db::Connection& conn, const DemoSchool& school) {
  struct Book {
    const char* title;
    const char* author;
    const char* isbn;
    const char* publisher;
    int year;
    const char* category;
    int copies;
    const char* shelf;
  };
  const Book books[] = {
      {"The River Between", "Ngugi wa Thiong'o", "9780435905484", "Heinemann", 1965, "Literature", 6, "L1"},
      {"Blossoms of the Savannah", "Henry Ole Kulet", "9789966250803", "Longhorn", 2008, "Literature", 10, "L1"},
      {"A Doll's House", "Henrik Ibsen", "9780486270623", "Dover", 1879, "Literature", 8, "L2"},
      {"Inheritance", "David Mulwa", "9789966495150", "Longhorn", 2004, "Literature", 5, "L2"},
      {"Chozi la Heri", "Assumpta K. Matei", "9789966563767", "One Planet", 2017, "Kiswahili", 7, "K1"},
      {"Kigogo", "Pauline Kea", "9789966560094", "Spotlight", 2016, "Kiswahili", 6, "K1"},
      {"Secondary Mathematics Form 3", "KLB", "9789966440174", "Kenya Literature Bureau", 2003, "Mathematics", 12, "M1"},
      {"Secondary Chemistry Form 2", "KLB", "9789966441898", "Kenya Literature Bureau", 2004, "Science", 9, "S1"},
      {"Principles of Biology", "Longhorn Authors", "9789966361301", "Longhorn", 2012, "Science", 4, "S2"},
      {"Things Fall Apart", "Chinua Achebe", "9780385474542", "Anchor", 1958, "Literature", 3, "L3"},
      {"Atlas for Kenya", "Oxford", "9780195734621", "Oxford University Press", 2015, "Geography", 2, "G1"},
  };
  // ids follows the order of books, so a Loan's book field is a position in books.
  std::vector<std::int64_t> ids;
  for (const auto& b : books) {
    conn.run("INSERT INTO library_books (school_id, title, author, isbn, publisher, published_year, category, "
             "total_copies, shelf_location) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {school.id, std::string(b.title), std::string(b.author), std::string(b.isbn), std::string(b.publisher),
              std::int64_t{b.year}, std::string(b.category), std::int64_t{b.copies}, std::string(b.shelf)});
    ids.push_back(conn.lastInsertId());
  }
  conn.run("INSERT INTO library_settings (school_id, daily_fine_cents) VALUES (?, 1000)", {school.id});
  std::vector<std::int64_t> students, staff;
  {
    db::Query q(conn, "SELECT id FROM students WHERE school_id = ? ORDER BY id LIMIT 12");
    q.bind(1, school.id);
    while (q.next()) students.push_back(q.i64(0));
    db::Query s(conn, "SELECT id FROM staff WHERE school_id = ? ORDER BY id LIMIT 6");
    s.bind(1, school.id);
    while (s.next()) staff.push_back(s.i64(0));
  }
  // Loans need at least one student and one staff member; without both, only the catalogue and
  // settings are seeded.
  if (students.empty() || staff.empty()) return;
  // Loans relative to today, so some are always overdue and some due soon;
  // "Atlas for Kenya" has both its copies out.
  const std::int64_t now = nowSeconds();
  struct Loan {
    std::size_t book;
    bool student;
    std::size_t who;
    int daysAgo, dueDays;
    bool returned;
  };
  const Loan loans[] = {
      {0, true, 0, 3, 14, false},  {1, true, 1, 20, 14, false}, {2, true, 2, 30, 14, false},
      {4, true, 3, 5, 7, false},   {6, false, 1, 10, 30, false}, {10, true, 4, 2, 14, false},
      {10, false, 2, 25, 14, false}, {7, true, 5, 40, 14, true}, {3, true, 6, 18, 14, false},
      {8, true, 7, 60, 14, true},
  };
  for (const auto& l : loans) {
    // Each loan is dated daysAgo whole days before now, and its due instant is worked out exactly
    // as borrow() does.
    std::int64_t borrowed = now - std::int64_t{l.daysAgo} * 86400;
    std::int64_t due = dueInstant(borrowed, l.dueDays);
    // A returned loan comes back 20 days after borrowing. Example: the entry borrowed 40 days ago
    // with 14 days allowed is due at the end of borrowing day + 14 and returned on day + 20, so
    // daysOverdue gives 6 and the fine is 6000 cents.
    std::int64_t returnedAt = borrowed + 20 * 86400;
    std::int64_t fine = l.returned ? daysOverdue(due, returnedAt) * 1000 : 0;
    // The modulo wraps who onto the ids found, so a school with fewer students or staff still gets
    // valid borrowers.
    std::int64_t who = l.student ? students[l.who % students.size()] : staff[l.who % staff.size()];
    // An open loan stores an empty returned_at, the same value as the column's default.
    conn.run("INSERT INTO library_borrows (school_id, book_id, borrower_type, borrower_id, borrowed_at, due_date, "
             "returned_at, is_returned, overdue_fine_cents) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {school.id, ids[l.book], std::string(l.student ? "student" : "staff"), who, utcTimestamp(borrowed),
              utcTimestamp(due), l.returned ? utcTimestamp(returnedAt) : std::string(), std::int64_t{l.returned},
              fine});
  }
}

}  // namespace operations
}  // namespace corvalen::server
