// What the window smoke test and the window benchmark share: a server that
// answers every request "not signed in", and screenshots of the X screen.
#pragma once

#include <arpa/inet.h>
#include <gdk/gdk.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvalen::testing {

using namespace std::chrono_literals;

// Just enough of an HTTP server to see what the program asks: every request
// is answered "not signed in", as a real server answers a fresh session.
class SignedOutServer {
 public:
  bool listen(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0) return false;
    thread_ = std::thread([this] { serve(); });
    return true;
  }
  ~SignedOutServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }

  // How many requests began with this request line.
  long count(const std::string& requestLine) {
    std::lock_guard lock(mutex_);
    return std::ranges::count(requests_, requestLine);
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string head;
      char chunk[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd c{client, POLLIN, 0};
        if (poll(&c, 1, 2000) <= 0) break;
        auto got = read(client, chunk, sizeof chunk);
        if (got <= 0) break;
        head.append(chunk, static_cast<std::size_t>(got));
      }
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(head.substr(0, head.find("\r\n")));
      }
      const std::string body = R"({"success":false,"error":{"code":"UNAUTHORIZED","message":"not signed in"}})";
      const std::string reply = "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      [[maybe_unused]] auto sent = write(client, reply.data(), reply.size());
      close(client);
    }
  }

  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

template <class Condition>
inline bool waitFor(std::chrono::milliseconds timeout, Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

struct Screen {
  GdkPixbuf* shot = nullptr;
  ~Screen() { g_clear_object(&shot); }

  void capture() {
    g_clear_object(&shot);
    GdkWindow* root = gdk_get_default_root_window();
    shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  }
  // red, green, blue at (x, y)
  std::array<int, 3> at(int x, int y) const {
    const guchar* p =
        gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) + x * gdk_pixbuf_get_n_channels(shot);
    return {p[0], p[1], p[2]};
  }
  // Bright pixels inside the window's area (one in 16 sampled): text, the
  // sign-in card's button and logo. An empty screen is black and the page's
  // base colour is dark, so neither counts.
  int brightPixels(int width, int height) const {
    int bright = 0;
    for (int y = 0; y < height; y += 4) {
      for (int x = 0; x < width; x += 4) {
        auto [r, g, b] = at(x, y);
        if (std::max({r, g, b}) > 90) ++bright;
      }
    }
    return bright;
  }
};

// kB (or the number) of a /proc/<pid>/status or smaps_rollup field ("VmRSS:").
inline long procField(const std::string& file, const std::string& field) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field)) return std::stol(line.substr(field.size()));
  }
  return 0;
}

inline std::string processName(pid_t pid) {
  std::string name;
  std::ifstream("/proc/" + std::to_string(pid) + "/comm") >> name;
  return name;
}

// The program's own processes: WebKit's web and network processes.
inline std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (procField(entry.path() / "status", "PPid:") == parent) children.push_back(std::stoi(name));
  }
  return children;
}

}  // namespace corvalen::testing
