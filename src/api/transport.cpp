#include "api/transport.hpp"

#include <curl/curl.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <boost/url/parse.hpp>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <optional>
#include <thread>
#include <utility>

#include "common/result.hpp"

namespace corvalen::api {
namespace {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

void ensureCurlInitialised() {
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}

// A large reply (a register of thousands) is received, decoded and written
// for the page in a few milliseconds, then freed; the next one needs the same
// memory again. By default the allocator maps blocks past 128 KB afresh and
// gives freed memory back to the system soon after, so every reply paid a page
// fault per 4 KB on each of its buffers, more than the parsing itself. Blocks
// up to a reply's size limit come from the heap instead, and the heap keeps
// up to that much freed memory for the next reply.
void keepMemoryForReplies() {
  static const bool done = [] {
    constexpr int kKeep = 32 << 20;  // the default JSON reply limit (ReplyLimits)
    return mallopt(M_MMAP_THRESHOLD, kKeep) == 1 && mallopt(M_TRIM_THRESHOLD, kKeep) == 1;
  }();
  (void)done;
}

// RFC 6265 path-match.
bool pathMatches(std::string_view requestPath, std::string_view cookiePath) {
  if (requestPath == cookiePath) return true;
  if (!requestPath.starts_with(cookiePath)) return false;
  return cookiePath.ends_with('/') || requestPath[cookiePath.size()] == '/';
}

// libcurl guesses "http" for an address without a scheme; an HTTP client
// refuses it. Addresses that do not parse are left to libcurl's own error.
std::optional<std::string> unsupportedScheme(std::string_view url) {
  auto parsed = boost::urls::parse_uri_reference(url);
  if (!parsed) return std::nullopt;
  std::string scheme = lower(parsed->scheme());
  if (scheme == "http" || scheme == "https") return std::nullopt;
  return "unsupported protocol scheme \"" + scheme + "\"";
}

}  // namespace

std::string_view findHeader(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoreCase(key, name)) return value;
  }
  return {};
}

// ---------------------------------------------------------------------------
// CookieJar

struct CookieJar::Locks {
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes;
};

CookieJar::CookieJar() : locks_(std::make_unique<Locks>()) {
  ensureCurlInitialised();
  share_ = curl_share_init();
  // Cookies only: connections stay with the transfer thread's multi handle.
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, locks_.get());
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC,
                    +[](CURL*, curl_lock_data data, curl_lock_access, void* user) {
                      static_cast<Locks*>(user)->mutexes[data].lock();
                    });
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data data, void* user) {
    static_cast<Locks*>(user)->mutexes[data].unlock();
  });
  reader_ = curl_easy_init();
  curl_easy_setopt(reader_, CURLOPT_SHARE, share_);
}

CookieJar::~CookieJar() {
  curl_easy_cleanup(reader_);  // detaches from the share
  curl_share_cleanup(share_);
}

std::shared_ptr<CookieJar> CookieJar::create() { return std::shared_ptr<CookieJar>(new CookieJar()); }

std::vector<CookieJar::Cookie> CookieJar::cookies() const {
  curl_slist* list = nullptr;
  {
    std::lock_guard lock(readerMutex_);
    curl_easy_getinfo(reader_, CURLINFO_COOKIELIST, &list);
  }
  std::vector<Cookie> out;
  // Netscape format: domain, include-subdomains, path, secure, expires, name, value.
  for (curl_slist* item = list; item; item = item->next) {
    std::string_view line(item->data);
    if (line.starts_with("#HttpOnly_")) line.remove_prefix(10);
    // Split at tabs; the last field (the value) takes the rest of the line.
    std::array<std::string_view, 7> fields;
    std::size_t n = 0;
    while (n < fields.size()) {
      std::size_t tab = n + 1 < fields.size() ? line.find('\t') : std::string_view::npos;
      fields[n++] = line.substr(0, tab);
      if (tab == std::string_view::npos) break;
      line.remove_prefix(tab + 1);
    }
    if (n < 6) continue;
    Cookie c;
    std::string_view domain = fields[0];
    if (domain.starts_with('.')) domain.remove_prefix(1);
    c.domain = lower(domain);
    c.includeSubdomains = fields[1] == "TRUE";
    c.path = fields[2];
    c.secure = fields[3] == "TRUE";
    std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), c.expires);
    c.name = fields[5];
    if (n == 7) c.value = fields[6];
    out.push_back(std::move(c));
  }
  curl_slist_free_all(list);
  return out;
}

