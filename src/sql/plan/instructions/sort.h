#pragma once

#include <array>
#include <vector>

#include "runtime/status.h"
#include "sql/common/nodes/sort.h"
#include "sql/plan/instruction.h"

namespace rv {

class RvUserAppli;

// One key of an ORDER BY. The keys of an ordering follow each other in a list.
class RvSQL_ISort final : public RvSQLInstruction {
 public:
  // Where the key is: in the object, or over a relationship to one object or to many.
  enum class Kind : uint32_t { kLocal, kComposition, kNavigation };

  RvSQL_ISort(uint32_t key, oid_t relationship, oid_t class_id, bool class_filter, bool only,
              uint32_t left, uint32_t right, bool descending, bool distinct, Kind kind);

  void SetNavRelationships(oid_t first, oid_t second) { namespace_relationships = {first, second}; }
  // Notes, for the trace, an index that has the order wanted.
  sts_status ChooseIndex(RvUserAppli& app);

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;

  uint32_t key;  // an attribute or a PseudoKey
  oid_t relationship;
  oid_t class_id;
  bool class_filter;  // objects of other classes are dropped
  bool only;          // and so are those of subclasses
  uint32_t left;
  uint32_t right;
  bool descending;
  bool distinct;
  Kind kind;

  uint32_t selection = 0;  // the variable to sort; 0 for the statement's result
  uint8_t precision = 0;
  uint8_t scale = 0;
  oid_t chosen_index = 0;
  std::array<oid_t, 2> namespace_relationships = {};

 private:
  void WriteIndexOrder(RvSQLPlanWriter& writer) const;
};

// Orders objects on the client by the keys at the head of `keys`, NULL first. Each key of each
// object is read once.
void RvSQLSortObjects(RvSQLExecContext& context, const RvSQLList& keys,
                      std::vector<oid_t>& objects);

}  // namespace rv
