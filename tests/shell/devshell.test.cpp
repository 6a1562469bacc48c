// The devshell as a developer and the browser tests use it: a child process on
// a free loopback port, spoken to over real HTTP.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <regex>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "api/transport.hpp"
#include "child_process.hpp"
#include "support/http_server.hpp"

namespace corvalen {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;

// Starts the devshell on loopback port 0 with its own save folder and parses the port and
// 64-hex-digit token from the URL on its first output line. If that line does not match, origin
// and token stay empty, and the tests check this before going on.
struct Devshell {
  explicit Devshell(std::vector<std::string> extra = {}) {
    // Port 0 lets the system choose a free port; the first line says which one.
    std::vector<std::string> argv{CORVALEN_DEVSHELL, "--listen", "127.0.0.1:0", "--save-dir", saveDir.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    process = std::make_unique<ChildProcess>(argv);
    auto line = process->readLine(10s);
    std::smatch match;
    // regex_match needs the whole line to be the URL, not just contain it.
    if (line && std::regex_match(*line, match, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64}))"))) {
      origin = "http://127.0.0.1:" + match[1].str();
      token = match[2].str();
    }
    // Kept for failure messages when startup goes wrong.
    firstLine = line.value_or("");
  }
  // SIGTERM, then up to 5 s to exit; if it has not exited, ChildProcess's destructor kills it with
  // SIGKILL.
  ~Devshell() {
    process->signal(SIGTERM);
    process->wait(5s);
    // The folder is removed only after the process has stopped, so nothing new is written into it
    // afterwards.
    std::filesystem::remove_all(saveDir);
  }

  // One HTTP exchange against the devshell's origin; a transport failure is recorded and an empty
  // response returned so the caller can go on.
  api::HttpResponse request(std::string method, std::string path, api::Headers headers = {}, std::string body = {}) {
    auto reply = api::Transport::shared().perform({std::move(method), origin + path, std::move(headers), std::move(body)},
                                                  api::TransferOptions{});
    EXPECT_TRUE(reply.has_value()) << (reply ? "" : reply.error().message);
    return reply ? *reply : api::HttpResponse{};
  }

  // A bridge call as the page makes it; the parsed reply envelope.
  boost::json::value call(std::string_view method, boost::json::array args) {
    // Sends the token and the matching Origin as the page does; boost::json::parse throws if the
    // body is not JSON.
    auto reply = request("POST", "/__bridge/call", {{"X-Bridge-Token", token}, {"Origin", origin}},
                         boost::json::serialize(boost::json::object{{"method", method}, {"args", std::move(args)}}));
    return boost::json::parse(reply.body);
  }

  // Process id plus counter makes each Devshell's folder unique, even with several in one process.
  std::filesystem::path saveDir = std::filesystem::temp_directory_path() /
                                  ("corvalen-devshell-test-" + std::to_string(getpid()) + "-" +
                                   std::to_string(counter++));
  std::unique_ptr<ChildProcess> process;
  std::string firstLine, origin, token;
  static inline int counter = 0;
};

class DevshellTest : public ::testing::Test {
 protected:
  // One devshell serves every test in the suite; it is started once and deleted after the last
  // test.
  static void SetUpTestSuite() { shell = new Devshell(); }
  static void TearDownTestSuite() { delete shell; }
  // Each test stops at once if startup failed, showing the line the devshell printed.
  void SetUp() override { ASSERT_FALSE(shell->token.empty()) << "first line: " << shell->firstLine; }
  static inline Devshell* shell = nullptr;
};

