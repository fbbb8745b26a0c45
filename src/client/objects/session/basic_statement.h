#pragma once

#include <string_view>

namespace rv {

// What the context needs to know of the statements and selections that it owns.
class RvBasicStatement {
 public:
  virtual ~RvBasicStatement() = default;

  // Empty when it has none.
  virtual std::string_view name() const = 0;
  virtual bool survives_abort() const = 0;
};

}  // namespace rv
