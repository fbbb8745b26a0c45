#include "server/store/values/large_value.h"

#include <algorithm>

#include "server/objman/environment.h"
#include "server/objman/task.h"

namespace rv {
namespace {

constexpr ObjectSpace kPieceSpace = ObjectSpace::kGeneral;
constexpr oid_t kFragmentClass = slot_class::kValueFragment;
constexpr oid_t kNodeClass = slot_class::kValueNode;
constexpr uint32_t kCountOffset = 4;
constexpr uint32_t kChildrenOffset = 8;

void store_node(const WritePin& pin, const OBJ_LARGE_VALUE& node) {
  pin.header().size |= OBJ_HEADER::kLargeValueBit;
  node.encode(pin.data());
}

}  // namespace

std::optional<OBJ_LARGE_VALUE> OBJ_LARGE_VALUE::decode(Bytes bytes) {
  if (bytes.size() <= kChildrenOffset) return std::nullopt;
  const Bytes ids = bytes.subspan(kChildrenOffset);
  const size_t count = load<uint32_t>(bytes, kCountOffset);
  if (ids.size() != count * sizeof(oid_t)) return std::nullopt;
  OBJ_LARGE_VALUE node{load<uint32_t>(bytes), std::vector<oid_t>(count)};
  store_bytes(mutable_element_bytes(node.children), 0, ids);
  return node;
}

uint32_t OBJ_LARGE_VALUE::encoded_size() const {
  return static_cast<uint32_t>(kChildrenOffset + children.size() * sizeof(oid_t));
}

void OBJ_LARGE_VALUE::encode(MutableBytes bytes) const {
  store(bytes, 0, covered);
  store(bytes, kCountOffset, static_cast<uint32_t>(children.size()));
  store_bytes(bytes, kChildrenOffset, element_bytes(children));
}

ValueGeometry::ValueGeometry(uint32_t page_budget)
    : fragment_size_(page_budget), fan_out_((page_budget - kChildrenOffset) / sizeof(oid_t)) {}

uint64_t ValueGeometry::span(uint32_t level) const {
  return level == 0 ? fragment_size_ : span(level - 1) * fan_out_;
}

uint32_t ValueGeometry::count(uint64_t length, uint32_t level) const {
  return static_cast<uint32_t>((length + span(level) - 1) / span(level));
}

uint32_t ValueGeometry::depth(uint32_t length) const {
  uint32_t level = 1;
  while (span(level) < length) ++level;
  return level;
}

uint32_t ValueGeometry::pieces(uint32_t length, uint32_t root_level) const {
  uint32_t total = 0;
  for (uint32_t level = 0; level < root_level; ++level) total += count(length, level);
  return total;
}

WritePin pin_resized(rur_task& task, const ValueObject& object, uint32_t old_length,
                     uint32_t length) {
  const auto [space, oid, class_id] = object;
  return {task, length == old_length ? rur_obj_pin_update(task, space, oid, class_id)
                                     : rur_obj_pin_replace(task, space, oid, class_id, length)};
}

LargeValue::LargeValue(rur_task& task) : task_(task), geometry_(rur_page_budget(task)) {}

OBJ_LARGE_VALUE LargeValue::read_node(oid_t oid) {
  const ReadPin pin(task_, rur_obj_pin_read(task_, kPieceSpace, oid));
  std::optional<OBJ_LARGE_VALUE> node = OBJ_LARGE_VALUE::decode(pin.data());
  if (!node) sts_raise(sts::rur::INVOBJECT);
  return std::move(*node);
}

void LargeValue::read(const OBJ_LARGE_VALUE& root, uint32_t offset, MutableBytes buffer) {
  if (!buffer.empty()) read_below(root, geometry_.depth(root.covered), offset, buffer);
}

void LargeValue::read_below(const OBJ_LARGE_VALUE& node, uint32_t level, uint64_t offset,
                            MutableBytes buffer) {
  const uint64_t span = geometry_.span(level - 1);
  const size_t first = offset / span;
  const size_t end = geometry_.count(offset + buffer.size(), level - 1);
  if (end > node.children.size()) sts_raise(sts::rur::INVOBJECT);
  const auto children = std::span(node.children).subspan(first, end - first);
  if (level == 1) {
    // Checking an object starts reading its page, so these are all under way before the first copy.
    for (const oid_t fragment : children) rur_obj_check(task_, kPieceSpace, fragment);
  }
  offset %= span;
  for (const oid_t child : children) {
    const MutableBytes part = buffer.first(std::min<uint64_t>(buffer.size(), span - offset));
    if (level == 1) {
      const ReadPin fragment(task_, rur_obj_pin_read(task_, kPieceSpace, child));
      store_bytes(part, 0, slice(fragment.data(), offset, part.size()));
    } else {
      read_below(read_node(child), level - 1, offset, part);
    }
    buffer = buffer.subspan(part.size());
    offset = 0;
  }
}

void LargeValue::destroy(const OBJ_LARGE_VALUE& root) {
  for (const oid_t child : root.children) destroy_piece(child, geometry_.depth(root.covered) - 1);
}

void LargeValue::destroy_piece(oid_t oid, uint32_t level) {
  if (level > 0) {
    for (const oid_t child : read_node(oid).children) destroy_piece(child, level - 1);
  }
  rur_obj_delete(task_, kPieceSpace, oid);
}

void LargeValue::list(const OBJ_LARGE_VALUE& root, std::vector<oid_t>& pieces) {
  list_below(root, geometry_.depth(root.covered), pieces);
}

void LargeValue::list_below(const OBJ_LARGE_VALUE& node, uint32_t level,
                            std::vector<oid_t>& pieces) {
  for (const oid_t child : node.children) {
    pieces.push_back(child);
    if (level == 1) {
      rur_obj_check(task_, kPieceSpace, child);
    } else {
      list_below(read_node(child), level - 1, pieces);
    }
  }
}

void LargeValue::destroy_remains(const OBJ_LARGE_VALUE& root) {
  for (const oid_t child : root.children) {
    destroy_remains_of(child, geometry_.depth(root.covered) - 1);
  }
}

// A node that cannot be read any more leaves its children where they are, since nothing names them.
void LargeValue::destroy_remains_of(oid_t oid, uint32_t level) {
  if (!rur_obj_exists(task_, kPieceSpace, oid)) return;
  if (level > 0) {
    std::optional<OBJ_LARGE_VALUE> node;
    {
      const ReadPin pin(task_, rur_obj_pin_read(task_, kPieceSpace, oid));
      node = OBJ_LARGE_VALUE::decode(pin.data());
    }
    if (node) {
      for (const oid_t child : node->children) destroy_remains_of(child, level - 1);
    }
  }
  rur_obj_delete(task_, kPieceSpace, oid);
}

sts_status LargeValue::reserve_ids(uint32_t count) {
  return rur_oid_reserve(task_.env.ids, kPieceSpace, count, last_id_);
}

sts_status LargeValue::create(const ValueObject& object, Bytes data) {
  const auto length = static_cast<uint32_t>(data.size());
  const uint32_t depth = geometry_.depth(length);
  const sts_status status = reserve_ids(geometry_.pieces(length, depth));
  if (succeeded(status)) write_node({object, depth, 0, std::nullopt}, {}, {data, 0, length});
  return status;
}

OBJ_LARGE_VALUE LargeValue::start(Bytes head) {
  if (head.empty()) return {};
  return {static_cast<uint32_t>(head.size()),
          {rur_obj_create(task_, kPieceSpace, kFragmentClass, head)}};
}

sts_status LargeValue::update(const ValueObject& object, OBJ_LARGE_VALUE root,
                              uint32_t old_slot_length, const Change& change) {
  const uint32_t depth = geometry_.depth(change.length);
  if (change.length > root.covered) {
    const sts_status status =
        reserve_ids(geometry_.pieces(change.length, depth) - geometry_.pieces(root.covered, depth));
    if (failed(status)) return status;
  }
  change_depth(root, geometry_.depth(root.covered), depth);
  write_node({object, depth, 0, old_slot_length}, std::move(root), change);
  return sts::OK;
}

// Upwards, the root's list moves into a new first child. Downwards, it takes over that child's.
void LargeValue::change_depth(OBJ_LARGE_VALUE& root, uint32_t from, uint32_t to) {
  for (; from < to && !root.children.empty(); ++from) {
    const WritePin node(task_, rur_obj_alloc(task_, kPieceSpace, kNodeClass, root.encoded_size()));
    store_node(node, root);
    root.children = {node.oid()};
  }
  for (; from > to; --from) {
    const oid_t first = root.children.front();
    for (const oid_t child : std::span(root.children).subspan(1)) destroy_piece(child, from - 1);
    root = read_node(first);
    rur_obj_delete(task_, kPieceSpace, first);
  }
}

WritePin LargeValue::pin(const Piece& piece, uint32_t length) {
  if (piece.slot_length) return pin_resized(task_, piece.object, *piece.slot_length, length);
  const auto [space, oid, class_id] = piece.object;
  return {task_, rur_obj_alloc_id(task_, space, class_id, oid, length)};
}

void LargeValue::write_node(const Piece& piece, OBJ_LARGE_VALUE node, const Change& change) {
  const uint32_t below = piece.level - 1;
  const uint64_t span = geometry_.span(below);
  const size_t old_count = node.children.size();
  const uint32_t old_covered = node.covered;
  node.covered =
      static_cast<uint32_t>(std::min(change.length - piece.base, geometry_.span(piece.level)));
  const size_t count = geometry_.count(node.covered, below);
  for (size_t i = count; i < old_count; ++i) destroy_piece(node.children[i], below);
  node.children.resize(count);
  for (size_t i = old_count; i < count; ++i) node.children[i] = ++last_id_;
  store_node(pin(piece, node.encoded_size()), node);

  const uint64_t change_end = change.offset + change.data.size();
  for (size_t i = 0; i < count; ++i) {
    const uint64_t start = i * span;
    const uint64_t base = piece.base + start;
    const uint64_t was = i < old_count ? std::min(old_covered - start, span) : 0;
    const uint64_t is = std::min(node.covered - start, span);
    const bool overwritten =
        std::max<uint64_t>(base, change.offset) < std::min(base + is, change_end);
    if (!overwritten && was == is) continue;

    Piece child{{kPieceSpace, node.children[i], below == 0 ? kFragmentClass : kNodeClass},
                below,
                base,
                std::nullopt};
    if (below == 0) {
      if (i < old_count) child.slot_length = static_cast<uint32_t>(was);
      write_fragment(child, change);
    } else {
      OBJ_LARGE_VALUE old_child = i < old_count ? read_node(child.object.oid) : OBJ_LARGE_VALUE();
      if (i < old_count) child.slot_length = old_child.encoded_size();
      write_node(child, std::move(old_child), change);
    }
  }
}

void LargeValue::write_fragment(const Piece& piece, const Change& change) {
  const auto length =
      static_cast<uint32_t>(std::min(change.length - piece.base, geometry_.span(0)));
  const uint64_t kept = std::max<uint64_t>(change.offset, piece.base) - piece.base;
  Bytes data = change.data.subspan(piece.base + kept - change.offset);
  data = data.first(std::min<uint64_t>(data.size(), length - kept));

  Piece target = piece;
  ByteVector head;
  if (piece.slot_length && data.size() == length) {
    target.slot_length = kNoLength;
  } else if (piece.slot_length && *piece.slot_length != length) {
    const ReadPin old(task_, rur_obj_pin_read(task_, kPieceSpace, piece.object.oid));
    const Bytes old_head = slice(old.data(), 0, kept);
    head.assign(old_head.begin(), old_head.end());
  }
  const WritePin fragment = pin(target, length);
  store_bytes(fragment.data(), 0, head);
  store_bytes(fragment.data(), kept, data);
}

}  // namespace rv
