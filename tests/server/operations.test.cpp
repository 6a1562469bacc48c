// The store, the library, the payroll and the card template as the server
// keeps them: the counting and money rules, concurrent writers, and refusals.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "api/idcards.hpp"
#include "api/operations.hpp"
#include "api/students.hpp"
#include "areas/operations/operations.hpp"
#include "fixture.hpp"

namespace corvalen::server::testing {
namespace {

namespace json = boost::json;
namespace ops = operations;

// Fixture shared by the store, library, payroll and card tests, signed in as the principal. Its
// helpers create records through the API and find them again by listing and matching on name or
// title, so every name a test passes must be unique within the seeded data.
class Operations : public PrincipalSuite {
 protected:
  // Lists every store item and returns the first whose name matches exactly, or an empty optional
  // when none does.
  std::optional<api::StoreItem> item(const std::string& name) {
    auto list1 = api::ListStoreItems(principal());
    for (auto& i : *list1)
      if (i.name == name) return i;
    return std::nullopt;
  }
  // Creates an item with reorder level 2, then looks it up by name to learn the id the server gave
  // it.
  std::uint64_t newItem(const std::string& name, double stock, const std::string& unit = "reams") {
    EXPECT_TRUE(api::CreateStoreItem(principal(), json::value{{"name", name}, {"unit", unit},
                                                              {"quantity_in_stock", stock}, {"reorder_level", 2}}));
    return item(name)->id;
  }
  // Takes the id of the first student on page one of the unfiltered register, whichever one the
  // server lists first.
  std::uint64_t firstStudent() { return api::ListStudents(principal(), 1, "", "", "")->students.at(0).id; }
  // Searches the catalogue by title, then keeps only an exact title match, because the search also
  // returns partial matches. It records a failure and returns 0 when the new book cannot be found.
  std::uint64_t newBook(const std::string& title, int copies, const std::string& isbn = "") {
    EXPECT_TRUE(api::CreateLibraryBook(principal(), json::value{{"title", title}, {"author", "A. Writer"},
                                                                {"isbn", isbn}, {"total_copies", copies}}));
    auto list2 = api::ListLibraryBooks(principal(), title, "");
    for (auto& b : *list2)
      if (b.title == title) return b.id;
    ADD_FAILURE() << "no book " << title;
    return 0;
  }
  // Builds a borrow request body; the loan length defaults to 14 days.
  json::value borrowing(const char* type, std::uint64_t id, int days = 14) {
    return json::value{{"borrower_type", type}, {"borrower_id", id}, {"due_days", days}, {"notes", ""}};
  }
  // Returns the error message of a failed result and an empty string for a success, so a test can
  // compare or search the message either way.
  template <class R>
  std::string err(const R& r) { return r ? std::string() : r.error().message; }
};

// ---- store ----

TEST_F(Operations, StoreItemsAreValidatedFieldByField) {
  // Each body is sent as a new item. An empty error means it must be accepted; otherwise the error
  // text only has to appear somewhere in the server's message.
  struct Case {
    std::string body;
    std::string error;  // "" when accepted
  } cases[] = {
      {R"({"name":"Rulers","unit":"pieces","quantity_in_stock":30,"reorder_level":5,"unit_cost":45.5,"category":"Stationery"})", ""},
      {R"({"name":"Rulers","unit":"pieces","quantity_in_stock":null})", "quantity_in_stock: must be a number, not empty"},
      {R"({"name":"","unit":"pieces"})", "name: is required"},
      {R"({"name":"Rulers","unit":"dozens"})", "unit: must be one of"},
      {R"({"name":"Rulers","category":"Furniture"})", "category: names no category of this store"},
      {R"({"name":"Rulers","reorder_level":-1})", "reorder_level: must be zero or more"},
      {R"({"name":"Rulers","unit_cost":"12"})", "unit_cost: must be a number"},
  };
  // Only the first case creates "Rulers"; every later case is refused before anything is stored.
  for (const auto& c : cases) {
    auto result = api::CreateStoreItem(principal(), json::parse(c.body));
    if (c.error.empty()) EXPECT_TRUE(result) << c.body << ": " << err(result);
    else EXPECT_NE(err(result).find(c.error), std::string::npos) << c.body << " gave: " << err(result);
  }
  // The accepted case must keep its fractional unit cost exactly.
  auto rulers = item("Rulers");
  ASSERT_TRUE(rulers);
  EXPECT_EQ(rulers->unit_cost, 45.5);

  // The edit dialog sends the whole item back: id, school and dates are ignored.
  json::value edited = json::parse(json::serialize(json::value{{"id", 999}, {"school_id", 2}, {"name", "Rulers (30cm)"},
                                                               {"created_at", "1999-01-01T00:00:00Z"}, {"reorder_level", 8}}));
  // The update body carries a foreign id, another school and an old creation time. The checks
  // below require that none of these is applied, and that the quantity, which was not sent, stays
  // at 30.
  ASSERT_TRUE(api::UpdateStoreItem(principal(), rulers->id, edited));
  auto after = item("Rulers (30cm)");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->id, rulers->id);
  EXPECT_EQ(after->school_id, 1u);
  EXPECT_EQ(after->created_at, rulers->created_at);
  EXPECT_EQ(after->reorder_level, 8);
  EXPECT_EQ(after->quantity_in_stock, 30);
  // An explicit null quantity is refused on update just as on creation.
  EXPECT_NE(err(api::UpdateStoreItem(principal(), rulers->id, json::parse(R"({"quantity_in_stock":null})")))
                .find("quantity_in_stock"), std::string::npos);
}

// The item starts with 7 reams. Each refusal below is checked on its own, and the stock must still
// be 7 after all of them.
TEST_F(Operations, IssuingChecksStockAndRecipient) {
  const auto id = newItem("Graph paper", 7);
  const auto student = firstStudent();
  // Builds and sends an issue request; the free-text name matters only for the "other" recipient
  // type.
  auto issue = [&](double qty, const std::string& type, std::uint64_t to, const std::string& name = "") {
    return api::IssueStoreItem(principal(), json::value{{"item_id", id}, {"quantity", qty}, {"issued_to_type", type},
                                                         {"issued_to_id", to}, {"issued_to", name}, {"notes", ""}});
  };
  // Asking for 8 when 7 are in stock gives a conflict whose message names both figures and the
  // field.
  EXPECT_EQ(err(issue(8, "other", 0, "Kitchen")), "[conflict] Cannot issue 8 reams: only 7 reams in stock (quantity: must be at most 7)");
  EXPECT_NE(err(issue(0, "other", 0, "Kitchen")).find("quantity: must be more than 0"), std::string::npos);
  // A name made only of spaces counts as missing.
  EXPECT_NE(err(issue(1, "other", 0, "  ")).find("issued_to: is required"), std::string::npos);
  EXPECT_NE(err(issue(1, "student", 999999)).find("issued_to_id: names no student"), std::string::npos);
  // A teacher recipient with id 0 names nobody and is refused.
  EXPECT_NE(err(issue(1, "teacher", 0)).find("issued_to_id: names no staff member"), std::string::npos);
  // "parent" is not an accepted recipient type.
  EXPECT_NE(err(issue(1, "parent", 0, "X")).find("issued_to_type"), std::string::npos);
  EXPECT_EQ(item("Graph paper")->quantity_in_stock, 7);

  // The student's name comes from the register, whatever the page sent.
  ASSERT_TRUE(issue(2.5, "student", student, "Someone Else"));
  // The test relies on the newest issuance being listed first.
  auto issued = api::ListStoreIssuances(principal());
  ASSERT_TRUE(issued);
  const auto& last = issued->front();
  EXPECT_EQ(last.item_id, id);
  EXPECT_EQ(last.issued_to, api::ListStudents(principal(), 1, "", "", "")->students.at(0).name);
  EXPECT_EQ(last.issued_to_id, student);
  EXPECT_EQ(last.issued_by_id, 2u);  // the principal
  EXPECT_EQ(last.item.name, "Graph paper");
  // Fractional issues are allowed, so 7 minus 2.5 leaves 4.5.
  EXPECT_EQ(item("Graph paper")->quantity_in_stock, 4.5);
}

// The item has 3 boxes and two sessions each ask for 2 at the same time, so at most one can be
// served. Five rounds give the race more chances to overlap. A fresh item per round keeps each
// round's stock separate.
TEST_F(Operations, TwoConcurrentIssuesOfTheLastUnitsCannotBothSucceed) {
  for (int round = 0; round < 5; ++round) {
    const auto id = newItem(fmt::format("Last chalk {}", round), 3, "boxes");
    // A second signed-in session for the same principal, so the two requests use separate clients.
    auto other = srv().signedIn(kPrincipal);
    std::array<Status, 2> results;
    std::array<api::Client*, 2> clients{&principal(), other.get()};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
      threads.emplace_back([&, i] {
        results[i] = api::IssueStoreItem(*clients[i], json::object{{"item_id", id}, {"quantity", 2}, {"issued_to_type", "other"},
                                                                   {"issued_to", "Lab"}});
      });
    for (auto& t : threads) t.join();
    // Exactly one of the two must succeed; both messages are printed if not.
    EXPECT_EQ(int{bool(results[0])} + int{bool(results[1])}, 1) << err(results[0]) << " / " << err(results[1]);
    // 3 minus the single served 2 leaves 1; a lost update would leave 1 after two successes, or go
    // negative.
    EXPECT_EQ(item(fmt::format("Last chalk {}", round))->quantity_in_stock, 1);
  }
}

TEST_F(Operations, CategoriesAreUniqueAndOneInUseStays) {
  EXPECT_TRUE(api::CreateStoreCategory(principal(), "Uniforms"));
  // Names are compared without regard to case, so "uniforms" clashes with "Uniforms".
  EXPECT_EQ(err(api::CreateStoreCategory(principal(), "uniforms")), "[conflict] A category named \"uniforms\" already exists (name: is already taken)");
  EXPECT_NE(err(api::CreateStoreCategory(principal(), " ")).find("name: is required"), std::string::npos);
  // Returns the id of the category with that exact name, or 0 when there is none.
  auto find = [&](const std::string& name) -> std::uint64_t {
    auto list3 = api::ListStoreCategories(principal());
    for (auto& c : *list3)
      if (c.name == name) return c.id;
    return 0;
  };
  // rfind with position 0 checks that the message starts with this text. The seeded "Stationery"
  // category has items, so deleting it is refused.
  EXPECT_EQ(err(api::DeleteStoreCategory(principal(), find("Stationery"))).rfind("[conflict] The category \"Stationery\" is used by", 0), 0u);
  // The new category holds no items, so it can be deleted.
  EXPECT_TRUE(api::DeleteStoreCategory(principal(), find("Uniforms")));
  EXPECT_EQ(find("Uniforms"), 0u);
}

TEST_F(Operations, LowStockIsWhatTheDashboardShows) {
  // Reads straight from the server's database rather than through the API.
  auto lease = srv().server().database().connection();
  // Asks for school 1's low-stock list. Every row must be at or below its reorder level. The
  // seeded data must include an empty item, which comes first.
  auto low = lowStockItems(*lease, 1);
  ASSERT_FALSE(low.empty());
  for (const auto& v : low) EXPECT_LE(v.at("quantity_in_stock").as_double(), v.at("reorder_level").as_double());
  EXPECT_EQ(low.front().at("quantity_in_stock").as_double(), 0);
}

// ---- library ----

TEST_F(Operations, TheLastCopyLendsOnceAndReturnsOnce) {
  // One copy only: the first loan takes it, and every later step checks what a lent-out last copy
  // blocks.
  const auto book = newBook("Only Copy", 1);
  const auto student = firstStudent();
  ASSERT_TRUE(api::BorrowBook(principal(), book, borrowing("student", student)));
  EXPECT_EQ(err(api::BorrowBook(principal(), book, borrowing("staff", 3))),
            "[conflict] No copy of \"Only Copy\" is free: all 1 are on loan");
  auto books = api::ListLibraryBooks(principal(), "Only Copy", "");
  // The catalogue shows no free copies while the loan is open.
  EXPECT_EQ(books->at(0).available_copies, 0);
  // The total cannot drop below the copies out on loan; 0 is refused while 1 is lent.
  EXPECT_NE(err(api::UpdateLibraryBook(principal(), book, json::value{{"total_copies", 0}})).find("total_copies"), std::string::npos);
  EXPECT_EQ(err(api::DeleteLibraryBook(principal(), book)), "[conflict] The book is on loan (1 copy out); record the returns first");

  // Finds the open loan for this book among the open loans, the list called with true.
  std::uint64_t loan = 0;
  auto list4 = api::ListBorrows(principal(), true);
  for (auto& b : *list4)
    if (b.book_id == book) loan = b.id;
  ASSERT_NE(loan, 0u);
  ASSERT_TRUE(api::ReturnBook(principal(), loan));
  // Returning the same loan twice is refused, so the free count cannot rise above the total.
  EXPECT_EQ(err(api::ReturnBook(principal(), loan)), "[conflict] This book has already been returned");
  EXPECT_EQ(api::ListLibraryBooks(principal(), "Only Copy", "")->at(0).available_copies, 1);

  // With its history it is hidden from the catalogue, the loan kept.
  ASSERT_TRUE(api::DeleteLibraryBook(principal(), book));
  EXPECT_TRUE(api::ListLibraryBooks(principal(), "Only Copy", "")->empty());
  bool kept = false;
  auto list5 = api::ListBorrows(principal(), false);
  // Searches the full loan history, the list called with false, for the returned loan. It must
  // still carry the book's title after the book has been deleted.
  for (auto& b : *list5) kept |= b.id == loan && b.is_returned && b.book.title == "Only Copy";
  EXPECT_TRUE(kept);
}

// Each request names a bad borrower, loan length or borrower type. None may take a copy, so all 3
// copies stay free.
TEST_F(Operations, BorrowersAndLoanLengthsAreChecked) {
  const auto book = newBook("Checked Loans", 3);
  EXPECT_NE(err(api::BorrowBook(principal(), book, borrowing("student", 999999))).find("borrower_id: names no student"), std::string::npos);
  EXPECT_NE(err(api::BorrowBook(principal(), book, borrowing("staff", 999999))).find("borrower_id: names no staff member"), std::string::npos);
  // A loan of 366 days is longer than the server allows.
  EXPECT_NE(err(api::BorrowBook(principal(), book, borrowing("student", firstStudent(), 366))).find("due_days"), std::string::npos);
  EXPECT_NE(err(api::BorrowBook(principal(), book, borrowing("parent", 1))).find("borrower_type"), std::string::npos);
  EXPECT_EQ(api::ListLibraryBooks(principal(), "Checked Loans", "")->at(0).available_copies, 3);
}

TEST_F(Operations, IsbnsAreNormalisedUniqueAndSearchEscapesWildcards) {
  newBook("Hyphenated", 1, "978-0-14-044913-6");
  // The hyphenated ISBN is stored as digits only. Searching by the digits finds it, and the stored
  // value is the digit form.
  auto found = api::ListLibraryBooks(principal(), "9780140449136", "");
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->at(0).isbn, "9780140449136");
  // A hyphenated prefix still finds the book.
  EXPECT_EQ(api::ListLibraryBooks(principal(), "978-0-14", "")->size(), 1u);
  // Spaces are stripped the same way, so this ISBN matches the stored one and is refused as a
  // duplicate.
  EXPECT_EQ(err(api::CreateLibraryBook(principal(), json::value{{"title", "Copy"}, {"author", "B"}, {"isbn", "978 0 14 044913 6"}})),
            "[conflict] A book with ISBN 9780140449136 is already in the catalogue (isbn: is already in the catalogue)");
  newBook("100% Maths", 1);
  // "%" is matched as a literal character, so "100%" finds the book.
  EXPECT_EQ(api::ListLibraryBooks(principal(), "100%", "")->size(), 1u);
  // "_" is matched literally too: as a wildcard, "_00" would match "100".
  EXPECT_TRUE(api::ListLibraryBooks(principal(), "_00", "")->empty());
  // The title has a space between "0%" and "M", so the literal text "0%M" matches nothing. A
  // wildcard "%" would have matched.
  EXPECT_TRUE(api::ListLibraryBooks(principal(), "0%M", "")->empty());
  EXPECT_TRUE(api::ListLibraryBooks(principal(), "_", "")->empty());  // short texts go row by row
  EXPECT_EQ(api::ListLibraryBooks(principal(), "0%", "")->size(), 1u);
  // Search syntax typed into the box is matched as plain text and finds nothing.
  EXPECT_TRUE(api::ListLibraryBooks(principal(), "Maths\" OR {author} : \"A", "")->empty());  // quotes stay text
}

