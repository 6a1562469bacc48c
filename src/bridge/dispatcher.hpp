// Runs bound calls concurrently for the shells and speaks the call message
// format they share: {"method": NAME, "args": [...]} in,
// {"ok": true, "result": ...} or {"ok": false, "error": TEXT} out.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge/registry.hpp"

namespace corvalen::bridge {

// Worker threads for bound calls. A call never waits for a free worker: when
// all are busy (a 40-second modem send, a save dialog) another one is started,
// up to `maxWorkers`; past that, or when the system refuses a thread, the call
// is refused on its own and the pool goes on. Idle workers beyond `keepIdle`
// leave after a while.
class CallPool {
 public:
  explicit CallPool(std::size_t keepIdle = 4, std::size_t maxWorkers = 64);
  ~CallPool();  // lets running calls finish
  CallPool(const CallPool&) = delete;
  CallPool& operator=(const CallPool&) = delete;

  // False when the task was refused (every worker busy at the limit).
  [[nodiscard]] bool submit(std::function<void()> task);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::deque<std::function<void()>> queue_;
  std::size_t keepIdle_;
  std::size_t maxWorkers_;
  std::size_t workers_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

struct Reply {
  bool ok = false;
  std::string text;  // the result as JSON text, or the error's text
};

struct CallMessage {
  std::string method;
  boost::json::array args;
};

// Reads a call message; refuses anything that is not {"method": text, "args": [..]}.
Result<CallMessage> parseCallMessage(std::string_view text);
// {"ok":true,"result":...} or {"ok":false,"error":"..."}
std::string replyMessage(const Reply& reply);

class Dispatcher {
 public:
  Dispatcher(const Registry& registry, CallPool& pool) : registry_(registry), pool_(pool) {}

  // Runs the call on the pool and hands the reply to `done` on that worker. A
  // method registered to run at once is answered on the calling thread instead,
  // before this returns.
  void call(CallMessage message, std::function<void(Reply)> done);
  // The same, synchronously on the calling thread.
  Reply callNow(const CallMessage& message) const;

  const Registry& registry() const { return registry_; }

 private:
  const Registry& registry_;
  CallPool& pool_;
};

}  // namespace corvalen::bridge
