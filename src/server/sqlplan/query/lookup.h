#pragma once

#include "server/sqlplan/frame.h"

namespace rv {

// A node that finds objects through an index or an entry-point dictionary, when its register is
// unbound. Several on one register are intersected before any object is passed on.
class SqlpLookup : public SqlpNode {
 public:
  // Sets `ids` to the objects that the node would pass on, ascending. False when there may be
  // others among them, which the node would reject as a test.
  virtual bool collect(SQLP_FRAME& frame, SqlValue& ids) const = 0;

  // Drops from `ids` what collect does not find, and answers as that does.
  bool narrow(SQLP_FRAME& frame, SqlValue& ids) const;

  const Reg target;

 protected:
  SqlpLookup(NodeDecoder& in, uint32_t target, LoopLabel label);

  const LoopLabel label_;
};

}  // namespace rv
