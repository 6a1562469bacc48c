// The one Beast translation unit of the devshell.
#include "shell/devshell/http_server.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace corvalen::devshell {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Linear scan in which the first match wins. The comparison is exact, so the name must be lower
// case, as head() stores it.
std::string_view HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return {};
}

bool HttpRequest::hasHeader(std::string_view name) const {
  for (const auto& entry : headers) {
    if (entry.first == name) return true;
  }
  return false;
}

namespace {

// Bridge calls may carry photos as data addresses; anything past this is refused.
constexpr std::uint64_t kBodyLimit = 64ull << 20;
// A connection that sends nothing (idle between requests, or a request that
// stalls) is closed; a body must arrive in its own time. A call being answered
// has no limit here: a modem send may take 40 seconds.
constexpr auto kIdleLimit = std::chrono::seconds(30);
// The whole body must arrive within this time, which starts once the headers have passed the
// check.
constexpr auto kBodyTimeLimit = std::chrono::seconds(60);
// The time allowed for writing each response.
constexpr auto kWriteLimit = std::chrono::seconds(30);

// Goes through unsigned char so that bytes above 127 never reach tolower as negative values.
std::string lowerCase(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// One Session per connection. It stays alive only through the shared_ptr copies held by its
// pending handlers. The steps are read, onHeader, a body read, onRead, the handler, write, and
// then read again if the connection is kept alive.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, const RequestHandler& handler, const HeaderCheck& check)
      : stream_(std::move(socket)), handler_(handler), check_(check) {}

  void start() { read(); }

 private:
  void read() {
    // A fresh parser for each request, because a request_parser reads a single message; the body
    // limit has to be set before reading starts.
    parser_.emplace();
    parser_->body_limit(kBodyLimit);
    stream_.expires_after(kIdleLimit);
    http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->onHeader(ec);
    });
  }

  // Built from the parser's header, both for the header check (before the body) and for the
  // handler (after it).
  HttpRequest head() const {
    const auto& message = parser_->get();
    HttpRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    for (const auto& field : message) {
      request.headers.emplace_back(lowerCase(field.name_string()), std::string(field.value()));
    }
    return request;
  }

  void onHeader(beast::error_code ec) {
    if (ec) return;  // closed, stalled or unreadable: drop the connection
    if (check_) {
      if (auto refusal = check_(head())) {
        // The refusal goes out with keep-alive off, because the unread body would otherwise sit in
        // front of any next request.
        keepAlive_ = false;  // the body stays unread
        return write(std::move(*refusal));
      }
    }
    stream_.expires_after(kBodyTimeLimit);
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->onRead(ec);
    });
  }

  void onRead(beast::error_code ec) {
    // An oversized body is answered with 413 and the connection is closed.
    if (ec == http::error::body_limit) {
      HttpResponse tooLarge{413, "text/plain; charset=utf-8", "request body too large", {}};
      keepAlive_ = false;
      write(std::move(tooLarge));
      return;
    }
    if (ec) return;  // closed or unreadable: drop the connection
    // No deadline while the handler works, since a call may take a long time to answer.
    stream_.expires_never();
    HttpRequest request = head();
    auto message = parser_->release();
    // The request decides keep-alive: HTTP/1.1 keeps it unless it asks to close.
    keepAlive_ = message.keep_alive();
    request.body = std::move(message.body());
    auto executor = stream_.get_executor();
    // Respond may run on any thread, so the answer is posted back to the stream's executor and
    // only the io thread touches the stream.
    handler_(std::move(request), [self = shared_from_this(), executor](HttpResponse response) {
      asio::post(executor, [self, response = std::move(response)]() mutable { self->write(std::move(response)); });
    });
  }

  void write(HttpResponse answer) {
    // Beast writes version 11 for HTTP/1.1.
    auto response = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(answer.status), 11);
    response->set(http::field::server, "corvalen360-devshell");
    if (!answer.contentType.empty()) response->set(http::field::content_type, answer.contentType);
    // set replaces any earlier value of the same field, so the handler's headers can override
    // Server or Content-Type.
    for (auto& [name, value] : answer.headers) response->set(name, value);
    response->body() = std::move(answer.body);
    response->keep_alive(keepAlive_);
    // Sets Content-Length from the body.
    response->prepare_payload();
    stream_.expires_after(kWriteLimit);
    // The response is captured so the message stays alive until the async write completes.
    http::async_write(stream_, *response, [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
      // After an error, or when the connection is not kept alive, the send side is shut down; no
      // further operation holds self, so the session ends.
      if (ec || !response->keep_alive()) {
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
      }
      self->read();
    });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  const RequestHandler& handler_;
  const HeaderCheck& check_;
  bool keepAlive_ = true;
};

// A single io_context runs accepts, sessions, the retry timer and signals, all on the thread that
// calls run().
class BeastServer final : public HttpServer {
 public:
  BeastServer(RequestHandler handler, HeaderCheck check)
      : handler_(std::move(handler)), check_(std::move(check)), acceptor_(io_), signals_(io_, SIGINT, SIGTERM) {}

  // Must succeed before run(). reuse_address lets a restart bind a port that was only just
  // released.
  Status open(const std::string& address, std::uint16_t port) {
    beast::error_code ec;
    auto ip = asio::ip::make_address(address, ec);
    if (ec) return fail("invalid listen address " + address);
    tcp::endpoint endpoint(ip, port);
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail("cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message());
    return {};
  }

  // After a bind to port 0, this reports the port that was actually chosen.
  std::uint16_t port() const override { return acceptor_.local_endpoint().port(); }

  void run() override {
    // SIGINT or SIGTERM stops the io_context, which makes run() return.
    signals_.async_wait([this](beast::error_code ec, int) {
      if (!ec) stop();
    });
    accept();
    io_.run();
  }

  // Makes io_.run() return; it can be called from another thread.
  void stop() override { io_.stop(); }

 private:
  void accept() {
    acceptor_.async_accept(io_, [this](beast::error_code ec, tcp::socket socket) {
      // Once the acceptor is closed, the accept loop ends here.
      if (!acceptor_.is_open()) return;
      if (!ec) {
        std::make_shared<Session>(std::move(socket), handler_, check_)->start();
        return accept();
      }
      // Out of descriptors or memory: wait a little instead of spinning on accept.
      retry_.expires_after(std::chrono::milliseconds(100));
      // After the pause, accept is tried again, and the timer is re-armed on each further failure.
      retry_.async_wait([this](beast::error_code) { accept(); });
    });
  }

  RequestHandler handler_;
  HeaderCheck check_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  asio::signal_set signals_;
  asio::steady_timer retry_{io_};
};

}  // namespace

// If open fails, the server is discarded and only the error is returned.
Result<std::unique_ptr<HttpServer>> HttpServer::listen(const std::string& address, std::uint16_t port,
                                                        RequestHandler handler, HeaderCheck check) {
  auto server = std::make_unique<BeastServer>(std::move(handler), std::move(check));
  if (auto opened = server->open(address, port); !opened) return std::unexpected(opened.error());
  return std::unique_ptr<HttpServer>(std::move(server));
}

}  // namespace corvalen::devshell
