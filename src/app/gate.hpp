// gated(app, module, action, fn): the bound method `fn` behind the permission
// gate. The gate runs first; when it refuses, its error is the answer and `fn`
// never runs.
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "app/app.hpp"

namespace corvalen {
namespace detail {

template <class F, class R, class... Args>
auto gatedAs(App& app, std::string_view module, std::string_view action, F fn, std::function<R(Args...)>*) {
  return [&app, module, action, fn = std::move(fn)](Args... args) -> R {
    if (auto allowed = app.requirePerm(module, action); !allowed) return std::unexpected(allowed.error());
    return fn(std::forward<Args>(args)...);
  };
}

}  // namespace detail

// module and action are string literals: they live as long as the program.
template <class F>
auto gated(App& app, std::string_view module, std::string_view action, F fn) {
  using Signature = decltype(std::function{fn});
  return detail::gatedAs(app, module, action, std::move(fn), static_cast<Signature*>(nullptr));
}

}  // namespace corvalen
