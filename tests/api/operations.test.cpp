// The session and student-list operations as the server sees them.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "api/auth.hpp"
#include "api/students.hpp"
#include "support/http_server.hpp"

namespace corvalen::api {
namespace {

using testing::ServerRequest;
using testing::ServerResponse;
using testing::TestServer;

TEST(ListStudents, QueryHoldsOnlyTheGivenFilters) {
  struct Case {
    int page;
    const char* search;
    const char* className;
    const char* stream;
    const char* target;
  };
  // Page 0 and a negative page both leave out the page parameter, and empty strings leave out
  // their filter. The parameters come out in alphabetical order, className is sent as "class", and
  // spaces are encoded as '+'.
  const Case cases[] = {
      {0, "", "", "", "/edu/api/v1/students"},
      {-1, "", "", "", "/edu/api/v1/students"},
      {3, "Otieno", "", "", "/edu/api/v1/students?page=3&search=Otieno"},
      {1, "Mary Akinyi", "Form 2", "East", "/edu/api/v1/students?class=Form+2&page=1&search=Mary+Akinyi&stream=East"},
  };
  // Every request gets an empty list back, so only the target and method that were sent are
  // checked.
  TestServer server([](const ServerRequest&) { return ServerResponse::json(R"({"success":true,"data":[]})"); });
  Client client(server.url());
  for (const auto& c : cases) {
    // SCOPED_TRACE labels each failure with the expected target of the case.
    SCOPED_TRACE(c.target);
    ASSERT_TRUE(ListStudents(client, c.page, c.search, c.className, c.stream));
    EXPECT_EQ(server.lastRequest().target, c.target);
    EXPECT_EQ(server.lastRequest().method, "GET");
  }
}

TEST(ListStudents, StudentsAndPagingFigures) {
  // The first student carries the optional guardian_phone and enrolled_year; the second leaves
  // them out and has an empty stream, and still parses.
  std::string reply = R"({"success":true,"data":[
      {"id":1,"admission_number":"ADM/001","name":"Brian Kiprop","form":3,"stream":"West","is_active":true,
       "guardian_phone":"+254712000001","enrolled_year":2024},
      {"id":2,"admission_number":"ADM/002","name":"Faith Njeri","form":1,"stream":"","is_active":false}],
      "meta":{"page":2,"per_page":50,"total":5001,"total_pages":101}})";
  // The handler captures reply by reference, so reassigning reply changes the next answer without
  // starting a new server.
  TestServer server([&](const ServerRequest&) { return ServerResponse::json(reply); });
  Client client(server.url());

  auto list = ListStudents(client, 2, "", "", "");
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list->students.size(), 2u);
  EXPECT_EQ(list->students[0].admission_number, "ADM/001");
  EXPECT_EQ(list->students[0].guardian_phone, "+254712000001");
  EXPECT_EQ(list->students[0].enrolled_year, 2024);
  EXPECT_FALSE(list->students[1].is_active);
  EXPECT_EQ(list->page, 2);
  // total and total_pages are copied from meta as given, not worked out from per_page (5001 / 50
  // would round up to 101 anyway).
  EXPECT_EQ(list->total, 5001);
  EXPECT_EQ(list->total_pages, 101);

  reply = R"({"success":true,"data":[{"id":1,"name":"Brian Kiprop"}]})";
  list = ListStudents(client, 0, "", "", "");
  ASSERT_TRUE(list);
  // Without meta, page stays 0 whatever page was asked for, and the totals are 0 too.
  EXPECT_EQ(list->page, 0) << "no meta, no figures";
  EXPECT_EQ(list->total, 0);
  EXPECT_EQ(list->total_pages, 0);

  // An id sent as a string where an unsigned integer is expected fails the whole list, and the
  // error names the path [0].id.
  reply = R"({"success":true,"data":[{"id":"1"}]})";
  list = ListStudents(client, 0, "", "", "");
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message, "unmarshaling data: json: cannot decode text into unsigned integer (at [0].id)");
}

TEST(AuthOperations, RepliesAndBodies) {
  std::string meReply;
  TestServer server([&](const ServerRequest& req) {
    if (req.target == "/edu/api/v1/auth/login") return ServerResponse::json(R"({"success":true,"data":null})");
    if (req.target == "/edu/api/v1/auth/me") return ServerResponse::json(meReply);
    // Any other target, here the password change, gets 204 with an empty body, which
    // UpdatePassword still counts as success.
    return ServerResponse{204, {}, ""};
  });
  Client client(server.url());

  auto login = Login(client, 12, "a@b.ke", "pw");
  ASSERT_TRUE(login);
  // Login yields an optional record: null data is a success with an empty optional, not an error.
  EXPECT_FALSE(login->has_value()) << "null data gives an absent record";

  // The staff and school objects hold only a few fields, so the omitted ones must be optional for
  // Me to parse this reply.
  meReply = R"({"success":true,"data":{"staff":{"id":3},"school":{"id":12,"current_term":2},"permissions":[],
                "is_owner":true}})";
  auto me = Me(client);
  ASSERT_TRUE(me) << me.error().message;
  ASSERT_TRUE(me->has_value());
  EXPECT_TRUE((*me)->permissions.empty());
  EXPECT_TRUE((*me)->is_owner);
  EXPECT_EQ((*me)->school.current_term, 2);

  meReply = R"({"success":false,"error":{"code":"UNAUTHORIZED","message":"not signed in"}})";
  me = Me(client);
  ASSERT_FALSE(me);
  // A failure envelope becomes the message "[code] message".
  EXPECT_EQ(me.error().message, "[UNAUTHORIZED] not signed in");

  // The body has an "extra" field the form does not define, so the test shows the body is passed
  // through untouched. The comparison is made after parsing, so key order and spacing don't
  // matter.
  auto body = boost::json::parse(R"({"current_password":"a","new_password":"b","extra":[1]})");
  ASSERT_TRUE(UpdatePassword(client, body));
  EXPECT_EQ(server.lastRequest().target, "/edu/api/v1/auth/password");
  EXPECT_EQ(boost::json::parse(server.lastRequest().body), body) << "the body is sent unchanged";
}

}  // namespace
}  // namespace corvalen::api
