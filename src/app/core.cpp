/*
 * Registers one method returning the version string compiled in as CORVALEN_VERSION.
 */
#include "app/methods.hpp"

namespace corvalen {

void registerCoreMethods(bridge::Registry& registry, App&) {
  registry.add("GetAppVersion", [] { return std::string(CORVALEN_VERSION); }, bridge::Runs::atOnce);
}

}  // namespace corvalen