// Sends raw bytes to the devshell and reads until it closes or answers.
std::string rawExchange(const std::string& origin, const std::string& bytes) {
  // The port is the number after the last ':' of the origin.
  const auto port = static_cast<std::uint16_t>(std::stoi(origin.substr(origin.rfind(':') + 1)));
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed connect returns a marker that matches none of the tests' expected answers.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return "connect failed";
  // A 10 s receive timeout ends the read loop even when the devshell never closes the connection.
  timeval wait{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  // Reads until the peer closes, an error occurs or the timeout passes.
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return answer;
}

TEST_F(DevshellTest, ACallWithoutTheTokenIsRefusedBeforeItsBodyIsRead) {
  // Headers announcing 64 MiB and no body at all: the refusal comes at once.
  auto answer = rawExchange(shell->origin,
                            "POST /__bridge/call HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                            "Content-Length: 67108864\r\n\r\n");
  // A server that waited for the 64 MiB body would send nothing before the 10 s timeout, so the
  // answer would be empty and this check would fail.
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 403")) << answer.substr(0, 200);
  EXPECT_NE(answer.find("without the devshell's token"), std::string::npos);
  // The devshell goes on answering.
  EXPECT_EQ(shell->call("GetAppVersion", {}).at("ok"), true);
}

TEST_F(DevshellTest, AnswersABoundCallOverHttp) {
  // The whole envelope is compared: ok true and the version as result, with no other keys.
  EXPECT_EQ(shell->call("GetAppVersion", {}), boost::json::parse(R"({"ok":true,"result":"1.0.1"})"));
}

TEST_F(DevshellTest, RefusesCallsItCannotTrust) {
  const std::string good = R"({"method":"GetAppVersion","args":[]})";
  struct Case {
    const char* name;
    api::Headers headers;
    std::string body;
    long status;
    const char* error;  // part of the refusal's text
  };
  // The later cases carry no Origin header and pass the origin check, so only a different origin
  // is refused, not a missing one. The unknown method gets 200: the request is valid and only the
  // call fails.
  const std::vector<Case> cases{
      {"no token", {}, good, 403, "token"},
      {"wrong token", {{"X-Bridge-Token", std::string(64, '0')}}, good, 403, "token"},
      {"token prefix", {{"X-Bridge-Token", shell->token.substr(0, 10)}}, good, 403, "token"},
      {"foreign origin", {{"X-Bridge-Token", shell->token}, {"Origin", "http://evil.example"}}, good, 403, "origin"},
      {"other local port", {{"X-Bridge-Token", shell->token}, {"Origin", "http://127.0.0.1:1"}}, good, 403, "origin"},
      {"malformed body", {{"X-Bridge-Token", shell->token}}, "{not json", 400, "invalid call message"},
      {"args not a list", {{"X-Bridge-Token", shell->token}}, R"({"method":"GetAppVersion","args":{}})", 400,
       "invalid call message"},
      {"unknown method", {{"X-Bridge-Token", shell->token}}, R"({"method":"DropAllTables","args":[]})", 200,
       "DropAllTables"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = shell->request("POST", "/__bridge/call", c.headers, c.body);
    EXPECT_EQ(reply.status, c.status);
    // Every refusal, whatever its status, uses the same envelope: ok false and an error text.
    auto envelope = boost::json::parse(reply.body).as_object();
    EXPECT_EQ(envelope.at("ok"), false);
    EXPECT_NE(std::string(envelope.at("error").as_string()).find(c.error), std::string::npos) << reply.body;
  }
}

TEST_F(DevshellTest, ServesTheFrontEndWithItsBridgeFirst) {
  // The index is fetched with the token in its query, as in the printed URL.
  auto index = shell->request("GET", "/?token=" + shell->token);
  ASSERT_EQ(index.status, 200);
  EXPECT_NE(index.header("Content-Security-Policy").find("frame-src 'none'"), std::string::npos);
  auto bridge = index.body.find(R"(<script src="/__bridge/client.js"></script>)");
  auto module = index.body.find(R"(<script type="module")");
  ASSERT_NE(bridge, std::string::npos);
  ASSERT_NE(module, std::string::npos);
  // The bridge script must come before the module script, so the bridge is already loaded when the
  // front end's code runs.
  EXPECT_LT(bridge, module);

  // The bundle the index names is served with a module-script MIME type.
  std::smatch src;
  ASSERT_TRUE(std::regex_search(index.body, src, std::regex(R"(src="(/assets/[^"]+\.js)\")")));
  auto bundle = shell->request("GET", src[1].str());
  EXPECT_EQ(bundle.status, 200);
  // starts_with allows a charset parameter after the type.
  EXPECT_TRUE(bundle.header("Content-Type").starts_with("text/javascript"));

  auto script = shell->request("GET", "/__bridge/client.js");
  EXPECT_NE(script.body.find("X-Bridge-Token"), std::string::npos);
  EXPECT_EQ(shell->request("GET", "/assets/missing.js").status, 404);
}

TEST(DevshellOptions, ListsTheRegistrysMethods) {
  // --list-methods prints one line holding a JSON array of methods and exits with code 0.
  ChildProcess process({CORVALEN_DEVSHELL, "--list-methods"});
  auto line = process.readLine(10s);
  ASSERT_TRUE(line);
  auto methods = boost::json::parse(*line).as_array();
  // The entry must match exactly: name GetAppVersion with arity 0.
  EXPECT_NE(std::ranges::find(methods, boost::json::value(boost::json::object{{"name", "GetAppVersion"}, {"arity", 0}})),
            methods.end());
  EXPECT_EQ(process.wait(5s), 0);
}

TEST(DevshellOptions, RefusesToListenBeyondLoopback) {
  // Wildcard IPv4 and IPv6, a LAN address and a host name are each refused with exit code 2 and a
  // standard-error line mentioning loopback.
  for (const char* listen : {"0.0.0.0:0", "192.168.1.5:8081", "example.com:8081", "[::]:0"}) {
    SCOPED_TRACE(listen);
    ChildProcess process({CORVALEN_DEVSHELL, "--listen", listen});
    EXPECT_EQ(process.wait(5s), 2);
    EXPECT_NE(process.readErrors(1s).find("loopback"), std::string::npos);
  }
}

// A document from a real server, saved where the devshell's dialog answers.
struct DocumentServer {
  // Every request gets the same PDF, with a file name that climbs two folders up.
  testing::TestServer server{[](const testing::ServerRequest&) {
    testing::ServerResponse response;
    response.headers = {{"Content-Type", "application/pdf"},
                        {"Content-Disposition", "attachment; filename=\"../../Report_Form_7.pdf\""}};
    response.body = "%PDF-1.4 report";
    return response;
  }};

  // Points the devshell at this server, then downloads with "report.pdf" as the suggested name;
  // the result is the path saved to.
  boost::json::value download(Devshell& shell) {
    EXPECT_EQ(shell.call("SetServerURL", {server.url()}).at("ok"), true);
    return shell.call("DownloadPDF", {"/edu/api/v1/reports/forms/generate", nullptr, "report.pdf"});
  }
};

TEST(DevshellSaveDialog, AnswersTheSaveDirectoryKeepingOnlyTheFileName) {
  Devshell shell;
  ASSERT_FALSE(shell.token.empty()) << shell.firstLine;
  DocumentServer documents;
  auto reply = documents.download(shell);
  // The server's name may not step out of the directory.
  const auto expected = (shell.saveDir / "Report_Form_7.pdf").string();
  EXPECT_EQ(reply, boost::json::parse(R"({"ok":true,"result":")" + expected + "\"}"));
  std::ifstream saved(expected);
  // The saved file holds exactly the body the server sent.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "%PDF-1.4 report");
}

TEST(DevshellSaveDialog, CancelsWhenAskedTo) {
  // With --save-cancel the dialog cancels: the call still succeeds, with an empty result.
  Devshell shell({"--save-cancel"});
  ASSERT_FALSE(shell.token.empty()) << shell.firstLine;
  DocumentServer documents;
  EXPECT_EQ(documents.download(shell), boost::json::parse(R"({"ok":true,"result":""})"));
  // The save folder may not exist at all, since nothing was saved.
  EXPECT_TRUE(!std::filesystem::exists(shell.saveDir) || std::filesystem::is_empty(shell.saveDir));
}

}  // namespace
}  // namespace corvalen

namespace corvalen {
namespace {

// The save folder is the user's: a second download never replaces the first,
// a link planted there is never written through, and hidden names are refused.
TEST(DevshellSaveDialog, NeverOverwritesNeverFollowsALinkAndRefusesHiddenNames) {
  Devshell shell;
  ASSERT_FALSE(shell.token.empty()) << shell.firstLine;
  DocumentServer documents;
  // A file outside the save folder, which the planted link points to.
  const auto outside = std::filesystem::temp_directory_path() / ("corvalen-outside-" + std::to_string(::getpid()));
  std::ofstream(outside) << "keep me";
  std::filesystem::create_directories(shell.saveDir);
  // The link takes the name the server proposes, so writing through it would change the outside
  // file.
  std::filesystem::create_symlink(outside, shell.saveDir / "Report_Form_7.pdf");

  auto first = documents.download(shell);
  auto second = documents.download(shell);
  // The first download avoids the linked name with " (1)"; the second avoids that with " (2)".
  EXPECT_EQ(first.at("result"), boost::json::value((shell.saveDir / "Report_Form_7 (1).pdf").string()));
  EXPECT_EQ(second.at("result"), boost::json::value((shell.saveDir / "Report_Form_7 (2).pdf").string()));
  std::ifstream kept(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
  std::filesystem::remove(outside);

  // The server still proposes Report_Form_7.pdf, so the suggested ".bashrc" is ignored and the
  // call succeeds.
  auto hidden = shell.call("DownloadPDF", {"/edu/api/v1/x", nullptr, ".bashrc"});
  EXPECT_EQ(hidden.at("ok"), true) << "the server's own name wins over the suggested one";
  // From here the server itself proposes a hidden name.
  documents.server.setHandler([](const testing::ServerRequest&) {
    testing::ServerResponse response;
    response.headers = {{"Content-Type", "application/pdf"}, {"Content-Disposition", "attachment; filename=\".bashrc\""}};
    response.body = "export X=1";
    return response;
  });
  hidden = shell.call("DownloadPDF", {"/edu/api/v1/x", nullptr, "x.pdf"});
  // That download is refused, and no hidden file appears in the save folder.
  EXPECT_EQ(hidden.at("ok"), false);
  EXPECT_FALSE(std::filesystem::exists(shell.saveDir / ".bashrc"));
}

}  // namespace
}  // namespace corvalen
