// The front office on the server: identifiers and the QR lookup, admissions,
// transfers, the global search and the dashboard.
#include <fmt/format.h>
#include <map>

#include "api/admissions.hpp"
#include "api/auth.hpp"
#include "api/dashboard.hpp"
#include "api/students.hpp"
#include "api/transfers.hpp"
#include "areas/performance.hpp"
#include "fixture.hpp"

namespace corvalen::server::testing {
namespace {

namespace json = boost::json;

// The server, the second school and the signed-in principal are shared by every test in this
// suite, so rows one test writes (applications, transfers, students) stay for the tests after it.
// For that reason the checks compare counts taken before and after a step, not fixed totals.
class FrontOffice : public PrincipalSuite {
 protected:
  // A second school beside the demo one, whose people the first must never find.
  static void SetUpTestSuite() {
    // The shared setup runs first so that srv() holds a running server before the second school is
    // added to it.
    PrincipalSuite::SetUpTestSuite();
    // This is done once per suite. The search tests rely on school 2's learners, such as "Rehema",
    // never showing up for school 1.
    srv().addSecondSchool();
  }
  // This calls the QR lookup with the text as the q parameter.
  json::object lookup(const std::string& text) {
    auto reply = principal().get("/edu/api/v1/qr-lookup", api::Query{{"q", text}});
    auto data = dataOf(reply);
    // When the data is not an object, an empty object is returned instead. Indexing it then gives
    // null, so a check such as reply["found"] == true fails rather than throwing.
    return data.is_object() ? data.as_object() : json::object{};
  }
  // The first column of the first row comes back as text, or an empty string when the query
  // returns no row. Use it only for queries that yield a single value.
  std::string column(const std::string& sql) {
    auto conn = srv().server().database().connection();
    db::Query q(*conn, sql);
    return q.next() ? q.text(0) : std::string{};
  }
  // The fallback of -1 when the scalar has no value makes a missing result show up as a mismatch
  // instead of passing as zero.
  std::int64_t count(const std::string& sql) {
    auto conn = srv().server().database().connection();
    return conn->scalar(sql).value_or(-1);
  }
  // A new application, moved on to `status` through the real routes.
  api::AdmissionApplication application(const std::string& status, int form = 1) {
    // The dob carries milliseconds, and the admissions test checks how the server normalises it.
    api::AdmissionCreateRequest body{.name = "Imani Chebet Koech", .dob = corvalen::json::Timestamp{"2012-03-09T00:00:00.000Z"},
                                     .gender = "F", .form = form, .guardian_name = "Mrs. Ruth Koech",
                                     .guardian_phone = "0711 000 111"};
    auto created = api::CreateAdmission(principal(), body);
    EXPECT_TRUE(created) << created.error().message;
    // A pending application needs no further move, so it is returned as created.
    if (status == "pending") return *created;
    // Review cannot set "enrolled" (the moves test shows it is refused), so an enrolled
    // application is first reviewed as accepted and then enrolled.
    const std::string review = status == "enrolled" ? "accepted" : status;
    EXPECT_TRUE(api::ReviewAdmission(principal(), created->id, {review, "ok"}));
    // An empty admission number lets the server pick the next free one.
    if (status == "enrolled") EXPECT_TRUE(api::EnrollAdmission(principal(), created->id, ""));
    // The application is read again so that the returned status reflects every move made above.
    return *api::GetAdmission(principal(), created->id);
  }
  api::Student studentByNumber(const std::string& number) {
    // The search by number can match more than one learner, so the loop keeps only the exact
    // admission number. If none matches, the EXPECT records the failure and a default Student is
    // returned.
    auto found = api::ListStudents(principal(), 1, number, "", "");
    EXPECT_TRUE(found && !found->students.empty()) << number;
    for (const auto& s : found->students)
      if (s.admission_number == number) return s;
    return {};
  }
};

TEST_F(FrontOffice, EveryPersonHasIdentifiersAndNewOnesGetThem) {
  auto conn = srv().server().database().connection();
  // Every student has a QR code, whether it came from the seed or from a later write.
  EXPECT_EQ(conn->scalar("SELECT COUNT(*) FROM students WHERE qr_code = ''"), 0);
  EXPECT_EQ(conn->scalar("SELECT COUNT(*) FROM staff WHERE qr_code = '' OR employee_number = ''"), 0);
  // The comparison returns 1 only when no two staff of school 1 share an employee number.
  EXPECT_EQ(conn->scalar("SELECT COUNT(DISTINCT employee_number) = COUNT(*) FROM staff WHERE school_id = 1"), 1);

  // substr from position 5 skips the four-character "EMP-" prefix, so this is the highest numeric
  // part. For example, if the highest is EMP-0017 the value is 17.
  auto before = conn->scalar("SELECT MAX(CAST(substr(employee_number, 5) AS INTEGER)) FROM staff WHERE school_id = 1");
  // The staff member is added through the seed helper, straight into the database and not through
  // a route.
  auto staffId = seed::addStaff(*conn, 1, "Nuru Wambui", "n.wambui@tumainihills.sc.ke", "", 0, kPassword);
  db::Query staff(*conn, "SELECT qr_code, employee_number FROM staff WHERE id = ?");
  staff.bind(1, staffId);
  ASSERT_TRUE(staff.next());
  // A staff QR code is STF- followed by the row id padded to six digits, for example id 42 gives
  // STF-000042.
  EXPECT_EQ(staff.text(0), fmt::format("STF-{:06d}", staffId));
  // The new employee number follows the highest one; after EMP-0017 comes EMP-0018.
  EXPECT_EQ(staff.text(1), fmt::format("EMP-{:04d}", *before + 1));

  // A student created through the HTTP route must also receive a STU- code built from its id.
  auto created = principal().doJSON("POST", "/edu/api/v1/students",
                                    json::object{{"admission_number", "QR-NEW-1"}, {"name", "Amani Tuva"}, {"form", 1}});
  auto id = dataOf(created).as_object().at("id").to_number<std::int64_t>();
  EXPECT_EQ(column(fmt::format("SELECT qr_code FROM students WHERE id = {}", id)), fmt::format("STU-{:06d}", id));
}

TEST_F(FrontOffice, QrLookupMatchesEachIdentifierExactlyInAnyCase) {
  const std::string studentQr = column("SELECT qr_code FROM students WHERE admission_number = '4100'");
  const std::string staffQr = column("SELECT qr_code FROM staff WHERE email = 'teacher@tumainihills.sc.ke'");
  const std::string empNo = column("SELECT employee_number FROM staff WHERE email = 'teacher@tumainihills.sc.ke'");
  // The cases are: the exact student QR code, the same code wrapped in spaces and CRLF, the bare
  // admission number, the staff QR code, and the employee number.
  struct Case {
    std::string text, type, name;
  } cases[] = {
      {studentQr, "Student", "admission 4100"},
      {"  " + studentQr + "\r\n", "Student", "admission 4100"},
      {"4100", "Student", "admission 4100"},
      {staffQr, "Staff", "Mary Akinyi Ouma"},
      {empNo, "Staff", "Mary Akinyi Ouma"},
  };
  // The learner's name is read from the database, so the name column of the student cases serves
  // only as a label.
  const std::string student4100 = column("SELECT name FROM students WHERE admission_number = '4100'");
  for (auto c : cases) {
    // Every case is lowercased before the lookup, so each identifier must match regardless of
    // case.
    for (auto& ch : c.text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    auto reply = lookup(c.text);
    EXPECT_EQ(reply["found"], true) << c.text;
    EXPECT_EQ(reply["type"], c.type.c_str()) << c.text;
    EXPECT_EQ(reply["name"], (c.type == "Student" ? student4100 : c.name).c_str()) << c.text;
    EXPECT_FALSE(reply["detail"].as_string().empty());
    // The reply's qr field is always the stored code in its stored case, whichever identifier
    // found the person.
    EXPECT_EQ(reply["qr"], (c.type == "Student" ? studentQr : staffQr).c_str());
  }
  // For a student, the detail starts with the class; learner 4100 is in Form 4 East.
  EXPECT_EQ(lookup(studentQr)["detail"].as_string().starts_with("Form 4 East"), true);
  // For staff, the detail is the role name, a middle dot, then the employee number.
  EXPECT_EQ(lookup(empNo)["detail"], ("Teacher · " + empNo).c_str());
}

TEST_F(FrontOffice, QrLookupWithoutAMatchAnswersNotFound) {
  // The texts cover empty and blank input, numbers one character longer or shorter than 4100, a
  // bare prefix, and SQL and LIKE wildcards. Each must be answered with found=false, not an error.
  for (std::string text : {"", "   ", "4100x", "410", "B-001", "STU-", "' OR 1=1 --", "%"}) {
    auto reply = principal().get("/edu/api/v1/qr-lookup", api::Query{{"q", text}});
    // The request itself must succeed; only its answer may say that nothing was found.
    ASSERT_TRUE(reply) << text << ": " << reply.error().message;
    EXPECT_EQ(dataOf(reply).as_object().at("found"), false) << text;
  }
}

// ---- admissions ----

TEST_F(FrontOffice, ApplicationsAreRecordedWithCountsOverEveryStatus) {
  auto created = application("pending");
  EXPECT_EQ(created.status, "pending");
  ASSERT_TRUE(created.dob);
  // The millisecond timestamp sent on creation comes back without its fraction.
  EXPECT_EQ(created.dob->text, "2012-03-09T00:00:00Z");
  EXPECT_TRUE(corvalen::json::isRFC3339(created.applied_at.text)) << created.applied_at.text;

  auto all = api::ListAdmissions(principal(), "all");
  // The counts cover every status whatever the filter, so the accepted list reports the same
  // totals as the all list.
  auto accepted = api::ListAdmissions(principal(), "accepted");
  ASSERT_TRUE(all && accepted);
  EXPECT_EQ(all->counts.total, static_cast<std::int64_t>(all->applications.size()));
  EXPECT_EQ(accepted->counts.total, all->counts.total);
  EXPECT_EQ(accepted->counts.pending, all->counts.pending);
  // The five statuses are exhaustive: their counts add up to the total.
  EXPECT_EQ(all->counts.pending + all->counts.accepted + all->counts.rejected + all->counts.waitlisted +
                all->counts.enrolled,
            all->counts.total);
  for (const auto& a : accepted->applications) EXPECT_EQ(a.status, "accepted");

  auto bad = principal().doJSON("POST", "/edu/api/v1/admissions",
                                json::object{{"name", "X"}, {"form", 1}, {"dob", "9 March 2012"}});
  // The invalid_field message ends with the field name and the rule it broke, in parentheses.
  EXPECT_EQ(errorText(bad), kInvalid + "(dob: must be an RFC 3339 timestamp)");
}

TEST_F(FrontOffice, OnlyTheAllowedMovesOfAnApplicationAreTaken) {
  // The edit changes the name and the form, which is enough to tell whether the update went
  // through.
  const api::AdmissionCreateRequest edit{.name = "Imani Koech", .form = 2};
  struct Case {
    std::string from, action, error;
  } cases[] = {
      {"accepted", "review", "[conflict] The application is accepted; only a pending or waitlisted application can be reviewed"},
      {"rejected", "review", "[conflict] The application is rejected; only a pending or waitlisted application can be reviewed"},
      {"enrolled", "review", "[conflict] The application is enrolled; only a pending or waitlisted application can be reviewed"},
      {"waitlisted", "edit", "[conflict] The application is waitlisted; only a pending application can be edited"},
      {"accepted", "edit", "[conflict] The application is accepted; only a pending application can be edited"},
      {"pending", "enroll", "[conflict] The application is pending; only an accepted application can be enrolled"},
      {"waitlisted", "enroll", "[conflict] The application is waitlisted; only an accepted application can be enrolled"},
      {"enrolled", "enroll", "[conflict] The application is enrolled; only an accepted application can be enrolled"},
      {"waitlisted", "review", ""},
      {"pending", "edit", ""},
  };
  // The rules being checked are that review is allowed only from pending or waitlisted, edit only
  // from pending, and enroll only from accepted. An empty expected error means the move must
  // succeed.
  for (const auto& c : cases) {
    auto a = application(c.from);
    // The student count is taken before each move. None of these moves may create a student,
    // including the two that succeed, since both are review or edit.
    const auto students = count("SELECT COUNT(*) FROM students");
    // The lambda gives an empty string on success and the error message otherwise, so one
    // comparison covers both outcomes.
    auto error = [](const auto& reply) { return reply ? std::string{} : reply.error().message; };
    const std::string got = c.action == "review" ? error(api::ReviewAdmission(principal(), a.id, {"accepted", ""}))
                            : c.action == "edit" ? error(api::UpdateAdmission(principal(), a.id, edit))
                                                 : error(api::EnrollAdmission(principal(), a.id, ""));
    EXPECT_EQ(got, c.error) << c.from << " " << c.action;
    // A refused move must leave the application in its original status.
    if (!c.error.empty()) EXPECT_EQ(api::GetAdmission(principal(), a.id)->status, c.from);
    EXPECT_EQ(count("SELECT COUNT(*) FROM students"), students);
  }
  // Review accepts only three outcomes, so asking for "enrolled" is a field error rather than a
  // conflict.
  auto review = api::ReviewAdmission(principal(), application("pending").id, {"enrolled", ""});
  ASSERT_FALSE(review);
  EXPECT_EQ(review.error().message, kInvalid + "(status: must be one of: accepted, rejected, waitlisted)");
}

TEST_F(FrontOffice, EnrolmentMakesExactlyOneStudentUnderAFreeNumber) {
  auto a = application("accepted", 2);
  const auto students = count("SELECT COUNT(*) FROM students");
  const std::string taken = "4100";
  // Asking for an admission number already in use is refused with a conflict. No student is
  // created and the application stays accepted.
  auto refused = api::EnrollAdmission(principal(), a.id, taken);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "[conflict] Admission number 4100 is already taken (admission_number: is already taken)");
  EXPECT_EQ(count("SELECT COUNT(*) FROM students"), students);
  EXPECT_EQ(api::GetAdmission(principal(), a.id)->status, "accepted");

  // This is the size of the smallest active Form 2 stream in school 1, measured before enrolment.
  const auto emptiest = count("SELECT MIN(n) FROM (SELECT COUNT(*) AS n FROM students WHERE form = 2 "
                              "AND school_id = 1 AND is_active = 1 GROUP BY stream)");
  // GLOB '*[^0-9]*' matches any text that contains a non-digit, so NOT keeps only all-digit
  // numbers, leaving out values such as QR-NEW-1 and ADM/2026/77. If the highest remaining number
  // is 4299, the blank number must become 4300.
  const auto next = count("SELECT MAX(CAST(admission_number AS INTEGER)) + 1 FROM students WHERE school_id = 1 "
                          "AND admission_number NOT GLOB '*[^0-9]*'");
  auto enrolled = api::EnrollAdmission(principal(), a.id, "");
  ASSERT_TRUE(enrolled) << enrolled.error().message;
  EXPECT_EQ(enrolled->admission_number, std::to_string(next));
  EXPECT_EQ(count("SELECT COUNT(*) FROM students"), students + 1);
  EXPECT_EQ(api::GetAdmission(principal(), a.id)->status, "enrolled");

  auto s = studentByNumber(enrolled->admission_number);
  EXPECT_EQ(s.id, enrolled->student_id);
  EXPECT_EQ(s.name, "Imani Chebet Koech");
  EXPECT_EQ(s.form, 2);
  // The timestamp given on the application is stored on the student as a plain date.
  EXPECT_EQ(s.dob, "2012-03-09");
  EXPECT_EQ(s.gender, "F");
  EXPECT_EQ(s.guardian_name, "Mrs. Ruth Koech");
  // The new learner went to the emptiest stream of Form 2.
  EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM students WHERE form = 2 AND school_id = 1 AND is_active = 1 "
                              "AND stream = '{}'", s.stream)),
            emptiest + 1);
  // The learner created by enrolment also receives a QR code.
  EXPECT_FALSE(column(fmt::format("SELECT qr_code FROM students WHERE id = {}", s.id)).empty());

  // A number chosen by the caller is kept exactly as given, slashes included.
  auto chosen = api::EnrollAdmission(principal(), application("accepted").id, "ADM/2026/77");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->admission_number, "ADM/2026/77");
}