TEST_F(Operations, SeededLoansShowFinesOnOverdueOnes) {
  // Relies on the seeded loans including at least one overdue loan.
  auto overdue = api::ListOverdueBorrows(principal());
  ASSERT_TRUE(overdue);
  ASSERT_FALSE(overdue->empty());
  for (const auto& b : *overdue) {
    EXPECT_FALSE(b.is_returned);
    EXPECT_GT(b.days_overdue, 0);
    EXPECT_EQ(b.accrued_fine, b.days_overdue * 10.0);  // the demo school's KES 10 a day
    // The live fine equals the accrued one for every seeded overdue loan.
    EXPECT_EQ(b.live_fine, b.accrued_fine);
    EXPECT_FALSE(b.borrower_name.empty());
  }
}

// Fines count whole school days (East Africa Time) past the due day.
TEST(LibraryFines, WholeSchoolDaysPastTheDueDay) {
  // The borrow instant is parsed from UTC, and the dereference assumes it parses.
  const std::int64_t borrowed = *ops::parseUtc("2026-03-01T06:00:00Z");  // 09:00 in Nairobi
  // Fourteen days on, at the end of that local day: 20:59:59 UTC is 23:59:59 at UTC+3.
  const std::int64_t due = ops::dueInstant(borrowed, 14);
  EXPECT_EQ(ops::utcTimestamp(due), "2026-03-15T20:59:59Z");  // the end of 15 March in Nairobi
  struct {
    const char* at;
    int days;
  } cases[] = {
      {"2026-03-15T20:59:59Z", 0},  // the last second of the due day
      {"2026-03-15T21:00:00Z", 1},  // midnight in Nairobi
      {"2026-03-16T20:59:59Z", 1},
      {"2026-03-18T08:00:00Z", 3},
      {"2026-03-10T08:00:00Z", 0},  // early
  };
  // One second past the due instant already counts as a whole day. A full local day later is still
  // 1, and anything before the due instant is 0.
  for (const auto& c : cases) EXPECT_EQ(ops::daysOverdue(due, *ops::parseUtc(c.at)), c.days) << c.at;
  // Borrowed late in the evening (after midnight in Nairobi) counts from the next day.
  EXPECT_EQ(ops::utcTimestamp(ops::dueInstant(*ops::parseUtc("2026-03-01T22:30:00Z"), 1)), "2026-03-03T20:59:59Z");
}

