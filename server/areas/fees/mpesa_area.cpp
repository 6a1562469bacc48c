// M-Pesa collections: the Daraja settings, STK pushes and their callbacks,
// C2B confirmations, manual reconciliation and the transaction list. Money
// that arrives is recorded once, through the payments book.
#include <sodium.h>

#include <boost/json.hpp>
#include <cctype>
#include <fmt/format.h>

#include "areas/fees/book.hpp"
#include "areas/fees/daraja.hpp"
#include "areas/fees/fees.hpp"
#include "areas/fees/money.hpp"
#include "areas/fees/posting.hpp"
#include "areas/fees/sealed.hpp"
#include "areas/school_helpers.hpp"
#include "resource.hpp"
#include "server.hpp"

namespace corvalen::server {
namespace json = boost::json;

namespace {

using fees::shillings;

// Error code for every 502 in this file, returned when a call to Daraja fails or is refused, as in
// C2B registration and the STK push.
constexpr std::string_view kUpstream = "upstream_error";
// A push nobody answered after this long is settled by asking Daraja.
constexpr int kStalePushSeconds = 180;

// Daraja writes amounts as numbers or as text ("10.00"); either as a number,
// null when it is neither.
json::value amountOf(const json::value* v) {
  // A missing value becomes null, which centsOf then reports as "is required"; a value that is not
  // a string, number or not, is passed through for centsOf to judge.
  if (!v) return nullptr;
  if (!v->is_string()) return *v;
  json::error_code ec;
  // The text is read as JSON, so "10.00" becomes the number 10.0, while text such as "10 KES"
  // fails to parse and yields null.
  json::value parsed = json::parse(std::string(v->get_string()), ec);
  return !ec && parsed.is_number() ? parsed : json::value(nullptr);
}

// With no server options the path is empty; it is what seal and unseal receive in this file.
std::string dbPathOf(const Call& call) { return call.services.options ? call.services.options->dbPath : ""; }

// ---- settings ----

struct Settings {
  // Only the consumer key, consumer secret and pass key come sealed from daraja_config; the short
  // code is filled separately from org_config.
  daraja::Credentials credentials;
  std::string accountNumber;
  // These defaults stand when the school has no daraja_config row.
  std::string environment = "sandbox";
  bool testMode = true;
  // Loaded as stored, never unsealed, and never sent back by configJson.
  std::string callbackSecret;

