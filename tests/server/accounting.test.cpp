// The accounting routes as the client reaches them: the rules in one table,
// statements that stay balanced under random postings, the audit log the
// router writes, documents, and the statement parser.
#include <random>

#include "api/accounting.hpp"
#include "areas/accounting/statement_csv.hpp"
#include "fixture.hpp"

namespace corvalen::server::testing {
namespace {

namespace json = boost::json;

// Fetches a document without the JSON envelope. A transport failure is recorded and an empty
// response returned, so the caller's status check fails instead of dereferencing a missing reply.
api::HttpResponse download(api::Client& client, const std::string& url) {
  auto reply = client.GetHTTPClient().send({"GET", url, {}, ""});
  EXPECT_TRUE(reply);
  return reply ? *reply : api::HttpResponse{};
}

class Accounting : public PrincipalSuite {
 protected:
  // Looks an account up by its chart code. A missing code records a failure and returns id 0, so
  // the test goes on and reports further failures.
  std::uint64_t account(const std::string& code) {
    auto accounts = api::ListAccounts(principal());
    if (!accounts) ADD_FAILURE() << accounts.error().message;
    for (const auto& a : accounts.value_or(std::vector<api::Account>{}))
      if (a.code == code) return a.id;
    ADD_FAILURE() << "no account " << code;
    return 0;
  }
  // Builds a two-line journal entry that debits dr and credits cr. The two amounts are separate
  // arguments, so an unbalanced entry can also be built.
  json::value entry(const std::string& date, double debit, double credit, std::uint64_t dr, std::uint64_t cr) {
    return json::object{{"date", date}, {"description", "Test"},
                        {"lines", json::array{json::object{{"account_id", dr}, {"debit_amount", debit}},
                                              json::object{{"account_id", cr}, {"credit_amount", credit}}}}};
  }
  // Posts under the accounting prefix and returns "ok" or the server's full error text, so each
  // case compares a single string.
  std::string send(const std::string& method, const std::string& path, const std::string& body) {
    auto reply = principal().doJSON(method, "/edu/api/v1/accounting" + path, json::parse(body));
    return reply ? "ok" : reply.error().message;
  }
};

TEST_F(Accounting, RulesRefuseWithTheReasonAndStoreNothing) {
  const auto cash = account("1000"), income = account("4900");
  auto entryBody = [&](const std::string& date, double dr, double cr) {
    return json::serialize(entry(date, dr, cr, cash, income));
  };
  // A manual entry to reverse twice, and expenses at each step.
  ASSERT_EQ(send("POST", "/journal", entryBody("2026-03-02", 10, 10)), "ok");
  // The reversal cases rely on front() being this manual entry, since reversing an invoice's entry
  // is refused.
  auto entries = *api::ListJournalEntries(principal());
  const auto posted = std::to_string(entries.front().id);
  ASSERT_EQ(send("POST", "/expenses", R"({"date":"2026-03-03","description":"Chalk","amount":900})"), "ok");
  // The new expense is found in the pending list, where it starts; the cases then move it through
  // approval and payment.
  const auto expense = std::to_string(api::ListExpenses(principal(), "pending")->front().id);

  struct Case {
    std::string what, method, path, body, answer;
  };
  // The cases change state in order, so each expected conflict depends on the case before it. For
  // example, "approve twice" is refused only because "approve" succeeded just before.
  const std::vector<Case> cases = {
      {"unbalanced", "POST", "/journal", entryBody("2026-03-02", 1500, 1499.99),
       "[invalid_field] The entry is unbalanced: debits KES 1,500.00 and credits KES 1,499.99 (lines: The entry is unbalanced: debits KES 1,500.00 and credits KES 1,499.99)"},
      {"fraction of a cent", "POST", "/journal", entryBody("2026-03-02", 10.005, 10.005),
       kInvalid + "(lines: amounts must be shillings with at most two decimals)"},
      {"closed period", "POST", "/journal", entryBody("2025-06-30", 10, 10),
       "[invalid_field] The period FY 2025 is closed; 2025-06-30 cannot be posted to (date: The period FY 2025 is closed; 2025-06-30 cannot be posted to)"},
      {"first reversal", "POST", "/journal/" + posted + "/reverse", "null", "ok"},
      {"second reversal", "POST", "/journal/" + posted + "/reverse", "null", "[conflict] This entry has already been reversed"},
      {"pay before approval", "POST", "/expenses/" + expense + "/pay", "null",
       "[conflict] Only a approved expense can be paid; this one is pending"},
      {"approve", "POST", "/expenses/" + expense + "/approve", "null", "ok"},
      {"approve twice", "POST", "/expenses/" + expense + "/approve", "null",
       "[conflict] Only a pending expense can be approved; this one is approved"},
      {"pay", "POST", "/expenses/" + expense + "/pay", "null", "ok"},
      {"reject once paid", "POST", "/expenses/" + expense + "/reject", "null",
       "[conflict] Only a pending or approved expense can be rejected; this one is paid"},
      {"bad statement line", "POST", "/bank-statement/upload",
       R"({"csv":"Date,Desc,Ref,Amount\n01/03/2026,A,R1,100\n31/02/2026,B,R2,50\n","date_col":0,"desc_col":1,"ref_col":2,"amount_col":3,"debit_col":-1,"credit_col":-1,"has_header":true,"format":"DD/MM/YYYY"})",
       "[invalid_field] Line 3: \"31/02/2026\" is not a date written DD/MM/YYYY (csv: Line 3: \"31/02/2026\" is not a date written DD/MM/YYYY)"},
      {"year not yet over", "POST", "/year-end-close", R"({"year":2099,"term":0})",
       "[conflict] FY 2099 ends on 2099-12-31; it can be closed only after it ends"},
      {"year closed twice", "POST", "/year-end-close", R"({"year":2025,"term":0})", "[conflict] FY 2025 is already closed"},
      {"overlapping period", "POST", "/periods", R"({"name":"Spring","start_date":"2026-02-01","end_date":"2026-02-28"})",
       "[conflict] The dates overlap the period FY 2026 (start_date: overlaps another period)"},
      {"no item above 0", "POST", "/invoices", R"({"student_id":1,"due_date":"2026-04-30","items":[{"description":"Trip","amount":0}]})",
       kInvalid + "(items: an invoice needs at least one item above 0)"},
      {"invoice entry reversed alone", "POST", "/journal/" + std::to_string(
            [&] { for (const auto& e : *api::ListJournalEntries(principal())) if (e.source_type == "invoice") return e.id; return std::uint64_t{0}; }()) + "/reverse",
       "null", "[conflict] An invoice's entry is reversed by voiding the invoice"},
  };
  const auto bankLines = api::ListBankTransactions(principal(), "")->size();
  for (const auto& c : cases) EXPECT_EQ(send(c.method, c.path, c.body), c.answer) << c.what;
  EXPECT_EQ(api::ListBankTransactions(principal(), "")->size(), bankLines) << "nothing of the bad statement was stored";
  // Paid: the voucher prints.
  auto voucher = download(principal(), srv().url() + "/edu/api/v1/accounting/expenses/" + expense + "/voucher");
  EXPECT_EQ(voucher.status, 200);
  EXPECT_EQ(voucher.body.substr(0, 5), "%PDF-");
}

TEST_F(Accounting, RandomBalancedPostingsKeepEveryStatementBalanced) {
  std::vector<std::uint64_t> accounts;
  auto chart = api::ListAccounts(principal());
  ASSERT_TRUE(chart) << chart.error().message;
  for (const auto& a : *chart) accounts.push_back(a.id);
  // A fixed seed gives the same postings on every run, so a failure can be repeated.
  std::mt19937 random(15);
  for (int i = 0; i < 60; ++i) {
    auto pick = [&] { return accounts[random() % accounts.size()]; };
    std::uint64_t dr = pick(), cr = pick();
    // For example, a draw of 1234567 gives 12,345.67.
    double amount = static_cast<double>(random() % 10'000'000) / 100.0;  // up to 99,999.99, any cents
    // Zero is skipped, so fewer than 60 entries may be posted.
    if (amount == 0) continue;
    // Dates cycle from 2026-04-01 to 2026-04-09 by i % 9.
    ASSERT_EQ(send("POST", "/journal", json::serialize(entry("2026-04-0" + std::to_string(1 + i % 9), amount, amount, dr, cr))), "ok");
  }
  auto trial = *api::GetTrialBalance(principal());
  EXPECT_TRUE(trial.balanced);
  EXPECT_NEAR(trial.total_debit, trial.total_credit, 0.001);
  // The totals the statements read are the journal lines' own sums.
  auto conn = srv().server().database().connection();
  // Takes each account's net debit in cents and sums only the positive nets, which is the debit
  // column of a trial balance. For example, nets of +500, -200 and +300 give 800 cents, that is
  // 8.00.
  auto debitSide = conn->scalar("SELECT SUM(net) FROM (SELECT SUM(debit_cents) - SUM(credit_cents) AS net FROM journal_lines "
                                "WHERE school_id = 1 GROUP BY account_id) WHERE net > 0");
  ASSERT_TRUE(debitSide);
  // The journal keeps cents, so the sum is divided by 100 to compare with the trial balance's
  // amount.
  EXPECT_NEAR(trial.total_debit, static_cast<double>(*debitSide) / 100.0, 0.001);
  auto sheet = *api::GetBalanceSheet(principal());
  EXPECT_TRUE(sheet.balanced);
  EXPECT_NEAR(sheet.total_assets, sheet.total_liabilities + sheet.total_equity, 0.001);
  auto income = *api::GetIncomeStatement(principal());
  EXPECT_NEAR(income.net_income, income.total_revenue - income.total_expenses, 0.001);
  // The cached balances agree with the journal after a rebuild.
  auto before = *api::ListAccounts(principal());
  ASSERT_TRUE(api::RecalculateBalances(principal()));
  auto after = *api::ListAccounts(principal());
  // Compared by position, so this relies on both listings returning the accounts in the same
  // order.
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i].balance, after[i].balance) << before[i].code;
}

