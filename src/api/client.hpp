// The one server client: base URL, session cookies and the request core that
// every server operation goes through (build, send, read the envelope).
#pragma once

#include <boost/json/value.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "api/transport.hpp"
#include "common/result.hpp"
#include "json/record.hpp"
#include "json/stream_decode.hpp"
#include "json/stream_encode.hpp"

namespace corvalen::api {

struct APIError {
  std::string code;
  std::string message;
  std::map<std::string, std::string> details;

  static constexpr std::array omit_empty{"details"};

  // "[code] message (key: value; ...)", or "[code] message" without details;
  // at most kMaxErrorText characters, so a server cannot hand the page megabytes.
  std::string text() const;
};
BOOST_DESCRIBE_STRUCT(APIError, (), (code, message, details))

struct APIMeta {
  int page = 0;
  int per_page = 0;
  std::int64_t total = 0;
  int total_pages = 0;
};
BOOST_DESCRIBE_STRUCT(APIMeta, (), (page, per_page, total, total_pages))

// The envelope the server wraps each answer in.
struct APIResponse {
  bool success = false;
  // Held as the reply's text, not a tree: GetData decodes it straight into
  // records; it becomes a tree only when asked for as one.
  json::Raw data;
  std::optional<APIError> error;
  std::optional<APIMeta> meta;

  // A passed-through body that is not JSON at all, kept as its bytes (then
  // `data` is absent). Not part of the JSON form.
  std::optional<std::string> unparsedData;

  static constexpr std::array omit_empty{"data", "error", "meta"};
};
BOOST_DESCRIBE_STRUCT(APIResponse, (), (success, data, error, meta))

using Query = std::map<std::string, std::string>;

// A reply's data decoded, with its paging figures (Client::fetch).
template <class T>
struct DataReply {
  T data{};
  std::optional<APIMeta> meta;
};

// The longest error text built from what a server sent (longer ones end in "…").
inline constexpr std::size_t kMaxErrorText = 1000;
// `text` cut to `limit` bytes at a character boundary, with "…" when cut.
std::string shortened(std::string_view text, std::size_t limit = kMaxErrorText);

// The most a reply may bring, counted after decompression: JSON replies, and
// documents (report ZIPs, PDFs), which may be larger.
struct ReplyLimits {
  std::size_t json = std::size_t{32} << 20;
  std::size_t document = std::size_t{256} << 20;
};

// Sends raw requests with the session's cookies and time-out, for callers that
// read replies themselves (document downloads). Keeps the cookie store it was
// made with.
class HttpClient {
 public:
  HttpClient(std::shared_ptr<CookieJar> cookies, std::chrono::milliseconds timeout, std::size_t maxBody = 0)
      : cookies_(std::move(cookies)), timeout_(timeout), maxBody_(maxBody) {}

  // The error is the transport's own text; callers add their context.
  Result<HttpResponse> send(const HttpRequest& request) const;

