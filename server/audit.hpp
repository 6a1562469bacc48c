// The server-wide audit log: who did what to which record, from where, and
// when. Rows are written in the same transaction as the change they describe
// and can never be changed or deleted (triggers refuse it).
//
// Contract for areas:
//  - The router writes one row for every successful signed-in request that is
//    not a GET (create, update, delete, or the verb that ends the path:
//    approve, pay, void, reverse, reconcile, ...), inside a transaction that
//    wraps the handler, and one "download" row for every document a GET
//    answers. The entity is the path's last resource name, the id the path's
//    id (or the new record's id), the details the body with secrets hidden.
//    A handler may refine what is written through `Call::audit` (say, a
//    clearer action or details) or set `skip`.
//  - Routes the router does not see as changes (sign-in, sign-out) call
//    `record` themselves.
#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "database.hpp"

namespace corvalen::server::audit {

struct Row {
  std::int64_t schoolId = 0;
  std::int64_t staffId = 0;  // 0: nobody signed in (a refused sign-in)
  std::string action;        // create, update, delete, approve, login, login_failed, download, ...
  std::string entityType;    // "invoices", "students", "session", ...
  std::int64_t entityId = 0;
  boost::json::value details;  // what changed; secrets are hidden before storing
  std::string ipAddress;
};

// What the router is about to write for the current request; handlers may
// adjust it.
struct Note {
  std::string action;
  std::string entityType;
  std::int64_t entityId = 0;
  boost::json::value details;
  bool skip = false;
};

void record(db::Connection& conn, const Row& row);

// The value with every member that names a secret (password, token, secret,
// PIN, key, hash, ...) replaced by "[hidden]" and long texts shortened.
boost::json::value withoutSecrets(const boost::json::value& value);

}  // namespace corvalen::server::audit
