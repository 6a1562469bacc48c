// A one-shot signal between a test and a server handler, waited on with a deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace corvalen::testing {

class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    signal_.notify_all();
  }
  bool wait(std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return signal_.wait_for(lock, deadline, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable signal_;
  bool open_ = false;
};

}  // namespace corvalen::testing
