// The devshell: the embedded front end served to an ordinary browser on
// loopback, with the bridge carried over HTTP (POST /__bridge/call).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "bridge/dispatcher.hpp"
#include "shell/devshell/http_server.hpp"

namespace corvalen::devshell {

// The save dialog of a browser-driven session: no one to ask, so it answers
// DIR/<suggested name>, or cancels every time.
class SaveDirContext final : public ShellContext {
 public:
  SaveDirContext(std::filesystem::path dir, bool cancel) : dir_(std::move(dir)), cancel_(cancel) {}
  Result<std::string> saveFileDialog(const SaveDialogOptions& options) override;

 private:
  std::filesystem::path dir_;
  bool cancel_;
};

class Devshell {
 public:
  // `origins` are the page origins the bridge accepts ("http://127.0.0.1:PORT").
  Devshell(bridge::Dispatcher& dispatcher, std::string token, std::vector<std::string> origins);

  void handle(HttpRequest request, Respond respond);
  // Before a body is read: a bridge call without the token or from a foreign
  // origin is refused here, so a stranger cannot make the devshell read a body.
  std::optional<HttpResponse> screen(const HttpRequest& head) const;

 private:
  void callBridge(const HttpRequest& request, Respond respond);
  bool originAllowed(const HttpRequest& request) const;
  bool tokenMatches(std::string_view given) const;

  bridge::Dispatcher& dispatcher_;
  std::string token_;
  std::vector<std::string> origins_;
  std::string indexPage_;  // the embedded index with the HTTP bridge script added
};

// 32 random bytes as hex.
std::string randomToken();

}  // namespace corvalen::devshell
