// The tests and repairs of single objects.

#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/msglog.h"
#include "server/objman/task.h"
#include "server/services/check/consistency_check.h"
#include "server/services/oos/schema.h"
#include "server/store/objects/attributes.h"
#include "server/store/objects/entry_points.h"
#include "server/store/objects/successors.h"
#include "server/store/trees/tree_shape.h"

namespace rv {

struct MetaProperty;

// Of a series of numbers.
struct Tally {
  uint32_t count = 0;
  uint64_t sum = 0;
  uint32_t least = UINT32_MAX;
  uint32_t most = 0;

  void add(uint32_t number) { *this += {1, number, number, number}; }
  void operator+=(const Tally& other) {
    count += other.count;
    sum += other.sum;
    least = std::min(least, other.least);
    most = std::max(most, other.most);
  }
  double average() const { return count == 0 ? 0 : static_cast<double>(sum) / count; }
};

struct CheckStatistics {
  Tally instances;         // by class
  Tally successors;        // by relationship of an object
  Tally part_errors;       // the ids of the objects concerned
  Tally successor_errors;  // likewise, also of successors that do not hold the object in return
  Tally entry_errors;      // likewise, of index and dictionary entries
  uint32_t objects = 0;
  uint32_t successor_repairs = 0;
  uint32_t inverse_repairs = 0;  // links put in step with their inverse
  uint32_t extent_repairs = 0;
  uint32_t part_repairs = 0;
  uint32_t entry_repairs = 0;
  uint32_t relisted = 0;
  uint32_t trees_made = 0;          // indexes and entry-point dictionaries made anew
  uint32_t unreadable_removed = 0;  // objects whose attributes could not be read
  uint32_t reverted = 0;            // objects back at an older version, after a salvage
  uint32_t undone = 0;              // objects changed by transactions whose records were lost
  uint32_t refusals = 0;            // faults found by a check for which a repair would refuse
  // Slot headers of lost pages that are damaged: the id that such a header gives is no object's.
  uint32_t damaged_slots = 0;
  // Unique dictionaries in which objects share a key, among the entry errors: only new values of
  // those objects mend them.
  uint32_t shared_keys = 0;

  uint32_t errors() const {
    return part_errors.count + successor_errors.count + entry_errors.count + damaged_slots;
  }
};

// What all threads of a run read.
struct CheckScope {
  CheckMode mode;
  OOS_SCHEMA schema;
  std::vector<oid_t> relationships;  // ascending

  bool repairs() const { return mode == CheckMode::kRepair; }
  const char* label() const { return repairs() ? "Fix" : "Check"; }
  const char* activity() const { return repairs() ? "repair" : "check"; }
};

// One thread's share of a run. It has a task of its own, which reads the current version except
// during a repair.
class ObjectCheck {
 public:
  // `prefix` tells the lines of a worker from those of the others.
  ObjectCheck(SOMENV& env, const CheckScope& scope, std::string prefix = {});

  rur_task& task() { return *task_; }

  // After a salvage, names each object that the pages given up have put back to an older version,
  // or brought back after its deletion. The pieces of values of several pages that are back at an
  // older version are named with their object by ooschk_object_parts().
  void report_reverted();
  // Names each object that the salvage has undone with a transaction whose every record went with
  // the pages given up (salvage_report.cc).
  void report_undone();

  void ooschk_object_parts(oid_t class_id, oid_t oid);
  void ooschk_object_successors(oid_t class_id, oid_t oid);
  // Commits the repairs that ooschk_object_successors() has left to be done together.
  void flush_repairs();
  // Once every object's successors have been tested: refuses a node of a bag of successors that a
  // salvage has put back to an older version, where the relationship has an inverse and no link
  // of the owner in it is out of step. The commit that wrote the node changed a successor, whose
  // side of the inverse it wrote too, so the older node leaves that link out of step: where none
  // is, the slot's id is damaged and named a node of another bag.
  void refuse_unshown_nodes();
  // Objects of a class that its extent does not list, as when a page of the extent was lost. A
  // repair lists them again when the class is known; true when it did.
  bool relist(oid_t class_id, const std::vector<oid_t>& ids, bool known_class);
  // Finds the entries of every index and entry-point dictionary that name an object which is not
  // there, as those that a repair has removed from their classes; a repair takes out exactly
  // those (key, object) pairs, which would otherwise still give the objects to queries.
  // Before that, it finds the trees that have lost a node, a value list or one of the parts that
  // `lost` names (those of pages that a salvage gave up): a repair makes them anew, and takes
  // their parts out of `lost`, as it takes out the lists kept apart that the scan has reached.
  void check_entries(std::vector<oid_t>& lost);

  // Whether the tree of the class's extent has all its nodes. A repair makes the extent of a class
  // of the application anew when it has not: empty, for relist() to fill (tree_check.cc).
  bool check_extent_structure(oid_t class_id);

  // Runs `read`, and returns its status as a client would know it, raised or not.
  static sts_status attempt(const std::function<sts_status()>& read);
  void report_error(std::string_view test, oid_t oid, sts_status status, oid_t class_id = 0);

