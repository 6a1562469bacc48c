// The SMS centre, notices, notifications and meetings.
#include "area_calls.hpp"

namespace corvalen::testing {
namespace {

using MessagingCalls = AreaCalls;

// The SMS centre methods either hand the server's data on as one fixed-shape record or drop it.
// The overview and message list come back whole, while SendBulkSMS and UpdateSMSConfig yield null,
// dropping data such as campaign_id 9. A failed envelope with status 400 becomes the string
// "error: [code] message", here "[invalid_field] The message template is empty".
TEST_F(MessagingCalls, SmsCentre) {
  // Every key the result carries is present here, so the expected output is the reply text itself;
  // the masked api_key is passed on exactly as received.
  const std::string overview = R"({"balance":4250.5,"sent":120,"remaining":2833,"recipients":42,"total_arrears":512000.0,
    "estimated_cost":63.0,"delivery_rate":87.5,"config":{"provider":"twilio","api_key":"********","modem_baud":9600},
    "recent_logs":[{"id":7,"CreatedAt":"2026-03-02T08:00:00Z","segment":"form4","tone":"firm","template":"Dear {guardian_name}",
    "provider":"twilio","recipients":8,"queued":0,"sent":2,"delivered":5,"failed":1,"unknown":0,"cost":12.0,"status":"complete"}]})";
  // A failed message, with its gateway reason and attempt count, passes through the list call
  // unchanged.
  const std::string messages = R"([{"id":3,"phone":"+254712345678","student_id":11,"student_name":"Amina Otieno",
    "state":"failed","gateway_id":"SM1","cost":0.0,"reason":"undelivered: error 30003","updated_at":"2026-03-02T08:01:00Z","attempts":1}])";
  // The same text serves as the single argument and as the expected body, so the campaign object
  // is sent without reshaping.
  const std::string campaign = R"({"segment":"all_arrears","tone":"polite","template":"Dear {guardian_name}"})";
  // As with the campaign, the config argument and the PUT body are identical.
  const std::string config = R"({"provider":"local_sim","modem_port":"/dev/ttyUSB0","modem_baud":115200})";
  // Each row gives, in order: the method name, the JSON argument array, the expected request line,
  // the expected body (empty when none), the scripted server reply, the expected result, and
  // optionally the status and the signed-in session.
  const Call calls[] = {
      {"GetSMSOverview", "[]", "GET /edu/api/v1/sms", "", ok(overview), overview},
      // Keys the record does not carry are not handed on; missing ones read as zero.
      {"GetSMSOverview", "[]", "GET /edu/api/v1/sms", "", ok(R"({"balance":1.5,"extra":true})"),
       R"({"balance":1.5,"sent":0,"remaining":0,"recipients":0,"total_arrears":0.0,"estimated_cost":0.0,"delivery_rate":0.0,"config":null,"recent_logs":[]})"},
      {"SendBulkSMS", "[" + campaign + "]", "POST /edu/api/v1/sms/send", campaign, ok(R"({"campaign_id":9})"), "null"},
      {"SendBulkSMS", "[" + campaign + "]", "POST /edu/api/v1/sms/send", campaign,
       R"({"success":false,"error":{"code":"invalid_field","message":"The message template is empty"}})",
       "error: [invalid_field] The message template is empty", 400},
      {"UpdateSMSConfig", "[" + config + "]", "PUT /edu/api/v1/sms/config", config, ok("{}"), "null"},
      {"ListSMSCampaignMessages", "[7]", "GET /edu/api/v1/sms/campaigns/7/messages", "", ok(messages), messages},
      {"RetryFailedSMS", "[7]", "POST /edu/api/v1/sms/campaigns/7/retry", "", ok(R"({"requeued":2})"), R"({"requeued":2})"},
      // Nothing waits for the modem: no port is touched, nothing is reported.
      {"SendNextSMSViaModem", "[]", "POST /edu/api/v1/sms/modem/next", "", ok(R"({"id":0,"waiting":0})"),
       R"({"id":0,"phone":"","state":"","reason":"","waiting":0})"},
  };
  // Rows are checked one by one in table order, each against its own scripted reply.
  for (const Call& call : calls) check(call);
}

