// The fee book on the server: money read once at the edge, a student's
// standing, arrears, bursary rules, the Daraja client against a scripted
// stand-in, and M-Pesa's callbacks and confirmations.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "api/bursaries.hpp"
#include "api/finance.hpp"
#include "api/mpesa.hpp"
#include "areas/fees/daraja.hpp"
#include "areas/fees/money.hpp"
#include "fixture.hpp"
#include "support/http_server.hpp"

namespace corvalen::server::testing {
namespace {

namespace json = boost::json;
using Standin = corvalen::testing::TestServer;
using corvalen::testing::ServerRequest;
using corvalen::testing::ServerResponse;

// Each case is raw JSON. A cents value of -1 marks a refusal, whose problem text must match
// exactly.
TEST(FeesMoney, AmountsAreReadOnceIntoCents) {
  struct Case {
    const char* json;
    std::int64_t cents;  // -1: refused
    const char* problem;
  };
  // Values such as 0.1 and 0.29, which have no exact binary form, must still give their written
  // cents. A third decimal, zero, a negative, null, a quoted number or an out-of-range value is
  // refused.
  const Case cases[] = {
      {"1500", 150000, ""},          {"1500.5", 150050, ""},         {"0.1", 10, ""},
      {"1234567.89", 123456789, ""}, {"0.29", 29, ""},               {"1500.255", -1, "must have at most two decimals"},
      {"0", -1, "must be more than 0"}, {"-5", -1, "must be more than 0"}, {"null", -1, "is required"},
      {"\"100\"", -1, "must be a number"}, {"1e300", -1, "is too large"},
  };
  for (const auto& c : cases) {
    std::string problem;
    json::value v = json::parse(c.json);
    // The amount is read from the JSON value once; on refusal the result is empty and problem
    // holds the reason.
    auto cents = fees::centsOf(&v, problem);
    if (c.cents < 0) {
      EXPECT_FALSE(cents) << c.json;
      EXPECT_EQ(problem, c.problem) << c.json;
    } else {
      ASSERT_TRUE(cents) << c.json << ": " << problem;
      EXPECT_EQ(*cents, c.cents) << c.json;
    }
  }
  // twoDecimals prints cents with a dot and always two digits, so 7 cents reads "0.07".
  EXPECT_EQ(fees::twoDecimals(150000), "1500.00");
  EXPECT_EQ(fees::twoDecimals(7), "0.07");
}

TEST(FeesDaraja, PhonesAndTimestamps) {
  const std::pair<const char*, const char*> phones[] = {
      {"0712345678", "254712345678"},   {"0712 345 678", "254712345678"}, {"+254 712-345-678", "254712345678"},
      {"254112345678", "254112345678"}, {"712345678", "254712345678"},    {"0112345678", "254112345678"},
      {"0812345678", ""},               {"25471234567", ""},              {"07123456789", ""},
      {"0712345678;", ""},              {"", ""},                         {"254712345678\n", ""},
  };
  // Spaces, dashes and a leading + are dropped, and a leading 0 or a bare nine digits become the
  // 254 form. A number starting 08, one of the wrong length, or one with any trailing character
  // gives nothing.
  for (const auto& [typed, wanted] : phones)
    EXPECT_EQ(daraja::normalisePhone(typed).value_or(""), wanted) << typed;
  // 2026-03-01 21:30:05 UTC is past midnight in Nairobi.
  EXPECT_EQ(daraja::timestamp(1772400605), "20260302003005");
  // Checked against the expected text for the same short code, passkey and timestamp that the push
  // test sends.
  EXPECT_EQ(daraja::stkPassword("174379", "passkey", "20260302003005"),
            "MTc0Mzc5cGFzc2tleTIwMjYwMzAyMDAzMDA1");
}

// A scripted Daraja: tokens, pushes and queries answered as the test says.
struct ScriptedDaraja {
  // Counts token requests; each issued token is "T" followed by this count, so the first is T1.
  std::atomic<int> tokens{0};
  // Sent back as expires_in, as a string of seconds; a test lowers it so tokens are never reused.
  std::string tokenExpiry = "3599";
  // Counts accepted pushes and numbers their checkout ids.
  std::atomic<int> pushes{0};
  // Each push gets its own CheckoutRequestID: ws_CO_1, ws_CO_2, ...
  std::function<ServerResponse(const ServerRequest&)> onPush = [this](const ServerRequest&) { return accept(); };
  // Builds Daraja's success reply, incrementing pushes first so the first accepted push is
  // ws_CO_1.
  ServerResponse accept() {
    return ServerResponse::json(R"({"MerchantRequestID":"m-1","CheckoutRequestID":"ws_CO_)" + std::to_string(++pushes) +
                                R"(","ResponseCode":"0","ResponseDescription":"Success. Request accepted for processing",
                                "CustomerMessage":"Success. Request accepted for processing"})");
  }
  // Declared after the fields its handler reads, so those fields are initialised before the server
  // can take a request. The token path is matched as a prefix because its query string varies; any
  // unknown path gets 404 with an empty object.
  Standin server{[this](const ServerRequest& r) {
    if (r.target.rfind("/oauth/v1/generate", 0) == 0) {
      ++tokens;
      return ServerResponse::json(R"({"access_token":"T)" + std::to_string(tokens) + R"(","expires_in":")" + tokenExpiry + "\"}");
    }
    if (r.target == "/mpesa/stkpush/v1/processrequest") return onPush(r);
    if (r.target == "/mpesa/c2b/v1/registerurl")
      return ServerResponse::json(R"({"ResponseCode":"0","ResponseDescription":"Success"})");
    // Every status query reports the push as cancelled.
    if (r.target == "/mpesa/stkpushquery/v1/query")
      return ServerResponse::json(R"({"ResponseCode":"0","ResultCode":"1032","ResultDesc":"Request cancelled by user"})");
    return ServerResponse::json("{}", 404);
  }};
  // Picks out the recorded requests whose target starts with path.
  std::vector<ServerRequest> requestsTo(const std::string& path) const {
    std::vector<ServerRequest> out;
    for (auto& r : server.requests())
      if (r.target.rfind(path, 0) == 0) out.push_back(r);
    return out;
  }
};

