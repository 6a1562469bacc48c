// The one translation unit that uses Boost.Beast: connections, keep-alive,
// body limits, the WebSocket event stream and delayed answers.
#include "http_server.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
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

using Clock = std::chrono::steady_clock;

// A socket the connection table may close to make room for another.
class Tracked {
 public:
  virtual ~Tracked() = default;
  virtual void shed() = 0;  // closes the socket from its own strand
};

struct Limits {
  std::size_t total, perAddress, streams, streamsPerAddress;
};

// Every open socket with its client address and whether it is idle (waiting
// for a request's header) or an event stream. It enforces the caps: see
// HttpOptions.
class ConnectionTable {
 public:
  explicit ConnectionTable(Limits limits) : limits_(limits) {}

  // Registers a new connection; answers its id, or 0 when it must be refused.
  std::uint64_t admit(const std::string& address, std::weak_ptr<Tracked> who) {
    std::shared_ptr<Tracked> victim;
    std::uint64_t id = 0;
    {
      std::lock_guard lock(mutex_);
      auto sameAddress = [&](const Entry& e) { return e.address == address; };
      if (count(sameAddress) >= limits_.perAddress) {
        if (!takeOldest([&](const Entry& e) { return e.idle && sameAddress(e); }, victim)) return 0;
      } else if (entries_.size() >= limits_.total) {
        if (!takeOldest([](const Entry& e) { return e.idle; }, victim)) return 0;
      }
      id = ++lastId_;
      entries_.emplace(id, Entry{std::move(who), address, false, false, false, Clock::now()});
    }
    if (victim) victim->shed();
    return id;
  }

  void setIdle(std::uint64_t id, bool idle) {
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(id); it != entries_.end()) {
      it->second.idle = idle;
      if (idle) it->second.since = Clock::now();
      else it->second.served = true;
    }
  }

  // Turns the connection into an event stream; false when the streams are full.
  bool toStream(std::uint64_t id) {
    std::shared_ptr<Tracked> victim;
    {
      std::lock_guard lock(mutex_);
      auto it = entries_.find(id);
      if (it == entries_.end()) return false;
      const std::string& address = it->second.address;
      auto addressStream = [&](const Entry& e) { return e.stream && e.address == address; };
      if (count(addressStream) >= limits_.streamsPerAddress) {
        takeOldest(addressStream, victim);
      } else if (count([](const Entry& e) { return e.stream; }) >= limits_.streams) {
        return false;
      }
      it->second.idle = false;
      it->second.stream = true;
      it->second.since = Clock::now();
    }
    if (victim) victim->shed();
    return true;
  }

  // The socket moved to another object (an upgrade to an event stream).
  void setOwner(std::uint64_t id, std::weak_ptr<Tracked> who) {
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(id); it != entries_.end()) it->second.who = std::move(who);
  }

  void remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    entries_.erase(id);
  }

  // Closes the connection idle the longest (when accept ran out of descriptors).
  void shedOldestIdle() {
    std::shared_ptr<Tracked> victim;
    {
      std::lock_guard lock(mutex_);
      takeOldest([](const Entry& e) { return e.idle; }, victim);
    }
    if (victim) victim->shed();
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }
  std::size_t limit() const { return limits_.total; }

 private:
  struct Entry {
    std::weak_ptr<Tracked> who;
    std::string address;
    bool idle = false;
    bool stream = false;
    bool served = false;      // has sent a whole request header
    Clock::time_point since;  // idle or streaming since
  };

  template <typename Pred>
  std::size_t count(Pred pred) const {
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [&](const auto& kv) { return pred(kv.second); }));
  }

  // Removes the matching entry with the earliest `since`, preferring one that
  // has never sent a whole request (a held or half-sent socket) to a client's
  // kept-alive connection; false when none matches. `victim` is its socket to
  // close (null when it is closing already).
  template <typename Pred>
  bool takeOldest(Pred pred, std::shared_ptr<Tracked>& victim) {
    auto before = [](const Entry& a, const Entry& b) {
      return a.served != b.served ? !a.served : a.since < b.since;
    };
    auto oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (pred(it->second) && (oldest == entries_.end() || before(it->second, oldest->second))) oldest = it;
    if (oldest == entries_.end()) return false;
    victim = oldest->second.who.lock();
    entries_.erase(oldest);
    return true;
  }

  const Limits limits_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, Entry> entries_;
  std::uint64_t lastId_ = 0;
};

