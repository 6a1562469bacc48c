// The SMS queue against scripted gateways on 127.0.0.1, delivery reports,
// the provider settings, and the rules of notifications, meetings and notices.
#include <sodium.h>

#include <atomic>
#include <fmt/format.h>
#include <thread>

#include "areas/sms/gateway.hpp"
#include "areas/sms/recipient_groups.hpp"
#include "areas/sms/sms_sender.hpp"
#include "fixture.hpp"
#include "support/http_server.hpp"

namespace corvalen::server::testing {
namespace {

namespace json = boost::json;
using corvalen::testing::ServerRequest;
using corvalen::testing::ServerResponse;
using Gateway = corvalen::testing::TestServer;

// Splits a form-encoded body on '&' and then on the first '=', percent-decoding each key and
// value, so "To=%2B2547&Body=Hi" gives {"To": "+2547", "Body": "Hi"}. A key that appears twice
// keeps its last value, because the map entry is assigned again.
std::map<std::string, std::string> formOf(const std::string& body) {
  std::map<std::string, std::string> out;
  std::string_view rest = body;
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    // With no '&' left the rest becomes empty, which ends the loop after this last pair; otherwise
    // it resumes just past the '&'.
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    auto eq = pair.find('=');
    out[*percentDecode(pair.substr(0, eq), true)] = *percentDecode(pair.substr(eq + 1), true);
  }
  return out;
}

// A Twilio stand-in: numbers ending 0000 are refused, the rest taken with ids SM1, SM2, ...
ServerResponse twilioAnswer(const ServerRequest& r, std::atomic<int>& n) {
  // The form is read so the answer can depend on the To number, just as the real gateway's would.
  auto form = formOf(r.body);
  // Any To number ending in 0000 gets an HTTP 400 with an error message, and the sender is
  // expected to show that message to the user as the failure reason.
  if (form["To"].ends_with("0000"))
    return ServerResponse::json(R"({"code":21211,"message":"The 'To' number is not a valid phone number.","status":400})", 400);
  // The doubled braces are fmt's escape for literal JSON braces. Because n is pre-incremented, the
  // first id is one past its start value: n = 900 gives SM901.
  return ServerResponse::json(fmt::format(R"({{"sid":"SM{}","status":"queued","price":null}})", ++n), 201);
}

// Each helper goes through principal(): useTwilio saves the provider settings, send queues
// messages, settled polls a campaign until it is quiet, secret reads the stored callback secret,
// and report posts a delivery report the way a gateway would.
class Sms : public PrincipalSuite {
 protected:
  // Points the demo school at the stand-in as Twilio, reports to this server.
  void useTwilio(const Gateway& gateway) {
    // twilio_url sends the gateway calls to the scripted server, and callback_url points the
    // delivery-report links back at this test server so report() can reach them.
    json::value config = {{"provider", "twilio"}, {"username", "AC123"}, {"api_key", "token-xyz"},
                          {"sender_id", "TUMAINI"}, {"twilio_url", gateway.url()}, {"callback_url", srv().url()}};
    // An ASSERT in a void helper returns only from the helper. The failure is still recorded, but
    // the calling test carries on.
    ASSERT_EQ(errorText(principal().doJSON("PUT", "/edu/api/v1/sms/config", config)), "");
  }
  json::value send(const json::value& body) { return dataOf(principal().doJSON("POST", "/edu/api/v1/sms/send", body)); }

