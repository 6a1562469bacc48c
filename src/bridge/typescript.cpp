/*
 * Gives each described record the name the page sees and keeps that name to one C++ type.
 * recordName drops namespaces from the demangled name, and claimName remembers which type first
 * took each name.
 */
#include "bridge/typescript.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace corvalen::bridge {

std::string TypeScript::recordName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                        &std::free);
  // When demangling fails, the raw mangled name is used instead.
  std::string full = status == 0 && demangled ? demangled.get() : type.name();
  auto lastColon = full.rfind("::");
  return lastColon == std::string::npos ? full : full.substr(lastColon + 2);
}

void TypeScript::claimName(const std::string& name, const std::type_info& type) {
  // Only the first claim is stored, so the same type claiming again passes.
  auto [it, inserted] = origins_.try_emplace(name, type.name());
  if (!inserted && it->second != type.name()) {
    // The page has one namespace for records: two C++ records may not share a name.
    throw std::logic_error("two records are both named " + name + " on the page: rename one");
  }
}

}  // namespace corvalen::bridge
