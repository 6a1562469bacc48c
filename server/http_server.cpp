// The one translation unit that uses Boost.Beast: connections, keep-alive,
// body limits, the WebSocket event stream and delayed answers.
#include "http_server.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "envelope.hpp"

namespace corvalen::server {
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr auto kIdleTimeout = std::chrono::seconds(60);
constexpr std::size_t kHeaderLimit = 16 * 1024;
constexpr std::size_t kWebSocketMessageLimit = 64 * 1024;

class WsSession;

// The open WebSocket clients. Sessions are held weakly: a closed one simply
// drops out at the next broadcast.
class Hub {
 public:
  void add(const std::shared_ptr<WsSession>& s) {
    std::lock_guard lock(mutex_);
    std::erase_if(sessions_, [](const auto& w) { return w.expired(); });
    sessions_.push_back(s);
  }
  std::vector<std::shared_ptr<WsSession>> live() {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<WsSession>> out;
    for (auto& w : sessions_)
      if (auto s = w.lock()) out.push_back(std::move(s));
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<WsSession>> sessions_;
};

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(tcp::socket&& socket, Hub& hub, std::int64_t schoolId)
      : ws_(std::move(socket)), hub_(hub), schoolId_(schoolId) {}

  void run(bhttp::request<bhttp::string_body> upgrade) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(kWebSocketMessageLimit);
    ws_.async_accept(upgrade, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->open_ = true;
      self->hub_.add(self);
      self->read();
    });
  }

  // Queues a message; safe from any thread.
  void send(std::shared_ptr<const std::string> message) {
    net::post(ws_.get_executor(), [self = shared_from_this(), message] {
      if (!self->open_) return;
      self->queue_.push_back(message);
      if (self->queue_.size() == 1) self->write();
    });
  }

  bool open() const { return open_; }
  std::int64_t schoolId() const { return schoolId_; }

 private:
  void read() {
    // Clients have nothing to say; reading keeps pings and the close handshake going.
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->open_ = false;
        return;
      }
      self->buffer_.consume(self->buffer_.size());
      self->read();
    });
  }

  void write() {
    ws_.text(true);
    ws_.async_write(net::buffer(*queue_.front()),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                      if (ec) {
                        self->open_ = false;
                        self->queue_.clear();
                        return;
                      }
                      self->queue_.pop_front();
                      if (!self->queue_.empty()) self->write();
                    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  Hub& hub_;
  const std::int64_t schoolId_;
  std::atomic<bool> open_{false};
};

Request toRequest(const bhttp::request<bhttp::string_body>& req, const std::string& peer) {
  Request r;
  r.method = std::string(req.method_string());
  std::string_view target = req.target();
  std::size_t q = target.find('?');
  r.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) r.query = std::string(target.substr(q + 1));
  for (const auto& field : req) {
    std::string name(field.name_string());
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto [it, inserted] = r.headers.try_emplace(std::move(name), std::string(field.value()));
    if (!inserted) it->second.append(it->first == "cookie" ? "; " : ", ").append(field.value());
  }
  r.body = req.body();
  r.peer = peer;
  return r;
}

}  // namespace

struct HttpServer::Impl {
  Impl(Handler h, HttpOptions o) : handler(std::move(h)), options(std::move(o)), ioc(options.threads) {}

  Handler handler;
  HttpOptions options;
  Hub hub;  // before ioc: pending handlers may still hold sessions when ioc goes
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::vector<std::thread> threads;
  std::atomic<std::size_t> accepted{0};
  std::mutex stopMutex;
  std::condition_variable stoppedCv;
  bool stopping = false;
  bool stopped = false;

  void accept();
};

