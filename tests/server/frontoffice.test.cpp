// The front office on the server: identifiers and the QR lookup, admissions,
// transfers, the global search and the dashboard.
#include <fmt/format.h>

#include "api/auth.hpp"
#include "fixture.hpp"

namespace corvalen::server::testing {
namespace {

namespace json = boost::json;

class FrontOffice : public PrincipalSuite {
 protected:
  json::object lookup(const std::string& text) {
    auto reply = principal().get("/edu/api/v1/qr-lookup", api::Query{{"q", text}});
    auto data = dataOf(reply);
    return data.is_object() ? data.as_object() : json::object{};
  }
  std::string column(const std::string& sql) {
    auto conn = srv().server().database().connection();
    db::Query q(*conn, sql);
    return q.next() ? q.text(0) : std::string{};
  }
};

TEST_F(FrontOffice, EveryPersonHasIdentifiersAndNewOnesGetThem) {
  auto conn = srv().server().database().connection();
  EXPECT_EQ(conn->scalar("SELECT COUNT(*) FROM students WHERE qr_code = ''"), 0);
  EXPECT_EQ(conn->scalar("SELECT COUNT(*) FROM staff WHERE qr_code = '' OR employee_number = ''"), 0);
  EXPECT_EQ(conn->scalar("SELECT COUNT(DISTINCT employee_number) = COUNT(*) FROM staff WHERE school_id = 1"), 1);

  auto before = conn->scalar("SELECT MAX(CAST(substr(employee_number, 5) AS INTEGER)) FROM staff WHERE school_id = 1");
  auto staffId = seed::addStaff(*conn, 1, "Nuru Wambui", "n.wambui@tumainihills.sc.ke", "", 0, kPassword);
  db::Query staff(*conn, "SELECT qr_code, employee_number FROM staff WHERE id = ?");
  staff.bind(1, staffId);
  ASSERT_TRUE(staff.next());
  EXPECT_EQ(staff.text(0), fmt::format("STF-{:06d}", staffId));
  EXPECT_EQ(staff.text(1), fmt::format("EMP-{:04d}", *before + 1));

  auto created = principal().doJSON("POST", "/edu/api/v1/students",
                                    json::object{{"admission_number", "QR-NEW-1"}, {"name", "Amani Tuva"}, {"form", 1}});
  auto id = dataOf(created).as_object().at("id").to_number<std::int64_t>();
  EXPECT_EQ(column(fmt::format("SELECT qr_code FROM students WHERE id = {}", id)), fmt::format("STU-{:06d}", id));
}

TEST_F(FrontOffice, QrLookupMatchesEachIdentifierExactlyInAnyCase) {
  const std::string studentQr = column("SELECT qr_code FROM students WHERE admission_number = '4100'");
  const std::string staffQr = column("SELECT qr_code FROM staff WHERE email = 'teacher@tumainihills.sc.ke'");
  const std::string empNo = column("SELECT employee_number FROM staff WHERE email = 'teacher@tumainihills.sc.ke'");
  struct Case {
    std::string text, type, name;
  } cases[] = {
      {studentQr, "Student", "admission 4100"},
      {"  " + studentQr + "\r\n", "Student", "admission 4100"},
      {"4100", "Student", "admission 4100"},
      {staffQr, "Staff", "Mary Akinyi Ouma"},
      {empNo, "Staff", "Mary Akinyi Ouma"},
  };
  const std::string student4100 = column("SELECT name FROM students WHERE admission_number = '4100'");
  for (auto c : cases) {
    for (auto& ch : c.text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    auto reply = lookup(c.text);
    EXPECT_EQ(reply["found"], true) << c.text;
    EXPECT_EQ(reply["type"], c.type.c_str()) << c.text;
    EXPECT_EQ(reply["name"], (c.type == "Student" ? student4100 : c.name).c_str()) << c.text;
    EXPECT_FALSE(reply["detail"].as_string().empty());
    EXPECT_EQ(reply["qr"], (c.type == "Student" ? studentQr : staffQr).c_str());
  }
  EXPECT_EQ(lookup(studentQr)["detail"].as_string().starts_with("Form 4 East"), true);
  EXPECT_EQ(lookup(empNo)["detail"], ("Teacher · " + empNo).c_str());
}

TEST_F(FrontOffice, QrLookupWithoutAMatchAnswersNotFound) {
  srv().addSecondSchool();
  for (std::string text : {"", "   ", "4100x", "410", "B-001", "STU-", "' OR 1=1 --", "%"}) {
    auto reply = principal().get("/edu/api/v1/qr-lookup", api::Query{{"q", text}});
    ASSERT_TRUE(reply) << text << ": " << reply.error().message;
    EXPECT_EQ(dataOf(reply).as_object().at("found"), false) << text;
  }
}

}  // namespace
}  // namespace corvalen::server::testing