// ---- transfers ----

TEST_F(FrontOffice, TransfersMoveTheStudentAndRecordWhoAndFromWhere) {
  auto s = studentByNumber("4180");  // Form 3
  // The demo school has East and West streams, so this picks the one the learner is not in.
  const std::string otherStream = s.stream == "East" ? "West" : "East";
  // The fields are student id, target form, target stream, reason and type. A target form of 0
  // together with a stream asks for a stream change within the current form.
  auto moved = api::CreateTransfer(principal(), {s.id, 0, otherStream, "Parent's request", "stream_change"});
  ASSERT_TRUE(moved) << moved.error().message;
  // The transfer is created already completed, without a separate completion step.
  EXPECT_EQ(moved->status, "completed");
  EXPECT_EQ(moved->student_name, s.name);
  EXPECT_EQ(moved->from_form, s.form);
  EXPECT_EQ(moved->from_stream, s.stream);
  EXPECT_EQ(moved->to_form, s.form);
  EXPECT_EQ(moved->to_stream, otherStream);
  // The transfer records the signed-in user who made it.
  EXPECT_NE(moved->transferred_by, 0u);
  EXPECT_EQ(studentByNumber("4180").stream, otherStream);

  // A form upgrade with an empty stream keeps the learner's current stream, as the check on 354
  // confirms.
  auto upgraded = api::CreateTransfer(principal(), {s.id, s.form + 1, "", "Promoted on merit", "form_upgrade"});
  ASSERT_TRUE(upgraded) << upgraded.error().message;
  EXPECT_EQ(studentByNumber("4180").form, s.form + 1);
  EXPECT_EQ(studentByNumber("4180").stream, otherStream);

  // A school transfer does not delete the learner; it marks the learner inactive.
  auto left = api::CreateTransfer(principal(), {s.id, 0, "", "Family moved to Mombasa", "school_transfer"});
  ASSERT_TRUE(left) << left.error().message;
  EXPECT_FALSE(studentByNumber("4180").is_active);

  auto listed = api::ListTransfers(principal(), "completed");
  ASSERT_TRUE(listed);
  // The completed list puts the newest transfer first.
  EXPECT_EQ(listed->transfers.front().id, left->id);
  // No pending transfer is expected in the register.
  EXPECT_TRUE(api::ListTransfers(principal(), "pending")->transfers.empty());

  // Completing an already completed transfer is a conflict.
  auto again = api::CompleteTransfer(principal(), left->id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "[conflict] The transfer is completed; only a pending transfer can be completed");
}

