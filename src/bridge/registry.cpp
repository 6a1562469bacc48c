#include "bridge/registry.hpp"

#include <exception>

namespace corvalen::bridge {

void Registry::addInvoker(std::string name, std::size_t arity, Invoker invoker) {
  entries_.insert_or_assign(std::move(name), Entry{arity, std::move(invoker)});
}

Result<boost::json::value> Registry::invoke(std::string_view method, const boost::json::array& args) const {
  auto it = entries_.find(method);
  if (it == entries_.end()) return fail("unknown method: " + std::string(method));
  const Entry& entry = it->second;
  if (args.size() != entry.arity) {
    return fail(std::string(method) + ": expected " + std::to_string(entry.arity) + " argument" +
                (entry.arity == 1 ? "" : "s") + ", got " + std::to_string(args.size()));
  }
  // A method must never take the process down or leave the page waiting.
  try {
    return entry.invoker(args);
  } catch (const std::exception& e) {
    return fail(std::string(method) + ": internal error: " + e.what());
  } catch (...) {
    return fail(std::string(method) + ": internal error");
  }
}

std::vector<MethodInfo> Registry::methods() const {
  std::vector<MethodInfo> list;
  list.reserve(entries_.size());
  for (const auto& [name, entry] : entries_) list.push_back({name, entry.arity});
  return list;
}

}  // namespace corvalen::bridge