// Consumer key, consumer secret, passkey and short code for the direct client tests.
const daraja::Credentials kCredentials{"key", "secret", "passkey", "174379"};
// A push of 1500 to an already normalised phone with account reference "4100". These fields
// reappear in the request body checks.
const daraja::StkPush kPush{"254712345678", 1500, "4100", "School fees", "https://school.example/cb?key=k"};

TEST(FeesDaraja, PushSpeaksDarajasProtocol) {
  // Tokens are cached outside the client, so the cache is cleared here to start the token count
  // from zero.
  daraja::clearTokenCache();
  ScriptedDaraja daraja;
  daraja::Client client(daraja.server.url(), kCredentials);
  // A fixed clock value makes the Timestamp and Password in the body predictable.
  auto accepted = client.stkPush(kPush, 1772400605);
  ASSERT_TRUE(accepted) << accepted.error().message;
  EXPECT_EQ(accepted->checkoutRequestId, "ws_CO_1");

  auto token = daraja.requestsTo("/oauth/v1/generate");
  ASSERT_EQ(token.size(), 1u);
  EXPECT_EQ(token[0].target, "/oauth/v1/generate?grant_type=client_credentials");
  EXPECT_EQ(token[0].header("Authorization"), "Basic a2V5OnNlY3JldA==");  // key:secret

  auto push = daraja.requestsTo("/mpesa/stkpush");
  ASSERT_EQ(push.size(), 1u);
  EXPECT_EQ(push[0].header("Authorization"), "Bearer T1");
  auto body = json::parse(push[0].body).as_object();
  EXPECT_EQ(body.at("BusinessShortCode"), "174379");
  EXPECT_EQ(body.at("Timestamp"), "20260302003005");
  EXPECT_EQ(std::string(body.at("Password").as_string()), daraja::stkPassword("174379", "passkey", "20260302003005"));
  EXPECT_EQ(body.at("TransactionType"), "CustomerPayBillOnline");
  // The amount must go out as an integer, not as a string or a double.
  EXPECT_TRUE(body.at("Amount").is_int64());
  EXPECT_EQ(body.at("Amount"), 1500);
  EXPECT_EQ(body.at("PartyA"), "254712345678");
  EXPECT_EQ(body.at("PartyB"), "174379");
  EXPECT_EQ(body.at("PhoneNumber"), "254712345678");
  EXPECT_EQ(body.at("CallBackURL"), "https://school.example/cb?key=k");
  EXPECT_EQ(body.at("AccountReference"), "4100");

  // The token is reused until it expires.
  ASSERT_TRUE(client.stkPush(kPush));
  // The second push reuses T1, so only one token request was made.
  EXPECT_EQ(daraja.tokens, 1);
}

TEST(FeesDaraja, TokensExpireAndRefusedTokensAreRenewedOnce) {
  daraja::clearTokenCache();
  ScriptedDaraja daraja;
  daraja.tokenExpiry = "30";  // inside the safety margin: never reused
  daraja::Client client(daraja.server.url(), kCredentials);
  ASSERT_TRUE(client.stkPush(kPush));
  ASSERT_TRUE(client.stkPush(kPush));
  // Each push fetched its own token, because a 30-second expiry is never reused.
  EXPECT_EQ(daraja.tokens, 2);

  daraja::clearTokenCache();
  daraja.tokenExpiry = "3599";
  std::atomic<int> pushes{0};
  // The first push is rejected with 401 as though its token were refused. The client must fetch a
  // new token and retry once.
  daraja.onPush = [&](const ServerRequest&) {
    if (++pushes == 1) return ServerResponse::json(R"({"errorCode":"404.001.03","errorMessage":"Invalid Access Token"})", 401);
    return ServerResponse::json(R"({"CheckoutRequestID":"ws_CO_2","ResponseCode":"0"})");
  };
  auto accepted = client.stkPush(kPush);
  ASSERT_TRUE(accepted) << accepted.error().message;
  EXPECT_EQ(accepted->checkoutRequestId, "ws_CO_2");
  // Four tokens in all: two from the first part, one after the cache is cleared, and one more
  // after the 401.
  EXPECT_EQ(daraja.tokens, 4);
}

