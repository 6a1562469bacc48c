// The background sender: drains the queue of every school through its
// gateway, one batch at a time, on a thread of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "areas/sms/sms_config.hpp"
#include "areas/sms/sms_queue.hpp"
#include "database.hpp"

namespace corvalen::server::sms {

// Inserts one message (queued, or failed when the number cannot be dialled).
std::int64_t insertMessage(db::Connection& conn, std::int64_t schoolId, std::optional<std::int64_t> campaignId,
                           const Recipient& r, std::int64_t outboxId);

struct SenderOptions {
  std::int64_t batch = 200;
  int maxAttempts = 5;
  std::chrono::milliseconds firstBackoff{500};  // doubles with every attempt
  std::chrono::milliseconds idlePoll{100};
};

// Marks a message's final or next state (and its outbox row, if it came from there).
void settle(db::Connection& conn, std::int64_t id, const Outcome& outcome, const std::string& provider,
            int attempts, const SenderOptions& options);

class Sender {
 public:
  Sender(std::shared_ptr<db::Database> db, SecretBox box, std::string listeningUrl, SenderOptions options = {});
  ~Sender();

  const SecretBox& box() const { return box_; }
  const std::string& listeningUrl() const { return listeningUrl_; }

 private:
  void run();
  bool sendOneBatch();  // whether there was anything to send
  std::shared_ptr<db::Database> db_;
  SecretBox box_;
  std::string listeningUrl_;
  SenderOptions options_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace corvalen::server::sms
