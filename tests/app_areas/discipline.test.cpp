// Discipline cases and merits.
#include "area_calls.hpp"

namespace corvalen::testing {
namespace {

using DisciplineCalls = AreaCalls;

// A full case record as the server returns it; the first list row expects it back key for key, so
// every field must round-trip unchanged.
const std::string kCase = R"({"id":5,"student_id":14,"type":"Suspension","category":"discipline","severity":"high",
  "incident_date":"2025-03-04T00:00:00Z","description":"Fighting","action_taken":"Sent home","term":1,"year":2025,
  "resolved":true,"resolved_at":"2025-03-10T09:00:00Z","resolved_by":1,"guardian_notified":true,
  "created_at":"2025-03-04T10:00:00Z"})";

// What the typed request sends for a case logged from the register: no term,
// no year, and no "resolved" key unless the case was settled on the spot.
const std::string kLogged = R"({"student_id":14,"category":"discipline","type":"Warning","severity":"low",
  "description":"Late","incident_date":"2025-03-04","action_taken":"Talked to","term":0,"year":0})";

TEST_F(DisciplineCalls, Cases) {
  // A student id of 0 adds no query while 14 adds student_id=14, and the sparse reply comes back
  // with missing keys as empty strings, zeros and false, its null resolved_at as an empty string.
  // The second create cuts kLogged's closing brace to append resolved. A term given as text fails
  // decoding before any request, and the 422 reply reaches the page as the bracketed code followed
  // by the message. Deleting with a 204 reply and no body still returns null.
  const Call calls[] = {
      {"ListDisciplineCases", "[0]", "GET /edu/api/v1/students/discipline", "", ok("[" + kCase + "]"),
       "[" + kCase + "]"},
      {"ListDisciplineCases", "[14]", "GET /edu/api/v1/students/discipline?student_id=14", "",
       ok(R"([{"id":6,"student_id":14,"resolved_at":null}])"),
       R"([{"id":6,"student_id":14,"type":"","category":"","severity":"","incident_date":"","description":"",
            "action_taken":"","term":0,"year":0,"resolved":false,"resolved_at":"","resolved_by":0,
            "guardian_notified":false,"created_at":""}])"},
      // Keys beyond the request record are dropped before the request.
      {"CreateDisciplineCase",
       R"([{"student_id":14,"category":"discipline","type":"Warning","severity":"low","description":"Late",
            "incident_date":"2025-03-04","action_taken":"Talked to","student_name":"Amani"}])",
       "POST /edu/api/v1/students/discipline", kLogged, ok(R"({"id":7})"), "null"},
      {"CreateDisciplineCase",
       R"([{"student_id":14,"category":"discipline","type":"Warning","severity":"low","description":"Late",
            "incident_date":"2025-03-04","action_taken":"Talked to","resolved":true}])",
       "POST /edu/api/v1/students/discipline", kLogged.substr(0, kLogged.size() - 1) + R"(,"resolved":true})",
       ok(R"({"id":7})"), "null"},
      {"CreateDisciplineCase", R"([{"student_id":14,"term":"2"}])", "", "", "",
       "error: CreateDisciplineCase: argument 1: json: cannot decode text into integer (at term)"},
      {"UpdateDisciplineCase",
       R"([5,{"student_id":14,"category":"merit","type":"Commendation","severity":"low","description":"Clean-up",
              "incident_date":"2025-05-02","action_taken":"","term":2,"year":2025}])",
       "PUT /edu/api/v1/students/discipline/5",
       R"({"student_id":14,"category":"merit","type":"Commendation","severity":"low","description":"Clean-up",
           "incident_date":"2025-05-02","action_taken":"","term":2,"year":2025})",
       ok("null"), "null"},
      {"ResolveDisciplineCase", "[5]", "POST /edu/api/v1/students/discipline/5/resolve", "", ok("null"), "null"},
      {"NotifyGuardian", "[5]", "POST /edu/api/v1/students/discipline/5/notify-guardian", "",
       ok(R"({"message_id":31})"), "null"},
      {"NotifyGuardian", "[5]", "POST /edu/api/v1/students/discipline/5/notify-guardian", "",
       R"({"success":false,"error":{"code":"NO_GUARDIAN_PHONE","message":"The guardian has no phone number"}})",
       "error: [NO_GUARDIAN_PHONE] The guardian has no phone number", 422},
      {"DeleteDisciplineCase", "[5]", "DELETE /edu/api/v1/students/discipline/5", "", "", "null", 204},
  };
  // An ASSERT failing inside check() returns from that call only, so the loop still runs the rows
  // after it, and each row resets both replies first.
  for (const Call& call : calls) check(call);
}

// Every discipline method listed here is gated by a students permission the clerk lacks, and the
// expected error names the module and action.
TEST_F(DisciplineCalls, Gates) {
  // Listing needs students/view, creating students/create and deleting students/delete, while
  // updating, resolving and notifying a guardian all need students/edit.
  const std::string gates[][3] = {
      {"ListDisciplineCases", "[0]", "students/view"},     {"CreateDisciplineCase", "[{}]", "students/create"},
      {"UpdateDisciplineCase", "[1,{}]", "students/edit"}, {"ResolveDisciplineCase", "[1]", "students/edit"},
      {"DeleteDisciplineCase", "[1]", "students/delete"},  {"NotifyGuardian", "[1]", "students/edit"},
  };
  // Each triple becomes a clerk call that must send nothing and fail with the permission-denied
  // text for that gate.
  for (const auto& [method, args, gate] : gates) checkGate(method, args, gate);
}

}  // namespace
}  // namespace corvalen::testing