TEST(FeesDaraja, RefusalsFailuresAndStallsReadClearly) {
  struct Case {
    ServerResponse reply;
    std::string error;
  };
  const Case cases[] = {
      {ServerResponse::json(R"({"requestId":"1","errorCode":"400.002.02","errorMessage":"Bad Request - Invalid Amount"})", 400),
       "Daraja refused the request: 400.002.02 Bad Request - Invalid Amount"},
      {{503, {{"Content-Type", "text/html"}}, "<html>Service Unavailable</html>"}, "Daraja answered status 503"},
      {ServerResponse::json(R"({"ResponseCode":"1","ResponseDescription":"Duplicate request"})"),
       "Daraja refused the push: Duplicate request"},
      {ServerResponse::json("not json"), "Daraja answered with something that is not JSON"},
  };
  // Token requests still succeed here, so each error comes from the push reply alone.
  ScriptedDaraja daraja;
  daraja::Client client(daraja.server.url(), kCredentials);
  for (const auto& c : cases) {
    // The lambda holds c by reference and is replaced in the next round, before c goes out of
    // scope.
    daraja.onPush = [&](const ServerRequest&) { return c.reply; };
    auto accepted = client.stkPush(kPush);
    ASSERT_FALSE(accepted);
    EXPECT_EQ(accepted.error().message, c.error);
  }
  // Pushes now take 1.5 seconds, far longer than the 300ms the next client waits.
  daraja.onPush = [](const ServerRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return ServerResponse::json("{}");
  };
  daraja::Client impatient(daraja.server.url(), kCredentials, std::chrono::milliseconds(300));
  auto stalled = impatient.stkPush(kPush);
  ASSERT_FALSE(stalled);
  // The limit is reported in whole seconds, so a 300ms wait reads as 1.
  EXPECT_EQ(stalled.error().message, "Daraja did not answer within 1 seconds");
}

// ---- through the server ----

class Fees : public PrincipalSuite {
 protected:
  // The scripted Daraja is created and its URL placed in the environment before the base suite's
  // setup runs.
  static void SetUpTestSuite() {
    daraja_ = new ScriptedDaraja();
    ::setenv("CORVALEN_DARAJA_SIMULATOR_URL", daraja_->server.url().c_str(), 1);
    PrincipalSuite::SetUpTestSuite();
  }
  // Teardown runs in reverse: the base suite goes first, then the scripted Daraja is deleted.
  static void TearDownTestSuite() {
    PrincipalSuite::TearDownTestSuite();
    delete daraja_;
    daraja_ = nullptr;
  }

  // Sends raw with the principal's session, so status and body can be checked directly. A
  // transport failure records a failure and gives an empty response.
  api::HttpResponse post(const std::string& url, const std::string& body) {
    auto reply = principal().GetHTTPClient().send({"POST", url, {{"Content-Type", "application/json"}}, body});
    EXPECT_TRUE(reply);
    return reply ? *reply : api::HttpResponse{};
  }
  // Returns the reply's error text; the tests treat an empty result as success.
  std::string rawPost(const std::string& path, const std::string& body) {
    return errorText(principal().doJSON("POST", path, json::parse(body)));
  }

  // The seeded student with this admission number.
  api::Student student(const std::string& admission) {
    // Filters students by admission number. A number that matches nothing records a failure and
    // returns a default Student.
    auto list = api::ListStudents(principal(), 0, admission, "", "");
    EXPECT_TRUE(list && !list->students.empty());
    return list && !list->students.empty() ? list->students[0] : api::Student{};
  }

  void configureDaraja() {
    // Saves credentials with short code 522522 in sandbox mode; the pushing tests call this first.
    auto saved = api::UpdateDarajaConfig(principal(), {"key", "secret", "passkey", "522522", "sandbox", true});
    ASSERT_TRUE(saved) << saved.error().message;
  }

  // Pushes for the student and answers the STK callback URL the server gave Daraja.
  std::string pushAndCallbackUrl(std::uint64_t studentId, double amount) {
    // Whole shillings are required; the request's amount is a double.
    auto pushed = api::MpesaSTKPush(principal(), {studentId, "0712345678", amount, ""});
    EXPECT_TRUE(pushed) << (pushed ? "" : pushed.error().message);
    // The newest push the scripted Daraja received is taken as this one, so pushes must not run in
    // parallel with this helper.
    auto pushes = daraja_->requestsTo("/mpesa/stkpush");
    return std::string(json::parse(pushes.back().body).at("CallBackURL").as_string());
  }

  // One scripted Daraja serves every test of the suite. Tests that change onPush set it back to
  // accept before moving on.
  static inline ScriptedDaraja* daraja_ = nullptr;
};

TEST_F(Fees, TermFeesTakeOnlyExactAmounts) {
  const std::pair<std::string, std::string> refused[] = {
      {R"({"form":1,"term":1,"year":2030,"amount":1500.255})", "amount: must have at most two decimals"},
      {R"({"form":1,"term":1,"year":2030,"amount":0})", "amount: must be more than 0"},
      {R"({"form":1,"term":1,"year":2030,"amount":-10})", "amount: must be more than 0"},
      {R"({"form":1,"term":1,"year":2030,"amount":null})", "amount: is required"},
      {R"({"form":1,"term":4,"year":2030,"amount":10})", "term: must be from 1 to 3"},
      {R"({"form":1.5,"term":1,"year":2030,"amount":10})", "form: must be a whole number"},
  };
  // Each refusal is the invalid-field prefix followed by the field's problem in parentheses.
  for (const auto& [body, why] : refused) EXPECT_EQ(rawPost("/edu/api/v1/fees/term-fees", body), kInvalid + "(" + why + ")") << body;
  // 0.1 is accepted as an amount and then replaced by the second fee for the same form, term and
  // year.
  ASSERT_TRUE(api::SetTermFee(principal(), 1, 1, 2030, 0.1));
  ASSERT_TRUE(api::SetTermFee(principal(), 1, 1, 2030, 18500.35));  // replaces the fee of that term
  auto fees = api::ListTermFees(principal());
  ASSERT_TRUE(fees);
  int found = 0;
  for (const auto& f : *fees)
    if (f.year == 2030 && f.form == 1 && f.term == 1) {
      ++found;
      EXPECT_EQ(f.amount, 18500.35);
    }
  // Only one row remains for that term, holding the later amount.
  EXPECT_EQ(found, 1);
}

