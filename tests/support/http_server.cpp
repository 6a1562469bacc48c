/*
 * A blocking HTTP/1.1 server on loopback built on Boost.Asio and Beast. The constructor binds and
 * starts an accept thread, and that thread starts one thread per connection. Each connection
 * thread parses requests one at a time, records them, calls the handler and writes the reply. The
 * handler, the received requests, the open socket handles and the thread list are shared and
 * guarded by one mutex. The destructor raises `stopping`, then shuts down the listening and open
 * sockets to wake blocked calls before joining every thread.
 */
#include "support/http_server.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <mutex>
#include <thread>

namespace corvalen::testing {
namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

std::string ServerRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Compares character by character with `tolower`; `ranges::equal` also requires equal lengths,
    // so "Host" does not match "Hos".
    if (std::ranges::equal(key, name, [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
      return value;
    }
  }
  return {};
}

ServerResponse ServerResponse::json(std::string body, int status) {
  return ServerResponse{status, {{"Content-Type", "application/json"}}, std::move(body)};
}

struct TestServer::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::atomic<bool> stopping{false};
  std::atomic<int> accepted{0};

  mutable std::mutex mutex;
  Handler handler;
  std::vector<ServerRequest> received;
  std::vector<int> openSockets;  // native handles, to wake blocked reads at shutdown
  std::vector<std::thread> threads;
  std::thread acceptThread;

  void acceptLoop() {
    for (;;) {
      tcp::socket socket(io);
      boost::system::error_code ec;
      acceptor.accept(socket, ec);
      // Checked before `ec` because the destructor's shutdown wakes `accept` with an error, and
      // that error must end the loop rather than retry it.
      if (stopping) return;
      if (ec) continue;
      ++accepted;
      std::lock_guard lock(mutex);
      // The handle is recorded before the thread exists, so a destructor running at any later
      // point can shut this socket down.
      openSockets.push_back(socket.native_handle());
      threads.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
    }
  }

  void serve(tcp::socket socket) {
    // Kept across requests because a read may leave bytes of the next pipelined request in it.
    boost::beast::flat_buffer buffer;
    boost::system::error_code ec;
    while (!stopping) {
      http::request_parser<http::string_body> parser;
      // 256 << 20 is 268435456 bytes, room for very large uploads.
      parser.body_limit(256u << 20);
      http::read(socket, buffer, parser, ec);
      if (ec) break;
      auto& req = parser.get();

      ServerRequest request;
      request.method = std::string(req.method_string());
      request.target = std::string(req.target());
      for (const auto& field : req) {
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
      }
      request.body = std::move(req.body());

      Handler current;
      {
        std::lock_guard lock(mutex);
        received.push_back(request);
        // The handler is copied under the lock and called outside it, so a blocking handler stalls
        // neither other connections nor `setHandler`.
        current = handler;
      }
      ServerResponse reply = current ? current(request) : ServerResponse{404, {}, "no handler"};

      // Raw bytes ignore keep-alive: the connection always closes after them.
      if (reply.rawReply) {
        asio::write(socket, asio::buffer(*reply.rawReply), ec);
        break;
      }
      bool keepAlive = req.keep_alive();
      auto send = [&](auto& res) {
        for (const auto& [name, value] : reply.headers) res.insert(name, value);
        res.keep_alive(keepAlive);
        res.prepare_payload();
        http::write(socket, res, ec);
      };
      if (reply.sharedBody) {
        http::response<http::span_body<const char>> res{static_cast<http::status>(reply.status), req.version()};
        // The span points into `sharedBody`, which `reply` keeps alive until the write is done.
        res.body() = {reply.sharedBody->data(), reply.sharedBody->size()};
        send(res);
      } else {
        http::response<http::string_body> res{static_cast<http::status>(reply.status), req.version()};
        res.body() = std::move(reply.body);
        send(res);
      }
      if (ec || !keepAlive) break;
    }
    std::lock_guard lock(mutex);
    // Erased under the lock before closing, so the destructor never shuts down a descriptor number
    // that has already been closed and reused.
    std::erase(openSockets, socket.native_handle());
    socket.shutdown(tcp::socket::shutdown_both, ec);
    socket.close(ec);
  }
};

TestServer::TestServer(Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  // Port 0 lets the OS choose a free port; `url()` reads it back.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->acceptThread = std::thread([this] { impl_->acceptLoop(); });
}

TestServer::~TestServer() {
  impl_->stopping = true;
  // shutdown() wakes the blocked accept and reads without racing on the socket objects.
  ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
  // Joined first so that no connection thread can be added after the list is taken below.
  impl_->acceptThread.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(impl_->mutex);
    for (int fd : impl_->openSockets) ::shutdown(fd, SHUT_RDWR);
    threads.swap(impl_->threads);
  }
  // Joined outside the lock because each `serve` takes the mutex on exit.
  for (auto& t : threads) t.join();
}

void TestServer::setHandler(Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

std::string TestServer::url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->acceptor.local_endpoint().port());
}

int TestServer::acceptedConnections() const { return impl_->accepted; }

std::vector<ServerRequest> TestServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received;
}

ServerRequest TestServer::lastRequest() const {
  std::lock_guard lock(impl_->mutex);
  // With nothing received yet, returns a request whose fields are all empty.
  return impl_->received.empty() ? ServerRequest{} : impl_->received.back();
}

}  // namespace corvalen::testing