// A few threads for slow requests, with a bounded queue.
class SlowLane {
 public:
  SlowLane(int threads, std::size_t capacity) : capacity_(capacity) {
    for (int i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { work(); });
  }
  ~SlowLane() { stop(); }

  // False when the queue is full (or the lane has stopped).
  bool submit(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || queue_.size() >= capacity_) return false;
      queue_.push_back(std::move(job));
    }
    ready_.notify_one();
    return true;
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_) t.join();
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped.swap(queue_);
    }
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      job();
    }
  }

  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The overall cap when none is set: what the descriptor limit leaves after a
// reserve for the database (three files per connection), logs, the listener
// and outgoing requests.
std::size_t defaultConnectionLimit() {
  constexpr std::size_t kReserve = 40;
  rlimit nofile{};
  std::size_t available = 1024;
  if (getrlimit(RLIMIT_NOFILE, &nofile) == 0 && nofile.rlim_cur != RLIM_INFINITY)
    available = static_cast<std::size_t>(nofile.rlim_cur);
  return std::clamp<std::size_t>(available > kReserve ? available - kReserve : 0, 8, 4096);
}

Limits limitsOf(const HttpOptions& o) {
  std::size_t total = o.maxConnections ? o.maxConnections : defaultConnectionLimit();
  std::size_t streams = o.maxStreams ? o.maxStreams : std::max<std::size_t>(1, total / 2);
  return {total, std::max<std::size_t>(1, o.maxPerAddress), streams, std::max<std::size_t>(1, o.maxStreamsPerAddress)};
}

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

