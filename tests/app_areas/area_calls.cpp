/*
 * Implements the fixture shared by the area tests. The constructor registers every bound method
 * against a client aimed at the in-process server, whose handler answers the current-user path
 * with me_ and every other path with reply_. check() installs a call's replies under the mutex and
 * invokes the method through the registry. It then compares the requests sent during the call,
 * minus current-user lookups, and the result with the call's expectations.
 */
#include "area_calls.hpp"

#include "app/methods.hpp"
#include "json/record.hpp"

namespace corvalen::testing {
namespace {

constexpr std::string_view kMePath = "/edu/api/v1/auth/me";

boost::json::value parsed(const std::string& text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << "bad JSON in the table: " << text;
  return value ? *value : boost::json::value();
}

}  // namespace

// Members are built in declaration order, so server_ has its URL before client_ takes it, and
// client_ exists before app_ is bound to it.
AreaCalls::AreaCalls() : client_(server_.url()), app_(client_) {
  registerAllMethods(registry_, app_);
  server_.setHandler([this](const ServerRequest& request) {
    std::lock_guard lock(mutex_);
    if (request.target == kMePath) return ServerResponse::json(me_);
    return reply_;
  });
}

void AreaCalls::check(const Call& call) {
  SCOPED_TRACE(call.method + " " + call.args);
  {
    std::lock_guard lock(mutex_);
    me_ = call.me;
    reply_ = call.status == 204 ? ServerResponse{204, {}, ""} : ServerResponse::json(call.reply, call.status);
  }
  std::size_t before = server_.requests().size();
  auto args = parsed(call.args);
  ASSERT_TRUE(args.is_array());

  auto result = registry_.invoke(call.method, args.get_array());

  std::vector<ServerRequest> sent;
  auto all = server_.requests();
  // Only requests past the starting count belong to this call, and current-user lookups are
  // dropped so that just the method's own request is compared.
  for (std::size_t i = before; i < all.size(); ++i) {
    if (all[i].target != kMePath) sent.push_back(all[i]);
  }
  if (call.request.empty()) {
    EXPECT_TRUE(sent.empty()) << "sent " << sent.front().method << " " << sent.front().target;
  } else {
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method + " " + sent[0].target, call.request);
    if (call.body.empty()) {
      EXPECT_EQ(sent[0].body, "");
    } else if (call.body != kNotJSON) {
      EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
      EXPECT_EQ(parsed(sent[0].body), parsed(call.body)) << sent[0].body;
    }
  }

  constexpr std::string_view kError = "error: ";
  if (call.expect.starts_with(kError)) {
    ASSERT_FALSE(result) << *result;
    EXPECT_EQ(result.error().message, call.expect.substr(kError.size()));
  } else {
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(parsed(*result), parsed(call.expect)) << *result;
  }
}

}  // namespace corvalen::testing
