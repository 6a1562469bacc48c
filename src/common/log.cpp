/*
 * Stamps each log line with the local time and hands it to the sink set by setSink, or writes it
 * to standard error when none is set.
 */
#include "common/log.hpp"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace corvalen::log {
namespace {
std::mutex mutex;
std::function<void(std::string_view)> sink;
}  // namespace

void line(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::size_t n = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string text(stamp, n);
  text.append(message).push_back('\n');

  // The text is built before locking, so the lock covers only writes and sink swaps.
  std::lock_guard lock(mutex);
  if (sink) {
    sink(text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
}

void setSink(std::function<void(std::string_view)> s) {
  std::lock_guard lock(mutex);
  sink = std::move(s);
}

}  // namespace corvalen::log