TEST_F(FrontOffice, ATransferThatCannotBeMadeChangesNothing) {
  auto s = studentByNumber("4260");  // Form 2
  auto gone = studentByNumber("4261");
  // Learner 4261 leaves the school so that the cases below can try to move a student who has left.
  ASSERT_TRUE(api::CreateTransfer(principal(), {gone.id, 0, "", "Relocated", "school_transfer"}));
  struct Case {
    api::TransferCreateRequest body;
    // The cases are an unknown stream, a form with no class, the stream the learner is already in,
    // an upgrade to the same form (reported against to_stream because the place would not change),
    // a learner who has left, an unknown id and an unknown type.
    std::string error;
  } cases[] = {
      {{s.id, 0, "South", "", "stream_change"}, "(to_stream: names no stream of this school)"},
      {{s.id, 6, "", "", "form_upgrade"}, "(to_form: names no class of this school)"},
      {{s.id, 0, s.stream, "", "stream_change"}, "(to_stream: is where the student already is)"},
      {{s.id, s.form, "", "", "form_upgrade"}, "(to_stream: is where the student already is)"},
      {{gone.id, 0, "West", "", "stream_change"}, "(student_id: names a student who has left the school)"},
      {{999999, 0, "West", "", "stream_change"}, "(student_id: names no student of this school)"},
      {{s.id, 0, "West", "", "swap"}, "(transfer_type: must be one of: stream_change, form_upgrade, school_transfer)"},
  };
  // The number of transfer rows is taken before the attempts, so the check on 392 proves no
  // refused request wrote one.
  const auto transfers = count("SELECT COUNT(*) FROM transfers");
  for (const auto& c : cases) {
    auto reply = api::CreateTransfer(principal(), c.body);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message, kInvalid + c.error);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM transfers"), transfers);
  // The learner's form, stream and active flag must all be exactly as before the attempts.
  auto after = studentByNumber("4260");
  EXPECT_EQ(after.form, s.form);
  EXPECT_EQ(after.stream, s.stream);
  EXPECT_TRUE(after.is_active);
}

