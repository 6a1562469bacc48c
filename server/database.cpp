/*
 * Wraps SQLite for the server. Database keeps a pool of Connections handed out through Lease, and
 * every connection shares one WriterGate that admits writers in ticket order. A Connection caches
 * prepared statements by exact SQL text. A Query borrows one cached statement, steps it, and
 * resets it when destroyed. Writes outside a transaction take the gate per Query, while a
 * top-level Transaction takes it before BEGIN IMMEDIATE and gives it up on commit. A nested
 * Transaction uses a savepoint under the gate already held.
 */
#include "database.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

namespace corvalen::server::db {

// Extended result codes are switched on when a connection opens, so the low byte holds the primary
// code: SQLITE_CONSTRAINT_UNIQUE counts as a constraint failure.
bool Failure::isConstraint() const { return (code_ & 0xff) == SQLITE_CONSTRAINT; }

// A thread that already holds the gate gets false and must not leave for that call. Tickets are
// served in order. A writer that waits past kWriteWait marks its ticket abandoned and throws
// SQLITE_BUSY, so leave can skip it: with tickets 5, 6 and 7 where 6 gave up, 5's leave advances
// straight to 7.
bool WriterGate::enter() {
  if (owner_.load() == std::this_thread::get_id()) return false;
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_++;
  if (!turn_.wait_for(lock, kWriteWait, [&] { return serving_ == ticket; })) {
    abandoned_.insert(ticket);
    throw Failure(SQLITE_BUSY, "database: busy: the writes before this one took too long");
  }
  owner_.store(std::this_thread::get_id());
  return true;
}

void WriterGate::leave() {
  std::lock_guard lock(mutex_);
  owner_.store(std::thread::id{});
  ++serving_;
  while (abandoned_.erase(serving_)) ++serving_;
  turn_.notify_all();
}

// Read-only statements never wait for the gate. Inside a transaction, the Transaction already
// holds it.
Query::Query(Connection& conn, std::string_view sql) : conn_(conn), stmt_(conn.statement(sql)) {
  // Statements that only control transactions (BEGIN, COMMIT, ...) count as read-only.
  if (!sqlite3_stmt_readonly(stmt_) && !conn.inTransaction()) writing_.hold(conn.gate());
}

// Resetting and clearing the bindings readies the cached statement for the next Query with the
// same SQL; the Connection still owns and later finalizes it.
Query::~Query() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

// Indexes are 1-based. SQLITE_TRANSIENT makes SQLite copy the text, so the Value may die right
// after binding.
Query& Query::bind(int index, const Value& value) {
  int rc = std::visit(
      [&](const auto& v) -> int {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) return sqlite3_bind_null(stmt_, index);
        else if constexpr (std::is_same_v<T, std::int64_t>) return sqlite3_bind_int64(stmt_, index, v);
        else if constexpr (std::is_same_v<T, double>) return sqlite3_bind_double(stmt_, index, v);
        else return sqlite3_bind_text(stmt_, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
      },
      value);
  if (rc != SQLITE_OK) conn_.fail(rc);
  return *this;
}

// Element i binds to ?(i+1), which is how numbered placeholders such as ?2 used twice in one
// statement line up with the vector.
Query& Query::bindAll(const std::vector<Value>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) bind(static_cast<int>(i + 1), values[i]);
  return *this;
}

// Any result other than a row or done becomes a Failure through fail, which throws.
bool Query::next() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  conn_.fail(rc);
}

int Query::columns() const { return sqlite3_column_count(stmt_); }
bool Query::isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
std::int64_t Query::i64(int col) const { return sqlite3_column_int64(stmt_, col); }
double Query::f64(int col) const { return sqlite3_column_double(stmt_, col); }
// A NULL column gives an empty string. The length comes from sqlite3_column_bytes, so embedded NUL
// bytes survive.
std::string Query::text(int col) const {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string{};
}
std::string_view Query::name(int col) const { return sqlite3_column_name(stmt_, col); }

namespace {
// SQLite counts every allocation under one process-wide mutex unless told not
// to; with several request threads reading at once that mutex was where they
// queued. Must be set before SQLite's first use, hence before the first open.
void configureSqliteOnce() {
  // The static initializer runs once even under concurrent first opens.
  static const bool done = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)done;
}
}  // namespace

