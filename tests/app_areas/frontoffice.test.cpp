// Admissions, transfers, the QR lookup, the global search and the dashboard.
#include "area_calls.hpp"

namespace corvalen::testing {
namespace {

using FrontOfficeCalls = AreaCalls;

// A reviewed application with every key set; the list and get rows expect it back key for key.
const std::string kApplication = R"({"id":3,"name":"Imani Koech","dob":"2012-03-09T00:00:00Z","gender":"F",
  "form":1,"guardian_name":"Ruth Koech","status":"accepted","reviewed_by":2,"review_notes":"Good",
  "applied_at":"2026-01-10T08:00:00Z","reviewed_at":"2026-01-12T09:30:00Z"})";
// Keys the server leaves out stay out of the page's record too.
const std::string kBare = R"({"id":4,"name":"Baraka","form":2,"status":"pending","applied_at":"2026-01-10T08:00:00Z"})";
// A completed stream change within one form; listing, getting and creating all expect it back
// unchanged.
const std::string kTransfer = R"({"id":7,"student_id":14,"student_name":"Amani","from_form":2,"to_form":2,
  "from_stream":"East","to_stream":"West","reason":"Parent's request","transfer_type":"stream_change",
  "status":"completed","transferred_by":2,"created_at":"2026-02-01T10:00:00Z"})";

// Creates answer with 201 in some rows and 200 in others, and the method must take both as
// success.
TEST_F(FrontOfficeCalls, Admissions) {
  // Status all and an empty status both send no query, and a null or missing applications list
  // becomes an empty one with every status count filled as zero. Create drops the empty county
  // from its body, and a date without a time fails decoding before sending. A review with empty
  // notes sends only the status, and a review always returns null here. Enrolling with an empty
  // admission number posts an empty object, otherwise the number alone.
  const Call calls[] = {
      {"ListAdmissions", R"(["all"])", "GET /edu/api/v1/admissions", "",
       ok(R"({"applications":[)" + kApplication + "," + kBare + R"(],"counts":{"pending":1,"accepted":1,"total":2}})"),
       R"({"applications":[)" + kApplication + "," + kBare +
           R"(],"counts":{"pending":1,"accepted":1,"rejected":0,"enrolled":0,"waitlisted":0,"total":2}})"},
      {"ListAdmissions", R"([""])", "GET /edu/api/v1/admissions", "", ok(R"({"applications":null})"),
       R"({"applications":[],"counts":{"pending":0,"accepted":0,"rejected":0,"enrolled":0,"waitlisted":0,"total":0}})"},
      {"ListAdmissions", R"(["pending"])", "GET /edu/api/v1/admissions?status=pending", "", ok("{}"),
       R"({"applications":[],"counts":{"pending":0,"accepted":0,"rejected":0,"enrolled":0,"waitlisted":0,"total":0}})"},
      {"GetAdmission", "[3]", "GET /edu/api/v1/admissions/3", "", ok(kApplication), kApplication},
      // No date of birth: no "dob" key; a date: the timestamp as written.
      {"CreateAdmission", R"([{"name":"Baraka","form":2,"county":""}])", "POST /edu/api/v1/admissions",
       R"({"name":"Baraka","form":2})", ok(kBare), kBare, 201},
      {"CreateAdmission", R"([{"name":"Imani","dob":"2012-03-09T00:00:00.000Z","form":1,"phone":"0711"}])",
       "POST /edu/api/v1/admissions", R"({"name":"Imani","dob":"2012-03-09T00:00:00.000Z","form":1,"phone":"0711"})",
       ok(kBare), kBare},
      {"CreateAdmission", R"([{"name":"Imani","dob":"2012-03-09","form":1}])", "", "", "",
       "error: CreateAdmission: argument 1: json: \"2012-03-09\" is not an RFC 3339 timestamp (at dob)"},
      {"UpdateAdmission", R"([4,{"name":"Baraka O.","form":3,"gender":"M"}])", "PUT /edu/api/v1/admissions/4",
       R"({"name":"Baraka O.","gender":"M","form":3})", ok(kBare), kBare},
      {"ReviewAdmission", R"([3,{"status":"accepted","review_notes":"Good"}])", "POST /edu/api/v1/admissions/3/review",
       R"({"status":"accepted","review_notes":"Good"})", ok(kApplication), "null"},
      {"ReviewAdmission", R"([3,{"status":"rejected","review_notes":""}])", "POST /edu/api/v1/admissions/3/review",
       R"({"status":"rejected"})", ok("null"), "null"},
      {"ReviewAdmission", R"([3,{"status":"accepted"}])", "POST /edu/api/v1/admissions/3/review",
       R"({"status":"accepted"})",
       R"({"success":false,"error":{"code":"conflict","message":"The application is enrolled; only a pending or waitlisted application can be reviewed"}})",
       "error: [conflict] The application is enrolled; only a pending or waitlisted application can be reviewed", 409},
      {"EnrollAdmission", R"([3,""])", "POST /edu/api/v1/admissions/3/enroll", "{}",
       ok(R"({"student_id":301,"admission_number":"4400"})"), R"({"student_id":301,"admission_number":"4400"})"},
      {"EnrollAdmission", R"([3,"ADM/26/9"])", "POST /edu/api/v1/admissions/3/enroll",
       R"({"admission_number":"ADM/26/9"})", ok(R"({"student_id":302,"admission_number":"ADM/26/9"})"),
       R"({"student_id":302,"admission_number":"ADM/26/9"})"},
  };
  // check() sets me_ to the row's user, the owner by default, so every row here passes its gate.
  for (const Call& call : calls) check(call);
}

