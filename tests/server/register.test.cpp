// The student register beyond the list (performance, promotion, reports,
// access codes, photos), discipline cases and the school's settings, through
// the client's own operations.
#include <fstream>

#include "api/discipline.hpp"
#include "api/settings.hpp"  // GetSchool, GetSchoolConfig, UpdateSettings
#include "api/students.hpp"
#include "api/students_register.hpp"
#include "fixture.hpp"

namespace corvalen::server::testing {
namespace {

namespace json = boost::json;

class Register : public PrincipalSuite {
 protected:
  // Reads one value straight from the server's database. A query that yields no value returns -1,
  // which no real count equals.
  std::int64_t count(const std::string& sql) {
    auto conn = srv().server().database().connection();
    return conn->scalar(sql).value_or(-1);
  }
  // Sends the body exactly as written, so wrong JSON types can reach the server. A network failure
  // gives "transport: " and its message. A reply carrying an error gives that error's text.
  // Anything else gives "ok".
  std::string errorOf(const std::string& method, const std::string& path, const std::string& body) {
    auto reply = principal().GetHTTPClient().send(
        {method, srv().url() + "/edu/api/v1/" + path, {{"Content-Type", "application/json"}}, body});
    if (!reply) return "transport: " + reply.error().message;
    auto parsed = api::readReply(reply->status, reply->body);
    return parsed && parsed->error ? parsed->error->text() : "ok";
  }
};

// Results run newest first, so index 0 is 2026 term 1 and index 3 is 2025 term 1.
TEST_F(Register, PerformanceIsComputedFromTheMarks) {
  // Student 1 is in Form 4: last year's three terms and this term's CAT.
  auto perf = api::GetStudentPerformance(principal(), 1);
  ASSERT_TRUE(perf) << perf.error().message;
  EXPECT_EQ(perf->student_id, 1u);
  EXPECT_FALSE(perf->student_name.empty());
  ASSERT_EQ(perf->results.size(), 4u);
  EXPECT_EQ(perf->results[0].year, 2026);
  EXPECT_EQ(perf->results[0].term, 1);
  EXPECT_EQ(perf->results[3].year, 2025);
  EXPECT_EQ(perf->results[3].term, 1);
  ASSERT_EQ(perf->results[0].subjects.size(), 8u) << "six compulsory subjects and two electives";
  double sum = 0;
  for (const auto& s : perf->results[0].subjects) {
    EXPECT_FALSE(s.name.empty());
    EXPECT_GE(s.marks, 0);
    EXPECT_LE(s.marks, 100);
    sum += s.marks;
  }
  // The term mean is the plain average of its eight subject marks.
  EXPECT_NEAR(perf->results[0].mean_score, sum / 8, 0.1);
  // The overall figures follow the latest term: its mean is the average and its mean grade is the
  // grade.
  EXPECT_DOUBLE_EQ(perf->average, perf->results[0].mean_score);
  EXPECT_EQ(perf->grade, perf->results[0].mean_grade);
  EXPECT_EQ(perf->subjects.size(), 8u);
  EXPECT_GE(perf->rank, 1);
  EXPECT_LE(perf->rank, 75);

  // One term's figure by hand: CAT 1 (out of 30, weight 15) and End Term
  // (out of 100, weight 50) weigh in as 15:50.
  auto conn = srv().server().database().connection();
  // Each score becomes a percentage and is weighted by its exam. For example, CAT 1 at 24/30 is
  // 80% and End Term at 60/100 is 60%, so the mark is (80·15 + 60·50)/65 = 4200/65 ≈ 64.6.
  db::Query q(*conn,
              "SELECT SUM(m.score * 100.0 / e.out_of * e.weight) / SUM(e.weight) FROM marks m "
              "JOIN exam_configs e ON e.id = m.exam_config_id JOIN subjects s ON s.id = m.subject_id "
              "WHERE m.student_id = 1 AND m.year = 2025 AND m.term = 3 AND s.name = 'Mathematics'");
  ASSERT_TRUE(q.next());
  const double maths = q.f64(0);
  // Index 1 is 2025 term 3, the term the query reads.
  for (const auto& s : perf->results[1].subjects)
    if (s.name == "Mathematics") EXPECT_NEAR(s.marks, maths, 0.05);

  // A Form 1 student has this term only; a new one has nothing yet.
  EXPECT_EQ(api::GetStudentPerformance(principal(), 300)->results.size(), 1u);
  // A learner with no marks gets no results and rank 0. Deleting it afterwards keeps the
  // register's counts for the checks that follow.
  auto fresh = api::CreateStudent(principal(), json::value{{"admission_number", "P-1"}, {"name", "New Learner"}});
  ASSERT_TRUE(fresh);
  auto none = api::GetStudentPerformance(principal(), fresh->at("id").to_number<std::uint64_t>());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->results.empty());
  EXPECT_EQ(none->rank, 0);
  EXPECT_TRUE(api::DeleteStudent(principal(), fresh->at("id").to_number<std::uint64_t>()));
  EXPECT_EQ(errorText(principal().get("/edu/api/v1/students/99999/performance")), "[not_found] No such student");
}

TEST_F(Register, PromotionMovesTheActiveStudentsOfAFormAndStream) {
  ASSERT_TRUE(principal().doJSON("POST", "/edu/api/v1/classes", json::value{{"name", "Form 5"}, {"level", 5}}));
  auto north = api::ListStudents(principal(), 1, "", "4", "North")->students;
  // The first North student is made inactive so the promotion has to leave it behind.
  ASSERT_TRUE(api::UpdateStudent(principal(), north[0].id, json::value{{"is_active", false}}));

  auto promoted = api::PromoteClass(principal(), json::value{{"from_form", 4}, {"to_form", 5}, {"stream", "North"}});
  ASSERT_TRUE(promoted) << promoted.error().message;
  // Form 4 goes from 75 to 51, 24 fewer, and those 24 are now in Form 5.
  EXPECT_EQ(promoted->at("promoted"), 24) << "the inactive student stays";
  EXPECT_EQ(api::ListStudents(principal(), 0, "", "5", "")->total, 24);
  EXPECT_EQ(api::ListStudents(principal(), 0, "", "4", "")->total, 51);

  // No stream: every stream of the form.
  promoted = api::PromoteClass(principal(), json::value{{"from_form", 5}, {"to_form", 4}, {"stream", ""}});
  ASSERT_TRUE(promoted);
  EXPECT_EQ(promoted->at("promoted"), 24);
  EXPECT_EQ(api::ListStudents(principal(), 0, "", "4", "")->total, 75);
  // Reactivating the student restores the fixture's state.
  ASSERT_TRUE(api::UpdateStudent(principal(), north[0].id, json::value{{"is_active", true}}));

  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"({"from_form":2,"to_form":2})", kInvalid + "(to_form: must differ from the source form)"},
      {R"({"from_form":3,"to_form":9})", kInvalid + "(to_form: names no class of this school)"},
      {R"({"from_form":"1","to_form":2})", kInvalid + "(from_form: must be a whole number)"},
      {R"({"to_form":2})", kInvalid + "(from_form: is required)"},
      {R"({"from_form":1,"to_form":2,"stream":5})", kInvalid + "(stream: must be text)"},
  };
  // Raw bodies let a quoted number or a numeric stream reach the server unchanged. Each message
  // names the field at fault.
  for (const auto& [body, error] : refused) EXPECT_EQ(errorOf("POST", "students/promote", body), error) << body;
  // A hostile stream name only filters.
  auto none = api::PromoteClass(principal(), json::value{{"from_form", 1}, {"to_form", 2}, {"stream", "' OR 1=1 --"}});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->at("promoted"), 0);
  EXPECT_EQ(api::ListStudents(principal(), 0, "", "1", "")->total, 75);
}