 private:
  std::shared_ptr<CookieJar> cookies_;
  std::chrono::milliseconds timeout_;
  std::size_t maxBody_;
};

class Client {
 public:
  explicit Client(std::string baseURL, std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // The base URL as given (no trimming, no check). Requests already built keep
  // the address they started with.
  void SetBaseURL(std::string baseURL);
  std::string GetBaseURL() const;

  HttpClient GetHTTPClient() const;

  // How much a reply may bring before it is refused (the defaults suit a school).
  void SetReplyLimits(ReplyLimits limits);
  ReplyLimits GetReplyLimits() const;

  // Starts an empty cookie store; requests in flight keep the old one.
  void ClearCookies();
  // True when the cookie store holds a cookie it would send to the base URL.
  bool IsAuthenticated() const;
  // The Cookie header a request to the base URL followed by `path` would carry.
  std::string CookieHeader(std::string_view path) const;

  Result<HttpRequest> getRaw(std::string_view path) const;
  Result<APIResponse> get(std::string_view path, const std::optional<Query>& query = std::nullopt) const;
  // get and GetData in one: the reply's data decoded into T, with its paging
  // figures. The usual reply is read in one pass, straight into T; any other
  // goes through get and GetData, with their results and error texts.
  template <class T>
  Result<DataReply<T>> fetch(std::string_view path, const std::optional<Query>& query = std::nullopt) const;
  Result<APIResponse> del(std::string_view path) const;
  Result<APIResponse> doJSON(std::string_view method, std::string_view path,
                             const std::optional<boost::json::value>& body = std::nullopt) const;
  template <json::detail::Described T>
  Result<APIResponse> doJSON(std::string_view method, std::string_view path, const T& body) const {
    std::string encoded;
    if (auto written = json::encodeTextTo(body, encoded); !written) return wrap("marshaling request body", written.error());
    return sendJSON(method, path, std::move(encoded));
  }
  Result<APIResponse> doRequest(const HttpRequest& request) const;
  Result<APIResponse> uploadFile(std::string_view path, std::string_view fieldName, const std::string& filePath,
                                 const std::optional<std::map<std::string, std::string>>& fields = std::nullopt) const;

 private:
  // Sends a JSON body already encoded (empty: no body).
  Result<APIResponse> sendJSON(std::string_view method, std::string_view path, std::string encoded) const;
  Result<HttpRequest> getRequest(std::string_view path, const std::optional<Query>& query) const;
  // The two halves of doRequest: the exchange, and reading what came back.
  Result<HttpResponse> exchange(const HttpRequest& request) const;
  Result<APIResponse> finish(HttpResponse reply) const;
  std::shared_ptr<CookieJar> cookies() const;

  mutable std::mutex mutex_;  // guards the replaceable members below
  std::string baseURL_;
  std::shared_ptr<CookieJar> cookies_;
  ReplyLimits limits_;
  const std::chrono::milliseconds timeout_;
};

// Reads a reply body: an envelope is decoded (its `error` member, if any, is
// left for the caller to judge); any other body passes through as `data`,
// unless the status is 400 or above. Fails too when a body that looks like an
// envelope does not decode. The body is parsed once to check it, building
// nothing; `data` keeps its bytes for GetData.
Result<APIResponse> readReply(long status, std::string body);

namespace detail {
Error unparsedDataError(const std::string& body);
}

// Decodes the envelope's `data` member into a T (a record, a list of records,
// or an optional record; JSON null gives the empty value), straight from its
// bytes.
template <class T>
Result<T> GetData(const APIResponse& response) {
  if (response.unparsedData) return std::unexpected(detail::unparsedDataError(*response.unparsedData));
  if (!response.data.present) return fail("no data in response");
  auto value = json::decodeRaw<T>(response.data.value);
  if (!value) return wrap("unmarshaling data", value.error());
  return value;
}

namespace detail {
// A reply body read whole in one pass when it is the usual envelope (an
// object whose "data" decodes into T, no error, each envelope key once);
// false leaves it to readReply and GetData.
template <class T>
bool readUsualReply(std::string_view body, DataReply<T>& out) {
  if (!json::isValidUTF8(body)) return false;
  json::quick::Reader reader(body, 0, json::kMaxDecodedListBytes);
  bool success = false;
  std::optional<APIError> error;
  int seen[4] = {};
  const bool read = reader.members([&](std::string_view key) {
    if (key == "success") return ++seen[0] == 1 && reader.read(success);
    if (key == "data") return ++seen[1] == 1 && reader.read(out.data);
    if (key == "error") return ++seen[2] == 1 && reader.read(error);
    if (key == "meta") return ++seen[3] == 1 && reader.read(out.meta);
    return reader.skip();
  });
  return read && reader.finished() && seen[1] == 1 && (success || !error);
}
}  // namespace detail

template <class T>
Result<DataReply<T>> Client::fetch(std::string_view path, const std::optional<Query>& query) const {
  auto request = getRequest(path, query);
  if (!request) return std::unexpected(std::move(request.error()));
  auto reply = exchange(*request);
  if (!reply) return std::unexpected(std::move(reply.error()));
  // Replies of 204 and of 400 and above take the general road, which judges them.
  if (reply->status != 204 && reply->status < 400) {
    DataReply<T> out;
    if (detail::readUsualReply(reply->body, out)) return out;
  }
  auto envelope = finish(std::move(*reply));
  if (!envelope) return std::unexpected(std::move(envelope.error()));
  auto data = GetData<T>(*envelope);
  if (!data) return std::unexpected(std::move(data.error()));
  return DataReply<T>{std::move(*data), std::move(envelope->meta)};
}

// The `data` member as the JSON it was, for operations that hand it on raw:
// null when the reply had none; an error when the reply was not JSON.
Result<boost::json::value> rawData(APIResponse response);

}  // namespace corvalen::api
