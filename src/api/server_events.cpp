// The one Boost.Beast unit of the client: the event stream's WebSocket, run on
// a thread of its own while the stream is open.
#include "api/server_events.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/json/parse.hpp>
#include <boost/url/parse.hpp>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fmt/format.h>
#include <mutex>
#include <optional>
#include <thread>

#include "common/log.hpp"

namespace corvalen::api {
namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using net::use_awaitable;

namespace {

constexpr std::string_view kEventsPath = "/edu/ws/events";
constexpr auto kConnectTimeout = std::chrono::seconds(10);
constexpr std::size_t kMessageLimit = 1 << 20;

// Where the stream connects, from the base URL as it is now.
struct Target {
  bool secure = false;
  std::string host;
  std::string port;
  std::string path;  // the base URL's own path, then the events path
};

Result<Target> targetOf(const std::string& baseURL) {
  auto url = boost::urls::parse_uri(baseURL);
  if (!url) return fail(fmt::format("invalid server address \"{}\"", baseURL));
  Target t;
  std::string scheme(url->scheme());
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme != "http" && scheme != "https") return fail(fmt::format("unsupported protocol scheme \"{}\"", scheme));
  t.secure = scheme == "https";
  t.host = url->host_name().empty() ? std::string(url->encoded_host()) : std::string(url->host_name());
  if (t.host.starts_with('[') && t.host.ends_with(']')) t.host = t.host.substr(1, t.host.size() - 2);
  t.port = url->has_port() ? std::string(url->port()) : (t.secure ? "443" : "80");
  std::string base(url->encoded_path());
  while (base.ends_with('/')) base.pop_back();
  t.path = base + std::string(kEventsPath);
  return t;
}

}  // namespace

struct EventStream::Impl : std::enable_shared_from_this<Impl> {
  Impl(const Client& c, Options o) : client(c), options(o) {}

  const Client& client;
  const Options options;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<ServerEvent> kept;
  std::string state = "disconnected";
  // Counts every piece of news, messages and changes of state alike; a
  // message's number is the count it was given. A poll waits for a count
  // above the caller's, so a fresh reader (0) learns the state at once.
  std::uint64_t news = 0;
  std::uint64_t generation = 0;    // one per opening; a closed one's news is ignored
  bool open = false;
  bool shut = false;  // the program is ending: answer at once, open nothing
  std::unique_ptr<net::io_context> ioc;
  std::thread thread;

  ServerEventBatch batch(std::uint64_t after) const {
    ServerEventBatch b{state, {}, news};
    for (const ServerEvent& e : kept)
      if (e.seq > after) b.events.push_back(e);
    return b;
  }

  void setState(std::uint64_t gen, std::string_view next) {
    {
      std::lock_guard lock(mutex);
      if (gen != generation || !open || state == next) return;
      state = next;
      ++news;
    }
    changed.notify_all();
  }

  void received(std::uint64_t gen, std::string_view text) {
    boost::json::error_code ec;
    boost::json::value message = boost::json::parse(text, ec);
    const boost::json::object* object = ec ? nullptr : message.if_object();
    const boost::json::value* type = object ? object->if_contains("type") : nullptr;
    if (!type || !type->is_string()) {
      log::line("[events] dropped a message that is not a JSON object with a type");
      return;
    }
    const boost::json::value* data = object->if_contains("data");
    {
      std::lock_guard lock(mutex);
      if (gen != generation || !open) return;
      kept.push_back(ServerEvent{++news, std::string(type->get_string()),
                                 json::Raw(data ? *data : boost::json::value(nullptr))});
      while (kept.size() > options.keep) kept.pop_front();
    }
    changed.notify_all();
  }

  // Called with the mutex held.
  void start() {
    open = true;
    ++generation;
    state = "connecting";
    ++news;
    ioc = std::make_unique<net::io_context>(1);
    net::co_spawn(*ioc, run(shared_from_this(), generation), net::detached);
    thread = std::thread([io = ioc.get()] { io->run(); });
  }

  // One try at the stream: whether the server was reached, and whether it
  // refused the session sent (401 on the upgrade, or 1008 when the session
  // ended while the stream was open).
  struct Attempt {
    std::string cookie;
    bool reached = false;
    bool refused = false;
  };

  // Keeps the stream connected until it is closed, with a growing pause after
  // each failed or dropped connection. A session the server refused is not
  // offered again: the stream stays "disconnected" until a new sign-in
  // changes the cookie, then connects at once.
  static net::awaitable<void> run(std::shared_ptr<Impl> self, std::uint64_t gen) {
    auto pause = self->options.firstRetry;
    net::steady_timer timer(co_await net::this_coro::executor);
    std::optional<std::string> refusedCookie;
    for (;;) {
      // After a refusal, wait for a new session: not the refused one again, nor
      // none at all (signed out meanwhile).
      const std::string cookie = self->client.CookieHeader(kEventsPath);
      if (refusedCookie && (cookie.empty() || cookie == *refusedCookie)) {
        timer.expires_after(self->options.firstRetry);
        co_await timer.async_wait(use_awaitable);
        continue;
      }
      self->setState(gen, "connecting");
      Attempt attempt;
      try {
        co_await self->connectOnce(gen, attempt);
      } catch (const std::exception& e) {
        log::line(fmt::format("[events] stream closed: {}", e.what()));
      }
      self->setState(gen, "disconnected");
      if (attempt.refused) {
        log::line("[events] the server ended this session's stream; waiting for a new sign-in");
        refusedCookie = attempt.cookie;
        pause = self->options.firstRetry;
        continue;
      }
      refusedCookie.reset();
      if (attempt.reached) pause = self->options.firstRetry;
      timer.expires_after(pause);
      co_await timer.async_wait(use_awaitable);
      pause = std::min(pause * 2, self->options.maxRetry);
    }
  }

