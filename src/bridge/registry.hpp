// The binding registry: bound method name -> typed invoker. The page calls a
// method by name with a JSON argument list; the registry checks the count,
// converts each argument strictly to the declared parameter type, runs the
// method and answers its result as JSON text, or the error's text.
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

#include "bridge/typescript.hpp"
#include "common/result.hpp"
#include "json/record.hpp"
#include "json/stream_encode.hpp"

namespace corvalen::bridge {

// What the page needs to know of a bound method: its name, its parameters (names
// and types) and its result type. The page's wrappers are generated from this.
struct MethodInfo {
  std::string name;
  std::size_t arity;
  std::vector<std::string> params;    // "arg1"... where the registration named none
  std::vector<TypeWriter> paramTypes;
  TypeWriter result;
};

namespace detail {

// A method's answer as the JSON text the page receives, written straight from
// the result without a tree.
template <class T>
Result<std::string> answerText(const T& value) {
  auto text = json::encodeText(value);
  if (!text) return wrap("marshaling result", text.error());
  return text;
}

template <class R>
struct Returns {  // a plain value
  static Result<std::string> answer(R&& r) { return answerText(r); }
};
template <>
struct Returns<Status> {
  static Result<std::string> answer(Status&& r) {
    if (!r) return std::unexpected(std::move(r.error()));
    return std::string("null");
  }
};
template <class T>
struct Returns<Result<T>> {
  static Result<std::string> answer(Result<T>&& r) {
    if (!r) return std::unexpected(std::move(r.error()));
    return answerText(*r);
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
Result<std::string> invokeWith(F& fn, [[maybe_unused]] const boost::json::array& args,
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
    return std::string("null");
  } else {
    return Returns<R>::answer(fn(std::move(*std::get<I>(converted))...));
  }
}

template <class F, class R, class... Args>
auto makeInvoker(F fn, std::string name, std::function<R(Args...)>*) {
  return [fn = std::move(fn), name = std::move(name)](
             const boost::json::array& args) mutable -> Result<std::string> {
    return invokeWith<R, Args...>(fn, args, name, std::index_sequence_for<Args...>{});
  };
}

template <class F>
using Signature = decltype(std::function{std::declval<F>()});

template <class F>
inline constexpr std::size_t arityOf = []<class R, class... Args>(std::function<R(Args...)>*) {
  return sizeof...(Args);
}(static_cast<Signature<F>*>(nullptr));

template <class R, class... Args>
std::vector<TypeWriter> paramTypesOf(std::function<R(Args...)>*) {
  return {typeWriter<std::decay_t<Args>>()...};
}
template <class R, class... Args>
TypeWriter resultTypeOf(std::function<R(Args...)>*) {
  return typeWriter<typename PageResult<R>::type>();
}

}  // namespace detail

// Where a bound method runs. Most wait on something (the server, a file, the
// modem, the user) and run on a worker thread. A method that never waits (no
// I/O, no lock held for long: a constant, a value in memory) may be answered
// at once on the thread the call came in on, which spares it two thread hops.
enum class Runs { onWorker, atOnce };

class Registry {
 public:
  using Invoker = std::function<Result<std::string>(const boost::json::array&)>;

  // Registers `fn` (a lambda or function) under `name`, with the names the page
  // gives its parameters (one per parameter, or none: then "arg1"...).
  // Parameters: bool, any integer, double, std::string, boost::json::value (any
  // JSON, unchanged) or a described record. Results: void, a value, Status,
  // Result<T>, std::optional<T>. A name registered twice, or a wrong count of
  // parameter names, is a programming error and throws std::logic_error.
  //
  //   registry.add("CreateClass", {"name", "level"}, gated(app, "classes", "create", bound(app, api::CreateClass)));
  //   registry.add("GetAppVersion", [] { return version; }, bridge::Runs::atOnce);
  template <class F>
  void add(std::string name, std::initializer_list<std::string_view> params, F fn, Runs runs = Runs::onWorker) {
    using Sig = detail::Signature<F>;
    auto invoker = detail::makeInvoker(std::move(fn), name, static_cast<Sig*>(nullptr));
    MethodInfo info{name, detail::arityOf<F>, {params.begin(), params.end()},
                    detail::paramTypesOf(static_cast<Sig*>(nullptr)), detail::resultTypeOf(static_cast<Sig*>(nullptr))};
    addInvoker(std::move(info), std::move(invoker), runs);
  }
  template <class F>
  void add(std::string name, F fn, Runs runs = Runs::onWorker) {
    add(std::move(name), {}, std::move(fn), runs);
  }

  // Runs a call on the calling thread and answers its result as JSON text. A
  // wrong argument count is refused before the method runs; so is an unknown
  // method. A result holding NaN or infinity is refused ("marshaling result:
  // json: unsupported value: NaN").
  Result<std::string> invoke(std::string_view method, const boost::json::array& args) const;

  bool has(std::string_view method) const { return entries_.contains(method); }
  // Where `method` runs (on a worker when it is unknown).
  Runs runs(std::string_view method) const;
  // Every method, sorted by name.
  std::vector<MethodInfo> methods() const;

 private:
  struct Entry {
    MethodInfo info;
    Invoker invoker;
    Runs runs;
  };
  void addInvoker(MethodInfo info, Invoker invoker, Runs runs);

  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace corvalen::bridge
