// corvalen360-bridgegen: writes the page's contract (typed wrappers and record
// interfaces) from the service's registrations, or checks the committed copy.
//
//   corvalen360-bridgegen --write frontend/src/bridge/generated   (the build does this)
//   corvalen360-bridgegen --check frontend/src/bridge/generated   (the staleness test)
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "api/client.hpp"
#include "app/app.hpp"
#include "app/methods.hpp"
#include "bridge/page_contract.hpp"
#include "bridge/registry.hpp"

namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvalen;
  if (argc != 3 || (std::string_view(argv[1]) != "--write" && std::string_view(argv[1]) != "--check")) {
    std::cerr << "usage: corvalen360-bridgegen --write|--check DIR\n";
    return 2;
  }
  const bool write = std::string_view(argv[1]) == "--write";
  const std::filesystem::path dir = argv[2];

  api::Client client("http://127.0.0.1");
  App app(client);
  bridge::Registry registry;
  registerAllMethods(registry, app);
  bridge::PageContract files = bridge::pageContract(registry.methods());

  std::filesystem::create_directories(dir);
  for (const auto& [name, text] : files) {
    const auto path = dir / name;
    if (readFile(path) == text) continue;
    if (!write) {
      std::cerr << path.string() << " is stale: build with -DCORVALEN_UPDATE_BRIDGE=ON and commit it\n";
      return 1;
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    std::cout << "bridgegen: wrote " << path.string() << "\n";
  }
  return 0;
}
