/*
 * Asks the server whether a newer client exists. checkForUpdate fetches latest.json from the
 * client's base URL, or from the built-in default when that URL is empty, with a 15-second limit
 * and no cookie jar. It reads the first JSON value into an UpdateInfo and returns it only when its
 * version is newer than CORVALEN_VERSION; otherwise it returns an empty optional, while network,
 * status and parse problems come back as failures. isNewerVersion compares the dot-separated parts
 * that splitVersion reads with leadingNumber.
 */
#include "app/update.hpp"

#include <cctype>
#include <chrono>

#include <fmt/format.h>

#include "api/transport.hpp"
#include "app/methods.hpp"

namespace corvalen {
namespace {

// The manifest request gets a limit of its own: a server that never answers
// must not leave the banner's call waiting for ever.
constexpr std::chrono::seconds kManifestTimeout{15};

// Skips leading spaces, takes one optional sign, then reads digits up to the first non-digit:
// "2-beta" gives 2, " -3rc" gives -3 and "beta" gives 0.
long long leadingNumber(std::string_view part) {
  std::size_t i = 0;
  while (i < part.size() && part[i] == ' ') ++i;
  bool negative = false;
  if (i < part.size() && (part[i] == '+' || part[i] == '-')) negative = part[i++] == '-';
  long long n = 0;
  for (; i < part.size() && std::isdigit(static_cast<unsigned char>(part[i])); ++i) {
    // Digits that arrive once the value reaches 10^17 are dropped, so n*10 stays well under the
    // long long limit.
    if (n < 100'000'000'000'000'000LL) n = n * 10 + (part[i] - '0');
  }
  return negative ? -n : n;
}

// Reads the first JSON value of the body; whatever follows it is ignored.
Result<UpdateInfo> readManifest(std::string_view body) {
  boost::json::parser parser;
  boost::system::error_code ec;
  parser.write_some(body.data(), body.size(), ec);  // stops after one complete value
  if (ec) return fail("json: " + ec.message());
  return json::decode<UpdateInfo>(parser.release());
}

Result<std::optional<UpdateInfo>> checkForUpdate(api::Client& client) {
  std::string base = client.GetBaseURL();
  if (base.empty()) base = CORVALEN_DEFAULT_SERVER_URL;
  api::HttpRequest request{.method = "GET", .url = base + "/static/downloads/latest.json"};
  auto reply = api::Transport::shared().perform(request, {.cookies = nullptr, .timeout = kManifestTimeout});
  if (!reply) return fail("update check failed: " + reply.error().message);
  if (reply->status != 200) return fail(fmt::format("update manifest returned status {}", reply->status));
  auto manifest = readManifest(reply->body);
  if (!manifest) return wrap("update manifest invalid", manifest.error());
  if (!isNewerVersion(CORVALEN_VERSION, manifest->version)) return std::nullopt;
  return std::optional<UpdateInfo>(std::move(*manifest));
}

}  // namespace

std::vector<long long> splitVersion(std::string_view version) {
  std::vector<long long> numbers;
  for (;;) {
    std::size_t dot = version.find('.');
    numbers.push_back(leadingNumber(version.substr(0, dot)));
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return numbers;
}

bool isNewerVersion(std::string_view current, std::string_view latest) {
  if (current == latest) return false;
  auto a = splitVersion(current);
  auto b = splitVersion(latest);
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    // The first differing part decides, numerically: "1.10" is newer than "1.9" because 10 > 9.
    if (a[i] != b[i]) return b[i] > a[i];
  }
  return b.size() > a.size();
}

void registerUpdateMethods(bridge::Registry& registry, App& app) {
  registry.add("CheckForUpdate", [&app] { return checkForUpdate(app.client()); });
}

}  // namespace corvalen