TEST_F(Fees, StandingAndArrearsComeFromTheOneBalance) {
  auto s = student("4100");  // a Form 4 student, enrolled three years ago
  auto standing = api::GetStudentFeeStanding(principal(), s.id);
  ASSERT_TRUE(standing) << standing.error().message;
  EXPECT_EQ(standing->student_name, s.name);
  EXPECT_GT(standing->total_expected, 0);
  EXPECT_GE(standing->balance, standing->total_expected - standing->total_paid);

  // Filtered to form 4, stream East; every row must match the filter and owe something.
  auto arrears = api::ListArrears(principal(), "4", "East");
  ASSERT_TRUE(arrears) << arrears.error().message;
  double sum = 0;
  for (const auto& row : arrears->arrears) {
    EXPECT_EQ(row.form, 4);
    EXPECT_EQ(row.stream, "East");
    EXPECT_GT(row.outstanding, 0);
    sum += row.outstanding;
  }
  // The total equals the sum of the rows to within a tenth of a cent, and defaulters counts the
  // rows.
  EXPECT_NEAR(arrears->total, sum, 0.001);
  EXPECT_EQ(arrears->defaulters, static_cast<int>(arrears->arrears.size()));
  // A form that is not a number is an invalid_query error, not an empty list.
  EXPECT_EQ(errorText(principal().get("/edu/api/v1/fees/arrears", api::Query{{"form", "four"}})),
            "[invalid_query] Some query values are invalid (form: must be a whole number)");
  EXPECT_EQ(errorText(principal().get("/edu/api/v1/fees/student/999999/standing")), "[not_found] No such student");
}

TEST_F(Fees, BursaryRules) {
  auto s = student("4101");
  const std::pair<std::string, std::string> refused[] = {
      {R"({"student_id":)" + std::to_string(s.id) + R"(,"type":"grant","amount":100})",
       "type: must be one of bursary, scholarship, waiver, capitation"},
      {R"({"student_id":)" + std::to_string(s.id) + R"(,"type":"bursary","amount":0,"percentage":120})",
       "percentage: must be from 0 to 100"},
      {R"({"student_id":)" + std::to_string(s.id) + R"(,"type":"bursary","amount":10.005})",
       "amount: must have at most two decimals"},
      {R"({"student_id":)" + std::to_string(s.id) + R"(,"type":"bursary","amount":0})",
       "amount: must be more than 0 when no percentage is given"},
      {R"({"student_id":999999,"type":"bursary","amount":10})", "student_id: does not name a student of this school"},
  };
  // Each bad award is refused with its field named, before anything is stored.
  for (const auto& [body, why] : refused) EXPECT_EQ(rawPost("/edu/api/v1/bursaries", body), kInvalid + "(" + why + ")") << body;

  // Half of this term's fee when only a percentage is given.
  auto standing = api::GetStudentFeeStanding(principal(), s.id);
  ASSERT_TRUE(standing);
  // An amount of 0 with 50 percent gives half of the student's total expected fee.
  auto half = api::CreateBursary(principal(), {s.id, "waiver", 0, 50, "Orphan"});
  ASSERT_TRUE(half) << half.error().message;
  EXPECT_EQ(half->amount, standing->total_expected / 2);
  EXPECT_EQ(half->type, "waiver");
  // A new award has no disbursement time until it is disbursed.
  EXPECT_FALSE(half->disbursed_at);

  auto list = api::ListBursaries(principal(), "waiver");
  ASSERT_TRUE(list);
  // The type filter returns only waivers, and the waiver total includes the new award.
  for (const auto& b : list->bursaries) EXPECT_EQ(b.type, "waiver");
  EXPECT_GE(list->summary.total_waiver, half->amount);
}

TEST_F(Fees, DarajaSettingsAreMaskedAndSealed) {
  configureDaraja();
  auto config = api::GetDarajaConfig(principal());
  ASSERT_TRUE(config);
  EXPECT_TRUE(config->configured);
  // The secret comes back masked; the short code comes back in full.
  EXPECT_EQ(config->consumer_secret, "********");
  EXPECT_EQ(config->short_code, "522522");
  // Sending the masked values back keeps the stored ones.
  auto again = api::UpdateDarajaConfig(principal(), {config->consumer_key, config->consumer_secret, "", "522522", "sandbox", true});
  // Sending the masked key and secret back with an empty passkey keeps the stored values, and the
  // config stays configured.
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->configured);
  {
    auto conn = srv().server().database().connection();
    db::Query q(*conn, "SELECT consumer_key, consumer_secret, pass_key FROM daraja_config WHERE school_id = 1");
    ASSERT_TRUE(q.next());
    // None of the three stored columns may hold the plain secret or passkey text.
    for (int col = 0; col < 3; ++col) {
      EXPECT_FALSE(q.text(col).empty());
      EXPECT_EQ(q.text(col).find("secret"), std::string::npos);
      EXPECT_EQ(q.text(col).find("passkey"), std::string::npos);
    }
  }
  // The paybill is the one the settings screen edits.
  auto paybill = api::GetPaybillSettings(principal());
  ASSERT_TRUE(paybill);
  // The paybill number reads back as the short code saved above.
  EXPECT_EQ(paybill->paybill_number, "522522");
}

