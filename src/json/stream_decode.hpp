// Decoding JSON text straight into records, without building a tree: the
// parser's events are written into the described members, lists, maps and
// optionals as they arrive. Same strictness and same error texts as
// json::decode over a tree (tests/json runs one table through both). Members
// that keep raw JSON get a tree of their own subtree only.
//
// Where a record has several failing members, the one declared first is
// reported, as json::decode does; in lists and maps the first one.
#pragma once

#include <boost/json/basic_parser_impl.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/quick_read.hpp"
#include "json/record.hpp"

namespace corvalen::json {
namespace stream {

enum class Kind { Null, Bool, Int64, Uint64, Double, String, ArrayBegin, ObjectBegin };

// One value as the parser announces it; containers only by their start.
struct Event {
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t int64 = 0;
  std::uint64_t uint64 = 0;
  double number = 0;
  std::string_view text;

  bool opensContainer() const { return kind == Kind::ArrayBegin || kind == Kind::ObjectBegin; }
  // A tree of the same kind: scalars as they are, text and containers empty
  // (all the tree decoder looks at when the kinds do not fit).
  boost::json::value shape() const;
  // Scalars with their text, for raw subtrees.
  boost::json::value scalar() const;
};

class Decoder;
using Take = void (*)(Decoder&, void* target, const Event&);

// Where the next value goes; no `take` means the value is skipped.
struct Slot {
  Take take = nullptr;
  void* target = nullptr;
};

struct Member {
  std::string_view key;
  Take take;
  void* (*address)(void* record);
};

// An open container being decoded, or a subtree being skipped or kept raw.
struct Frame {
  enum class Type { Record, List, Map, Tree, Skip } type;
  void* target = nullptr;
  const std::vector<Member>* members = nullptr;        // Record
  Slot (*element)(void* list) = nullptr;               // List: appends one
  Slot (*entry)(void* map, std::string_view key) = nullptr;  // Map
  void (*keep)(void* target, boost::json::value&& tree) = nullptr;  // Tree
  std::size_t index = 0;  // Record: member being read; List: element being read
  std::size_t count = 0;  // List: elements started; Skip: open containers
  std::string key;        // Map: key being read
  Slot slot;              // Record, Map: where the value of the current key goes
  bool failed = false;
  std::size_t failedMember = 0;
  detail::DecodeError error;
  std::size_t elementSize = 0;  // List: bytes one element takes
};

// Builds the tree of one raw subtree from events.
class TreeBuilder {
 public:
  void start() {
    root_ = nullptr;
    open_.clear();
  }
  void value(const Event& e);
  void key(std::string_view k) { key_.assign(k); }
  // True when the subtree's outermost container has closed.
  bool close() {
    open_.pop_back();
    return open_.empty();
  }
  boost::json::value take() { return std::move(root_); }

 private:
  boost::json::value* insert(boost::json::value v);
  boost::json::value root_;
  std::vector<boost::json::value*> open_;
  std::string key_;
};

class Decoder {
 public:
  // `listSize`: the length of the text's top-level list when it is one and
  // known beforehand (0: not known), so that the list is allocated once.
  // `budget`: the most bytes the decoded list elements may take together; a
  // short reply of many tiny elements ("[{},{},...]") cannot swell past it.
  explicit Decoder(Slot root, std::size_t listSize = 0, std::size_t budget = kMaxDecodedListBytes)
      : root_(root), listSize_(listSize), budget_(budget) {}
  // Elements to reserve for a list of `elementSize`-byte elements: the known
  // length of the top-level list, within the budget.
  std::size_t sizeHint(std::size_t elementSize) const {
    return frames_.empty() ? std::min(listSize_, budget_ / std::max<std::size_t>(elementSize, 1)) : 0;
  }

  void value(const Event& e);
  void key(std::string_view k);
  void close();
  void fail(detail::DecodeError err);
  const std::optional<detail::DecodeError>& error() const { return error_; }

  void push(Frame f) { frames_.push_back(std::move(f)); }
  void skip() { frames_.push_back(Frame{Frame::Type::Skip, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 1}); }
  void keepTree(const Event& opening, void* target, void (*keep)(void*, boost::json::value&&)) {
    tree_.start();
    tree_.value(opening);
    Frame f{Frame::Type::Tree};
    f.target = target;
    f.keep = keep;
    frames_.push_back(std::move(f));
  }

