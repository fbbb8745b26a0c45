#pragma once

// Attributes read in place: from the bytes of an attribute part as it lies in its page, for the
// scans that test and fold integers without making a value of each (sqlplan/query/slot_scan.h).
// What they find is what mob_get_attvalue would find, as far as the bytes tell without decoding an
// entry; anything else they leave to it.

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "rpc/records/attribute_entry.h"
#include "runtime/bytes.h"
#include "server/objman/object_manager.h"
#include "server/store/objects/mob_format.h"

namespace rv {

// Calls `visit(head, offset)` for each whole entry of an attribute part in its page, in their
// order, until it returns true. An entry that runs past the part ends the walk, as it ends a read.
template <class Visit>
void mob_walk_entries(Bytes part, Visit visit) {
  const uint8_t* const bytes = part.data();
  const uint64_t size = part.size();
  for (uint64_t offset = kPartHeadSize; offset + AttributeHead::kSize <= size;) {
    const AttributeHead head = AttributeHead::decode({bytes + offset, AttributeHead::kSize});
    const uint64_t end = offset + head.entry_size();
    if (end > size || visit(head, offset)) return;
    offset = end;
  }
}

// How one attribute lies in such a part: as an integer (a BYTE, SHORT, INTEGER or LONG that is not
// NULL), which a read gives as that LONG, or not at all, where a read finds no value. Anything
// else, NULLs among them, is kOther.
struct InPlaceAttribute {
  enum class Form : uint8_t { kOther, kInteger, kAbsent };
  Form form;
  int64_t integer;  // of kInteger
};

namespace in_place {

template <class T>
InPlaceAttribute integer_in(const uint8_t* data, uint64_t size) {
  // A read of a shorter value fails; that is left to it.
  if (size < sizeof(T)) return {.form = InPlaceAttribute::Form::kOther};
  T value;
  std::memcpy(&value, data, sizeof value);
  return {.form = InPlaceAttribute::Form::kInteger, .integer = value};
}

// What a read of the entry whose value lies at `data` gives (sqlp_value_from_stored), where that is
// an integer. The integer types are plain scalars, unless NULL.
inline InPlaceAttribute integer_of(const AttributeHead& head, const uint8_t* data, uint64_t size) {
  if (head.is_null()) return {.form = InPlaceAttribute::Form::kOther};
  switch (head.type) {
    case TypeCode::kByte:  // unsigned, as a read takes it
      return integer_in<uint8_t>(data, size);
    case TypeCode::kShort:
      return integer_in<int16_t>(data, size);
    case TypeCode::kInteger:
      return integer_in<int32_t>(data, size);
    case TypeCode::kLong:
      return integer_in<int64_t>(data, size);
    default:
      return {.form = InPlaceAttribute::Form::kOther};
  }
}

}  // namespace in_place

// A read takes the first entry of its attribute.
inline InPlaceAttribute mob_part_integer(Bytes part, oid_t attribute) {
  InPlaceAttribute found{.form = InPlaceAttribute::Form::kAbsent};
  mob_walk_entries(part, [&](const AttributeHead& head, uint64_t offset) {
    if (head.attribute != attribute) return false;
    const uint64_t data = offset + AttributeHead::kSize;
    found = in_place::integer_of(head, part.data() + data, head.value_size());
    return true;
  });
  return found;
}

// The same for each of `attributes`, in one walk, into each of `found`.
void mob_part_integers(Bytes part, std::span<const oid_t> attributes,
                       std::span<InPlaceAttribute> found);

// Finds the same attributes in one part after another, as mob_part_integers does, but skips the
// walk over a part whose entries have the heads of the last part walked, at the same places, as far
// as that walk went: the same heads lead a walk to the same entries. The objects of a class,
// written alike, mostly have them.
class PartLayout {
 public:
  explicit PartLayout(std::span<const oid_t> attributes)
      : attributes_(attributes.begin(), attributes.end()), found_(attributes.size()) {}

  // For each attribute what the part holds. What it gives lasts until the next call.
  std::span<const InPlaceAttribute> read(Bytes part) {
    if (!has_layout_of(part)) {
      learn(part);
      return found_;
    }
    for (size_t i = 0; i < places_.size(); ++i) found_[i] = places_[i].read(part.data());
    return found_;
  }

  // What read(part)[i] gives, for a part that has the layout last learned (has_layout_of): a read
  // of one attribute without the others.
  InPlaceAttribute at(size_t i, Bytes part) const { return places_[i].read(part.data()); }

  // Whether the heads of `part` lie as those of the part that was walked last.
  bool has_layout_of(Bytes part) const {
    if (!has_layout_ || part.size() < walked_ || (to_end_ && part.size() != walked_)) {
      return false;
    }
    for (size_t i = 0; i < head_count_; ++i) {
      if (!heads_[i].is_at(part.data())) return false;
    }
    return true;
  }

 private:
  static constexpr size_t kMostHeads = 16;
  // The 9 bytes of a head, as a word and a byte.
  struct Head {
    uint32_t offset;
    uint8_t last;
    uint64_t first;

    bool is_at(const uint8_t* part) const {
      uint64_t word;
      std::memcpy(&word, part + offset, sizeof word);
      return word == first && part[offset + sizeof word] == last;
    }
  };
  static_assert(AttributeHead::kSize == sizeof(uint64_t) + 1);
  // How the value of an attribute is read, decided once from its head, which every part of the
  // layout has in the same bytes: the same type, NULL or not, and the same size.
  enum class Reading : uint8_t { kAbsent, kOther, kByte, kShort, kInteger, kLong };
  struct Place {
    Reading reading = Reading::kAbsent;
    uint32_t data = 0;  // where its value begins

    static Reading reading_of(const AttributeHead& head);
    InPlaceAttribute read(const uint8_t* part) const {
      switch (reading) {
        case Reading::kAbsent:
          return {.form = InPlaceAttribute::Form::kAbsent};
        case Reading::kByte:  // unsigned, as a read takes it
          return {.form = InPlaceAttribute::Form::kInteger, .integer = part[data]};
        case Reading::kShort:
          return in_place::integer_in<int16_t>(part + data, sizeof(int16_t));
        case Reading::kInteger:
          return in_place::integer_in<int32_t>(part + data, sizeof(int32_t));
        case Reading::kLong:
          return in_place::integer_in<int64_t>(part + data, sizeof(int64_t));
        default:
          return {.form = InPlaceAttribute::Form::kOther};
      }
    }
  };

  void learn(Bytes part);

  std::vector<oid_t> attributes_;
  std::vector<InPlaceAttribute> found_;
  // The heads that the last walk passed, each where it found it, and where each attribute is.
  std::array<Head, kMostHeads> heads_;
  size_t head_count_ = 0;
  std::vector<Place> places_;  // kAbsent for an attribute that the part lacked
  uint64_t walked_ = 0;        // the end of the last entry that the walk read
  bool to_end_ = false;        // it went on to the end of the part
  bool has_layout_ = false;
};

// The attribute part of the batch's object at `position`, when a read would take it in place from
// the batch's page: none for an object that the batch did not find, that is no managed object, or
// whose part spans pages. The bytes last as the batch does.
inline std::optional<Bytes> mob_located_part(rur_located_objects& located, size_t position,
                                             tm_tran* tran) {
  const uint8_t* const object = located.object_at(position, tran);
  if (!object) return std::nullopt;
  const OBJ_HEADER& header = obj_header(object);
  if (header.class_id != kOosMobClass || header.is_large_value()) return std::nullopt;
  return obj_data(object);
}

}  // namespace rv