  net::awaitable<void> connectOnce(std::uint64_t gen, Attempt& attempt) {
    auto target = targetOf(client.GetBaseURL());
    if (!target) throw std::runtime_error(target.error().message);
    attempt.cookie = client.CookieHeader(kEventsPath);
    auto executor = co_await net::this_coro::executor;
    tcp::resolver resolver(executor);
    auto endpoints = co_await resolver.async_resolve(target->host, target->port, use_awaitable);

    auto decorate = [cookie = attempt.cookie](websocket::request_type& req) {
      req.set(beast::http::field::user_agent, "Corvalen360");
      if (!cookie.empty()) req.set(beast::http::field::cookie, cookie);
    };
    std::string hostHeader = target->host.find(':') != std::string::npos ? "[" + target->host + "]" : target->host;
    hostHeader += ":" + target->port;

    if (!target->secure) {
      websocket::stream<beast::tcp_stream> ws(executor);
      beast::get_lowest_layer(ws).expires_after(kConnectTimeout);
      co_await beast::get_lowest_layer(ws).async_connect(endpoints, use_awaitable);
      co_await talk(ws, gen, attempt, hostHeader, target->path, decorate);
    } else {
      ssl::context tls(ssl::context::tls_client);
      tls.set_default_verify_paths();
      tls.set_verify_mode(ssl::verify_peer);
      websocket::stream<ssl::stream<beast::tcp_stream>> ws(executor, tls);
      ws.next_layer().set_verify_callback(ssl::host_name_verification(target->host));
      if (!SSL_set_tlsext_host_name(ws.next_layer().native_handle(), target->host.c_str()))
        throw std::runtime_error("cannot set the TLS server name");
      beast::get_lowest_layer(ws).expires_after(kConnectTimeout);
      co_await beast::get_lowest_layer(ws).async_connect(endpoints, use_awaitable);
      co_await ws.next_layer().async_handshake(ssl::stream_base::client, use_awaitable);
      co_await talk(ws, gen, attempt, hostHeader, target->path, decorate);
    }
  }

  template <class Ws, class Decorate>
  net::awaitable<void> talk(Ws& ws, std::uint64_t gen, Attempt& attempt, const std::string& host,
                            const std::string& path, Decorate decorate) {
    beast::get_lowest_layer(ws).expires_never();  // the WebSocket keeps its own time from here
    websocket::stream_base::timeout timeouts{kConnectTimeout, std::chrono::seconds(60), true};
    ws.set_option(timeouts);
    ws.set_option(websocket::stream_base::decorator(decorate));
    ws.read_message_max(kMessageLimit);
    websocket::response_type answer;
    try {
      co_await ws.async_handshake(answer, host, path, use_awaitable);
    } catch (const boost::system::system_error&) {
      attempt.refused = answer.result() == beast::http::status::unauthorized;
      log::line(fmt::format("[events] the server answered the upgrade with HTTP {}", static_cast<int>(answer.result())));
      throw;
    }
    attempt.reached = true;
    setState(gen, "connected");
    beast::flat_buffer buffer;
    for (;;) {
      try {
        co_await ws.async_read(buffer, use_awaitable);
      } catch (const boost::system::system_error&) {
        attempt.refused = ws.reason().code == websocket::close_code::policy_error;
        log::line(fmt::format("[events] the server closed the stream with code {}", static_cast<int>(ws.reason().code)));
        throw;
      }
      received(gen, beast::buffers_to_string(buffer.data()));
      buffer.consume(buffer.size());
    }
  }
};

EventStream::EventStream(const Client& client, Options options)
    : impl_(std::make_shared<Impl>(client, options)) {}

EventStream::~EventStream() { shutdown(); }

ServerEventBatch EventStream::wait(std::uint64_t after) {
  Impl& s = *impl_;
  std::unique_lock lock(s.mutex);
  const auto deadline = std::chrono::steady_clock::now() + s.options.pollLimit;
  // A count from before this process (a reloaded devshell) reads as a fresh one.
  if (after > s.news) after = 0;
  if (s.shut) return s.batch(after);
  if (!s.open) {
    // Nobody signed in: open nothing, and wait so a polling page does not spin.
    if (s.client.CookieHeader(kEventsPath).empty()) {
      const std::uint64_t seen = s.news;
      s.changed.wait_until(lock, deadline, [&] { return s.news != seen; });
      return s.batch(after);
    }
    s.start();
  }
  s.changed.wait_until(lock, deadline, [&] { return s.news > after || s.shut; });
  return s.batch(after);
}

void EventStream::close() { stop(false); }
void EventStream::shutdown() { stop(true); }

void EventStream::stop(bool forGood) {
  Impl& s = *impl_;
  std::unique_ptr<net::io_context> ioc;
  std::thread thread;
  {
    std::lock_guard lock(s.mutex);
    s.shut = s.shut || forGood;
    s.kept.clear();
    s.state = "disconnected";
    ++s.news;  // releases every waiting call
    s.open = false;
    ioc = std::move(s.ioc);
    thread = std::move(s.thread);
  }
  s.changed.notify_all();
  if (!ioc) return;
  // Outside the lock: the stream's thread may be waiting for it.
  ioc->stop();
  thread.join();
}

}  // namespace corvalen::api