  template <class... Args>
  void log(std::string_view format, const Args&... args) const {
    msglog_putmsg(task_->log,
                  sts_format("%s: %s", scope_.label(), prefix_) + sts_format(format, args...));
  }

  CheckStatistics statistics;

 private:
  struct Link {
    oid_t relationship;
    oid_t successor;
  };
  // What the meta-schema says of the inverse of a relationship.
  struct Inverse {
    oid_t id = 0;  // none
    bool ordered = false;
    uint32_t most = UINT32_MAX;  // successors
  };
  // The successors of one object and relationship, sorted, read last.
  struct ReadList {
    oid_t owner = 0;
    oid_t tag = 0;
    std::vector<oid_t> ids;
  };

  // The version of an object that the task sees: its commit time, 0 when there is none, and where
  // it stands among the writes of that commit.
  struct Served {
    ltime time = 0;
    uint32_t sequence = 0;
  };
  // A slot that went with a page, where what is left of its object is an earlier write of the same
  // commit: not a version that was ever committed.
  struct Overwritten {
    SM_PAGE_ID page;
  };

  bool exists(ObjectSpace space, oid_t oid);
  // The commit time of the version that the task sees, 0 when there is none.
  ltime commit_time_seen(ObjectSpace space, oid_t oid);
  // Reaches every piece of a value of the object `oid`, and names the object when one of them is
  // back at an older version. What reaching them meets is returned.
  sts_status reach_pieces(ObjectSpace space, oid_t value, oid_t oid, oid_t class_id);
  sts_status reach_attributes(oid_t oid, oid_t class_id);
  // The objects of the large attribute values that the attribute part names; raises what the read
  // meets.
  std::vector<oid_t> value_objects(oid_t oid);
  Served served(ObjectSpace space, oid_t oid);
  // Reaches the successor lists that the relationship part keeps apart, in bags and overflow lists
  // of their own, as reach_pieces() does. What reaching them meets is returned.
  sts_status reach_lists(oid_t oid, oid_t class_id);
  // The loss of the object when one of its pieces is `among` those that a commit wrote over.
  sts_status find_overwritten(const char* what, oid_t oid, oid_t class_id,
                              std::span<const oid_t> pieces,
                              const std::unordered_map<oid_t, Overwritten>& among);
  // Names the object, once, when one of its pieces is `among` those back at an older version.
  // A version that went with a page, where an older one is left.
  struct LostVersion {
    SM_PAGE_ID page;
    uint32_t offset;  // of the slot's header in the page
    ltime time;       // its commit's, or the largest when the commit's record went too
  };
  bool name_reverted(const char* what, oid_t oid, oid_t class_id, const char* kind,
                     std::span<const oid_t> pieces,
                     const std::unordered_map<oid_t, LostVersion>& among);
  // Refuses a piece that went with a page at a version newer than the one of the value that holds
  // it: the commit that wrote the piece wrote the value's root too, so the slot's id is damaged,
  // and named the piece of another object than the one whose piece went.
  bool refuse_newer_piece(ObjectSpace space, oid_t value, oid_t oid, std::span<const oid_t> pieces);
  // Raises the fault in a repair; a check names it, as one for which a repair would refuse.
  void refuse_damaged_header(const std::string& fault, oid_t oid);
  // Logs why the part of the object is treated as lost, and returns that loss.
  sts_status overwritten(const char* what, oid_t oid, oid_t class_id, oid_t piece,
                         const Overwritten& lost);
  bool is_meta_class(oid_t class_id) const;
  void remove_unreadable(oid_t class_id, oid_t oid, sts_status status);
  void check_relationship_part(oid_t class_id, oid_t oid);
  // `unmatched` receives the successors that do not hold the object in the inverse relationship.
  sts_status find_missing(oid_t oid, const ListEntrySummary& entry, std::vector<Link>& missing,
                          std::vector<Link>& unmatched);
  const Inverse& inverse_of(oid_t relationship);
  // All of them; none when the object has no entry for the tag. Raises what a read meets.
  std::vector<oid_t> read_successors(oid_t owner, oid_t tag);
  bool holds(oid_t owner, oid_t tag, oid_t member);
  void match_inverses(oid_t oid, const std::vector<Link>& links);

  void remove_from_extent(oid_t class_id, oid_t oid);
  void remove_successors(oid_t oid, const std::vector<Link>& links);
  // A key and an object it names; `tag` is the object's class where the tree keeps it.
  struct LostEntry {
    std::vector<uint8_t> key;
    oid_t oid;
    oid_t tag;
  };
  void check_entries_of(oid_t tree, bool entry_points);
  sts_status find_missing_members(oid_t list, std::vector<uint8_t> key,
                                  std::vector<LostEntry>& lost);
  // Calls `visit(class_id, oid)` for each object that a value list holds.
  sts_status for_each_member(oid_t list, const std::function<void(oid_t, oid_t)>& visit);
  void repair(std::string_view what, oid_t oid, const std::function<sts_status()>& change);

