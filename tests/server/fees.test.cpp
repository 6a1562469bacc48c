// The fee book on the server: money read once at the edge, a student's
// standing, arrears, bursary rules, the Daraja client against a scripted
// stand-in, and M-Pesa's callbacks and confirmations.
#include <sodium.h>

#include <atomic>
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

TEST(FeesMoney, AmountsAreReadOnceIntoCents) {
  struct Case {
    const char* json;
    std::int64_t cents;  // -1: refused
    const char* problem;
  };
  const Case cases[] = {
      {"1500", 150000, ""},          {"1500.5", 150050, ""},         {"0.1", 10, ""},
      {"1234567.89", 123456789, ""}, {"0.29", 29, ""},               {"1500.255", -1, "must have at most two decimals"},
      {"0", -1, "must be more than 0"}, {"-5", -1, "must be more than 0"}, {"null", -1, "is required"},
      {"\"100\"", -1, "must be a number"}, {"1e300", -1, "is too large"},
  };
  for (const auto& c : cases) {
    std::string problem;
    json::value v = json::parse(c.json);
    auto cents = fees::centsOf(&v, problem);
    if (c.cents < 0) {
      EXPECT_FALSE(cents) << c.json;
      EXPECT_EQ(problem, c.problem) << c.json;
    } else {
      ASSERT_TRUE(cents) << c.json << ": " << problem;
      EXPECT_EQ(*cents, c.cents) << c.json;
    }
  }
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
  for (const auto& [typed, wanted] : phones)
    EXPECT_EQ(daraja::normalisePhone(typed).value_or(""), wanted) << typed;
  // 2026-03-01 21:30:05 UTC is past midnight in Nairobi.
  EXPECT_EQ(daraja::timestamp(1772400605), "20260302003005");
  EXPECT_EQ(daraja::stkPassword("174379", "passkey", "20260302003005"),
            "MTc0Mzc5cGFzc2tleTIwMjYwMzAyMDAzMDA1");
}

// A scripted Daraja: tokens, pushes and queries answered as the test says.
struct ScriptedDaraja {
  std::atomic<int> tokens{0};
  std::string tokenExpiry = "3599";
  std::function<ServerResponse(const ServerRequest&)> onPush = [](const ServerRequest&) {
    return ServerResponse::json(R"({"MerchantRequestID":"m-1","CheckoutRequestID":"ws_CO_1","ResponseCode":"0",
      "ResponseDescription":"Success. Request accepted for processing","CustomerMessage":"Success. Request accepted for processing"})");
  };
  Standin server{[this](const ServerRequest& r) {
    if (r.target.rfind("/oauth/v1/generate", 0) == 0) {
      ++tokens;
      return ServerResponse::json(R"({"access_token":"T)" + std::to_string(tokens) + R"(","expires_in":")" + tokenExpiry + "\"}");
    }
    if (r.target == "/mpesa/stkpush/v1/processrequest") return onPush(r);
    if (r.target == "/mpesa/c2b/v1/registerurl")
      return ServerResponse::json(R"({"ResponseCode":"0","ResponseDescription":"Success"})");
    if (r.target == "/mpesa/stkpushquery/v1/query")
      return ServerResponse::json(R"({"ResponseCode":"0","ResultCode":"1032","ResultDesc":"Request cancelled by user"})");
    return ServerResponse::json("{}", 404);
  }};
  std::vector<ServerRequest> requestsTo(const std::string& path) const {
    std::vector<ServerRequest> out;
    for (auto& r : server.requests())
      if (r.target.rfind(path, 0) == 0) out.push_back(r);
    return out;
  }
};

const daraja::Credentials kCredentials{"key", "secret", "passkey", "174379"};
const daraja::StkPush kPush{"254712345678", 1500, "4100", "School fees", "https://school.example/cb?key=k"};

TEST(FeesDaraja, PushSpeaksDarajasProtocol) {
  daraja::clearTokenCache();
  ScriptedDaraja daraja;
  daraja::Client client(daraja.server.url(), kCredentials);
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
  EXPECT_EQ(body.at("Password"), daraja::stkPassword("174379", "passkey", "20260302003005"));
  EXPECT_EQ(body.at("TransactionType"), "CustomerPayBillOnline");
  EXPECT_TRUE(body.at("Amount").is_int64());
  EXPECT_EQ(body.at("Amount"), 1500);
  EXPECT_EQ(body.at("PartyA"), "254712345678");
  EXPECT_EQ(body.at("PartyB"), "174379");
  EXPECT_EQ(body.at("PhoneNumber"), "254712345678");
  EXPECT_EQ(body.at("CallBackURL"), "https://school.example/cb?key=k");
  EXPECT_EQ(body.at("AccountReference"), "4100");

  // The token is reused until it expires.
  ASSERT_TRUE(client.stkPush(kPush));
  EXPECT_EQ(daraja.tokens, 1);
}

