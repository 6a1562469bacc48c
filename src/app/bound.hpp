// bound(app, operation): a Client operation as a bound method. The page passes
// the operation's arguments after the client; the app's client goes first.
//
//   registry.add("DeleteClass", gated(app, "classes", "delete", bound(app, api::DeleteClass)));
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "app/app.hpp"

namespace corvalen {
namespace detail {

// What the page's argument is converted into: the parameter's own type, with
// views of text received as text.
template <class T>
struct PageArgument {
  using type = std::remove_cvref_t<T>;
};
template <>
struct PageArgument<std::string_view> {
  using type = std::string;
};

}  // namespace detail

template <class R, class... Args>
auto bound(App& app, R (*operation)(const api::Client&, Args...)) {
  return [&app, operation](typename detail::PageArgument<std::remove_cvref_t<Args>>::type... args) -> R {
    return operation(app.client(), args...);
  };
}

}  // namespace corvalen