// With NOMUTEX, a connection must not be used by two threads at once; a Lease gives one holder
// sole use. SQLite may allocate a handle even when open fails, so the message is read before
// closing it. The busy timeout equals kWriteWait, so SQLite's own lock wait matches the gate's.
// WAL lets readers run during a write, and foreign_keys must be set on each connection.
Connection::Connection(const std::string& path, std::shared_ptr<WriterGate> gate) : gate_(std::move(gate)) {
  configureSqliteOnce();
  int rc = sqlite3_open_v2(path.c_str(), &db_,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw Failure(rc, fmt::format("opening database {}: {}", path, message));
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, static_cast<int>(kWriteWait.count()));
  script("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
}

// Every cached statement must be finalized before the handle closes.
Connection::~Connection() {
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

void Connection::fail(int rc) const {
  throw Failure(rc, fmt::format("database: {}", sqlite3_errmsg(db_)));
}

// The key is the exact SQL text, so differing whitespace gives a separate statement. Entries are
// never evicted.
sqlite3_stmt* Connection::statement(std::string_view sql) {
  auto it = cache_.find(std::string(sql));
  if (it != cache_.end()) return it->second;
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) fail(rc);
  cache_.emplace(std::string(sql), stmt);
  return stmt;
}

// Steps to the end, discarding any rows, and answers the row count changed by the most recent
// INSERT, UPDATE or DELETE on this connection.
std::int64_t Connection::run(std::string_view sql, const std::vector<Value>& params) {
  Query q(*this, sql);
  q.bindAll(params);
  while (q.next()) {
  }
  return sqlite3_changes64(db_);
}

// Reads the first column of the first row as an integer; no row, or a NULL, gives nullopt.
std::optional<std::int64_t> Connection::scalar(std::string_view sql, const std::vector<Value>& params) {
  Query q(*this, sql);
  q.bindAll(params);
  if (q.next() && !q.isNull(0)) return q.i64(0);
  return std::nullopt;
}

// Runs several statements at once and bypasses Query, so it takes no writer gate.
void Connection::script(const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string message = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw Failure(rc, "database: " + message);
  }
}

std::int64_t Connection::lastInsertId() const { return sqlite3_last_insert_rowid(db_); }

bool Connection::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

// data_version changes when another connection commits, and total_changes counts this connection's
// own writes; together the pair reveals either kind of change.
ChangeStamp Connection::changeStamp() {
  return {scalar("PRAGMA data_version").value_or(0), sqlite3_total_changes64(db_)};
}

// Every nesting level uses the savepoint name "nested"; SQLite applies ROLLBACK TO and RELEASE to
// the most recent one. The gate is taken before BEGIN IMMEDIATE, which takes the write lock at
// once.
Transaction::Transaction(Connection& conn) : conn_(conn), nested_(conn.inTransaction()) {
  if (!nested_) writing_.hold(conn.gate());
  conn_.run(nested_ ? "SAVEPOINT nested" : "BEGIN IMMEDIATE");
}

// Destruction without commit undoes the work: a nested transaction rolls back to its savepoint and
// then releases it, so the outer transaction continues.
Transaction::~Transaction() {
  if (!done_) {
    try {
      if (nested_) conn_.script("ROLLBACK TO nested; RELEASE nested");
      else conn_.run("ROLLBACK");
    } catch (const Failure&) {
      // Nothing more to undo: SQLite has already rolled back on its own.
    }
  }
}

// If COMMIT throws, done_ stays false and the destructor rolls back.
void Transaction::commit() {
  conn_.run(nested_ ? "RELEASE nested" : "COMMIT");
  done_ = true;
  writing_.release();
}

// The first connection runs the migrations and becomes the pool's first idle connection. Any
// Failure is turned into an error Result instead of escaping.
Result<std::shared_ptr<Database>> Database::open(const std::string& path) {
  try {
    std::shared_ptr<Database> db(new Database(path));
    auto conn = std::make_unique<Connection>(path, db->gate_);
    migrate(*conn);
    db->idle_.push_back(std::move(conn));
    return db;
  } catch (const Failure& e) {
    return fail(e.what());
  }
}

// Idle connections are reused most recent first. When none is idle, a new one is opened outside
// the lock, so the pool grows to the peak number of concurrent leases.
Database::Lease Database::connection() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      auto conn = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(conn));
    }
  }
  return Lease(*this, std::make_unique<Connection>(path_, gate_));
}

// Returns the connection to the idle list. A lease without a connection or database returns
// nothing.
Database::Lease::~Lease() {
  if (!conn_ || !db_) return;
  std::lock_guard lock(db_->mutex_);
  db_->idle_.push_back(std::move(conn_));
}

}  // namespace corvalen::server::db