// Transfers from listing through creation to completion.
TEST_F(FrontOfficeCalls, Transfers) {
  // Status handling matches admissions: all and empty send no query, and a null list reads as
  // empty. A negative student id is refused before sending because the field is unsigned.
  // Completing returns null to the page whatever the reply holds.
  const Call calls[] = {
      {"ListTransfers", R"(["all"])", "GET /edu/api/v1/transfers", "", ok(R"({"transfers":[)" + kTransfer + "]}"),
       R"({"transfers":[)" + kTransfer + "]}"},
      {"ListTransfers", R"([""])", "GET /edu/api/v1/transfers", "", ok(R"({"transfers":null})"), R"({"transfers":[]})"},
      {"ListTransfers", R"(["pending"])", "GET /edu/api/v1/transfers?status=pending", "", ok(R"({"transfers":[]})"),
       R"({"transfers":[]})"},
      {"GetTransfer", "[7]", "GET /edu/api/v1/transfers/7", "", ok(kTransfer), kTransfer},
      // "New Form" left empty travels as 0; every key is sent.
      {"CreateTransfer", R"([{"student_id":14,"to_form":0,"to_stream":"West","reason":"","transfer_type":"stream_change"}])",
       "POST /edu/api/v1/transfers",
       R"({"student_id":14,"to_form":0,"to_stream":"West","reason":"","transfer_type":"stream_change"})",
       ok(kTransfer), kTransfer, 201},
      {"CreateTransfer", R"([{"student_id":-1}])", "", "", "",
       "error: CreateTransfer: argument 1: json: number -1 does not fit unsigned integer (at student_id)"},
      {"CompleteTransfer", "[7]", "POST /edu/api/v1/transfers/7/complete", "", ok(kTransfer), "null"},
  };
  for (const Call& call : calls) check(call);
}

// Query text is escaped per method: the global search turns a space into + and & into %26, and an
// empty query still sends q=.
TEST_F(FrontOfficeCalls, LookupSearchAndDashboard) {
  // A found lookup record returned unchanged; an empty code still sends q= and a not-found reply
  // passes through as is.
  const std::string found = R"({"found":true,"type":"Student","name":"Amani","detail":"Form 2 East","qr":"STU-000014"})";
  // Search hits grouped by kind, each with a label, route and query, passed through unchanged.
  const std::string hits = R"({"students":[{"id":14,"label":"Amani","route":"/students","query":"4100"}],"staff":[]})";
  // A dashboard reply mixing zeros, a null feed and a list held as text; the page gets it back
  // unchanged, and a null dashboard comes back as null.
  const std::string dashboard = R"({"school":{"id":1},"student_count":300,"teacher_count":12,"staff_count":20,
    "total_slots":0,"at_risk_count":7,"fee_expected":0.0,"fee_collected":0.0,"fee_outstanding":0.0,"collection_rate":0.0,
    "low_stock_items":[],"subj_perfs":[{"subject_name":"Biology","avg_marks":61.5,"color":"#3B82F6"}],
    "live_allocs":"[]","feed":null,"is_after_hours":false})";
  const Call calls[] = {
      {"QRLookup", R"([""])", "GET /edu/api/v1/qr-lookup?q=", "", ok(R"({"found":false})"), R"({"found":false})"},
      {"QRLookup", R"(["STU-000014"])", "GET /edu/api/v1/qr-lookup?q=STU-000014", "", ok(found), found},
      {"GlobalSearch", R"([""])", "GET /edu/api/v1/search?q=", "", ok("{}"), "{}"},
      {"GlobalSearch", R"(["a b&c"])", "GET /edu/api/v1/search?q=a+b%26c", "", ok(hits), hits},
      {"GetDashboard", "[]", "GET /edu/api/v1/dashboard", "", ok(dashboard), dashboard},
      {"GetDashboard", "[]", "GET /edu/api/v1/dashboard", "", ok("null"), "null"},
  };
  for (const Call& call : calls) check(call);
}

// Admissions, transfers and the lookup use students gates: reads need view, creating an admission
// or enrolling needs create, and the rest need edit.
TEST_F(FrontOfficeCalls, Gates) {
  const std::string gates[][3] = {
      {"ListAdmissions", R"(["all"])", "students/view"},    {"GetAdmission", "[1]", "students/view"},
      {"CreateAdmission", "[{}]", "students/create"},       {"UpdateAdmission", "[1,{}]", "students/edit"},
      {"ReviewAdmission", "[1,{}]", "students/edit"},       {"EnrollAdmission", R"([1,""])", "students/create"},
      {"ListTransfers", R"(["all"])", "students/view"},     {"GetTransfer", "[1]", "students/view"},
      {"CreateTransfer", "[{}]", "students/edit"},          {"CompleteTransfer", "[1]", "students/edit"},
      {"QRLookup", R"(["x"])", "students/view"},
  };
  // The second user holds students/view but not dashboard/view, so search and the dashboard are
  // refused and send nothing.
  for (const auto& [method, args, gate] : gates) checkGate(method, args, gate);
  // A user without dashboard/view may neither search nor load the dashboard.
  const std::string noDashboard =
      R"({"success":true,"data":{"staff":{"id":9,"name":"Peter Clerk","role":"clerk"},"is_owner":false,
          "permissions":[{"module":"students","can_view":true}]}})";
  // Only GlobalSearch takes a query argument; the dashboard call takes an empty list.
  for (const char* method : {"GlobalSearch", "GetDashboard"})
    check({method, std::string(method) == "GlobalSearch" ? R"(["ma"])" : "[]", "", "", "",
           "error: permission denied: dashboard/view", 200, noDashboard});
}

}  // namespace
}  // namespace corvalen::testing
