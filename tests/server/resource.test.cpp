// The resource core on its own: a collection declared here, served by a
// router without a network in between.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>

#include "fields.hpp"
#include "resource.hpp"
#include "seed.hpp"

namespace corvalen::server {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;

// An EventBus that records each publish as its type, a space and the serialized data, so a test
// can compare the whole announcement log with one vector of strings.
struct RecordedEvents : EventBus {
  std::vector<std::string> messages;
  void publish(std::string_view type, json::value data) override {
    messages.push_back(std::string(type) + " " + json::serialize(data));
  }
};

// Fixture for one declared collection: it makes a database in a temp directory, creates the items
// table, and seeds one school and a storekeeper with a session. It mounts the collection on a
// Router, and each test drives that router through call() with no network in between.
class ResourceCore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test processes from sharing one database file; TearDown
    // removes the whole directory.
    dir_ = fs::temp_directory_path() / ("corvalen-resource-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    auto db = db::Database::open((dir_ / "core.db").string());
    // A fatal failure in SetUp stops the fixture here, and gtest then skips the test body.
    ASSERT_TRUE(db) << db.error().message;
    // Only the database and this recording bus are supplied; the other three service slots are
    // left null.
    services_ = Services{*db, &events_, nullptr, nullptr, nullptr};
    auto conn = services_.db->connection();
    // The column defaults matter: a record posted without price, quantity or in_stock comes back
    // with 0, 0 and in_stock true.
    conn->script(
        "CREATE TABLE items (id INTEGER PRIMARY KEY, school_id INTEGER NOT NULL, name TEXT NOT NULL, "
        "price REAL NOT NULL DEFAULT 0, quantity INTEGER NOT NULL DEFAULT 0, in_stock INTEGER NOT NULL DEFAULT 1)");
    seed::addSchool(*conn, {.id = 1, .name = "Test School"});
    // Storekeepers may look and add, not change or remove.
    auto role = seed::addRole(*conn, 1, "Storekeeper", {{"store", true, true, false, false}});
    auto staff = seed::addStaff(*conn, 1, "Store Keeper", "store@test", "", role, "secret-1");
    // The header value is "<cookie name>=<session token>"; call() sends it on every request, so
    // every request runs as this storekeeper.
    cookie_ = std::string(auth::kSessionCookie) + "=" + auth::openSession(*conn, staff, 1);

    Collection c;
    c.path = "/edu/api/v1/items";
    c.table = "items";
    c.module = "store";
    // name is required and capped at 20 characters, quantity is Unsigned so -1 is refused, and
    // in_stock falls back to 1 when omitted. Keys not declared here, such as "colour", never reach
    // the record.
    c.fields = {{.name = "name", .required = true, .maxLength = 20},
                {.name = "price", .type = FieldType::Number},
                {.name = "quantity", .type = FieldType::Unsigned},
                {.name = "in_stock", .type = FieldType::Boolean, .defaultValue = std::int64_t{1}}};
    // in_stock is read from the query as an Integer, so ?in_stock=0 filters and ?in_stock=yes is
    // refused as invalid_query.
    c.filters = {{"in_stock", "in_stock", FieldType::Integer}};
    // Only name is searched; "chalk" matches "Chalk box" and "Coloured chalk" but not "Exercise
    // books", giving a total of 2.
    c.search = {"name"};
    // Two records per page means 2 matches make one page, so page=2 is past the end and returns
    // empty data with meta still filled.
    c.perPage = 2;
    c.eventType = "item_changed";
    // Booleans are held as int64 in Values, so in_stock false reads as 0 here; the rule refuses
    // only when both keys are present, stock is 0 and quantity is above 0. The second argument is
    // ignored.
    c.validate = [](const Values& v, bool) {
      FieldErrors errors;
      auto stock = v.find("in_stock"), quantity = v.find("quantity");
      if (stock != v.end() && quantity != v.end() && std::get<std::int64_t>(stock->second) == 0 &&
          std::get<std::int64_t>(quantity->second) > 0)
        errors["quantity"] = "must be 0 when out of stock";
      return errors;
    };
    router_ = std::make_unique<Router>(services_);
    addCollection(*router_, std::move(c));
  }
  // The router goes first, then the services, so the database handle is released before its files
  // are deleted.
  void TearDown() override {
    router_.reset();
    services_ = {};
    fs::remove_all(dir_);
  }

  // Splits the target at the first '?' into path and query, attaches the session cookie, and
  // returns the parsed body; the status is written only when a pointer is given.
  json::value call(const std::string& method, const std::string& target, const std::string& body = "",
                   unsigned* status = nullptr) {
    Request r;
    r.method = method;
    auto q = target.find('?');
    r.path = target.substr(0, q);
    if (q != std::string::npos) r.query = target.substr(q + 1);
    r.headers["cookie"] = cookie_;
    r.body = body;
    Response res = router_->handle(r);
    if (status) *status = res.status;
    // json::parse throws on a body that is not JSON, so every reply from these routes is expected
    // to be JSON.
    return json::parse(res.body);
  }

  fs::path dir_;
  RecordedEvents events_;
  Services services_;
  std::string cookie_;
  std::unique_ptr<Router> router_;
};