  json::array messages(std::int64_t campaign) {
    return dataOf(principal().get(fmt::format("/edu/api/v1/sms/campaigns/{}/messages", campaign))).as_array();
  }
  // Waits until no message of the campaign is queued or with the gateway.
  json::array settled(std::int64_t campaign) {
    // Polls at most 100 times with 50 ms sleeps, about five seconds in all. The campaign counts as
    // busy while any of its messages is queued or sending.
    for (int i = 0; i < 100; ++i) {
      auto list = messages(campaign);
      bool busy = false;
      for (const auto& m : list) busy = busy || m.at("state") == "queued" || m.at("state") == "sending";
      if (!busy) return list;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // On timeout it records a failure but still returns the current list, so the caller's own
    // checks report what state the messages were left in.
    ADD_FAILURE() << "the campaign did not settle";
    return messages(campaign);
  }
  std::string secret() {
    auto conn = srv().server().database().connection();
    // Reads school 1's secret straight from the database, because the API never returns it.
    db::Query q(*conn, "SELECT callback_secret FROM sms_config WHERE school_id = 1");
    q.next();
    return q.text(0);
  }
  // Posts the form to school 1's delivery-report endpoint, with the secret appended to the query
  // exactly as given. If the transport fails, it records a failure and returns an empty response
  // so the caller's checks can still run.
  api::HttpResponse report(const std::string& secret, const std::string& form) {
    auto reply = srv().client()->GetHTTPClient().send(
        {"POST", srv().url() + "/edu/api/v1/sms/delivery-reports/1?secret=" + secret,
         {{"Content-Type", "application/x-www-form-urlencoded"}}, form});
    EXPECT_TRUE(reply);
    return reply ? *reply : api::HttpResponse{};
  }
};

TEST_F(Sms, DirectRecipientsAreSentOncePerNumberAndBadNumbersFail) {
  std::atomic<int> n = 0;
  Gateway gateway([&](const ServerRequest& r) { return twilioAnswer(r, n); });
  useTwilio(gateway);
  // Two spellings of one number, a string that is not a number, and a number the gateway refuses.
  json::value body = {{"recipients", json::array{
      json::object{{"phone", "0712 345-678"}, {"message", "Fee reminder for Amina"}, {"student_id", 11}},
      json::object{{"phone", "+254712345678"}, {"message", "Second text to the same number"}, {"student_id", 12}},
      json::object{{"phone", "12ab"}, {"message", "Not a number"}, {"student_id", 13}},
      json::object{{"phone", "0711110000"}, {"message", "Refused by the gateway"}, {"student_id", 14}}}}};
  auto answer = send(body);
  // The second spelling of the same number yields no message at all. So queued counts the
  // normalized number and the 0000 number, and failed counts only "12ab", which is rejected before
  // it reaches the gateway.
  EXPECT_EQ(answer.at("queued"), 2);
  EXPECT_EQ(answer.at("failed"), 1);
  auto list = settled(answer.at("campaign_id").as_int64());
  ASSERT_EQ(list.size(), 3u);
  // "0712 345-678" is normalized to +254712345678, and the form sent below carries the first
  // recipient's text, so the first entry wins.
  EXPECT_EQ(list[0].at("phone"), "+254712345678");
  EXPECT_EQ(list[0].at("state"), "sent");
  EXPECT_TRUE(std::string_view(list[0].at("gateway_id").as_string()).starts_with("SM"));
  EXPECT_EQ(list[1].at("state"), "failed");
  EXPECT_EQ(list[1].at("reason"), "not a valid phone number");
  EXPECT_EQ(list[2].at("state"), "failed");
  EXPECT_EQ(list[2].at("reason"), "twilio answered HTTP 400: The 'To' number is not a valid phone number.");

  // What Twilio receives: its form, Basic authentication and the callback with the school's secret.
  auto requests = gateway.requests();
  // Two requests, not four: the duplicate and the invalid number never reach the gateway.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/2010-04-01/Accounts/AC123/Messages.json");
  // Base64 of the 15 bytes "AC123:token-xyz" takes 20 characters plus a terminator, which fits in
  // 64.
  char basic[64];
  sodium_bin2base64(basic, sizeof basic, reinterpret_cast<const unsigned char*>("AC123:token-xyz"), 15,
                    sodium_base64_VARIANT_ORIGINAL);
  EXPECT_EQ(requests[0].header("Authorization"), std::string("Basic ") + basic);
  auto form = formOf(requests[0].body);
  EXPECT_EQ(form["To"], "+254712345678");
  EXPECT_EQ(form["From"], "TUMAINI");
  EXPECT_EQ(form["Body"], "Fee reminder for Amina");
  // The callback link carries the school's own secret, which is what report() later presents.
  EXPECT_EQ(form["StatusCallback"], srv().url() + "/edu/api/v1/sms/delivery-reports/1?secret=" + secret());
}

TEST_F(Sms, DeliveryReportsAreMatchedOnceAndNeedTheSchoolsSecret) {
  // Starting at 100, the two messages get the ids SM101 and SM102.
  std::atomic<int> n = 100;
  Gateway gateway([&](const ServerRequest& r) { return twilioAnswer(r, n); });
  useTwilio(gateway);
  auto answer = send({{"recipients", json::array{json::object{{"phone", "0722000001"}, {"message", "a"}},
                                                 json::object{{"phone", "0722000002"}, {"message", "b"}}}}});
  auto list = settled(answer.at("campaign_id").as_int64());
  std::string first(list[0].at("gateway_id").as_string()), second(list[1].at("gateway_id").as_string());

  // A wrong secret and an empty secret are both refused with 403 before any message is looked up.
  EXPECT_EQ(report("wrong", "MessageSid=" + first + "&MessageStatus=delivered").status, 403);
  EXPECT_EQ(report("", "MessageSid=" + first + "&MessageStatus=delivered").status, 403);
  // The first valid report moves the message to delivered, and the reply says so with
  // "changed":true.
  EXPECT_EQ(report(secret(), "MessageSid=" + first + "&MessageStatus=delivered").body.find(R"("changed":true)") != std::string::npos, true);
  // Repeated, and a late failure after delivery: nothing changes.
  EXPECT_NE(report(secret(), "MessageSid=" + first + "&MessageStatus=delivered").body.find(R"("changed":false)"), std::string::npos);
  // This failure comes after delivery; the state check further down shows the first message stays
  // delivered.
  report(secret(), "MessageSid=" + first + "&MessageStatus=failed&ErrorCode=30003");
  // An undelivered report fails the second message, and its reason includes the error code.
  report(secret(), "MessageSid=" + second + "&MessageStatus=undelivered&ErrorCode=30005");
  auto unknown = report(secret(), "MessageSid=SMnever&MessageStatus=delivered");
  // An id that matches no message is still answered with 200, marked "matched":false, so no error
  // goes back to the gateway.
  EXPECT_EQ(unknown.status, 200);
  EXPECT_NE(unknown.body.find(R"("matched":false)"), std::string::npos);
  // Africa's Talking's form is read too.
  EXPECT_EQ(report(secret(), "id=ATXid_x&status=Success&phoneNumber=%2B254722000001").status, 200);

  list = messages(answer.at("campaign_id").as_int64());
  EXPECT_EQ(list[0].at("state"), "delivered");
  EXPECT_EQ(list[1].at("state"), "failed");
  EXPECT_EQ(list[1].at("reason"), "undelivered (error 30005)");

  // The overview counts them in the campaign row.
  auto overview = dataOf(principal().get("/edu/api/v1/sms"));
  const auto& row = overview.at("recent_logs").as_array().front();
  EXPECT_EQ(row.at("id"), answer.at("campaign_id"));
  EXPECT_EQ(row.at("delivered"), 1);
  EXPECT_EQ(row.at("failed"), 1);
  EXPECT_EQ(row.at("status"), "complete");
  // One delivered and one failed message give a rate of 50.0 here.
  EXPECT_EQ(overview.at("delivery_rate").as_double(), 50.0);
}

// The report for SM901 arrives before any message has that id. It is answered "matched":false but
// kept, and it is applied once the sender stores SM901, so the message ends up failed with that
// report's reason.
TEST_F(Sms, AReportThatOvertakesTheSenderIsAppliedWhenTheIdIsRecorded) {
  std::atomic<int> n = 900;
  Gateway gateway([&](const ServerRequest& r) { return twilioAnswer(r, n); });
  useTwilio(gateway);
  EXPECT_NE(report(secret(), "MessageSid=SM901&MessageStatus=undelivered&ErrorCode=30008").body.find(R"("matched":false)"),
            std::string::npos);
  auto answer = send({{"recipients", json::array{json::object{{"phone", "0722000901"}, {"message", "early"}}}}});
  auto list = settled(answer.at("campaign_id").as_int64());
  EXPECT_EQ(list[0].at("gateway_id"), "SM901");
  EXPECT_EQ(list[0].at("state"), "failed");
  EXPECT_EQ(list[0].at("reason"), "undelivered (error 30008)");
}

TEST_F(Sms, TransientErrorsAreRetriedAndAmbiguousOnesNeverResent) {
  std::atomic<int> calls = 0;
  // 1111 gets 503 on the first call only, 2222 always gets 500, and 3333 gets a 201 whose body is
  // not JSON. Every other number is accepted.
  Gateway gateway([&](const ServerRequest& r) {
    auto to = formOf(r.body)["To"];
    if (to.ends_with("1111") && ++calls == 1) return ServerResponse::json(R"({"message":"busy"})", 503);
    if (to.ends_with("2222")) return ServerResponse::json(R"({"message":"oops"})", 500);
    if (to.ends_with("3333")) return ServerResponse::json("<html>not json</html>", 201);
    return ServerResponse::json(R"({"sid":"SMok","status":"queued"})", 201);
  });
  useTwilio(gateway);
  auto answer = send({{"recipients", json::array{json::object{{"phone", "0733001111"}, {"message", "retry me"}},
                                                 json::object{{"phone", "0733002222"}, {"message", "maybe sent"}},
                                                 json::object{{"phone", "0733003333"}, {"message", "garbled"}}}}});
  auto list = settled(answer.at("campaign_id").as_int64());
  EXPECT_EQ(list[0].at("state"), "sent");
  // Two attempts: the 503 is treated as transient and retried, and the second try succeeds.
  EXPECT_EQ(list[0].at("attempts"), 2);
  // A 500 or an unreadable 201 leaves it unclear whether the text went out, so these messages
  // become unknown instead of being retried.
  EXPECT_EQ(list[1].at("state"), "unknown");
  EXPECT_EQ(list[2].at("state"), "unknown");
  int toAmbiguous = 0;
  for (const auto& r : gateway.requests()) toAmbiguous += formOf(r.body)["To"].ends_with("2222");
  // Exactly one request to 2222 reached the gateway, which shows that an unknown message is never
  // sent a second time.
  EXPECT_EQ(toAmbiguous, 1);

  // Retrying the campaign requeues only failed messages: unknown ones stay.
  auto retried = dataOf(principal().doJSON("POST", fmt::format("/edu/api/v1/sms/campaigns/{}/retry", answer.at("campaign_id").as_int64())));
  // The campaign has no failed messages, only sent and unknown ones, so nothing is requeued.
  EXPECT_EQ(retried.at("requeued"), 0);
}

TEST_F(Sms, AMessageLeftWithTheGatewayByAStopIsNeverResent) {
  // The no-op deleter lets the Sender share the fixture's database without ever deleting it.
  auto db = std::shared_ptr<db::Database>(&srv().server().database(), [](db::Database*) {});
  {
    auto conn = db->connection();
    // A message left in 'sending', as if a process had stopped in the middle of handing it to the
    // gateway.
    conn->run("INSERT INTO sms_messages (school_id, phone, body, state, provider) VALUES (1, '+254700000001', 'x', 'sending', 'twilio')");
  }
  { sms::Sender restarted(db, sms::SecretBox::forDatabase(""), srv().url()); }
  auto conn = db->connection();
  // Reads the newest message, which is the row inserted above.
  db::Query q(*conn, "SELECT state FROM sms_messages WHERE id = (SELECT MAX(id) FROM sms_messages)");
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.text(0), "unknown");
}

TEST_F(Sms, TheOutboxDrainsThroughTheQueue) {
  std::atomic<int> n = 500;
  Gateway gateway([&](const ServerRequest& r) { return twilioAnswer(r, n); });
  useTwilio(gateway);
  std::int64_t outboxId = 0;
  {
    auto conn = srv().server().database().connection();
    // An outbox row for the SMS channel, with a local-format number containing spaces.
    conn->run("INSERT INTO outbox (school_id, channel, recipient, body, kind) VALUES (1, 'sms', '0744 000 777', 'Case resolved', 'discipline_alert')");
    outboxId = conn->lastInsertId();
  }
  std::string status;
  // Polls up to 100 times at 50 ms intervals until the row's status reads "sent".
  for (int i = 0; i < 100 && status != "sent"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto conn = srv().server().database().connection();
    db::Query q(*conn, "SELECT status FROM outbox WHERE id = ?");
    q.bind(1, outboxId);
    q.next();
    status = q.text(0);
  }
  EXPECT_EQ(status, "sent");
  // The number reached the gateway in international form, so outbox rows take the same
  // normalization path.
  EXPECT_EQ(formOf(gateway.lastRequest().body)["To"], "+254744000777");
}

TEST_F(Sms, RefusalsOfSendAndSettings) {
  // Each case pairs a request with the exact error text it must produce.
  struct Case {
    std::string path, method;
    json::value body;
    std::string error;
  } cases[] = {
      {"/edu/api/v1/sms/send", "POST", {{"segment", "all_arrears"}, {"template", "  "}},
       "[invalid_field] The message template is empty (template: is required)"},
      {"/edu/api/v1/sms/send", "POST", {{"segment", "form5"}, {"template", "Hi"}},
       "[invalid_field] Unknown recipient group \"form5\" (segment: must be one of all_arrears, critical, form4, partial)"},
      {"/edu/api/v1/sms/send", "POST", {{"recipients", json::array{json::object{{"phone", "0712345678"}, {"message", ""}}}}},
       kInvalid + "(recipients[0].message: must be text of 1 to 2000 characters)"},
      {"/edu/api/v1/sms/send", "POST", {{"recipients", json::array{}}}, kInvalid + "(recipients: must be a list of 1 to 10000 recipients)"},
      {"/edu/api/v1/sms/config", "PUT", {{"provider", "smoke_signals"}}, kInvalid + "(provider: must be one of africastalking, twilio, local_sim, log_only)"},
      {"/edu/api/v1/sms/config", "PUT", {{"modem_baud", 4800}}, kInvalid + "(modem_baud: must be one of 9600, 19200, 38400, 57600, 115200)"},
      {"/edu/api/v1/sms/config", "PUT", {{"sender_id", "TUMAINIHILLS"}}, kInvalid + "(sender_id: must be at most 11 characters)"},
      {"/edu/api/v1/sms/config", "PUT", {{"twilio_url", "file:///etc/passwd"}}, kInvalid + "(twilio_url: must be an http or https address)"},
  };
  // Streaming the path in names the failing request in the report.
  for (const auto& c : cases) EXPECT_EQ(errorText(principal().doJSON(c.method, c.path, c.body)), c.error) << c.path;
  // A view-only user may read the centre but not send.
  auto bursar = srv().signedIn(kBursar);
  EXPECT_EQ(errorText(bursar->get("/edu/api/v1/sms")), "");
  // The refusal names the "edit sms" permission, which the bursar lacks even though reading the
  // centre is allowed.
  EXPECT_EQ(errorText(bursar->doJSON("POST", "/edu/api/v1/sms/send", json::value{{"segment", "all_arrears"}, {"template", "x"}})),
            "[forbidden] You do not have permission to edit sms");
}

TEST_F(Sms, TheApiKeyIsSealedAndNeverShown) {
  auto put = [&](json::value v) { return errorText(principal().doJSON("PUT", "/edu/api/v1/sms/config", v)); };
  // Saves a key; the next call shows it is never returned as entered.
  ASSERT_EQ(put({{"provider", "africastalking"}, {"username", "tumaini"}, {"api_key", "atsk_live_secret"}}), "");
  auto config = dataOf(principal().get("/edu/api/v1/sms")).at("config");
  // The key comes back only as a fixed mask.
  EXPECT_EQ(config.at("api_key"), "********");
  EXPECT_EQ(config.at("provider"), "africastalking");
  // The mask or an empty key sent back keeps the stored one.
  ASSERT_EQ(put({{"provider", "africastalking"}, {"username", "tumaini"}, {"api_key", "********"}}), "");
  ASSERT_EQ(put({{"provider", "africastalking"}, {"username", "tumaini"}, {"api_key", ""}}), "");
  auto conn = srv().server().database().connection();
  db::Query q(*conn, "SELECT api_key_sealed FROM sms_config WHERE school_id = 1");
  ASSERT_TRUE(q.next());
  std::string sealed = q.text(0);
  // The stored value does not contain the key as plain text.
  EXPECT_EQ(sealed.find("atsk_live_secret"), std::string::npos);
  // A box built from the school database's file path opens the sealed value back to the original
  // key.
  EXPECT_EQ(sms::SecretBox::forDatabase((srv().dir() / "school.db").string()).open(sealed), "atsk_live_secret");
}

// ---- the gateway client against scripted answers ----

struct GatewayCase {
  // Printed with any failure so the failing row can be identified.
  const char* name;
  std::string provider;
  ServerResponse answer;
  sms::Outcome::Kind kind;
  // Compared only when the row gives a non-empty reason.
  std::string reason;  // "" when not checked
};

TEST(SmsGateway, AnswersBecomeOutcomes) {
  // Wraps one recipient's JSON in the SMSMessageData envelope of an Africa's Talking answer with
  // status 201; an empty argument gives an empty recipient list.
  auto at = [](std::string recipients) {
    return ServerResponse::json(R"({"SMSMessageData":{"Message":"Sent","Recipients":[)" + recipients + "]}}", 201);
  };
  // For Africa's Talking, the per-recipient statusCode decides the outcome: 101 is sent, 403
  // fails, and 501 is retried. An empty list or a cut-off body is unknown. For Twilio, 429 and 503
  // are retried, 500 and a body cut short of its Content-Length are unknown, and 401 fails with
  // the gateway's message.
  GatewayCase cases[] = {
      {"at sent", "africastalking", at(R"({"statusCode":101,"number":"+254712345678","status":"Success","cost":"KES 0.8000","messageId":"ATXid_1"})"),
       sms::Outcome::Sent, ""},
      {"at invalid", "africastalking", at(R"({"statusCode":403,"number":"+254712345678","status":"InvalidPhoneNumber","cost":"0","messageId":"None"})"),
       sms::Outcome::Failed, "africastalking: InvalidPhoneNumber (403)"},
      {"at gateway error", "africastalking", at(R"({"statusCode":501,"number":"+254712345678","status":"GatewayError"})"),
       sms::Outcome::Retry, ""},
      {"at number missing", "africastalking", at(""), sms::Outcome::Unknown, ""},
      {"at bad key", "africastalking", ServerResponse{401, {}, "The supplied authentication is invalid"}, sms::Outcome::Failed,
       "africastalking answered HTTP 401: The supplied authentication is invalid"},
      {"at malformed", "africastalking", ServerResponse::json("{\"SMSMessageData\":", 201), sms::Outcome::Unknown, ""},
      {"twilio busy", "twilio", ServerResponse::json("{}", 429), sms::Outcome::Retry, ""},
      {"twilio unavailable", "twilio", ServerResponse::json("{}", 503), sms::Outcome::Retry, ""},
      {"twilio 500", "twilio", ServerResponse::json("{}", 500), sms::Outcome::Unknown, ""},
      {"twilio auth", "twilio", ServerResponse::json(R"({"code":20003,"message":"Authenticate"})", 401), sms::Outcome::Failed,
       "twilio answered HTTP 401: Authenticate"},
      {"twilio cut off", "twilio", ServerResponse{.rawReply = std::string("HTTP/1.1 201 Created\r\nContent-Length: 100\r\n\r\n{\"sid\"")},
       sms::Outcome::Unknown, ""},
  };
  for (auto& c : cases) {
    // A fresh server for each case that answers every request with that case's scripted reply.
    Gateway stand([&](const ServerRequest&) { return c.answer; });
    // The last value is the time limit. At 2000 ms it is long enough for every scripted answer to
    // arrive.
    sms::GatewaySettings s{c.provider, stand.url(), "AC1", "key", "SCHOOL", "", std::chrono::milliseconds(2000)};
    sms::Gateway gateway;
    // One message, with id 1, to a single number; exactly one outcome must come back.
    auto out = gateway.send(s, {{1, "+254712345678", "Hello"}});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, c.kind) << c.name << ": " << out[0].reason;
    if (!c.reason.empty()) {
      EXPECT_EQ(out[0].reason, c.reason) << c.name;
    }
    // Only the "at sent" row is Sent, so these checks describe a successful Africa's Talking
    // request and answer.
    if (c.kind == sms::Outcome::Sent) {
      EXPECT_EQ(out[0].gatewayId, "ATXid_1");
      // The "KES 0.8000" cost is stored as 80 cents.
      EXPECT_EQ(out[0].costCents, 80);
      auto form = formOf(stand.lastRequest().body);
      EXPECT_EQ(stand.lastRequest().target, "/version1/messaging");
      EXPECT_EQ(stand.lastRequest().header("apiKey"), "key");
      EXPECT_EQ(form["username"], "AC1");
      EXPECT_EQ(form["to"], "+254712345678");
      EXPECT_EQ(form["from"], "SCHOOL");
    }
  }
}

