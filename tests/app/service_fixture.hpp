// The bound service wired as the program wires it — real Client, real registry —
// against an in-process HTTP server, with the log captured.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/methods.hpp"
#include "common/log.hpp"
#include "support/http_server.hpp"

namespace corvalen {

inline constexpr const char* kOwnerMe =
    R"({"success":true,"data":{"staff":{"id":1,"name":"Owner"},"school":{"id":1},"permissions":[],"is_owner":true}})";
inline constexpr const char* kSignedOut =
    R"({"success":false,"error":{"code":"UNAUTHORIZED","message":"not signed in"}})";

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::setSink([this](std::string_view line) {
      std::lock_guard lock(logMutex);
      logLines.emplace_back(line);
    });
    registerAllMethods(registry, app);
  }
  void TearDown() override { log::setSink(nullptr); }

  // "ok <result JSON>" or "error <text>", so tables compare one string.
  std::string call(std::string_view method, std::string_view args) {
    auto r = registry.invoke(method, boost::json::parse(args).as_array());
    return r ? "ok " + *r : "error " + r.error().message;
  }

  std::vector<std::string> logged() {
    std::lock_guard lock(logMutex);
    return logLines;
  }

  testing::TestServer server;
  api::Client client{server.url()};
  App app{client};
  bridge::Registry registry;
  std::mutex logMutex;
  std::vector<std::string> logLines;
};

}  // namespace corvalen
