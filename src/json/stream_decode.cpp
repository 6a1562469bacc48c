/*
 * Carries out the streaming decoder declared in the header. Handler events arrive at
 * Decoder::value, key and close, which act on the innermost Frame: they fill a record member, list
 * element or map entry, skip a subtree, or hand events to TreeBuilder for raw members. Each
 * container keeps one failure with its path part, and close passes it to the enclosing frame, so
 * the reported failure matches the one the tree decoder would report.
 */
#include "json/stream_decode.hpp"

namespace corvalen::json::stream {

// String and container kinds come back empty.
boost::json::value Event::shape() const {
  switch (kind) {
    case Kind::Null: return nullptr;
    case Kind::Bool: return boolean;
    case Kind::Int64: return int64;
    case Kind::Uint64: return uint64;
    case Kind::Double: return number;
    case Kind::String: return boost::json::string_kind;
    case Kind::ArrayBegin: return boost::json::array_kind;
    case Kind::ObjectBegin: return boost::json::object_kind;
  }
  // Reached only for a kind outside the listed cases.
  return nullptr;
}

boost::json::value Event::scalar() const {
  if (kind == Kind::String) return boost::json::string_view(text.data(), text.size());
  return shape();
}

// --- raw subtrees -------------------------------------------------------------

boost::json::value* TreeBuilder::insert(boost::json::value v) {
  // The first value becomes the root; later ones nest inside the innermost open container.
  if (open_.empty()) {
    root_ = std::move(v);
    return &root_;
  }
  boost::json::value& parent = *open_.back();
  if (parent.is_array()) return &parent.get_array().emplace_back(std::move(v));
  // A repeated key keeps its last value, as the tree parser does.
  return &(parent.get_object()[key_] = std::move(v));
}

void TreeBuilder::value(const Event& e) {
  boost::json::value* inserted = insert(e.scalar());
  // An opened container stays on open_ until TreeBuilder::close pops it.
  if (e.opensContainer()) open_.push_back(inserted);
}

// --- decoding -----------------------------------------------------------------

void Decoder::value(const Event& e) {
  if (frames_.empty()) {
    // exchange empties root_, so the root slot is used once.
    Slot root = std::exchange(root_, Slot{});
    if (root.take) root.take(*this, root.target, e);
    else if (e.opensContainer()) skip();
    return;
  }
  Frame& f = frames_.back();
  Slot slot;
  switch (f.type) {
    case Frame::Type::Skip:
      // Only nesting is counted; close pops the frame when the count returns to zero.
      if (e.opensContainer()) ++f.count;
      return;
    case Frame::Type::Tree:
      tree_.value(e);
      return;
    case Frame::Type::List:
      // Each element is charged its sizeof against the shared budget; once the budget runs out,
      // every further element fails and its subtree is skipped.
      if (f.elementSize > budget_) {
        fail({"", "reply too large: its lists would take more than " + std::to_string(kMaxDecodedListBytes >> 20) +
                      " MB once read"});
        if (e.opensContainer()) skip();
        return;
      }
      budget_ -= f.elementSize;
      // index names the element for the error path.
      f.index = f.count++;
      slot = f.element(f.target);
      break;
    case Frame::Type::Record:
    case Frame::Type::Map:
      slot = f.slot;
      break;
  }
  // `f` may move when the value opens a frame of its own.
  if (slot.take) slot.take(*this, slot.target, e);
  else if (e.opensContainer()) skip();
}

void Decoder::key(std::string_view k) {
  Frame& f = frames_.back();
  switch (f.type) {
    case Frame::Type::Record: {
      // Servers write keys in declaration order: try the next member first.
      const auto& members = *f.members;
      std::size_t n = members.size();
      for (std::size_t step = 0, i = f.index + 1; step < n; ++step, ++i) {
        if (i >= n) i = 0;
        if (members[i].key == k) {
          f.index = i;
          f.slot = {members[i].take, members[i].address(f.target)};
          return;
        }
      }
      // A key with no matching member leaves the slot empty, and its value is skipped.
      f.slot = {};  // unknown keys are ignored
      return;
    }
    case Frame::Type::Map:
      f.key.assign(k);
      f.slot = f.entry(f.target, k);
      return;
    case Frame::Type::Tree:
      tree_.key(k);
      return;
    case Frame::Type::List:
    case Frame::Type::Skip:
      return;
  }
}

void Decoder::close() {
  Frame& f = frames_.back();
  switch (f.type) {
    case Frame::Type::Skip:
      if (--f.count == 0) frames_.pop_back();
      return;
    case Frame::Type::Tree:
      // Only the close of the outermost raw container ends the frame.
      if (tree_.close()) {
        f.keep(f.target, tree_.take());
        frames_.pop_back();
      }
      return;
    case Frame::Type::Record:
    case Frame::Type::List:
    case Frame::Type::Map: {
      std::optional<detail::DecodeError> failed;
      // The error is moved out before pop_back, since `f` refers into frames_; the parent then
      // records it with its own path part.
      if (f.failed) failed = std::move(f.error);
      frames_.pop_back();
      if (failed) fail(std::move(*failed));
      return;
    }
  }
}

// A value failed: its container records where, keeping the failure that the
// tree decoder would meet first.
void Decoder::fail(detail::DecodeError err) {
  if (frames_.empty()) {
    if (!error_) error_ = std::move(err);
    return;
  }
  Frame& f = frames_.back();
  switch (f.type) {
    case Frame::Type::Record:
      // In a record the earliest-declared member wins: a failure at member 1 replaces one recorded
      // at member 2, and a failure at member 3 is dropped.
      if (f.failed && f.failedMember <= f.index) return;
      detail::prependKey(err, (*f.members)[f.index].key);
      f.failedMember = f.index;
      break;
    case Frame::Type::List:
      // Lists and maps keep their first failure.
      if (f.failed) return;
      detail::prependIndex(err, f.index);
      break;
    case Frame::Type::Map:
      if (f.failed) return;
      detail::prependKey(err, f.key);
      break;
    case Frame::Type::Tree:
    case Frame::Type::Skip:
      return;
  }
  f.failed = true;
  f.error = std::move(err);
}

}  // namespace corvalen::json::stream