TEST(SmsGateway, AStallIsUnknownAndANoListenerIsRetried) {
  std::atomic<bool> release = false;
  Gateway stand([&](const ServerRequest&) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ServerResponse::json("{}", 201);
  });
  sms::Gateway gateway;
  auto stalled = gateway.send({"twilio", stand.url(), "AC1", "k", "S", "", std::chrono::milliseconds(300)}, {{1, "+254712345678", "x"}});
  // Releasing lets the server thread finish its reply before the stand is destroyed at the end of
  // the test.
  release = true;
  // A timeout after the request went out is unknown, since the gateway may already have taken the
  // message.
  EXPECT_EQ(stalled[0].kind, sms::Outcome::Unknown) << stalled[0].reason;
  // Nobody listening: nothing left, so it may be sent again later.
  auto refused = gateway.send({"twilio", "http://127.0.0.1:1", "AC1", "k", "S", "", std::chrono::milliseconds(300)},
                              {{1, "+254712345678", "x"}});
  EXPECT_EQ(refused[0].kind, sms::Outcome::Retry) << refused[0].reason;
}

TEST(SmsGroups, PlaceholdersAndGroups) {
  // Amounts are in cents: 1250050 is shown as 12,500.50, and form 4 with stream East is shown as
  // "Form 4 East".
  sms::Debtor amina{11, "Amina Otieno", "Mrs. Otieno", "0712345678", 4, "East", 1250050, 300000};
  EXPECT_EQ(sms::fillTemplate("Dear {guardian_name}, {student_name} ({form_stream}) owes KES {amount_owed}. {amount_owed}", amina),
            "Dear Mrs. Otieno, Amina Otieno (Form 4 East) owes KES 12,500.50. 12,500.50");
  // Unknown placeholders and an unclosed brace are left exactly as written.
  EXPECT_EQ(sms::fillTemplate("{unknown} {guardian_name", amina), "{unknown} {guardian_name");
  // Shillings are grouped in thousands, and the decimals are dropped when they are zero: 100000
  // cents gives "1,000", while 123456789 gives "1,234,567.89".
  const std::pair<std::int64_t, std::string> amounts[] = {{0, "0"}, {100000, "1,000"}, {1200000, "12,000"}, {123456789, "1,234,567.89"}};
  for (const auto& [cents, text] : amounts) EXPECT_EQ(sms::shillings(cents), text);

  sms::Debtor small{12, "B", "", "", 2, "West", 50000, 0};
  const std::int64_t critical = 2000000;
  struct Row {
    const char* group;
    bool amina, small;
  } rows[] = {{"all_arrears", true, true}, {"critical", false, false}, {"form4", true, false}, {"partial", true, false}};
  for (const auto& r : rows) {
    const auto* g = sms::findGroup(r.group);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->member(amina, critical), r.amina) << r.group;
    EXPECT_EQ(g->member(small, critical), r.small) << r.group;
  }
  // With the threshold equal to Amina's 1250050, she counts as critical, so reaching the bound is
  // enough.
  EXPECT_TRUE(sms::findGroup("critical")->member(amina, 1250050));
  EXPECT_EQ(sms::findGroup("form5"), nullptr);
}