// ---- payroll ----

// Figures worked by hand from the rules in force on the month's last day.
TEST_F(Operations, PayFollowsTheRatesInForceForTheMonth) {
  // Rules are read per month from the database, so these cases depend on the seeded rate tables.
  auto lease = srv().server().database().connection();
  struct {
    int year, month;
    // All amounts are in cents. Net is gross less PAYE, health, NSSF and levy; for the first row,
    // 5000000 − 673535 − 120000 − 216000 − 0 = 3990465.
    std::int64_t gross;  // all basic salary, in cents
    std::int64_t paye, health, nssf, levy, net;
  } cases[] = {
      // NHIF bands; NSSF 7,000/36,000; only NSSF off taxable pay; no levy before March 2024.
      {2024, 2, 5000000, 673535, 120000, 216000, 0, 3990465},
      {2024, 9, 5000000, 673535, 120000, 216000, 75000, 3915465},
      {2024, 9, 1000000, 0, 40000, 60000, 15000, 885000},
      // SHIF from October 2024.
      {2024, 11, 5000000, 673535, 137500, 216000, 75000, 3897965},
      // From 27 December 2024 SHIF and the levy come off taxable pay too.
      {2024, 12, 5000000, 609785, 137500, 216000, 75000, 3961715},
      {2025, 1, 5000000, 609785, 137500, 216000, 75000, 3961715},
      // NSSF limits 8,000/72,000 from February 2025.
      {2025, 2, 5000000, 584585, 137500, 300000, 75000, 3902915},
      // SHIF's floor; PAYE never below 0.
      {2025, 3, 1000000, 0, 30000, 60000, 15000, 895000},
      {2025, 6, 100000000, 29349635, 2750000, 432000, 1500000, 65968365},
  };
  // For each month, the rules in force are loaded and applied to a salary made only of basic pay.
  for (const auto& c : cases) {
    auto rules = ops::rulesInForce(*lease, c.year, c.month);
    ASSERT_TRUE(rules) << c.year << "/" << c.month;
    // Only basic is set, so gross equals basic and the deductions depend on the month's rules
    // alone. The levy rows are 1.5% of gross, for example 75000 on 5000000.
    auto p = ops::computePay(*rules, {.basic = c.gross});
    // Labels any failure below with the month, year and gross of the case.
    SCOPED_TRACE(fmt::format("{}/{} gross {}", c.month, c.year, c.gross));
    EXPECT_EQ(p.gross, c.gross);
    EXPECT_EQ(p.paye, c.paye);
    EXPECT_EQ(p.health, c.health);
    EXPECT_EQ(p.nssf, c.nssf);
    EXPECT_EQ(p.housingLevy, c.levy);
    EXPECT_EQ(p.net, c.net);
  }
  // A month before any stored rules gives no rules at all rather than defaults.
  EXPECT_FALSE(ops::rulesInForce(*lease, 2020, 1));
}