TEST_F(Register, ReportsAreQueuedForTheGuardian) {
  auto before = count("SELECT COUNT(*) FROM outbox");
  ASSERT_TRUE(api::SendStudentReport(principal(), 1,
                                     json::value{{"term", 3}, {"year", 2025}, {"exam_type", "End Term"}, {"channel", "sms"}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM outbox"), before + 1);
  auto conn = srv().server().database().connection();
  {
    // Takes the newest outbox row and joins its student through related_id. The recipient must be
    // the guardian's phone, and the body names the term, the year and a subject.
    db::Query q(*conn, "SELECT o.channel, o.recipient, o.body, o.kind, o.status, s.guardian_phone FROM outbox o "
                       "JOIN students s ON s.id = o.related_id ORDER BY o.id DESC LIMIT 1");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.text(0), "sms");
    EXPECT_EQ(q.text(1), q.text(5));
    EXPECT_NE(q.text(2).find("Term 3 2025"), std::string::npos) << q.text(2);
    EXPECT_NE(q.text(2).find("Mathematics"), std::string::npos) << q.text(2);
    EXPECT_EQ(q.text(3), "student_report");
    EXPECT_EQ(q.text(4), "queued");
  }
  // The report forms screen sends the channel alone: this term.
  std::int64_t withEmail = *conn->scalar("SELECT id FROM students WHERE guardian_email <> '' ORDER BY id LIMIT 1");
  std::int64_t withoutEmail = *conn->scalar("SELECT id FROM students WHERE guardian_email = '' ORDER BY id LIMIT 1");
  // With only the channel given, the report covers the current term.
  ASSERT_TRUE(api::SendStudentReport(principal(), static_cast<std::uint64_t>(withEmail), json::value{{"channel", "email"}}));
  EXPECT_EQ(errorText(principal().doJSON("POST", "/edu/api/v1/students/" + std::to_string(withoutEmail) + "/send-report",
                                         json::value{{"channel", "email"}})),
            "[invalid_field] The student's guardian has no e-mail address (guardian_email: is not set for this student)");
  EXPECT_EQ(errorOf("POST", "students/1/send-report", R"({"channel":"fax"})"), kInvalid + "(channel: must be one of: sms, email)");
  EXPECT_EQ(errorOf("POST", "students/1/send-report", R"({"term":"3","channel":"sms"})"), kInvalid + "(term: must be a whole number)");
  EXPECT_EQ(errorOf("POST", "students/1/send-report", R"({"exam_type":"Finals","channel":"sms"})"),
            kInvalid + "(exam_type: must be one of: End Term, Mid Term, CAT1, CAT2)");
  EXPECT_EQ(errorOf("POST", "students/99999/send-report", R"({"channel":"sms"})"), "[not_found] No such student");
  // Only two rows were added, the SMS report and the e-mail one; none of the refusals queued
  // anything.
  EXPECT_EQ(count("SELECT COUNT(*) FROM outbox"), before + 2);

  // A guardian is not flooded: three reports about one learner an hour.
  const std::string once = "students/" + std::to_string(withEmail) + "/send-report";
  while (count("SELECT COUNT(*) FROM outbox WHERE related_id = " + std::to_string(withEmail)) < 3) {
    ASSERT_EQ(errorOf("POST", once, R"({"channel":"email"})"), "ok");
  }
  const auto sent = count("SELECT COUNT(*) FROM outbox");
  EXPECT_EQ(errorOf("POST", once, R"({"channel":"email"})"),
            "[too_many_requests] This learner's report was sent several times in the last hour; try again later");
  EXPECT_EQ(count("SELECT COUNT(*) FROM outbox"), sent);
}

TEST_F(Register, AccessCodesAreRandomAndRegenerate) {
  auto first = api::GetParentAccessCode(principal(), 7);
  ASSERT_TRUE(first) << first.error().message;
  std::string code(first->at("access_code").as_string());
  // The alphabet leaves out I, O, 0 and 1.
  EXPECT_EQ(code.size(), 8u);
  EXPECT_EQ(code.find_first_not_of("ABCDEFGHJKLMNPQRSTUVWXYZ23456789"), std::string::npos);
  // Asking again returns the same code until it is regenerated; another student gets a different
  // code.
  EXPECT_EQ(api::GetParentAccessCode(principal(), 7)->at("access_code").as_string(), code) << "stable until regenerated";
  EXPECT_NE(api::GetParentAccessCode(principal(), 8)->at("access_code").as_string(), code);

  auto renewed = api::RegenerateAccessCode(principal(), 7);
  ASSERT_TRUE(renewed) << renewed.error().message;
  EXPECT_NE(renewed->at("access_code").as_string(), code);
  // After regeneration, reading the code again gives the new one.
  EXPECT_EQ(api::GetParentAccessCode(principal(), 7)->at("access_code"), renewed->at("access_code"));
  EXPECT_EQ(errorText(principal().get("/edu/api/v1/students/99999/access-code")), "[not_found] No such student");
  EXPECT_EQ(errorText(principal().doJSON("POST", "/edu/api/v1/students/99999/access-code/regenerate")),
            "[not_found] No such student");
}

TEST_F(Register, PhotosAreStoredAsDataAddresses) {
  auto dir = srv().dir();
  // The smallest JPEG head and end: what matters is the signature.
  const unsigned char head[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
                                0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xD9};
  const std::string jpeg(reinterpret_cast<const char*>(head), sizeof head);
  // Writes the bytes into the server's test directory and returns the path that the upload reads.
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  };
  ASSERT_TRUE(api::UploadStudentPhoto(principal(), 9, write("face.jpg", jpeg)));
  auto student = api::GetStudent(principal(), 9);
  ASSERT_TRUE(student);
  // The stored value is a data URL holding exactly the uploaded bytes.
  EXPECT_EQ(student->at("photo_url").as_string(), "data:image/jpeg;base64,/9j/4AAQSkZJRgABAQAAAQABAAD/2Q==");

  struct Case {
    std::string file, bytes, error;
  };
  // The last case starts with a valid signature and then adds 2u << 20 = 2,097,152 bytes, so it is
  // the size check that refuses it.
  const std::vector<Case> refused = {
      {"notes.jpg", "just some text", "[invalid_field] The photo is not an image (picture: must be a JPEG, PNG, GIF or WebP image)"},
      {"empty.png", "", "[invalid_field] The photo is not an image (picture: must be a JPEG, PNG, GIF or WebP image)"},
      {"huge.jpg", jpeg + std::string(2u << 20, 'x'), "[invalid_field] The photo is too large (picture: must be at most 1.5 MiB)"},
  };
  for (const auto& c : refused) {
    auto reply = api::UploadStudentPhoto(principal(), 9, write(c.file, c.bytes));
    // An accepted upload shows up as "ok" and so fails the comparison.
    EXPECT_EQ(reply ? "ok" : reply.error().message, c.error) << c.file;
  }
  // Both a multipart form whose part is named "file" and a JSON body are refused for lacking the
  // "picture" part.
  auto wrongPart = principal().uploadFile("/edu/api/v1/students/9/photo", "file", write("face2.jpg", jpeg));
  EXPECT_EQ(errorText(wrongPart),
            "[invalid_field] The photo must be sent as a form with the part \"picture\" (picture: is required)");
  EXPECT_EQ(errorOf("POST", "students/9/photo", "{}"),
            "[invalid_field] The photo must be sent as a form with the part \"picture\" (picture: is required)");
  auto other = api::UploadStudentPhoto(principal(), 99999, write("face3.jpg", jpeg));
  EXPECT_EQ(other ? "ok" : other.error().message, "[not_found] No such student");
  // Only the prefix is compared: the photo from the first upload is still a JPEG data URL after
  // every refusal.
  EXPECT_EQ(std::string(api::GetStudent(principal(), 9)->at("photo_url").as_string()).substr(0, 23), "data:image/jpeg;base64,");
}

TEST_F(Register, DisciplineCasesFromLoggingToResolution) {
  auto all = api::ListDisciplineCases(principal(), 0);
  ASSERT_TRUE(all) << all.error().message;
  // Eight cases are seeded. Student 88's case is high severity and its guardian has been notified.
  EXPECT_EQ(all->size(), 8u);
  auto one = api::ListDisciplineCases(principal(), 88);
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0].severity, "high");
  EXPECT_TRUE((*one)[0].guardian_notified);

  // Logged as resolved from the register: resolved by whoever logged it.
  api::DisciplineCaseRequest logged{.student_id = 20, .category = "discipline", .type = "Warning", .severity = "low",
                                    .description = "Untidy uniform at assembly.", .incident_date = "2026-02-16",
                                    .action_taken = "Spoken to", .resolved = true};
  // A case logged as resolved records the caller as its resolver. resolved_by is 2, the principal,
  // and resolved_at has a fixed length of 20.
  ASSERT_TRUE(api::CreateDisciplineCase(principal(), logged));
  auto mine = *api::ListDisciplineCases(principal(), 20);
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_TRUE(mine[0].resolved);
  EXPECT_EQ(mine[0].resolved_by, 2u) << "the principal";
  EXPECT_EQ(mine[0].resolved_at.size(), 20u);
  EXPECT_FALSE(mine[0].created_at.empty());
  // Each case names its learner as the register does, on any page of it.
  auto learner = api::GetStudent(principal(), 20);
  ASSERT_TRUE(learner) << learner.error().message;
  // Name and admission number must match what the student's own view shows.
  EXPECT_EQ(mine[0].student_name, json::value_to<std::string>(learner->at("name")));
  EXPECT_EQ(mine[0].admission_number, json::value_to<std::string>(learner->at("admission_number")));

  api::DisciplineCaseRequest serious{.student_id = 20, .category = "discipline", .type = "Suspension", .severity = "high",
                                     .description = "Left school without permission.", .incident_date = "2026-02-17",
                                     .term = 1, .year = 2026};
  ASSERT_TRUE(api::CreateDisciplineCase(principal(), serious));
  mine = *api::ListDisciplineCases(principal(), 20);
  ASSERT_EQ(mine.size(), 2u);
  // The incident on the 17th sorts before the one on the 16th.
  const auto id = mine[0].id;  // newest incident first
  EXPECT_FALSE(mine[0].resolved);
  serious.action_taken = "Sent home for three days";
  ASSERT_TRUE(api::UpdateDisciplineCase(principal(), id, serious));

  auto messages = count("SELECT COUNT(*) FROM outbox WHERE kind = 'discipline_alert'");
  ASSERT_TRUE(api::NotifyGuardian(principal(), id));
  // A repeated notification succeeds, but only one message is queued.
  ASSERT_TRUE(api::NotifyGuardian(principal(), id)) << "asking again is answered, not sent again";
  EXPECT_EQ(count("SELECT COUNT(*) FROM outbox WHERE kind = 'discipline_alert'"), messages + 1);
  // The alert goes to the guardian's phone and quotes the case's description.
  EXPECT_EQ(count("SELECT COUNT(*) FROM outbox o JOIN students s ON s.id = 20 WHERE o.kind = 'discipline_alert' "
                  "AND o.recipient = s.guardian_phone AND o.body LIKE '%Left school without permission.%'"),
            1);

  // Resolving keeps the notified flag and the action written by the update.
  ASSERT_TRUE(api::ResolveDisciplineCase(principal(), id));
  mine = *api::ListDisciplineCases(principal(), 20);
  EXPECT_TRUE(mine[0].resolved);
  EXPECT_TRUE(mine[0].guardian_notified);
  EXPECT_EQ(mine[0].action_taken, "Sent home for three days");

  // Deleting both cases brings the total back to 8. After that, resolve and notify on the deleted
  // id report no such case.
  for (const auto& c : mine) ASSERT_TRUE(api::DeleteDisciplineCase(principal(), c.id));
  EXPECT_TRUE(api::ListDisciplineCases(principal(), 20)->empty());
  EXPECT_EQ(errorText(principal().doJSON("POST", "/edu/api/v1/students/discipline/" + std::to_string(id) + "/resolve")),
            "[not_found] No such case");
  EXPECT_EQ(errorText(principal().doJSON("POST", "/edu/api/v1/students/discipline/" + std::to_string(id) + "/notify-guardian")),
            "[not_found] No such case");
}