std::string CookieJar::headerFor(std::string_view url) const {
  auto parsed = boost::urls::parse_uri_reference(url);
  if (!parsed) return {};
  std::string scheme = lower(parsed->scheme());
  if (scheme != "http" && scheme != "https") return {};
  std::string host = lower(parsed->encoded_host());
  if (host.empty()) return {};
  std::string_view path = parsed->encoded_path();
  if (path.empty()) path = "/";
  // libcurl treats loopback as a secure context, so it sends secure cookies there.
  bool secureContext = scheme == "https" || host == "localhost" || host == "127.0.0.1" || host == "[::1]";
  std::int64_t now = std::time(nullptr);

  std::string header;
  for (const Cookie& c : cookies()) {
    if (c.expires != 0 && c.expires <= now) continue;
    bool domainOk = host == c.domain ||
                    (c.includeSubdomains && host.size() > c.domain.size() && host.ends_with(c.domain) &&
                     host[host.size() - c.domain.size() - 1] == '.');
    if (!domainOk) continue;
    if (!pathMatches(path, c.path)) continue;
    if (c.secure && !secureContext) continue;
    if (!header.empty()) header += "; ";
    header += c.name + "=" + c.value;
  }
  return header;
}

bool CookieJar::wouldSendTo(std::string_view url) const { return !headerFor(url).empty(); }

// ---------------------------------------------------------------------------
// Transport

namespace {

// One request on its way through the transfer thread; lives on the caller's
// stack while the caller waits.
struct Transfer {
  const HttpRequest* request = nullptr;
  const TransferOptions* options = nullptr;

  HttpResponse response;
  curl_slist* headerList = nullptr;
  std::array<char, CURL_ERROR_SIZE> errorText{};
  // Response-header tracking, to tell a failure before the final response
  // from one while reading its body.
  bool sawLocation = false;
  bool finalHeadersDone = false;
  bool tooLarge = false;  // the body passed the caller's limit

  std::expected<HttpResponse, TransferError> result;
  std::mutex mutex;
  std::condition_variable doneSignal;
  bool done = false;

  void finish(std::expected<HttpResponse, TransferError> r) {
    std::lock_guard lock(mutex);
    result = std::move(r);
    done = true;
    doneSignal.notify_one();
  }
};

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new response begins (an interim 1xx, a redirect, or the final one).
    t->response.headers.clear();
    t->response.body.clear();
    t->response.status = 0;
    t->sawLocation = false;
    std::size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      std::string_view code = line.substr(sp + 1, 3);
      std::from_chars(code.data(), code.data() + code.size(), t->response.status);
    }
    return n;
  }
  std::string_view content = trim(line);
  if (content.empty()) {
    long status = t->response.status;
    bool interim = status < 200;
    bool followed = t->options->followRedirects && isRedirect(status) && t->sawLocation;
    if (!interim && !followed) t->finalHeadersDone = true;
    return n;
  }
  std::size_t colon = content.find(':');
  if (colon == std::string_view::npos) return n;
  std::string_view name = trim(content.substr(0, colon));
  std::string_view value = trim(content.substr(colon + 1));
  if (equalsIgnoreCase(name, "Location")) t->sawLocation = true;
  t->response.headers.emplace_back(name, value);
  return n;
}

// The body grows with the bytes that really arrive (never from a length the
// reply announces), and stops at the caller's limit.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  const std::size_t limit = t->options->maxBody;
  if (limit != 0 && n > limit - std::min(limit, t->response.body.size())) {
    t->tooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  t->response.body.append(data, n);
  return n;
}

}  // namespace

struct Transport::Loop {
  CURLM* multi = nullptr;
  std::thread thread;

  std::mutex mutex;
  std::deque<Transfer*> pending;
  bool stopping = false;

  std::vector<CURL*> idle;    // reusable easy handles; transfer thread only
  std::vector<CURL*> running;  // transfer thread only

  Loop() {
    ensureCurlInitialised();
    keepMemoryForReplies();
    multi = curl_multi_init();
    thread = std::thread([this] { run(); });
  }

