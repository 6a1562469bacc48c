// The binding registry: bound method name -> typed invoker. The page calls a
// method by name with a JSON argument list; the registry checks the count,
// converts each argument strictly to the declared parameter type, runs the
// method and answers its result as JSON, or the error's text.
#pragma once

#include <boost/json.hpp>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "json/record.hpp"

namespace corvalen::bridge {

struct MethodInfo {
  std::string name;
  std::size_t arity;
};

namespace detail {

template <class R>
struct Returns {  // a plain value
  static Result<boost::json::value> answer(R&& r) { return json::encode(r); }
};
template <>
struct Returns<Status> {
  static Result<boost::json::value> answer(Status&& r) {
    if (!r) return std::unexpected(std::move(r.error()));
    return boost::json::value(nullptr);
  }
};
template <class T>
struct Returns<Result<T>> {
  static Result<boost::json::value> answer(Result<T>&& r) {
    if (!r) return std::unexpected(std::move(r.error()));
    return json::encode(*r);
  }
};

// Converts argument `index` strictly to P (the json decoding rules: whole
// numbers for integers, no negatives for unsigned, no quoted numbers).
template <class P>
Result<P> convertArgument(const boost::json::value& v, std::size_t index, std::string_view method) {
  auto converted = json::decode<P>(v);
  if (!converted) {
    return fail(std::string(method) + ": argument " + std::to_string(index + 1) + ": " +
                converted.error().message);
  }
  return converted;
}

template <class R, class... Args, class F, std::size_t... I>
Result<boost::json::value> invokeWith(F& fn, [[maybe_unused]] const boost::json::array& args,
                                      [[maybe_unused]] std::string_view method,
                                      std::index_sequence<I...>) {
  std::tuple<Result<std::decay_t<Args>>...> converted{
      convertArgument<std::decay_t<Args>>(args[I], I, method)...};
  std::optional<Error> firstError;
  ([&] {
    if (!firstError && !std::get<I>(converted)) firstError = std::get<I>(converted).error();
  }(), ...);
  if (firstError) return std::unexpected(std::move(*firstError));
  if constexpr (std::is_void_v<R>) {
    fn(std::move(*std::get<I>(converted))...);
    return boost::json::value(nullptr);
  } else {
    return Returns<R>::answer(fn(std::move(*std::get<I>(converted))...));
  }
}

template <class F, class R, class... Args>
auto makeInvoker(F fn, std::string name, std::function<R(Args...)>*) {
  return [fn = std::move(fn), name = std::move(name)](
             const boost::json::array& args) mutable -> Result<boost::json::value> {
    return invokeWith<R, Args...>(fn, args, name, std::index_sequence_for<Args...>{});
  };
}

template <class F>
using Signature = decltype(std::function{std::declval<F>()});

template <class F>
inline constexpr std::size_t arityOf = []<class R, class... Args>(std::function<R(Args...)>*) {
  return sizeof...(Args);
}(static_cast<Signature<F>*>(nullptr));

}  // namespace detail

class Registry {
 public:
  using Invoker = std::function<Result<boost::json::value>(const boost::json::array&)>;

  // Registers `fn` (a lambda or function) under `name`. Parameters: bool, any
  // integer, double, std::string, boost::json::value (any JSON, unchanged) or a
  // described record. Results: void, a value, Status, Result<T>, std::optional<T>.
  template <class F>
  void add(std::string name, F fn) {
    auto invoker = detail::makeInvoker(std::move(fn), name, static_cast<detail::Signature<F>*>(nullptr));
    addInvoker(std::move(name), detail::arityOf<F>, std::move(invoker));
  }

  // Runs a call on the calling thread. A wrong argument count is refused before
  // the method runs; so is an unknown method.
  Result<boost::json::value> invoke(std::string_view method, const boost::json::array& args) const;

  bool has(std::string_view method) const { return entries_.contains(method); }
  std::vector<MethodInfo> methods() const;

 private:
  struct Entry {
    std::size_t arity;
    Invoker invoker;
  };
  void addInvoker(std::string name, std::size_t arity, Invoker invoker);

  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace corvalen::bridge