  // The structure of a tree (tree_check.cc). False when it is not sound, or has been made anew.
  bool check_structure(oid_t owner, oid_t tree, bool entry_points, std::vector<oid_t>& lost);
  TreeSurvey survey_tree(oid_t tree, bool entry_points);
  // Whether the tree serves a class in `disturbed_classes_`.
  bool serves_disturbed(oid_t owner, bool entry_points);
  void check_index_complete(oid_t index, oid_t tree);
  // Names the keys of the dictionary that are not those that its objects make; a repair makes it
  // anew, unless it is unique and objects share a key.
  void check_entry_points_complete(oid_t attribute, oid_t tree);
  // How the meta-schema says the attribute's keys are made, and the classes that they come from.
  sts_status entry_point_definition(oid_t attribute, EpDefinition& definition,
                                    std::vector<oid_t>& classes);
  // Calls `visit(oid)` for the instances of the class, as a repair leaves its extent: a check
  // passes over an extent that a repair makes anew, and adds the objects that a repair lists again.
  // What a walk of the extent meets is returned.
  sts_status for_each_listed(oid_t class_id, const std::function<void(oid_t)>& visit);
  // Names each object of the index's classes whose entries are not the keys that its value makes.
  // A salvage that named the wrong object for a version that went with a page, because a damaged
  // id named another object of the class, leaves the object that lost the version with the
  // entries of that version: the index tells of it.
  void name_entries_out_of_step(oid_t index, oid_t tree);
  bool reverted_or_named(oid_t oid) const { return named_.contains(oid); }
  void make_index_anew(oid_t index, oid_t old_tree, const TreeSurvey& parts);
  void make_entry_points_anew(oid_t attribute, const TreeSurvey& parts);
  void discard(const TreeSurvey& parts);
  // What the meta-schema says; these raise what they meet.
  oid_t meta_property(const MetaProperty& property);
  std::vector<oid_t> successors_of(oid_t oid, const MetaProperty& relationship);
  StoredValue value_of(oid_t oid, const MetaProperty& attribute, AttributeValue& value);
  bool flag_of(oid_t oid, const MetaProperty& attribute);
  std::string text_of(oid_t oid, const MetaProperty& attribute);
  std::vector<oid_t> with_subclasses(const std::vector<oid_t>& classes);

  const CheckScope& scope_;
  const std::string prefix_;
  const rur_internal_task task_;
  std::vector<uint8_t> image_;
  std::vector<oid_t> successors_;
  std::unordered_map<std::string_view, oid_t> meta_ids_;
  std::unordered_map<oid_t, Inverse> inverses_;
  ReadList last_read_;
  struct PendingLink {
    oid_t oid;
    Link link;
  };
  std::vector<PendingLink> unmatched_;  // links whose inverse is still to be mended
  std::vector<PendingLink> missing_;    // links to objects that are gone, still to be removed
  std::unordered_map<oid_t, LostVersion> reverted_pieces_;  // and where their version went
  // The time of the newest version of each object that went with a page, by space and id.
  static uint64_t lost_key(ObjectSpace space, oid_t oid) {
    return uint64_t{static_cast<uint32_t>(space)} << 32 | oid;
  }
  std::unordered_map<uint64_t, ltime> lost_versions_;
  // A node of a bag of successors that is back at an older version.
  struct RevertedNode {
    oid_t owner;
    oid_t tag;
    oid_t node;
    LostVersion lost;
  };
  std::vector<RevertedNode> reverted_nodes_;
  // The objects and relationships that have a link out of step with its inverse, or to an object
  // that is gone.
  std::set<std::pair<oid_t, oid_t>> out_of_step_;
  std::unordered_set<oid_t> lists_kept_apart_;  // the overflow lists that the scan reached
  // In a check: the classes whose extent a repair makes anew, and by class the objects that a
  // repair lists again.
  std::unordered_set<oid_t> extents_made_anew_;
  std::unordered_map<oid_t, std::vector<oid_t>> listed_again_;
  // Of the objects that a salvage has put back to an older version, brought back or taken away:
  // the indexes and entry-point dictionaries of these classes are made anew by a repair.
  std::unordered_set<oid_t> disturbed_classes_;
  std::unordered_map<oid_t, LostVersion> reverted_values_;  // large attribute values, likewise
  std::unordered_set<oid_t> named_;  // as back at an older version, or from their deletion
  // The objects whose relationships, or part of them, a salvage has put back to an older version
  // or a repair has reset: a link that one of them holds alone may be one that the other side's
  // newer version has taken away.
  std::unordered_set<oid_t> older_links_;
  // By the id of the object, of a large attribute value in the attribute space, or of a piece of a
  // value of several pages or a node of a bag.
  std::unordered_map<oid_t, Overwritten> overwritten_attributes_;
  std::unordered_map<oid_t, Overwritten> overwritten_relationships_;
  std::unordered_map<oid_t, Overwritten> overwritten_values_;
  std::unordered_map<oid_t, Overwritten> overwritten_pieces_;
};

}  // namespace rv
