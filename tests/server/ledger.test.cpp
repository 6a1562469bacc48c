// The books' own rules, called directly on the demo school's database: the
// payments routine every area shares, the journal's refusals, and the
// append-only tables.
#include <thread>

#include "areas/ledger.hpp"
#include "audit.hpp"
#include "fixture.hpp"

namespace corvalen::server::testing {
namespace {

namespace json = boost::json;
using ledger::Cents;

// Helpers lease a connection per call and work on school 1. Tests that need one connection across
// several steps, such as a transaction, lease their own.
class Ledger : public SharedServer {
 protected:
  db::Database::Lease conn() { return srv().server().database().connection(); }

  // A student of school 1 with no invoices or payments yet.
  std::int64_t freshStudent() {
    // The counter is shared by every test in the process, so each call gets a new admission number
    // such as LEDGER-3 and never collides with an earlier test's student.
    static int n = 0;
    auto c = conn();
    c->run("INSERT INTO students (school_id, admission_number, name, form, stream) VALUES (1, ?, ?, 2, 'East')",
           {"LEDGER-" + std::to_string(++n), "Ledger Learner " + std::to_string(n)});
    return c->lastInsertId();
  }

  std::int64_t invoice(std::int64_t student, Cents amount, std::string due) {
    auto c = conn();
    auto raised = ledger::raiseInvoice(*c, {.schoolId = 1, .studentId = student, .term = 1, .year = 2026,
                                            .description = "Fees", .issueDate = "2026-01-05", .dueDate = due,
                                            .items = {{0, "Tuition", amount}}});
    // A failed raise fails the test but returns id 0 instead of aborting, so the caller carries
    // on.
    EXPECT_TRUE(raised) << raised.error().message;
    return raised ? raised->id : 0;
  }

  // Every payment is dated 2026-02-01. An empty reference lets the same student pay repeatedly, as
  // the first test does.
  ledger::Posted<ledger::PostedPayment> pay(std::int64_t student, Cents amount, std::string reference = "",
                                            std::string method = "Cash") {
    auto c = conn();
    return ledger::postPayment(*c, {.schoolId = 1, .studentId = student, .amount = amount, .method = method,
                                    .reference = reference, .date = "2026-02-01"});
  }

