// The reference server's request parsing and routing on raw bytes from a
// socket: HTTP framing, headers, cookies, query strings, paths and bodies, up
// to the areas' handlers. One server with the demo school runs for the whole
// fuzzing run. "$SESSION" in an input stands for a signed-in principal's
// session cookie, so that the gated routes are reached too. Whatever arrives,
// the server answers with a well-formed response and never an internal error.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "common/log.hpp"
#include "seed.hpp"
#include "server.hpp"

using namespace corvalen;

namespace {

void check(bool condition, const std::string& why = {}) {
  if (condition) return;
  std::fprintf(stderr, "%s\n", why.c_str());
  std::abort();
}

std::string failed(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Connects to the server on loopback. libFuzzer's time-out alarm arrives
// every few seconds without SA_RESTART, so a call it interrupts goes on: an
// interrupted connect completes in the background and is waited for.
void connectTo(int fd, unsigned short port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return;
  check(errno == EINTR || errno == EINPROGRESS, failed("connect"));
  pollfd done{fd, POLLOUT, 0};
  int ready;
  while ((ready = ::poll(&done, 1, 10000)) < 0 && errno == EINTR) {
  }
  check(ready == 1, "connect: no answer from the server in 10 s");
  int error = 0;
  socklen_t size = sizeof error;
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
  errno = error;
  check(error == 0, failed("connect"));
}

// Sends the bytes on a fresh connection, ends the sending side and reads
// everything the server writes until it closes (or goes quiet).
std::string exchange(unsigned short port, std::string_view request) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  check(fd >= 0, failed("socket"));
  timeval wait{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  connectTo(fd, port);
  for (std::size_t sent = 0; sent < request.size();) {
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the server may close on bad framing before reading it all
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string reply;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return reply;
}

struct Running {
  std::filesystem::path dir;
  std::unique_ptr<server::Server> server;
  std::string cookie;

  Running() {
    log::setSink([](std::string_view) {});
    dir = std::filesystem::temp_directory_path() / ("corvalen-fuzz-server-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    server::ServerOptions options;
    options.port = 0;
    options.dbPath = (dir / "school.db").string();
    options.seed = "demo";
    options.threads = 2;
    auto started = server::Server::start(options);
    check(started.has_value(), started ? "" : started.error().message);
    server = std::move(*started);
    signIn();
  }

  void signIn() {
    const std::string body = std::string(R"({"school_id":1,"email":"principal@tumainihills.sc.ke","password":")") +
                             std::string(server::seed::kDefaultDemoPassword) + "\"}";
    std::string reply = exchange(server->port(),
                                 "POST /edu/api/v1/auth/login HTTP/1.1\r\nHost: fuzz\r\nContent-Type: application/json\r\n"
                                 "Connection: close\r\nContent-Length: " +
                                     std::to_string(body.size()) + "\r\n\r\n" + body);
    auto at = reply.find("Set-Cookie: ");
    check(at != std::string::npos, "sign-in failed: " + reply.substr(0, 300));
    at += 12;
    cookie = reply.substr(at, reply.find_first_of(";\r", at) - at);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  static Running* running = new Running;  // one server for the whole run
  std::string request(reinterpret_cast<const char*>(bytes), size);
  const bool signedIn = request.find("$SESSION") != std::string::npos;
  // Ending the shared session, or its password, would leave the rest of the
  // run signed out.
  if (signedIn && (request.find("logout") != std::string::npos || request.find("password") != std::string::npos)) {
    return 0;
  }
  for (std::size_t at; (at = request.find("$SESSION")) != std::string::npos;) request.replace(at, 8, running->cookie);

  std::string reply = exchange(running->server->port(), request);
  // Nothing at all is a fair answer to bytes that are not a request (the
  // connection is closed); an answer is well-formed and never a 500.
  if (reply.empty()) return 0;
  check(reply.starts_with("HTTP/1.") && reply.size() >= 12, "malformed answer: " + reply.substr(0, 200));
  check(reply.compare(9, 3, "500") != 0, "internal error: " + reply.substr(0, 600));
  return 0;
}
