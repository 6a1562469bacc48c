/*
 * Supports server tests: TestServer starts a real Server on an OS-chosen port, backed by a fresh
 * temporary database directory, and hands out API clients, either plain or already signed in.
 * SharedServer keeps one such server for a whole test suite. Raw socket helpers skip the client so
 * tests can send hand-built bytes, read one HTTP reply framed by its Content-Length, or detect
 * that the server closed a connection. WebSocketClient performs an upgrade handshake and then
 * decodes text frames from a buffer that keeps any bytes read past the handshake.
 */
#include "fixture.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <random>

#include "api/auth.hpp"

namespace corvalen::server::testing {
namespace fs = std::filesystem;

namespace {
// Each call returns a distinct empty directory: the process id separates test binaries running at
// once, and the atomic counter separates fixtures within one process. remove_all first clears
// anything left by an earlier run that had the same pid.
fs::path freshDir() {
  static std::atomic<int> counter{0};
  fs::path dir = fs::temp_directory_path() /
                 ("corvalen-server-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}
}  // namespace

// Port 0 lets the OS choose a free port, so url_ is read back from the running server. tweak runs
// after all defaults are set, so it can override any of them, the sign-in limits included.
TestServer::TestServer(const std::function<void(ServerOptions&)>& tweak) : dir_(freshDir()) {
  ServerOptions options;
  options.port = 0;
  options.dbPath = (dir_ / "school.db").string();
  options.seed = "demo";
  options.threads = 2;
  // Small enough to keep the tests quick, large enough to observe.
  options.signInLimits.accountOnAddress = {3, std::chrono::milliseconds(300), std::chrono::milliseconds(2000)};
  if (tweak) tweak(options);
  auto started = Server::start(options);
  // A failed start throws, so no TestServer ever exists without a running server.
  if (!started) throw std::runtime_error(started.error().message);
  server_ = std::move(*started);
  url_ = server_->url();
}

// The server is destroyed before the directory is removed, so the database file is closed first.
// The error_code overload of remove_all reports failures instead of throwing out of the
// destructor.
TestServer::~TestServer() {
  server_.reset();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::unique_ptr<api::Client> TestServer::client() const { return std::make_unique<api::Client>(url_); }

// A failed sign-in is recorded as a non-fatal test failure, and the client is still returned,
// unauthenticated, so the test carries on.
std::unique_ptr<api::Client> TestServer::signedIn(const std::string& email, std::uint64_t school,
                                                  const std::string& password) const {
  auto c = client();
  auto login = api::Login(*c, school, email, password);
  EXPECT_TRUE(login.has_value()) << email << ": " << (login ? "" : login.error().message);
  return c;
}

// Seeds school id 2 with an all-modules role, one staff account using kPassword and one student,
// giving tests a second school to sign into.
void TestServer::addSecondSchool() {
  auto conn = server_->database().connection();
  seed::addSchool(*conn, {.id = 2, .name = "Bahari Girls High School", .county = "Mombasa"});
  auto role = seed::addRole(*conn, 2, "Principal", seed::allModules());
  seed::addStaff(*conn, 2, "Amina Said", "principal@bahari.sc.ke", "", role, kPassword);
  conn->run("INSERT INTO students (school_id, admission_number, name, form, stream) VALUES (2, 'B-001', 'Rehema Ali', 1, 'Blue')");
}

// shared_ is owned here: it is created once per suite and deleted and nulled in TearDownTestSuite.
void SharedServer::SetUpTestSuite() { shared_ = new TestServer(); }
void SharedServer::TearDownTestSuite() {
  delete shared_;
  shared_ = nullptr;
}

std::string errorText(const Result<api::APIResponse>& reply) { return reply ? std::string{} : reply.error().message; }

// Returns JSON null both on error, after recording a failure, and when the reply carries no data.
boost::json::value dataOf(const Result<api::APIResponse>& reply) {
  EXPECT_TRUE(reply.has_value()) << (reply ? "" : reply.error().message);
  if (!reply || !reply->data.present) return nullptr;
  return reply->data.value;
}

// ---- raw sockets ----

namespace {

// A non-empty from binds the source address before connecting, so a test can connect from a chosen
// loopback address. Returns -1 with the socket closed if bind or connect fails.
int connectTo(unsigned short port, const std::string& from = "") {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (!from.empty()) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      ::close(fd);
      return -1;
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// send may accept only part of the buffer, so it loops. It stops silently on an error.
// MSG_NOSIGNAL stops a closed peer from raising SIGPIPE.
void sendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// Reads more bytes, waiting at most until the deadline; false on close or time-out.
bool readMore(int fd, std::string& into, std::chrono::steady_clock::time_point deadline) {
  // The time left is recomputed on each call, so a loop of calls shares one overall deadline.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
  char buf[65536];
  ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  if (n <= 0) return false;
  into.append(buf, static_cast<std::size_t>(n));
  return true;
}

}  // namespace

int rawConnect(unsigned short port, const std::string& from) { return connectTo(port, from); }

// Returns true only when the socket becomes readable within wait and recv then reports end of
// stream or an error. Readable data yields false.
bool rawClosedByServer(int fd, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
  char buf[256];
  return ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0;
}

// If the connect fails or the head never arrives, the default RawReply is returned.
RawReply rawExchange(unsigned short port, const std::string& bytes, const std::string& from) {
  RawReply reply;
  int fd = connectTo(port, from);
  if (fd < 0) return reply;
  sendAll(fd, bytes);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string data;
  std::size_t headEnd;
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos)
    if (!readMore(fd, data, deadline)) break;
  if (headEnd != std::string::npos) {
    reply.head = data.substr(0, headEnd);
    // For "HTTP/1.1 404 Not Found", characters 9 to 11 give 404.
    reply.status = std::atoi(reply.head.substr(9, 3).c_str());
    std::size_t length = 0;
    std::string lower = reply.head;
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // A lowercased copy makes the header search case-insensitive. Without a Content-Length, length
    // stays 0 and the body is empty.
    if (auto at = lower.find("content-length:"); at != std::string::npos)
      length = std::stoul(lower.substr(at + 15));
    while (data.size() < headEnd + 4 + length)
      if (!readMore(fd, data, deadline)) break;
    reply.body = data.substr(headEnd + 4, length);
  }
  ::close(fd);
  return reply;
}

// Returns the bytes received up to the blank line, a time-out or a close, unparsed. Returns an
// empty string if the connect fails.
std::string rawFirstAnswer(unsigned short port, const std::string& head, std::chrono::milliseconds wait) {
  int fd = connectTo(port);
  if (fd < 0) return {};
  sendAll(fd, head);
  std::string data;
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (data.find("\r\n\r\n") == std::string::npos && readMore(fd, data, deadline)) {
  }
  ::close(fd);
  return data;
}

RawReply rawGet(unsigned short port, const std::string& target, const std::string& cookie) {
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (!cookie.empty()) request += "Cookie: " + cookie + "\r\n";
  return rawExchange(port, request + "\r\n");
}

// On any failure fd_ stays -1, so next returns empty. Bytes that arrive after the handshake's
// blank line stay in pending_ as the start of frame data.
WebSocketClient::WebSocketClient(unsigned short port, const std::string& path, const std::string& cookie) {
  fd_ = connectTo(port);
  if (fd_ < 0) return;
  sendAll(fd_, "GET " + path +
                   " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
                   (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + "\r\n");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::size_t end;
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos)
    if (!readMore(fd_, pending_, deadline)) break;
  if (end == std::string::npos || pending_.compare(0, 12, "HTTP/1.1 101") != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  pending_.erase(0, end + 4);
}

WebSocketClient::~WebSocketClient() {
  if (fd_ >= 0) ::close(fd_);
}

// Example: the bytes 0x81 0x05 "hello" give opcode 1, len 5 and header 2, and the call returns
// "hello". With 0x81 0x7E 0x01 0x00 the length is 256 and the header is 4 bytes. Frames with other
// opcodes are dropped. A time-out or a close returns an empty string.
std::string WebSocketClient::next(std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    // Server frames are unmasked: opcode byte, length byte (126: 16-bit length follows).
    if (pending_.size() >= 2) {
      std::size_t len = static_cast<unsigned char>(pending_[1]) & 0x7f;
      std::size_t header = 2;
      if (len == 126 && pending_.size() >= 4) {
        len = (static_cast<unsigned char>(pending_[2]) << 8) | static_cast<unsigned char>(pending_[3]);
        header = 4;
      }
      // A len still equal to 126 means the 16-bit length has not fully arrived yet, so more bytes
      // are read.
      if (len != 126 && pending_.size() >= header + len) {
        std::string payload = pending_.substr(header, len);
        int opcode = pending_[0] & 0x0f;
        pending_.erase(0, header + len);
        if (opcode == 1) return payload;
        continue;
      }
    }
    if (fd_ < 0 || !readMore(fd_, pending_, deadline)) return {};
  }
}

}  // namespace corvalen::server::testing