// ---- letters ----

TEST_F(FrontOffice, LettersArePdfsAndOnlyForAcceptedApplications) {
  auto pdf = [&](const std::string& path) {
    // The request goes through the principal's own HTTP client, so it carries the session cookie
    // and reads the raw PDF or error body instead of the JSON envelope.
    return principal().GetHTTPClient().send({"GET", srv().url() + path, {{"Accept", "application/pdf"}}, ""});
  };
  auto pending = pdf(fmt::format("/edu/api/v1/admissions/{}/letter", application("pending").id));
  ASSERT_TRUE(pending);
  // A letter for a pending application is refused with status 409 and an explanation in the body.
  EXPECT_EQ(pending->status, 409);
  EXPECT_NE(pending->body.find("a letter is given only once it is accepted"), std::string::npos);

  for (const std::string& status : {"accepted", "enrolled"}) {
    auto letter = pdf(fmt::format("/edu/api/v1/admissions/{}/letter", application(status).id));
    ASSERT_TRUE(letter);
    EXPECT_EQ(letter->status, 200);
    EXPECT_EQ(letter->header("Content-Type"), "application/pdf");
    // Every PDF starts with the %PDF- signature.
    EXPECT_EQ(letter->body.substr(0, 5), "%PDF-");
  }
  auto transfers = api::ListTransfers(principal(), "all");
  ASSERT_TRUE(transfers && !transfers->transfers.empty());
  // Transfer letters are checked on the last transfer in the list.
  auto letter = pdf(fmt::format("/edu/api/v1/transfers/{}/letter", transfers->transfers.back().id));
  ASSERT_TRUE(letter);
  EXPECT_EQ(letter->body.substr(0, 5), "%PDF-");
}

