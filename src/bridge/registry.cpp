/*
 * Keeps bound methods in a map sorted by name. addInvoker fills in default parameter names and
 * throws std::logic_error on a wrong name count or a repeated name. invoke finds the method,
 * checks the argument count and turns any thrown exception into a failure; runs and methods read
 * the same map.
 */
#include "bridge/registry.hpp"

#include <exception>
#include <stdexcept>

namespace corvalen::bridge {

void Registry::addInvoker(MethodInfo info, Invoker invoker, Runs runs) {
  if (info.params.empty()) {
    // With no names and an arity of 2, the names become "arg1" and "arg2".
    for (std::size_t i = 1; i <= info.arity; ++i) info.params.push_back("arg" + std::to_string(i));
  }
  if (info.params.size() != info.arity) {
    throw std::logic_error(info.name + ": " + std::to_string(info.params.size()) + " parameter names for " +
                           std::to_string(info.arity) + " parameters");
  }
  if (entries_.contains(info.name)) throw std::logic_error(info.name + " is registered twice");
  // The key is copied before info is moved into the entry.
  std::string name = info.name;
  entries_.emplace(std::move(name), Entry{std::move(info), std::move(invoker), runs});
}

Result<std::string> Registry::invoke(std::string_view method, const boost::json::array& args) const {
  auto it = entries_.find(method);
  if (it == entries_.end()) return fail("unknown method: " + std::string(method));
  const Entry& entry = it->second;
  const std::size_t arity = entry.info.arity;
  if (args.size() != arity) {
    return fail(std::string(method) + ": expected " + std::to_string(arity) + " argument" +
                (arity == 1 ? "" : "s") + ", got " + std::to_string(args.size()));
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

// An unknown name goes to a worker, where invoke answers it with an unknown-method failure.
Runs Registry::runs(std::string_view method) const {
  auto it = entries_.find(method);
  return it == entries_.end() ? Runs::onWorker : it->second.runs;
}

std::vector<MethodInfo> Registry::methods() const {
  std::vector<MethodInfo> list;
  list.reserve(entries_.size());
  for (const auto& [name, entry] : entries_) list.push_back(entry.info);
  return list;
}

}  // namespace corvalen::bridge
