// The client's reply reader on any bytes a server may send: readReply (the
// one-pass envelope scan that locates `data` without building it), then the
// typed decode and the raw form of `data`. Beyond not crashing, the located
// `data` must be exactly what a full parse of the body finds, and error texts
// stay short whatever the body.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/client.hpp"
#include "api/students.hpp"

namespace api = corvalen::api;
namespace json = corvalen::json;

namespace {

// An error built from a server's body may quote a little of it, not all.
constexpr std::size_t kErrorBound = 2 * api::kMaxErrorText + 200;

// A broken expectation is a finding: say which, then crash for libFuzzer.
void fails(int line) {
  std::fprintf(stderr, "expectation at line %d does not hold\n", line);
  std::abort();
}
#define check(condition) ((condition) ? void() : fails(__LINE__))

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 1) return 0;
  static constexpr long kStatuses[] = {200, 201, 400, 401, 404, 500};
  const long status = kStatuses[bytes[0] % std::size(kStatuses)];
  const std::string body(reinterpret_cast<const char*>(bytes) + 1, size - 1);

  auto reply = api::readReply(status, body);
  if (!reply) {
    check(reply.error().message.size() <= kErrorBound);
    return 0;
  }
  if (reply->error) check(reply->error->text().size() <= api::kMaxErrorText + 8);

  auto students = api::GetData<std::vector<api::Student>>(*reply);
  if (!students) check(students.error().message.size() <= kErrorBound);
  auto any = api::GetData<boost::json::value>(*reply);
  auto raw = api::rawData(*reply);

  // Where the body is JSON, `data` is the body's own "data" member (an
  // envelope) or the whole body (anything else passed through).
  auto parsed = json::parse(body, json::kMaxReplyDepth);
  if (!parsed || !raw) return 0;
  const auto* object = parsed->if_object();
  bool envelope = object && (object->contains("success") || object->contains("data") || object->contains("error"));
  // Compared as written, which tells -0 from 0 (== does not).
  auto same = [](const boost::json::value& a, const boost::json::value& b) {
    return boost::json::serialize(a) == boost::json::serialize(b);
  };
  if (envelope) {
    const auto* data = object->if_contains("data");
    check(same(*raw, data ? *data : boost::json::value(nullptr)));
    if (any && data) check(same(*any, *data));
  } else {
    check(same(*raw, *parsed));
  }
  return 0;
}