// ---- notifications, meetings, notices ----

using Messaging = PrincipalSuite;

TEST_F(Messaging, BroadcastsAreReadAndClearedPerUser) {
  auto teacher = srv().signedIn(kTeacher);
  auto created = dataOf(principal().doJSON("POST", "/edu/api/v1/notifications",
                                           json::value{{"title", "Staff briefing at 4pm"}, {"type", "info"}, {"user_id", 0}}));
  const auto id = created.at("id").as_int64();
  auto find = [&](api::Client& c) -> std::optional<json::object> {
    auto list = dataOf(c.get("/edu/api/v1/notifications"));
    for (const auto& n : list.as_array())
      if (n.at("id").as_int64() == id) return n.as_object();
    return std::nullopt;
  };
  ASSERT_EQ(errorText(principal().doJSON("POST", fmt::format("/edu/api/v1/notifications/{}/read", id))), "");
  EXPECT_EQ(find(principal())->at("is_read"), true);
  // The principal's read mark does not show for the teacher, so read state is kept per user for
  // the same broadcast.
  EXPECT_EQ(find(*teacher)->at("is_read"), false);
  // Clear read removes only what this user has read.
  ASSERT_EQ(errorText(principal().del("/edu/api/v1/notifications")), "");
  EXPECT_FALSE(find(principal()));
  EXPECT_TRUE(find(*teacher));
  auto left = dataOf(principal().get("/edu/api/v1/notifications"));
  // After clearing, only unread notifications remain for the principal.
  for (const auto& n : left.as_array()) EXPECT_EQ(n.at("is_read"), false);
  // Deleting a broadcast is per user too.
  ASSERT_EQ(errorText(teacher->del(fmt::format("/edu/api/v1/notifications/{}", id))), "");
  EXPECT_FALSE(find(*teacher));
  // A second delete of the same broadcast finds nothing for this user.
  EXPECT_EQ(errorText(teacher->del(fmt::format("/edu/api/v1/notifications/{}", id))), "[not_found] No such notification");

  // A broadcast needs create on "notification"; a note to one colleague does not.
  EXPECT_EQ(errorText(teacher->doJSON("POST", "/edu/api/v1/notifications", json::value{{"title", "All of you"}, {"user_id", 0}})),
            "[forbidden] You do not have permission to create notification");
  // The teacher may address one colleague, but a javascript: link is refused.
  EXPECT_EQ(errorText(teacher->doJSON("POST", "/edu/api/v1/notifications",
                                      json::value{{"title", "Hi"}, {"user_id", 2}, {"link", "javascript:alert(1)"}})),
            kInvalid + "(link: must be a path of the app or an http(s) address)");
}