// ---- search ----

json::object searchAs(api::Client& client, const std::string& text) {
  // The failure is recorded, and an empty object is returned when the request fails or the data is
  // not an object.
  auto reply = api::GlobalSearch(client, text);
  EXPECT_TRUE(reply) << reply.error().message;
  return reply && reply->is_object() ? reply->as_object() : json::object{};
}

TEST_F(FrontOffice, SearchFindsEachKindAndOpensItsScreen) {
  const std::string name = column("SELECT name FROM students WHERE admission_number = '4100'");
  const std::string phone = column("SELECT guardian_phone FROM students WHERE admission_number = '4100'");
  // The admission number, the guardian's phone and the full name must each put learner 4100 first.
  // Its hit opens /students filtered by the admission number.
  for (const std::string& text : {std::string("4100"), phone, name}) {
    auto students = searchAs(principal(), text)["students"].as_array();
    ASSERT_FALSE(students.empty()) << text;
    auto& first = students.front().as_object();
    EXPECT_EQ(first["label"], name.c_str()) << text;
    EXPECT_EQ(first["route"], "/students");
    EXPECT_EQ(first["query"], "4100");
  }
  // Uppercase text still finds a subject, and the hit opens /subjects.
  auto upper = searchAs(principal(), "MATHEMATICS");
  ASSERT_FALSE(upper["subjects"].as_array().empty());
  EXPECT_EQ(upper["subjects"].as_array()[0].as_object()["route"], "/subjects");
  // Two words together narrow the staff results to exactly one person.
  EXPECT_EQ(searchAs(principal(), "akinyi ouma")["staff"].as_array().size(), 1u);
  EXPECT_FALSE(searchAs(principal(), "form 2")["classes"].as_array().empty());
  EXPECT_FALSE(searchAs(principal(), "east")["classes"].as_array().empty());
  // The activities group also covers transfers, found here by the student name stored on the
  // transfer.
  const std::string moved = column("SELECT student_name FROM transfers WHERE school_id = 1 ORDER BY id LIMIT 1");
  bool transferFound = false;
  auto activities = searchAs(principal(), moved)["activities"].as_array();
  for (const auto& h : activities)
    transferFound |= h.as_object().at("route") == "/transfers";
  EXPECT_TRUE(transferFound) << moved;

  // A single common letter matches widely. Each group is capped at 8 hits, and the student group
  // fills that cap.
  auto many = searchAs(principal(), "a");
  for (const char* group : {"students", "staff", "subjects", "classes", "activities"})
    EXPECT_LE(many[group].as_array().size(), 8u) << group;
  EXPECT_EQ(many["students"].as_array().size(), 8u);
}

