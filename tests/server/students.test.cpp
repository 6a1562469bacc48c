// The student register as the resource core serves it: paging, filters,
// search, the write rules, and bad or hostile input.
#include "api/auth.hpp"
#include "api/students.hpp"
#include "fixture.hpp"
#include "images/test_images.hpp"
#include "json/record.hpp"
#include "json/stream_encode.hpp"

namespace corvalen::server::testing {
namespace {

namespace json = boost::json;

// Fixture that shares one server and one signed-in principal across all tests in the suite.
class Students : public SharedServer {
 protected:
  void SetUp() override {
    // The first test to run signs in, and later tests reuse that session.
    if (!principal_) principal_ = srv().signedIn(kPrincipal);
  }
  static void TearDownTestSuite() {
    // The client is released before the shared server is torn down.
    principal_.reset();
    SharedServer::TearDownTestSuite();
  }
  api::Client& principal() { return *principal_; }

  // A raw request with the principal's session, for bodies no encoder writes.
  api::HttpResponse rawSend(const std::string& method, const std::string& path, std::string body) {
    // On a transport failure a non-fatal failure is recorded and a default HttpResponse is
    // returned, so the caller's checks fail without a crash.
    auto reply = principal().GetHTTPClient().send(
        {method, srv().url() + path, {{"Content-Type", "application/json"}}, std::move(body)});
    EXPECT_TRUE(reply);
    return reply ? *reply : api::HttpResponse{};
  }

  static inline std::unique_ptr<api::Client> principal_;
};

// The whole register: the Forms' 300 learners and the Junior School's 240.
constexpr std::int64_t kRegister = 540;

TEST_F(Students, PagesCarryMetaAndDoNotOverlap) {
  // Page 0 in the client's call gives the server's first page.
  auto first = api::ListStudents(principal(), 0, "", "", "");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->students.size(), 50u);
  EXPECT_EQ(first->total, kRegister);
  // 540 students at 50 per page make 10.8 pages, which rounds up to 11.
  EXPECT_EQ(first->total_pages, 11);
  EXPECT_EQ(first->page, 1);

  auto second = api::ListStudents(principal(), 2, "", "", "");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->page, 2);
  // No student appears on both pages.
  for (const auto& a : first->students)
    for (const auto& b : second->students) EXPECT_NE(a.id, b.id);

  // Page 12 is past the last page: it is empty but still reports the total.
  auto pastTheEnd = api::ListStudents(principal(), 12, "", "", "");
  ASSERT_TRUE(pastTheEnd);
  EXPECT_TRUE(pastTheEnd->students.empty());
  EXPECT_EQ(pastTheEnd->total, kRegister);

  // At 7 per page, 540 / 7 rounds up to 78 pages. The last page holds 540 − 77 × 7 = 1 student.
  auto small = principal().get("/edu/api/v1/students", api::Query{{"per_page", "7"}, {"page", "78"}});
  ASSERT_TRUE(small && small->meta);
  EXPECT_EQ(small->meta->per_page, 7);
  EXPECT_EQ(small->meta->total_pages, 78);
  EXPECT_EQ(dataOf(small).as_array().size(), kRegister - 77 * 7);
}

TEST_F(Students, FiltersAndSearchNarrowTheList) {
  // The class filter is the level as text. Form 2 has 75 students.
  auto form2 = api::ListStudents(principal(), 0, "", "2", "");
  ASSERT_TRUE(form2);
  EXPECT_EQ(form2->total, 75);

  auto east = api::ListStudents(principal(), 0, "", "2", "East");
  ASSERT_TRUE(east);
  EXPECT_EQ(east->total, 25);
  for (const auto& s : east->students) {
    EXPECT_EQ(s.form, 2);
    EXPECT_EQ(s.stream, "East");
    EXPECT_FALSE(s.guardian_name.empty());
    EXPECT_FALSE(s.guardian_phone.empty());
  }

  // Admission number 4100 matches exactly one student.
  auto byNumber = api::ListStudents(principal(), 0, "4100", "", "");
  ASSERT_TRUE(byNumber);
  ASSERT_EQ(byNumber->total, 1);
  EXPECT_EQ(byNumber->students[0].admission_number, "4100");

  // The search ignores case and matches a student's name or guardian's name. The check below
  // lowercases both before looking for the term.
  auto byName = api::ListStudents(principal(), 0, "KAMAU", "", "");
  ASSERT_TRUE(byName);
  EXPECT_GT(byName->total, 0);
  for (const auto& s : byName->students) {
    std::string all = s.name + s.guardian_name;
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    for (auto& ch : all) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(all.find("kamau"), std::string::npos) << s.name;
  }

  // A lone % must match only a literal %, and no student has one.
  auto none = api::ListStudents(principal(), 0, "%", "", "");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->total, 0) << "% must match itself, not everything";
}