// ListNotices maps "all" and the empty string to no query and any other value to ?category=, and
// it reads a null list as []. Its errors carry their own prefixes: "fetching notices:" before a
// coded server error, and "decoding notices:" when an object arrives instead of a list. A failed
// envelope with no error object reads as "API error: unknown".
TEST_F(MessagingCalls, NoticesReadTheEnvelopeThemselves) {
  // published_at is null here and comes back as null, so the record keeps the null rather than
  // filling in a date.
  const std::string notice = R"({"id":4,"school_id":1,"title":"KCSE Registration","slug":"kcse-registration","summary":"s",
    "body":"<p>b</p>","category":"knec","source":"KNEC","source_url":"https://www.knec.ac.ke","pinned":true,"published_at":null})";
  // The request carries audience and status, which the returned notice lacks, and still goes out
  // exactly as given.
  const std::string request = R"({"title":"KCSE Registration","summary":"s","body":"<p>b</p>","category":"knec",
    "source":"KNEC","source_url":"https://www.knec.ac.ke","audience":"both","status":"draft","pinned":true})";
  const Call calls[] = {
      {"ListNotices", R"(["all"])", "GET /edu/api/v1/notices", "", ok("[" + notice + "]"), "[" + notice + "]"},
      {"ListNotices", R"([""])", "GET /edu/api/v1/notices", "", ok("null"), "[]"},
      {"ListNotices", R"(["kicd"])", "GET /edu/api/v1/notices?category=kicd", "", ok("[]"), "[]"},
      {"ListNotices", R"(["knec"])", "GET /edu/api/v1/notices?category=knec", "", ok(R"({"id":1})"),
       "error: decoding notices: json: cannot decode object into list"},
      {"ListNotices", R"(["all"])", "GET /edu/api/v1/notices", "",
       R"({"success":false,"error":{"code":"unauthorized","message":"Sign in first"}})",
       "error: fetching notices: [unauthorized] Sign in first", 401},
      {"ListNotices", R"(["all"])", "GET /edu/api/v1/notices", "", R"({"success":false})", "error: API error: unknown"},
      {"CreateNotice", "[" + request + "]", "POST /edu/api/v1/notices", request, ok(notice), notice},
      {"CreateNotice", "[" + request + "]", "POST /edu/api/v1/notices", request, ok("[]"),
       "error: decoding notice: json: cannot decode list into object"},
      // No gate: the clerk, who may only see the dashboard, still reaches the server.
      {"ListNotices", R"(["all"])", "GET /edu/api/v1/notices", "", ok("[]"), "[]", 200, kClerk},
  };
  for (const Call& call : calls) check(call);
}

// Calls that take an id put it in the path and send no body, and the mark and delete calls return
// null. The note fixture comes back unchanged from both the list and the create call.
TEST_F(MessagingCalls, Notifications) {
  // user_id 0 and an empty link are kept in the output as they are, not dropped.
  const std::string note = R"({"id":5,"school_id":1,"user_id":0,"title":"Term dates","message":"m","type":"info",
    "is_read":false,"link":"","created_at":"2026-03-02T08:00:00Z"})";
  const std::string create = R"({"title":"Term dates","message":"m","type":"info","link":"","user_id":0})";
  const Call calls[] = {
      {"ListNotifications", "[]", "GET /edu/api/v1/notifications", "", ok("[" + note + "]"), "[" + note + "]"},
      {"CreateNotification", "[" + create + "]", "POST /edu/api/v1/notifications", create, ok(note), note},
      {"MarkNotificationRead", "[5]", "POST /edu/api/v1/notifications/5/read", "", ok("null"), "null"},
      {"MarkAllNotificationsRead", "[]", "POST /edu/api/v1/notifications/read-all", "", ok("null"), "null"},
      {"DeleteNotification", "[5]", "DELETE /edu/api/v1/notifications/5", "", ok("null"), "null"},
      {"DeleteAllNotifications", "[]", "DELETE /edu/api/v1/notifications", "", ok("null"), "null"},
      // Only the list is gated: the others reach the server for anyone.
      {"MarkNotificationRead", "[5]", "POST /edu/api/v1/notifications/5/read", "", ok("null"), "null", 200, kClerk},
      {"DeleteAllNotifications", "[]", "DELETE /edu/api/v1/notifications", "", ok("null"), "null", 200, kClerk},
  };
  for (const Call& call : calls) check(call);
}

