#pragma once

// The order of a tree's keys, compiled once from its descriptor and stored in its header.

#include <array>
#include <cstdint>
#include <optional>

#include "rpc/keys/key_compare.h"
#include "rpc/keys/key_descriptor.h"
#include "runtime/bytes.h"

namespace rv {

// Each instruction is the ascending form; the code after it is the same, descending.
enum class KeyInstruction : uint16_t {
  kEnd = 0,
  kUInt8 = 1,
  kUInt16 = 3,
  kUInt32 = 5,
  kUInt64 = 7,
  kFloat = 9,
  kDouble = 11,
  kByteRun = 13,  // followed by the number of bytes
  kUnitRun = 15,  // followed by the number of 16-bit units
  kInt8 = 17,
  kInt16 = 19,
  kInt32 = 21,
  kInt64 = 23,
  kTimestamp = 25,
};

// The key length, then instructions up to kEnd or the end of the array. Part of the datafile
// format.
using mir_key_program = std::array<uint16_t, 9>;

enum class KeyForm : uint8_t {
  kFixed,     // every key has the descriptor's length
  kVariable,  // a string of up to that length; the program is one counted run
};

// Raises mir::INVKEYTYP, INVKEYSEGSIZE, INVINTKEYSIZE or INVFLOATKEYSIZE for a bad segment.
mir_key_program mir_key_program_make(const rvs_key_dsc& dsc, KeyForm form = KeyForm::kFixed);

// Most trees order one integer segment of 32 or 64 bits: their whole keys compare as the numbers
// they hold, without stepping through the program.
struct LoneInteger {
  SegmentType type;
  bool ascending;
};
std::optional<LoneInteger> mir_key_lone_integer(const mir_key_program& program);

// The sign of `node_key` minus `search_key`, the values deciding between equal keys. A shorter
// search key is compared as far as it goes; when it ends inside an ascending byte run, the node key
// is the greater. Raises mir::INVKEYTYP for an unknown instruction.
int mir_key_compare(const mir_key_program& program, Bytes node_key, Bytes search_key,
                    uint32_t node_value = 0, uint32_t search_value = 0);

// The sign of `node_key` minus `search_key` over the shorter length alone.
int mir_key_compare_prefix(const mir_key_program& program, Bytes node_key, Bytes search_key);

// Compares strings by content, then length, then value; a descending program reverses all three.
// Raises mir::INVKEYTYP unless the program is a counted run.
int mir_vkey_compare(const mir_key_program& program, Bytes node_key, Bytes search_key,
                     uint32_t node_value = 0, uint32_t search_value = 0);

}  // namespace rv