TEST_F(Accounting, TheRouterLogsEveryChangeWithoutItsSecrets) {
  auto bursar = srv().signedIn(kBursar);
  // The vendor carries an api_key so that the log's details can be checked for it below.
  ASSERT_TRUE(api::CreateVendor(*bursar, json::parse(R"({"name":"Audit Supplies","address":"Box 1","api_key":"s3cr3t"})")));
  // A password change is logged, its password never.
  ASSERT_TRUE(bursar->doJSON("POST", "/edu/api/v1/auth/password", json::parse(R"({"new_password":"Another@2026","current_password":"Corvalen@2026"})")));
  ASSERT_TRUE(bursar->doJSON("POST", "/edu/api/v1/auth/password",
                             json::parse(R"({"new_password":"Corvalen@2026","current_password":"Another@2026"})")));
  auto refused = srv().client();
  // A wrong password from a fresh client produces the login_failed entry the checks look for
  // below.
  EXPECT_FALSE(refused->doJSON("POST", "/edu/api/v1/auth/login",
                               json::parse(R"({"school_id":1,"email":"bursar@tumainihills.sc.ke","password":"wrong"})")));

  auto log = *api::ListAuditLogs(principal(), "", "", "", "", "", "", 0);
  ASSERT_TRUE(log);
  // Returns the first entry with this action and entity type, or null if there is none.
  auto find = [&](const std::string& action, const std::string& entity) -> const api::AuditLog* {
    for (const auto& l : log->logs)
      if (l.action == action && l.entity_type == entity) return &l;
    return nullptr;
  };
  const auto* vendor = find("create", "vendors");
  ASSERT_TRUE(vendor);
  EXPECT_EQ(vendor->staff_name, "Esther Chebet Rotich");
  EXPECT_NE(vendor->entity_id, 0u);
  EXPECT_NE(vendor->details.find("Audit Supplies"), std::string::npos);
  EXPECT_EQ(vendor->details.find("s3cr3t"), std::string::npos);
  // The test client connects over loopback, so the recorded address is 127.0.0.1.
  EXPECT_EQ(vendor->ip_address, "127.0.0.1");
  const auto* password = find("create", "password");
  ASSERT_TRUE(password);
  EXPECT_EQ(password->details.find("Another@2026"), std::string::npos);
  EXPECT_EQ(password->details.find("Corvalen@2026"), std::string::npos) << "nor the current one";
  ASSERT_TRUE(find("login_failed", "session"));
  ASSERT_TRUE(find("login", "session"));
  // Newest first, and filters narrow on the server.
  EXPECT_GE(log->logs.front().created_at, log->logs.back().created_at);
  auto logins = *api::ListAuditLogs(principal(), "", "session", "login", "", "", "", 0);
  for (const auto& l : logins->logs) EXPECT_EQ(l.action, "login");
  EXPECT_GT(logins->total, 0);
  auto searched = *api::ListAuditLogs(principal(), "", "", "", "", "", "Audit Supplies", 0);
  EXPECT_EQ(searched->total, 1);
  // Month 13 makes the date filter invalid, and the call must fail rather than ignore it.
  auto bad = api::ListAuditLogs(principal(), "", "", "", "2026-13-01", "", "", 0);
  EXPECT_FALSE(bad);
}