TEST_F(Messaging, MeetingRules) {
  auto create = [&](json::value body) { return principal().doJSON("POST", "/edu/api/v1/meetings", body); };
  json::object good{{"title", "Staff Meeting — Week 4"}, {"meeting_type", "staff"}, {"date", "2026-03-04"},
                    {"start_time", "08:00"}, {"end_time", "10:00"}};
  struct Bad {
    const char* key;
    json::value value;
    std::string error;
  } bads[] = {
      {"title", "  ", kInvalid + "(title: is required)"},
      {"meeting_type", "picnic", kInvalid + "(meeting_type: must be one of: staff, board, parent, department)"},
      {"date", "2026-02-30", kInvalid + "(date: must be a real date written YYYY-MM-DD)"},
      {"date", "", kInvalid + "(date: is required)"},
      {"end_time", "07:30", kInvalid + "(end_time: must be after the start time)"},
      {"start_time", "25:00", kInvalid + "(start_time: must be a time written HH:MM)"},
  };
  // Each row copies the valid meeting and replaces one field, so every error comes from that field
  // alone.
  for (const auto& b : bads) {
    json::object body = good;
    body[b.key] = b.value;
    EXPECT_EQ(errorText(create(body)), b.error) << b.key;
  }
  auto meeting = dataOf(create(good));
  EXPECT_EQ(meeting.at("status"), "scheduled");
  const auto id = meeting.at("id").as_int64();
  // Recording minutes moves the meeting to held and records who wrote them.
  auto held = dataOf(principal().doJSON("POST", fmt::format("/edu/api/v1/meetings/{}/minutes", id),
                                        json::value{{"attendees", "A, B"}, {"minutes", "Adopted"}, {"action_points", "Act"}}));
  EXPECT_EQ(held.at("status"), "held");
  EXPECT_GT(held.at("recorded_by").as_int64(), 0);
  // Once a meeting is held it can no longer be cancelled.
  EXPECT_EQ(errorText(principal().doJSON("POST", fmt::format("/edu/api/v1/meetings/{}/status", id), json::value{{"status", "cancelled"}})),
            "[conflict] Only a scheduled meeting can be cancelled");
  // Both filters apply together; every row returned must be held, and the new meeting must be
  // among them.
  auto filtered = dataOf(principal().get("/edu/api/v1/meetings", api::Query{{"type", "staff"}, {"status", "held"}}));
  bool found = false;
  for (const auto& m : filtered.at("meetings").as_array()) {
    EXPECT_EQ(m.at("status"), "held");
    found = found || m.at("id").as_int64() == id;
  }
  EXPECT_TRUE(found);
}