TEST_F(Operations, OneEntryPerMonthReplacedUntilPaid) {
  // A seeded staff id whose profile supplies the other earnings checked below.
  const std::uint64_t mary = 4;
  auto save = [&](double basic) {
    return api::CreatePayroll(principal(), json::value{{"teacher_id", mary}, {"month", 3}, {"year", 2025},
                                                       {"basic_salary", basic}, {"house_allowance", 0},
                                                       {"commuter_allowance", 0}});
  };
  // The first save creates a pending entry for that month; the second replaces it instead of
  // adding one, so the list holds a single entry with the later salary.
  ASSERT_TRUE(save(50000));
  ASSERT_TRUE(save(40000));  // replaces the pending entry
  auto list = api::ListPayroll(principal(), 3, 2025);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  const auto& e = list->at(0);
  EXPECT_EQ(e.basic_salary, 40000);
  EXPECT_EQ(e.teacher.name, "Mary Akinyi Ouma");
  EXPECT_EQ(e.status, "pending");
  EXPECT_FALSE(e.paid_at);
  // Earnings the screen does not send come from the profile (seeded).
  EXPECT_EQ(e.gross_pay, 40000 + e.class_teacher_allow + e.extra_duties + e.remedial_pay);
  // Net is gross less every deduction column, compared within a small tolerance because the
  // amounts are doubles.
  EXPECT_NEAR(e.net_pay, e.gross_pay - e.paye - e.nhif - e.nssf - e.housing_levy - e.sacco_deduction - e.other_deductions, 1e-6);

  // Marking the entry paid succeeds once. A second attempt is refused by id, and after that a save
  // for the same month is refused too.
  ASSERT_TRUE(api::ProcessSelectedPayroll(principal(), {e.id}));
  EXPECT_EQ(err(api::ProcessSelectedPayroll(principal(), {e.id})), fmt::format("[conflict] Payroll entry {} is already paid; nothing was marked", e.id));
  EXPECT_EQ(err(save(60000)), "[conflict] The pay for 03/2025 has already been paid and cannot be changed");
  auto paid = api::ListPayroll(principal(), 3, 2025)->at(0);
  EXPECT_EQ(paid.status, "paid");
  ASSERT_TRUE(paid.paid_at);
  // The paid entry keeps the salary it had when it was paid.
  EXPECT_EQ(paid.basic_salary, 40000);

  EXPECT_NE(err(api::CreatePayroll(principal(), json::value{{"teacher_id", 999999}, {"month", 3}, {"year", 2025}}))
                .find("teacher_id: names no staff member"), std::string::npos);
  EXPECT_NE(err(api::CreatePayroll(principal(), json::value{{"teacher_id", mary}, {"month", 13}, {"year", 2025}}))
                .find("month: must be from 1 to 12"), std::string::npos);
  EXPECT_NE(err(api::CreatePayroll(principal(), json::value{{"teacher_id", mary}, {"month", 4}, {"year", 2025}, {"basic_salary", -5}}))
                .find("basic_salary: must be zero or more"), std::string::npos);
}