  ~Loop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    curl_multi_wakeup(multi);
    thread.join();
    for (CURL* easy : idle) curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
  }

  bool submit(Transfer* t) {
    std::lock_guard lock(mutex);  // held while waking, so the loop cannot be gone
    if (stopping) return false;
    pending.push_back(t);
    curl_multi_wakeup(multi);
    return true;
  }

  void run() {
    for (;;) {
      std::deque<Transfer*> batch;
      bool stop;
      {
        std::lock_guard lock(mutex);
        batch.swap(pending);
        stop = stopping;
      }
      for (Transfer* t : batch) {
        if (stop) {
          t->finish(std::unexpected(TransferError{false, "transport stopped"}));
        } else {
          start(t);
        }
      }
      if (stop) {
        abortRunning();
        return;
      }

      int stillRunning = 0;
      curl_multi_perform(multi, &stillRunning);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg == CURLMSG_DONE) complete(msg->easy_handle, msg->data.result);
      }
      // libcurl shortens the wait to its own timers; idle, only a wake-up ends it.
      curl_multi_poll(multi, nullptr, 0, 60 * 1000, nullptr);
    }
  }

  CURL* takeHandle() {
    if (idle.empty()) return curl_easy_init();
    CURL* easy = idle.back();
    idle.pop_back();
    curl_easy_reset(easy);
    return easy;
  }

  void start(Transfer* t) {
    const HttpRequest& req = *t->request;
    const TransferOptions& opt = *t->options;
    CURL* easy = takeHandle();
    if (!easy) {
      t->finish(std::unexpected(TransferError{false, "cannot create a transfer"}));
      return;
    }
    curl_easy_setopt(easy, CURLOPT_PRIVATE, t);
    curl_easy_setopt(easy, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorText.data());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, t);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    // Larger reads than the 16 KB default: big lists arrive in fewer rounds.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 128L * 1024);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Corvalen360/" CORVALEN_VERSION);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (opt.followRedirects) {
      curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    }
    if (opt.timeout.count() > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(opt.timeout.count()));
    if (opt.cookies) {
      curl_easy_setopt(easy, CURLOPT_SHARE, opt.cookies->share());
      curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // the engine on, reading no file
    }

    if (req.method == "GET") {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (!req.body.empty() || req.method == "POST" || req.method == "PUT" || req.method == "PATCH") {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, req.body.data());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
      if (req.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    } else {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }

    // Only the headers the caller asked for: drop libcurl's defaults.
    curl_slist* list = nullptr;
    for (const auto& [name, value] : req.headers) {
      std::string line = name + (value.empty() ? ";" : ": " + value);
      list = curl_slist_append(list, line.c_str());
    }
    if (req.header("Accept").empty()) list = curl_slist_append(list, "Accept:");
    if (req.header("Content-Type").empty()) list = curl_slist_append(list, "Content-Type:");
    list = curl_slist_append(list, "Expect:");
    t->headerList = list;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
      release(easy, t);
      t->finish(std::unexpected(TransferError{false, "cannot start the transfer"}));
      return;
    }
    running.push_back(easy);
  }

  void release(CURL* easy, Transfer* t) {
    curl_easy_setopt(easy, CURLOPT_SHARE, nullptr);  // let the jar go when its owner drops it
    curl_slist_free_all(t->headerList);
    t->headerList = nullptr;
    if (idle.size() < 16) {
      idle.push_back(easy);
    } else {
      curl_easy_cleanup(easy);
    }
  }

  void complete(CURL* easy, CURLcode code) {
    Transfer* t = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &t);
    curl_multi_remove_handle(multi, easy);
    std::erase(running, easy);
    if (code == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      t->response.status = status;
      release(easy, t);
      t->finish(std::move(t->response));
      return;
    }
    std::string text = t->errorText[0] ? std::string(t->errorText.data()) : curl_easy_strerror(code);
    if (t->tooLarge) {
      const std::size_t limit = t->options->maxBody;
      text = "reply too large: more than " +
             (limit >= (1u << 20) ? std::to_string(limit >> 20) + " MB" : std::to_string(limit >> 10) + " KB");
      t->response.body = std::string();  // give the memory back at once
    }
    release(easy, t);
    t->finish(std::unexpected(TransferError{t->finalHeadersDone, std::move(text)}));
  }

  void abortRunning() {
    // Shutting down: every transfer still running fails.
    for (CURL* easy : std::exchange(running, {})) {
      Transfer* t = nullptr;
      curl_easy_getinfo(easy, CURLINFO_PRIVATE, &t);
      curl_multi_remove_handle(multi, easy);
      release(easy, t);
      t->finish(std::unexpected(TransferError{false, "transport stopped"}));
    }
  }
};

Transport::Transport() : loop_(std::make_unique<Loop>()) {}
Transport::~Transport() = default;

Transport& Transport::shared() {
  static Transport transport;
  return transport;
}

std::expected<HttpResponse, TransferError> Transport::perform(const HttpRequest& request,
                                                              const TransferOptions& options) {
  if (auto refused = unsupportedScheme(request.url)) return std::unexpected(TransferError{false, *refused});
  Transfer t;
  t.request = &request;
  t.options = &options;
  if (!loop_->submit(&t)) return std::unexpected(TransferError{false, "transport stopped"});
  std::unique_lock lock(t.mutex);
  t.doneSignal.wait(lock, [&] { return t.done; });
  return std::move(t.result);
}

}  // namespace corvalen::api
