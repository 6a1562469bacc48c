/*
 * Tests the bridge's Registry and Dispatcher. Registry binds callables under names, converts a
 * JSON argument array into typed parameters, and returns the result as JSON text or an error
 * message. Dispatcher runs registered methods on a CallPool and answers through a callback.
 * Methods registered with Runs::atOnce answer on the calling thread. Every other method, and an
 * unknown one, goes to a worker, and a call that would exceed the pool's limit is refused on its
 * own. parseCallMessage and replyMessage read and write the message format shared with the page.
 */
#include "bridge/dispatcher.hpp"
#include "bridge/registry.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <optional>
#include <thread>

namespace corvalen::bridge {
namespace {

struct Person {
  std::uint64_t id = 0;
  std::string name;
};
BOOST_DESCRIBE_STRUCT(Person, (), (id, name))

boost::json::array args(std::string_view text) { return boost::json::parse(text).as_array(); }

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry.add("Version", [] { return std::string("1.0.1"); });
    registry.add("Echo", [](std::uint32_t page, std::int64_t delta, double amount, std::string text, bool flag) {
      return boost::json::value{{"page", page}, {"delta", delta}, {"amount", amount}, {"text", text}, {"flag", flag}};
    });
    // calls counts each time Touch runs. The refusal test needs it to show that no bad call
    // reached a method body.
    registry.add("Touch", [this](std::uint64_t id) -> Status {
      ++calls;
      if (id == 0) return fail("invalid id");
      return {};
    });
    registry.add("Find", [](std::uint64_t id) -> Result<std::optional<Person>> {
      if (id == 1) return Person{1, "Achieng"};
      return std::nullopt;
    });
    registry.add("List", [](bool empty) -> Result<std::vector<Person>> {
      if (empty) return std::vector<Person>{};
      return std::vector<Person>{{1, "a"}, {2, "b"}};
    });
    registry.add("Save", [](Person p) { return p.name; });
    registry.add("PassThrough", [](boost::json::value body) { return body; });
    registry.add("Throws", []() -> Status { throw std::runtime_error("boom"); });
    registry.add("Nothing", [] {});
    // An empty list gives 0/0, which is NaN, so the failure comes from marshaling the result, not
    // from the method.
    registry.add("Mean", [](std::vector<double> values) -> Result<double> {
      double sum = 0;
      for (double v : values) sum += v;
      return sum / static_cast<double>(values.size());
    });
  }

  // Flattens an invocation into "ok <json>" or "error <message>" so that each case compares as one
  // string.
  std::string call(std::string_view method, std::string_view arguments) {
    auto r = registry.invoke(method, args(arguments));
    return r ? "ok " + *r : "error " + r.error().message;
  }

  Registry registry;
  std::atomic<int> calls = 0;
};

