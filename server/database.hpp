// SQLite access: a pool of connections (WAL, so readers never wait for the
// writer), each with its own cache of prepared statements. Every value from
// outside reaches SQL only as a bound parameter.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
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

// One run of a cached prepared statement; resets it when done.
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
};

class Connection {
 public:
  explicit Connection(const std::string& path);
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

  sqlite3* handle() { return db_; }
  sqlite3_stmt* statement(std::string_view sql);
  [[noreturn]] void fail(int rc) const;

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back unless committed. Inside another
// transaction it becomes a savepoint: its own rollback undoes only its part.
class Transaction {
 public:
  explicit Transaction(Connection& conn);
  ~Transaction();
  void commit();

 private:
  Connection& conn_;
  bool nested_ = false;
  bool done_ = false;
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
  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

// Numbered schema migrations, applied in order inside one transaction each
// (schema.cpp). PRAGMA user_version records how far a database has come.
void migrate(Connection& conn);

}  // namespace corvalen::server::db