TEST_F(Operations, ProcessingDraftsTheMonthAndMarkingPaidIsAllOrNothing) {
  // Drafts an entry for each staff member for the month; the seeded staff give at least ten, each
  // with positive gross and PAYE.
  ASSERT_TRUE(api::ProcessPayroll(principal(), 5, 2025));
  auto drafted = api::ListPayroll(principal(), 5, 2025);
  ASSERT_TRUE(drafted);
  ASSERT_GE(drafted->size(), 10u);
  for (const auto& e : *drafted) {
    EXPECT_EQ(e.status, "pending");
    EXPECT_GT(e.gross_pay, 0);
    EXPECT_GT(e.paye, 0);
  }
  // A second run finds every entry in place and drafts none.
  ASSERT_TRUE(api::ProcessPayroll(principal(), 5, 2025));
  // Running again leaves the count unchanged, so existing entries are neither duplicated nor
  // replaced.
  EXPECT_EQ(api::ListPayroll(principal(), 5, 2025)->size(), drafted->size());

  const auto first = drafted->at(0).id, second = drafted->at(1).id;
  auto lease = srv().server().database().connection();
  // Counts journal entries posted from payroll, so a payment can be seen reaching the accounts.
  auto posted = [&] { return lease->scalar("SELECT COUNT(*) FROM journal_entries WHERE source = 'payroll'").value_or(0); };
  const auto before = posted();
  // Paying one entry must post exactly one journal entry.
  ASSERT_TRUE(api::ProcessSelectedPayroll(principal(), {first}));
  // The books take it: one balanced entry, net pay out of the bank.
  EXPECT_EQ(posted(), before + 1);
  // Sums the debit and credit lines of the newest payroll journal entry.
  db::Query lines(*lease, "SELECT SUM(l.debit_cents), SUM(l.credit_cents) FROM journal_lines l WHERE l.entry_id = "
                          "(SELECT MAX(id) FROM journal_entries WHERE source = 'payroll')");
  ASSERT_TRUE(lines.next());
  // The entry balances: total debits equal total credits.
  EXPECT_EQ(lines.i64(0), lines.i64(1));
  // The gross pay is converted to cents; the posted debits must exceed the first entry's gross.
  EXPECT_GT(lines.i64(0), std::llround(drafted->at(0).gross_pay * 100));
  // The batch names an unpaid entry and an already-paid one. The whole batch is refused, and the
  // unpaid entry must still be pending afterwards.
  EXPECT_EQ(err(api::ProcessSelectedPayroll(principal(), {second, first})),
            fmt::format("[conflict] Payroll entry {} is already paid; nothing was marked", first));
  auto list6 = api::ListPayroll(principal(), 5, 2025);
  for (const auto& e : *list6)
    if (e.id == second) {
      EXPECT_EQ(e.status, "pending");
    }
  // An empty id list is refused, and month 0 is refused when drafting.
  EXPECT_NE(err(api::ProcessSelectedPayroll(principal(), {})).find("ids"), std::string::npos);
  EXPECT_NE(err(api::ProcessPayroll(principal(), 0, 2025)).find("month"), std::string::npos);
}