 private:
  Slot root_;
  std::size_t listSize_;
  std::size_t budget_;
  std::vector<Frame> frames_;
  std::optional<detail::DecodeError> error_;
  TreeBuilder tree_;
};

template <class T>
void take(Decoder& d, void* target, const Event& e);

template <class T>
const std::vector<Member>& membersOf() {
  static const std::vector<Member> table = [] {
    std::vector<Member> out;
    boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>([&](auto member) {
      using D = decltype(member);
      using M = std::remove_cvref_t<decltype(std::declval<T&>().*D::pointer)>;
      out.push_back(Member{detail::keyOf(D::name), &take<M>,
                           [](void* p) -> void* { return &(static_cast<T*>(p)->*D::pointer); }});
    });
    return out;
  }();
  return table;
}

template <class List>
Slot appendElement(void* p) {
  auto& list = *static_cast<List*>(p);
  list.emplace_back();
  return {&take<typename List::value_type>, &list.back()};
}

template <class Map>
Slot mapEntry(void* p, std::string_view key) {
  auto& map = *static_cast<Map*>(p);
  return {&take<typename Map::mapped_type>, &map[std::string(key)]};
}

template <class T>
void keepTree(void* p, boost::json::value&& tree) {
  if constexpr (std::same_as<T, Raw>) *static_cast<T*>(p) = Raw(std::move(tree));
  else *static_cast<T*>(p) = std::move(tree);
}

template <class T>
void take(Decoder& d, void* target, const Event& e) {
  T& out = *static_cast<T*>(target);
  if constexpr (std::same_as<T, Raw> || std::same_as<T, boost::json::value>) {
    if (e.opensContainer()) d.keepTree(e, target, &keepTree<T>);
    else keepTree<T>(target, e.scalar());
    return;
  } else if constexpr (detail::is_optional<T>::value) {
    if (e.kind == Kind::Null) {
      out.reset();
    } else {
      out.emplace();
      take<typename T::value_type>(d, &*out, e);
    }
    return;
  } else {
    // Values of the right kind go straight in; the rest below.
    if constexpr (std::same_as<T, bool>) {
      if (e.kind == Kind::Bool) return void(out = e.boolean);
    } else if constexpr (detail::Integer<T>) {
      if (e.kind == Kind::Int64 && std::in_range<T>(e.int64)) return void(out = static_cast<T>(e.int64));
      if (e.kind == Kind::Uint64 && std::in_range<T>(e.uint64)) return void(out = static_cast<T>(e.uint64));
    } else if constexpr (std::floating_point<T>) {
      if (e.kind == Kind::Double) return void(out = static_cast<T>(e.number));
      if (e.kind == Kind::Int64) return void(out = static_cast<T>(static_cast<double>(e.int64)));
      if (e.kind == Kind::Uint64) return void(out = static_cast<T>(static_cast<double>(e.uint64)));
    } else if constexpr (std::same_as<T, std::string>) {
      if (e.kind == Kind::String) return void(out.assign(e.text));
    } else if constexpr (std::same_as<T, Timestamp>) {
      if (e.kind == Kind::String) {
        detail::DecodeError err;
        if (!detail::decodeTimestamp(e.text, out, err)) d.fail(std::move(err));
        return;
      }
    } else if constexpr (detail::is_vector<T>::value) {
      if (e.kind == Kind::ArrayBegin) {
        out.clear();
        out.reserve(d.sizeHint(sizeof(typename T::value_type)));
        Frame f{Frame::Type::List, target};
        f.element = &appendElement<T>;
        f.elementSize = sizeof(typename T::value_type);
        return d.push(std::move(f));
      }
    } else if constexpr (detail::is_string_map<T>::value) {
      if (e.kind == Kind::ObjectBegin) {
        out.clear();
        Frame f{Frame::Type::Map, target};
        f.entry = &mapEntry<T>;
        return d.push(std::move(f));
      }
    } else if constexpr (detail::Described<T>) {
      if (e.kind == Kind::ObjectBegin) {
        Frame f{Frame::Type::Record, target};
        f.members = &membersOf<T>();
        f.index = static_cast<std::size_t>(-1);
        return d.push(std::move(f));
      }
    }
    // Null, scalars and mismatched kinds: the tree decoder's own rules on a
    // stand-in of the same kind.
    detail::DecodeError err;
    if (!detail::decodeInto(e.shape(), out, err)) d.fail(std::move(err));
    if (e.opensContainer()) d.skip();
  }
}

// The parser's handler: gathers split keys and texts and hands whole values on.
struct Handler {
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();

