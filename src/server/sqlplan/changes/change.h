// What the nodes that change an object have in common.
//
// The nodes for one object follow each other in a list: its creation or its new values, its links,
// its keys, and last the flush or the deletion. A handler may catch a failure in the middle of that
// and go on, so each node notes how to take its work back, and the object is changed wholly or not
// at all.

#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "server/sqlplan/frame.h"

namespace rv {

class UndoLog {
 public:
  void add(std::function<void()> step) { steps_.push_back(std::move(step)); }
  // The change is complete.
  void clear() { steps_.clear(); }
  // The last step first.
  void roll_back();

 private:
  std::vector<std::function<void()>> steps_;
};

class SqlpChange : public SqlpNode {
 public:
  // Raises RVS-E-NOTRAN and RVS-E-NOREPLSQLDUI.
  void run(SQLP_FRAME& frame, const Continuation* then) const final;

 protected:
  SqlpChange(NodeDecoder& in, uint32_t object_register);

  // Makes the change and passes the row on. The frame has an undo log.
  virtual void change(SQLP_FRAME& frame, const Continuation* then) const = 0;

  // Raises RVS-E-SQLNULLOBJECT when the register has none.
  oid_t object(SQLP_FRAME& frame) const;

  const Reg register_;
};

// Raises a failure with the object and the attribute or relationship in the error position.
void sqlp_check_change(SqlpRun& run, sts_status status, oid_t object, oid_t property);

}  // namespace rv