// ListMeetings takes the type and then the status. Empty strings add no query, and the query keys
// come out in name order, so ["board","held"] becomes ?status=held&type=board.
// RecordMeetingMinutes puts the id in the path and turns its last three positional arguments into
// attendees, minutes and action_points in the body.
TEST_F(MessagingCalls, Meetings) {
  const std::string meeting = R"({"id":3,"title":"Staff Meeting","meeting_type":"staff","date":"2026-03-04",
    "start_time":"08:00","end_time":"10:00","venue":"Staff Room","chair":"Principal","agenda":"1. Dates","minutes":"",
    "action_points":"","attendees":"","status":"scheduled","recorded_by":0})";
  // A partial body is sent as given; the caller receives the server's full meeting.
  const std::string body = R"({"title":"Staff Meeting","meeting_type":"staff","date":"2026-03-04"})";
  const Call calls[] = {
      {"ListMeetings", R"(["",""])", "GET /edu/api/v1/meetings", "", ok(R"({"meetings":[)" + meeting + "]}"),
       R"({"meetings":[)" + meeting + "]}"},
      {"ListMeetings", R"(["board","held"])", "GET /edu/api/v1/meetings?status=held&type=board", "",
       ok(R"({"meetings":[]})"), R"({"meetings":[]})"},
      {"CreateMeeting", "[" + body + "]", "POST /edu/api/v1/meetings", body, ok(meeting), meeting},
      {"RecordMeetingMinutes", R"([3,"A, B","Adopted","Submit schemes"])", "POST /edu/api/v1/meetings/3/minutes",
       R"({"attendees":"A, B","minutes":"Adopted","action_points":"Submit schemes"})", ok(meeting), meeting},
      {"UpdateMeetingStatus", R"([3,"cancelled"])", "POST /edu/api/v1/meetings/3/status", R"({"status":"cancelled"})",
       ok(meeting), meeting},
      {"UpdateMeetingStatus", R"([3,"cancelled"])", "POST /edu/api/v1/meetings/3/status", R"({"status":"cancelled"})",
       R"({"success":false,"error":{"code":"conflict","message":"Only a scheduled meeting can be cancelled"}})",
       "error: [conflict] Only a scheduled meeting can be cancelled", 409},
  };
  for (const Call& call : calls) check(call);
}

// Each row names a method, arguments of the right shape, and the module/action permission that
// checkGate expects the call to require.
TEST_F(MessagingCalls, Gates) {
  const std::string gates[][3] = {
      {"GetSMSOverview", "[]", "sms/view"},
      {"SendBulkSMS", "[{}]", "sms/edit"},
      {"UpdateSMSConfig", "[{}]", "sms/edit"},
      {"ListSMSCampaignMessages", "[1]", "sms/view"},
      {"RetryFailedSMS", "[1]", "sms/edit"},
      {"SendNextSMSViaModem", "[]", "sms/edit"},
      {"ListMeetings", R"(["",""])", "meetings/view"},
      {"CreateMeeting", "[{}]", "meetings/create"},
      {"RecordMeetingMinutes", R"([1,"","",""])", "meetings/edit"},
      {"UpdateMeetingStatus", R"([1,"held"])", "meetings/edit"},
  };
  for (const auto& [method, args, gate] : gates) checkGate(method, args, gate);
  // The clerk may see the dashboard; a user who may only see the SMS centre may not list notifications.
  const std::string smsOnly = R"({"success":true,"data":{"staff":{"id":8,"name":"Sam Sms","role":"sms"},"is_owner":false,
    "permissions":[{"module":"sms","can_view":true}]}})";
  // With a session holding only SMS view permission, no request line or reply is scripted, and the
  // result is a permission-denied error naming dashboard/view. The 200 is filled in only to reach
  // the session column.
  check({"ListNotifications", "[]", "", "", "", "error: permission denied: dashboard/view", 200, smsOnly});
}

}  // namespace
}  // namespace corvalen::testing