// One event stream. It belongs to the session it was opened with: when that
// session ends (signed out, expired, ended by a password change or reset, the
// member deactivated) the stream sends nothing more and closes with 1008.
class WsSession : public Tracked, public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(tcp::socket&& socket, Hub& hub, StreamOwner owner, ConnectionTable& table, std::uint64_t id)
      : ws_(std::move(socket)), hub_(hub), owner_(std::move(owner)), table_(table), id_(id),
        expiry_(ws_.get_executor()) {}
  ~WsSession() override { table_.remove(id_); }

  void shed() override {
    net::post(ws_.get_executor(), [self = shared_from_this()] {
      self->open_ = false;
      self->expiry_.cancel();
      beast::error_code ignored;
      self->ws_.next_layer().socket().shutdown(tcp::socket::shutdown_both, ignored);
      self->ws_.next_layer().close();
    });
  }

  // The stream hears events from before its handshake answer is written, so
  // that a client that sees it upgraded misses nothing published after; what
  // comes meanwhile waits for the handshake.
  void run(bhttp::request<bhttp::string_body> upgrade) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(kWebSocketMessageLimit);
    open_ = true;
    hub_.add(shared_from_this());
    ws_.async_accept(upgrade, [self = shared_from_this()](beast::error_code ec) {
      self->handshaking_ = false;
      if (ec) {
        self->open_ = false;
        self->queue_.clear();
        return;
      }
      self->read();
      if (!self->queue_.empty()) self->write();
      else if (self->ending_) self->sendClose();
      if (!self->ending_) self->closeAtExpiry();
    });
  }

  // Queues a message; safe from any thread.
  void send(std::shared_ptr<const std::string> message) {
    net::post(ws_.get_executor(), [self = shared_from_this(), message] {
      if (!self->open_ || self->ending_) return;
      self->queue_.push_back(message);
      if (self->queue_.size() == 1 && !self->handshaking_) self->write();
    });
  }

  // The session has ended: what is queued goes out, then the close frame.
  // Safe from any thread.
  void end() {
    net::post(ws_.get_executor(), [self = shared_from_this()] {
      if (!self->open_ || self->ending_) return;
      self->ending_ = true;
      self->expiry_.cancel();
      if (self->queue_.empty() && !self->handshaking_) self->sendClose();
    });
  }

  bool open() const { return open_; }
  std::int64_t schoolId() const { return owner_.schoolId; }
  const std::string& session() const { return owner_.session; }

 private:
  void read() {
    // Clients have nothing to say; reading keeps pings and the close handshake going.
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->open_ = false;
        self->expiry_.cancel();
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
                      else if (self->ending_) self->sendClose();
                    });
  }

  void sendClose() {
    open_ = false;
    ws_.async_close(websocket::close_reason(websocket::close_code::policy_error, "session ended"),
                    [self = shared_from_this()](beast::error_code) {});
  }

  // Expiry ends the session without a request to say so: a timer does. It
  // holds the stream weakly, so a closed stream goes at once.
  void closeAtExpiry() {
    if (owner_.expires == std::chrono::system_clock::time_point::max()) return;
    auto left = std::chrono::duration_cast<Clock::duration>(owner_.expires - std::chrono::system_clock::now());
    expiry_.expires_after(std::max(left, Clock::duration::zero()));
    expiry_.async_wait([weak = weak_from_this()](beast::error_code ec) {
      if (auto self = weak.lock(); self && !ec) self->end();
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  Hub& hub_;
  const StreamOwner owner_;
  ConnectionTable& table_;
  const std::uint64_t id_;
  net::steady_timer expiry_;
  std::atomic<bool> open_{false};
  bool handshaking_ = true;  // on the strand only, like the two below
  bool ending_ = false;
};

std::string trimmed(std::string_view text) {
  auto b = text.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return std::string(text.substr(b, text.find_last_not_of(" \t") - b + 1));
}

Request toRequest(const bhttp::request<bhttp::string_body>& req, const std::string& peer,
                  const std::vector<std::string>& trustedProxies) {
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
  if (std::find(trustedProxies.begin(), trustedProxies.end(), peer) != trustedProxies.end()) {
    // The proxy appends the address it saw; earlier entries are the client's say.
    std::string_view forwarded = r.header("x-forwarded-for");
    if (std::string last = trimmed(forwarded.substr(forwarded.rfind(',') + 1)); !last.empty()) r.peer = last;
    r.secure = beast::iequals(trimmed(r.header("x-forwarded-proto")), "https");
  }
  return r;
}

}  // namespace

struct HttpServer::Impl {
  Impl(Handler h, HttpOptions o)
      : handler(std::move(h)), options(std::move(o)), connections(limitsOf(options)), ioc(options.threads) {
    if (options.slowLane) slow = std::make_unique<SlowLane>(options.slowThreads, options.slowQueue);
  }

  Handler handler;
  HttpOptions options;
  // Before ioc: pending handlers may still hold sessions when ioc goes.
  Hub hub;
  ConnectionTable connections;
  std::unique_ptr<SlowLane> slow;
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  net::steady_timer acceptPause{ioc};
  std::vector<std::thread> threads;
  std::atomic<std::size_t> accepted{0};
  std::mutex stopMutex;
  std::condition_variable stoppedCv;
  bool stopping = false;
  bool stopped = false;

  void accept();
  // Ends the streams (of the school, or of all) whose session has ended;
  // answers the rest.
  std::vector<std::shared_ptr<WsSession>> endStreamsOfEndedSessions(std::optional<std::int64_t> schoolId);
};

namespace {

class HttpSession : public Tracked, public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, HttpServer::Impl& server)
      : stream_(std::move(socket)), server_(server), timer_(stream_.get_executor()) {
    beast::error_code ec;
    auto endpoint = stream_.socket().remote_endpoint(ec);
    if (!ec) peer_ = endpoint.address().to_string();
  }
  ~HttpSession() override {
    if (id_) server_.connections.remove(id_);
  }

  // Takes a place in the connection table; false when the caps refuse it.
  bool admit() {
    id_ = server_.connections.admit(peer_, weak_from_this());
    return id_ != 0;
  }

  void shed() override {
    net::post(stream_.get_executor(), [self = shared_from_this()] {
      beast::error_code ignored;
      self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
      self->stream_.close();
    });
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
    server_.connections.setIdle(id_, true);
    bhttp::async_read_header(stream_, buffer_, *parser_,
                             [self = shared_from_this()](beast::error_code ec, std::size_t) {
                               self->onHeader(ec);
                             });
  }

  // A client that asks before sending a large body (libcurl does above 1 MB)
  // is told to go on at once instead of waiting out its own pause.
  void onHeader(beast::error_code ec) {
    if (ec) return onRead(ec);
    server_.connections.setIdle(id_, false);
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
        std::optional<StreamOwner> owner;
        if (server_.options.websocketOwner) owner = server_.options.websocketOwner(toRequest(req, peer_, server_.options.trustedProxies));
        if (!owner) return answer(unauthorized(), req.version(), false);
        if (!server_.connections.toStream(id_)) {
          Response busy = failure(503, "service_unavailable", "Too many event streams are open; try again later");
          busy.headers.emplace_back("Retry-After", "30");
          return answer(std::move(busy), req.version(), false);
        }
        auto ws = std::make_shared<WsSession>(stream_.release_socket(), server_.hub, std::move(*owner), server_.connections, id_);
        server_.connections.setOwner(id_, ws);
        id_ = 0;  // the stream holds the table's place now
        ws->run(std::move(req));
        return;
      }
    }
    Request request = toRequest(req, peer_, server_.options.trustedProxies);
    const unsigned version = req.version();
    const bool keepAlive = req.keep_alive();
    if (server_.slow && server_.options.slowLane(request)) return slowAnswer(std::move(request), version, keepAlive);
    answer(server_.handler(request), version, keepAlive);
  }

  // Hands the request to the slow lane; its answer comes back to this strand.
  void slowAnswer(Request request, unsigned version, bool keepAlive) {
    auto job = [self = shared_from_this(), request = std::move(request), version, keepAlive] {
      Response res = self->server_.handler(request);
      net::post(self->stream_.get_executor(), [self, res = std::move(res), version, keepAlive]() mutable {
        self->answer(std::move(res), version, keepAlive);
      });
    };
    if (server_.slow->submit(std::move(job))) return;
    Response busy = failure(503, "service_unavailable", "The server is busy with other sign-ins; try again in a moment");
    busy.headers.emplace_back("Retry-After", "1");
    answer(std::move(busy), version, keepAlive);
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
  std::uint64_t id_ = 0;  // the place in the connection table; 0 once handed on
};

