// The request core against a real HTTP server: how replies are read, how
// requests are built, uploads, and transport failures.
#include "api/client.hpp"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "api/gate.hpp"
#include "support/http_server.hpp"

namespace corvalen::api {
namespace {

using testing::ServerRequest;
using testing::ServerResponse;
using testing::TestServer;

// id is unsigned, which the "data of the wrong type" case relies on when data carries -1.
struct Probe {
  std::uint64_t id = 0;
  std::string name;
};
// Describing the members gives the JSON layer Probe's member names for decoding and encoding.
BOOST_DESCRIBE_STRUCT(Probe, (), (id, name))

// --- reading replies ---------------------------------------------------------

struct EnvelopeCase {
  const char* name;
  int status;
  const char* contentType;
  std::string body;
  // When set, the case ends once get and fetch are both seen to fail with exactly this message.
  std::string requestError;  // empty: the request succeeds
  bool success = true;
  // Compared after re-serializing, so spacing in the body does not matter: { "id" : 6 , ... } is
  // expected as {"id":6,...}.
  const char* data = nullptr;  // the data member as JSON text; nullptr: absent
  // Matched as a prefix only, since the decoder's message may go on after it.
  std::string getDataError;    // of GetData<Probe>; empty: decodes
};

TEST(ReadingReplies, EnvelopeCases) {
  const char* html = "<html><body>Internal Server Error</body></html>";
  // success is a string and the body is far longer than kMaxErrorText, so the expected error
  // quotes only the first kMaxErrorText bytes followed by an ellipsis.
  const std::string longBadEnvelope = R"({"success":"yes","data":")" + std::string(8000, 'x') + "\"}";
  // Each case gives a status, content type and body, and the request error, success flag, data
  // bytes and GetData error expected from them. For example, HTML on 500 fails the request, while
  // HTML on 200 passes and only GetData fails.
  const EnvelopeCase cases[] = {
      {"error envelope on 500", 500, "application/json",
       R"({"success":false,"error":{"code":"NOT_FOUND","message":"Student not found"}})",
       "[NOT_FOUND] Student not found"},
      {"error with details", 400, "application/json",
       R"({"success":false,"error":{"code":"VALIDATION","message":"Bad input","details":{"email":"required","name":"too long"}}})",
       "[VALIDATION] Bad input (email: required; name: too long)"},
      {"HTML on 500 is a failure", 500, "text/html", html, "server returned status 500"},
      {"HTML on 200 passes through", 200, "text/html", html, "", true, nullptr,
       "unmarshaling data: json: syntax error"},
      {"204 carries nothing", 204, nullptr, "", "", true, nullptr, "no data in response"},
      {"success false without error is no error", 200, "application/json", R"({"success":false})", "", false,
       nullptr, "no data in response"},
      {"JSON array passes through", 200, "application/json", "[1, 2, 3]", "", true, "[1,2,3]",
       "unmarshaling data: json: cannot decode list into object"},
      {"object without envelope keys passes through", 200, "application/json", R"({"id": 4})", "", true,
       R"({"id":4})"},
      {"error as text", 422, "application/json", R"({"success":false,"error":"boom"})",
       R"(parsing response (status 422): {"success":false,"error":"boom"})"},
      {"success as text", 200, "application/json", R"({"success":"yes","data":{}})",
       R"(parsing response (status 200): {"success":"yes","data":{}})"},
      {"a long body that fails is quoted short", 200, "application/json", longBadEnvelope,
       "parsing response (status 200): " + longBadEnvelope.substr(0, kMaxErrorText) + "…"},
      {"data null", 200, "application/json", R"({"success":true,"data":null})", "", true, "null"},
      {"data absent", 200, "application/json", R"({"success":true})", "", true, nullptr, "no data in response"},
      {"data without success", 200, "application/json", R"({"data":{"id":5,"name":"Achieng"}})", "", false,
       R"({"id":5,"name":"Achieng"})"},
      {"data of the wrong type", 200, "application/json", R"({"success":true,"data":{"id":-1}})", "", true,
       R"({"id":-1})", "unmarshaling data: json: number -1 does not fit unsigned integer (at id)"},
      {"empty body", 200, "text/plain", "", "", true, nullptr, "unmarshaling data: json: "},
      // The data member is kept as its bytes, found between its neighbours.
      {"data between members, spaced", 200, "application/json",
       R"({ "success" : true , "data" : { "id" : 6 , "data" : [ "x" ] } , "meta" : { "page" : 2 } } )", "", true,
       R"({"id":6,"data":["x"]})"},
      {"data last", 200, "application/json", "{\"success\":true,\"data\":[{\"id\":7}]\n}\n", "", true,
       R"([{"id":7}])", "unmarshaling data: json: cannot decode list into object"},
      {"keys written with escapes", 200, "application/json", R"({"succ\u0065ss":true,"d\u0061ta":{"id":8},"m\u0065ta":null})",
       "", true, R"({"id":8})"},
      {"data repeated keeps the last", 200, "application/json", R"({"success":true,"data":{"id":1},"data":{"id":2}})",
       "", true, R"({"id":2})"},
      {"invalid UTF-8 passes through unparsed", 200, "application/json", "{\"success\":true,\"data\":\"\xff\"}", "",
       true, nullptr, "unmarshaling data: json: "},
  };

