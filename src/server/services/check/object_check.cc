/*
 * Tests the stored pieces of one managed object at a time, then its links, then the trees of
 * indexes and entry points, and in a repair mends what it finds, each change in a transaction of
 * its own. What a salvage gave up is the evidence: report_reverted() turns the slot headers into
 * maps by id, so it has to run before the scans that look pieces up there. The scan of parts and
 * the scan of successors then leave notes for later steps, among them which objects hold older
 * links, which bag nodes await proof and which relationships are out of step. Links to mend are
 * queued and written by flush_repairs(), which also has to run after the last object of a scan.
 * Reads mostly go through attempt(), which makes a status of a raised error, so that one bad
 * object does not end the run.
 */
#include "server/services/check/object_check.h"

#include <array>
#include <limits>
#include <optional>
#include <stdexcept>
#include <unordered_set>

#include "server/objman/environment.h"
#include "server/objman/object_access.h"
#include "server/objman/object_manager.h"
#include "server/objman/transaction.h"
#include "server/services/base/base_services.h"
#include "server/services/environment/internal_transaction.h"
#include "server/store/objects/attributes.h"
#include "server/store/objects/entry_points.h"
#include "server/store/objects/list_object.h"
#include "server/store/objects/support.h"
#include "server/store/trees/bag.h"
#include "server/store/trees/dictionary.h"
#include "server/store/trees/tree.h"
#include "server/store/values/object_value.h"