TEST_F(FrontOffice, SearchKeepsToTheSchoolAndTheUsersRights) {
  // Rehema belongs to school 2 and must stay invisible to school 1's principal.
  EXPECT_TRUE(searchAs(principal(), "Rehema")["students"].as_array().empty());  // school 2's learner
  auto teacher = srv().signedIn(kTeacher);
  auto seen = searchAs(*teacher, "ma");
  // A teacher's results leave the staff group out entirely. The other groups are present even when
  // they are empty.
  EXPECT_FALSE(seen.contains("staff"));
  for (const char* group : {"students", "subjects", "classes", "activities"}) EXPECT_TRUE(seen.contains(group)) << group;
  auto refused = api::GlobalSearch(*srv().signedIn(kClerk), "ma");
  ASSERT_TRUE(refused);
  // A clerk's search still succeeds, but it answers with only two groups.
  EXPECT_EQ(refused->as_object().size(), 2u);  // students and activities
}

TEST_F(FrontOffice, SearchFollowsTheRegisterAsItChanges) {
  auto conn = srv().server().database().connection();
  auto labels = [&](const std::string& text) {
    std::vector<std::string> out;
    const json::array hits = searchAs(principal(), text)["students"].as_array();
    for (const auto& h : hits) out.emplace_back(h.at("label").as_string());
    return out;
  };
  // The row is written straight to the table, not through a route. So only what the database
  // itself does on a write can keep the word index in step.
  conn->run("INSERT INTO students (school_id, admission_number, name, form, stream, guardian_phone) "
            "VALUES (1, 'ZX901', 'Nyokabi Wairimu Kiplagat', 1, 'East', '0799123987')");
  // The words may appear in any case, and the last word may be the start of a longer word.
  EXPECT_EQ(labels("WAIRIMU kip"), std::vector<std::string>{"Nyokabi Wairimu Kiplagat"});
  EXPECT_EQ(labels("zx9"), std::vector<std::string>{"Nyokabi Wairimu Kiplagat"});
  // A run of digits from the middle of the guardian's phone number finds the learner.
  EXPECT_EQ(labels("9123987"), std::vector<std::string>{"Nyokabi Wairimu Kiplagat"});
  conn->run("UPDATE students SET name = 'Nyokabi Tuvasheka' WHERE admission_number = 'ZX901'");
  // After the rename, the old name's words no longer find anyone.
  EXPECT_EQ(labels("wairimu kip"), std::vector<std::string>{});
  EXPECT_EQ(labels("tuvasheka"), std::vector<std::string>{"Nyokabi Tuvasheka"});
  // A case shows its learner's name as it is now; a staff member, the role's.
  conn->run("INSERT INTO discipline_cases (school_id, student_id, type) "
            "SELECT 1, id, 'Truancy' FROM students WHERE admission_number = 'ZX901'");
  conn->run("UPDATE students SET name = 'Nyokabi Tuvashekani' WHERE admission_number = 'ZX901'");
  // A discipline case's label joins its type and the learner's current name, so the name written
  // after the case still finds it.
  auto cases = searchAs(principal(), "tuvashekani trua")["activities"].as_array();
  ASSERT_EQ(cases.size(), 1u);
  EXPECT_EQ(cases[0].at("label"), "Truancy: Nyokabi Tuvashekani");
  const std::string role = column("SELECT r.name FROM staff s JOIN roles r ON r.id = s.role_id WHERE s.school_id = 1 LIMIT 1");
  // Staff are found by their role's name, so renaming the role changes what finds them. The
  // original name is restored on 499.
  conn->run("UPDATE roles SET name = 'Quvenzhane Lead' WHERE school_id = 1 AND name = ?", {role});
  EXPECT_FALSE(searchAs(principal(), "quvenz")["staff"].as_array().empty());
  conn->run("UPDATE roles SET name = ? WHERE school_id = 1 AND name = 'Quvenzhane Lead'", {role});
  EXPECT_TRUE(searchAs(principal(), "quvenz")["staff"].as_array().empty());
  conn->run("DELETE FROM students WHERE admission_number = 'ZX901'");
  // Deleting the learner removes both the learner and the learner's case from the results.
  EXPECT_EQ(labels("tuvashekani"), std::vector<std::string>{});
  EXPECT_TRUE(searchAs(principal(), "tuvashekani")["activities"].as_array().empty());
}

TEST_F(FrontOffice, SearchTakesSqlMetacharactersAndQuerySyntaxAsText) {
  // Only letters and digits make words: quotes, operators and wildcards are
  // neither SQL nor the word index's syntax. Were "OR" or "NOT" operators,
  // these would find learner 4100.
  for (std::string text : {"%", "_", "' OR 1=1 --", "\\", "\"", ";DROP TABLE students", "a\"b\"zq", "4%0zq",
                           "NEAR(a b)", "4100 OR 4101", "4101 OR 4100", "4100 NOT 4101", "4100 -4101", "4100 AND zq*"}) {
    // None of these texts may produce a hit in any group.
    auto reply = searchAs(principal(), text);
    for (const char* group : {"students", "staff", "subjects", "classes", "activities"})
      EXPECT_TRUE(reply[group].as_array().empty()) << text << " " << group;
  }
  // Punctuation around a word only separates it.
  for (std::string text : {"4100*", "\"4100", "4100\"", "-4100", "(4100)", "4100%", "_4100"}) {
    auto students = searchAs(principal(), text)["students"].as_array();
    ASSERT_FALSE(students.empty()) << text;
    EXPECT_EQ(students.front().at("query"), "4100") << text;
  }
  // The students table still has rows after the ";DROP TABLE students" text was searched.
  EXPECT_GT(count("SELECT COUNT(*) FROM students"), 0);
}