  // One server and client serve every case, and each iteration only swaps the handler. cases is
  // declared before server and so outlives the handler that reads it.
  TestServer server;
  Client client(server.url());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.setHandler([&](const ServerRequest&) {
      ServerResponse r{c.status, {}, c.body};
      if (c.contentType) r.headers.emplace_back("Content-Type", c.contentType);
      return r;
    });
    // get gives the envelope and fetch decodes in one call. Both are checked against each other
    // below.
    auto reply = client.get("/edu/api/v1/probe");
    // fetch reads the reply in one pass where it can: the same records, or the same error.
    auto fetched = client.fetch<Probe>("/edu/api/v1/probe");
    if (!c.requestError.empty()) {
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error().message, c.requestError);
      ASSERT_FALSE(fetched);
      EXPECT_EQ(fetched.error().message, c.requestError);
      continue;
    }
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->success, c.success);
    // No listed case leaves an error object on a reply whose request succeeded, because error
    // envelopes show up as request errors instead.
    EXPECT_FALSE(reply->error);
    if (c.data) {
      ASSERT_TRUE(reply->data.present);
      EXPECT_EQ(boost::json::serialize(reply->data.value.tree()), c.data);
    } else {
      EXPECT_FALSE(reply->data.present);
    }
    // Null data still decodes without error, as in the "data null" case, while absent data gives
    // "no data in response".
    auto probe = GetData<Probe>(*reply);
    if (c.getDataError.empty()) {
      EXPECT_TRUE(probe) << probe.error().message;
    } else {
      ASSERT_FALSE(probe);
      EXPECT_TRUE(probe.error().message.starts_with(c.getDataError)) << probe.error().message;
    }
    // fetch must agree with get followed by GetData: it succeeds in the same cases, its value has
    // the same encoded text, and otherwise its error message is the same.
    ASSERT_EQ(fetched.has_value(), probe.has_value());
    if (fetched) {
      EXPECT_EQ(*json::encodeText(fetched->data), *json::encodeText(*probe));
      // meta presence is compared with the reply's own rather than a fixed value, since only the
      // spaced case carries a meta member.
      EXPECT_EQ(fetched->meta.has_value(), reply->meta.has_value());
    } else {
      EXPECT_EQ(fetched.error().message, probe.error().message);
    }
  }
}

TEST(ReadingReplies, NullDataGivesEmptyValues) {
  TestServer server([](const ServerRequest&) { return ServerResponse::json(R"({"success":true,"data":null})"); });
  Client client(server.url());
  auto reply = client.get("/edu/api/v1/probe");
  ASSERT_TRUE(reply);

  // Null data decodes to an empty optional and an empty vector rather than to an error, and
  // rawData gives the JSON null itself.
  auto optional = GetData<std::optional<Probe>>(*reply);
  ASSERT_TRUE(optional);
  EXPECT_FALSE(optional->has_value());
  auto list = GetData<std::vector<Probe>>(*reply);
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
  auto raw = rawData(*reply);
  ASSERT_TRUE(raw);
  EXPECT_TRUE(raw->is_null());
}

