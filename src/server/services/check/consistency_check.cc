#include "server/services/check/consistency_check.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "server/objman/environment.h"
#include "server/services/base/base_services.h"
#include "server/services/check/object_check.h"
#include "server/services/oos/extents.h"
#include "server/storage/page_format.h"
#include "server/store/objects/attributes.h"
#include "server/store/objects/mob_format.h"
#include "server/store/trees/dictionary.h"
#include "server/store/trees/headers.h"

namespace rv {
namespace {

constexpr uint32_t kWorkerPriority = 3;

// A salvage reads the slots of a lost page only as far as their headers name classes that the
// server writes.
constexpr bool is_written(oid_t class_id) {
  return std::ranges::find(slot_kinds::kWritten, class_id) != slot_kinds::kWritten.end();
}
static_assert(is_written(kBaseInternalClass) && is_written(kBaseDictArityClass) &&
              is_written(kBaseBagClass) && is_written(kOosEpClass) &&
              is_written(kOosSqlPlanClass) && is_written(kIndexHeaderClass) &&
              is_written(static_cast<oid_t>(DictionaryKind::kSystem)) &&
              is_written(static_cast<oid_t>(DictionaryKind::kBase)) &&
              is_written(static_cast<oid_t>(DictionaryKind::kStringIndex)));
constexpr oid_t kLastReservedOid = 4096;

struct Extent {
  oid_t class_id = 0;
  std::vector<oid_t> instances;
};

void log_limits(const SOMENV& env, const CheckScope& scope) {
  msglog_putmsg(env.log, sts_format("%s: Max Ltime=%u Max objid OOAT_SPC='0x%x' OORS_SPC='0x%x' "
                                    "INTL_SPC='0x%x' VTID_SPC='0x%x'",
                                    scope.label(), rur_ltime_get(env.clock),
                                    env.ids.last_oid(ObjectSpace::kAttributes),
                                    env.ids.last_oid(ObjectSpace::kRelationships),
                                    env.ids.last_oid(ObjectSpace::kGeneral), env.ids.tid.load()));
}

// One pass over the database.
class Pass {
 public:
  Pass(SOMENV& env, CheckScope& scope, std::vector<oid_t>& lost)
      : env_(env), scope_(scope), lost_(lost), main_(env, scope) {}

  // Returns the number of faults left.
  CheckOutcome run(uint32_t workers) {
    read_extents();
    refuse_damaged_headers();
    main_.report_reverted();
    main_.report_undone();
    find_unlisted();
    if (check_classes()) {
      if (workers > 1) {
        check_in_parallel(workers);
      } else {
        check_in_turn();
      }
    }
    if (relationships_scanned_) main_.refuse_unshown_nodes();
    main_.check_entries(lost_);
    report();
    const CheckStatistics& s = main_.statistics;
    return {s.errors(), s.refusals, s.shared_keys};
  }

 private:
  // A database that no client has connected to yet has no schema, and nothing to check.
  void read_extents() {
    SchemaRecord record;
    const sts_status status = ObjectCheck::attempt([&] { return record.load(main_.task()); });
    scope_.schema = record.get();
    if (failed(status)) {
      // Without roots the database is new, unless ids beyond the reserved ones have been drawn.
      if (status != sts::rvs::KEYNOTFOUND || scope_.schema.has_roots() ||
          env_.ids.last_oid(ObjectSpace::kAttributes) > kLastReservedOid) {
        main_.report_error("meta-schema", scope_.schema.lowest_id, status);
      }
      return;
    }

    classes_ = read_extent(scope_.schema.meta_class(MetaClass::kClass));
    scope_.relationships =
        read_extent(scope_.schema.meta_class(MetaClass::kRelationship)).instances;
    for (const oid_t class_id : classes_.instances) {
      Extent extent = class_id == classes_.class_id ? classes_ : read_extent(class_id);
      const std::vector<oid_t>& ids = extent.instances;
      main_.statistics.instances.add(static_cast<uint32_t>(ids.size()));
      if (ids.empty()) {
        main_.log("Scan class '0x%x' with no instances", class_id);
        continue;
      }
      main_.log("Scan class '0x%x' with %d instances with ids between '0x%x' and '0x%x'", class_id,
                ids.size(), ids.front(), ids.back());
      if (class_id != classes_.class_id) others_.push_back(std::move(extent));
    }
  }