TEST(FeesDaraja, TokensExpireAndRefusedTokensAreRenewedOnce) {
  daraja::clearTokenCache();
  ScriptedDaraja daraja;
  daraja.tokenExpiry = "30";  // inside the safety margin: never reused
  daraja::Client client(daraja.server.url(), kCredentials);
  ASSERT_TRUE(client.stkPush(kPush));
  ASSERT_TRUE(client.stkPush(kPush));
  EXPECT_EQ(daraja.tokens, 2);

  daraja::clearTokenCache();
  daraja.tokenExpiry = "3599";
  std::atomic<int> pushes{0};
  daraja.onPush = [&](const ServerRequest& r) {
    if (++pushes == 1) return ServerResponse::json(R"({"errorCode":"404.001.03","errorMessage":"Invalid Access Token"})", 401);
    return ServerResponse::json(R"({"CheckoutRequestID":"ws_CO_2","ResponseCode":"0"})");
  };
  auto accepted = client.stkPush(kPush);
  ASSERT_TRUE(accepted) << accepted.error().message;
  EXPECT_EQ(accepted->checkoutRequestId, "ws_CO_2");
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
  ScriptedDaraja daraja;
  daraja::Client client(daraja.server.url(), kCredentials);
  for (const auto& c : cases) {
    daraja.onPush = [&](const ServerRequest&) { return c.reply; };
    auto accepted = client.stkPush(kPush);
    ASSERT_FALSE(accepted);
    EXPECT_EQ(accepted.error().message, c.error);
  }
  daraja.onPush = [](const ServerRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return ServerResponse::json("{}");
  };
  daraja::Client impatient(daraja.server.url(), kCredentials, std::chrono::milliseconds(300));
  auto stalled = impatient.stkPush(kPush);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().message, "Daraja did not answer within 1 seconds");
}

// ---- through the server ----

class Fees : public PrincipalSuite {
 protected:
  static void SetUpTestSuite() {
    daraja_ = new ScriptedDaraja();
    ::setenv("CORVALEN_DARAJA_SIMULATOR_URL", daraja_->server.url().c_str(), 1);
    PrincipalSuite::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    PrincipalSuite::TearDownTestSuite();
    delete daraja_;
    daraja_ = nullptr;
  }

  api::HttpResponse post(const std::string& url, const std::string& body) {
    auto reply = principal().GetHTTPClient().send({"POST", url, {{"Content-Type", "application/json"}}, body});
    EXPECT_TRUE(reply);
    return reply ? *reply : api::HttpResponse{};
  }
  std::string rawPost(const std::string& path, const std::string& body) {
    return errorText(principal().doJSON("POST", path, json::parse(body)));
  }

  // The seeded student with this admission number.
  api::Student student(const std::string& admission) {
    auto list = api::ListStudents(principal(), 0, admission, "", "");
    EXPECT_TRUE(list && !list->students.empty());
    return list && !list->students.empty() ? list->students[0] : api::Student{};
  }

  void configureDaraja() {
    auto saved = api::UpdateDarajaConfig(principal(), {"key", "secret", "passkey", "522522", "sandbox", true});
    ASSERT_TRUE(saved) << saved.error().message;
  }

  // Pushes for the student and answers the STK callback URL the server gave Daraja.
  std::string pushAndCallbackUrl(std::uint64_t studentId, double amount) {
    auto pushed = api::MpesaSTKPush(principal(), {studentId, "0712345678", amount, ""});
    EXPECT_TRUE(pushed) << (pushed ? "" : pushed.error().message);
    auto pushes = daraja_->requestsTo("/mpesa/stkpush");
    return std::string(json::parse(pushes.back().body).at("CallBackURL").as_string());
  }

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
  for (const auto& [body, why] : refused) EXPECT_EQ(rawPost("/edu/api/v1/fees/term-fees", body), kInvalid + "(" + why + ")") << body;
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
  EXPECT_EQ(found, 1);
}

TEST_F(Fees, StandingAndArrearsComeFromTheOneBalance) {
  auto s = student("4100");  // a Form 4 student, enrolled three years ago
  auto standing = api::GetStudentFeeStanding(principal(), s.id);
  ASSERT_TRUE(standing) << standing.error().message;
  EXPECT_EQ(standing->student_name, s.name);
  EXPECT_GT(standing->total_expected, 0);
  EXPECT_GE(standing->balance, standing->total_expected - standing->total_paid);

  auto arrears = api::ListArrears(principal(), "4", "East");
  ASSERT_TRUE(arrears) << arrears.error().message;
  double sum = 0;
  for (const auto& row : arrears->arrears) {
    EXPECT_EQ(row.form, 4);
    EXPECT_EQ(row.stream, "East");
    EXPECT_GT(row.outstanding, 0);
    sum += row.outstanding;
  }
  EXPECT_NEAR(arrears->total, sum, 0.001);
  EXPECT_EQ(arrears->defaulters, static_cast<int>(arrears->arrears.size()));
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
  for (const auto& [body, why] : refused) EXPECT_EQ(rawPost("/edu/api/v1/bursaries", body), kInvalid + "(" + why + ")") << body;

  // Half of this term's fee when only a percentage is given.
  auto standing = api::GetStudentFeeStanding(principal(), s.id);
  ASSERT_TRUE(standing);
  auto half = api::CreateBursary(principal(), {s.id, "waiver", 0, 50, "Orphan"});
  ASSERT_TRUE(half) << half.error().message;
  EXPECT_EQ(half->amount, standing->total_expected / 2);
  EXPECT_EQ(half->type, "waiver");
  EXPECT_FALSE(half->disbursed_at);

  auto list = api::ListBursaries(principal(), "waiver");
  ASSERT_TRUE(list);
  for (const auto& b : list->bursaries) EXPECT_EQ(b.type, "waiver");
  EXPECT_GE(list->summary.total_waiver, half->amount);
}

