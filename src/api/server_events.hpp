// The server's event stream, held by the service: one WebSocket connection to
// "/edu/ws/events" (ws or wss as the base URL) carrying the session cookie.
// The page cannot open it itself: its secure scheme blocks a plain ws:// socket
// and it holds no session. It reads the numbered messages by long poll.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/client.hpp"
#include "json/record.hpp"

namespace corvalen::api {

// One message of the stream as the server sent it, numbered by the service.
struct ServerEvent {
  std::uint64_t seq = 0;
  std::string type;
  json::Raw data;
};
BOOST_DESCRIBE_STRUCT(ServerEvent, (), (seq, type, data))

// The answer to one poll: the kept messages newer than the caller's number,
// the connection's state ("connecting", "connected", "disconnected") and the
// number to poll with next (it counts changes of state as well as messages).
struct ServerEventBatch {
  std::string state;
  std::vector<ServerEvent> events;
  std::uint64_t last = 0;
};
BOOST_DESCRIBE_STRUCT(ServerEventBatch, (), (state, events, last))

class EventStream {
 public:
  struct Options {
    std::chrono::milliseconds pollLimit{25000};  // longest wait for news
    std::size_t keep = 50;                       // messages kept for late readers
    std::chrono::milliseconds firstRetry{1000};  // reconnect back-off after a drop
    std::chrono::milliseconds maxRetry{30000};
  };

  explicit EventStream(const Client& client) : EventStream(client, Options{}) {}
  EventStream(const Client& client, Options options);
  ~EventStream();  // shuts down
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  // Opens the connection on the first call (and after close). Answers at once
  // when there is news after `after` (0 always has: the state); otherwise when
  // a message arrives, the state changes, the stream is closed, or the poll
  // limit passes. Without a session cookie it opens nothing and answers
  // "disconnected" at the limit.
  ServerEventBatch wait(std::uint64_t after);

  // Closes the connection, forgets the kept messages and releases every
  // waiting call. Numbers keep counting up, so a reader's `after` stays valid.
  void close();
  // Closes for good (the program is ending): later polls answer at once.
  void shutdown();

 private:
  void stop(bool forGood);
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace corvalen::api