TEST_F(Students, BadQueryValuesAreRefusedByName) {
  struct Case {
    api::Query query;
    std::string error;
  };
  // 2147483648 is one more than the largest 32-bit signed int, so it is refused like the 20-digit
  // page. 2147483647, tested below, is accepted.
  const Case cases[] = {
      {{{"page", "abc"}}, "[invalid_query] Some query values are invalid (page: must be a whole number from 1)"},
      {{{"page", "0"}}, "[invalid_query] Some query values are invalid (page: must be a whole number from 1)"},
      {{{"per_page", "1000"}}, "[invalid_query] Some query values are invalid (per_page: must be from 1 to 200)"},
      {{{"class", "two"}}, "[invalid_query] Some query values are invalid (class: must be a whole number)"},
      {{{"page", "99999999999999999999"}}, "[invalid_query] Some query values are invalid (page: must be a whole number from 1)"},
      {{{"page", "2147483648"}}, "[invalid_query] Some query values are invalid (page: must be a whole number from 1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorText(principal().get("/edu/api/v1/students", c.query)), c.error);
  // A page far past the end is just empty.
  auto last = principal().get("/edu/api/v1/students", api::Query{{"page", "2147483647"}});
  ASSERT_TRUE(last) << errorText(last);
  EXPECT_TRUE(dataOf(last).as_array().empty());
}

TEST_F(Students, CreateReadUpdateDelete) {
  // The body the register screen sends when enrolling.
  json::value body = json::parse(R"({
    "admission_number": "5001", "name": "Wairimu Njeri Kariuki", "form": 1, "stream": "West",
    "gender": "F", "dob": "2012-03-09", "date_enrolled": "2026-01-12", "expected_graduation_year": 2029,
    "guardian_name": "Mrs. Lucy Kariuki", "guardian_phone": "0711222333",
    "guardian_email": "lucy.kariuki@gmail.com", "photo_url": "", "assessment_number": ""})");
  // The photo is sent as a data URL holding a 90 by 120 JPEG.
  const std::string photo = "data:image/jpeg;base64," + base64Of(testJpeg(90, 120));
  body.as_object()["photo_url"] = photo;
  auto created = principal().doJSON("POST", "/edu/api/v1/students", body);
  ASSERT_TRUE(created) << errorText(created);
  auto student = api::GetData<api::Student>(*created);
  ASSERT_TRUE(student) << errorText(created);
  EXPECT_GT(student->id, 300u);
  EXPECT_EQ(student->name, "Wairimu Njeri Kariuki");
  EXPECT_TRUE(student->is_active);
  // The body did not send enrolled_form or enrolled_year. The server fills them from form and
  // date_enrolled.
  EXPECT_EQ(student->enrolled_form, 1);
  EXPECT_EQ(student->enrolled_year, 2026);
  EXPECT_EQ(student->photo_url, photo);
  const std::string path = "/edu/api/v1/students/" + std::to_string(student->id);

  auto read = api::GetData<api::Student>(*principal().get(path));
  ASSERT_TRUE(read);
  // The two fallback strings differ, so two failed encodings can never compare equal.
  EXPECT_EQ(corvalen::json::encodeText(*read).value_or("unwritable"), corvalen::json::encodeText(*student).value_or(""));

  // A PUT sends only the keys it changes.
  auto updated = principal().doJSON("PUT", path, json::parse(R"({"form": 2, "stream": "East", "is_active": false})"));
  ASSERT_TRUE(updated) << errorText(updated);
  auto after = api::GetData<api::Student>(*updated);
  ASSERT_TRUE(after) << errorText(updated);
  EXPECT_EQ(after->form, 2);
  EXPECT_EQ(after->stream, "East");
  EXPECT_FALSE(after->is_active);
  EXPECT_EQ(after->guardian_name, "Mrs. Lucy Kariuki") << "keys left out stay as they were";

  EXPECT_TRUE(principal().del(path));
  // Once deleted, the record gives not_found on read, delete and update alike.
  EXPECT_EQ(errorText(principal().get(path)), "[not_found] No such record");
  EXPECT_EQ(errorText(principal().del(path)), "[not_found] No such record");
  EXPECT_EQ(errorText(principal().doJSON("PUT", path, json::parse(R"({"form":3})"))), "[not_found] No such record");
}

TEST_F(Students, WrongTypesAndValuesAreRefusedPerField) {
  // Each case's error text is this prefix plus the field's detail.
  const std::string prefix = "[invalid_field] Some fields are missing or have the wrong type ";
  struct Case {
    std::string body, details;
  };
  // A fraction such as 2.0 is refused even though its value is whole. A name of only spaces counts
  // as missing.
  const Case cases[] = {
      {R"({"admission_number":"X1"})", "(name: is required)"},
      {R"({"admission_number":"X1","name":"   "})", "(name: is required)"},
      {R"({"admission_number":"X1","name":"A","form":"2"})", "(form: must be a whole number)"},
      {R"({"admission_number":"X1","name":"A","form":2.0})", "(form: must be a whole number)"},
      {R"({"admission_number":"X1","name":"A","form":13})", "(form: must be between 1 and 12)"},
      {R"({"admission_number":"X1","name":"A","enrolled_year":-1})", "(enrolled_year: must be between 0 and 2100)"},
      {R"({"admission_number":"X1","name":"A","is_active":"yes"})", "(is_active: must be true or false)"},
      {R"({"admission_number":"X1","name":5})", "(name: must be text)"},
      {R"({"admission_number":"X1","name":"A","gender":"X"})", "(gender: must be one of: M, F)"},
      {R"({"admission_number":"X1","name":"A","dob":"09/03/2012"})", "(dob: must be a date written YYYY-MM-DD)"},
      {R"({"admission_number":"X1","name":"A","stream":["East"]})", "(stream: must be text)"},
  };
  for (const auto& c : cases) {
    auto reply = rawSend("POST", "/edu/api/v1/students", c.body);
    EXPECT_EQ(reply.status, 400) << c.body;
    auto parsed = api::readReply(reply.status, reply.body);
    ASSERT_TRUE(parsed && parsed->error) << reply.body;
    EXPECT_EQ(parsed->error->text(), prefix + c.details) << c.body;
  }
  // All the cases used admission number X1, and none of them was stored.
  EXPECT_EQ(api::ListStudents(principal(), 0, "X1", "", "")->total, 0) << "nothing refused was stored";

  // Admission number 4100 belongs to a seeded student.
  auto twice = json::parse(R"({"admission_number":"4100","name":"Duplicate"})");
  EXPECT_EQ(errorText(principal().doJSON("POST", "/edu/api/v1/students", twice)),
            "[conflict] A record with the same unique value already exists");
}

TEST_F(Students, SqlMetacharactersInEveryTextFieldAreKeptAsText) {
  const std::vector<std::string> hostile = {
      "Robert'); DROP TABLE students;--", "\" OR 1=1 --", "%_\\%", "x' UNION SELECT password_hash FROM staff--",
      "<b>&amp;</b> Ñandú ✓", "; DELETE FROM sessions; --"};
  // (A photo is an image, never free text: the photo tests cover it.)
  const char* textFields[] = {"admission_number", "assessment_number", "name", "stream",
                              "guardian_name", "guardian_phone", "guardian_email"};
  int n = 0;
  for (const auto& value : hostile) {
    for (const char* field : textFields) {
      // Each request gets its own admission number and name, numbered by n.
      json::object body{{"admission_number", "H-" + std::to_string(++n)}, {"name", "Hostile " + std::to_string(n)}};
      // Within the shortest field limit (a phone number's 30 characters).
      body[field] = value.substr(0, 28) + (std::string(field) == "admission_number" ? std::to_string(n) : "");
      auto created = principal().doJSON("POST", "/edu/api/v1/students", body);
      auto data = dataOf(created);
      ASSERT_TRUE(data.is_object()) << field << " = " << value;
      // The create reply and a fresh read must both return the value exactly as sent.
      EXPECT_EQ(data.at(field), body[field]) << field;
      auto path = "/edu/api/v1/students/" + std::to_string(data.at("id").to_number<std::uint64_t>());
      EXPECT_EQ(dataOf(principal().get(path)).at(field), body[field]) << field;
      // Searching for the hostile text finds it literally.
      if (std::string(field) == "name") {
        // The search uses the same 28-character text that was stored as the name.
        auto found = api::ListStudents(principal(), 0, value.substr(0, 28), "", "");
        ASSERT_TRUE(found);
        EXPECT_EQ(found->total, 1) << value;
      }
      EXPECT_TRUE(principal().del(path));
    }
    // The same text in the filters only filters.
    auto filtered = api::ListStudents(principal(), 0, "", "", value);
    ASSERT_TRUE(filtered) << value;
    EXPECT_EQ(filtered->total, 0);
  }
  EXPECT_EQ(api::ListStudents(principal(), 0, "", "", "")->total, kRegister);
  // The session still works after values that name the sessions table.
  EXPECT_TRUE(api::Me(principal()));
}

TEST_F(Students, MalformedHostileAndOversizedBodiesAreRefusedCleanly) {
  struct Case {
    std::string what, body;
    int status;
    std::string code;
  };
  // Each case gives a body, the status expected and the error code expected. The last body is 9 <<
  // 20 bytes (9 MiB) of letters, which must be refused with 413 instead of being parsed.
  const std::vector<Case> cases = {
      {"empty", "", 400, "invalid_json"},
      {"cut short", R"({"name":"A")", 400, "invalid_json"},
      {"a list", "[]", 400, "invalid_json"},
      {"null", "null", 400, "invalid_json"},
      {"a text", R"("student")", 400, "invalid_json"},
      {"missing value", R"({"name":})", 400, "invalid_json"},
      {"trailing garbage", R"({"name":"A","admission_number":"Z"} extra)", 400, "invalid_json"},
      {"deep nesting", std::string(100000, '['), 400, "invalid_json"},
      {"invalid UTF-8", "{\"name\":\"\xff\xfe\",\"admission_number\":\"Z\"}", 400, "invalid_json"},
      {"NUL byte", std::string("{\"name\":\"A") + '\0' + "B\"}", 400, "invalid_json"},
      {"oversized", "{\"name\":\"" + std::string(9u << 20, 'a') + "\"}", 413, "payload_too_large"},
  };
  for (const auto& c : cases) {
    auto reply = rawSend("POST", "/edu/api/v1/students", c.body);
    EXPECT_EQ(reply.status, c.status) << c.what;
    auto parsed = api::readReply(reply.status, reply.body);
    // Only the first 200 bytes of the body are printed, which keeps the failure message short for
    // the 9 MiB case.
    ASSERT_TRUE(parsed && parsed->error) << c.what << ": " << reply.body.substr(0, 200);
    EXPECT_EQ(parsed->error->code, c.code) << c.what;
    EXPECT_FALSE(parsed->error->message.empty());
  }
  // After every refusal the register is unchanged and the server still answers.
  EXPECT_EQ(api::ListStudents(principal(), 0, "", "", "")->total, kRegister);
  EXPECT_TRUE(api::Me(principal())) << "the server goes on serving";
}

}  // namespace
}  // namespace corvalen::server::testing