// A 200 reply with a plain-text body still succeeds as a request. The failure appears only when
// rawData parses the data.
TEST(ReadingReplies, RawDataOfAReplyThatIsNotJSONIsAnErrorNotACrash) {
  TestServer server([](const ServerRequest&) { return ServerResponse{200, {}, "Bad Gateway"}; });
  Client client(server.url());
  auto reply = client.get("/edu/api/v1/students/1");
  ASSERT_TRUE(reply);
  auto raw = rawData(std::move(*reply));
  ASSERT_FALSE(raw);
  EXPECT_TRUE(raw.error().message.starts_with("unmarshaling data: ")) << raw.error().message;
}

// --- building requests ----------------------------------------------------------

TEST(BuildingRequests, QueryEncoding) {
  struct Case {
    const char* name;
    const char* path;
    // With a map, the query is rebuilt with keys in byte order and merged with the path's own
    // query. Without a map, the path goes out as written.
    std::optional<Query> query;
    const char* target;
  };
  // Example: /s?z=1&b=old&a=x+y with {b: new} replaces b's value, sorts keys as a, b, z and keeps
  // the already encoded x+y. Upper-case B (0x42) sorts before a (0x61). Repeated path keys a=1&a=2
  // keep both values.
  const Case cases[] = {
      {"keys in byte order, space as plus", "/edu/api/v1/students", Query{{"search", "a b"}, {"page", "2"}},
       "/edu/api/v1/students?page=2&search=a+b"},
      {"reserved characters escaped", "/s", Query{{"q", "a&b=c/d?e+f%\xc3\xa9"}},
       "/s?q=a%26b%3Dc%2Fd%3Fe%2Bf%25%C3%A9"},
      {"merged with the path's query, map wins", "/s?z=1&b=old&a=x+y", Query{{"b", "new"}},
       "/s?a=x+y&b=new&z=1"},
      {"repeated keys of the path kept", "/s?a=1&a=2", Query{{"b", ""}}, "/s?a=1&a=2&b="},
      {"upper-case keys sort first", "/s", Query{{"b", "1"}, {"B", "2"}, {"a", "3"}}, "/s?B=2&a=3&b=1"},
      {"empty map leaves no query", "/s", Query{}, "/s"},
      {"without a map the path is used as given", "/s?z=1&a=2", std::nullopt, "/s?z=1&a=2"},
  };
  TestServer server([](const ServerRequest&) { return ServerResponse::json(R"({"success":true})"); });
  Client client(server.url());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the request target matters here, since the server answers every request the same way.
    ASSERT_TRUE(client.get(c.path, c.query));
    EXPECT_EQ(server.lastRequest().target, c.target);
  }
}

TEST(BuildingRequests, MethodsHeadersAndBodies) {
  TestServer server([](const ServerRequest&) { return ServerResponse::json(R"({"success":true})"); });
  Client client(server.url());

  // The body is expected in compact form, and both Content-Type and Accept are JSON.
  ASSERT_TRUE(client.doJSON("PUT", "/edu/api/v1/students/7", boost::json::parse(R"({"name":"Kamau","form":2})")));
  auto put = server.lastRequest();
  EXPECT_EQ(put.method, "PUT");
  EXPECT_EQ(put.target, "/edu/api/v1/students/7");
  EXPECT_EQ(put.header("Content-Type"), "application/json");
  EXPECT_EQ(put.header("Accept"), "application/json");
  EXPECT_EQ(put.body, R"({"name":"Kamau","form":2})");

  // Without a body, doJSON still declares JSON and sends an empty body.
  ASSERT_TRUE(client.doJSON("POST", "/edu/api/v1/auth/logout"));
  auto post = server.lastRequest();
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.header("Content-Type"), "application/json");
  EXPECT_EQ(post.body, "");

  ASSERT_TRUE(client.del("/edu/api/v1/students/7"));
  auto del = server.lastRequest();
  EXPECT_EQ(del.method, "DELETE");
  EXPECT_EQ(del.header("Accept"), "application/json");
  // del sends Accept but no Content-Type. An absent header reads back as an empty string.
  EXPECT_EQ(del.header("Content-Type"), "");

  // getRaw only builds the request: the server still counts just the three requests above.
  auto raw = client.getRaw("/edu/api/v1/reports/x");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->method, "GET");
  EXPECT_EQ(raw->url, server.url() + "/edu/api/v1/reports/x");
  EXPECT_EQ(raw->header("Accept"), "application/json");
  EXPECT_EQ(server.requests().size(), 3u) << "getRaw sends nothing";

  // A base URL ending in "/" is used as given.
  client.SetBaseURL(server.url() + "/");
  ASSERT_TRUE(client.get("/edu/api/v1/auth/me"));
  EXPECT_EQ(server.lastRequest().target, "//edu/api/v1/auth/me");
}

