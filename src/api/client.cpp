/*
 * Builds the client's HTTP requests, sends them and turns the replies into APIResponse results.
 * get, del, doJSON, sendJSON and uploadFile each join the base URL to the path, check that the
 * result parses, then pass the request to doRequest. doRequest sends it through the shared
 * Transport with the jar of the moment, and finish maps the status and body to a result. A mutex
 * guards the base URL, the cookie jar and the reply limits. readReply keeps the envelope's data as
 * unparsed text until rawData or GetData reads it.
 */
#include "api/client.hpp"

#include "api/reply_shape.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace corvalen::api {
namespace {

// The base URL and path joined as text and parsed; the error is the URL
// library's own text.
Result<boost::urls::url> parseURL(std::string_view text) {
  // parse_uri_reference also accepts relative references, so only text that is no URI reference at
  // all fails here.
  auto parsed = boost::urls::parse_uri_reference(text);
  if (!parsed) return fail(fmt::format("parse \"{}\": malformed URL", text));
  return boost::urls::url(*parsed);
}

// --- query strings in the form-encoding style -------------------------------

bool isUnreserved(unsigned char c) {
  // The RFC 3986 unreserved set; every other byte, including each byte of a multi-byte UTF-8
  // character, is escaped by the caller.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

// Spaces become '+' and other bytes become %XX in upper-case hex: "a b&c" gives "a+b%26c".
void appendFormEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (isUnreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      // High nibble first, then the low one: byte 0xC3 gives "%C3".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes "+" and %XX; nullopt for a malformed escape.
std::optional<std::string> formUnescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      // An escape needs two bytes after the '%'. In "a%4" the '%' sits at index 1 and 1+2 is not
      // below the size 3, so the whole text is rejected.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // Decoded after the '+' rule, so "%2B" (2*16+11 = 43) stays a plus sign while a bare '+'
      // becomes a space.
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The pairs of a query already in the path. Malformed pairs (a bad escape, or
// a ";") are dropped; a key may hold several values.
std::map<std::string, std::vector<std::string>> parseQuery(std::string_view query) {
  std::map<std::string, std::vector<std::string>> values;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    // Skips the empty pairs left by "a=1&&b=2" or by a trailing '&'.
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    std::size_t eq = pair.find('=');
    auto key = formUnescape(pair.substr(0, eq));
    // A key with no '=' gets an empty value, so "flag" yields flag mapped to [""].
    auto value = formUnescape(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    if (!key || !value) continue;
    // Repeated keys keep their order of appearance: "a=1&a=2" gives a mapped to ["1","2"].
    values[*key].push_back(std::move(*value));
  }
  return values;
}

// Keys in ascending byte order, "key=value" pairs joined by "&".
std::string encodeQuery(const std::map<std::string, std::vector<std::string>>& values) {
  // std::map orders the keys, so the output does not depend on their order in the path: {b:[2],
  // a:[1,3]} gives "a=1&a=3&b=2".
  std::string out;
  for (const auto& [key, list] : values) {
    for (const auto& value : list) {
      if (!out.empty()) out.push_back('&');
      appendFormEscaped(out, key);
      out.push_back('=');
      appendFormEscaped(out, value);
    }
  }
  return out;
}

// --- JSON bodies ---------------------------------------------------------------

// JSON has no NaN or infinity; name the first one found.
std::optional<std::string> unsupportedNumber(const boost::json::value& v) {
  // Depth-first through arrays in order and objects in iteration order; only the double kind can
  // hold NaN or an infinity.
  switch (v.kind()) {
    case boost::json::kind::double_:
      if (!std::isfinite(v.get_double())) {
        return std::isnan(v.get_double()) ? "NaN" : (v.get_double() > 0 ? "+Inf" : "-Inf");
      }
      return std::nullopt;
    case boost::json::kind::array:
      for (const auto& item : v.get_array()) {
        if (auto bad = unsupportedNumber(item)) return bad;
      }
      return std::nullopt;
    case boost::json::kind::object:
      for (const auto& kv : v.get_object()) {
        if (auto bad = unsupportedNumber(kv.value())) return bad;
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// --- multipart forms -------------------------------------------------------------

std::string randomBoundary() {
  // 30 draws of one byte each give 60 lowercase hex characters per boundary.
  std::random_device random;
  std::string out;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 30; ++i) {
    unsigned byte = random() & 0xff;
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 15]);
  }
  return out;
}

// Quotes and backslashes escaped; line breaks percent-escaped so that a
// file name cannot add header lines to its part.
std::string quotedParam(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The last element of a path, trailing separators ignored.
std::string baseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return ".";
  if (path == "/") return "/";
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Owns one descriptor and closes it on every return path of uploadFile. Copying is deleted so the
// descriptor cannot be closed twice, and a negative value from a failed open is never closed.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Reads 64 KiB at a time onto the stack buffer and appends until read returns 0. Interrupted reads
// are retried, and any other error is reported with the path and the errno text.
Status appendFile(std::string& out, int fd, const std::string& path) {
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(fmt::format("read {}: {}", path, std::strerror(errno)));
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

// ---------------------------------------------------------------------------

std::string shortened(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t cut = limit;
  // Step back over UTF-8 continuation bytes, so no character is split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "…";
}

std::string APIError::text() const {
  // With code "E1", message "bad" and no details, the result is "[E1] bad".
  if (details.empty()) return shortened(fmt::format("[{}] {}", shortened(code, 100), shortened(message)));
  std::string joined;
  for (const auto& [key, value] : details) {
    if (!joined.empty()) joined += "; ";
    joined += shortened(key, 100) + ": " + shortened(value, 200);
    // The loop stops adding details once past kMaxErrorText, and the outer shortened call trims
    // the whole text.
    if (joined.size() > kMaxErrorText) break;
  }
  return shortened(fmt::format("[{}] {} ({})", shortened(code, 100), shortened(message), joined));
}

Result<HttpResponse> HttpClient::send(const HttpRequest& request) const {
  // Uses the jar, timeout and document limit fixed when GetHTTPClient built this object, so a
  // later SetBaseURL or ClearCookies does not change them.
  auto reply = Transport::shared().perform(request, TransferOptions{cookies_, timeout_, true, maxBody_});
  if (!reply) {
    const TransferError& e = reply.error();
    return fail(e.whileReading ? "reading response: " + e.message : e.message);
  }
  return std::move(*reply);
}

// Each client starts with its own empty cookie jar.
Client::Client(std::string baseURL, std::chrono::milliseconds timeout)
    : baseURL_(std::move(baseURL)), cookies_(CookieJar::create()), timeout_(timeout) {}

namespace {
// "scheme://host:port" in lower case with the scheme's default port filled in;
// empty when the address does not parse.
std::string originOf(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return {};
  std::string scheme(parsed->scheme());
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string host(parsed->encoded_host());
  for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string port(parsed->port());
  if (port.empty()) port = scheme == "https" ? "443" : scheme == "http" ? "80" : "";
  return scheme + "://" + host + ":" + port;
}
}  // namespace

void Client::SetBaseURL(std::string baseURL) {
  // Declared outside the locked block so that the replaced jar is released only after the mutex is
  // unlocked.
  std::shared_ptr<CookieJar> old;
  {
    std::lock_guard lock(mutex_);
    // Another server starts with no cookies: nothing one server set may reach
    // another, even one on the same host with another port or scheme.
    if (originOf(baseURL) != originOf(baseURL_)) old = std::exchange(cookies_, CookieJar::create());
    baseURL_ = std::move(baseURL);
  }
}

std::string Client::GetBaseURL() const {
  std::lock_guard lock(mutex_);
  return baseURL_;
}

std::shared_ptr<CookieJar> Client::cookies() const {
  std::lock_guard lock(mutex_);
  return cookies_;
}

// Uses the document limit, where exchange uses the json limit.
HttpClient Client::GetHTTPClient() const { return HttpClient(cookies(), timeout_, GetReplyLimits().document); }

void Client::SetReplyLimits(ReplyLimits limits) {
  std::lock_guard lock(mutex_);
  limits_ = limits;
}

ReplyLimits Client::GetReplyLimits() const {
  std::lock_guard lock(mutex_);
  return limits_;
}

void Client::ClearCookies() {
  auto fresh = CookieJar::create();
  std::shared_ptr<CookieJar> old;
  {
    std::lock_guard lock(mutex_);
    old = std::exchange(cookies_, std::move(fresh));
  }
  // `old` is released here, outside the lock; requests in flight still hold it.
}

// Answers from the cookie jar alone, without sending a request.
bool Client::IsAuthenticated() const { return cookies()->wouldSendTo(GetBaseURL()); }

std::string Client::CookieHeader(std::string_view path) const {
  return cookies()->headerFor(GetBaseURL().append(path));
}

// The text is only checked here; the request carries it exactly as joined, with no query handling.
Result<HttpRequest> Client::getRaw(std::string_view path) const {
  std::string url = GetBaseURL().append(path);
  if (auto parsed = parseURL(url); !parsed) return std::unexpected(parsed.error());
  return HttpRequest{"GET", std::move(url), {{"Accept", "application/json"}}, {}};
}

Result<APIResponse> Client::get(std::string_view path, const std::optional<Query>& query) const {
  auto request = getRequest(path, query);
  if (!request) return std::unexpected(std::move(request.error()));
  return doRequest(*request);
}

Result<HttpRequest> Client::getRequest(std::string_view path, const std::optional<Query>& query) const {
  auto url = parseURL(GetBaseURL().append(path));
  if (!url) return wrap("invalid URL", url.error());
  if (query) {
    auto values = parseQuery(url->encoded_query());
    // A given key replaces every value the path had for it, and other keys stay. For the path
    // "?b=2&a=1" and the query {a:"5"} the result is "a=5&b=2".
    for (const auto& [key, value] : *query) values[key] = {value};
    std::string encoded = encodeQuery(values);
    if (encoded.empty()) {
      // When nothing remains, the '?' is removed as well.
      url->remove_query();
    } else {
      url->set_encoded_query(encoded);
    }
  }
  return HttpRequest{"GET", std::string(url->buffer()), {{"Accept", "application/json"}}, {}};
}

Result<APIResponse> Client::del(std::string_view path) const {
  std::string url = GetBaseURL().append(path);
  if (auto parsed = parseURL(url); !parsed) return std::unexpected(parsed.error());
  return doRequest(HttpRequest{"DELETE", std::move(url), {{"Accept", "application/json"}}, {}});
}

Result<APIResponse> Client::doJSON(std::string_view method, std::string_view path,
                                   const std::optional<boost::json::value>& body) const {
  std::string encoded;
  if (body) {
    // The check runs before serialize, so a non-finite number fails the call before anything is
    // sent.
    if (auto bad = unsupportedNumber(*body)) {
      return fail("marshaling request body: json: unsupported value: " + *bad);
    }
    encoded = boost::json::serialize(*body);
  }
  // Without a body the text stays empty, yet sendJSON still labels it as JSON.
  return sendJSON(method, path, std::move(encoded));
}

Result<APIResponse> Client::sendJSON(std::string_view method, std::string_view path, std::string encoded) const {
  std::string url = GetBaseURL().append(path);
  if (auto parsed = parseURL(url); !parsed) return std::unexpected(parsed.error());
  return doRequest(HttpRequest{std::string(method),
                               std::move(url),
                               {{"Content-Type", "application/json"}, {"Accept", "application/json"}},
                               std::move(encoded)});
}

// The form holds the file part first, then the extra fields in key order, then the closing
// boundary. The whole file is read into memory before the URL is checked.
Result<APIResponse> Client::uploadFile(std::string_view path, std::string_view fieldName, const std::string& filePath,
                                       const std::optional<std::map<std::string, std::string>>& fields) const {
  // O_CLOEXEC keeps the descriptor out of any child process started while it is open.
  FileHandle file(::open(filePath.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd() < 0) return fail(fmt::format("opening file: open {}: {}", filePath, std::strerror(errno)));

  std::string boundary = randomBoundary();
  std::string form = fmt::format(
      "--{}\r\nContent-Disposition: form-data; name=\"{}\"; filename=\"{}\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n",
      boundary, quotedParam(fieldName), quotedParam(baseName(filePath)));
  if (auto copied = appendFile(form, file.fd(), filePath); !copied) return wrap("copying file", copied.error());
  form += "\r\n";
  if (fields) {
    for (const auto& [name, value] : *fields) {
      form += fmt::format("--{}\r\nContent-Disposition: form-data; name=\"{}\"\r\n\r\n", boundary, quotedParam(name));
      form += value;
      form += "\r\n";
    }
  }
  form += fmt::format("--{}--\r\n", boundary);

  std::string url = GetBaseURL().append(path);
  if (auto parsed = parseURL(url); !parsed) return std::unexpected(parsed.error());
  return doRequest(HttpRequest{"POST",
                               std::move(url),
                               {{"Content-Type", "multipart/form-data; boundary=" + boundary},
                                {"Accept", "application/json"}},
                               std::move(form)});
}

Result<APIResponse> Client::doRequest(const HttpRequest& request) const {
  auto reply = exchange(request);
  if (!reply) return std::unexpected(std::move(reply.error()));
  return finish(std::move(*reply));
}

Result<HttpResponse> Client::exchange(const HttpRequest& request) const {
  // Each request takes the jar of the moment through cookies(), so a ClearCookies during the
  // transfer leaves it untouched.
  auto reply = Transport::shared().perform(request, TransferOptions{cookies(), timeout_, true, GetReplyLimits().json});
  if (!reply) {
    const TransferError& e = reply.error();
    return fail((e.whileReading ? "reading response: " : "request failed: ") + e.message);
  }
  return std::move(*reply);
}

Result<APIResponse> Client::finish(HttpResponse reply) const {
  // A 204 has no body to read, so it becomes a success with no data.
  if (reply.status == 204) {
    APIResponse empty;
    empty.success = true;
    return empty;
  }
  auto envelope = readReply(reply.status, std::move(reply.body));
  if (!envelope) return envelope;
  // A reply with success false but no error object is returned as a value, with success still
  // false.
  if (!envelope->success && envelope->error) return fail(envelope->error->text());
  return envelope;
}

Result<APIResponse> readReply(long status, std::string text) {
  // The body is shared so that the RawJSON views built from it stay valid after this function
  // returns.
  auto body = std::make_shared<const std::string>(std::move(text));
  auto shape = replyShape(*body);

  if (!shape || !shape->envelope) {
    // An error page from the server or a proxy in front of it (a 502 from
    // nginx, say) is a failure, not data: operations that ignore the reply
    // would otherwise report a failed change as done.
    if (status >= 400) return fail(fmt::format("server returned status {}", status));
    APIResponse passThrough;
    passThrough.success = true;
    // A body that is not JSON is kept as text, and rawData later reports it as an error.
    if (!shape) {
      passThrough.unparsedData = *body;
    } else {
      passThrough.data = json::Raw(json::RawJSON(body, *body));
    }
    return passThrough;
  }

  // The envelope is decoded without its data, which stays text for GetData;
  // where `data` cannot be located it is decoded whole, `data` as a tree.
  const auto& data = shape->data;
  std::string_view rest = *body;
  std::string withoutData;
  if (data) {
    // For {"success":true,"data":[1,2]} the data starts at offset 23, so the decoded text becomes
    // {"success":true,"data":null}; the +4 below is room for "null".
    std::size_t at = static_cast<std::size_t>(data->data() - body->data());
    withoutData.reserve(body->size() - data->size() + 4);
    withoutData.append(*body, 0, at).append("null").append(*body, at + data->size());
    rest = withoutData;
  }
  auto envelope = json::stream::decode<APIResponse>(rest, {json::kMaxReplyDepth, 0, true});
  if (!envelope) return fail(fmt::format("parsing response (status {}): {}", status, shortened(*body)));
  if (data) envelope->data = json::Raw(json::RawJSON(body, *data, shape->dataListSize));
  return envelope;
}

namespace detail {
Error unparsedDataError(const std::string& body) {
  auto parsed = json::parse(body);
  // The message is the parser's own error, or a fixed text when the body does parse.
  std::string reason = parsed ? "json: not a JSON value" : parsed.error().message;
  return Error{"unmarshaling data: " + reason};
}
}  // namespace detail

Result<boost::json::value> rawData(APIResponse response) {
  if (response.unparsedData) return std::unexpected(detail::unparsedDataError(*response.unparsedData));
  // A reply without data gives a JSON null rather than an error.
  if (!response.data.present) return boost::json::value(nullptr);
  return std::move(response.data.value).tree();
}

}  // namespace corvalen::api
