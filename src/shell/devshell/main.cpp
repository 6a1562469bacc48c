// corvalen360-devshell: the App and the embedded front end for an ordinary
// browser on loopback.
//
//   corvalen360-devshell [--listen 127.0.0.1:PORT] [--save-dir DIR] [--save-cancel]
//   corvalen360-devshell --list-methods
//
// The first line of standard output is the page's address with its token.
#include <arpa/inet.h>

#include <boost/json.hpp>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/client.hpp"
#include "app/app.hpp"
#include "app/methods.hpp"
#include "bridge/dispatcher.hpp"
#include "shell/devshell/devshell.hpp"

using namespace corvalen;

namespace {

// Port 0 lets the server pick a free port; an empty saveDir later becomes the working directory.
struct Options {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
  std::filesystem::path saveDir;
  bool saveCancel = false;
  bool listMethods = false;
};

constexpr std::string_view kUsage =
    "usage: corvalen360-devshell [--listen 127.0.0.1:PORT] [--save-dir DIR] [--save-cancel]\n"
    "       corvalen360-devshell --list-methods\n";

bool isLoopback(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return host == "::1";
}

// "127.0.0.1:8081" or "[::1]:8081"; loopback only, so the bridge is never
// reachable from another machine.
Status parseListen(std::string_view text, Options& options) {
  // rfind because IPv6 hosts contain colons: "[::1]:8081" gives host "[::1]" and port "8081".
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return fail("--listen wants HOST:PORT");
  std::string host(text.substr(0, colon));
  // The brackets are dropped, so "[::1]" becomes "::1" for isLoopback and for listening.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (!isLoopback(host)) return fail("--listen must be a loopback address such as 127.0.0.1:PORT, not " + host);
  const std::string portText(text.substr(colon + 1));
  // At most 5 digits are checked before stoul, so stoul cannot throw; "65536" passes the digit
  // check but fails the range check.
  if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos ||
      std::stoul(portText) > 65535) {
    return fail("--listen: invalid port " + portText);
  }
  options.host = host;
  options.port = static_cast<std::uint16_t>(std::stoul(portText));
  return {};
}

Result<Options> parseArguments(int argc, char** argv) {
  Options options;
  // Arguments may come in any order, and a later --listen overrides an earlier one.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Takes the next argument as this option's value, or nullopt if there is none.
    auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string_view(argv[++i]);
    };
    if (arg == "--listen") {
      auto v = value();
      if (!v) return fail("--listen wants HOST:PORT");
      if (auto parsed = parseListen(*v, options); !parsed) return std::unexpected(parsed.error());
    } else if (arg == "--save-dir") {
      auto v = value();
      if (!v) return fail("--save-dir wants a directory");
      options.saveDir = *v;
    } else if (arg == "--save-cancel") {
      options.saveCancel = true;
    } else if (arg == "--list-methods") {
      options.listMethods = true;
    } else {
      return fail("unknown argument " + std::string(arg));
    }
  }
  if (options.saveDir.empty()) options.saveDir = std::filesystem::current_path();
  // Made absolute so that saved paths do not change if the working directory changes later.
  options.saveDir = std::filesystem::absolute(options.saveDir);
  std::error_code error;
  // In cancel mode the folder is neither checked nor created.
  if (!options.saveCancel && !std::filesystem::is_directory(options.saveDir) &&
      !std::filesystem::create_directories(options.saveDir, error)) {
    return fail("--save-dir: cannot create " + options.saveDir.string() + ": " + error.message());
  }
  return options;
}

// A JSON array with one {name, arity} object per registered method.
std::string methodList(const bridge::Registry& registry) {
  boost::json::array list;
  for (const auto& method : registry.methods()) {
    list.push_back(boost::json::object{{"name", method.name}, {"arity", method.arity}});
  }
  return boost::json::serialize(list);
}

std::string originOf(std::string_view host, std::uint16_t port) {
  const bool v6 = host.find(':') != std::string_view::npos;
  return "http://" + (v6 ? "[" + std::string(host) + "]" : std::string(host)) + ":" + std::to_string(port);
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parseArguments(argc, argv);
  if (!options) {
    std::cerr << "Error: " << options.error().message << "\n" << kUsage;
    return 2;
  }

  api::Client client(CORVALEN_DEFAULT_SERVER_URL);
  App app(client);
  bridge::Registry registry;
  registerAllMethods(registry, app);

  // --list-methods prints its answer before anything listens, so it needs no port.
  if (options->listMethods) {
    std::cout << methodList(registry) << std::endl;
    return 0;
  }

  devshell::SaveDirContext saveDialog(options->saveDir, options->saveCancel);
  // Both handlers capture this pointer by reference; they run only inside run(), by which point it
  // points to shell.
  devshell::Devshell* devshell = nullptr;  // set before the server runs
  auto server = devshell::HttpServer::listen(
      options->host, options->port,
      [&devshell](devshell::HttpRequest request, devshell::Respond respond) {
        devshell->handle(std::move(request), std::move(respond));
      },
      [&devshell](const devshell::HttpRequest& head) { return devshell->screen(head); });
  if (!server) {
    std::cerr << "Error: " << server.error().message << "\n";
    return 1;
  }
  // The real port is needed both for the origins and for the printed address when 0 was asked for.
  const auto port = (*server)->port();
  const auto token = devshell::randomToken();
  std::vector<std::string> origins{originOf(options->host, port)};
  // A page opened at localhost sends that name as its Origin, so it is accepted too.
  if (isLoopback(options->host)) origins.push_back(originOf("localhost", port));

  auto pool = std::make_unique<bridge::CallPool>();
  bridge::Dispatcher dispatcher(registry, *pool);
  devshell::Devshell shell(dispatcher, token, std::move(origins));
  devshell = &shell;
  app.startup(&saveDialog);
  // This must be the first line on standard output; endl flushes it so that a process waiting for
  // it sees it at once.
  std::cout << originOf(options->host, port) << "/?token=" << token << std::endl;
  (*server)->run();
  // Let calls still running finish while the dispatcher they run through and
  // the server queue their answers go to are alive.
  pool.reset();
  return 0;
}