bool outOfDescriptors(const beast::error_code& ec) {
  return ec == net::error::no_descriptors || ec == net::error::no_buffer_space || ec == net::error::no_memory ||
         (ec.category() == boost::system::system_category() && ec.value() == ENFILE);
}

}  // namespace

void HttpServer::Impl::accept() {
  acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (!acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors, say: make room by closing the connection idle the
      // longest and try again after a pause, instead of spinning on the error.
      if (outOfDescriptors(ec)) connections.shedOldestIdle();
      acceptPause.expires_after(std::chrono::milliseconds(50));
      acceptPause.async_wait([this](beast::error_code e) {
        if (!e) accept();
      });
      return;
    }
    accepted.fetch_add(1, std::memory_order_relaxed);
    auto session = std::make_shared<HttpSession>(std::move(socket), *this);
    if (session->admit()) session->run();  // refused: the socket closes as the session goes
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
  if (impl_->slow) impl_->slow->stop();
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

std::vector<std::shared_ptr<WsSession>> HttpServer::Impl::endStreamsOfEndedSessions(std::optional<std::int64_t> schoolId) {
  std::vector<std::shared_ptr<WsSession>> streams;
  for (auto& s : hub.live())
    if (s->open() && (!schoolId || s->schoolId() == *schoolId)) streams.push_back(std::move(s));
  if (streams.empty() || !options.liveSessions) return streams;
  std::vector<std::string> sessions;
  for (const auto& s : streams) sessions.push_back(s->session());
  std::sort(sessions.begin(), sessions.end());
  sessions.erase(std::unique(sessions.begin(), sessions.end()), sessions.end());
  std::vector<std::string> live = options.liveSessions(sessions);
  std::sort(live.begin(), live.end());
  std::erase_if(streams, [&](const std::shared_ptr<WsSession>& s) {
    if (std::binary_search(live.begin(), live.end(), s->session())) return false;
    s->end();
    return true;
  });
  return streams;
}

void HttpServer::send(std::int64_t schoolId, std::string message) {
  auto streams = impl_->endStreamsOfEndedSessions(schoolId);
  if (streams.empty()) return;
  auto shared = std::make_shared<const std::string>(std::move(message));
  for (auto& s : streams) s->send(shared);
}

void HttpServer::closeEndedStreams() { impl_->endStreamsOfEndedSessions(std::nullopt); }

std::size_t HttpServer::acceptedConnections() const { return impl_->accepted.load(); }

std::size_t HttpServer::openConnections() const { return impl_->connections.size(); }
std::size_t HttpServer::connectionLimit() const { return impl_->connections.limit(); }

std::size_t HttpServer::websocketClients() const {
  auto live = impl_->hub.live();
  return static_cast<std::size_t>(std::count_if(live.begin(), live.end(), [](auto& s) { return s->open(); }));
}

}  // namespace corvalen::server