TEST_F(Operations, PayslipsAreDocumentsOfTheStoredFigures) {
  // Passes month and year as 0; the test only needs some entry back, and uses the first.
  auto month = api::ListPayroll(principal(), 0, 0);
  ASSERT_TRUE(month);
  ASSERT_FALSE(month->empty());
  const auto& e = month->front();
  // Fetches a single payslip over raw HTTP; the body must start with the PDF signature.
  auto one = principal().GetHTTPClient().send({"GET", srv().url() + fmt::format("/edu/api/v1/payroll/{}/payslip", e.id), {}, ""});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->status, 200);
  EXPECT_EQ(one->body.rfind("%PDF-", 0), 0u);
  auto all = principal().GetHTTPClient().send(
      {"GET", srv().url() + fmt::format("/edu/api/v1/payroll/payslips?month={}&year={}", e.month, e.year), {}, ""});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->status, 200);
  // The combined payslips for a month are offered as a download named after that month and year.
  EXPECT_NE(std::string(all->header("content-disposition")).find(fmt::format("Payslips_{}_{}.pdf", e.month, e.year)), std::string::npos);
  // A month with no entries gives 404 rather than an empty document.
  auto none = principal().GetHTTPClient().send({"GET", srv().url() + "/edu/api/v1/payroll/payslips?month=1&year=1999", {}, ""});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 404);
}