TEST_F(Fees, PushesAreCheckedBeforeDarajaHearsOfThem) {
  configureDaraja();
  auto s = student("4102");
  // The scripted Daraja is shared across tests, so the count is taken first and compared after the
  // refused requests.
  const auto before = daraja_->requestsTo("/mpesa/stkpush").size();
  struct Case {
    api::MpesaSTKPushRequest request;
    std::string error;
  };
  // Each invalid request must be refused by the server before any push reaches Daraja.
  const Case cases[] = {
      {{s.id, "0812345678", 100, ""}, kInvalid + "(phone: must be a Kenyan mobile number such as 2547XXXXXXXX or 07XXXXXXXX)"},
      {{s.id, "0712345678", 100.5, ""}, kInvalid + "(amount: must be whole shillings)"},
      {{s.id, "0712345678", 0, ""}, kInvalid + "(amount: must be more than 0)"},
      {{999999, "0712345678", 100, ""}, kInvalid + "(student_id: does not name a student of this school)"},
  };
  for (const auto& c : cases) {
    auto pushed = api::MpesaSTKPush(principal(), c.request);
    ASSERT_FALSE(pushed);
    EXPECT_EQ(pushed.error().message, c.error);
  }
  EXPECT_EQ(daraja_->requestsTo("/mpesa/stkpush").size(), before);

  // A 500 from Daraja surfaces as upstream_error with Daraja's code and message. onPush is
  // restored straight after, so later pushes are accepted.
  daraja_->onPush = [](const ServerRequest&) {
    return ServerResponse::json(R"({"errorCode":"500.001.1001","errorMessage":"Unable to lock subscriber"})", 500);
  };
  auto refused = api::MpesaSTKPush(principal(), {s.id, "0712345678", 100, ""});
  daraja_->onPush = [](const ServerRequest&) { return daraja_->accept(); };
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "[upstream_error] Daraja refused the request: 500.001.1001 Unable to lock subscriber");

  // The phone typed with spaces is stored normalised, and the push reports pending.
  auto pushed = api::MpesaSTKPush(principal(), {s.id, "0712 345 678", 1500, ""});
  ASSERT_TRUE(pushed) << pushed.error().message;
  EXPECT_EQ(pushed->status, "pending");
  EXPECT_EQ(pushed->phone, "254712345678");
  auto body = json::parse(daraja_->requestsTo("/mpesa/stkpush").back().body).as_object();
  // The account reference is the student's admission number. The callback URL carries school id 1
  // and a key.
  EXPECT_EQ(std::string(body.at("AccountReference").as_string()), s.admission_number);
  EXPECT_NE(std::string(body.at("CallBackURL").as_string()).find("/edu/api/v1/mpesa/stk-callback/1?key="), std::string::npos);
}

TEST_F(Fees, CallbacksSettleEachPushOnce) {
  configureDaraja();
  auto s = student("4103");
  int n = 0;
  struct Case {
    int code;
    std::string desc;
    std::string status;
  };
  // Each ResultCode in this table must leave the push under the paired status, with Daraja's
  // description stored.
  const Case cases[] = {
      {1032, "Request cancelled by user", "cancelled"},
      {1, "The balance is insufficient for the transaction", "insufficient_funds"},
      {2001, "The initiator information is invalid", "failed"},
  };
  for (const auto& c : cases) {
    // Each case gets its own checkout id, so the callback matches only its own push.
    const std::string checkout = "ws_CO_case_" + std::to_string(++n);
    daraja_->onPush = [checkout](const ServerRequest&) {
      return ServerResponse::json(R"({"CheckoutRequestID":")" + checkout + R"(","ResponseCode":"0"})");
    };
    const std::string url = pushAndCallbackUrl(s.id, 100);
    const std::string body = R"({"Body":{"stkCallback":{"MerchantRequestID":"m","CheckoutRequestID":")" + checkout +
                             R"(","ResultCode":)" + std::to_string(c.code) + R"(,"ResultDesc":")" + c.desc + R"("}}})";
    auto reply = post(url, body);
    EXPECT_EQ(reply.status, 200);
    // The callback is acknowledged with ResultCode 0 in data, whatever result it carried.
    EXPECT_EQ(json::parse(reply.body).at("data").at("ResultCode"), 0);
    auto list = api::ListMpesaTransactions(principal(), c.status);
    ASSERT_TRUE(list);
    bool seen = false;
    // Found by student and description among the transactions listed under the expected status.
    for (const auto& t : list->transactions) seen = seen || (t.student_id == s.id && t.result_desc == c.desc);
    EXPECT_TRUE(seen) << c.status;
  }
  daraja_->onPush = [](const ServerRequest&) { return daraja_->accept(); };

  // A wrong key is refused; an unknown push is acknowledged and ignored.
  const std::string url = pushAndCallbackUrl(s.id, 100);
  // Keeps the URL up to "key=" and replaces only the key's value.
  const std::string wrongKey = url.substr(0, url.find("key=") + 4) + "nope";
  // A wrong key is refused with 403 before the body is looked at; the body here is empty.
  EXPECT_EQ(post(wrongKey, "{}").status, 403);
  // A well-formed callback for a checkout the server never sent is acknowledged with 200.
  EXPECT_EQ(post(url, R"({"Body":{"stkCallback":{"CheckoutRequestID":"ws_CO_unknown","ResultCode":0}}})").status, 200);
  // A body that is not JSON is answered 400.
  EXPECT_EQ(post(url, "not json").status, 400);
}

}  // namespace
}  // namespace corvalen::server::testing