TEST_F(FrontOffice, SearchFindsTheBeginningsOfWordsFirst) {
  auto conn = srv().server().database().connection();
  // QX4 belongs to school 2 and must never appear. QX5 and QY5 test the weight of a name against
  // an admission number.
  conn->run("INSERT INTO students (school_id, admission_number, name, form, stream) VALUES "
            "(1, 'QX1', 'Tuvaluna Qorex', 1, 'East'), (1, 'QX2', 'Baqorexi Tuvalu', 1, 'East'), "
            "(1, 'QX3', 'Chébet Qorexine', 1, 'East'), (2, 'QX4', 'Qorex Mwangi', 1, ''), "
            "(1, 'QX5', 'Aaron Zedekiah', 1, 'East'), (1, 'QY5', 'Qx5ian Zedekiah', 1, 'East')");
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"qore", {"Chébet Qorexine", "Tuvaluna Qorex", "Baqorexi Tuvalu"}},  // a word's beginning, then any part
      {"QO", {"Chébet Qorexine", "Tuvaluna Qorex"}},                       // short texts: beginnings only
      {"tuval qor", {"Tuvaluna Qorex"}},                                   // every word, in any column
      {"qor tuval", {"Tuvaluna Qorex"}},
      {"chebet qorexi", {"Chébet Qorexine"}},                              // accents folded
      {"orex", {"Baqorexi Tuvalu", "Chébet Qorexine", "Tuvaluna Qorex"}},  // any part only, by name
      {"qx5", {"Qx5ian Zedekiah", "Aaron Zedekiah"}},                      // a name weighs more than a number
  };
  for (const auto& [text, expected] : cases) {
    std::vector<std::string> labels;
    const json::array hits = searchAs(principal(), text)["students"].as_array();
    for (const auto& h : hits) labels.emplace_back(h.at("label").as_string());
    EXPECT_EQ(labels, expected) << text;
  }
  // The rows are removed again for the tests that follow. The checks above are EXPECTs, not
  // ASSERTs, so this line runs even when they fail.
  conn->run("DELETE FROM students WHERE admission_number IN ('QX1', 'QX2', 'QX3', 'QX4', 'QX5', 'QY5')");
}

TEST_F(FrontOffice, AnOlderDatabaseGetsItsWordIndexesFilled) {
  const char* kIndexed[] = {"students", "staff", "subjects", "classes", "streams", "discipline_cases", "admissions", "transfers"};
  {
    // The database as it was before the word indexes.
    auto conn = srv().server().database().connection();
    std::vector<std::string> drops;
    // The query selects the triggers whose names contain _words_ and the fts5 virtual tables whose
    // names end in _words.
    db::Query q(*conn, "SELECT type, name FROM sqlite_master WHERE (type = 'trigger' AND name LIKE '%\\_words\\_%' ESCAPE '\\') "
                       "OR (type = 'table' AND sql LIKE 'CREATE VIRTUAL TABLE % USING fts5(%' AND name LIKE '%\\_words' ESCAPE '\\')");
    while (q.next()) drops.push_back(fmt::format("DROP {} {};", q.text(0), q.text(1)));
    EXPECT_EQ(drops.size(), std::size(kIndexed) * 4 + 2);  // three triggers each, two for borrowed names
    // Each object is dropped, leaving the file as it was before the word indexes existed.
    for (const auto& drop : drops) conn->script(drop);
    // Setting the frontoffice area back to version 3 makes the next open treat the file as older.
    conn->run("UPDATE area_versions SET version = 3 WHERE area = 'frontoffice'");
  }
  // Opening the same file again must rebuild the dropped indexes and fill them from the existing
  // rows.
  auto reopened = db::Database::open((srv().dir() / "school.db").string());
  ASSERT_TRUE(reopened) << reopened.error().message;
  auto conn = (*reopened)->connection();
  // Each word index must hold exactly one row per row of its table.
  for (const char* table : kIndexed)
    EXPECT_EQ(conn->scalar(fmt::format("SELECT COUNT(*) FROM {}_words", table)),
              conn->scalar(fmt::format("SELECT COUNT(*) FROM {}", table)))
        << table;
  const std::string name = column("SELECT name FROM students WHERE admission_number = '4100'");
  // Search through the running server also works again once the indexes are rebuilt.
  auto students = searchAs(principal(), name)["students"].as_array();
  ASSERT_FALSE(students.empty());
  EXPECT_EQ(students.front().at("query"), "4100");
}

// ---- dashboard ----

