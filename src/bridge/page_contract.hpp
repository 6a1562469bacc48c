// The page's contract, written from the registry: one typed wrapper per bound
// method (frontend/src/bridge/generated/methods.ts) and one interface per
// record those methods take or give (generated/records.ts).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "bridge/registry.hpp"

namespace corvalen::bridge {

// File name (relative to the generated folder) -> its text.
using PageContract = std::map<std::string, std::string>;

PageContract pageContract(const std::vector<MethodInfo>& methods);

}  // namespace corvalen::bridge
