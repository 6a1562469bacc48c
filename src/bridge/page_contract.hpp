// The page's contract, written from the registry: one typed wrapper per bound
// method (frontend/src/bridge/generated/methods.ts) and one interface per
// record those methods take or give (generated/records.ts).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bridge/registry.hpp"

namespace corvalen::bridge {

// File name (relative to the generated folder) -> its text.
using PageContract = std::map<std::string, std::string>;

PageContract pageContract(const std::vector<MethodInfo>& methods);

// The files in `dir` whose text differs from the contract's (missing ones too).
std::vector<std::string> staleFiles(const PageContract& contract, const std::filesystem::path& dir);

// Writes the stale files of the contract into `dir`; answers the names written.
std::vector<std::string> writeContract(const PageContract& contract, const std::filesystem::path& dir);

}  // namespace corvalen::bridge