  Decoder decoder;
  std::string parts;

  Handler(Slot root, std::size_t listSize) : decoder(root, listSize) {}

  using ec_t = boost::system::error_code;
  using sv_t = boost::json::string_view;
  static std::string_view view(sv_t s) { return {s.data(), s.size()}; }

  bool on_document_begin(ec_t&) { return true; }
  bool on_document_end(ec_t&) { return true; }
  bool on_array_begin(ec_t&) { return decoder.value({Kind::ArrayBegin}), true; }
  bool on_array_end(std::size_t, ec_t&) { return decoder.close(), true; }
  bool on_object_begin(ec_t&) { return decoder.value({Kind::ObjectBegin}), true; }
  bool on_object_end(std::size_t, ec_t&) { return decoder.close(), true; }
  bool on_string_part(sv_t s, std::size_t, ec_t&) { return parts.append(s.data(), s.size()), true; }
  bool on_string(sv_t s, std::size_t, ec_t&) {
    Event e{Kind::String};
    e.text = whole(s);
    decoder.value(e);
    parts.clear();
    return true;
  }
  bool on_key_part(sv_t s, std::size_t, ec_t&) { return parts.append(s.data(), s.size()), true; }
  bool on_key(sv_t s, std::size_t, ec_t&) {
    decoder.key(whole(s));
    parts.clear();
    return true;
  }
  // decode writes the whole text at once, so a number never arrives in parts.
  bool on_number_part(sv_t, ec_t&) { return true; }
  bool on_int64(std::int64_t i, sv_t, ec_t&) {
    Event e{Kind::Int64};
    e.int64 = i;
    return decoder.value(e), true;
  }
  bool on_uint64(std::uint64_t u, sv_t, ec_t&) {
    Event e{Kind::Uint64};
    e.uint64 = u;
    return decoder.value(e), true;
  }
  bool on_double(double d, sv_t s, ec_t&) {
    Event e{Kind::Double};
    e.number = nearestDouble(view(s), d);
    return decoder.value(e), true;
  }
  bool on_bool(bool b, ec_t&) {
    Event e{Kind::Bool};
    e.boolean = b;
    return decoder.value(e), true;
  }
  bool on_null(ec_t&) { return decoder.value({Kind::Null}), true; }
  bool on_comment_part(sv_t, ec_t&) { return true; }
  bool on_comment(sv_t, ec_t&) { return true; }

 private:
  std::string_view whole(sv_t last) {
    if (parts.empty()) return view(last);
    parts.append(last.data(), last.size());
    return parts;
  }
};

}  // namespace stream

namespace stream {

struct Options {
  std::size_t maxDepth = 32;
  std::size_t listSize = 0;    // the length of the text's list, when it is one and known beforehand
  bool checkedText = false;    // the text was already parsed once: its UTF-8 is not checked again
};

template <class T>
Result<T> decode(std::string_view text, const Options& given) {
  // The quick reader first; whatever it leaves, the strict decoder below settles.
  if (given.checkedText || isValidUTF8(text)) {
    T quick{};
    if (quick::read(text, quick, given.listSize)) return quick;
  }
  T out{};
  boost::json::parse_options options;
  options.max_depth = given.maxDepth;
  options.allow_invalid_utf8 = given.checkedText;
  boost::json::basic_parser<Handler> parser(options, Slot{&take<T>, &out}, given.listSize);
  boost::system::error_code ec;
  std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (!ec && used < text.size()) ec = boost::json::error::extra_data;
  if (ec) return fail("json: " + ec.message());
  if (const auto& err = parser.handler().decoder.error()) return std::unexpected(detail::decodeFailure(*err));
  return out;
}

}  // namespace stream

// Parses JSON text and decodes it into a T in one pass; any failure fails the
// whole value. A text that is not JSON fails with the parser's reason.
template <class T>
Result<T> decodeText(std::string_view text) {
  return stream::decode<T>(text, {});
}

// Decodes raw JSON into a T: from its text, without a tree, when it is text.
template <class T>
Result<T> decodeRaw(const RawJSON& raw) {
  if (raw.isText()) return stream::decode<T>(raw.text(), {kMaxReplyDepth, raw.listSize(), true});
  return decode<T>(raw.heldTree());
}

}  // namespace corvalen::json
