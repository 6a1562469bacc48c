/*
 * Runs bound calls on a pool that grows on demand, and translates between call messages and
 * registry calls. submit hands a task to an idle worker or starts a detached one, up to the limit;
 * workers drain the shared queue, then wait up to 30 seconds and leave while more than keepIdle
 * remain. Dispatcher::call answers Runs::atOnce methods inline, queues the rest and turns a
 * refusal into a busy reply; the pool's destructor waits until every worker has left.
 */
#include "bridge/dispatcher.hpp"

#include <chrono>
#include <cmath>
#include <memory>
#include <system_error>

namespace corvalen::bridge {

CallPool::CallPool(std::size_t keepIdle, std::size_t maxWorkers) : keepIdle_(keepIdle), maxWorkers_(maxWorkers) {}

CallPool::~CallPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  drained_.wait(lock, [this] { return workers_ == 0; });
}

bool CallPool::submit(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  // Queue only when idle workers outnumber queued tasks, so each queued task has a waiting worker:
  // 2 idle workers with 1 queued task take the new task, but 1 idle worker with 1 queued task
  // means a new worker is started.
  if (idle_ > queue_.size()) {
    queue_.push_back(std::move(task));
    wake_.notify_one();
    return true;
  }
  if (workers_ >= maxWorkers_) return false;
  try {
    // The new thread blocks on the mutex until submit returns, so it finds its task already queued
    // and the worker count already raised.
    std::thread([this] { work(); }).detach();
  } catch (const std::system_error&) {
    return false;  // no thread to be had: refuse this call, keep the process
  }
  ++workers_;
  queue_.push_back(std::move(task));
  return true;
}

void CallPool::work() {
  using namespace std::chrono_literals;
  std::unique_lock lock(mutex_);
  for (;;) {
    while (!queue_.empty()) {
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
    if (stopping_) break;
    ++idle_;
    bool woken = wake_.wait_for(lock, 30s, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (!woken && workers_ > keepIdle_) break;
  }
  if (--workers_ == 0) drained_.notify_all();
}

Result<CallMessage> parseCallMessage(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return wrap("invalid call message", parsed.error());
  const auto* object = parsed->if_object();
  const auto* method = object ? object->if_contains("method") : nullptr;
  if (!method || !method->is_string()) return fail("invalid call message: no method name");
  CallMessage message{std::string(method->get_string()), {}};
  if (const auto* args = object->if_contains("args"); args && !args->is_null()) {
    if (!args->is_array()) return fail("invalid call message: args is not a list");
    message.args = args->get_array();
  }
  return message;
}

std::string replyMessage(const Reply& reply) {
  std::string out;
  if (reply.ok) {
    out.reserve(reply.text.size() + 24);
    // The result text goes in unchanged as JSON, or as null when it is empty; error text is
    // escaped into a JSON string.
    out.append(R"({"ok":true,"result":)").append(reply.text.empty() ? "null" : reply.text).append("}");
  } else {
    out.append(R"({"ok":false,"error":)")
        .append(boost::json::serialize(boost::json::value(boost::json::string_view(reply.text))))
        .append("}");
  }
  return out;
}

namespace {
Reply answer(const Registry& registry, const CallMessage& message) {
  auto result = registry.invoke(message.method, message.args);
  if (!result) return {false, std::move(result.error().message)};
  return {true, std::move(*result)};
}
}  // namespace

Reply Dispatcher::callNow(const CallMessage& message) const { return answer(registry_, message); }

void Dispatcher::call(CallMessage message, std::function<void(Reply)> done) {
  if (registry_.runs(message.method) == Runs::atOnce) return done(answer(registry_, message));
  // The task holds the registry, not the dispatcher, so a call still running
  // when the dispatcher goes (the window closed) is safe.
  auto shared = std::make_shared<std::function<void(Reply)>>(std::move(done));
  bool accepted = pool_.submit([&registry = registry_, message = std::move(message), shared] {
    (*shared)(answer(registry, message));
  });
  // done sits behind a shared pointer so it can still be called here after a refused submit has
  // dropped the task.
  if (!accepted) (*shared)({false, "the service is busy: too many calls at once; try again"});
}

}  // namespace corvalen::bridge
