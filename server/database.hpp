// SQLite access: a pool of connections (WAL, so readers never wait for the
// writer), each with its own cache of prepared statements. Every value from
// outside reaches SQL only as a bound parameter.
#pragma once

#include <any>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "common/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace corvalen::server::db {

// A failure SQLite reported. Unexpected ones end the request with an internal
// error; constraint failures become a conflict (see router.cpp).
class Failure : public std::runtime_error {
 public:
  Failure(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }
  bool isConstraint() const;

 private:
  int code_;
};

using Value = std::variant<std::monostate, std::int64_t, double, std::string>;

class Connection;

// Where the database stands as one connection sees it. Two equal stamps mean
// nothing was committed in between, through that connection or any other
// (another process's too); a change rolled back may still move it.
struct ChangeStamp {
  std::int64_t others = 0;  // PRAGMA data_version
  std::int64_t own = 0;     // rows this connection changed
  bool operator==(const ChangeStamp&) const = default;
};

// How long a write waits for the one before it (the gate below, then SQLite's
// own lock for writers outside this process) before it fails as busy.
inline constexpr std::chrono::milliseconds kWriteWait{20000};

// The process's writers take turns here, in the order they came. SQLite lets
// one writer in at a time and makes the others poll with growing sleeps, so
// under many writes at once some waiter keeps missing its chance until it
// times out; a queue hands the database to the next writer as soon as the
// last one is done.
class WriterGate {
 public:
  // Holds the gate for this thread; false when the thread holds it already
  // (its own second connection then meets SQLite's lock as before). Throws a
  // busy failure after kWriteWait.
  bool enter();
  void leave();

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ = 0, serving_ = 0;
  std::set<std::uint64_t> abandoned_;  // tickets of writers that stopped waiting
  std::atomic<std::thread::id> owner_{};
};

// The gate held for a scope, when there is a gate.
class GateHold {
 public:
  GateHold() = default;
  ~GateHold() { release(); }
  GateHold(const GateHold&) = delete;
  GateHold& operator=(const GateHold&) = delete;
  void hold(WriterGate* gate) {
    if (!gate_ && gate && gate->enter()) gate_ = gate;
  }
  void release() {
    if (gate_) gate_->leave();
    gate_ = nullptr;
  }

 private:
  WriterGate* gate_ = nullptr;
};

// One run of a cached prepared statement; resets it when done. A statement
// that writes outside a transaction holds the writer gate while it runs.
class Query {
 public:
  Query(Connection& conn, std::string_view sql);
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Query& bind(int index, const Value& value);  // 1-based
  Query& bindAll(const std::vector<Value>& values);
  bool next();  // steps to the next row; false when done
  int columns() const;

  bool isNull(int col) const;
  std::int64_t i64(int col) const;
  double f64(int col) const;
  std::string text(int col) const;
  std::string_view name(int col) const;

 private:
  Connection& conn_;
  sqlite3_stmt* stmt_;
  GateHold writing_;
};

class Connection {
 public:
  explicit Connection(const std::string& path, std::shared_ptr<WriterGate> gate = nullptr);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs a statement that returns no rows; answers the number of changed rows.
  std::int64_t run(std::string_view sql, const std::vector<Value>& params = {});
  // First column of the first row, or nothing.
  std::optional<std::int64_t> scalar(std::string_view sql, const std::vector<Value>& params = {});
  void script(const std::string& sql);  // several statements, no parameters
  std::int64_t lastInsertId() const;
  bool inTransaction() const;
  ChangeStamp changeStamp();
  // Room for figures worked out from the database, kept as long as this
  // connection (a key per kind of figure; see changeStamp()).
  std::any& memo(const std::string& key) { return memos_[key]; }

  sqlite3* handle() { return db_; }
  sqlite3_stmt* statement(std::string_view sql);
  [[noreturn]] void fail(int rc) const;
  WriterGate* gate() const { return gate_.get(); }

 private:
  sqlite3* db_ = nullptr;
  std::shared_ptr<WriterGate> gate_;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
  std::unordered_map<std::string, std::any> memos_;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back unless committed, holding the
// writer gate from begin to end. Inside another transaction it becomes a
// savepoint: its own rollback undoes only its part.
class Transaction {
 public:
  explicit Transaction(Connection& conn);
  ~Transaction();
  void commit();

 private:
  Connection& conn_;
  bool nested_ = false;
  bool done_ = false;
  GateHold writing_;
};

class Database {
 public:
  // Opens (creating if needed) and migrates the database.
  static Result<std::shared_ptr<Database>> open(const std::string& path);

  class Lease {
   public:
    Lease(Database& db, std::unique_ptr<Connection> conn) : db_(&db), conn_(std::move(conn)) {}
    Lease(Lease&&) = default;
    ~Lease();
    Connection& operator*() { return *conn_; }
    Connection* operator->() { return conn_.get(); }

   private:
    Database* db_;
    std::unique_ptr<Connection> conn_;
  };

  Lease connection();

 private:
  explicit Database(std::string path) : path_(std::move(path)) {}
  std::string path_;
  std::shared_ptr<WriterGate> gate_ = std::make_shared<WriterGate>();
  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

// Numbered schema migrations, applied in order inside one transaction each
// (schema.cpp). PRAGMA user_version records how far a database has come.
void migrate(Connection& conn);

}  // namespace corvalen::server::db