TEST_F(Fees, DarajaSettingsAreMaskedAndSealed) {
  configureDaraja();
  auto config = api::GetDarajaConfig(principal());
  ASSERT_TRUE(config);
  EXPECT_TRUE(config->configured);
  EXPECT_EQ(config->consumer_secret, "********");
  EXPECT_EQ(config->short_code, "522522");
  // Sending the masked values back keeps the stored ones.
  auto again = api::UpdateDarajaConfig(principal(), {config->consumer_key, config->consumer_secret, "", "522522", "sandbox", true});
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->configured);
  {
    auto conn = srv().server().database().connection();
    db::Query q(*conn, "SELECT consumer_key, consumer_secret, pass_key FROM daraja_config WHERE school_id = 1");
    ASSERT_TRUE(q.next());
    for (int col = 0; col < 3; ++col) {
      EXPECT_FALSE(q.text(col).empty());
      EXPECT_EQ(q.text(col).find("secret"), std::string::npos);
      EXPECT_EQ(q.text(col).find("passkey"), std::string::npos);
    }
  }
  // The paybill is the one the settings screen edits.
  auto paybill = api::GetPaybillSettings(principal());
  ASSERT_TRUE(paybill);
  EXPECT_EQ(paybill->paybill_number, "522522");
}

TEST_F(Fees, PushesAreCheckedBeforeDarajaHearsOfThem) {
  configureDaraja();
  auto s = student("4102");
  const auto before = daraja_->requestsTo("/mpesa/stkpush").size();
  struct Case {
    api::MpesaSTKPushRequest request;
    std::string error;
  };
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

  daraja_->onPush = [](const ServerRequest&) {
    return ServerResponse::json(R"({"errorCode":"500.001.1001","errorMessage":"Unable to lock subscriber"})", 500);
  };
  auto refused = api::MpesaSTKPush(principal(), {s.id, "0712345678", 100, ""});
  daraja_->onPush = ScriptedDaraja().onPush;
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "[upstream_error] Daraja refused the request: 500.001.1001 Unable to lock subscriber");

  auto pushed = api::MpesaSTKPush(principal(), {s.id, "0712 345 678", 1500, ""});
  ASSERT_TRUE(pushed) << pushed.error().message;
  EXPECT_EQ(pushed->status, "pending");
  EXPECT_EQ(pushed->phone, "254712345678");
  auto body = json::parse(daraja_->requestsTo("/mpesa/stkpush").back().body).as_object();
  EXPECT_EQ(body.at("AccountReference"), s.admission_number);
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
  const Case cases[] = {
      {1032, "Request cancelled by user", "cancelled"},
      {1, "The balance is insufficient for the transaction", "insufficient_funds"},
      {2001, "The initiator information is invalid", "failed"},
  };
  for (const auto& c : cases) {
    const std::string checkout = "ws_CO_case_" + std::to_string(++n);
    daraja_->onPush = [checkout](const ServerRequest&) {
      return ServerResponse::json(R"({"CheckoutRequestID":")" + checkout + R"(","ResponseCode":"0"})");
    };
    const std::string url = pushAndCallbackUrl(s.id, 100);
    const std::string body = R"({"Body":{"stkCallback":{"MerchantRequestID":"m","CheckoutRequestID":")" + checkout +
                             R"(","ResultCode":)" + std::to_string(c.code) + R"(,"ResultDesc":")" + c.desc + R"("}}})";
    auto reply = post(url, body);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(json::parse(reply.body).at("data").at("ResultCode"), 0);
    auto list = api::ListMpesaTransactions(principal(), c.status);
    ASSERT_TRUE(list);
    bool seen = false;
    for (const auto& t : list->transactions) seen = seen || (t.student_id == s.id && t.result_desc == c.desc);
    EXPECT_TRUE(seen) << c.status;
  }
  daraja_->onPush = ScriptedDaraja().onPush;

  // A wrong key is refused; an unknown push is acknowledged and ignored.
  const std::string url = pushAndCallbackUrl(s.id, 100);
  const std::string wrongKey = url.substr(0, url.find("key=") + 4) + "nope";
  EXPECT_EQ(post(wrongKey, "{}").status, 403);
  EXPECT_EQ(post(url, R"({"Body":{"stkCallback":{"CheckoutRequestID":"ws_CO_unknown","ResultCode":0}}})").status, 200);
  EXPECT_EQ(post(url, "not json").status, 400);
}

}  // namespace
}  // namespace corvalen::server::testing