TEST_F(ResourceCore, ADeclaredCollectionServesItsRecords) {
  unsigned status = 0;
  // The reply drops the undeclared "colour". Boost.JSON prints the double 12.5 as 1.25E1, and
  // in_stock, which was not sent, comes back as the default true.
  auto created = call("POST", "/edu/api/v1/items", R"({"name":"Chalk box","price":12.5,"quantity":40,"colour":"white"})", &status);
  EXPECT_EQ(status, 201u);
  EXPECT_EQ(json::serialize(created.at("data")),
            R"({"id":1,"name":"Chalk box","price":1.25E1,"quantity":40,"in_stock":true})");
  // A successful create announces exactly one event, carrying the action and the new id.
  EXPECT_EQ(events_.messages, std::vector<std::string>{R"(item_changed {"action":"created","id":1})"});

  // These two records get ids 2 and 3; the first is the only one out of stock.
  call("POST", "/edu/api/v1/items", R"({"name":"Exercise books","quantity":0,"in_stock":false})");
  call("POST", "/edu/api/v1/items", R"({"name":"Coloured chalk"})");

  auto page = call("GET", "/edu/api/v1/items?search=chalk&page=2");
  EXPECT_EQ(json::serialize(page.at("meta")), R"({"page":2,"per_page":2,"total":2,"total_pages":1})");
  EXPECT_TRUE(page.at("data").as_array().empty());
  auto out = call("GET", "/edu/api/v1/items?in_stock=0");
  ASSERT_EQ(out.at("data").as_array().size(), 1u);
  EXPECT_EQ(out.at("data").at(0).at("name"), "Exercise books");

  EXPECT_EQ(call("GET", "/edu/api/v1/items/2").at("data").at("in_stock"), false);
  // An id with no row gives a 404 whose error code is not_found.
  EXPECT_EQ(call("GET", "/edu/api/v1/items/9", "", &status).at("error").at("code"), "not_found");
  EXPECT_EQ(status, 404u);
}

TEST_F(ResourceCore, FieldRulesCrossFieldRulesAndGatesRefuseByName) {
  struct Case {
    std::string method, target, body, expected;
  };
  // Each case is refused at a different gate: field type, field range, the cross-field rule,
  // length, NUL bytes, query parsing, and the role's missing edit and delete rights.
  const Case cases[] = {
      {"POST", "/edu/api/v1/items", R"({"name":"Pens","quantity":-1})",
       R"({"code":"invalid_field","message":"Some fields are missing or have the wrong type","details":{"quantity":"must not be negative"}})"},
      {"POST", "/edu/api/v1/items", R"({"name":"Pens","price":"12"})",
       R"({"code":"invalid_field","message":"Some fields are missing or have the wrong type","details":{"price":"must be a number"}})"},
      {"POST", "/edu/api/v1/items", R"({"name":"Pens","quantity":3,"in_stock":false})",
       R"({"code":"invalid_field","message":"Some fields are missing or have the wrong type","details":{"quantity":"must be 0 when out of stock"}})"},
      {"POST", "/edu/api/v1/items", R"({"name":"A name far longer than twenty"})",
       R"({"code":"invalid_field","message":"Some fields are missing or have the wrong type","details":{"name":"must be at most 20 characters"}})"},
      {"PUT", "/edu/api/v1/items/1", R"({"name":"Renamed"})",
       R"({"code":"forbidden","message":"You do not have permission to edit store"})"},
      {"DELETE", "/edu/api/v1/items/1", "",
       R"({"code":"forbidden","message":"You do not have permission to delete store"})"},
      {"POST", "/edu/api/v1/items", R"({"name":"Pe\u0000ns"})",
       R"({"code":"invalid_field","message":"Some fields are missing or have the wrong type","details":{"name":"must not hold a NUL character"}})"},
      {"GET", "/edu/api/v1/items?in_stock=yes", "",
       R"({"code":"invalid_query","message":"Some query values are invalid","details":{"in_stock":"must be a whole number"}})"},
  };
  for (const auto& c : cases) {
    auto reply = call(c.method, c.target, c.body);
    EXPECT_EQ(reply.at("success"), false) << c.body;
    EXPECT_EQ(json::serialize(reply.at("error")), c.expected) << c.method << " " << c.target << " " << c.body;
  }
  // No create succeeded in this test, so an empty log shows that refusals publish nothing.
  EXPECT_TRUE(events_.messages.empty()) << "nothing refused was announced";
}

// Only zero-padded YYYY-MM-DD strings that name a real day pass: 2000-02-29 is a leap day, while
// 1900-02-29 and 2023-02-29 are not.
TEST(Fields, CalendarDatesAreDaysThatExist) {
  for (const char* good : {"2026-12-15", "2024-02-29", "2000-02-29", "2026-01-31", "2026-04-30"}) {
    EXPECT_TRUE(isCalendarDate(good)) << good;
  }
  for (const char* bad : {"2020-02-31", "2023-02-29", "1900-02-29", "2026-04-31", "2026-13-01", "2026-00-10",
                          "2026-01-00", "2026-1-05", "26-01-05", "2026/01/05", ""}) {
    EXPECT_FALSE(isCalendarDate(bad)) << bad;
  }
}

}  // namespace
}  // namespace corvalen::server