TEST_F(Register, BadDisciplineInputIsRefusedByName) {
  // A valid type and description are appended, so each case fails on one field only.
  const std::string ok = R"("type":"Warning","description":"Late")";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"student_id":99999,)" + ok + "}", "(student_id: names no record of this school)"},
      {R"({"student_id":"1",)" + ok + "}", "(student_id: must be a whole number)"},
      {R"({"student_id":-1,)" + ok + "}", "(student_id: must not be negative)"},
      {R"({"student_id":1,"description":"Late"})", "(type: is required)"},
      {R"({"student_id":1,"type":"Warning"})", "(description: is required)"},
      {R"({"student_id":1,"category":"praise",)" + ok + "}", "(category: must be one of: discipline, merit)"},
      {R"({"student_id":1,"severity":"extreme",)" + ok + "}", "(severity: must be one of: low, medium, high)"},
      {R"({"student_id":1,"incident_date":"yesterday",)" + ok + "}", "(incident_date: must be a date written YYYY-MM-DD)"},
      {R"({"student_id":1,"term":4,)" + ok + "}", "(term: must be between 0 and 3)"},
      {R"({"student_id":1,"resolved":"yes",)" + ok + "}", "(resolved: must be true or false)"},
  };
  for (const auto& [body, details] : cases)
    EXPECT_EQ(errorOf("POST", "students/discipline", body), kInvalid + details) << body;
  // An update names a missing row "record", where resolve and notify above say "case".
  EXPECT_EQ(errorOf("PUT", "students/discipline/99999", R"({"type":"Warning"})"), "[not_found] No such record");
  EXPECT_EQ(errorOf("GET", "students/discipline?student_id=abc", ""),
            "[invalid_query] Some query values are invalid (student_id: must be a whole number)");
  // The total is still 8, so none of the refused requests stored anything.
  EXPECT_EQ(api::ListDisciplineCases(principal(), 0)->size(), 8u) << "nothing refused was stored";

  // Hostile text is kept as text.
  const std::string hostile = "'); DELETE FROM students; -- \" OR 1=1 %_";
  api::DisciplineCaseRequest req{.student_id = 30, .category = "merit", .type = hostile, .severity = "low",
                                 .description = hostile, .incident_date = "2026-02-01", .action_taken = hostile};
  ASSERT_TRUE(api::CreateDisciplineCase(principal(), req));
  auto kept = *api::ListDisciplineCases(principal(), 30);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].type, hostile);
  EXPECT_EQ(kept[0].description, hostile);
  EXPECT_EQ(kept[0].action_taken, hostile);
  ASSERT_TRUE(api::DeleteDisciplineCase(principal(), kept[0].id));
  EXPECT_EQ(api::ListDisciplineCases(principal(), 0)->size(), 8u);
}

