// A corvalen-server running inside the test process on a free port with a
// fresh demo database, and the ways tests talk to it: the project's own
// Client, and raw bytes on a socket for what no well-behaved client sends.
#pragma once

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <memory>
#include <string>

#include "api/client.hpp"
#include "seed.hpp"
#include "server.hpp"

namespace corvalen::server::testing {

inline const std::string kPassword{seed::kDefaultDemoPassword};
inline const std::string kPrincipal = "principal@tumainihills.sc.ke";
inline const std::string kOwner = "owner@tumainihills.sc.ke";
inline const std::string kBursar = "bursar@tumainihills.sc.ke";
inline const std::string kTeacher = "teacher@tumainihills.sc.ke";
inline const std::string kClerk = "clerk@tumainihills.sc.ke";

class TestServer {
 public:
  // Starts a server on 127.0.0.1:0 with the demo school; `tweak` may change options.
  explicit TestServer(const std::function<void(ServerOptions&)>& tweak = {});
  ~TestServer();

  Server& server() { return *server_; }
  const std::string& url() const { return url_; }
  unsigned short port() const { return server_->port(); }
  const std::filesystem::path& dir() const { return dir_; }

  // A client of its own (own cookie store), signed out.
  std::unique_ptr<api::Client> client() const;
  // A client signed in as the account; the test fails if the sign-in does.
  std::unique_ptr<api::Client> signedIn(const std::string& email, std::uint64_t school = 1,
                                        const std::string& password = kPassword) const;

  // A second school (id 2) with one principal, its own students and classes.
  void addSecondSchool();

 private:
  std::filesystem::path dir_;
  std::string url_;
  std::unique_ptr<Server> server_;
};

// Test suites that share one server (seeding costs a few hundred milliseconds).
class SharedServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  static TestServer& srv() { return *shared_; }

 private:
  static inline TestServer* shared_ = nullptr;
};

// Suites that work as the demo principal, signed in once per suite.
class PrincipalSuite : public SharedServer {
 protected:
  void SetUp() override {
    if (!principal_) principal_ = srv().signedIn(kPrincipal);
  }
  static void TearDownTestSuite() {
    principal_.reset();
    SharedServer::TearDownTestSuite();
  }
  api::Client& principal() { return *principal_; }

 private:
  static inline std::unique_ptr<api::Client> principal_;
};

// The start of the server's answer to a body with missing or mistyped fields.
inline const std::string kInvalid = "[invalid_field] Some fields are missing or have the wrong type ";

// The envelope's error text as the request core forms it, or "" on success.
std::string errorText(const Result<api::APIResponse>& reply);
// The data member of a successful reply (fails the test otherwise).
boost::json::value dataOf(const Result<api::APIResponse>& reply);

// Raw HTTP/1.1 over a socket: sends `bytes` as they are, reads one reply.
struct RawReply {
  int status = 0;
  std::string head;  // status line and headers
  std::string body;
};
// `from` picks the client address (any 127.x.y.z), for rules per address.
RawReply rawExchange(unsigned short port, const std::string& bytes, const std::string& from = "");
// A connected socket the caller holds and closes (-1 on failure).
int rawConnect(unsigned short port, const std::string& from = "");
// Whether the server closes the socket within the wait (unread data is dropped).
bool rawClosedByServer(int fd, std::chrono::milliseconds wait);
// Sends only `head` and answers what the server says within the deadline
// before any body is sent.
std::string rawFirstAnswer(unsigned short port, const std::string& head,
                           std::chrono::milliseconds deadline = std::chrono::seconds(3));
// A GET of the exact target, with an optional cookie.
RawReply rawGet(unsigned short port, const std::string& target, const std::string& cookie = "");

// A minimal WebSocket client: connects to the path (with the Cookie header
// when given) and waits for one text message.
class WebSocketClient {
 public:
  WebSocketClient(unsigned short port, const std::string& path, const std::string& cookie = "");
  ~WebSocketClient();
  bool connected() const { return fd_ >= 0; }
  // The next text message, or "" when none arrives within the deadline.
  std::string next(std::chrono::milliseconds deadline = std::chrono::seconds(5));

 private:
  int fd_ = -1;
  std::string pending_;
};

}  // namespace corvalen::server::testing