// ---- identity cards ----

TEST_F(Operations, CardTemplateKeepsWhatTheScreenDoesNotEdit) {
  // The seeded template's values are checked first, so later comparisons have a known starting
  // point.
  auto before = api::GetIDCardTemplate(principal());
  ASSERT_TRUE(before);
  EXPECT_EQ(before->header_bg, "#1D2B3A");
  EXPECT_EQ(before->font_size, "medium");
  ASSERT_TRUE(api::SaveIDCardTemplate(principal(), json::value{{"header_bg", "#0a0b0c"}, {"header_text", "#FFFFFF"},
                                                               {"accent_color", "#1D9E75"}, {"card_bg", "#FFFFFF"},
                                                               {"font_size", "large"}, {"show_school_name", true},
                                                               {"show_photo", false}, {"show_qr", true}, {"show_footer", true}}));
  auto after = api::GetIDCardTemplate(principal());
  // Colours are stored in upper case whatever case is sent.
  EXPECT_EQ(after->header_bg, "#0A0B0C");
  EXPECT_EQ(after->font_size, "large");
  EXPECT_FALSE(after->show_photo);
  // Fields the save did not send keep their earlier values instead of being cleared.
  EXPECT_EQ(after->card_text, before->card_text);
  EXPECT_EQ(after->photo_w, before->photo_w);
  // A colour name, a five-digit hex colour, an unknown size and a string in place of a boolean
  // must each be refused. The message must start with kInvalid.
  for (const char* bad : {R"({"header_bg":"red"})", R"({"card_bg":"#12345"})", R"({"font_size":"huge"})", R"({"show_qr":"yes"})"})
    EXPECT_EQ(err(api::SaveIDCardTemplate(principal(), json::parse(bad))).rfind(kInvalid, 0), 0u) << bad;
  auto overview = api::GetIDCardsOverview(principal());
  ASSERT_TRUE(overview);
  // Pending is derived as total minus printed; the counts come from the seeded school.
  EXPECT_GT(overview->total, 300);
  EXPECT_EQ(overview->pending, overview->total - overview->printed);
  EXPECT_EQ(overview->streams.size(), 3u);
  ASSERT_EQ(overview->students.size(), 1u);
}

TEST_F(Operations, TheLibrarianSeesTheLibraryButNotTheStore) {
  // A non-principal account may read the library but gets a forbidden error on the store.
  auto librarian = srv().signedIn("librarian@tumainihills.sc.ke");
  EXPECT_TRUE(api::ListLibraryBooks(*librarian, "", ""));
  EXPECT_EQ(err(api::ListStoreItems(*librarian)).rfind("[forbidden]", 0), 0u);
}


// ---- card sheets ----


class CardSheets : public PrincipalSuite {
 protected:
  // Sends a JSON request over raw HTTP. When sending fails it returns an empty response, so status
  // checks fail instead of dereferencing nothing.
  api::HttpResponse send(const std::string& method, const std::string& path, const std::string& body = "") {
    auto reply = principal().GetHTTPClient().send(
        {method, srv().url() + path, {{"Content-Type", "application/json"}}, body});
    EXPECT_TRUE(reply);
    return reply ? *reply : api::HttpResponse{};
  }
  // Runs a shell command and returns all it wrote to standard output. It returns an empty string
  // when the pipe cannot be opened.
  static std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
    return out;
  }
  // Every QR code on every page of the PDF, read back from a rendering.
  std::vector<std::string> decode(const std::string& pdf) {
    // A fresh directory per call, numbered by sheets_, so pages from an earlier sheet are never
    // read again.
    const auto dir = srv().dir() / fmt::format("cards-{}", ++sheets_);
    std::filesystem::create_directories(dir);
    {
      std::ofstream file(dir / "cards.pdf", std::ios::binary);
      file << pdf;
    }
    // Renders each page to a PNG at 300 dpi; the renderer must be installed on the test machine.
    run(fmt::format("pdftoppm -r 300 -png '{}' '{}' 2>&1", (dir / "cards.pdf").string(), (dir / "page").string()));
    std::vector<std::string> codes;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().extension() != ".png") continue;
      // The scanner is limited to QR symbols and prints only the raw text, one line per code.
      std::istringstream lines(run(fmt::format("zbarimg --quiet --raw -Sdisable -Sqrcode.enable '{}' 2>/dev/null",
                                               entry.path().string())));
      for (std::string line; std::getline(lines, line);)
        if (!line.empty()) codes.push_back(line);
    }
    // Sorted so the result does not depend on the order of the directory listing.
    std::sort(codes.begin(), codes.end());
    return codes;
  }
  // Asks the server who a scanned QR text belongs to and returns the response's data object.
  json::object lookup(const std::string& text) {
    return dataOf(principal().get("/edu/api/v1/qr-lookup", api::Query{{"q", text}})).as_object();
  }
  int sheets_ = 0;
};