TEST(BuildingRequests, FailuresBeforeSending) {
  TestServer server([](const ServerRequest&) { return ServerResponse::json(R"({"success":true})"); });
  Client client(server.url());

  // NaN cannot be written as JSON, so doJSON fails while building the body and nothing is sent.
  auto nan = client.doJSON("POST", "/edu/api/v1/x", boost::json::value{{"amount", std::nan("")}});
  ASSERT_FALSE(nan);
  EXPECT_EQ(nan.error().message, "marshaling request body: json: unsupported value: NaN");

  // The unclosed IPv6 bracket makes every joined URL unparsable. get prefixes the parse error with
  // "invalid URL: ", while del reports the bare parse error.
  client.SetBaseURL("http://[::1");
  auto get = client.get("/edu/api/v1/students");
  ASSERT_FALSE(get);
  EXPECT_TRUE(get.error().message.starts_with("invalid URL: parse \"http://[::1/edu/api/v1/students\": "))
      << get.error().message;
  auto del = client.del("/edu/api/v1/students/1");
  ASSERT_FALSE(del);
  EXPECT_TRUE(del.error().message.starts_with("parse \"http://[::1/edu/api/v1/students/1\": "))
      << del.error().message;
  EXPECT_FALSE(client.getRaw("/x"));
  // None of the failures above reached the server.
  EXPECT_TRUE(server.requests().empty());
}

// --- uploads --------------------------------------------------------------------

class TempDir {
 public:
  // One directory per process id, so separate test processes do not share it. The destructor
  // removes it with its contents.
  TempDir() : path_(std::filesystem::temp_directory_path() / ("corvalen-api-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string write(const std::string& name, const std::string& bytes) const {
    // Written in binary so the NUL and CR LF bytes reach the file unchanged.
    std::ofstream(path_ / name, std::ios::binary) << bytes;
    return (path_ / name).string();
  }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

TEST(Uploads, MultipartFormAsTheServerSeesIt) {
  TempDir dir;
  // The length 36 is given explicitly because the bytes contain a NUL, which would cut a C-string
  // short. The content also carries CR LF and a boundary-like line, yet it must still arrive byte
  // for byte.
  const std::string bytes("\xff\xd8\xff\xe0 binary\r\n--not-a-boundary\0tail", 36);
  // The quotes in the name check that the filename is escaped inside Content-Disposition.
  std::string file = dir.write("kamau \"photo\".jpg", bytes);

  TestServer server([](const ServerRequest&) { return ServerResponse::json(R"({"success":true})"); });
  Client client(server.url());
  ASSERT_TRUE(client.uploadFile("/edu/api/v1/students/3/photo", "picture", file, std::map<std::string, std::string>{
                                                                                     {"caption", "Form 2 East"}}));
  auto req = server.lastRequest();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/edu/api/v1/students/3/photo");
  EXPECT_EQ(req.header("Accept"), "application/json");
  std::string contentType = req.header("Content-Type");
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_TRUE(contentType.starts_with(prefix)) << contentType;
  std::string boundary = contentType.substr(prefix.size());
  EXPECT_GE(boundary.size(), 30u);

  // Expected layout: the file part comes first with its escaped filename and an octet-stream type,
  // then each extra field as a plain part, then the closing boundary with two trailing dashes.
  std::string expected = "--" + boundary +
                         "\r\nContent-Disposition: form-data; name=\"picture\"; filename=\"kamau \\\"photo\\\".jpg\""
                         "\r\nContent-Type: application/octet-stream\r\n\r\n" +
                         bytes + "\r\n--" + boundary +
                         "\r\nContent-Disposition: form-data; name=\"caption\"\r\n\r\nForm 2 East\r\n--" +
                         boundary + "--\r\n";
  EXPECT_EQ(req.body, expected);

  // A new boundary for every form.
  ASSERT_TRUE(client.uploadFile("/p", "picture", file));
  // The header prefix is fixed, so different headers mean different boundaries.
  EXPECT_NE(server.lastRequest().header("Content-Type"), contentType);
}

TEST(Uploads, FileFailuresSendNothing) {
  TempDir dir;
  TestServer server([](const ServerRequest&) { return ServerResponse::json(R"({"success":true})"); });
  Client client(server.url());

  // A missing file fails when it is opened, and a directory fails at the first read. Neither sends
  // a request.
  auto missing = client.uploadFile("/p", "picture", dir.path() + "/absent.jpg");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "opening file: open " + dir.path() + "/absent.jpg: No such file or directory");

  auto directory = client.uploadFile("/p", "picture", dir.path());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message, "copying file: read " + dir.path() + ": Is a directory");
  EXPECT_TRUE(server.requests().empty());
}