TEST_F(RegistryTest, ConvertsArgumentsAndResults) {
  struct Case {
    const char* method;
    const char* args;
    const char* answer;
  };
  // Integer 3 decodes into a double and is written back as 3.0. Nulls become zero values. Save
  // ignores the unknown key "extra". PassThrough keeps the received key order, b before a.
  const Case cases[] = {
      {"Version", "[]", R"(ok "1.0.1")"},
      {"Echo", R"([2, -5, 12.5, "a b", true])", R"(ok {"page":2,"delta":-5,"amount":12.5,"text":"a b","flag":true})"},
      {"Echo", R"([2, -5, 3, "x", false])", R"(ok {"page":2,"delta":-5,"amount":3.0,"text":"x","flag":false})"},
      {"Echo", R"([null, null, null, null, null])", R"(ok {"page":0,"delta":0,"amount":0.0,"text":"","flag":false})"},
      {"Touch", "[4]", "ok null"},
      {"Touch", "[0]", "error invalid id"},
      {"Find", "[1]", R"(ok {"id":1,"name":"Achieng"})"},
      {"Find", "[2]", "ok null"},
      {"List", "[false]", R"(ok [{"id":1,"name":"a"},{"id":2,"name":"b"}])"},
      {"Save", R"([{"id": 3, "name": "Kamau", "extra": 1}])", R"(ok "Kamau")"},
      {"PassThrough", R"([{"b": [1, {"c": null}], "a": "x"}])", R"(ok {"b":[1,{"c":null}],"a":"x"})"},
      {"Nothing", "[]", "ok null"},
      {"Mean", "[[1, 2]]", "ok 1.5"},
      {"Mean", "[[]]", "error marshaling result: json: unsupported value: NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.method, c.args), c.answer) << c.method << c.args;
}

TEST_F(RegistryTest, RefusesBadCallsBeforeTheMethodRuns) {
  struct Case {
    const char* method;
    const char* args;
    const char* error;
  };
  // 4294967296 is 2^32, one past the range of Echo's uint32 page. A failure inside a record adds
  // the member path, as in "(at id)". An unknown method gets no method prefix.
  const Case cases[] = {
      {"Touch", "[]", "error Touch: expected 1 argument, got 0"},
      {"Touch", "[1, 2]", "error Touch: expected 1 argument, got 2"},
      {"Touch", "[-1]", "error Touch: argument 1: json: number -1 does not fit unsigned integer"},
      {"Touch", "[1.5]", "error Touch: argument 1: json: cannot decode number 1.5 into unsigned integer"},
      {"Touch", R"(["7"])", "error Touch: argument 1: json: cannot decode text into unsigned integer"},
      {"Echo", R"([4294967296, 0, 0, "", false])",
       "error Echo: argument 1: json: number 4294967296 does not fit unsigned integer"},
      {"Echo", R"([1, 0, "12", "", false])", "error Echo: argument 3: json: cannot decode text into number"},
      {"Save", R"([{"id": -4}])", "error Save: argument 1: json: number -4 does not fit unsigned integer (at id)"},
      {"Save", "[[]]", "error Save: argument 1: json: cannot decode list into object"},
      {"Missing", "[]", "error unknown method: Missing"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.method, c.args), c.error) << c.method << c.args;
  // Zero proves that even [-1] and [1.5] were refused before Touch ran.
  EXPECT_EQ(calls, 0);
}

TEST_F(RegistryTest, AThrowingMethodBecomesAnError) {
  // An exception escaping a method is caught and reported as an internal error under the method's
  // name, not rethrown.
  EXPECT_EQ(call("Throws", "[]"), "error Throws: internal error: boom");
}

TEST_F(RegistryTest, ListsMethodsWithTheirArity) {
  auto list = registry.methods();
  auto echo = std::find_if(list.begin(), list.end(), [](const MethodInfo& m) { return m.name == "Echo"; });
  ASSERT_NE(echo, list.end());
  // Arity is the parameter count of the bound callable, five for Echo.
  EXPECT_EQ(echo->arity, 5u);
}

TEST(CallMessage, ParsesAndAnswersTheSharedFormat) {
  auto m = parseCallMessage(R"({"method":"Login","args":[1,"a@b.ke","pw"]})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->method, "Login");
  EXPECT_EQ(m->args.size(), 3u);
  EXPECT_TRUE(parseCallMessage(R"({"method":"GetMe"})"));
  // A message must be an object with a string method, and args, when present, must be an array.
  // GetMe shows that args may be left out.
  for (const char* bad : {"", "[]", R"({"args":[]})", R"({"method":1})", R"({"method":"X","args":{}})"}) {
    EXPECT_FALSE(parseCallMessage(bad)) << bad;
  }
  // A success embeds the result text as raw JSON, while an error message is escaped into a JSON
  // string.
  EXPECT_EQ(replyMessage({true, R"({"a":1})"}), R"({"ok":true,"result":{"a":1}})");
  EXPECT_EQ(replyMessage({false, "say \"no\""}), R"({"ok":false,"error":"say \"no\""})");
}

TEST(Dispatcher, RepliesAreJSONEvenWhenAResultHoldsNoNumber) {
  Registry registry;
  registry.add("Figures", [](boost::json::value v) { return v; });
  CallPool pool;
  Dispatcher dispatcher(registry, pool);
  // What Boost.JSON makes of a server's 1e400 and 0e400: refused, never text the page cannot read.
  auto reply = dispatcher.callNow({"Figures", boost::json::parse(R"([{"a":[1e400,-1e400,0e400,1.5]}])").as_array()});
  EXPECT_FALSE(reply.ok);
  EXPECT_NE(reply.text.find("unsupported value"), std::string::npos) << reply.text;
  // Even when a result cannot be encoded, the whole reply message must still parse.
  EXPECT_NO_THROW(boost::json::parse(replyMessage(reply)));
}

TEST(Dispatcher, AMethodThatNeverWaitsIsAnsweredOnTheCallingThread) {
  Registry registry;
  std::thread::id ranOn;
  registry.add("Version", [&ranOn] {
    ranOn = std::this_thread::get_id();
    return std::string("1.0.1");
  }, Runs::atOnce);
  registry.add("Echo", {"text"}, [&ranOn](std::string text) {
    ranOn = std::this_thread::get_id();
    return text;
  });
  CallPool pool;
  Dispatcher dispatcher(registry, pool);

  // Answered before call() returns, its refusals too.
  std::optional<Reply> now;
  // Version is atOnce, so the callback has filled now before call returns. The argument-count
  // refusal on the next call is answered synchronously as well.
  dispatcher.call({"Version", {}}, [&](Reply r) { now = std::move(r); });
  ASSERT_TRUE(now);
  EXPECT_EQ(now->text, R"("1.0.1")");
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  now.reset();
  dispatcher.call({"Version", args("[1]")}, [&](Reply r) { now = std::move(r); });
  ASSERT_TRUE(now);
  EXPECT_FALSE(now->ok);
  EXPECT_EQ(now->text, "Version: expected 0 arguments, got 1");

  // Every other method, and an unknown one, still goes to a worker.
  for (const char* method : {"Echo", "Missing"}) {
    std::promise<Reply> later;
    dispatcher.call({method, args(R"(["hi"])")}, [&](Reply r) { later.set_value(std::move(r)); });
    auto reply = later.get_future();
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(10)), std::future_status::ready) << method;
    EXPECT_EQ(reply.get().ok, std::string_view(method) == "Echo") << method;
  }
  // Echo sets ranOn last, on a worker thread.
  EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST(Dispatcher, ASlowCallNeverHoldsUpAnother) {
  Registry registry;
  std::promise<void> release;
  auto released = release.get_future().share();
  // Slow blocks on the shared future until release. Each Fast call must still be answered within
  // ten seconds meanwhile, so one stuck method does not stall the calls behind it.
  registry.add("Slow", [released] {
    released.wait();
    return 1;
  });
  registry.add("Fast", [] { return 2; });
  CallPool pool(1);
  Dispatcher dispatcher(registry, pool);

  std::promise<Reply> slow, fast;
  dispatcher.call({"Slow", {}}, [&](Reply r) { slow.set_value(std::move(r)); });
  for (int i = 0; i < 3; ++i) {
    std::promise<Reply> p;
    dispatcher.call({"Fast", {}}, [&](Reply r) { p.set_value(std::move(r)); });
    auto f = p.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(f.get().text, "2");
  }
  release.set_value();
  EXPECT_EQ(slow.get_future().get().text, "1");
}

TEST(Dispatcher, PastTheWorkerLimitOnlyThatCallIsRefused) {
  Registry registry;
  std::promise<void> release;
  auto released = release.get_future().share();
  registry.add("Slow", [released] {
    released.wait();
    return 1;
  });
  registry.add("Fast", [] { return 2; });
  // Slow occupies the worker that this pool's limit allows, so the Fast call that follows is
  // refused at once with a busy reply instead of being queued.
  CallPool pool(1, 1);
  Dispatcher dispatcher(registry, pool);

  std::promise<Reply> slow, refused;
  dispatcher.call({"Slow", {}}, [&](Reply r) { slow.set_value(std::move(r)); });
  dispatcher.call({"Fast", {}}, [&](Reply r) { refused.set_value(std::move(r)); });
  auto busy = refused.get_future().get();
  EXPECT_FALSE(busy.ok);
  EXPECT_EQ(busy.text, "the service is busy: too many calls at once; try again");

  release.set_value();
  EXPECT_EQ(slow.get_future().get().text, "1");
  // The worker is free again (once it has gone back to waiting): calls pass.
  Reply again;
  // The reply can arrive before the worker is free again. Up to 200 retries, 10 ms apart, allow
  // about two seconds for it to return.
  for (int attempt = 0; attempt < 200 && !again.ok; ++attempt) {
    std::promise<Reply> p;
    dispatcher.call({"Fast", {}}, [&](Reply r) { p.set_value(std::move(r)); });
    again = p.get_future().get();
    if (!again.ok) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(again.text, "2");
}

}  // namespace
}  // namespace corvalen::bridge