namespace corvalen::server::testing {
namespace {

// The payments book: one payment whatever road it takes.
class FeesBook : public Fees {
 protected:
  // Counts a student's payment rows directly in the database, without going through the API.
  std::int64_t paymentsOf(std::uint64_t studentId) {
    auto conn = srv().server().database().connection();
    return conn->scalar("SELECT COUNT(*) FROM payments WHERE student_id = ?", {static_cast<std::int64_t>(studentId)})
        .value_or(0);
  }
  // Posts a desk payment. The amount is inserted unquoted, so tests can send numbers, null or a
  // quoted string. An empty return means success.
  std::string pay(std::uint64_t studentId, const std::string& amount, const std::string& method, const std::string& ref) {
    return rawPost("/edu/api/v1/fees", R"({"student_id":)" + std::to_string(studentId) + R"(,"paid_amount":)" + amount +
                                          R"(,"payment_method":")" + method + R"(","mpesa_ref":")" + ref + R"("})");
  }
  // Reads the school's callback secret, or "" when there is no config row.
  std::string callbackKey() {
    auto conn = srv().server().database().connection();
    db::Query q(*conn, "SELECT callback_secret FROM daraja_config WHERE school_id = 1");
    return q.next() ? q.text(0) : "";
  }
  // Sends a paybill confirmation for school 1 with the stored key; the amount goes as a string.
  api::HttpResponse confirm(const std::string& transId, const std::string& billRef, const std::string& amount) {
    return post(srv().url() + "/edu/api/v1/mpesa/c2b/confirmation/1?key=" + callbackKey(),
                R"({"TransID":")" + transId + R"(","TransAmount":")" + amount + R"(","BillRefNumber":")" + billRef +
                    R"(","MSISDN":"254712000000","TransTime":"20260301120000"})");
  }
};

TEST_F(FeesBook, AmountsAreExactAndBadOnesStoreNothing) {
  auto s = student("4110");
  const auto before = api::GetStudentFeeStanding(principal(), s.id);
  ASSERT_TRUE(before);
  const auto base = paymentsOf(s.id);
  for (const char* amount : {"100.255", "0", "-1", "null", "\"5\""})
    EXPECT_NE(pay(s.id, amount, "Cash", "CSH-X"), "") << amount;
  // None of the refused amounts stored a payment.
  EXPECT_EQ(paymentsOf(s.id), base);
  // 0.1 + 0.2 three times over is exactly 0.90 in cents.
  for (int i = 0; i < 3; ++i) {
    // Every payment gets its own reference, so none is refused as a repeat.
    EXPECT_EQ(pay(s.id, "0.1", "Cash", "CSH-A" + std::to_string(i)), "");
    EXPECT_EQ(pay(s.id, "0.2", "Cash", "CSH-B" + std::to_string(i)), "");
  }
  auto after = api::GetStudentFeeStanding(principal(), s.id);
  ASSERT_TRUE(after);
  // Three payments of 0.1 and three of 0.2 lower the balance by exactly 90 cents; llround turns
  // the double difference into whole cents.
  EXPECT_EQ(std::llround((before->balance - after->balance) * 100), 90);
}

TEST_F(FeesBook, StandingSplitsArrearsFromThisTerm) {
  auto s = student("4111");
  auto standing = api::GetStudentFeeStanding(principal(), s.id);
  ASSERT_TRUE(standing);
  // Whatever was paid before: paying the whole balance clears both parts.
  ASSERT_EQ(pay(s.id, fmt::format("{:.2f}", standing->balance), "Bank Transfer", "BNK-SPLIT-" + s.admission_number), "");
  // Paying the whole balance, written to two decimals, must leave no balance, with paid equal to
  // expected.
  auto cleared = api::GetStudentFeeStanding(principal(), s.id);
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->balance, 0);
  EXPECT_EQ(cleared->total_paid, cleared->total_expected);
}