  // A field of a slot's header on a lost page that is damaged can still look like one that a writer
  // made, and then names another object than the one that went with the page, which nothing would
  // name. A header is taken for damaged where it names what the database never handed out: a class
  // beyond the last id, a part of an object beyond the last id that no extent lists, a version of a
  // transaction beyond the last that is not among the commits that went with the pages, or the
  // record of a transaction beyond the last; or where it names an object of another class than the
  // part that the slot holds.
  void refuse_damaged_headers() {
    const std::vector<SM_CTX::SalvagedSlot>& slots = env_.sm.salvaged_slots;
    std::unordered_set<oid_t> listed(classes_.instances.begin(), classes_.instances.end());
    for (const Extent& extent : others_)
      listed.insert(extent.instances.begin(), extent.instances.end());
    LostWriters lost;
    for (const SM_CTX::SalvagedSlot& slot : slots) {
      if (slot.class_id == slot_class::kTransaction) lost.commits.insert(slot.oid);
      if (!slot.stamped && slot.class_id != slot_class::kTransaction) ++lost.writes[slot.version];
      if (is_part(slot.class_id)) ++lost.parts[slot.oid];
    }
    for (const SM_CTX::SalvagedSlot& slot : slots) {
      const std::string field = damaged_field(slot, listed, lost);
      if (field.empty()) continue;
      const std::string fault = sts_format(
          "Page %08X held a slot, at offset %u, whose header names %s: the header is damaged, so "
          "what the page held is not known",
          slot.page, slot.offset, field);
      if (scope_.repairs())
        throw std::runtime_error(fault + ": restore the database from a backup");
      main_.log("Error, %s: a repair would refuse to run", fault);
      ++main_.statistics.damaged_slots;
      ++main_.statistics.refusals;
      return;
    }
  }

  // Of the slots that went with the pages: the transactions whose records they held, and the
  // number of versions that each writer wrote there.
  struct LostWriters {
    std::unordered_set<tid_t> commits;
    std::unordered_map<tid_t, uint32_t> writes;
    std::unordered_map<oid_t, uint32_t> parts;  // slots of the parts of each object
  };

  static bool is_part(oid_t class_id) {
    return class_id == slot_class::kManagedObject || class_id == slot_class::kRelationshipPart;
  }

  // What the header names that no writer could have made it name; nothing when it is plausible.
  // The last ids that the datafiles' headers recorded before a crash may fall short of those of
  // the last transactions, whose slots are only on the lost pages; a transaction of whose slots
  // the pages held more than one, or the record and a version, is no damage, and neither is an
  // object of which they held more than one part or version.
  std::string damaged_field(const SM_CTX::SalvagedSlot& slot,
                            const std::unordered_set<oid_t>& listed, const LostWriters& lost) {
    constexpr oid_t kFirstUserClass = 4097;
    const oid_t last_id = env_.ids.last_oid(ObjectSpace::kAttributes);
    if (slot.class_id >= kFirstUserClass && slot.class_id > last_id) {
      return sts_format("the class 0x%x, which the database never handed out", slot.class_id);
    }
    const auto writes = [&](tid_t writer) {
      const auto found = lost.writes.find(writer);
      return found == lost.writes.end() ? 0 : found->second;
    };
    if (slot.class_id == slot_class::kTransaction) {
      if (slot.oid > env_.ids.tid && writes(slot.oid) == 0) {
        return sts_format("the transaction 0x%x, which the database never handed out", slot.oid);
      }
      return {};
    }
    if (!slot.stamped && slot.version > env_.ids.tid && !lost.commits.contains(slot.version) &&
        writes(slot.version) == 1) {
      return sts_format("the version %u, which no transaction had", slot.version);
    }
    if (!is_part(slot.class_id)) return {};
    if (slot.oid > last_id && !listed.contains(slot.oid) && lost.parts.at(slot.oid) == 1) {
      return sts_format("the id 0x%x, which the database never handed out", slot.oid);
    }
    const oid_t other = slot.object_class == 0 ? 0 : class_of(slot.oid);
    if (other != 0 && other != slot.object_class) {
      return sts_format(
          "the id 0x%x, of an object of class 0x%x, where the slot holds one of class "
          "0x%x",
          slot.oid, other, slot.object_class);
    }
    return {};
  }

  // The class of the object as it is now, 0 when it is not there.
  oid_t class_of(oid_t oid) {
    oid_t class_id = 0;
    rur_task& task = main_.task();
    if (!rur_obj_exists(task, ObjectSpace::kAttributes, oid)) return 0;
    ObjectCheck::attempt([&] { return oos_check_instance(task, oid, &class_id); });
    return class_id;
  }

