// Runs a bound method through the real registry against a real HTTP server
// and checks the one request it sent and what it answered. Each area's test
// is then a table of calls.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "api/client.hpp"
#include "app/app.hpp"
#include "bridge/registry.hpp"
#include "support/http_server.hpp"

namespace corvalen::testing {

// Current-user replies: the owner passes every gate; the clerk may only see
// the dashboard, so every gate of these areas refuses them.
inline const std::string kOwner =
    R"({"success":true,"data":{"staff":{"id":1,"name":"Grace Owner","role":"owner"},"is_owner":true,"permissions":[]}})";
inline const std::string kClerk =
    R"({"success":true,"data":{"staff":{"id":9,"name":"Peter Clerk","role":"clerk"},"is_owner":false,
        "permissions":[{"module":"dashboard","can_view":true}]}})";

inline const std::string kNotJSON = "(not JSON)";

struct Call {
  std::string method;
  std::string args;     // the page's argument list, as JSON
  std::string request;  // "VERB /path?query" expected, or "" when nothing may be sent
  std::string body;     // the JSON body expected, "" for an empty one, kNotJSON to check apart
  std::string reply;    // the body the server answers with
  std::string expect;   // the result as JSON, or "error: " and the error's text
  int status = 200;
  std::string me = kOwner;
};

// The answer's data member: an envelope around `data` (JSON text).
inline std::string ok(const std::string& data) { return R"({"success":true,"data":)" + data + "}"; }

class AreaCalls : public ::testing::Test {
 protected:
  AreaCalls();
  void check(const Call& call);
  // The method refuses the clerk with "permission denied: <gate>" and sends nothing.
  void checkGate(const std::string& method, const std::string& args, const std::string& gate) {
    check({method, args, "", "", "", "error: permission denied: " + gate, 200, kClerk});
  }
  // The request the server received last.
  ServerRequest lastRequest() const { return server_.lastRequest(); }

 private:
  TestServer server_;
  api::Client client_;
  App app_;
  bridge::Registry registry_;

  std::mutex mutex_;  // guards what the server's threads read below
  std::string me_;
  ServerResponse reply_;
};

}  // namespace corvalen::testing
