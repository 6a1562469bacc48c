// The page's view of the C++ types that cross the bridge: each parameter and
// result type of a bound method as TypeScript, and every described record it
// reaches as a named interface, emitted once under its C++ name.
//
//   TypeScript ts;
//   ts.type<std::vector<api::Student>>();   // "Student[]", and Student is now in ts.interfaces()
#pragma once

#include <boost/describe.hpp>
#include <boost/json/value.hpp>
#include <boost/mp11/algorithm.hpp>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "common/result.hpp"
#include "json/record.hpp"

namespace corvalen::bridge {

class TypeScript;
// Writes one C++ type as TypeScript, registering the records it reaches.
using TypeWriter = std::string (*)(TypeScript&);

class TypeScript {
 public:
  template <class T>
  std::string type();

  // Every record reached so far, by name, as `export interface` text.
  const std::map<std::string, std::string>& interfaces() const { return interfaces_; }

  // The record's name as the page sees it: the C++ name without namespaces.
  static std::string recordName(const std::type_info& type);

 private:
  template <class T>
  std::string record();

  // name -> interface text; the name is entered before the members are written,
  // so a record that reaches itself ends there.
  std::map<std::string, std::string> interfaces_;
  // name -> the C++ type it came from; two records of one name are refused.
  std::map<std::string, std::string> origins_;
  void claimName(const std::string& name, const std::type_info& type);
};

template <class T>
TypeWriter typeWriter() {
  return [](TypeScript& ts) { return ts.type<T>(); };
}

// What a bound method's return type gives the page: Status and void are null,
// Result<T> is T.
template <class R>
struct PageResult {
  using type = R;
};
template <class T>
struct PageResult<Result<T>> {
  using type = T;
};
template <>
struct PageResult<Status> {
  using type = void;
};

namespace detail {
// A union that already holds null needs no second "| null".
inline std::string orNull(std::string ts) {
  if (ts == "null" || ts == "JsonValue" || ts.ends_with(" | null")) return ts;
  return ts + " | null";
}
// Element types of arrays: unions need parentheses.
inline std::string arrayOf(const std::string& element) {
  return element.find(' ') == std::string::npos ? element + "[]" : "(" + element + ")[]";
}
}  // namespace detail

template <class T>
std::string TypeScript::type() {
  using json::detail::Described;
  using json::detail::Integer;
  if constexpr (std::is_void_v<T>) {
    return "null";
  } else if constexpr (std::same_as<T, bool>) {
    return "boolean";
  } else if constexpr (Integer<T> || std::floating_point<T>) {
    return "number";
  } else if constexpr (std::same_as<T, std::string> || std::same_as<T, std::string_view> ||
                       std::same_as<T, json::Timestamp>) {
    return "string";
  } else if constexpr (std::same_as<T, boost::json::value> || std::same_as<T, json::Raw> ||
                       std::same_as<T, json::RawJSON>) {
    return "JsonValue";
  } else if constexpr (json::detail::is_optional<T>::value) {
    return detail::orNull(type<typename T::value_type>());
  } else if constexpr (json::detail::is_vector<T>::value) {
    return detail::arrayOf(type<typename T::value_type>());
  } else if constexpr (json::detail::is_string_map<T>::value) {
    return "Record<string, " + type<typename T::mapped_type>() + ">";
  } else if constexpr (Described<T>) {
    return record<T>();
  } else {
    static_assert(sizeof(T) == 0, "type has no TypeScript form: describe it or add a case");
  }
}

template <class T>
std::string TypeScript::record() {
  std::string name = recordName(typeid(T));
  claimName(name, typeid(T));
  if (interfaces_.contains(name)) return name;
  interfaces_[name];  // entered first: a record that reaches itself stops here
  std::string text = "export interface " + name + " {\n";
  boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>([&](auto member) {
    using Member = std::remove_cvref_t<decltype(std::declval<T&>().*member.pointer)>;
    std::string_view key = json::detail::keyOf(member.name);
    bool optional = json::detail::omittedWhenEmpty<T>(key);  // left out when empty
    text.append("  ").append(key).append(optional ? "?: " : ": ").append(type<Member>()).append(";\n");
  });
  text.append("}\n");
  interfaces_[name] = std::move(text);
  return name;
}

}  // namespace corvalen::bridge