  // Every managed object from the meta-schema's first id on belongs to the extent of its class.
  void find_unlisted() {
    if (!scope_.schema.has_roots() || scope_.schema.lowest_id == 0) return;
    std::unordered_set<oid_t> listed(classes_.instances.begin(), classes_.instances.end());
    for (const Extent& extent : others_)
      listed.insert(extent.instances.begin(), extent.instances.end());
    rur_task& task = main_.task();
    std::map<oid_t, std::vector<oid_t>> unlisted;  // by class
    const oid_t last = env_.ids.last_oid(ObjectSpace::kAttributes);
    for (oid_t oid = scope_.schema.lowest_id; oid <= last && oid != 0; ++oid) {
      if (listed.contains(oid) || !rur_obj_exists(task, ObjectSpace::kAttributes, oid)) continue;
      oid_t class_id = 0;
      const sts_status status =
          ObjectCheck::attempt([&] { return oos_check_instance(task, oid, &class_id); });
      if (succeeded(status)) unlisted[class_id].push_back(oid);
    }
    for (const auto& [class_id, ids] : unlisted) {
      const bool known =
          std::ranges::find(classes_.instances, class_id) != classes_.instances.end();
      if (!main_.relist(class_id, ids, known)) continue;
      const auto extent = std::ranges::find(others_, class_id, &Extent::class_id);
      if (extent == others_.end()) {
        others_.push_back({class_id, ids});
      } else {
        extent->instances.insert(extent->instances.end(), ids.begin(), ids.end());
      }
    }
  }

  // A class whose extent is made anew has its members listed again by find_unlisted().
  Extent read_extent(oid_t class_id) {
    Extent extent{class_id};
    if (!main_.check_extent_structure(class_id)) return extent;
    oid_t disorder = 0;
    rur_task& task = main_.task();
    uint32_t count = 0;
    const sts_status status = ObjectCheck::attempt([&] {
      oid_t bag = 0;
      sts_status result = oos_class_extent_lookup(task, scope_.schema, class_id, bag);
      if (succeeded(result)) result = base_bag_count(task, bag, count, false);
      if (failed(result)) return result;
      // An extent lists each member once, in ascending order, and never more than were handed
      // out: a walk that comes back to where it was is stopped there.
      return for_each_instance(task, scope_.schema, class_id, [&](oid_t oid) {
        if (!extent.instances.empty() && oid <= extent.instances.back()) {
          disorder = oid;
          return sts::rvs::INVBAG;
        }
        extent.instances.push_back(oid);
        return sts::OK;
      });
    });
    if (disorder != 0) {
      main_.log("Error, the extent of class '0x%x' names id '0x%x' after '0x%x', out of order",
                class_id, disorder, extent.instances.back());
      main_.statistics.part_errors.add(class_id);
      return extent;
    }
    if (extent.instances.size() < count) {
      main_.log("Scan class '0x%x' with %d instances - only %d instances retrieved", class_id,
                count, extent.instances.size());
    }
    if (failed(status) && status != sts::rvs::NOSUCHCLASS) {
      main_.report_error("class instances", class_id, status);
    }
    return extent;
  }

  void check_parts(ObjectCheck& check, const Extent& extent) const {
    check.log("Scan class '0x%x' to %s object parts", extent.class_id, scope_.activity());
    for (const oid_t oid : extent.instances) check.ooschk_object_parts(extent.class_id, oid);
  }

  void check_successors(ObjectCheck& check, const Extent& extent) const {
    check.log("Scan class '0x%x' to %s object relationships", extent.class_id, scope_.activity());
    for (const oid_t oid : extent.instances) check.ooschk_object_successors(extent.class_id, oid);
    check.flush_repairs();
  }

  // False when a repair has changed the schema, so that the lists cannot be trusted.
  bool check_classes() {
    if (classes_.instances.empty()) return true;
    check_parts(main_, classes_);
    schema_repaired_ = main_.statistics.extent_repairs != 0;
    if (schema_repaired_) return false;
    check_successors(main_, classes_);
    schema_repaired_ = main_.statistics.successor_repairs != 0;
    return !schema_repaired_;
  }

  // The objects that the first pass takes out of their classes are passed over by the second,
  // which takes them out of the relationships of the others.
  void check_in_turn() {
    for (const Extent& extent : others_) check_parts(main_, extent);
    for (const Extent& extent : others_) check_successors(main_, extent);
    relationships_scanned_ = true;
  }

  void check_in_parallel(uint32_t workers) {
    std::atomic<size_t> next_class = 0;
    std::vector<CheckStatistics> results(workers);
    std::vector<RvxThread> threads(workers);
    for (uint32_t index = 0; index < workers; ++index) {
      const sts_status status = rvx_thread_make(
          threads[index], sts_format("ooschkpp_thrd_%d", index + 1), kWorkerPriority,
          [&, index] { results[index] = work(index + 1, next_class); });
      if (failed(status)) sts_raise(status);
    }
    threads.clear();

    CheckStatistics& total = main_.statistics;
    for (const CheckStatistics& result : results) {
      total.successors += result.successors;
      total.part_errors += result.part_errors;
      total.successor_errors += result.successor_errors;
      total.objects += result.objects;
    }
    relationships_scanned_ = true;
  }