namespace {

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, HttpServer::Impl& server)
      : stream_(std::move(socket)), server_(server), timer_(stream_.get_executor()) {
    beast::error_code ec;
    auto endpoint = stream_.socket().remote_endpoint(ec);
    if (!ec) peer_ = endpoint.address().to_string();
  }

  void run() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
  }

 private:
  void read() {
    parser_.emplace();
    parser_->body_limit(server_.options.bodyLimit);
    parser_->header_limit(kHeaderLimit);
    stream_.expires_after(kIdleTimeout);
    bhttp::async_read_header(stream_, buffer_, *parser_,
                             [self = shared_from_this()](beast::error_code ec, std::size_t) {
                               self->onHeader(ec);
                             });
  }

  // A client that asks before sending a large body (libcurl does above 1 MB)
  // is told to go on at once instead of waiting out its own pause.
  void onHeader(beast::error_code ec) {
    if (ec) return onRead(ec);
    if (beast::iequals(parser_->get()[bhttp::field::expect], "100-continue")) {
      auto go = std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_, 11);
      bhttp::async_write(stream_, *go, [self = shared_from_this(), go](beast::error_code ec, std::size_t) {
        if (ec) return;
        self->readBody();
      });
      return;
    }
    readBody();
  }

  void readBody() {
    bhttp::async_read(stream_, buffer_, *parser_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        self->onRead(ec);
                      });
  }

  void onRead(beast::error_code ec) {
    if (ec == bhttp::error::end_of_stream) {
      stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
      return;
    }
    if (ec == bhttp::error::body_limit) {
      return answer(failure(413, code::payloadTooLarge,
                            "The request body is larger than the server accepts"),
                    11, false);
    }
    if (ec == bhttp::error::header_limit) {
      return answer(failure(431, code::payloadTooLarge, "The request headers are too large"), 11,
                    false);
    }
    if (ec && ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category()) {
      return answer(failure(400, code::invalidJson, "Malformed HTTP request"), 11, false);
    }
    if (ec) return;  // timed out, reset or shut down: just close

    auto req = parser_->release();
    if (websocket::is_upgrade(req)) {
      std::string_view target = req.target();
      if (target.substr(0, target.find('?')) == server_.options.websocketPath) {
        // Only a signed-in client may listen, and only to its own school.
        std::optional<std::int64_t> school;
        if (server_.options.websocketSchool) school = server_.options.websocketSchool(toRequest(req, peer_));
        if (!school) return answer(unauthorized(), req.version(), false);
        auto ws = std::make_shared<WsSession>(stream_.release_socket(), server_.hub, *school);
        ws->run(std::move(req));
        return;
      }
    }
    Response res = server_.handler(toRequest(req, peer_));
    answer(std::move(res), req.version(), req.keep_alive());
  }

  void answer(Response res, unsigned version, bool keepAlive) {
    auto msg = std::make_shared<bhttp::response<bhttp::string_body>>(
        static_cast<bhttp::status>(res.status), version);
    msg->set(bhttp::field::server, "corvalen-server");
    msg->set(bhttp::field::content_type, res.contentType);
    for (auto& [name, value] : res.headers) msg->insert(name, value);
    msg->body() = std::move(res.body);
    msg->keep_alive(keepAlive);
    msg->prepare_payload();
    if (res.delay.count() > 0) {
      // Hold the answer on a timer: the thread is free for others meanwhile.
      timer_.expires_after(res.delay);
      timer_.async_wait([self = shared_from_this(), msg](beast::error_code) { self->write(msg); });
    } else {
      write(msg);
    }
  }

  void write(std::shared_ptr<bhttp::response<bhttp::string_body>> msg) {
    bool close = !msg->keep_alive();
    bhttp::async_write(stream_, *msg,
                       [self = shared_from_this(), msg, close](beast::error_code ec, std::size_t) {
                         if (ec) return;
                         if (close) {
                           beast::error_code ignored;
                           self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                           return;
                         }
                         self->read();
                       });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  HttpServer::Impl& server_;
  net::steady_timer timer_;
  std::string peer_;
};

}  // namespace

void HttpServer::Impl::accept() {
  acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (!acceptor.is_open()) return;
    if (!ec) {
      accepted.fetch_add(1, std::memory_order_relaxed);
      std::make_shared<HttpSession>(std::move(socket), *this)->run();
    }
    accept();
  });
}

HttpServer::HttpServer(Handler handler, HttpOptions options)
    : impl_(std::make_unique<Impl>(std::move(handler), std::move(options))) {}

HttpServer::~HttpServer() { stop(); }

Result<unsigned short> HttpServer::start(const std::string& host, unsigned short port) {
  beast::error_code ec;
  auto address = net::ip::make_address(host, ec);
  if (ec) return fail("invalid listen address " + host);
  tcp::endpoint endpoint{address, port};
  auto& acc = impl_->acceptor;
  acc.open(endpoint.protocol(), ec);
  if (!ec) acc.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acc.bind(endpoint, ec);
  if (!ec) acc.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return fail("cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message());
  unsigned short bound = acc.local_endpoint().port();
  impl_->accept();
  int n = std::max(1, impl_->options.threads);
  for (int i = 0; i < n; ++i) impl_->threads.emplace_back([this] { impl_->ioc.run(); });
  return bound;
}

void HttpServer::stop() {
  {
    std::unique_lock lock(impl_->stopMutex);
    if (impl_->stopping) {
      impl_->stoppedCv.wait(lock, [this] { return impl_->stopped; });
      return;
    }
    impl_->stopping = true;
  }
  impl_->ioc.stop();
  for (auto& t : impl_->threads) t.join();
  impl_->threads.clear();
  beast::error_code ec;
  impl_->acceptor.close(ec);
  {
    std::lock_guard lock(impl_->stopMutex);
    impl_->stopped = true;
  }
  impl_->stoppedCv.notify_all();
}

void HttpServer::wait() {
  std::unique_lock lock(impl_->stopMutex);
  impl_->stoppedCv.wait(lock, [this] { return impl_->stopped; });
}

void HttpServer::send(std::int64_t schoolId, std::string message) {
  auto shared = std::make_shared<const std::string>(std::move(message));
  for (auto& s : impl_->hub.live())
    if (s->schoolId() == schoolId) s->send(shared);
}

std::size_t HttpServer::acceptedConnections() const { return impl_->accepted.load(); }

std::size_t HttpServer::websocketClients() const {
  auto live = impl_->hub.live();
  return static_cast<std::size_t>(std::count_if(live.begin(), live.end(), [](auto& s) { return s->open(); }));
}

}  // namespace corvalen::server