TEST_F(FeesBook, OnePaymentWhateverTheRoad) {
  configureDaraja();
  auto s = student("4112");
  const auto base = paymentsOf(s.id);
  // At the desk, then the same code by the paybill: counted once.
  ASSERT_EQ(pay(s.id, "500", "MPESA", "sxa1b2c3d4"), "");
  // The paybill repeats the desk's code in upper case. The count rises by one only, so the two are
  // taken as the same payment despite the case.
  EXPECT_EQ(confirm("SXA1B2C3D4", s.admission_number, "500.00").status, 200);
  EXPECT_EQ(paymentsOf(s.id), base + 1);
  // The paybill first, then the desk: the desk is refused.
  EXPECT_EQ(confirm("SXA1B2C3D5", " " + s.admission_number + " ", "250.00").status, 200);
  // The first confirmation's bill reference had surrounding spaces and still matched. Sending the
  // same TransID again is acknowledged but not recorded again.
  EXPECT_EQ(confirm("SXA1B2C3D5", s.admission_number, "250.00").status, 200);  // repeated
  EXPECT_EQ(paymentsOf(s.id), base + 2);
  // A desk payment using the paybill's TransID is refused and stores nothing.
  EXPECT_NE(pay(s.id, "250", "MPESA", "SXA1B2C3D5"), "");
  EXPECT_EQ(paymentsOf(s.id), base + 2);

  // A callback twice records one payment.
  const std::string checkout = "ws_CO_twice";
  daraja_->onPush = [checkout](const ServerRequest&) {
    return ServerResponse::json(R"({"CheckoutRequestID":")" + checkout + R"(","ResponseCode":"0"})");
  };
  const std::string url = pushAndCallbackUrl(s.id, 700);
  // onPush goes back to accepting right after the one push that needed ws_CO_twice.
  daraja_->onPush = [](const ServerRequest&) { return daraja_->accept(); };
  const std::string paid = R"({"Body":{"stkCallback":{"CheckoutRequestID":")" + checkout +
                           R"(","ResultCode":0,"ResultDesc":"ok","CallbackMetadata":{"Item":[{"Name":"Amount","Value":700},
                           {"Name":"MpesaReceiptNumber","Value":"SXT9Y8U7I6"},{"Name":"TransactionDate","Value":20260301120000}]}}}})";
  EXPECT_EQ(post(url, paid).status, 200);
  // The same successful callback a second time is acknowledged but adds no payment.
  EXPECT_EQ(post(url, paid).status, 200);
  EXPECT_EQ(paymentsOf(s.id), base + 3);

  // An unmatched paybill payment, reconciled twice: once.
  EXPECT_EQ(confirm("SXR1E2C3O4", "NO SUCH", "300.00").status, 200);
  // A confirmation whose bill reference names no student stays unreconciled and is found by its
  // code.
  auto list = api::ListMpesaTransactions(principal(), "unreconciled");
  ASSERT_TRUE(list);
  std::uint64_t id = 0;
  for (const auto& t : list->transactions)
    if (t.mpesa_ref == "SXR1E2C3O4") id = t.id;
  ASSERT_NE(id, 0u);
  // 30 against the transaction's 300 is refused.
  auto wrongAmount = api::ReconcileMpesaTransaction(principal(), id, {"SXR1E2C3O4", 30, s.id});
  ASSERT_FALSE(wrongAmount);
  EXPECT_EQ(wrongAmount.error().message, kInvalid + "(amount: does not match the transaction's amount)");
  // Student 0 is refused, because the payment itself names no student to fall back on.
  auto noStudent = api::ReconcileMpesaTransaction(principal(), id, {"SXR1E2C3O4", 300, 0});
  ASSERT_FALSE(noStudent);
  EXPECT_EQ(noStudent.error().message, kInvalid + "(student_id: is required: the payment names no student)");
  // The code is accepted in lower case, and the transaction is tied to the student.
  auto done = api::ReconcileMpesaTransaction(principal(), id, {"sxr1e2c3o4", 300, s.id});
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_TRUE(done->reconciled);
  EXPECT_EQ(done->student_id, s.id);
  // A second reconciliation of the same transaction is a conflict.
  auto again = api::ReconcileMpesaTransaction(principal(), id, {"SXR1E2C3O4", 300, s.id});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "[conflict] This transaction is already reconciled");
  // Four payments in all: the desk payment, the paybill payment, the STK callback and the
  // reconciliation.
  EXPECT_EQ(paymentsOf(s.id), base + 4);
}

// Callbacks and confirmations, some sent twice, arrive 16 at once while
// another writer keeps taking the database in short turns (the desk, the SMS
// sender, a report): each is answered and every payment recorded once.
TEST_F(FeesBook, EveryCallbackIsRecordedOnceWhileOthersWrite) {
  configureDaraja();
  std::vector<std::pair<std::int64_t, std::string>> learners;  // id, admission number
  {
    auto conn = srv().server().database().connection();
    // The 40 newest active students of school 1; the test needs exactly that many.
    db::Query q(*conn, "SELECT id, admission_number FROM students WHERE school_id = 1 AND is_active = 1 ORDER BY id DESC LIMIT 40");
    while (q.next()) learners.emplace_back(q.i64(0), q.text(1));
  }
  ASSERT_EQ(learners.size(), 40u);
  // The first 20 pay by STK push, the other 20 by the paybill.
  std::string stkUrl;
  // Push i answers with ws_CO_busy_i, so each callback body names its own push. stkUrl keeps the
  // last URL, and every callback is sent to it.
  for (int i = 0; i < 20; ++i) {
    daraja_->onPush = [i](const ServerRequest&) {
      return ServerResponse::json(R"({"CheckoutRequestID":"ws_CO_busy_)" + std::to_string(i) + R"(","ResponseCode":"0"})");
    };
    stkUrl = pushAndCallbackUrl(static_cast<std::uint64_t>(learners[i].first), 100);
  }
  daraja_->onPush = [](const ServerRequest&) { return daraja_->accept(); };
  std::vector<std::pair<std::string, std::string>> sends;  // url, body
  for (int i = 0; i < 20; ++i)
    sends.emplace_back(stkUrl, R"({"Body":{"stkCallback":{"CheckoutRequestID":"ws_CO_busy_)" + std::to_string(i) +
                                   R"(","ResultCode":0,"ResultDesc":"ok","CallbackMetadata":{"Item":[{"Name":"Amount","Value":100},)"
                                   R"({"Name":"MpesaReceiptNumber","Value":"SXBUSY)" + std::to_string(i) +
                                   R"("},{"Name":"TransactionDate","Value":20260301120000}]}}}})");
  const std::string c2bUrl = srv().url() + "/edu/api/v1/mpesa/c2b/confirmation/1?key=" + callbackKey();
  for (int i = 20; i < 40; ++i)
    sends.emplace_back(c2bUrl, R"({"TransID":"SXBUSY)" + std::to_string(i) + R"(","TransAmount":"250.00","BillRefNumber":")" +
                                   learners[i].second + R"(","MSISDN":"254712000000","TransTime":"20260301120000"})");
  // Indices 0, 4, ... 36 are sent again, ten repeats, for 50 sends in all.
  for (int i = 0; i < 40; i += 4) sends.push_back(sends[i]);  // Daraja resends some

  // Set once every caller has finished, so the other writer stops; it also gives up after ten
  // seconds.
  std::atomic<bool> answered{false};
  std::thread otherWriter([&] {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!answered && std::chrono::steady_clock::now() < until) {
      auto conn = srv().server().database().connection();
      // Holds a write transaction for 5ms each turn, so the callbacks keep meeting a busy
      // database.
      db::Transaction tx(*conn);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      tx.commit();
    }
  });
  std::vector<int> statuses(sends.size());
  // Each thread takes the next index from this counter, so every send is posted by one thread only
  // and its status goes to its own slot.
  std::atomic<std::size_t> nextSend{0};
  std::vector<std::thread> callers;
  // Sixteen threads post at once.
  for (int t = 0; t < 16; ++t)
    callers.emplace_back([&] {
      for (std::size_t i; (i = nextSend++) < sends.size();) statuses[i] = post(sends[i].first, sends[i].second).status;
    });
  for (auto& c : callers) c.join();
  answered = true;
  otherWriter.join();

  // Every send, repeats included, must be answered 200.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), static_cast<long>(sends.size()));
  auto conn = srv().server().database().connection();
  // 40 payments: 20 STK receipts and 20 paybill TransIDs, each recorded once despite the repeats.
  EXPECT_EQ(conn->scalar("SELECT COUNT(*) FROM payments WHERE reference_key LIKE 'SXBUSY%'"), 40);
  // No busy push may be left in any status other than completed.
  EXPECT_EQ(conn->scalar("SELECT COUNT(*) FROM mpesa_transactions WHERE checkout_request_id LIKE 'ws_CO_busy_%' "
                         "AND status <> 'completed'"),
            0);
}

