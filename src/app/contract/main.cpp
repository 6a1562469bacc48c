// corvalen360-bridgegen: writes the page's contract (typed wrappers and record
// interfaces) from the service's registrations, or checks the committed copy.
//
//   corvalen360-bridgegen --write frontend/src/bridge/generated   (a developer's build)
//   corvalen360-bridgegen --check frontend/src/bridge/generated   (the staleness test)
#include <filesystem>
#include <iostream>
#include <string_view>

#include "api/client.hpp"
#include "app/app.hpp"
#include "app/methods.hpp"
#include "bridge/page_contract.hpp"
#include "bridge/registry.hpp"

int main(int argc, char** argv) {
  using namespace corvalen;
  const std::string_view mode = argc == 3 ? argv[1] : "";
  if (mode != "--write" && mode != "--check") {
    std::cerr << "usage: corvalen360-bridgegen --write|--check DIR\n";
    return 2;
  }
  const std::filesystem::path dir = argv[2];

  api::Client client("http://127.0.0.1");
  App app(client);
  bridge::Registry registry;
  registerAllMethods(registry, app);
  const bridge::PageContract contract = bridge::pageContract(registry.methods());

  if (mode == "--check") {
    auto stale = bridge::staleFiles(contract, dir);
    for (const auto& name : stale) {
      std::cerr << (dir / name).string()
                << " is stale: build with -DCORVALEN_UPDATE_BRIDGE=ON (scripts/build.sh) and commit it\n";
    }
    return stale.empty() ? 0 : 1;
  }
  for (const auto& name : bridge::writeContract(contract, dir)) {
    std::cout << "bridgegen: wrote " << (dir / name).string() << "\n";
  }
  return 0;
}
