/*
 * Serves the embedded front end to a browser and carries bridge calls over HTTP. The constructor
 * builds the index page once, adding a script tag that defines window.corvalen. handle routes each
 * request by path and sends bridge POSTs to callBridge, which checks origin and token, parses the
 * body and hands the call to the dispatcher, whose reply goes back as JSON. The server also runs
 * screen on the headers alone, so a bridge call is checked before its body is read and again
 * afterwards. SaveDirContext answers save dialogs without asking anyone, picking a free name in
 * its folder.
 */
#include "shell/devshell/devshell.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cstdint>

#include "shell/assets.hpp"
#include "shell/web_policy.hpp"

namespace corvalen::devshell {

namespace {

// The bridge script posts here; handle and screen compare it with the target's path after the
// query is cut off.
constexpr std::string_view kBridgePath = "/__bridge/call";
constexpr std::string_view kBridgeScriptPath = "/__bridge/client.js";

// The page's window.corvalen in a browser. The token comes from the address
// the devshell printed (".../?token=..."); hash routes keep the query.
constexpr std::string_view kBridgeScript = R"JS((() => {
  const token = new URLSearchParams(location.search).get('token') || '';
  async function call(method, args) {
    const body = JSON.stringify({ method, args: args ?? [] });
    let response;
    try {
      response = await fetch('/__bridge/call', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Bridge-Token': token },
        body,
      });
    } catch (reason) {
      throw method + ': the devshell cannot be reached';
    }
    let reply;
    try {
      reply = await response.json();
    } catch (reason) {
      throw method + ': unreadable reply from the devshell (HTTP ' + response.status + ')';
    }
    if (reply.ok) return reply.result;
    throw reply.error;
  }
  Object.defineProperty(window, 'corvalen', { value: Object.freeze({ call }), enumerable: true });
})();
)JS";

// Every bridge answer, whether a result or a refusal, is JSON marked no-store.
HttpResponse jsonAnswer(int status, std::string body) {
  return {status, "application/json; charset=utf-8", std::move(body), {{"Cache-Control", "no-store"}}};
}

// A refusal has the same reply shape as a failed call ({false, text}), so the bridge script throws
// its text just as it throws a call's error.
HttpResponse refusal(int status, std::string_view text) {
  return jsonAnswer(status, bridge::replyMessage({false, std::string(text)}));
}

// Static files get the shared Content-Security-Policy, nosniff and no-cache, so the browser
// revalidates rather than reusing an old build.
HttpResponse page(std::string_view mimeType, std::string body) {
  return {200,
          std::string(mimeType),
          std::move(body),
          {{"Content-Security-Policy", std::string(shell::kContentSecurityPolicy)},
           {"X-Content-Type-Options", "nosniff"},
           {"Cache-Control", "no-cache"}}};
}

std::string withBridgeScript(std::string_view index) {
  const std::string tag = "<script src=\"" + std::string(kBridgeScriptPath) + "\"></script>";
  std::string out(index);
  // Right after <head>, so it runs before the page's (deferred) module script.
  auto head = out.find("<head>");
  // "<head>" is 6 characters long, so the tag lands right after it; a page without "<head>" gets
  // the tag at the very start.
  out.insert(head == std::string::npos ? 0 : head + 6, tag);
  return out;
}

// Cuts the query and fragment: "/__bridge/call?x=1" gives "/__bridge/call".
std::string_view pathOf(std::string_view target) { return target.substr(0, target.find_first_of("?#")); }

}  // namespace