TEST_F(FrontOffice, DashboardCountsTheRegisterAndStaff) {
  // The new application makes its creation the newest entry in the audit feed.
  auto latest = application("pending");
  auto data = api::GetDashboard(principal());
  ASSERT_TRUE(data && data->has_value()) << (data ? "" : data.error().message);
  const auto& d = **data;
  // Only active rows are counted, for learners and for staff alike.
  EXPECT_EQ(d.student_count, count("SELECT COUNT(*) FROM students WHERE school_id = 1 AND is_active = 1"));
  EXPECT_EQ(d.staff_count, count("SELECT COUNT(*) FROM staff WHERE school_id = 1 AND is_active = 1"));
  EXPECT_GT(d.teacher_count, 0);
  // Teachers are a proper subset of staff.
  EXPECT_LT(d.teacher_count, d.staff_count);
  json::value perfs = d.subj_perfs.value;
  ASSERT_TRUE(perfs.is_array());
  ASSERT_FALSE(perfs.as_array().empty());
  for (const auto& row : perfs.as_array()) {
    EXPECT_TRUE(row.as_object().contains("subject_name"));
    EXPECT_TRUE(row.as_object().at("color").as_string().starts_with("#"));
  }
  // The feed reads the audit log, newest first.
  json::value feed = d.feed.value;
  ASSERT_TRUE(feed.is_array());
  ASSERT_FALSE(feed.as_array().empty());
  // The feed holds at most ten entries.
  EXPECT_LE(feed.as_array().size(), 10u);
  const auto& newest = feed.as_array()[0].as_object();
  // The title names the acting user, the action, the table and the row id.
  EXPECT_EQ(newest.at("title"), fmt::format("Samuel Otieno Odhiambo added admissions #{}", latest.id).c_str());
  EXPECT_EQ(newest.at("time"), "just now");
  // The count is the marks area's at-risk list for this term.
  auto conn = srv().server().database().connection();
  // The at-risk figure must equal the length of the marks area's list for the current sitting.
  auto atRisk = performance::atRisk(*conn, 1, performance::currentSitting(*conn, 1));
  EXPECT_EQ(d.at_risk_count, static_cast<std::int64_t>(atRisk.size()));
  // Each subject's mean is its classes' and streams' means weighted by their learners.
  std::map<std::string, std::pair<double, std::int64_t>> weighted;
  // For example, a row with mean 60 over 30 learners and one with mean 70 over 10 give (1800 +
  // 700) / 40 = 62.5.
  for (const auto& r : performance::summaryRows(*conn, 1, performance::currentSitting(*conn, 1))) {
    weighted[r.subject].first += r.meanScore * static_cast<double>(r.studentCount);
    weighted[r.subject].second += r.studentCount;
  }
  // There is exactly one performance row per subject.
  ASSERT_EQ(perfs.as_array().size(), weighted.size());
  for (const auto& row : perfs.as_array()) {
    const auto& [sum, learners] = weighted[std::string(row.at("subject_name").as_string())];
    // A difference of just over 0.05 is allowed, so 62.45 against 62.5 passes.
    EXPECT_NEAR(row.at("avg_marks").to_number<double>(), sum / static_cast<double>(learners), 0.05001) << row.at("subject_name");
  }
}

TEST_F(FrontOffice, DashboardFiguresFollowEveryWrite) {
  // The lambda returns the student count and the at-risk count, or two zeros when the dashboard
  // request fails.
  auto figures = [&] {
    auto d = api::GetDashboard(principal());
    EXPECT_TRUE(d && d->has_value());
    return d && d->has_value() ? std::pair{(*d)->student_count, (*d)->at_risk_count} : std::pair<std::int64_t, std::int64_t>{};
  };
  const auto [students, atRisk] = figures();
  // Asking a second time with no write in between must give the same figures.
  EXPECT_EQ(figures(), std::pair(students, atRisk));  // asked again, unchanged
  // Through the routes.
  auto created = principal().doJSON("POST", "/edu/api/v1/students",
                                    json::object{{"admission_number", "DF-1"}, {"name", "Dash Figure"}, {"form", 1}});
  ASSERT_TRUE(created);
  // A student created through the route raises the count by one.
  EXPECT_EQ(figures().first, students + 1);
  // Through another connection to the file, as another program would write.
  auto other = db::Database::open((srv().dir() / "school.db").string());
  ASSERT_TRUE(other);
  auto conn = (*other)->connection();
  conn->run("UPDATE students SET is_active = 0 WHERE admission_number = 'DF-1'");
  // Deactivating that student brings the count back to where it started.
  EXPECT_EQ(figures().first, students);
  // A learner above the line drops below it when the marks change.
  const auto sitting = performance::currentSitting(*conn, 1);
  // This finds the active learner with the highest average score in the current sitting.
  auto best = conn->scalar("SELECT student_id FROM marks m JOIN students s ON s.id = m.student_id AND s.is_active = 1 "
                           "WHERE m.school_id = 1 AND m.year = ? AND m.term = ? GROUP BY student_id "
                           "ORDER BY AVG(score) DESC LIMIT 1",
                           {std::int64_t{sitting.year}, std::int64_t{sitting.term}});
  ASSERT_TRUE(best);
  // Every mark this learner has is set to zero, not only those of the current sitting.
  conn->run("UPDATE marks SET score = 0 WHERE student_id = ?", {*best});
  // That learner joins the at-risk list, which then holds exactly one more learner.
  EXPECT_EQ(figures().second, atRisk + 1);
}

}  // namespace
}  // namespace corvalen::server::testing