  // All four credentials must be non-empty; the account number and callback secret play no part
  // here.
  bool configured() const {
    const auto& c = credentials;
    return !c.consumerKey.empty() && !c.consumerSecret.empty() && !c.passKey.empty() && !c.shortCode.empty();
  }
};

// An empty column stays empty without calling unseal, and a value unseal cannot open becomes empty
// too, so configured() then reports false.
std::string opened(const Call& call, const std::string& sealed) {
  if (sealed.empty()) return {};
  return fees::unseal(dbPathOf(call), sealed).value_or("");
}

// Reads daraja_config, then org_config; the first query sits in its own block so it is finished
// before the second opens. With neither row the defaults of Settings are returned.
Settings loadSettings(Call& call, std::int64_t schoolId) {
  Settings s;
  {
    db::Query q(call.conn,
                "SELECT consumer_key, consumer_secret, pass_key, account_number, environment, test_mode, "
                "callback_secret FROM daraja_config WHERE school_id = ?");
    q.bind(1, schoolId);
    if (q.next()) {
      // The three sealed columns are opened here; the short code is left empty and set below from
      // the paybill number.
      s.credentials = {opened(call, q.text(0)), opened(call, q.text(1)), opened(call, q.text(2)), {}};
      s.accountNumber = q.text(3);
      s.environment = q.text(4);
      s.testMode = q.i64(5) != 0;
      s.callbackSecret = q.text(6);
    }
  }
  db::Query q(call.conn, "SELECT paybill_number FROM org_config WHERE school_id = ?");
  q.bind(1, schoolId);
  if (q.next()) s.credentials.shortCode = q.text(0);
  return s;
}

// "••••••••" and the last four characters: enough to tell two keys apart.
std::string masked(const std::string& secret) {
  if (secret.empty()) return {};
  return "********" + (secret.size() > 8 ? secret.substr(secret.size() - 4) : std::string());
}
// True when the value starts with the eight asterisks that masked() writes, so putConfig can tell
// a masked value sent back unchanged from a new credential.
bool isMasked(const std::string& value) { return value.rfind("********", 0) == 0; }

// The three secrets appear only masked; the short code, environment and test mode are shown as
// stored.
json::object configJson(const Settings& s) {
  return {{"consumer_key", masked(s.credentials.consumerKey)},
          {"consumer_secret", masked(s.credentials.consumerSecret)},
          {"pass_key", masked(s.credentials.passKey)},
          {"short_code", s.credentials.shortCode},
          {"environment", s.environment},
          {"test_mode", s.testMode},
          {"configured", s.configured()}};
}

// 24 random bytes from libsodium, written as 48 hex characters; the buffer holds those plus the
// terminating NUL.
std::string newSecret() {
  unsigned char bytes[24];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

// The school's callback secret, made on first use.
std::string callbackSecret(Call& call, std::int64_t schoolId) {
  // The insert only guarantees a row; the update fills the secret only while it is empty, so the
  // first value made is kept and every later call returns it.
  call.conn.run("INSERT INTO daraja_config (school_id) VALUES (?) ON CONFLICT (school_id) DO NOTHING", {schoolId});
  call.conn.run("UPDATE daraja_config SET callback_secret = ? WHERE school_id = ? AND callback_secret = ''",
                {newSecret(), schoolId});
  db::Query q(call.conn, "SELECT callback_secret FROM daraja_config WHERE school_id = ?");
  q.bind(1, schoolId);
  // The row exists after the insert above, so this always finds it.
  q.next();
  return q.text(0);
}

// Where Daraja reaches this server: CORVALEN_PUBLIC_URL, else the address the
// request came in on.
std::string publicBase(const Call& call) {
  // An empty CORVALEN_PUBLIC_URL counts as unset; without a Host header the fallback address is
  // used, always over http.
  if (const char* url = std::getenv("CORVALEN_PUBLIC_URL"); url && *url) return url;
  auto host = call.request.headers.find("host");
  return "http://" + (host == call.request.headers.end() ? std::string("127.0.0.1:8080") : host->second);
}

std::string callbackUrl(const Call& call, std::string_view kind, std::int64_t schoolId, const std::string& secret) {
  // For kind "stk-callback" and school 7 this gives
  // "<base>/edu/api/v1/mpesa/stk-callback/7?key=<secret>", the shape of the open routes registered
  // in addMpesaRoutes, whose {id} keyMatches reads as the school.
  return fmt::format("{}/edu/api/v1/mpesa/{}/{}?key={}", publicBase(call), kind, schoolId, secret);
}

// The credentials go out only through configJson, so they are masked.
Response getConfig(Call& call) { return ok(configJson(loadSettings(call, call.schoolId()))); }

// Unlike getConfig, this shows the short code and account number without the other settings.
Response getPaybill(Call& call) {
  Settings s = loadSettings(call, call.schoolId());
  return ok(json::object{{"paybill_number", s.credentials.shortCode}, {"account_number", s.accountNumber}});
}

// A masked or empty credential keeps the stored one. Saving a complete set
// registers the C2B addresses with Daraja; a refusal there is reported.
Response putConfig(Call& call) {
  // Validates every field first and returns all problems at once before anything is written.
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  // A missing or empty environment means sandbox.
  const std::string environment = textOf(*body, "environment").empty() ? "sandbox" : textOf(*body, "environment");
  if (environment != "sandbox" && environment != "production") errors["environment"] = "must be sandbox or production";
  const std::string shortCode = textOf(*body, "short_code");
  // An empty short code passes both checks and is saved as empty at the paybill update below.
  for (char c : shortCode)
    if (!std::isdigit(static_cast<unsigned char>(c))) errors["short_code"] = "must be digits";
  // When a long code also holds non-digits, this later message is the one reported.
  if (shortCode.size() > 20) errors["short_code"] = "must be at most 20 digits";
  auto* test = body->if_contains("test_mode");
  // A missing test_mode is allowed and is stored as true below.
  if (test && !test->is_bool()) errors["test_mode"] = "must be true or false";
  if (!errors.empty()) return invalidFields(errors);

  const std::string path = dbPathOf(call);
  // Row creation, credentials, mode, paybill and the callback secret are committed together at
  // tx.commit().
  db::Transaction tx(call.conn);
  call.conn.run("INSERT INTO daraja_config (school_id) VALUES (?) ON CONFLICT (school_id) DO NOTHING",
                {call.schoolId()});
  for (const char* key : {"consumer_key", "consumer_secret", "pass_key"}) {
    const std::string value = textOf(*body, key);
    // An empty or still-masked value leaves the stored sealed credential unchanged, so this
    // endpoint cannot clear a credential.
    if (value.empty() || isMasked(value)) continue;
    // The column names are ours, never outside input.
    call.conn.run(fmt::format("UPDATE daraja_config SET {} = ? WHERE school_id = ?", key),
                  {fees::seal(path, value), call.schoolId()});
  }
  // A missing test_mode is written as 1.
  call.conn.run("UPDATE daraja_config SET environment = ?, test_mode = ? WHERE school_id = ?",
                {environment, std::int64_t{test ? test->get_bool() : true}, call.schoolId()});
  // The short code is kept as the school's paybill number in org_config, created or overwritten.
  call.conn.run("INSERT INTO org_config (school_id, paybill_number) VALUES (?, ?) "
                "ON CONFLICT (school_id) DO UPDATE SET paybill_number = excluded.paybill_number",
                {call.schoolId(), shortCode});
  // Made inside the same transaction so the addresses registered below carry the key that is
  // stored.
  const std::string secret = callbackSecret(call, call.schoolId());
  tx.commit();

  // Reloaded after commit so the check and the response reflect what is stored, including
  // credentials kept from before.
  Settings s = loadSettings(call, call.schoolId());
  // Registration is tried only with all four credentials; otherwise the settings are saved and
  // returned without contacting Daraja.
  if (s.configured()) {
    daraja::Client client(daraja::baseUrl(s.environment, s.testMode), s.credentials);
    auto registered = client.registerC2B(callbackUrl(call, "c2b/confirmation", call.schoolId(), secret),
                                         callbackUrl(call, "c2b/validation", call.schoolId(), secret));
    // The settings are already committed, so this 502 reports only the registration; the saved
    // values stay.
    if (!registered)
      return failure(502, kUpstream,
                     "The settings were saved, but registering the C2B addresses failed: " + registered.error().message);
  }
  return ok(configJson(s));
}

// ---- transactions ----

constexpr const char* kTxColumns =
    "t.id, t.student_id, COALESCE(s.name, ''), COALESCE(s.admission_number, ''), t.amount_cents, t.reference, "
    "t.mpesa_ref, t.transaction_date, t.status, t.result_desc, t.reconciled";

// Column positions follow kTxColumns: 0 id, 1 student, 2 name, 3 admission number, 4 cents, 5
// reference, 6 M-Pesa code, 7 date, 8 status, 9 description, 10 reconciled.
json::object transactionJson(const db::Query& q) {
  json::object o{{"id", q.i64(0)},
                 {"student_id", q.i64(1)},
                 {"amount", shillings(q.i64(4))},
                 {"reference", q.text(5)},
                 {"payment_method", "MPESA"},
                 {"mpesa_ref", q.text(6)},
                 {"transaction_date", q.text(7)},
                 {"status", q.text(8)},
                 {"reconciled", q.i64(10) != 0}};
  // The LEFT JOIN with COALESCE turns a row with no matching student, such as student_id 0, into
  // empty text, so name and admission number are then omitted.
  if (!q.text(2).empty()) o["student_name"] = q.text(2);
  if (!q.text(3).empty()) o["admission_number"] = q.text(3);
  if (!q.text(9).empty()) o["result_desc"] = q.text(9);
  return o;
}

// Scoped to the school, so an id of another school's row gives nullopt just as a missing one does.
std::optional<json::object> fetchTransaction(db::Connection& conn, std::int64_t schoolId, std::int64_t id) {
  db::Query q(conn, fmt::format("SELECT {} FROM mpesa_transactions t LEFT JOIN students s ON s.id = t.student_id "
                                "WHERE t.id = ? AND t.school_id = ?",
                                kTxColumns));
  q.bind(1, id).bind(2, schoolId);
  if (!q.next()) return std::nullopt;
  return transactionJson(q);
}

// The status goes into mpesa_transactions.status and the description into result_desc.
struct PushOutcome {
  std::string status;
  std::string desc;
};
// Daraja's result codes as the fee book keeps them.
PushOutcome outcomeOf(int resultCode, std::string desc) {
  // Code 0 completes with no description; 1032 and 1 fall back to a fixed text when Daraja sends
  // none; any other code is "failed" with Daraja's text, possibly empty.
  switch (resultCode) {
    case 0: return {"completed", ""};
    case 1032: return {"cancelled", desc.empty() ? "Request cancelled by user" : desc};
    case 1: return {"insufficient_funds", desc.empty() ? "The balance is insufficient for the transaction" : desc};
    default: return {"failed", desc};
  }
}

// Records the money of a completed transaction row once: posts it, then marks
// the row reconciled. A code the book already holds (the same payment taken at
// the desk or by another road) is not counted again; any other refusal leaves
// the money unreconciled, with the reason, for a manual reconciliation.
void recordCompleted(db::Connection& conn, std::int64_t schoolId, std::int64_t rowId, std::int64_t studentId,
                     std::int64_t cents, const std::string& code, const std::string& paidAt, std::int64_t staffId) {
  // The term in force when the money is recorded receives the payment.
  const SchoolTerm now = currentTerm(conn, schoolId);
  // When the code is already recorded, postPayment is never called.
  const bool known = fees::referenceRecorded(conn, schoolId, code);
  // A known code becomes a failed Result, so the known branch below is reached instead of the
  // posting branch.
  auto posted = known ? Result<fees::Posted>(fail("already recorded"))
                      : fees::postPayment(conn, schoolId,
                                          {.studentId = studentId,
                                           .cents = cents,
                                           .method = "MPESA",
                                           .reference = code,
                                           .paidAt = paidAt,
                                           .term = now.term,
                                           .year = now.year,
                                           .staffId = staffId});
  // Posted: the row is linked to the new payment and any earlier reason is cleared.
  if (posted) {
    conn.run("UPDATE mpesa_transactions SET status = 'completed', reconciled = 1, student_id = ?, payment_id = ?, "
             "result_desc = '' WHERE id = ?",
             {studentId, posted->paymentId, rowId});
  } else if (known) {
    // Counted once already: the row is closed as reconciled but gets no payment_id of its own.
    conn.run("UPDATE mpesa_transactions SET status = 'completed', reconciled = 1, student_id = ?, result_desc = ? "
             "WHERE id = ?",
             {studentId, "Already in the fee book under " + code, rowId});
  } else {
    // Any other refusal leaves the row open with the posting's message, where the reconcile
    // endpoint can take it up again.
    conn.run("UPDATE mpesa_transactions SET status = 'unreconciled', reconciled = 0, student_id = ?, result_desc = ? "
             "WHERE id = ?",
             {studentId, posted.error().message, rowId});
  }
}

// "20261215101500" (East Africa Time) as RFC 3339 UTC; now when unreadable.
std::string darajaTime(const std::string& text) {
  // Text of the wrong length or with a non-digit gives an empty string; the inserts and updates in
  // this file turn that into the current time with COALESCE(NULLIF(...)).
  if (text.size() != 14) return {};
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return {};
  std::tm tm{};
  tm.tm_year = std::stoi(text.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(text.substr(4, 2)) - 1;
  tm.tm_mday = std::stoi(text.substr(6, 2));
  tm.tm_hour = std::stoi(text.substr(8, 2));
  tm.tm_min = std::stoi(text.substr(10, 2));
  tm.tm_sec = std::stoi(text.substr(12, 2));
  // timegm reads the fields as UTC, so subtracting three hours converts from East Africa Time:
  // 10:15:00 there becomes 07:15:00Z, and 01:00 becomes 22:00 of the previous day.
  std::time_t utc = timegm(&tm) - 3 * 3600;
  std::tm out{};
  gmtime_r(&utc, &out);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &out);
  return buf;
}

// Settles pushes nobody answered within a few minutes by asking Daraja.
void settleStalePushes(Call& call) {
  // Takes at most five pending STK rows that have a checkout id and are at least kStalePushSeconds
  // old, oldest id first.
  std::vector<std::pair<std::int64_t, std::string>> stale;
  {
    db::Query q(call.conn,
                "SELECT id, checkout_request_id FROM mpesa_transactions WHERE school_id = ? AND kind = 'stk' "
                "AND status = 'pending' AND checkout_request_id != '' "
                "AND created_at <= strftime('%Y-%m-%dT%H:%M:%SZ', 'now', ?) ORDER BY id LIMIT 5");
    // With 180 seconds the modifier reads "-180 seconds", moving 'now' back three minutes.
    q.bind(1, call.schoolId()).bind(2, fmt::format("-{} seconds", kStalePushSeconds));
    while (q.next()) stale.emplace_back(q.i64(0), q.text(1));
  }
  // Nothing stale, or no credentials, means no call to Daraja at all.
  if (stale.empty()) return;
  Settings s = loadSettings(call, call.schoolId());
  if (!s.configured()) return;
  daraja::Client client(daraja::baseUrl(s.environment, s.testMode), s.credentials);
  for (const auto& [id, checkout] : stale) {
    auto status = client.stkQuery(checkout);
    // A failed query or one Daraja has not answered leaves the row pending for a later listing to
    // ask again.
    if (!status || !status->answered) continue;
    auto outcome = outcomeOf(status->resultCode, status->resultDesc);
    // A successful query carries no receipt code: the money waits for its
    // callback or a manual reconciliation with the payer's code.
    if (outcome.status == "completed") outcome = {"unreconciled", "Paid; the M-Pesa code is to be confirmed"};
    // The status guard keeps a callback that settled the row meanwhile from being overwritten.
    call.conn.run("UPDATE mpesa_transactions SET status = ?, result_desc = ? WHERE id = ? AND status = 'pending'",
                  {outcome.status, outcome.desc, id});
  }
}

// Each listing first settles stale pushes, so the rows and counts below include those answers.
Response listTransactions(Call& call) {
  auto p = call.request.queryParams();
  if (!p) return failure(400, code::invalidQuery, "The query has a malformed %-escape");
  std::string status;
  // A missing status or "all" leaves the filter empty, and the SQL test "? = ''" then matches
  // every row.
  if (auto it = p->find("status"); it != p->end() && it->second != "all") status = it->second;
  settleStalePushes(call);
  json::array rows;
  {
    // Newest first, capped at 500 rows.
    db::Query q(call.conn, fmt::format("SELECT {} FROM mpesa_transactions t LEFT JOIN students s ON s.id = t.student_id "
                                       "WHERE t.school_id = ? AND (? = '' OR t.status = ?) ORDER BY t.id DESC LIMIT 500",
                                       kTxColumns));
    q.bindAll({call.schoolId(), status, status});
    while (q.next()) rows.push_back(transactionJson(q));
  }
  // Counts cover all the school's rows whatever the filter; statuses other than these three, such
  // as failed or cancelled, add only to the total. Example: 3 pending and 2 failed give pending 3,
  // total 5.
  json::object counts{{"pending", 0}, {"completed", 0}, {"unreconciled", 0}, {"total", 0}};
  db::Query q(call.conn, "SELECT status, COUNT(*) FROM mpesa_transactions WHERE school_id = ? GROUP BY status");
  q.bind(1, call.schoolId());
  std::int64_t total = 0;
  while (q.next()) {
    if (counts.contains(q.text(0))) counts[q.text(0)] = q.i64(1);
    total += q.i64(1);
  }
  counts["total"] = total;
  return ok(json::object{{"transactions", std::move(rows)}, {"counts", std::move(counts)}});
}

// One aggregate pass; COALESCE turns the null sums of a school with no rows into 0. The amounts
// count reconciled money and money still pending.
Response reconciliationStatus(Call& call) {
  db::Query q(call.conn,
              "SELECT COUNT(*), COALESCE(SUM(reconciled), 0), COALESCE(SUM(status = 'unreconciled'), 0), "
              "COALESCE(SUM(CASE WHEN reconciled = 1 THEN amount_cents ELSE 0 END), 0), "
              "COALESCE(SUM(CASE WHEN status = 'pending' THEN amount_cents ELSE 0 END), 0) "
              "FROM mpesa_transactions WHERE school_id = ?");
  q.bind(1, call.schoolId());
  // An aggregate without GROUP BY always yields one row, so this next() always succeeds.
  q.next();
  return ok(json::object{{"total", q.i64(0)},
                         {"reconciled", q.i64(1)},
                         {"unreconciled", q.i64(2)},
                         {"total_amount", shillings(q.i64(3))},
                         {"pending_amount", shillings(q.i64(4))}});
}

// ---- STK push ----

Response stkPush(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  std::int64_t studentId = 0;
  // Only a positive integer is accepted; any other type or value is reported as "is required".
  if (auto* v = body->if_contains("student_id"); v && v->is_int64() && v->get_int64() > 0) studentId = v->get_int64();
  else errors["student_id"] = "is required";
  auto phone = daraja::normalisePhone(textOf(*body, "phone"));
  if (!phone) errors["phone"] = "must be a Kenyan mobile number such as 2547XXXXXXXX or 07XXXXXXXX";
  std::string problem;
  // Zero is refused because allowZero is left false.
  auto cents = fees::centsOf(body->if_contains("amount"), problem);
  if (!cents) errors["amount"] = problem;
  else if (*cents % 100 != 0) errors["amount"] = "must be whole shillings";
  std::string reference = textOf(*body, "reference");
  // An empty reference is replaced by the student's admission number below.
  if (reference.size() > 12) errors["reference"] = "must be at most 12 characters";
  if (!errors.empty()) return invalidFields(errors);

  std::string admission;
  {
    db::Query q(call.conn, "SELECT admission_number FROM students WHERE id = ? AND school_id = ?");
    q.bind(1, studentId).bind(2, call.schoolId());
    // A student of another school is refused like a missing one.
    if (!q.next()) return invalidFields({{"student_id", "does not name a student of this school"}});
    admission = q.text(0);
  }
  if (reference.empty()) reference = admission;
  Settings s = loadSettings(call, call.schoolId());
  // Checked after the student lookup, so bad field values are reported before the missing
  // configuration.
  if (!s.configured())
    return failure(409, code::conflict, "M-Pesa is not configured: enter the Daraja credentials and the short code");
  // The secret exists before the callback address that carries it is built.
  const std::string secret = callbackSecret(call, call.schoolId());

  daraja::Client client(daraja::baseUrl(s.environment, s.testMode), s.credentials);
  auto accepted = client.stkPush({.phone = *phone,
                                  .amount = *cents / 100,
                                  .accountReference = reference,
                                  .description = "School fees",
                                  .callbackUrl = callbackUrl(call, "stk-callback", call.schoolId(), secret)});
  // When Daraja refuses, nothing is stored.
  if (!accepted) return failure(502, kUpstream, accepted.error().message);
  // Stored before the page hears back; the callback finds it by its id.
  call.conn.run(
      "INSERT INTO mpesa_transactions (school_id, student_id, kind, amount_cents, phone, reference, "
      "checkout_request_id, merchant_request_id, status) VALUES (?, ?, 'stk', ?, ?, ?, ?, ?, 'pending')",
      {call.schoolId(), studentId, *cents, *phone, reference, accepted->checkoutRequestId,
       accepted->merchantRequestId});
  // The amount echoed back is converted from the validated cents.
  return ok(json::object{{"checkout_request_id", accepted->checkoutRequestId},
                         {"student_id", studentId},
                         {"phone", *phone},
                         {"amount", shillings(*cents)},
                         {"status", "pending"},
                         {"message", accepted->customerMessage}});
}

// Daraja is answered "accepted" for anything it may resend; only a wrong key
// is refused (that caller is not Daraja).
Response accepted() { return ok(json::object{{"ResultCode", 0}, {"ResultDesc", "Accepted"}}); }

// The school comes from the path; a malformed query, a missing or empty key, or no stored secret
// all fail. Lengths are compared first, then sodium_memcmp compares the bytes in time that does
// not depend on where they differ.
bool keyMatches(Call& call, std::int64_t schoolId) {
  auto p = call.request.queryParams();
  if (!p) return false;
  auto it = p->find("key");
  if (it == p->end() || it->second.empty()) return false;
  db::Query q(call.conn, "SELECT callback_secret FROM daraja_config WHERE school_id = ?");
  q.bind(1, schoolId);
  if (!q.next() || q.text(0).empty()) return false;
  const std::string expected = q.text(0);
  return expected.size() == it->second.size() &&
         sodium_memcmp(expected.data(), it->second.data(), expected.size()) == 0;
}

// Parses the raw body here; on success it returns a default Response, which callers tell apart
// from the 400 by checking for status 200.
Response rawBody(const Call& call, json::object& out) {
  json::error_code ec;
  json::value v = json::parse(call.request.body, ec);
  if (ec || !v.is_object()) return failure(400, code::invalidJson, "The request body must be a JSON object");
  out = std::move(v.get_object());
  return {};
}

// Looks in CallbackMetadata.Item for the first entry with this Name; a string value comes back as
// is and any other value serialised, so an Amount of 10 gives "10". Any missing level gives empty
// text.
std::string itemOf(const json::object& callback, std::string_view name) {
  auto* meta = callback.if_contains("CallbackMetadata");
  if (!meta || !meta->is_object()) return {};
  auto* items = meta->get_object().if_contains("Item");
  if (!items || !items->is_array()) return {};
  for (const auto& item : items->get_array()) {
    if (!item.is_object() || textOf(item.get_object(), "Name") != name) continue;
    auto* value = item.get_object().if_contains("Value");
    if (!value) return {};
    return value->is_string() ? std::string(value->get_string()) : json::serialize(*value);
  }
  return {};
}

Response stkCallback(Call& call) {
  // The school id is the {id} of the callback path.
  const std::int64_t schoolId = call.ids.at(0);
  if (!keyMatches(call, schoolId)) return failure(403, code::forbidden, "Unknown callback address");
  json::object body;
  if (auto bad = rawBody(call, body); bad.status != 200) return bad;
  const json::value* inner = body.if_contains("Body");
  inner = inner && inner->is_object() ? inner->get_object().if_contains("stkCallback") : nullptr;
  // A body without Body.stkCallback is still answered accepted, and nothing is stored.
  if (!inner || !inner->is_object()) return accepted();
  const json::object& cb = inner->get_object();
  const std::string checkout = textOf(cb, "CheckoutRequestID");
  auto* code = cb.if_contains("ResultCode");
  if (checkout.empty() || !code || !code->is_number()) return accepted();

  // The lookup and every update below are committed together at tx.commit().
  db::Transaction tx(call.conn);
  std::int64_t rowId = 0, studentId = 0, cents = 0;
  {
    db::Query q(call.conn,
                "SELECT id, student_id, amount_cents FROM mpesa_transactions WHERE school_id = ? AND "
                "checkout_request_id = ? AND status = 'pending'");
    q.bind(1, schoolId).bind(2, checkout);
    if (!q.next()) return accepted();  // unknown, or answered before
    rowId = q.i64(0);
    studentId = q.i64(1);
    cents = q.i64(2);
  }
  // ResultCode may arrive as an integer or a double, so it is read through double before the
  // switch.
  auto outcome = outcomeOf(static_cast<int>(code->to_number<double>()), textOf(cb, "ResultDesc"));
  if (outcome.status != "completed") {
    // Any non-completed outcome takes the row out of pending, so later callbacks and the stale
    // settlement skip it.
    call.conn.run("UPDATE mpesa_transactions SET status = ?, result_desc = ? WHERE id = ?",
                  {outcome.status, outcome.desc, rowId});
  } else {
    const std::string receipt = itemOf(cb, "MpesaReceiptNumber");
    const std::string paidAt = darajaTime(itemOf(cb, "TransactionDate"));
    // The amount the payer confirmed is the amount received.
    std::string problem;
    // itemOf returns text, so it is wrapped as a JSON string for amountOf: "150" gives 15000
    // cents. An unreadable amount keeps the cents stored with the push.
    const json::value item(itemOf(cb, "Amount"));
    const json::value paid = amountOf(&item);
    if (auto c = fees::centsOf(&paid, problem)) cents = *c;
    // The paybill's confirmation of the same payment may have come first: the
    // money is recorded once, on that row, for this push's student.
    auto confirmed = receipt.empty() ? std::nullopt
                                     : call.conn.scalar("SELECT id FROM mpesa_transactions WHERE school_id = ? AND "
                                                        "mpesa_ref = ? AND id != ?",
                                                        {schoolId, receipt, rowId});
    // Another row already holds this receipt, normally the C2B confirmation of the same payment.
    if (confirmed) {
      // That row is recorded only if not yet reconciled; if it was, the money is already in the
      // book and nothing is posted again.
      if (!call.conn.scalar("SELECT 1 FROM mpesa_transactions WHERE id = ? AND reconciled = 1", {*confirmed}))
        recordCompleted(call.conn, schoolId, *confirmed, studentId, cents, receipt, paidAt, 0);
      // The push row is closed without a payment of its own, pointing to the confirmation that
      // carries the money.
      call.conn.run("UPDATE mpesa_transactions SET status = 'completed', reconciled = 1, result_desc = ? WHERE id = ?",
                    {"Received with the paybill confirmation " + receipt, rowId});
    } else {
      // Otherwise the receipt, confirmed amount and time go on the push row first, so a later C2B
      // confirmation of the same code finds it and stops.
      call.conn.run("UPDATE mpesa_transactions SET mpesa_ref = ?, amount_cents = ?, "
                    "transaction_date = COALESCE(NULLIF(?, ''), strftime('%Y-%m-%dT%H:%M:%SZ', 'now')) WHERE id = ?",
                    {receipt, cents, paidAt, rowId});
      recordCompleted(call.conn, schoolId, rowId, studentId, cents, receipt, paidAt, 0);
    }
  }
  tx.commit();
  return accepted();
}

// ---- C2B ----

// Admission numbers match whatever the payer's case and spacing.
std::string compact(std::string_view text) {
  std::string out;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Only the key is checked; every payment offered for validation is accepted.
Response c2bValidation(Call& call) {
  if (!keyMatches(call, call.ids.at(0))) return failure(403, code::forbidden, "Unknown callback address");
  return accepted();
}

Response c2bConfirmation(Call& call) {
  const std::int64_t schoolId = call.ids.at(0);
  if (!keyMatches(call, schoolId)) return failure(403, code::forbidden, "Unknown callback address");
  json::object body;
  if (auto bad = rawBody(call, body); bad.status != 200) return bad;
  // Each TransID is stored as the row's M-Pesa code and used below to recognise a repeat.
  const std::string transId = textOf(body, "TransID");
  std::string problem;
  const json::value amount = amountOf(body.if_contains("TransAmount"));
  auto cents = fees::centsOf(&amount, problem);
  // A missing or over-long id, or an amount that is zero, negative, too large or has more than two
  // decimals, is acknowledged and dropped.
  if (transId.empty() || transId.size() > 40 || !cents) return accepted();  // nothing a school could record

  db::Transaction tx(call.conn);
  // Also catches a code an STK callback has already written onto its push row, so the money is not
  // taken twice.
  if (call.conn.scalar("SELECT 1 FROM mpesa_transactions WHERE school_id = ? AND mpesa_ref = ?", {schoolId, transId}))
    return accepted();  // a repeated confirmation
  const std::string billRef = textOf(body, "BillRefNumber");
  std::int64_t studentId = 0;
  {
    // Every student of the school is scanned with both sides compacted; when several match, the
    // last one read wins. An empty bill reference skips the scan and leaves student 0.
    db::Query q(call.conn, "SELECT id, admission_number FROM students WHERE school_id = ?");
    q.bind(1, schoolId);
    const std::string wanted = compact(billRef);
    while (!wanted.empty() && q.next())
      if (compact(q.text(1)) == wanted) studentId = q.i64(0);
  }
  const std::string paidAt = darajaTime(textOf(body, "TransTime"));
  // Stored as unreconciled first; phone and bill reference are cut to 40 characters.
  call.conn.run(
      "INSERT INTO mpesa_transactions (school_id, student_id, kind, amount_cents, phone, reference, mpesa_ref, status, "
      "transaction_date) VALUES (?, ?, 'c2b', ?, ?, ?, ?, 'unreconciled', "
      "COALESCE(NULLIF(?, ''), strftime('%Y-%m-%dT%H:%M:%SZ', 'now')))",
      {schoolId, studentId, *cents, textOf(body, "MSISDN").substr(0, 40), billRef.substr(0, 40), transId, paidAt});
  // The id of the row just inserted, needed by recordCompleted.
  const std::int64_t rowId = call.conn.lastInsertId();
  // Without a matched student the row stays unreconciled with student 0, waiting for a manual
  // reconciliation that names one.
  if (studentId != 0) recordCompleted(call.conn, schoolId, rowId, studentId, *cents, transId, paidAt, 0);
  tx.commit();
  return accepted();
}

// ---- manual reconciliation ----

Response reconcile(Call& call) {
  // The path's {id} is the mpesa_transactions row.
  const std::int64_t id = call.ids.at(0);
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  // Compacted the same way as stored codes, so "abc 123" is compared as "ABC123".
  const std::string code = compact(textOf(*body, "mpesa_ref"));
  if (code.empty()) errors["mpesa_ref"] = "is required";
  std::string problem;
  // Given in shillings, compared below in cents with the row's amount.
  auto cents = fees::centsOf(body->if_contains("amount"), problem);
  if (!cents) errors["amount"] = problem;
  std::int64_t chosenStudent = 0;
  // Used only when the row names no student.
  if (auto* v = body->if_contains("student_id"); v && v->is_int64()) chosenStudent = v->get_int64();
  if (!errors.empty()) return invalidFields(errors);

  db::Transaction tx(call.conn);
  std::int64_t studentId = 0, rowCents = 0;
  std::string rowCode, status;
  {
    db::Query q(call.conn,
                "SELECT student_id, amount_cents, mpesa_ref, reconciled, status FROM mpesa_transactions "
                "WHERE id = ? AND school_id = ?");
    q.bind(1, id).bind(2, call.schoolId());
    if (!q.next()) return notFound("No such transaction");
    // A reconciled row is never posted again.
    if (q.i64(3) != 0) return failure(409, code::conflict, "This transaction is already reconciled");
    studentId = q.i64(0);
    rowCents = q.i64(1);
    rowCode = q.text(2);
    status = q.text(4);
  }
  // The code and amount must be those of the transaction the money came with.
  if (!rowCode.empty() && compact(rowCode) != code)
    return invalidFields({{"mpesa_ref", "does not match the transaction's M-Pesa code"}});
  if (*cents != rowCents) return invalidFields({{"amount", "does not match the transaction's amount"}});
  // A student already on the row takes precedence over the one chosen in the request.
  if (studentId == 0) studentId = chosenStudent;
  if (studentId == 0) return invalidFields({{"student_id", "is required: the payment names no student"}});
  if (!call.conn.scalar("SELECT 1 FROM students WHERE id = ? AND school_id = ?", {studentId, call.schoolId()}))
    return invalidFields({{"student_id", "does not name a student of this school"}});
  // A row without a code, such as a push settled by a status query, takes the given code, which no
  // other row of the school may already hold.
  if (rowCode.empty()) {
    if (call.conn.scalar("SELECT 1 FROM mpesa_transactions WHERE school_id = ? AND mpesa_ref = ?",
                         {call.schoolId(), code}))
      return failure(409, code::conflict, "This M-Pesa code has already been received");
    call.conn.run("UPDATE mpesa_transactions SET mpesa_ref = ? WHERE id = ?", {code, id});
  }
  const SchoolTerm now = currentTerm(call.conn, call.schoolId());
  // Posts the row's own amount under the current term, with the signed-in staff member.
  auto posted = fees::postPayment(call.conn, call.schoolId(),
                                  {.studentId = studentId,
                                   .cents = rowCents,
                                   .method = "MPESA",
                                   .reference = rowCode.empty() ? code : rowCode,
                                   .term = now.term,
                                   .year = now.year,
                                   .staffId = call.principal().staffId});
  // A refused posting returns before commit, so the code written above is not committed.
  if (!posted) return failure(409, code::conflict, posted.error().message);
  call.conn.run("UPDATE mpesa_transactions SET status = 'completed', reconciled = 1, student_id = ?, payment_id = ?, "
                "result_desc = '' WHERE id = ?",
                {studentId, posted->paymentId, id});
  tx.commit();
  // The row was found above inside this transaction, so the dereference holds.
  return ok(*fetchTransaction(call.conn, call.schoolId(), id));
}

}  // namespace

// Staff routes need fees permissions: view to read, create to push and edit to change settings or
// reconcile.
void addMpesaRoutes(Router& router) {
  router.add("GET", "/edu/api/v1/mpesa/config", Gate::perm("fees", "view"), getConfig);
  router.add("PUT", "/edu/api/v1/mpesa/config", Gate::perm("fees", "edit"), putConfig);
  router.add("GET", "/edu/api/v1/mpesa/paybill", Gate::perm("fees", "view"), getPaybill);
  router.add("GET", "/edu/api/v1/mpesa/transactions", Gate::perm("fees", "view"), listTransactions);
  router.add("GET", "/edu/api/v1/mpesa/reconciliation", Gate::perm("fees", "view"), reconciliationStatus);
  router.add("POST", "/edu/api/v1/mpesa/stk-push", Gate::perm("fees", "create"), stkPush);
  router.add("POST", "/edu/api/v1/mpesa/transactions/{id}/reconcile", Gate::perm("fees", "edit"), reconcile);
  // Daraja's callbacks: no session; the school's secret key in the address.
  router.add("POST", "/edu/api/v1/mpesa/stk-callback/{id}", Gate::open(), stkCallback);
  // Open routes: each handler checks the school's key itself through keyMatches before reading the
  // body.
  router.add("POST", "/edu/api/v1/mpesa/c2b/confirmation/{id}", Gate::open(), c2bConfirmation);
  router.add("POST", "/edu/api/v1/mpesa/c2b/validation/{id}", Gate::open(), c2bValidation);
}

}  // namespace corvalen::server
