// The fee book of the demo school: term fees for four years, a school year of
// payments by every method (some students left in arrears), M-Pesa
// transactions in every state and awards of each type.
#include <fmt/format.h>

#include <ctime>

#include "auth.hpp"
#include "areas/fees/balance.hpp"
#include "areas/fees/fees.hpp"
#include "areas/fees/posting.hpp"
#include "areas/school_helpers.hpp"

namespace corvalen::server {

namespace {

// A small fixed sequence, so every fresh demo school is the same.
struct Dice {
  // The start value is fixed, so every run draws the same sequence.
  std::uint64_t state = 20260114;
  std::uint64_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // Only the high 31 bits of the state are returned.
    return state >> 33;
  }
  // between(30, 100) is 30 + next() % 71, so both ends are included.
  std::int64_t between(std::int64_t lo, std::int64_t hi) { return lo + static_cast<std::int64_t>(next() % (hi - lo + 1)); }
};

std::string daysAgo(int days, int hour) {
  // The timestamp is the given number of whole days before now, in UTC. The hour is then forced to
  // the given value and the minute is taken from the current epoch seconds modulo 60, while the
  // seconds stay as they were. So daysAgo(3, 11) is three days back at 11:MM:SS.
  std::time_t t = std::time(nullptr) - static_cast<std::time_t>(days) * 86400;
  std::tm utc{};
  gmtime_r(&t, &utc);
  utc.tm_hour = hour;
  utc.tm_min = static_cast<int>(t % 60);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

void termFees(db::Connection& conn, const DemoSchool& school) {
  // Base term fee per form, with each earlier year 50,000 cents less. Form 1 three years back is
  // 1850000 - 150000 = 1700000.
  static constexpr std::int64_t kBaseCents[] = {1850000, 1700000, 1700000, 1950000};  // forms 1-4
  // Four years × four forms × three terms gives 48 rows per school.
  for (int back = 3; back >= 0; --back)
    for (int form = 1; form <= 4; ++form)
      for (int term = 1; term <= 3; ++term)
        conn.run("INSERT INTO term_fees (school_id, form, term, year, amount_cents) VALUES (?, ?, ?, ?, ?)",
                 {school.id, std::int64_t{form}, std::int64_t{term}, std::int64_t{school.year - back},
                  kBaseCents[form - 1] - back * 50000});
}

// Earlier terms mostly settled; this term part-paid by cash, M-Pesa, bank and
// cheque over the last weeks, a few of them today.
void payments(db::Connection& conn, const DemoSchool& school, Dice& dice) {
  // "MPESA" and "Bank Transfer" appear twice, so each is drawn with probability 2/6.
  constexpr const char* kMethods[] = {"Cash", "MPESA", "Bank Transfer", "Cheque", "MPESA", "Bank Transfer"};
  const SchoolTerm now = currentTerm(conn, school.id);
  int n = 0;
  for (const auto& st : fees::schoolStandings(conn, school.id)) {
    ++n;
    // This is whatever the student was charged outside the current term.
    const std::int64_t earlier = st.chargedCents - st.termChargeCents;
    // About one student in six is left behind on earlier terms.
    const bool behind = dice.next() % 6 == 0;
    if (earlier > 0) {
      // A student who is behind is short by 5 to 40 steps of 50,000 cents. For example, earlier =
      // 3,400,000 with a draw of 10 pays 2,900,000. When the shortfall reaches or exceeds the
      // debt, nothing is posted.
      const std::int64_t paid = behind ? earlier - dice.between(5, 40) * 50000 : earlier;
      if (paid > 0)
        (void)fees::postPayment(conn, school.id,
                                {.studentId = st.studentId, .cents = paid, .method = "Bank Transfer",
                                 .reference = fmt::format("BNK-OPEN-{}", st.studentId), .paidAt = daysAgo(120, 9),
                                 .term = now.term, .year = now.year});
    }
    // About seven in ten students with a current-term charge pay part of it.
    if (dice.next() % 10 < 7 && st.termChargeCents > 0) {
      const char* method = kMethods[dice.next() % 6];
      // This takes 30–100% of the term charge, truncated to whole 100-cent units. For example,
      // 684,537 becomes 684,500.
      const std::int64_t share = st.termChargeCents * dice.between(30, 100) / 100 / 100 * 100;
      // Every 17th student pays today, and the others pay 1 to 40 days back.
      const int ago = n % 17 == 0 ? 0 : static_cast<int>(dice.between(1, 40));
      // "Cash" gives CSH and "Cheque" gives CHQ, because both start with 'C' and differ in the
      // second letter. Everything else gives BNK, and MPESA references are then replaced by "SD"
      // plus eight hex digits.
      std::string reference = fmt::format("{}-{}", method[0] == 'C' ? (method[1] == 'a' ? "CSH" : "CHQ") : "BNK", 10000 + n);
      if (std::string(method) == "MPESA") reference = fmt::format("SD{:08X}", static_cast<unsigned>(dice.next()));
      (void)fees::postPayment(conn, school.id,
                              {.studentId = st.studentId, .cents = share, .method = method, .reference = reference,
                               .paidAt = daysAgo(ago, 8 + n % 8), .term = now.term, .year = now.year});
    }
  }
}

void mpesa(db::Connection& conn, const DemoSchool& school) {
  // The credential columns keep their table defaults. A second call for the same school would fail
  // on the school_id primary key.
  conn.run("INSERT INTO daraja_config (school_id, account_number, environment, test_mode) "
           "VALUES (?, 'Admission number', 'sandbox', 1)",
           {school.id});
  // This yields 0 when no student of the school has that admission number.
  auto studentNo = [&](const char* admission) {
    return conn.scalar("SELECT id FROM students WHERE school_id = ? AND admission_number = ?", {school.id, std::string(admission)})
        .value_or(0);
  };
  struct Row {
    const char* admission;
    const char* kind;
    std::int64_t cents;
    const char* phone;
    const char* code;
    const char* status;
    const char* desc;
    int daysAgo;
  };
  // There is one row per state. Only the completed rows carry an M-Pesa code, so only those take
  // part in the unique mpesa_ref index.
  const Row rows[] = {
      {"4105", "stk", 500000, "254712000105", "SDA1B2C3D4", "completed", "", 3},
      {"4110", "stk", 250000, "254712000110", "", "pending", "", 0},
      {"4120", "stk", 1000000, "254700000001", "", "cancelled", "Request cancelled by user", 2},
      {"4130", "stk", 750000, "254700000002", "", "insufficient_funds", "The balance is insufficient for the transaction", 5},
      {"4140", "stk", 300000, "254712000140", "", "failed", "DS timeout user cannot be reached", 6},
      {"4150", "c2b", 1200000, "254722000150", "SDE5F6G7H8", "completed", "", 4},
      {"", "c2b", 450000, "254733000999", "SDJ9K8L7M6", "unreconciled", "", 1},
  };
  const SchoolTerm now = currentTerm(conn, school.id);
  for (const auto& r : rows) {
    // An empty admission number leaves the transaction unmatched with student_id 0, and its
    // account reference becomes "FEES 41OO".
    const std::int64_t student = *r.admission ? studentNo(r.admission) : 0;
    std::int64_t paymentId = 0;
    // Only completed transactions are posted to the fee book. The row keeps the payment id only
    // when posting returned one.
    if (std::string(r.status) == "completed") {
      auto posted = fees::postPayment(conn, school.id,
                                      {.studentId = student, .cents = r.cents, .method = "MPESA", .reference = r.code,
                                       .paidAt = daysAgo(r.daysAgo, 11), .term = now.term, .year = now.year});
      if (posted) paymentId = posted->paymentId;
    }
    // Only STK rows get a checkout request id, such as "ws_CO_DEMO_4110". Each STK row has a
    // distinct admission number, so the unique checkout index holds. reconciled is 1 exactly when
    // a payment id was recorded.
    conn.run("INSERT INTO mpesa_transactions (school_id, student_id, kind, amount_cents, phone, reference, mpesa_ref, "
             "checkout_request_id, status, result_desc, reconciled, payment_id, transaction_date, created_at) "
             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {school.id, student, std::string(r.kind), r.cents, std::string(r.phone),
              std::string(*r.admission ? r.admission : "FEES 41OO"), std::string(r.code),
              std::string(r.kind) == "stk" ? fmt::format("ws_CO_DEMO_{}", r.admission) : std::string(),
              std::string(r.status), std::string(r.desc), std::int64_t{paymentId != 0}, paymentId,
              daysAgo(r.daysAgo, 11), daysAgo(r.daysAgo, 11)});
  }
}

void awards(db::Connection& conn, const DemoSchool& school) {
  struct Award {
    const char* admission;
    const char* type;
    const char* label;
    std::int64_t cents;
    double percentage;
    const char* reason;
    bool disbursed;
  };
  const Award list[] = {
      {"4160", "bursary", "Bursary", 1000000, 0, "County bursary (Ward fund)", true},
      {"4170", "bursary", "Bursary", 500000, 0, "CDF bursary", false},
      {"4180", "scholarship", "Scholarship", 1950000, 100, "Equity Wings to Fly scholar", true},
      {"4190", "waiver", "Fee Waiver", 850000, 50, "Orphan; half of the term fee waived", false},
      {"4200", "capitation", "Capitation", 2272400, 0, "Free Day Secondary Education capitation", true},
  };
  const SchoolTerm now = currentTerm(conn, school.id);
  for (const auto& a : list) {
    auto student = conn.scalar("SELECT id FROM students WHERE school_id = ? AND admission_number = ?",
                               {school.id, std::string(a.admission)});
    // An award whose admission number names no student of this school is skipped.
    if (!student) continue;
    // approved_by is the school's lowest staff id, so school.id is bound a second time for the
    // subquery.
    conn.run("INSERT INTO bursaries (school_id, student_id, type, amount_cents, percentage, reason, approved_by) "
             "VALUES (?, ?, ?, ?, ?, ?, (SELECT id FROM staff WHERE school_id = ? ORDER BY id LIMIT 1))",
             {school.id, *student, std::string(a.type), a.cents, a.percentage, std::string(a.reason), school.id});
    const std::int64_t id = conn.lastInsertId();
    // Undisbursed awards stay as approved rows with disbursed_at NULL and payment_id 0.
    if (!a.disbursed) continue;
    auto posted = fees::postPayment(conn, school.id,
                                    {.studentId = *student, .cents = a.cents, .method = a.label,
                                     .reference = fmt::format("BUR-{}", id), .paidAt = daysAgo(20, 10),
                                     .term = now.term, .year = now.year});
    // disbursed_at and payment_id are set only when posting succeeded. The payment's reference
    // "BUR-<bursary id>" ties it back to the award.
    if (posted)
      conn.run("UPDATE bursaries SET disbursed_at = ?, payment_id = ? WHERE id = ?", {daysAgo(20, 10), posted->paymentId, id});
  }
}

// An accounts clerk who may read the fee book and change nothing.
void accountsClerk(db::Connection& conn, const DemoSchool& school) {
  // The new role may only view, and only the dashboard and fees modules.
  conn.run("INSERT INTO roles (school_id, name) VALUES (?, 'Accounts')", {school.id});
  const std::int64_t role = conn.lastInsertId();
  for (const char* module : {"dashboard", "fees"})
    conn.run("INSERT INTO role_permissions (role_id, module, can_view) VALUES (?, ?, 1)", {role, std::string(module)});
  conn.run("INSERT INTO staff (school_id, name, email, phone, role_id, password_hash) VALUES (?, ?, ?, ?, ?, ?)",
           {school.id, std::string("Ruth Njeri Wairimu"), std::string("accounts@tumainihills.sc.ke"),
            std::string("0722 100 010"), role, auth::hashPassword(school.password)});
}

}  // namespace

void seedFeesDemo(db::Connection& conn, const DemoSchool& school) {
  // The single Dice is used only by payments, so its draws follow the order of schoolStandings.
  // termFees must run before payments, because payments derives its amounts from the charges those
  // fees create.
  Dice dice;
  accountsClerk(conn, school);
  termFees(conn, school);
  awards(conn, school);
  mpesa(conn, school);
  payments(conn, school, dice);
}

}  // namespace corvalen::server