TEST_F(Messaging, NoticeRules) {
  auto teacher = srv().signedIn(kTeacher);
  auto clerk = srv().signedIn(kClerk);
  json::object body{{"title", "Mock Timetable"}, {"category", "knec"}, {"status", "published"}, {"pinned", false},
                    {"source_url", "https://www.knec.ac.ke/mocks"}, {"audience", "schools"}};
  // The refusal names the "create academic" permission, which the clerk lacks and the teacher has.
  EXPECT_EQ(errorText(clerk->doJSON("POST", "/edu/api/v1/notices", body)), "[forbidden] You do not have permission to create academic");
  auto made = dataOf(teacher->doJSON("POST", "/edu/api/v1/notices", body));
  // The slug comes from the title, lower-cased, with the space replaced by a dash.
  EXPECT_EQ(made.at("slug"), "mock-timetable");
  EXPECT_TRUE(made.at("published_at").is_string());
  body["status"] = "draft";
  auto draft = dataOf(teacher->doJSON("POST", "/edu/api/v1/notices", body));
  EXPECT_TRUE(draft.at("published_at").is_null());
  // The second notice with the same title gets a different slug; as a draft, it has no publish
  // time.
  EXPECT_NE(draft.at("slug"), "mock-timetable");
  for (auto [key, value, error] : {std::tuple{"source_url", "javascript:alert(1)", "(source_url: must be an http or https address)"},
                                   std::tuple{"category", "gossip", "(category: must be one of: knec, kicd, moe, tsc, general)"},
                                   std::tuple{"audience", "everyone", "(audience: must be one of: both, public, schools)"},
                                   std::tuple{"title", "", "(title: is required)"}}) {
    // Each bad copy starts from the draft body and changes one field.
    json::object bad = body;
    bad[key] = value;
    EXPECT_EQ(errorText(teacher->doJSON("POST", "/edu/api/v1/notices", bad)), kInvalid + error);
  }
  // Pinned first, then newest; a category filters; anyone signed in may list.
  auto list = dataOf(clerk->get("/edu/api/v1/notices")).as_array();
  ASSERT_GE(list.size(), 3u);
  // Both notices made here are unpinned, so the pinned first row comes from data the suite starts
  // with.
  EXPECT_EQ(list[0].at("pinned"), true);
  auto knec = dataOf(clerk->get("/edu/api/v1/notices", api::Query{{"category", "knec"}}));
  for (const auto& n : knec.as_array())
    EXPECT_EQ(n.at("category"), "knec");
}

}  // namespace
}  // namespace corvalen::server::testing