TEST_F(CardSheets, EveryCardCarriesAQrThatFindsItsHolder) {
  // Each generated card must raise the printed count by one, so the count is taken first.
  const int printedBefore = api::GetIDCardsOverview(principal())->printed;
  auto reply = send("POST", "/edu/api/v1/id-cards/generate", R"({"form":"2","stream":"East"})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  ASSERT_EQ(reply.body.rfind("%PDF-", 0), 0u);
  EXPECT_NE(std::string(reply.header("content-disposition")).find("Student_IDs_Form_2_East.pdf"), std::string::npos);

  auto students = api::ListStudents(principal(), 1, "", "2", "East");
  ASSERT_TRUE(students);
  std::vector<std::string> names;
  for (const auto& s : students->students) names.push_back(s.name);
  auto codes = decode(reply.body);
  // One QR code per listed student in that form and stream, each resolving to a student of that
  // class.
  ASSERT_EQ(codes.size(), names.size());
  for (const auto& code : codes) {
    auto who = lookup(code);
    ASSERT_TRUE(who.at("found").as_bool()) << code;
    EXPECT_EQ(who.at("type"), "Student");
    EXPECT_NE(std::find(names.begin(), names.end(), std::string(who.at("name").as_string())), names.end()) << code;
  }
  EXPECT_EQ(api::GetIDCardsOverview(principal())->printed, printedBefore + static_cast<int>(names.size()));

  auto staff = send("GET", "/edu/api/v1/id-cards/generate-staff");
  ASSERT_EQ(staff.status, 200) << staff.body;
  auto staffCodes = decode(staff.body);
  // The staff sheet must hold at least ten codes, each resolving to a staff member.
  ASSERT_GE(staffCodes.size(), 10u);
  for (const auto& code : staffCodes) EXPECT_EQ(lookup(code).at("type"), "Staff") << code;
}

TEST_F(CardSheets, UnknownFiltersAndNobodyToPrintAreRefused) {
  // Adds a stream with no students, so asking for it finds nobody to print.
  srv().server().database().connection()->run("INSERT INTO streams (school_id, name) VALUES (1, 'Annex')");
  struct {
    std::string body;
    int status;
    std::string text;
  } cases[] = {
      {R"({"form":"5","stream":"all"})", 400, "form"},
      {R"({"form":"all","stream":"Nowhere"})", 400, "names no stream of this school: Nowhere"},
      {R"({"form":"1","stream":"Annex"})", 404, "No active students to print in Form 1 Annex"},
      {R"(not json)", 400, "invalid_json"},
  };
  // Each bad request must give its status, and the body must contain the expected text.
  for (const auto& c : cases) {
    auto reply = send("POST", "/edu/api/v1/id-cards/generate", c.body);
    EXPECT_EQ(reply.status, c.status) << c.body;
    EXPECT_NE(reply.body.find(c.text), std::string::npos) << reply.body;
  }
  auto librarian = srv().signedIn("librarian@tumainihills.sc.ke");
  // The same non-principal account is refused the staff card sheet with 403.
  auto refused = librarian->GetHTTPClient().send({"GET", srv().url() + "/edu/api/v1/id-cards/generate-staff", {}, ""});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
}

}  // namespace
}  // namespace corvalen::server::testing
