/*
 * Compiles a key descriptor into a short array of 16-bit words and orders keys by stepping through
 * it. ProgramBuilder translates the segments in order, merging neighbours where it can, and
 * finish() writes the words; the comparisons read them back through decode() and operand_of().
 * Programs are stored in tree headers, so both sides must keep to the same codes. Whole keys of
 * one 32-bit or 64-bit integer bypass the loop, and variable-length strings have a comparison of
 * their own.
 */
#include "server/store/trees/key_program.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <vector>

#include "runtime/status.h"

namespace rv {
namespace {

constexpr size_t kFirstInstruction = 1;

// One decoded instruction.
struct Step {
  KeyInstruction kind;
  bool ascending;
  uint16_t count = 1;  // of a run
};

bool is_run(KeyInstruction kind) {
  return kind == KeyInstruction::kByteRun || kind == KeyInstruction::kUnitRun;
}

// The run that an instruction can be part of; kEnd when none.
KeyInstruction run_of(KeyInstruction kind) {
  if (kind == KeyInstruction::kUInt8) return KeyInstruction::kByteRun;
  if (kind == KeyInstruction::kUInt16) return KeyInstruction::kUnitRun;
  return is_run(kind) ? kind : KeyInstruction::kEnd;
}

// Reads the instruction at `index` and moves past it.
Step decode(const mir_key_program& program, size_t& index) {
  // Odd codes are ascending and the even code after each is its descending twin: 22 becomes
  // kInt32, descending. Reading past the array yields kEnd, on which a program that fills all nine
  // words depends, having no room for a terminator.
  const uint16_t code = index < program.size() ? program[index++] : 0;
  const bool ascending = code % 2 == 1 || code == 0;
  Step step{static_cast<KeyInstruction>(ascending ? code : code - 1), ascending};
  if (is_run(step.kind)) step.count = index < program.size() ? program[index++] : 0;
  return step;
}

// What an instruction compares.
struct Operand {
  SegmentType type;
  size_t width;
  StringUnit unit = StringUnit::kByte;
};

// A run is compared as one string operand whose width comes from its count: 10 units make 20
// bytes. kEnd raises just as an unknown code does, so a caller must stop at it first.
Operand operand_of(const Step& step) {
  switch (step.kind) {
    case KeyInstruction::kUInt8:
      return {SegmentType::kUInt8, 1};
    case KeyInstruction::kUInt16:
      return {SegmentType::kUInt16, 2};
    case KeyInstruction::kUInt32:
      return {SegmentType::kUInt32, 4};
    case KeyInstruction::kUInt64:
      return {SegmentType::kUInt64, 8};
    case KeyInstruction::kFloat:
      return {SegmentType::kFloat, 4};
    case KeyInstruction::kDouble:
      return {SegmentType::kDouble, 8};
    case KeyInstruction::kByteRun:
      return {SegmentType::kString, step.count};
    case KeyInstruction::kUnitRun:
      return {SegmentType::kString, step.count * sizeof(uint16_t), StringUnit::kUtf16};
    case KeyInstruction::kInt8:
      return {SegmentType::kInt8, 1};
    case KeyInstruction::kInt16:
      return {SegmentType::kInt16, 2};
    case KeyInstruction::kInt32:
      return {SegmentType::kInt32, 4};
    case KeyInstruction::kInt64:
      return {SegmentType::kInt64, 8};
    case KeyInstruction::kTimestamp:
      return {SegmentType::kTimestamp, 8};
    case KeyInstruction::kEnd:
      break;
  }
  sts_raise(sts::mir::INVKEYTYP);
}

KeyInstruction integer_instruction(const rvs_key_segment& segment) {
  using enum KeyInstruction;
  static constexpr std::array kUnsigned = {kUInt8, kUInt16, kUInt32, kUInt64};
  static constexpr std::array kSigned = {kInt8, kInt16, kInt32, kInt64};
  // A size of 0 has no bit set and is refused here too. For the others the number of trailing zero
  // bits is the table index: 4 bytes give 2, the 32-bit instruction.
  if (!std::has_single_bit(segment.size) || segment.size > sizeof(uint64_t)) {
    sts_raise(sts::mir::INVINTKEYSIZE);
  }
  const auto& by_size = segment.comparison == ComparisonClass::kSigned ? kSigned : kUnsigned;
  return by_size[static_cast<size_t>(std::countr_zero(segment.size))];
}

class ProgramBuilder {
 public:
  explicit ProgramBuilder(KeyForm form) : form_(form) {}