  CheckStatistics work(uint32_t number, std::atomic<size_t>& next_class) const {
    ObjectCheck check(env_, scope_, sts_format("Task #%d: ", number));
    check.log("begin %s execution", scope_.activity());
    for (size_t index; (index = next_class++) < others_.size();) {
      check_parts(check, others_[index]);
      check_successors(check, others_[index]);
    }
    check.log("%s execution done", scope_.activity());
    return check.statistics;
  }

  void report() const {
    const auto least = [](const Tally& tally) { return std::min(tally.least, tally.most); };
    const CheckStatistics& s = main_.statistics;
    if (relationships_scanned_) {
      main_.log(
          "Completed relationship scan of %I64u successors in %d relationships (successors avg "
          "%.2f, min %d, max %d)",
          s.successors.sum, s.successors.count, s.successors.average(), least(s.successors),
          s.successors.most);
    }
    main_.log("Completed scan on %d objects in %d classes (instances avg %.2f, min %d, max %d)",
              s.objects, classes_.instances.size(), s.instances.average(), least(s.instances),
              s.instances.most);
    if (scope_.repairs()) {
      report_repairs(s);
    } else {
      report_errors(s);
    }
  }

  void report_repairs(const CheckStatistics& s) const {
    if (s.unreadable_removed != 0) {
      main_.log("Removed %d object(s) whose attributes could not be read", s.unreadable_removed);
    }
    if (s.reverted != 0) {
      main_.log("%d object(s) are back at an older version, as the lines above name them",
                s.reverted);
    }
    report_undone(s);
    if (s.extent_repairs != 0) {
      main_.log("Completed class extent repair on %d objects", s.extent_repairs);
    }
    if (s.relisted != 0) main_.log("Completed class extent repair on %d lost members", s.relisted);
    if (s.extent_repairs == 0 && s.relisted == 0) main_.log("No class extent repair needed");
    if (s.successor_repairs != 0) {
      main_.log("Completed relationship repair on %d object successors", s.successor_repairs);
    } else if (s.inverse_repairs == 0) {
      main_.log(schema_repaired_ ? "May need a re-run to complete relationship repair"
                                 : "No relationship repair needed");
    }
    if (s.inverse_repairs != 0) {
      main_.log("Completed relationship repair on %d successors out of step with their inverse",
                s.inverse_repairs);
    }
    if (s.part_repairs != 0) {
      main_.log("Completed relationship part repair on %d objects", s.part_repairs);
    }
    if (s.entry_repairs != 0) {
      main_.log("Completed index repair on %d entries", s.entry_repairs);
    }
    if (s.trees_made != 0) {
      main_.log("Made %d tree(s) of indexes, entry-point dictionaries or class extents anew",
                s.trees_made);
    }
  }

  void report_undone(const CheckStatistics& s) const {
    if (s.undone != 0) {
      main_.log(
          "%d object(s) are undone with transactions whose records were lost, as the lines "
          "above name them",
          s.undone);
    }
  }

  void report_errors(const CheckStatistics& s) const {
    report_undone(s);
    const uint32_t errors = s.errors();
    if (errors == 0) return main_.log("No inconsistency found");
    std::string ranges;
    for (const Tally& ids : {s.part_errors, s.successor_errors, s.entry_errors}) {
      if (ids.count == 0) continue;
      ranges += sts_format(" - %d instance(s) with ids between '0x%x' and '0x%x'", ids.count,
                           ids.least, ids.most);
    }
    if (s.damaged_slots != 0) ranges += sts_format(" - %d damaged slot header(s)", s.damaged_slots);
    main_.log("%d error(s) reported%s", errors, ranges);
  }

  SOMENV& env_;
  CheckScope& scope_;
  std::vector<oid_t>& lost_;
  ObjectCheck main_;
  Extent classes_;
  std::vector<Extent> others_;  // that have instances
  bool relationships_scanned_ = false;
  bool schema_repaired_ = false;
};

}  // namespace

CheckOutcome ooschk_run(SOMENV& env, CheckMode mode, uint32_t workers, std::vector<oid_t>& lost) {
  CheckScope scope{mode};
  // What a salvage gave up is weighed on one thread, as the repair does it.
  if (scope.repairs() || !env.sm.salvaged_pages.empty()) workers = 1;
  const auto log_edge = [&](std::string_view edge) {
    msglog_putmsg(env.log, sts_format("%s: %s data consistency %s in %s mode", scope.label(), edge,
                                      scope.activity(), workers > 1 ? "parallel" : "serialized"));
  };
  log_edge("Begin");
  log_limits(env, scope);
  const CheckOutcome outcome = Pass(env, scope, lost).run(workers);
  log_limits(env, scope);
  log_edge("End");
  return outcome;
}

}  // namespace rv