TEST_F(Accounting, ReceiptsAreRealDocumentsOfTheGate) {
  auto payments = *api::ListAccountingPayments(principal());
  // The fixture's data already holds payments; the receipt of the first one listed is fetched.
  ASSERT_FALSE(payments.empty());
  const std::string receipt = srv().url() + "/edu/api/v1/accounting/payments/" + std::to_string(payments.front().id) + "/receipt";
  auto pdf = download(principal(), receipt);
  EXPECT_EQ(pdf.status, 200);
  EXPECT_EQ(pdf.body.substr(0, 5), "%PDF-");
  auto teacher = srv().signedIn(kTeacher);
  // The same document route refuses a teacher with 403, and the teacher cannot create an expense
  // category either.
  EXPECT_EQ(download(*teacher, receipt).status, 403);
  EXPECT_FALSE(api::CreateExpenseCategory(*teacher, json::parse(R"({"name":"Transport"})")));
}

TEST(StatementCsv, ReadsWhatBanksWrite) {
  using accounting::statementAmount;
  using accounting::statementDate;
  struct Date {
    const char* text;
    const char* layout;
    const char* day;  // "" when refused
  };
  // An empty expected day means the parse must fail. 29/02/2026 is not a leap day, 3/2/2026 lacks
  // the two digits DD asks for, month 13 does not exist, and trailing text is refused. A time
  // after a YYYY-MM-DD date is accepted.
  for (const Date& d : std::initializer_list<Date>{
           {"03/02/2026", "DD/MM/YYYY", "2026-02-03"}, {"3/2/26", "D/M/YY", "2026-02-03"},
           {"03-Feb-2026", "DD-MMM-YYYY", "2026-02-03"}, {"2026-02-03 14:05", "YYYY-MM-DD", "2026-02-03"},
           {"29/02/2024", "DD/MM/YYYY", "2024-02-29"}, {"29/02/2026", "DD/MM/YYYY", ""}, {"3/2/2026", "DD/MM/YYYY", ""},
           {"03/13/2026", "DD/MM/YYYY", ""}, {"03/02/2026x", "DD/MM/YYYY", ""}})
    EXPECT_EQ(statementDate(d.text, d.layout).value_or(""), d.day) << d.text << " " << d.layout;
  struct Amount {
    const char* text;
    std::optional<ledger::Cents> cents;
  };
  // Amounts come back in cents. Commas are dropped, a minus sign or parentheses make the amount
  // negative, and a "KES " prefix is accepted. More than two decimals, empty text and malformed
  // numbers give nullopt; for example, "(45.00)" gives -4500.
  for (const Amount& a : std::initializer_list<Amount>{{"1,234.50", 123450}, {"-300", -30000}, {"(45.00)", -4500},
                                                       {"KES 2,000", 200000}, {"12.345", std::nullopt}, {"", std::nullopt},
                                                       {"1.2.3", std::nullopt}, {"abc", std::nullopt}})
    EXPECT_EQ(statementAmount(a.text), a.cents) << a.text;

  // Separate debit and credit columns, 3 and 4, with -1 marking that there is no single amount
  // column.
  accounting::StatementLayout split{.amountCol = -1, .debitCol = 3, .creditCol = 4};
  // CRLF line ends, a quoted field holding a comma and doubled quotes, and a trailing blank line
  // must still give exactly two lines.
  auto lines = accounting::parseStatement(
      "\xEF\xBB\xBF" "Date,Details,Ref,Debit,Credit\r\n01/03/2026,\"Fees, Amani \"\"A\"\"\",R1,,\"1,500.00\"\r\n"
      "02/03/2026,Charges,R2,150,\r\n\r\n",
      split);
  ASSERT_TRUE(lines) << lines.error().message;
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_EQ((*lines)[0].description, "Fees, Amani \"A\"");
  EXPECT_EQ((*lines)[0].type, "credit");
  // 1,500.00 in the credit column gives type credit and 150000 cents.
  EXPECT_EQ((*lines)[0].amount, 150000);
  EXPECT_EQ((*lines)[1].type, "debit");
  auto both = accounting::parseStatement("Date,D,R,Dr,Cr\n01/03/2026,X,R,5,5\n", split);
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().message, "Line 2: it needs an amount in exactly one of the debit and credit columns");
}

}  // namespace
}  // namespace corvalen::server::testing
