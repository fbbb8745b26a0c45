#pragma once

// Successor lists: object ids grouped under tags. A managed object's relationship part groups its
// successors by relationship, and the value list of an entry-point key its objects by class.
// Everything works in the task's transaction or version. A list that is missing is
// RVS-E-OBJNOTFOUND, an object of another kind RVS-E-INVMOB and a tag without an entry
// RVS-E-NOSUCHREL. README.md says where the ids of an entry are held.

#include <cstdint>
#include <optional>

#include "rpc/calls/oos.h"
#include "server/objman/object_access.h"
#include "server/store/objects/mob_format.h"

namespace rv {

class rur_located_objects;

// Names a list object.
struct ListRef {
  oid_t id = 0;
  bool is_part = false;

  ObjectSpace space() const {
    return is_part ? ObjectSpace::kRelationships : ObjectSpace::kGeneral;
  }
  oid_t stored_class() const { return is_part ? kOosRelPartClass : kOosEpClass; }
  uint32_t head_size() const { return is_part ? kPartHeadSize : kSectionHeadSize; }
};

// The relationship part of a managed object, and a value list.
inline ListRef mob_relref_make(oid_t oid) { return {oid, true}; }
inline ListRef ep_listref_make(oid_t list) { return {list, false}; }

// Changing

inline constexpr oid_t kInsertFirst = 0;
inline constexpr oid_t kInsertLast = 0xFFFFFFFE;

// What to do with an id that is there already. A bag never holds an id twice: it refuses one
// under kUnchecked too.
enum class DuplicateMode : uint32_t {
  kUnchecked = 0,
  kRefuse = 1,  // RVS-E-INVDUPLICATE
  kSkip = 2,
};

struct InsertOptions {
  oid_t position = kInsertLast;  // or the successor to follow (RVS-E-SUCCNOTFOUND); a bag has none
  bool ordered = false;          // the relationship keeps its order, so it never becomes a bag
  bool one_successor = false;    // RVS-W-KEYEXISTS when there is one, or several entries
  DuplicateMode duplicates = DuplicateMode::kUnchecked;
  uint32_t* total = nullptr;  // receives the entry's new size, which costs a walk of a bag
  oid_t* failed_id = nullptr;
};

struct RemoveOptions {
  bool ordered = false;
  bool tolerate = false;  // a missing tag or id is no failure
  uint32_t* total = nullptr;
  oid_t* failed_id = nullptr;  // with RVS-E-OBJNOTFOUND
};

sts_status mob_succs_insert(rur_task& task, ListRef list, oid_t tag, Ids ids,
                            const InsertOptions& options = {});

// Without ids it removes the whole entry, if there is one. RVS-E-EMPTYEP says that the removal
// succeeded and left a value list without entries; its owner then deletes it.
sts_status mob_succs_remove(rur_task& task, ListRef list, oid_t tag, Ids ids,
                            const RemoveOptions& options = {});

// Creates a value list of one entry under an id that has been drawn for it.
sts_status ep_list_make(rur_task& task, oid_t list, oid_t tag, Ids ids);

// Deletes the bags and overflow lists of the entries and marks those purged, before the list
// object is deleted or replaced.
sts_status objval_purge_owned(rur_task& task, ListRef list);

// Reading

sts_status mob_rel_count(rur_task& task, ListRef list, oid_t tag, uint32_t& count);

// Positions start at 0; RVS-E-POSOUTOFRANGE past the last.
sts_status mob_rel_succ_at(rur_task& task, ListRef list, oid_t tag, uint32_t position, oid_t& id);

// Appends the ids of the entries whose tag is in `tags` (empty: of all) to `ids`, as far as there
// is room. The cursor starts zeroed and is zeroed again, `left` included, once everything has been
// delivered. `total`, which may be null, counts all the selected ids. A missing list is empty.
sts_status mob_read_tagged_succs(rur_task& task, ListRef list, SuccessorCursor& cursor, Ids tags,
                                 OutBuffer<oid_t>& ids, uint32_t* total = nullptr);

// Walks all the successors of a managed object, some of one relationship at a time.
struct RelationshipWalk {
  SuccessorCursor cursor;
  bool done = false;
};

// Fills `ids` anew and returns their relationship, or 0 at the end. Failures are raised.
oid_t mob_rel_succs_next(rur_task& task, oid_t oid, RelationshipWalk& walk, OutBuffer<oid_t>& ids);

struct ListEntrySummary {
  oid_t tag;
  uint32_t count;
};

// Describes the entry at `offset`, which starts at 0, and steps past it; none at the end.
sts_status mob_rel_entry_next(rur_task& task, ListRef list, uint32_t& offset,
                              std::optional<ListEntrySummary>& entry);

// Appends the object's relationship section, with every entry inline, from `offset` on to `window`
// until that holds `limit` bytes. `total` is the length of the whole section. A relationship part
// that `located`, a batch of the relationship space, holds is read from there.
sts_status mob_read_rel_succs(rur_task& task, oid_t oid, uint32_t offset,
                              OutBuffer<uint8_t>& window, size_t limit, uint32_t& total,
                              oid_t* class_id = nullptr, rur_located_objects* located = nullptr);

}  // namespace rv