TEST_F(FeesBook, ReconciliationAddsUpByDayAndMethod) {
  auto s = student("4114");
  // Totals taken before paying, since earlier tests may already have paid this month.
  auto before = api::ListFeeReconciliation(principal(), "", "");
  ASSERT_TRUE(before) << before.error().message;
  ASSERT_EQ(pay(s.id, "100.10", "Cash", "CSH-R1"), "");
  ASSERT_EQ(pay(s.id, "0.20", "Cheque", "CHQ-R1"), "");
  ASSERT_EQ(pay(s.id, "50", "MPESA", "SXREC0001"), "");
  auto after = api::ListFeeReconciliation(principal(), "", "");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->date_from.substr(8), "01");  // empty dates: this month so far
  EXPECT_EQ(after->period_payment_count - before->period_payment_count, 3);
  // The three payments of 100.10, 0.20 and 50 add 150.30, which is 15030 cents.
  EXPECT_EQ(std::llround((after->period_total_collected - before->period_total_collected) * 100), 15030);
  // The last daily row is taken as today's; its per-method amounts must add up to its total in
  // cents.
  const auto& today = after->daily_rows.back();
  EXPECT_EQ(std::llround((today.cash_amount + today.cheque_amount + today.mpesa_amount + today.bank_amount +
                          today.other_amount) * 100),
            std::llround(today.total_collected * 100));

  // The export covers the same range the listing reported.
  auto csv = api::ExportFeeReconciliationCSV(principal(), after->date_from, after->date_to);
  ASSERT_TRUE(csv);
  EXPECT_EQ(csv->filename, "fee_reconciliation_" + after->date_from + "_" + after->date_to + ".csv");
  // The CSV starts with this header, and it must hold a TOTAL row with the period's count and its
  // total to two decimals.
  EXPECT_EQ(csv->csv.rfind("Date,Transactions,Cash,M-Pesa,Bank Transfer,Cheque,Other,Total (KES)\n", 0), 0u);
  EXPECT_NE(csv->csv.find("\nTOTAL," + std::to_string(after->period_payment_count) + ","), std::string::npos);
  EXPECT_NE(csv->csv.find(fmt::format("{:.2f}\n", after->period_total_collected)), std::string::npos);

  // A bad month, a reversed range and a wrongly formatted date are each refused, naming the field
  // at fault.
  const std::pair<std::pair<const char*, const char*>, const char*> refused[] = {
      {{"2026-13-01", ""}, "date_from: must be a date YYYY-MM-DD"},
      {{"2026-03-10", "2026-03-01"}, "date_from: must not be after date_to"},
      {{"", "15/03/2026"}, "date_to: must be a date YYYY-MM-DD"},
  };
  for (const auto& [dates, why] : refused) {
    auto bad = api::ListFeeReconciliation(principal(), dates.first, dates.second);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, std::string("[invalid_query] Some query values are invalid (") + why + ")");
  }
}

TEST_F(FeesBook, ABursaryIsCreditedOnce) {
  auto s = student("4113");
  auto before = api::GetStudentFeeStanding(principal(), s.id);
  const auto base = paymentsOf(s.id);
  // An award of 2500.50, so the credit checked below is 250050 cents.
  auto award = api::CreateBursary(principal(), {s.id, "bursary", 2500.5, 0, "Ward fund"});
  ASSERT_TRUE(award) << award.error().message;
  // The first disbursement credits the award as one payment.
  ASSERT_TRUE(api::RecordBursaryDisbursement(principal(), award->id));
  auto second = api::RecordBursaryDisbursement(principal(), award->id);
  ASSERT_FALSE(second);
  // A second disbursement of the same award is a conflict and credits nothing.
  EXPECT_EQ(second.error().message, "[conflict] This award has already been disbursed");
  auto after = api::GetStudentFeeStanding(principal(), s.id);
  // The balance falls by exactly 250050 cents, and exactly one payment row is added.
  EXPECT_EQ(std::llround((before->balance - after->balance) * 100), 250050);
  EXPECT_EQ(paymentsOf(s.id), base + 1);
}

}  // namespace
}  // namespace corvalen::server::testing