  void add(const rvs_key_segment& segment) {
    key_length_ = static_cast<uint16_t>(key_length_ + segment.size);
    const bool ascending = segment.ascending != 0;
    switch (segment.comparison) {
      case ComparisonClass::kBytes:
        return add_string(segment, ascending);
      case ComparisonClass::kUnsigned:
      case ComparisonClass::kSigned:
        return add({integer_instruction(segment), ascending});
      case ComparisonClass::kFloating:
        if (segment.size == sizeof(float)) return add({KeyInstruction::kFloat, ascending});
        if (segment.size == sizeof(double)) return add({KeyInstruction::kDouble, ascending});
        sts_raise(sts::mir::INVFLOATKEYSIZE);
      case ComparisonClass::kTimestamp:
        return add({KeyInstruction::kTimestamp, ascending});
      case ComparisonClass::kNone:
        break;
    }
    sts_raise(sts::mir::INVKEYTYP);
  }

  mir_key_program finish() const {
    // The words not written stay 0, which reads as kEnd. Eight are left after the key length,
    // enough for four separate runs; one more instruction would raise.
    mir_key_program program{key_length_};
    size_t index = kFirstInstruction;
    const auto emit = [&](int word) {
      if (index == program.size()) sts_raise(sts::mir::INVKEYSEGSIZE);
      program[index++] = static_cast<uint16_t>(word);
    };
    for (const Step& step : steps_) {
      emit(static_cast<int>(step.kind) + (step.ascending ? 0 : 1));
      if (is_run(step.kind)) emit(step.count);
    }
    return program;
  }

 private:
  void add_string(const rvs_key_segment& segment, bool ascending) {
    if (segment.size == 0 || segment.size > kMaxKeyLength) sts_raise(sts::mir::INVKEYSEGSIZE);
    // An odd UTF-16 size leaves a byte over: 7 bytes become three units and one byte.
    const uint16_t units = segment.is_utf16() ? segment.size / 2 : 0;
    const auto bytes = static_cast<uint16_t>(segment.size - 2 * units);
    if (units > 0) add({KeyInstruction::kUnitRun, ascending, units});
    // A variable key keeps a run even for one byte, because mir_vkey_compare() accepts nothing but
    // runs.
    if (bytes == 1 && form_ == KeyForm::kFixed) {
      add({KeyInstruction::kUInt8, ascending});
    } else if (bytes > 0) {
      add({KeyInstruction::kByteRun, ascending, bytes});
    }
  }

  // Like units in one direction become one run, which is compared in one loop.
  void add(const Step& step) {
    // A single byte or unit counts as a run of one: a 1-byte string followed by a 10-byte one
    // becomes a byte run of 11. Opposite directions stay apart because one code gives the
    // direction of a whole run. Merging also saves words in the fixed-size program.
    const KeyInstruction run = run_of(step.kind);
    if (steps_.empty() || run == KeyInstruction::kEnd || run != run_of(steps_.back().kind) ||
        step.ascending != steps_.back().ascending) {
      steps_.push_back(step);
    } else {
      steps_.back().kind = run;
      steps_.back().count = static_cast<uint16_t>(steps_.back().count + step.count);
    }
  }