Result<std::string> SaveDirContext::saveFileDialog(const SaveDialogOptions& options) {
  // In cancel mode every dialog gets an empty string and the folder is never touched.
  if (cancel_) return std::string();
  // The suggested name may come from the server: keep only its last component,
  // and refuse what a person would never mean to save (hidden files, control characters).
  auto name = std::filesystem::path(options.defaultFilename).filename().string();
  // A path such as "a/" has no last component, and "." or ".." would name a folder, so each falls
  // back to "download".
  if (name.empty() || name == "." || name == "..") name = "download";
  if (name.front() == '.') return fail("the file name \"" + name + "\" would be hidden; not saved");
  if (std::ranges::any_of(name, [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
    return fail("the file name holds control characters; not saved");
  }
  // Never overwrite: a name already there (a file, a folder or a link, even a
  // dangling one) gets " (1)", " (2)"... before its extension.
  const auto stem = std::filesystem::path(name).stem().string();
  const auto extension = std::filesystem::path(name).extension().string();
  auto candidate = dir_ / name;
  // symlink_status makes a dangling link count as present. Example: if "report.pdf" exists, the
  // next try is "report (1).pdf", then "report (2).pdf".
  for (int n = 1; std::filesystem::exists(std::filesystem::symlink_status(candidate)); ++n) {
    candidate = dir_ / (stem + " (" + std::to_string(n) + ")" + extension);
  }
  return candidate.string();
}

Devshell::Devshell(bridge::Dispatcher& dispatcher, std::string token, std::vector<std::string> origins)
    : dispatcher_(dispatcher), token_(std::move(token)), origins_(std::move(origins)) {
  // indexPage_ stays empty when no index was embedded, and handle then answers 404 for "/".
  if (const auto* index = shell::findAsset("/")) indexPage_ = withBridgeScript(index->bytes);
}

// The bridge path is matched before the method filter, so a non-POST to it gets a JSON 405 that
// the script can read, not plain text.
void Devshell::handle(HttpRequest request, Respond respond) {
  const auto path = pathOf(request.target);
  if (path == kBridgePath) {
    if (request.method != "POST") return respond(refusal(405, "the bridge takes POST"));
    return callBridge(request, std::move(respond));
  }
  if (request.method != "GET" && request.method != "HEAD") {
    return respond({405, "text/plain; charset=utf-8", "method not allowed", {}});
  }
  if (path == kBridgeScriptPath) return respond(page("text/javascript; charset=utf-8", std::string(kBridgeScript)));
  // "/index.html" is caught here because findAsset would otherwise serve the copy without the
  // bridge script.
  if (path == "/" || path == "/index.html") {
    if (indexPage_.empty()) return respond({404, "text/plain; charset=utf-8", "no front end was built in", {}});
    return respond(page("text/html; charset=utf-8", indexPage_));
  }
  if (const auto* asset = shell::findAsset(path)) return respond(page(asset->mimeType, std::string(asset->bytes)));
  respond({404, "text/plain; charset=utf-8", "not found", {}});
}

// Only bridge calls are checked; every other path, and a bridge call that passes, yields nullopt.
std::optional<HttpResponse> Devshell::screen(const HttpRequest& head) const {
  if (pathOf(head.target) != kBridgePath) return std::nullopt;
  if (!originAllowed(head)) return refusal(403, "bridge call from a foreign origin refused");
  if (!tokenMatches(head.header("x-bridge-token"))) return refusal(403, "bridge call without the devshell's token refused");
  return std::nullopt;
}

void Devshell::callBridge(const HttpRequest& request, Respond respond) {
  // screen runs again here, so a bridge call is still refused when handle is reached without the
  // header check.
  if (auto refused = screen(request)) return respond(std::move(*refused));
  auto message = bridge::parseCallMessage(request.body);
  if (!message) return respond(refusal(400, message.error().message));
  // The dispatcher answers later, possibly from another thread, which Respond allows; respond is
  // moved into the callback so it outlives this call.
  dispatcher_.call(std::move(*message), [respond = std::move(respond)](bridge::Reply reply) {
    respond(jsonAnswer(200, bridge::replyMessage(reply)));
  });
}

// Browsers send Origin with every POST; tools without one (tests, curl) are
// trusted with the token alone.
bool Devshell::originAllowed(const HttpRequest& request) const {
  if (!request.hasHeader("origin")) return true;
  return std::ranges::find(origins_, request.header("origin")) != origins_.end();
}

bool Devshell::tokenMatches(std::string_view given) const {
  // Only a length mismatch returns early; with equal lengths every byte is compared, so the time
  // taken does not depend on where the first difference is.
  if (given.size() != token_.size()) return false;
  unsigned char diff = 0;  // compare in constant time
  for (std::size_t i = 0; i < given.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ token_[i]);
  return diff == 0;
}

std::string randomToken() {
  std::uint8_t bytes[32];
  std::size_t filled = 0;
  // getrandom can return fewer bytes than asked for, or fail, so the loop goes on until all 32
  // bytes are filled.
  while (filled < sizeof bytes) {
    auto got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got > 0) filled += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  // Each byte becomes two digits, high nibble first: 0xA7 gives "a7", so the token is 64
  // characters.
  for (auto byte : bytes) {
    token.push_back(kHex[byte >> 4]);
    token.push_back(kHex[byte & 15]);
  }
  return token;
}

}  // namespace corvalen::devshell