namespace rv {
namespace {

// A missing piece or a root that is not one is what a lost page leaves.
bool is_loss(sts_status status) {
  // overwritten() and reach_lists() return the rvs code themselves, while attempt() returns what
  // rur_status_map() makes of a failure, so codes of both families are accepted.
  return status == sts::rvs::OBJNOTFOUND || status == sts::rur::OBJNOTFOUND ||
         status == sts::rur::INVOBJECT;
}

// A list whose pieces are there but do not fit together cannot be read either.
bool is_unreadable_list(sts_status status) {
  // Wider than is_loss() because the remedy is milder: a relationship part can be reset and its
  // links given back by the inverses, whereas attributes that fail with one of these two further
  // codes are reported and the object is kept.
  return is_loss(status) || status == sts::ss::BADFORMAT || status == sts::rvs::INVMOB;
}

// Size of one window on a relationship part. A longer part is read in several windows, so this
// bounds the memory and not the parts that can be checked.
constexpr size_t kImageBytes = 64 * 1024;
// A longer list takes several turns of the cursor: 40000 successors need at least three reads.
constexpr size_t kSuccessorsPerRead = 16300;
// Affects the log alone: a list of 3000 successors passes silently, one of 3001 is named.
constexpr uint32_t kLargeRelationship = 3000;
constexpr size_t kRepairBatch = 1000;  // links mended in one transaction

}  // namespace

// The buffer successors_ is shared by find_missing(), read_successors() and for_each_member(). A
// read nested in the loop of another would overwrite ids not yet handled, so such a loop has to
// gather its ids first.
ObjectCheck::ObjectCheck(SOMENV& env, const CheckScope& scope, std::string prefix)
    : scope_(scope),
      prefix_(std::move(prefix)),
      task_(env),
      image_(kImageBytes),
      successors_(kSuccessorsPerRead) {
  // A read version is open from here on. repair() counts on that: it ends the version before its
  // transaction and begins another after the commit.
  rur_task_version_begin(*task_, 0);
}

// Makes one status of both ways to fail, a returned status and a raised sts_error. Other
// exceptions pass through, which refuse_damaged_header() relies on to stop a repair with its
// std::runtime_error.
sts_status ObjectCheck::attempt(const std::function<sts_status()>& read) {
  sts_status status = sts::OK;
  try {
    status = read();
  } catch (const sts_error& error) {
    status = error.status();
  }
  return succeeded(status) ? status : rur_status_map(status, false);
}

// A class id of 0 leaves the class out of the message. The id is counted in part_errors whatever
// the test was, a failed repair or an unreadable index included; successor_errors and entry_errors
// are filled where single links and entries are found wrong.
void ObjectCheck::report_error(std::string_view test, oid_t oid, sts_status status,
                               oid_t class_id) {
  const std::string origin = class_id == 0 ? "" : sts_format(" from class '0x%x'", class_id);
  msglog_putmsg(task_->log,
                sts_format("Check: Error in check %s for id '0x%x'%s with code 0x%08x: %s", test,
                           oid, origin, status, sts_msg(status)));
  statistics.part_errors.add(oid);
}

bool ObjectCheck::exists(ObjectSpace space, oid_t oid) {
  return rur_obj_exists(*task_, space, oid);
}

bool ObjectCheck::is_meta_class(oid_t class_id) const {
  return std::ranges::find(scope_.schema.meta_classes, class_id) !=
         scope_.schema.meta_classes.end();
}

// An object that cannot be pinned gives an empty result instead of an error; refuse_newer_piece()
// takes a time of 0 to mean that there is nothing to compare with.
ObjectCheck::Served ObjectCheck::served(ObjectSpace space, oid_t oid) {
  const uint8_t* object = nullptr;
  if (failed(attempt([&] { return rur_obj_pin_try(*task_, space, oid, object); }))) return {};
  // Has to live until the result is made, since both the time and the sequence are read from the
  // pinned bytes.
  const ReadPin pin(*task_, object);
  return {rur_obj_commit_time(*task_, object), obj_header(object).sequence()};
}

// Compares each slot that went with a page with what is left of the same object. A managed object
// that is back at an older version is named at once. A piece is only noted, because its id does
// not tell whose it is; the scan of parts finds that out when it reaches the piece from its owner.
void ObjectCheck::report_reverted() {
  const std::vector<SM_CTX::SalvagedSlot>& slots = task_->env.sm.salvaged_slots;
  // A commit whose record went with a page is no longer known to have happened, and neither are
  // its versions.
  std::unordered_set<tid_t> lost_commits;
  // A pass of its own, since the record of a commit may stand behind the versions that it wrote in
  // the list of slots.
  for (const SM_CTX::SalvagedSlot& slot : slots) {
    if (slot.class_id == slot_class::kTransaction) lost_commits.insert(slot.oid);
  }
  for (const SM_CTX::SalvagedSlot& slot : slots) {
    const oid_t kind = slot.class_id;
    const bool part = kind == kOosMobClass || kind == kOosRelPartClass;
    // Of a value of several pages, a large attribute value, a successor list kept apart, or a
    // bag's node.
    const bool piece = kind == slot_class::kValueFragment || kind == slot_class::kValueNode ||
                       kind == kOosAttValueClass || kind == kOosEpClass ||
                       slot_class::is_list_node(kind);
    if (!part && !piece) continue;
    const ObjectSpace space = rur_obj_space_of(kind);
    // A stamped slot carries its commit time. Otherwise its version is a transaction id, whose
    // time is looked up, with 0 for no known commit.
    ltime lost = slot.stamped ? slot.version : tm_tran_ltime(task_->env.tm, slot.version);
    // A lost commit record shows that the transaction did commit, but not when, so its versions
    // get the highest time and count as newer than whatever is left. A slot whose time is still 0
    // after this has no known commit behind it and is passed over.
    if (lost == 0 && lost_commits.contains(slot.version)) lost = std::numeric_limits<ltime>::max();
    if (lost == 0) continue;
    // Noted before the tests below, so that refuse_newer_piece() also learns of versions whose
    // object is gone or whose loss turns out harmless. Several slots may name one object, hence
    // the maximum.
    ltime& newest_lost = lost_versions_[lost_key(space, slot.oid)];
    newest_lost = std::max(newest_lost, lost);
    if (!exists(space, slot.oid)) continue;
    const Served left = served(space, slot.oid);
    if (left.time == lost) {
      // A commit that wrote the object twice, in two slots, and lost the later: what is left is
      // what the commit wrote over.
      if (left.sequence < slot.sequence) {
        // One map for each kind, as the same id names both the attributes and the relationships of
        // an object, and a loss in one says nothing of the other.
        auto& overwritten = kind == kOosMobClass        ? overwritten_attributes_
                            : kind == kOosRelPartClass  ? overwritten_relationships_
                            : kind == kOosAttValueClass ? overwritten_values_
                                                        : overwritten_pieces_;
        overwritten.emplace(slot.oid, Overwritten{slot.page});
      }
      continue;
    }
    const ltime now = left.time;
    // The page held only an outdated version. With a version of time 100 on the page, an object
    // left at time 120 has lost nothing, while one left at time 80 is back at an older state.
    if (now > lost) continue;
    const char* change = slot.deletion ? "deletion" : "version";
    const std::string loss =
        lost == std::numeric_limits<ltime>::max()
            ? sts_format("a newer %s went with page %08X, with the record of its commit", change,
                         slot.page)
            : sts_format("its %s of time %u went with page %08X", change, lost, slot.page);
    // The deletion of an object's attributes is kept under the class of large values.
    const bool of_attributes =
        kind == kOosAttValueClass && slot.deletion &&
        succeeded(attempt([&] { return oos_check_instance(*task_, slot.oid); }));
    // Kept by id until reach_attributes(), reach_lists() or reach_pieces() meets the piece and can
    // name the object that it belongs to.
    if (piece && !of_attributes) {
      (kind == kOosAttValueClass ? reverted_values_ : reverted_pieces_)
          .emplace(slot.oid, LostVersion{slot.page, slot.offset, lost});
      continue;
    }
    // Has to come before the test of named_: an object may have been named for its attributes
    // already, and flush_repairs() must still know that its links are old. The log and the count
    // below take each object once, however many of its slots were lost.
    if (kind == kOosRelPartClass) older_links_.insert(slot.oid);
    if (!named_.insert(slot.oid).second) continue;
    oid_t class_id = 0;
    attempt([&] { return oos_check_instance(*task_, slot.oid, &class_id); });
    log("Object '0x%x' of class '0x%x' is back at its version of time %u: %s", slot.oid, class_id,
        now, loss);
    disturbed_classes_.insert(class_id);
    ++statistics.reverted;
  }
}

// The status is one that is_loss() accepts, so a half-written commit is handled like a missing
// piece: a repair removes the object or resets its relationships instead of keeping the earlier
// write.
sts_status ObjectCheck::overwritten(const char* what, oid_t oid, oid_t class_id, oid_t piece,
                                    const Overwritten& lost) {
  log("Object '0x%x' of class '0x%x' has lost its %s: the last write of its last commit to '0x%x' "
      "went with page %08X, and what is left of that is an earlier write of the same commit",
      oid, class_id, what, piece, lost.page);
  return sts::rvs::OBJNOTFOUND;
}

// One hit is enough to give up the whole value, so the search ends there. No pieces, or none in
// the map, gives OK.
sts_status ObjectCheck::find_overwritten(const char* what, oid_t oid, oid_t class_id,
                                         std::span<const oid_t> pieces,
                                         const std::unordered_map<oid_t, Overwritten>& among) {
  for (const oid_t piece : pieces) {
    if (const auto found = among.find(piece); found != among.end()) {
      return overwritten(what, oid, class_id, piece, found->second);
    }
  }
  return sts::OK;
}

// Unlike find_overwritten(), a hit here is no failure: the object stays as it is and is logged and
// counted, once for each call. The result lets the callers that deal with relationships mark the
// object in older_links_.
bool ObjectCheck::name_reverted(const char* what, oid_t oid, oid_t class_id, const char* kind,
                                std::span<const oid_t> pieces,
                                const std::unordered_map<oid_t, LostVersion>& among) {
  for (const oid_t piece : pieces) {
    const auto found = among.find(piece);
    if (found == among.end()) continue;
    log("Object '0x%x' of class '0x%x' has part of its %s back at an older version: a newer "
        "version of its %s '0x%x' went with page %08X",
        oid, class_id, what, kind, piece, found->second.page);
    ++statistics.reverted;
    return true;
  }
  return false;
}

// Comes back to the caller only in a check, where the fault is counted both as an error and as a
// refusal. In a repair it throws before anything more is changed.
void ObjectCheck::refuse_damaged_header(const std::string& fault, oid_t oid) {
  if (scope_.repairs()) throw std::runtime_error(fault + ": restore the database from a backup");
  log("Error, %s: a repair would refuse to run", fault);
  statistics.part_errors.add(oid);
  ++statistics.refusals;
}

// Weighs the time of a lost piece against that of the root of its value. A piece lost at time 100
// fits a root of time 100 or 120, but not one of time 90, unless the root too lost a version of
// time 100 or later. The result is true only in a check, as a repair has thrown by then.
bool ObjectCheck::refuse_newer_piece(ObjectSpace space, oid_t value, oid_t oid,
                                     std::span<const oid_t> pieces) {
  for (const oid_t piece : pieces) {
    const auto found = reverted_pieces_.find(piece);
    if (found == reverted_pieces_.end()) continue;
    const LostVersion& lost = found->second;
    // Where the commit's record went too, the value's root went back with it.
    if (lost.time == std::numeric_limits<ltime>::max()) continue;
    const ltime root = served(space, value).time;
    if (root == 0 || root >= lost.time) continue;
    // The root's own newer version may have gone with a page as well.
    if (const auto root_lost = lost_versions_.find(lost_key(space, value));
        root_lost != lost_versions_.end() && root_lost->second >= lost.time) {
      continue;
    }
    const std::string whose = value == oid ? "the object's own"
                              : space == ObjectSpace::kGeneral
                                  ? sts_format("that of its list kept apart '0x%x'", value)
                                  : sts_format("that of its value '0x%x'", value);
    refuse_damaged_header(
        sts_format("Page %08X held a slot, at offset %u, whose header names piece '0x%x' of object "
                   "'0x%x' at a version newer than %s, of time %u: the header is damaged, so the "
                   "piece that went with the page is not known",
                   lost.page, lost.offset, piece, oid, whose, root),
        oid);
    return true;
  }
  return false;
}

// Passes judgement on the bag nodes that reach_lists() set aside. A node that did go back leaves
// its owner and a successor in disagreement, which ooschk_object_successors() notes in
// out_of_step_. Run before that scan has covered the objects on both sides, this would condemn
// sound headers. Nodes and notes are both held by this one ObjectCheck, which suffices because
// ooschk_run() uses a single thread after a salvage.
void ObjectCheck::refuse_unshown_nodes() {
  for (const RevertedNode& node : reverted_nodes_) {
    const oid_t inverse = inverse_of(node.tag).id;
    // Without an inverse there is no second side to compare with, so the node is not judged.
    if (inverse == 0 || out_of_step_.contains({node.owner, node.tag})) continue;
    refuse_damaged_header(
        sts_format("Page %08X held a slot, at offset %u, whose header names node '0x%x' of the "
                   "successors of object '0x%x' in relationship '0x%x' at a version that no "
                   "successor's side of the inverse relationship '0x%x' shows: the header is "
                   "damaged, so the piece that went with the page is not known",
                   node.lost.page, node.lost.offset, node.node, node.owner, node.tag, inverse),
        node.owner);
  }
}

// Finds the pieces of one stored value, and what the salvage says of them. `value` equals `oid`
// for the object's own parts and differs for a large value or a list kept apart; the messages name
// `oid` either way.
sts_status ObjectCheck::reach_pieces(ObjectSpace space, oid_t value, oid_t oid, oid_t class_id) {
  const char* what = space == ObjectSpace::kAttributes ? "attributes" : "relationships";
  std::vector<oid_t> pieces;
  // The root of a list kept apart is a piece of the object too.
  if (space == ObjectSpace::kGeneral) pieces.push_back(value);
  // Held apart from `pieces`, since refuse_newer_piece() measures them against the root, and the
  // root cannot be measured against itself.
  std::vector<oid_t> below;
  // A failure here is held back until the end, so that an overwritten piece among those found is
  // named first.
  const sts_status status = attempt([&] { return objval_pieces(*task_, space, value, below); });
  pieces.insert(pieces.end(), below.begin(), below.end());
  if (const sts_status lost = find_overwritten(what, oid, class_id, pieces, overwritten_pieces_);
      failed(lost)) {
    return lost;
  }
  // Every change of a value of several pages writes its root, a list kept apart's too.
  if (refuse_newer_piece(space, value, oid, below)) return sts::OK;
  // An older piece of the attributes says nothing about links, so only the other two spaces mark
  // the object for flush_repairs().
  if (name_reverted(what, oid, class_id, "piece", pieces, reverted_pieces_) &&
      space != ObjectSpace::kAttributes) {
    older_links_.insert(oid);
  }
  return status;
}

// `offset` keeps the place of the walk and an id of 0 ends it. When the walk raises, the vector of
// the caller stays as it was, which remove_unreadable() relies on.
std::vector<oid_t> ObjectCheck::value_objects(oid_t oid) {
  std::vector<oid_t> values;
  uint32_t offset = 0;
  while (const oid_t value = mob_valobj_next(*task_, oid, offset)) values.push_back(value);
  return values;
}

// The attribute part, and every large attribute value that it keeps in an object of its own.
sts_status ObjectCheck::reach_attributes(oid_t oid, oid_t class_id) {
  constexpr ObjectSpace kSpace = ObjectSpace::kAttributes;
  if (const auto found = overwritten_attributes_.find(oid);
      found != overwritten_attributes_.end()) {
    return overwritten("attributes", oid, class_id, oid, found->second);
  }
  // The part has to be reached in full before it is walked for the ids of its large values.
  sts_status status = reach_pieces(kSpace, oid, oid, class_id);
  std::vector<oid_t> values;
  if (succeeded(status))
    status = attempt([&] {
      values = value_objects(oid);
      return sts::OK;
    });
  if (succeeded(status)) {
    status = find_overwritten("attributes", oid, class_id, values, overwritten_values_);
  }
  if (succeeded(status))
    name_reverted("attributes", oid, class_id, "value", values, reverted_values_);
  // The first value that fails decides the result; a value that is not there at all counts as
  // lost.
  for (const oid_t value : values) {
    if (failed(status)) break;
    status =
        exists(kSpace, value) ? reach_pieces(kSpace, value, oid, class_id) : sts::rvs::OBJNOTFOUND;
  }
  return status;
}

// Successors kept in the part itself need no work here. This follows the two forms that keep them
// elsewhere, a list kept apart and a bag, each through the id of its holder.
sts_status ObjectCheck::reach_lists(oid_t oid, oid_t class_id) {
  struct Holder {
    SuccessorForm form;
    oid_t id;
    oid_t tag;
  };
  // Filled by a complete walk before the first holder is followed, so the walk of the open list is
  // not mixed with reads of other objects.
  std::vector<Holder> holders;
  sts_status status = attempt([&] {
    ListObject list(*task_, mob_relref_make(oid));
    raise_on_failure(list.open());
    for (std::optional<ListEntry> entry = list.first(); entry;
         entry = list.entry_at(entry->end())) {
      if (entry->form() == SuccessorForm::kBag || entry->form() == SuccessorForm::kOverflow) {
        holders.push_back({entry->form(), entry->holder, entry->tag()});
      }
    }
    return sts::OK;
  });
  for (const auto& [form, holder, tag] : holders) {
    if (failed(status)) break;
    if (!exists(ObjectSpace::kGeneral, holder)) return sts::rvs::OBJNOTFOUND;
    if (form == SuccessorForm::kOverflow) {
      // Noted before its pieces are reached, so that check_entries() also recognises a list that
      // proves to be damaged.
      lists_kept_apart_.insert(holder);
      status = reach_pieces(ObjectSpace::kGeneral, holder, oid, class_id);
      continue;
    }
    TreeSurvey bag;
    status = attempt([&] {
      bag = mir_bag_survey(*task_, holder);
      return sts::OK;
    });
    if (failed(status)) break;
    // A bag with a gap gets the same status as a missing holder, which lets a repair reset the
    // relationships.
    if (!bag.is_whole()) return sts::rvs::OBJNOTFOUND;
    bag.nodes.push_back(holder);
    // A bag's node is written alone, so no other node dates it: the successor's side of the
    // inverse shows what the commit changed (refuse_unshown_nodes).
    for (const oid_t node : bag.nodes) {
      const auto found = reverted_pieces_.find(node);
      if (found == reverted_pieces_.end()) continue;
      // The highest time marks a commit whose record went too; such a node is not put to the
      // proof. The others wait for refuse_unshown_nodes().
      if (found->second.time != std::numeric_limits<ltime>::max()) {
        reverted_nodes_.push_back({oid, tag, node, found->second});
      }
      break;
    }
    status = find_overwritten("relationships", oid, class_id, bag.nodes, overwritten_pieces_);
    if (succeeded(status) &&
        name_reverted("relationships", oid, class_id, "piece", bag.nodes, reverted_pieces_)) {
      older_links_.insert(oid);
    }
  }
  return status;
}

// A value that has lost a piece cannot be read whole, so no client could read the object: it goes,
// as one whose page was lost does, and the scan of relationships and entries takes it out of the
// others. The meta-schema's own objects cannot go.
void ObjectCheck::remove_unreadable(oid_t class_id, oid_t oid, sts_status status) {
  log("Removing object '0x%x' of class '0x%x', whose attributes cannot be read (code 0x%08x)", oid,
      class_id, status);
  // The relationships, the large values, the attributes and the entry in the extent go in one
  // transaction, so no commit leaves the class listing an object whose attributes are gone.
  repair("remove unreadable object", oid, [&] {
    if (exists(ObjectSpace::kRelationships, oid)) {
      std::vector<oid_t> pieces;
      // Lists kept apart can be purged only while the part that names them can still be walked.
      // Otherwise the part alone is reset.
      if (succeeded(attempt(
              [&] { return objval_pieces(*task_, ObjectSpace::kRelationships, oid, pieces); }))) {
        raise_on_failure(objval_purge_owned(*task_, mob_relref_make(oid)));
      }
      raise_on_failure(objval_reset(*task_, ObjectSpace::kRelationships, oid));
    }
    // What is left of its large values goes with it, as far as its attributes still name them.
    std::vector<oid_t> values;
    // Has to be read before the attributes are reset further down, since they name the values. A
    // failure leaves the list empty and the removal goes on.
    attempt([&] {
      values = value_objects(oid);
      return sts::OK;
    });
    for (const oid_t value : values) {
      if (exists(ObjectSpace::kAttributes, value)) {
        raise_on_failure(objval_reset(*task_, ObjectSpace::kAttributes, value));
      }
    }
    raise_on_failure(objval_reset(*task_, ObjectSpace::kAttributes, oid));
    oid_t extent = 0;
    oid_t bag = 0;
    raise_on_failure(oos_class_extent_lookup(*task_, scope_.schema, class_id, extent));
    raise_on_failure(base_bag_root(*task_, extent, bag));
    return mir_bag_delete(*task_, bag, oid);
  });
  ++statistics.unreadable_removed;
}

// First scan of an object: its attributes, its class, then its relationships. In a repair, an
// object without attributes, or one that has lost a piece of them, is taken out here and its
// relationships are not looked at.
void ObjectCheck::ooschk_object_parts(oid_t class_id, oid_t oid) {
  ++statistics.objects;
  if (!exists(ObjectSpace::kAttributes, oid)) {
    // Only the extent is mended here. Links that others hold to the id come up as missing in the
    // scan of successors.
    if (scope_.repairs()) return remove_from_extent(class_id, oid);
    return report_error("object attributes part", oid, sts::rvs::OBJNOTFOUND);
  }
  if (const sts_status reached = reach_attributes(oid, class_id); failed(reached)) {
    // Objects of the meta-schema, and failures other than a loss, are reported even in a repair,
    // and the remaining tests still run.
    if (scope_.repairs() && is_loss(reached) && !is_meta_class(class_id)) {
      return remove_unreadable(class_id, oid, reached);
    }
    report_error("read object attributes", oid, reached, class_id);
  }
  const sts_status status = attempt([&] { return oos_check_instance(*task_, oid); });
  if (failed(status)) report_error("object class", oid, status);
  check_relationship_part(class_id, oid);
}

void ObjectCheck::check_relationship_part(oid_t class_id, oid_t oid) {
  constexpr ObjectSpace kSpace = ObjectSpace::kRelationships;
  // A part without successors, in the form that both the creation and the reset below write.
  const std::array<uint32_t, 3> empty_part = {class_id, kRelationshipTag, 0};

  if (!exists(kSpace, oid)) {
    if (!scope_.repairs()) {
      return report_error("object relationships part", oid, sts::rvs::OBJNOTFOUND, class_id);
    }
    log("Creating missing relationship part for id '0x%x' from class '0x%x'", oid, class_id);
    // The new part is empty because its content was lost, not because the links were removed.
    // Unmarked, it would pass for the newer side in flush_repairs(), and a partner that is itself
    // back at an older version would lose its link instead of having it given back.
    older_links_.insert(oid);
    repair("make object relationships", oid, [&] {
      return objval_write(*task_, kSpace, kOosRelPartClass, oid, element_bytes(empty_part));
    });
    ++statistics.part_repairs;
    return;
  }

  // The pieces of the part and of the lists that it keeps apart are reached before the part is
  // read, window by window, with every list in it.
  sts_status status = sts::OK;
  if (const auto found = overwritten_relationships_.find(oid);
      found != overwritten_relationships_.end()) {
    status = overwritten("relationships", oid, class_id, oid, found->second);
  }
  if (succeeded(status)) status = reach_pieces(kSpace, oid, oid, class_id);
  if (succeeded(status)) status = reach_lists(oid, class_id);
  if (succeeded(status)) {
    status = attempt([&] {
      uint32_t total = 0;
      // Reading the part to its end is the test, and the bytes are not used. If each window is
      // filled, a part of 150000 bytes takes three, ending at 65536, 131072 and 150000. An empty
      // window ends the loop too, so a read that makes no progress cannot spin.
      for (uint32_t offset = 0;;) {
        OutBuffer<uint8_t> window(image_);
        raise_on_failure(mob_read_rel_succs(*task_, oid, offset, window, image_.size(), total));
        offset += static_cast<uint32_t>(window.size());
        if (offset >= total || window.empty()) return sts::OK;
      }
    });
  }
  if (succeeded(status)) return;
  // A reset discards what the part holds, so it is kept for a loss or for pieces that do not fit
  // together. Other failures are reported and the part is left alone.
  if (!scope_.repairs() || !is_unreadable_list(status)) {
    return report_error("read object relationships", oid, status);
  }
  // The successors that hold the object in return are given it back by their own scan.
  log("Resetting relationship part for id '0x%x' from class '0x%x'", oid, class_id);
  // Marked for the same reason as a part made anew: what it no longer holds proves nothing about
  // what was committed.
  older_links_.insert(oid);
  repair("reset object relationships", oid,
         [&] { return objval_reset(*task_, kSpace, oid, element_bytes(empty_part)); });
  ++statistics.part_repairs;
}

// Second scan of an object. It judges a successor by whether its attributes exist, so a repair has
// to have finished the scan of parts, which removes objects, for the classes concerned.
void ObjectCheck::ooschk_object_successors(oid_t class_id, oid_t oid) {
  if (!exists(ObjectSpace::kAttributes, oid)) {
    // A repair has taken it out of its class already.
    if (scope_.repairs()) return;
    return report_error("object successors", oid, sts::rvs::OBJNOTFOUND);
  }

  // Both lists are gathered over the whole part before anything is changed, because a repair
  // rewrites the very lists that the loop walks.
  std::vector<Link> missing;
  std::vector<Link> unmatched;
  std::optional<ListEntrySummary> entry;
  for (uint32_t offset = 0;;) {
    sts_status status =
        attempt([&] { return mob_rel_entry_next(*task_, mob_relref_make(oid), offset, entry); });
    if (failed(status)) report_error("object successors in relationship part", oid, status);
    // After a failure the place of the next entry is not known, so the walk ends. What was found
    // up to then is still handled below.
    if (failed(status) || !entry) break;
    // Entries under other tags are passed over. The binary search needs ascending ids, which
    // Pass::read_extent() ensures by stopping at the first id out of order.
    if (!std::ranges::binary_search(scope_.relationships, entry->tag)) continue;

    status = attempt([&] { return find_missing(oid, *entry, missing, unmatched); });
    if (failed(status)) {
      report_error("read object successors", oid, status);
      break;
    }
  }

  // Noted before any repair makes the difference disappear, as refuse_unshown_nodes() needs it
  // later. An unmatched link is noted for both ends, since either may be the one whose node went
  // back.
  for (const Link& link : missing) out_of_step_.insert({oid, link.relationship});
  for (const Link& link : unmatched) {
    out_of_step_.insert({oid, link.relationship});
    out_of_step_.insert({link.successor, inverse_of(link.relationship).id});
  }
  for (const Link& link : missing) {
    log("%s missing successor '0x%x' in relationship '0x%x' for id '0x%x' from class '0x%x'",
        scope_.repairs() ? "Removing" : "Error,", link.successor, link.relationship, oid, class_id);
    if (!scope_.repairs()) statistics.successor_errors.add(oid);
  }
  // Links are only queued here and in match_inverses(). They are written once a batch is full, or
  // by the flush at the end of the class.
  if (scope_.repairs() && !missing.empty()) remove_successors(oid, missing);
  if (!scope_.repairs()) {
    for (const Link& link : unmatched) {
      log("Error, successor '0x%x' in relationship '0x%x' for id '0x%x' from class '0x%x' does not "
          "hold it in the inverse relationship '0x%x'",
          link.successor, link.relationship, oid, class_id, inverse_of(link.relationship).id);
      statistics.successor_errors.add(oid);
    }
  } else if (!unmatched.empty()) {
    match_inverses(oid, unmatched);
  }
}

// Sorts the successors of one relationship: those without attributes go to `missing`, those that
// do not hold `oid` in return to `unmatched`. Both are appended to, so the caller gathers the
// results of several relationships.
sts_status ObjectCheck::find_missing(oid_t oid, const ListEntrySummary& entry,
                                     std::vector<Link>& missing, std::vector<Link>& unmatched) {
  statistics.successors.add(entry.count);
  if (entry.count > kLargeRelationship) {
    log("Scaning large relationship '0x%x' on id '0x%x' (%d successors)", entry.tag, oid,
        entry.count);
  }
  // With no inverse, 0, only the existence of the successors is tested.
  const oid_t inverse = inverse_of(entry.tag).id;
  std::vector<oid_t> present;
  SuccessorCursor cursor{};
  do {
    OutBuffer<oid_t> ids(successors_);
    const sts_status status =
        mob_read_tagged_succs(*task_, mob_relref_make(oid), cursor, {&entry.tag, 1}, ids);
    if (failed(status)) return status;
    for (const oid_t successor : Ids(successors_).first(ids.size())) {
      if (!exists(ObjectSpace::kAttributes, successor)) {
        missing.push_back({entry.tag, successor});
      } else if (inverse != 0) {
        present.push_back(successor);
      }
    }
  } while (cursor.left != 0);
  // Read apart from the walk above, which reads from the task's buffer too.
  for (const oid_t successor : present) {
    // Raises when the list of the successor cannot be read. The attempt() around this method then
    // makes it an error of `oid`.
    if (!holds(successor, inverse, oid)) unmatched.push_back({entry.tag, successor});
  }
  return sts::OK;
}

std::vector<oid_t> ObjectCheck::read_successors(oid_t owner, oid_t tag) {
  std::vector<oid_t> all;
  SuccessorCursor cursor{};
  do {
    OutBuffer<oid_t> ids(successors_);
    const sts_status status =
        mob_read_tagged_succs(*task_, mob_relref_make(owner), cursor, {&tag, 1}, ids);
    // An owner without this relationship simply has no successors. Treated as a failure, it would
    // hide the one-sided links that the scan is looking for.
    if (status == sts::rvs::NOSUCHREL) break;
    raise_on_failure(status);
    const Ids read = Ids(successors_).first(ids.size());
    all.insert(all.end(), read.begin(), read.end());
  } while (cursor.left != 0);
  return all;
}

// Keeps the last list read, sorted, so that further questions about the same owner and
// relationship cost a binary search. When 5000 objects scanned in turn each have X as their one
// successor in a relationship, the list of X is read once. The kept list has to be dropped after a
// change to links, as flush_repairs() does.
bool ObjectCheck::holds(oid_t owner, oid_t tag, oid_t member) {
  if (last_read_.owner != owner || last_read_.tag != tag) {
    last_read_ = {owner, tag, read_successors(owner, tag)};
    std::ranges::sort(last_read_.ids);
  }
  return std::ranges::binary_search(last_read_.ids, member);
}

// Each link that survives on one side only is given its other side again, unless the inverse
// relationship is full, or the side that holds it is back at an older version while the other is
// not: then the other side is the one that stands, and the link is taken away. Where both sides
// are older, which of them is newer cannot be told: the link is given back, and both are named. The
// links of many objects are mended in one transaction, as when a list of thousands of successors
// has been reset: each of them is a link of its own, which no other repair of the batch reads.
void ObjectCheck::match_inverses(oid_t oid, const std::vector<Link>& links) {
  for (const Link& link : links) unmatched_.push_back({oid, link});
  statistics.inverse_repairs += static_cast<uint32_t>(links.size());
  // Tested after all links of an object are queued, so a batch can be larger than the limit: with
  // 999 waiting, an object with 5000 links makes a transaction of 5999.
  if (unmatched_.size() >= kRepairBatch) flush_repairs();
}

// Dead links go before inverses are matched, so that an id that no longer exists does not take up
// room when the inverse is compared with its limit. Each queue has its own transaction, and empty
// queues cost none.
void ObjectCheck::flush_repairs() {
  // Only the schema knows whether the order matters, so it is kept.
  const auto take_out = [&](oid_t oid, const Link& link) {
    raise_on_failure(mob_succs_remove(*task_, mob_relref_make(oid), link.relationship,
                                      {&link.successor, 1}, {.ordered = true, .tolerate = true}));
  };
  if (!missing_.empty()) {
    // The id serves the error message only: the first object stands for the whole batch.
    repair("remove object successors", missing_.front().oid, [&] {
      for (const auto& [oid, link] : missing_) {
        take_out(oid, link);
      }
      return sts::OK;
    });
    missing_.clear();
    // The list that holds() kept may be one that was just changed.
    last_read_ = {};
  }
  if (unmatched_.empty()) return;
  repair("match inverse relationships", unmatched_.front().oid, [&] {
    for (const auto& [oid, link] : unmatched_) {
      const Inverse& inverse = inverse_of(link.relationship);
      // Example: A is back at time 80 and names B, whose list of time 100 does not hold A, so the
      // link of A goes. If B is the older one instead, A is added to B.
      const bool held_by_older = older_links_.contains(oid);
      const bool other_older = older_links_.contains(link.successor);
      if (held_by_older && !other_older) {
        log("Removing successor '0x%x' in relationship '0x%x' for id '0x%x', whose relationships "
            "are back at an older version: its successor's newer version does not hold it in the "
            "inverse relationship '0x%x'",
            link.successor, link.relationship, oid, inverse.id);
        take_out(oid, link);
        continue;
      }
      if (held_by_older) {
        log("Objects '0x%x' and '0x%x' both have relationships back at an older version, and "
            "which of them last changed the link between them in relationship '0x%x' cannot be "
            "told: the link is kept, and both objects may differ from what was committed",
            oid, link.successor, link.relationship);
      }
      // Stays 0 when the successor has no such relationship yet. It is read again for each link
      // because earlier links of the batch may have used up the room: with a limit of 1 and two
      // objects naming X, the first is added to X and the second loses its link.
      uint32_t count = 0;
      const sts_status counted =
          mob_rel_count(*task_, mob_relref_make(link.successor), inverse.id, count);
      if (failed(counted) && counted != sts::rvs::NOSUCHREL) return counted;
      if (count < inverse.most) {
        log("Adding id '0x%x' to the inverse relationship '0x%x' of its successor '0x%x'", oid,
            inverse.id, link.successor);
        raise_on_failure(
            mob_succs_insert(*task_, mob_relref_make(link.successor), inverse.id, {&oid, 1},
                             {.ordered = inverse.ordered, .duplicates = DuplicateMode::kSkip}));
      } else {
        log("Removing successor '0x%x' in relationship '0x%x' for id '0x%x', whose inverse "
            "relationship '0x%x' is full",
            link.successor, link.relationship, oid, inverse.id);
        take_out(oid, link);
      }
    }
    return sts::OK;
  });
  unmatched_.clear();
  last_read_ = {};
}

// For an object whose attributes are already gone, so only the entry in the extent is left to
// delete. The count also tells Pass::check_classes() that a class itself went and that its lists
// are out of date.
void ObjectCheck::remove_from_extent(oid_t class_id, oid_t oid) {
  log("Removing missing id '0x%x' from class '0x%x'", oid, class_id);
  repair("remove object from class", oid, [&] {
    oid_t extent = 0;
    oid_t bag = 0;
    raise_on_failure(oos_class_extent_lookup(*task_, scope_.schema, class_id, extent));
    raise_on_failure(base_bag_root(*task_, extent, bag));
    return mir_bag_delete(*task_, bag, oid);
  });
  ++statistics.extent_repairs;
}

// `ids` must not be empty and should ascend, as the messages take the range from its two ends. The
// result is true only when the extent was changed; on false, find_unlisted() leaves the ids out of
// the later scans. A class that is not known has no extent to add to, which a check counts as a
// refusal.
bool ObjectCheck::relist(oid_t class_id, const std::vector<oid_t>& ids, bool known_class) {
  if (!scope_.repairs() || !known_class) {
    const char* outcome = scope_.repairs() ? ""
                          : known_class    ? ": a repair adds them to it"
                                           : ": a repair would refuse to run";
    log("Error, %d instance(s) of class '0x%x' with ids between '0x%x' and '0x%x' are missing from "
        "its extent%s",
        ids.size(), class_id, ids.front(), ids.back(), outcome);
    for (const oid_t oid : ids) statistics.part_errors.add(oid);
    if (!scope_.repairs() && !known_class) ++statistics.refusals;
    if (!scope_.repairs() && known_class) {
      std::vector<oid_t>& again = listed_again_[class_id];
      again.insert(again.end(), ids.begin(), ids.end());
    }
    return false;
  }
  log("Adding %d instance(s) with ids between '0x%x' and '0x%x' to class '0x%x', whose extent had "
      "lost them",
      ids.size(), ids.front(), ids.back(), class_id);
  repair("add objects to class", class_id, [&] {
    oid_t extent = 0;
    oid_t bag = 0;
    raise_on_failure(oos_class_extent_lookup(*task_, scope_.schema, class_id, extent));
    raise_on_failure(base_bag_root(*task_, extent, bag));
    for (const oid_t oid : ids) raise_on_failure(mir_bag_insert(*task_, bag, oid));
    return sts::OK;
  });
  statistics.relisted += static_cast<uint32_t>(ids.size());
  return true;
}

// Has to follow the scan of parts, which fills lists_kept_apart_ and decides which objects still
// exist. `lost` is changed in place.
void ObjectCheck::check_entries(std::vector<oid_t>& lost) {
  // A list kept apart shares its class with the value lists of entry points, but the scan of its
  // object has weighed its loss.
  std::erase_if(lost, [&](oid_t part) { return lists_kept_apart_.contains(part); });
  // Each directory binds an id (of an index, of an attribute) to its tree.
  const std::array<std::pair<oid_t, bool>, 2> directories = {
      {{scope_.schema.indexes, false}, {scope_.schema.entry_points, true}}};
  for (const auto& [directory, entry_points] : directories) {
    if (directory == 0) continue;
    // Collected before any tree is checked, since a repair ends the read version under which the
    // cursor walks the directory.
    std::vector<std::pair<oid_t, oid_t>> trees;  // by owner
    const sts_status status = attempt([&] {
      // A walk of a tree that is out of order may not end.
      if (const TreeSurvey parts = mir_tree_survey(*task_, directory); !parts.is_whole()) {
        return sts::rvs::OBJNOTFOUND;
      }
      for (MIR_CURSOR cursor = mir_tree_cursor_init(*task_, directory);
           mir_cursor_next(*task_, cursor) != 0;) {
        trees.emplace_back(load<oid_t>(cursor.key()), cursor.value);
      }
      return sts::OK;
    });
    // A directory that is not whole leaves no trees to check. One that fails during the walk
    // leaves those found before, which are still checked.
    if (failed(status)) report_error("list of index trees", directory, status);
    for (const auto& [owner, tree] : trees) {
      // The structure comes first, as the later tests walk the tree. Entries of missing ids go
      // next, and completeness is tested last, on what remains.
      if (!check_structure(owner, tree, entry_points, lost)) continue;
      check_entries_of(tree, entry_points);
      if (entry_points) {
        check_entry_points_complete(owner, tree);
      } else {
        check_index_complete(owner, tree);
      }
    }
  }
}

// Visits the members of a value list under every tag, and returns OK at the end of the list.
// `visit` runs while the ids still lie in successors_, so it must not read successors itself.
sts_status ObjectCheck::for_each_member(oid_t list,
                                        const std::function<void(oid_t, oid_t)>& visit) {
  std::optional<ListEntrySummary> entry;
  for (uint32_t offset = 0;;) {
    sts_status status = mob_rel_entry_next(*task_, ep_listref_make(list), offset, entry);
    if (failed(status) || !entry) return status;
    SuccessorCursor cursor{};
    do {
      OutBuffer<oid_t> ids(successors_);
      status = mob_read_tagged_succs(*task_, ep_listref_make(list), cursor, {&entry->tag, 1}, ids);
      if (failed(status)) return status;
      for (const oid_t member : Ids(successors_).first(ids.size())) visit(entry->tag, member);
    } while (cursor.left != 0);
  }
}

// Each missing member gets its own copy of the key, because members are unbound one by one, by
// key, tag and id.
sts_status ObjectCheck::find_missing_members(oid_t list, std::vector<uint8_t> key,
                                             std::vector<LostEntry>& lost) {
  return for_each_member(list, [&](oid_t tag, oid_t member) {
    if (!exists(ObjectSpace::kAttributes, member)) lost.push_back({key, member, tag});
  });
}

void ObjectCheck::check_entries_of(oid_t tree, bool entry_points) {
  std::vector<LostEntry> lost;
  bool is_dict = false;
  bool lists = false;
  const sts_status status = attempt([&] {
    is_dict = mir_tree_is_dict(*task_, tree);
    // A dictionary of entry points that is not unique binds each key to a value list, whose ids are
    // not those of objects.
    lists = entry_points && !mir_dict_get_unique_flag(*task_, tree);
    for (MIR_CURSOR cursor = mir_tree_cursor_init(*task_, tree);
         mir_cursor_next(*task_, cursor) != 0;) {
      // Copied because the entry outlives this step of the cursor: removals wait until the walk
      // has ended.
      std::vector<uint8_t> key(cursor.key().begin(), cursor.key().end());
      if (lists) {
        raise_on_failure(find_missing_members(cursor.value, std::move(key), lost));
      } else if (!exists(ObjectSpace::kAttributes, cursor.value)) {
        lost.push_back({std::move(key), cursor.value, cursor.second_value});
      }
    }
    return sts::OK;
  });
  // A tree that could not be read to its end is reported and left unchanged, even if missing ids
  // were found on the way.
  if (failed(status)) return report_error("index entries", tree, status);
  if (lost.empty()) return;

  if (!scope_.repairs()) {
    log("Error, %d entries of missing ids in index '0x%x'", lost.size(), tree);
    for (const LostEntry& entry : lost) statistics.entry_errors.add(entry.oid);
    return;
  }
  log("Removing %d entries of missing ids from index '0x%x'", lost.size(), tree);
  repair("remove index entries", tree, [&] {
    for (const LostEntry& entry : lost) {
      // Only this object's entry: in a unique tree the key alone might name another's.
      if (lists) {
        raise_on_failure(oos_ep_unbind(*task_, {tree, false}, entry.key, entry.tag, {&entry.oid, 1},
                                       {.tolerate = true}));
      } else if (is_dict) {
        mir_dict_delete(*task_, tree, entry.key, entry.oid);
      } else {
        mir_idx_delete(*task_, tree, entry.key, entry.oid, true);
      }
    }
    return sts::OK;
  });
  statistics.entry_repairs += static_cast<uint32_t>(lost.size());
}

// Like the inverses, the successors of many objects are removed in one transaction: as when an
// object of thousands of successors has gone, each of which named it.
void ObjectCheck::remove_successors(oid_t oid, const std::vector<Link>& links) {
  for (const Link& link : links) missing_.push_back({oid, link});
  // Counts objects, where inverse_repairs counts links. While classes are scanned, a count above 0
  // makes Pass::check_classes() stop.
  ++statistics.successor_repairs;
  if (missing_.size() >= kRepairBatch) flush_repairs();
}

// Runs one change in a transaction of its own. `change` may return a failure or raise it; both end
// in the same path, where the transaction is left without a commit, the error is logged and then
// raised to the caller.
void ObjectCheck::repair(std::string_view what, oid_t oid,
                         const std::function<sts_status()>& change) {
  // The version opened for reading has to be closed before the transaction begins on the same
  // task.
  rur_task_version_end(*task_);
  // The error goes on as it was raised, with the arguments that its text names.
  std::optional<sts_error> error;
  try {
    InternalTransaction transaction(*task_, kInternalPriority);
    raise_on_failure(change());
    transaction.commit();
  } catch (const sts_error& raised) {
    error = raised;
  }
  if (error) {
    report_error(what, oid, rur_status_map(error->status(), false));
    log("Unable to commit transaction in make object relationships");
    throw *error;
  }
  // Later reads need a new version to see what was just committed, such as the scan of successors,
  // which has to find removed objects gone. The path of a failure does not get here, so no version
  // is open after it.
  rur_task_version_begin(*task_, 0);
}

}  // namespace rv