TEST_F(Register, SettingsKeepEveryKeyTheScreenSends) {
  auto school = api::GetSchool(principal());
  ASSERT_TRUE(school) << school.error().message;
  EXPECT_EQ(school->at("name"), "Tumaini Hills Secondary School");
  EXPECT_EQ(school->at("kneec_center_code"), "32512101");
  EXPECT_EQ(school->at("current_term"), 1);
  EXPECT_EQ(school->at("address"), "P.O. Box 1204-20107, Njoro");
  auto config = api::GetSchoolConfig(principal());
  ASSERT_TRUE(config);
  EXPECT_EQ(config->at("paybill_number"), "522522");
  EXPECT_EQ(config->at("use_assessment_numbers"), false);

  // The screen saves both parts unwrapped, each with what it read.
  json::object edited = school->as_object();
  edited["motto"] = "Strive to Excel'; --";
  edited["current_term"] = 2;
  edited["website"] = "https://tumainihills.sc.ke";
  ASSERT_TRUE(api::UpdateSettings(principal(), edited));
  json::object cfg = config->as_object();
  cfg["use_assessment_numbers"] = true;
  // A nested object is kept whole.
  cfg["theme"] = json::object{{"accent", "green"}};
  ASSERT_TRUE(api::UpdateSettings(principal(), cfg));

  auto s = *api::GetSchool(principal());
  auto c = *api::GetSchoolConfig(principal());
  EXPECT_EQ(s.at("motto"), "Strive to Excel'; --");
  EXPECT_EQ(s.at("current_term"), 2);
  EXPECT_EQ(s.at("website"), "https://tumainihills.sc.ke");
  EXPECT_EQ(s.at("name"), "Tumaini Hills Secondary School");
  EXPECT_EQ(c.at("use_assessment_numbers"), true);
  EXPECT_EQ(c.at("theme").at("accent"), "green");
  EXPECT_EQ(c.at("paybill_number"), "522522");
  // Each unwrapped save stays in the part it came from.
  EXPECT_FALSE(c.as_object().contains("website")) << "the parts do not mix";

  // Wrapped, both at once; the sign-in answer shows the new school record.
  ASSERT_TRUE(api::UpdateSettings(principal(), json::value{{"school", {{"current_term", 1}}}, {"org_config", {{"paybill_number", "400200"}}}}));
  EXPECT_EQ(api::GetSchoolConfig(principal())->at("paybill_number"), "400200");
  EXPECT_EQ(dataOf(principal().get("/edu/api/v1/auth/me")).at("school").at("current_term"), 1);

  // Each field name carries its part. When both parts fail, the details are joined with "; ",
  // org_config first. An unknown key holding 20000 characters is refused as too much extra data.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"({"name":""})", "(school.name: is required)"},
      {R"({"name":"T","current_term":5})", "(school.current_term: must be between 1 and 3)"},
      {R"({"name":"T","academic_year":2026})", "(school.academic_year: must be text)"},
      {R"({"enable_sms":"yes"})", "(org_config.enable_sms: must be true or false)"},
      {R"({"school":{"motto":7},"org_config":{"paybill_number":5}})",
       "(org_config.paybill_number: must be text; school.motto: must be text)"},
      {R"({"name":"T","notes":")" + std::string(20000, 'n') + R"("})", "(school.extra: holds too much besides the known settings)"},
  };
  // The body is cut to 80 characters in the failure message, because one body holds 20000.
  for (const auto& [body, details] : refused) EXPECT_EQ(errorOf("PUT", "settings", body), kInvalid + details) << body.substr(0, 80);
  // Several refused bodies set the name to "T", and the name is unchanged, so a refused save
  // stores nothing.
  EXPECT_EQ(api::GetSchool(principal())->at("name"), "Tumaini Hills Secondary School") << "a refused save changes nothing";
}

}  // namespace
}  // namespace corvalen::server::testing
