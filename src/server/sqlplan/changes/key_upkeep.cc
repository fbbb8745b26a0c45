// Keeping indexes and entry points in step with an object.

#include <algorithm>
#include <array>
#include <vector>

#include "server/sqlplan/changes/change.h"
#include "server/sqlplan/handlers.h"
#include "server/sqlplan/objects.h"
#include "server/store/objects/indexes.h"
#include "server/store/objects/support.h"
#include "sql/common/nodes/psm.h"

namespace rv {
namespace {

using enum RvSQLOpcode;

// Takes the keys of the stored values away unless the object is new, and adds those of the buffered
// ones unless it is being deleted. `update` is given a KeyChange and returns a status.
template <class Update>
sts_status change_keys(UndoLog& undo, bool is_new, bool is_deleted, Update update) {
  // An update runs both halves, an insertion only the second and a deletion only the first.
  // Rolling back an update therefore undoes the insertion before the deletion.
  if (!is_new) {
    // Logged before the update is tried, so that the step is there even if the update fails. The
    // same holds for the insertion below.
    undo.add([=] { update(KeyChange::kUndoDelete); });
    if (const sts_status status = update(KeyChange::kDelete); failed(status)) return status;
  }
  if (is_deleted) return sts::OK;
  undo.add([=] { update(KeyChange::kUndoInsert); });
  return update(KeyChange::kInsert);
}

// Changes the keys that one attribute of the object has in the entry points. It has to run while
// the old values are still stored and the new ones only buffered, that is, before the flush.
class MaintainEntryPoints final : public SqlpChange {
 public:
  MaintainEntryPoints(const EntryPointUpdateNode& node, NodeDecoder& in)
      : SqlpChange(in, node.object),
        definition_{{}, node.attribute, maker_of(node.maker), node.case_sensitive != 0} {
    // A kind without a key maker refuses the plan while it is decoded, so the maker is never null
    // at run time.
    in.require(definition_.maker != nullptr);
  }

 private:
  static EP_KEY_MAKER maker_of(uint8_t kind) {
    constexpr uint8_t kOtherMaker = 255;
    return ep_key_maker_get(kind == kOtherMaker ? EntryKind::kIsoText : EntryKind{kind});
  }

  void change(SQLP_FRAME& frame, const Continuation* then) const override {
    const oid_t target = object(frame);
    sqlp_check_change(frame.run, sqlp_ep_maintain(frame, target), target, definition_.attribute);
    pass_on(frame, then);
  }

  sts_status sqlp_ep_maintain(SQLP_FRAME& frame, oid_t target) const {
    SqlpRun& run = frame.run;
    const oid_t class_id = sqlp_class_of(run, target);
    // The node is const, so each run completes its own copy with the default value and the
    // dictionary that its schema gives.
    EpDefinition definition = definition_;
    definition.default_value = run.schema.default_value;
    const sts_status status =
        ep_att_lookup(run.task, run.schema, definition.attribute, definition.dictionary);
    if (failed(status)) return status;
    // The callback is copied into the undo steps and may run long after this method has returned.
    // It therefore holds the definition and the ids by value, and only the task by reference.
    return change_keys(*frame.undo, opcode == kInsertEp, opcode == kDeleteEp,
                       [=, &task = run.task](KeyChange change) {
                         return ep_object_update(task, definition, target, class_id, change);
                       });
  }

  const EpDefinition definition_;  // but for the dictionary
};

// Does the same for an index, whose key may be built from several attributes.
class MaintainIndex final : public SqlpChange {
 public:
  MaintainIndex(const IndexUpdateNode& node, NodeDecoder& in)
      : SqlpChange(in, node.object), index_(node.index), classes_(in.read_array(node.class_count)) {
    // Must precede the call of `first` below, which may not ask for more elements than `parts`
    // has.
    in.require(node.attribute_count <= kMaxKeySegments);
    std::array<IndexAttribute, kMaxKeySegments> parts;
    // Fills every segment; those past `attribute_count` are cut off before the criteria are made.
    for (size_t i = 0; i < parts.size(); ++i) {
      parts[i] = {node.attributes[i], TypeCode{node.types[i]}};
    }
    in.require(
        succeeded(criteria_.init(node.key, IndexAttributes(parts).first(node.attribute_count), 0)));
  }

 private:
  void change(SQLP_FRAME& frame, const Continuation* then) const override {
    const oid_t target = object(frame);
    // A key may have several attributes; the first one stands for the index in the error position.
    sqlp_check_change(frame.run, sqlp_index_maintain(frame, target), target,
                      criteria_.attributes[0]);
    pass_on(frame, then);
  }

  sts_status sqlp_index_maintain(SQLP_FRAME& frame, oid_t target) const {
    SqlpRun& run = frame.run;
    const oid_t class_id = sqlp_class_of(run, target);
    // An object of a class that is not listed has no keys here. That counts as success, and the
    // row is still passed on.
    if (std::ranges::find(classes_, class_id) == classes_.end()) return sts::OK;
    oid_t tree = 0;
    const sts_status status = oos_index_lookup_tree(run.task, run.schema, index_, tree);
    if (failed(status)) return status;
    IndexCriteria criteria = criteria_;
    criteria.default_value = run.schema.default_value;
    return change_keys(*frame.undo, opcode == kInsertIdx, opcode == kDeleteIdx,
                       [=, &task = run.task](KeyChange change) {
                         return oos_index_object_update(task, tree, criteria, target, class_id,
                                                        change);
                       });
  }

  const oid_t index_;
  const std::vector<oid_t> classes_;
  IndexCriteria criteria_;
};

}  // namespace

void sqlp_add_key_handlers(SqlpHandlerTable& table) {
  // One class serves the whole range of opcodes, and the opcode of the node decides which halves
  // of the key change run.
  table.add_range<MaintainEntryPoints, EntryPointUpdateNode>(kUpdateEp, kDeleteEp);
  table.add_range<MaintainIndex, IndexUpdateNode>(kUpdateIdx, kDeleteIdx);
}

}  // namespace rv
