/*
 * Packs connection states into a 32-bit mask, one bit per enumerator value, so that a test against
 * a whole group is one shift and one mask. The named groups are built from it at compile time,
 * some of them as unions of smaller ones.
 */
#pragma once

#include <cstdint>
#include <initializer_list>

#include "ravonel/context.h"

namespace rv {

class StateSet {
 public:
  constexpr StateSet(std::initializer_list<RvConnectionState> states = {}) {
    // The enumerator values must stay below 32, the width of the mask; a state listed twice sets
    // the same bit again.
    for (const RvConnectionState state : states) bits_ |= 1u << state;
  }

  // The shift binds tighter than `&`: with bits_ 0b1010, state 3 gives 1 and state 2 gives 0.
  constexpr bool contains(RvConnectionState state) const { return (bits_ >> state & 1) != 0; }
  constexpr StateSet operator|(StateSet other) const { return FromBits(bits_ | other.bits_); }
  constexpr StateSet operator-(StateSet other) const { return FromBits(bits_ & ~other.bits_); }

 private:
  static constexpr StateSet FromBits(uint32_t bits) {
    StateSet set;
    set.bits_ = bits;
    return set;
  }

  uint32_t bits_ = 0;
};

inline constexpr StateSet kIdleStates = {RV_STATE_INITED, RV_STATE_CONNECTED};
inline constexpr StateSet kTransactionStates = {
    RV_STATE_TRANSACTION, RV_STATE_SRVNOCHECK,  RV_STATE_SRVCHECK,           RV_STATE_COMMIT,
    RV_STATE_STREAMREAD,  RV_STATE_STREAMMODIF, RV_STATE_STREAMMODIFCONTEXT, RV_STATE_TRANNOMODIF};
inline constexpr StateSet kVersionStates = {RV_STATE_VERSIONMODE, RV_STATE_STREAMVERSIONMODE};
inline constexpr StateSet kAllStates = kIdleStates | kTransactionStates | kVersionStates;

// Cuts across the groups above: STREAMVERSIONMODE is a version state, the other three are
// transaction states.
inline constexpr StateSet kStreamStates = {RV_STATE_STREAMREAD, RV_STATE_STREAMVERSIONMODE,
                                           RV_STATE_STREAMMODIF, RV_STATE_STREAMMODIFCONTEXT};
// The states of a transaction in which it may make changes.
inline constexpr StateSet kModifyingStates = {RV_STATE_TRANSACTION, RV_STATE_SRVNOCHECK,
                                              RV_STATE_STREAMMODIF, RV_STATE_STREAMMODIFCONTEXT};

}  // namespace rv