  const KeyForm form_;
  uint16_t key_length_ = 0;
  std::vector<Step> steps_;
};

struct PrefixOrder {
  int order = 0;
  // Set when the shorter key ended inside a run of bytes.
  bool cut_ascending = false;
  bool cut_descending = false;
};

// Walks the program and both keys together until they differ or until the shorter key or the
// program ends. The last operand is clipped to what the shorter key still holds.
PrefixOrder compare_prefix(const mir_key_program& program, Bytes a, Bytes b) {
  const size_t length = std::min(a.size(), b.size());
  size_t index = kFirstInstruction;
  for (size_t offset = 0; offset < length;) {
    const Step step = decode(program, index);
    if (step.kind == KeyInstruction::kEnd) break;
    const Operand operand = operand_of(step);
    const size_t width = std::min(operand.width, length - offset);
    if (const int order = rvs_index_key_segment_compare(
            operand.type, operand.unit, a.subspan(offset, width), b.subspan(offset, width))) {
      return {.order = step.ascending ? order : -order};
    }
    // With a byte run of 4, the keys abcd and ab agree over 2 bytes and this reports a cut. A key
    // that stops exactly where an instruction ends is not cut, nor is one that stops inside a unit
    // run or a number.
    if (width < operand.width && step.kind == KeyInstruction::kByteRun) {
      return {.cut_ascending = step.ascending, .cut_descending = !step.ascending};
    }
    offset += width;
  }
  return {};
}

// Gives the sign of `a` minus `b` in the program's direction, or nothing when the program or the
// keys have another shape.
std::optional<int> compare_lone_integer(const mir_key_program& program, Bytes a, Bytes b) {
  const std::optional<LoneInteger> lone = mir_key_lone_integer(program);
  if (!lone) return std::nullopt;
  // No result here sends the caller to the general loop, which can also handle partial keys.
  const std::optional<int> order = rvs_index_key_integer_compare(lone->type, a, b);
  if (order && !lone->ascending) return -*order;
  return order;
}

}  // namespace

std::optional<LoneInteger> mir_key_lone_integer(const mir_key_program& program) {
  constexpr size_t kAfterFirst = kFirstInstruction + 1;
  // One test rules out both a second instruction and a run, whose count occupies this word and is
  // not 0 in a program built here.
  if (program[kAfterFirst] != static_cast<uint16_t>(KeyInstruction::kEnd)) return std::nullopt;
  const uint16_t code = program[kFirstInstruction];
  const bool ascending = code % 2 == 1;
  // In an empty program the code is 0, and 0 - 1 converts to 65535, which matches no case.
  switch (static_cast<KeyInstruction>(ascending ? code : code - 1)) {
    case KeyInstruction::kUInt32:
      return LoneInteger{SegmentType::kUInt32, ascending};
    case KeyInstruction::kInt32:
      return LoneInteger{SegmentType::kInt32, ascending};
    case KeyInstruction::kUInt64:
      return LoneInteger{SegmentType::kUInt64, ascending};
    case KeyInstruction::kInt64:
      return LoneInteger{SegmentType::kInt64, ascending};
    default:
      return std::nullopt;
  }
}

mir_key_program mir_key_program_make(const rvs_key_dsc& dsc, KeyForm form) {
  ProgramBuilder builder(form);
  for (const rvs_key_segment& segment : dsc.used()) builder.add(segment);
  return builder.finish();
}

int mir_key_compare(const mir_key_program& program, Bytes node_key, Bytes search_key,
                    uint32_t node_value, uint32_t search_value) {
  if (const std::optional<int> order = compare_lone_integer(program, node_key, search_key)) {
    // The values break the tie in ascending order, whatever the direction of the key.
    return *order != 0 ? *order : rvs_index_key_number_compare(node_value, search_value);
  }
  const PrefixOrder prefix = compare_prefix(program, node_key, search_key);
  // An ascending search by part of a string thus sorts before the node keys that begin with it.
  // Under a descending run the result is 0 and the values are not consulted. A cut does not record
  // which key was short, so the node key must be the whole one.
  if (prefix.cut_ascending) return 1;
  if (prefix.order != 0 || prefix.cut_descending) return prefix.order;
  return rvs_index_key_number_compare(node_value, search_value);
}

int mir_key_compare_prefix(const mir_key_program& program, Bytes node_key, Bytes search_key) {
  if (const std::optional<int> order = compare_lone_integer(program, node_key, search_key)) {
    return *order;
  }
  // A cut is ignored, so a node key that begins with the search key compares as equal: abcd
  // against ab gives 0.
  return compare_prefix(program, node_key, search_key).order;
}

int mir_vkey_compare(const mir_key_program& program, Bytes node_key, Bytes search_key,
                     uint32_t node_value, uint32_t search_value) {
  size_t index = kFirstInstruction;
  // Only the first instruction is read, for its unit and direction; the lengths compared are those
  // of the keys themselves.
  const Step step = decode(program, index);
  if (!is_run(step.kind)) sts_raise(sts::mir::INVKEYTYP);
  int order = rvs_index_key_bytes_compare(node_key, search_key, operand_of(step).unit);
  if (order == 0) order = rvs_index_key_number_compare(node_key.size(), search_key.size());
  if (order == 0) order = rvs_index_key_number_compare(node_value, search_value);
  // Unlike in mir_key_compare(), a descending program reverses the tie between values too: equal
  // strings with values 9 and 1 give -1.
  return step.ascending ? order : -order;
}

}  // namespace rv
