// The bridge's call messages as a page (or anything posing as one) may post
// them: parsed, dispatched through a registry of methods with the parameter
// shapes the real bound methods take (ids, counts, text, any JSON, records
// with lists and optionals), answered as a reply message. Each method hands
// back what it received, so the reply shows what the conversion made of the
// arguments: every reply is one JSON object the page can read, and an
// accepted argument is the page's value, not a guess at it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "api/students.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/registry.hpp"
#include "json/record.hpp"
#include "json/stream_encode.hpp"

using namespace corvalen;

namespace fuzz {

struct Line {
  std::uint64_t id = 0;
  double amount = 0;
  std::optional<std::string> note;
};
BOOST_DESCRIBE_STRUCT(Line, (), (id, amount, note))

struct Request {
  std::string name;
  std::int64_t student_id = 0;
  bool confirmed = false;
  std::vector<Line> lines;
  std::optional<Line> first;
  json::Raw extra;
};
BOOST_DESCRIBE_STRUCT(Request, (), (name, student_id, confirmed, lines, first, extra))

}  // namespace fuzz

namespace {

// A broken expectation is a finding: say which, then crash for libFuzzer.
void fails(int line) {
  std::fprintf(stderr, "expectation at line %d does not hold\n", line);
  std::abort();
}
#define check(condition) ((condition) ? void() : fails(__LINE__))

bridge::Registry& registry() {
  static bridge::Registry* r = [] {
    auto* r = new bridge::Registry;
    r->add("Version", [] { return std::string("1.0"); });
    r->add("Delete", {"id"}, [](std::uint64_t id) { return id; });
    r->add("Update", {"id", "name", "level"}, [](std::uint64_t id, std::string name, int level) -> boost::json::value {
      return boost::json::array{id, boost::json::string(name), level};
    });
    r->add("List", {"page", "search", "className", "stream"}, [](int page, std::string search, std::string cls,
                                                               std::string stream) -> boost::json::value {
      return boost::json::array{page, boost::json::string(search), boost::json::string(cls),
                                boost::json::string(stream)};
    });
    r->add("Signed", {"schoolId", "offset", "ratio", "on"}, [](std::int64_t a, short b, double c, bool d) -> boost::json::value {
      return boost::json::array{a, b, c, d};
    });
    r->add("Body", {"body"}, [](boost::json::value body) { return body; });
    r->add("Save", {"student"}, [](api::Student s) { return s; });
    r->add("Submit", {"request"}, [](fuzz::Request r) -> Result<fuzz::Request> {
      if (r.name == "refuse") return fail("refused: " + r.name);
      return r;
    });
    r->add("Nothing", {"id"}, [](std::uint8_t) -> Status { return {}; });
    return r;
  }();
  return *r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  static bridge::CallPool pool;
  static bridge::Dispatcher dispatcher(registry(), pool);
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);

  bridge::Reply reply;
  auto call = bridge::parseCallMessage(text);
  reply = call ? dispatcher.callNow(*call) : bridge::Reply{false, call.error().message};

  auto message = json::parse(bridge::replyMessage(reply), json::kMaxReplyDepth);
  check(message && message->is_object());
  const auto& object = message->get_object();
  check(object.contains("ok") && object.at("ok").is_bool() && object.at("ok").get_bool() == reply.ok);
  check(object.contains(reply.ok ? "result" : "error"));
  if (!reply.ok || !call) return 0;

  // What a method received is what the page sent: any JSON unchanged, and
  // scalars converted only when they fit exactly.
  const auto& args = call->args;
  const auto& result = object.at("result");
  // Body's value travels as text: compare it with the page's value written and
  // read once the same way (Boost.JSON 1.81 reads long numbers to the nearest
  // double only roughly, so a second reading may differ in the last bit).
  if (call->method == "Body") {
    auto sent = json::encodeText(args.empty() ? boost::json::value(nullptr) : args[0]);
    check(sent.has_value());
    auto reread = json::parse(*sent, json::kMaxReplyDepth);
    check(reread && result == *reread);
  }
  if (call->method == "Delete" && args[0].is_number()) check(result == args[0]);
  if (call->method == "Update" && args[0].is_number() && args[2].is_number()) {
    check(result.as_array()[0] == args[0] && result.as_array()[2] == args[2]);
  }
  return 0;
}