// --- transport ------------------------------------------------------------------

TEST(Transport, FailuresReadAsRequestFailed) {
  std::string closedPort;
  {
    // The server is destroyed when this block ends, leaving a URL whose port is expected to refuse
    // connections.
    TestServer gone;
    closedPort = gone.url();
  }
  Client client(closedPort);
  auto refused = client.get("/edu/api/v1/auth/me");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("request failed: ")) << refused.error().message;

  // Addresses without a scheme are not guessed at.
  for (auto [base, text] : {std::pair{"", R"(request failed: unsupported protocol scheme "")"},
                            std::pair{"localhost:8080", R"(request failed: unsupported protocol scheme "localhost")"},
                            std::pair{"ftp://127.0.0.1", R"(request failed: unsupported protocol scheme "ftp")"}}) {
    client.SetBaseURL(base);
    auto reply = client.get("/edu/api/v1/auth/me");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message, text);
  }
}

TEST(Transport, ACutOffBodyReadsAsReadingResponse) {
  TestServer server([](const ServerRequest&) {
    ServerResponse r;
    // Content-Length promises 100 bytes, while the body given is only the 11 bytes {"success":, so
    // reading the body fails.
    r.rawReply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"success\":";
    return r;
  });
  Client client(server.url());
  auto reply = client.get("/edu/api/v1/students");
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().message.starts_with("reading response: ")) << reply.error().message;

  // The lower-level HTTP client reports the same short body with the same "reading response: "
  // prefix.
  auto raw = client.GetHTTPClient().send(HttpRequest{"GET", server.url() + "/doc", {}, {}});
  ASSERT_FALSE(raw);
  EXPECT_TRUE(raw.error().message.starts_with("reading response: ")) << raw.error().message;
}

TEST(Transport, WholeRequestTimeOut) {
  // The handler holds until the gate opens, keeping the reply later than the client's 150 ms
  // limit. Gate::wait still gives up after its default 10 seconds.
  testing::Gate release;
  TestServer server([&](const ServerRequest&) {
    release.wait();
    return ServerResponse::json(R"({"success":true})");
  });
  Client client(server.url(), std::chrono::milliseconds(150));
  auto reply = client.get("/edu/api/v1/slow");
  // The gate opens only after the client has given up, so the handler can return and the server
  // can shut down.
  release.open();
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().message.starts_with("request failed: ")) << reply.error().message;
  EXPECT_NE(reply.error().message.find("timed out"), std::string::npos) << reply.error().message;
}

TEST(Transport, FollowsRedirects) {
  TestServer server([](const ServerRequest& req) {
    // The Location is relative, and the client is expected to follow it on the same server and
    // return the second reply's data with id 9.
    if (req.target == "/old") return ServerResponse{302, {{"Location", "/new"}}, ""};
    return ServerResponse::json(R"({"success":true,"data":{"id":9}})");
  });
  Client client(server.url());
  auto reply = client.get("/old");
  ASSERT_TRUE(reply) << reply.error().message;
  auto probe = GetData<Probe>(*reply);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->id, 9u);
}

}  // namespace
}  // namespace corvalen::api