  Cents paidOn(std::int64_t invoiceId) {
    // -1 marks a failed query, which is kept apart from an invoice with no allocations, whose sum
    // is 0.
    return conn()->scalar("SELECT COALESCE(SUM(amount_cents), 0) FROM payment_allocations WHERE invoice_id = ?",
                          {invoiceId}).value_or(-1);
  }
  Cents accountBalance(std::string_view code) {
    // A missing account reads as 0, so a before-and-after difference can still be taken.
    return conn()->scalar("SELECT balance_cents FROM accounts WHERE school_id = 1 AND code = ?",
                          {std::string(code)}).value_or(0);
  }
};

TEST_F(Ledger, PaymentsGoToTheOldestInvoicesAndTheSurplusBecomesCredit) {
  auto student = freshStudent();
  // Amounts are cents written as shillings'cents: 10'000'00 is KES 10,000.00.
  auto older = invoice(student, 10'000'00, "2026-01-31");
  auto newer = invoice(student, 5'000'00, "2026-02-28");
  Cents cashBefore = accountBalance(ledger::chart::cash);

  // 12,000.00 fills the older invoice's 10,000.00 and puts 2,000.00 on the newer one. That leaves
  // 3,000.00 owed, with all of the payment allocated.
  auto first = pay(student, 12'000'00);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(paidOn(older), 10'000'00);
  EXPECT_EQ(paidOn(newer), 2'000'00);
  EXPECT_EQ(first->allocated, 12'000'00);
  EXPECT_EQ(first->balanceAfter, 3'000'00);
  EXPECT_EQ(accountBalance(ledger::chart::cash) - cashBefore, 12'000'00);

  // 4,000.50 clears the newer invoice's last 3,000.00. The 1,000.50 left over becomes credit, so
  // the balance goes to -1,000.50.
  auto second = pay(student, 4'000'50, "", "M-Pesa");
  ASSERT_TRUE(second);
  EXPECT_EQ(paidOn(newer), 5'000'00);
  EXPECT_EQ(second->allocated, 3'000'00);
  EXPECT_EQ(second->credit, 1'000'50);
  EXPECT_EQ(second->balanceAfter, -1'000'50);

  // The credit pays the next invoice as soon as it is raised.
  auto next = invoice(student, 2'000'00, "2026-05-31");
  EXPECT_EQ(paidOn(next), 1'000'50);

  // Voiding a paid invoice frees its money for the open one.
  auto c = conn();
  ASSERT_TRUE(ledger::voidInvoice(*c, 1, older, 0));
  // With 10,000.00 freed, the next invoice is fully paid. Owed is what stays invoiced, 5,000.00 +
  // 2,000.00, less all that was paid, 12,000.00 + 4,000.50, giving -9,000.50.
  EXPECT_EQ(paidOn(next), 2'000'00);
  EXPECT_EQ(ledger::studentAccount(*c, 1, student).owed(), 7'000'00 - 16'000'50);
  auto again = ledger::voidInvoice(*c, 1, older, 0);
  ASSERT_FALSE(again);
  // A second void of the same invoice is a conflict, 409, not a quiet success.
  EXPECT_EQ(again.error().status, 409u);
}

TEST_F(Ledger, ReceiptsRunInSequenceAndAReferenceIsUsedOnce) {
  auto student = freshStudent();
  auto a = pay(student, 100'00, "QK7H2LM9XA", "MPESA");
  auto b = pay(student, 100'00, "BANK-REF-1", "Bank Transfer");
  ASSERT_TRUE(a && b);
  // Receipt numbers are RCT- followed by a counter, so two payments posted one after the other get
  // consecutive numbers.
  EXPECT_EQ(std::stoi(b->receiptNumber.substr(4)), std::stoi(a->receiptNumber.substr(4)) + 1);
  EXPECT_EQ(a->receiptNumber.substr(0, 4), "RCT-");

  auto entries = conn()->scalar("SELECT COUNT(*) FROM journal_entries").value_or(0);
  // The spellings show that a reference is matched ignoring case and surrounding spaces, and
  // across methods: BANK-REF-1 came in by bank transfer and is reused here as MPESA.
  for (std::string reused : {"QK7H2LM9XA", " qk7h2lm9xa ", "bank-ref-1"}) {
    auto refused = pay(freshStudent(), 50'00, reused, "MPESA");
    ASSERT_FALSE(refused) << reused;
    EXPECT_EQ(refused.error().status, 409u);
    EXPECT_EQ(refused.error().field, "reference");
  }
  // No refused payment may leave a journal entry behind.
  EXPECT_EQ(conn()->scalar("SELECT COUNT(*) FROM journal_entries").value_or(0), entries);

  struct Bad {
    ledger::PaymentPosting posting;
    std::string field;
  };
  // Each posting breaks exactly one rule and must be refused naming that field. School 2 with
  // school 1's student counts as an unknown student.
  const std::vector<Bad> bad = {
      {{.schoolId = 1, .studentId = student, .amount = 0, .method = "Cash"}, "amount"},
      {{.schoolId = 1, .studentId = 999999, .amount = 100, .method = "Cash"}, "student_id"},
      {{.schoolId = 2, .studentId = student, .amount = 100, .method = "Cash"}, "student_id"},
      {{.schoolId = 1, .studentId = student, .amount = 100, .method = ""}, "method"},
      {{.schoolId = 1, .studentId = student, .amount = 100, .method = "Cash", .date = "2026-13-01"}, "date"},
      // Only an asset account of the school takes the money.
      {{.schoolId = 1, .studentId = student, .amount = 100, .method = "Cash",
        .accountId = ledger::accountByCode(*conn(), 1, ledger::chart::feeIncome)}, "account_id"},
  };
  for (const auto& b : bad) {
    auto c = conn();
    auto r = ledger::postPayment(*c, b.posting);
    ASSERT_FALSE(r) << b.field;
    EXPECT_EQ(r.error().field, b.field);
  }
}

TEST_F(Ledger, InsideACallersTransactionARefusalLeavesItsWorkAlone) {
  auto student = freshStudent();
  ASSERT_TRUE(pay(student, 100'00, "ONCE-ONLY"));
  auto c = conn();
  db::Transaction tx(*c);
  c->run("INSERT INTO students (school_id, admission_number, name) VALUES (1, 'TX-KEPT', 'Kept')");
  // The refusal must not roll back or spoil the caller's open transaction. The student inserted
  // before it and the payment posted after it must both survive the commit.
  auto refused = ledger::postPayment(*c, {.schoolId = 1, .studentId = student, .amount = 5, .method = "Cash",
                                          .reference = "once-only"});
  EXPECT_FALSE(refused);
  auto posted = ledger::postPayment(*c, {.schoolId = 1, .studentId = student, .amount = 5, .method = "Cash"});
  EXPECT_TRUE(posted);
  tx.commit();
  EXPECT_TRUE(c->scalar("SELECT 1 FROM students WHERE admission_number = 'TX-KEPT'"));
  EXPECT_TRUE(c->scalar("SELECT 1 FROM payments WHERE id = ?", {posted->id}));
}

TEST_F(Ledger, EightConcurrentPaymentsGetDistinctReceiptsAndExactBalances) {
  auto student = freshStudent();
  invoice(student, 1'000'00, "2026-03-31");
  std::vector<std::string> receipts(8);
  std::vector<std::thread> threads;
  // Eight payments of 150.25 total 1,202.00 against a 1,000.00 invoice, so the threads race for
  // the same invoice and the same receipt counter.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      auto r = pay(student, 150'25, "CONC-" + std::to_string(i), "MPESA");
      if (r) receipts[static_cast<std::size_t>(i)] = r->receiptNumber;
    });
  for (auto& t : threads) t.join();
  // Sorting lets unique find duplicates. It also puts any empty string left by a failed payment
  // first, so a non-empty front means all eight posted.
  std::sort(receipts.begin(), receipts.end());
  EXPECT_EQ(std::unique(receipts.begin(), receipts.end()), receipts.end());
  EXPECT_FALSE(receipts.front().empty());
  auto c = conn();
  // Owed is 1,000.00 - 1,202.00 = -202.00. The allocations add up to exactly the invoice and never
  // more, however the threads interleave.
  EXPECT_EQ(ledger::studentAccount(*c, 1, student).owed(), 1'000'00 - 8 * 150'25);
  EXPECT_EQ(c->scalar("SELECT SUM(a.amount_cents) FROM payment_allocations a JOIN payments p ON p.id = a.payment_id "
                      "WHERE p.student_id = ?", {student}), 1'000'00);
}

TEST_F(Ledger, TheJournalRefusesWhatDoesNotBalanceAndStoresNothing) {
  auto c = conn();
  auto cash = ledger::accountByCode(*c, 1, ledger::chart::cash);
  auto income = ledger::accountByCode(*c, 1, ledger::chart::otherIncome);
  // An inactive asset account and a closed 2019 period give the inactive-account and closed-period
  // cases something to hit.
  c->run("INSERT INTO accounts (school_id, code, name, type, is_active) VALUES (1, '1999', 'Old Till', 'asset', 0)");
  auto inactive = c->lastInsertId();
  c->run("INSERT INTO accounting_periods (school_id, name, start_date, end_date, closed_at) "
         "VALUES (1, 'FY 2019', '2019-01-01', '2019-12-31', '2020-01-05')");
  struct Case {
    std::string name, date;
    std::vector<ledger::Line> lines;
    std::string message;
  };
  // Each case breaks one rule. The expected messages count lines from 1 and show amounts in KES.
  const std::vector<Case> cases = {
      {"unbalanced", "2026-02-01", {{cash, 1'500'00, 0, ""}, {income, 0, 1'499'99, ""}},
       "The entry is unbalanced: debits KES 1,500.00 and credits KES 1,499.99"},
      {"one line", "2026-02-01", {{cash, 100, 0, ""}}, "An entry needs at least two lines"},
      {"both sides", "2026-02-01", {{cash, 100, 100, ""}, {income, 0, 0, ""}}, "Line 1 must be either a debit or a credit above 0"},
      {"negative", "2026-02-01", {{cash, -100, 0, ""}, {income, 0, -100, ""}}, "Line 1 must be either a debit or a credit above 0"},
      {"inactive account", "2026-02-01", {{inactive, 100, 0, ""}, {income, 0, 100, ""}}, "Line 1 names an inactive account"},
      {"unknown account", "2026-02-01", {{cash, 100, 0, ""}, {987654, 0, 100, ""}}, "Line 2 names no account of this school"},
      {"closed period", "2019-06-30", {{cash, 100, 0, ""}, {income, 0, 100, ""}},
       "The period FY 2019 is closed; 2019-06-30 cannot be posted to"},
  };
  auto lines = c->scalar("SELECT COUNT(*) FROM journal_lines").value_or(0);
  for (const auto& k : cases) {
    auto r = ledger::postEntry(*c, {.schoolId = 1, .date = k.date, .description = k.name, .lines = k.lines});
    ASSERT_FALSE(r) << k.name;
    EXPECT_EQ(r.error().message, k.message) << k.name;
  }
  // Refusals must store no lines at all, including those of an entry that was partly checked.
  EXPECT_EQ(c->scalar("SELECT COUNT(*) FROM journal_lines").value_or(0), lines);

  auto posted = ledger::postEntry(*c, {.schoolId = 1, .date = "2026-02-02", .description = "Hall hire",
                                       .lines = {{cash, 2'000'00, 0, ""}, {income, 0, 2'000'00, ""}}});
  ASSERT_TRUE(posted);
  auto reversal = ledger::reverseEntry(*c, 1, *posted, 0);
  ASSERT_TRUE(reversal);
  // Neither an entry that has already been reversed nor a reversal itself can be reversed again.
  // Both are conflicts.
  for (auto id : {*posted, *reversal}) {
    auto twice = ledger::reverseEntry(*c, 1, id, 0);
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().status, 409u);
  }
  // School 2 cannot reverse school 1's entry, even when it names the entry's id.
  EXPECT_FALSE(ledger::reverseEntry(*c, 2, *posted, 0)) << "another school's entry";
}

TEST_F(Ledger, TheBooksAndTheAuditLogCannotBeRewritten) {
  auto c = conn();
  // The details carry a password field. The count below shows that its value never reaches the
  // stored log.
  audit::record(*c, {1, 0, "test", "ledger", 0, json::object{{"password", "hunter2"}, {"name", "x"}}, "10.0.0.1"});
  // Each statement must throw, because the journal, the payments and the audit log refuse every
  // update and delete.
  for (const char* sql : {"UPDATE journal_lines SET debit_cents = debit_cents + 1",
                          "DELETE FROM journal_entries", "UPDATE payments SET amount_cents = 1",
                          "DELETE FROM payments", "UPDATE audit_logs SET action = 'x'", "DELETE FROM audit_logs"})
    EXPECT_THROW(c->run(sql), db::Failure) << sql;
  EXPECT_EQ(c->scalar("SELECT COUNT(*) FROM audit_logs WHERE details LIKE '%hunter2%'"), 0);
  // An account with postings keeps its type.
  auto cash = ledger::accountByCode(*c, 1, ledger::chart::cash);
  // The payment gives the cash account a posting, and from then on its type is locked.
  ASSERT_TRUE(pay(freshStudent(), 10'00));
  EXPECT_THROW(c->run("UPDATE accounts SET type = 'expense' WHERE id = ?", {cash}), db::Failure);
}

TEST(LedgerMoney, AmountsBecomeWholeCentsOrAreRefused) {
  struct Case {
    const char* json;
    std::optional<Cents> cents;
  };
  // Amounts take at most two decimals: 1e3 is 1000 shillings, or 100000 cents. 0.005 and 12.345
  // are refused, as are strings, null, booleans and 1e300, which is too big for cents.
  const std::vector<Case> cases = {
      {"1500", 150000}, {"1500.5", 150050}, {"0.1", 10}, {"19.99", 1999}, {"-3.25", -325}, {"1e3", 100000},
      {"0.005", std::nullopt}, {"12.345", std::nullopt}, {"\"100\"", std::nullopt}, {"null", std::nullopt},
      {"1e300", std::nullopt}, {"true", std::nullopt},
  };
  for (const auto& k : cases) EXPECT_EQ(ledger::centsFrom(json::parse(k.json)), k.cents) << k.json;
}

}  // namespace
}  // namespace corvalen::server::testing
