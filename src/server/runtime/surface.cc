/*
 * Keeps a surface's functions in a vector in which a function's number is its index plus one, and
 * looks them up by name or by that number.
 */
#include "server/runtime/surface.h"

#include <algorithm>
#include <cassert>

namespace rv {

void RPC_SURFACE::add(RPC_FUNCTION function) {
  assert(!find(function.signature.name));
  // Starts at 1 because a request numbered 0 is looked up by name.
  function.number = static_cast<uint32_t>(functions_.size()) + 1;
  functions_.push_back(function);
}

const RPC_FUNCTION* RPC_SURFACE::find(std::string_view name) const {
  const auto found = std::ranges::find_if(
      functions_, [name](const RPC_FUNCTION& function) { return function.signature.name == name; });
  // Points into the vector, so a later add may invalidate it.
  return found == functions_.end() ? nullptr : &*found;
}

const RPC_FUNCTION* RPC_SURFACE::find(uint32_t number) const {
  return number == 0 || number > functions_.size() ? nullptr : &functions_[number - 1];
}

std::string RPC_SERVER_PORT::name() const {
  return sts_format("%s::%s (%08X)", node, database, number);
}

}  // namespace rv
