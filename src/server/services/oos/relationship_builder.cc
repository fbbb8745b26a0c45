// Builds relationships in bulk, by matching attribute values against the keys of an index.

#include <fmt/printf.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "server/services/base/base_services.h"
#include "server/services/oos/extents.h"
#include "server/services/oos/handlers.h"
#include "server/services/oos/index_build.h"
#include "server/services/replication/operation_records.h"
#include "server/store/objects/support.h"
#include "server/store/trees/tree.h"

namespace rv {
namespace {

using IdList = std::vector<oid_t>;
using Keys = std::vector<IndexKeyBytes>;

// How often, in objects read, a build commits and has old versions collected.
struct Rhythm {
  uint32_t commit_every;
  // Has to be a multiple of commit_every, because for_each tests it only right after a commit.
  // 4'000'000 falls on every 200th commit and 500'000 on every 125th.
  uint32_t collect_every;
  CollectLevel level;
};
constexpr Rhythm kOneToManyRhythm{20'000, 4'000'000, CollectLevel::kLight};
constexpr Rhythm kManyToManyRhythm{4'000, 500'000, CollectLevel::kThorough};

constexpr size_t kMaxGroupSize = 5000;

// One direction of a relationship.
struct Role {
  // 0 means that this direction is not kept, and link does nothing for it.
  oid_t relationship;
  bool ordered;
  uint32_t maximum;
};

// An index, and the attributes of the objects that are matched against it.
struct Matcher {
  oid_t tree = 0;
  // Made from the key description of the tree but with the attributes of the objects to look up,
  // so that their keys compare with those in the tree.
  IndexCriteria probe;
};

// Values of another type give no key, which would pass every object over in silence. A caller may
// leave the types unstated.
void check_probe_types(const rvs_key_dsc& dsc, IndexAttributes probe) {
  for (size_t i = 0; i < probe.size(); ++i) {
    if (probe[i].type != TypeCode::kNull &&
        rvs_index_key_limits(probe[i].type).segment_type != dsc.segments[i].type) {
      sts_raise(sts::rvs::INVKEYDSC);
    }
  }
}

// The transactions and temporary indexes of one build. Here every failure is raised.
class Build {
 public:
  Build(RPC_CALL_CONTEXT& call, int32_t wait, const Rhythm& rhythm, Out<oid_t> failing_object)
      : call_(call),
        task_(call.task()),
        wait_(wait),
        rhythm_(rhythm),
        failing_object_(failing_object),
        // A replica has to see the whole build as one operation of one transaction.
        own_transactions_(!task_.env.replication.established && !task_.env.replication.replica) {}

  // Runs `work` and then removes the temporary indexes, whether it failed or not. With own
  // transactions a failure loses just the batch since the last commit, and earlier batches stay.
  // Otherwise the work happens in the caller's transaction, which this class neither commits nor
  // aborts.
  template <class Work>
  sts_status run(tid_t callers_tid, Work work) {
    if (own_transactions_) {
      begin();
    } else {
      base_tran_attach(call_, callers_tid, wait_);
    }
    sts_status status = sts::OK;
    try {
      schema_ = oos_schema(call_);
      work();
      // Commits the last, incomplete batch and opens the transaction in which finish removes the
      // temporary indexes.
      commit_batch();
    } catch (const sts_error& error) {
      status = rur_status_map(error.status(), false);
      // finish needs a working transaction after a failure too, so the broken one is replaced.
      if (own_transactions_) restart();
    }
    finish();
    return status;
  }

  // `key` describes the index, on `classes` when it has to be made; `probe` gives the attributes
  // that hold the same key in other objects.
  Matcher matcher(oid_t index, Ids classes, IndexAttributes key, bool unique,
                  IndexAttributes probe) {
    Matcher result;
    // With a given index, `classes`, `key` and `unique` have no effect.
    if (index != 0) {
      raise_on_failure(oos_index_lookup_tree(task_, schema_, index, result.tree));
    } else {
      rvs_key_dsc dsc;
      IndexCriteria criteria;
      raise_on_failure(oos_index_key_dsc_make(key, dsc));
      raise_on_failure(criteria.init(dsc, key, schema_.default_value));
      raise_on_failure(
          oos_index_build(task_, schema_, criteria, unique, classes, result.tree, failing_object_));
      // Noted only once the index is built, so finish does not try to remove a tree that was not
      // made.
      temporary_trees_.push_back(result.tree);
    }
    // Read from the tree in both cases, so the probe follows what the index holds and not what the
    // caller said of it.
    const rvs_key_dsc dsc = mir_tree_get_info(task_, result.tree).dsc;
    raise_on_failure(result.probe.init(dsc, probe, schema_.default_value));
    check_probe_types(dsc, probe);
    return result;
  }

  // Calls `visit` for the committed instances of a class, and `flush` before every commit. Returns
  // false when the class has no extent.
  template <class Visit, class Flush>
  bool for_each(oid_t class_id, Visit visit, Flush flush) {
    ExtentReader extent;
    const sts_status status = in_version([&] { return extent.open(task_, schema_, class_id); });
    if (status == sts::rvs::NOSUCHCLASS) return false;
    raise_on_failure(status);
    for (Ids batch; !(batch = in_version([&] { return extent.next(task_); })).empty();) {
      for (const oid_t oid : batch) {
        visit(oid);
        // The count runs on from class to class. With a commit every 20'000 objects, three classes
        // of 8'000 lead to one commit here, in the middle of the third.
        if (++objects_read_ % rhythm_.commit_every != 0) continue;
        // Objects gathered but not yet linked go into the batch in which they were read. Otherwise
        // an abort of the next batch would lose their links.
        flush();
        commit_batch();
        if (objects_read_ % rhythm_.collect_every == 0) collect_versions();
      }
    }
    return true;
  }

  // The keys that the committed object holds. `exact` is false when they are only prefixes of its
  // strings, which are then longer than any in the index.
  Keys keys_of(const Matcher& matcher, oid_t oid, bool& exact) {
    IndexKeyMaker maker(task_, matcher.probe);
    Keys keys = in_version([&] { return maker.keys_of(oid, ValueSource::kStored); });
    // Callers test this before they search, since a cut key can equal that of a shorter string.
    // With room for 4 characters, `abcde` gives `abcd` and would wrongly match an indexed `abcd`.
    exact = !maker.cut_a_string();
    return keys;
  }

  // Appends the objects under a key until `found` holds `limit`.
  void find(const Matcher& matcher, const IndexKeyBytes& key, IdList& found, size_t limit) {
    // The same key at both ends, each included, limits the scan to equal keys.
    const IndexBound bound = IndexBound::including(text_bytes(key));
    IndexScan scan(matcher.tree, matcher.probe.dsc, bound, bound, true, {});
    const auto locks = read_for_update(task_);
    while (found.size() < limit && succeeded(scan.next(task_))) found.push_back(scan.oid());
  }

  // Gives `oid` the successors that it does not have yet. Where it may have only one, it first
  // parts from another that it has.
  void link(oid_t oid, const Role& role, const Role& inverse, Ids successors, bool repoint) {
    if (role.relationship == 0 || successors.empty()) return;
    // Only the first successor is spared, which fits the callers: they ask for this where the
    // maximum is 1. If more than one comes, the count below refuses them.
    if (repoint) unlink_other(oid, role, inverse, successors.front());
    uint32_t total = 0;
    const bool limited = role.maximum != kNoMaximumSuccessors;
    raise_on_failure(mob_succs_insert(task_, mob_relref_make(oid), role.relationship, successors,
                                      {.ordered = role.ordered,
                                       .duplicates = DuplicateMode::kSkip,
                                       .total = limited ? &total : nullptr}));
    // The insertion has been made by now, and with own transactions the failure makes run abort
    // it. With a maximum of 3, an object that has 2 successors and gets 2 new ones fails with a
    // total of 4. Without a limit `total` stays 0.
    if (total > role.maximum) fail(sts::rvs::BUILDRELINVSUCC, oid);
  }

  [[noreturn]] void fail(sts_status status, oid_t oid) const {
    failing_object_.set(oid);
    sts_raise(status);
  }

  void commit_batch() {
    if (own_transactions_) {
      raise_on_failure(base_tran_commit_current(call_, 0, &commit_time_));
      committed_trees_ = temporary_trees_.size();
      begin();
    }
  }

 private:
  template <class Read>
  std::invoke_result_t<Read> in_version(Read read) {
    // Lives for one read, so the version is given up before the build writes or commits.
    const CurrentVersionRead version(task_);
    return read();
  }

  void unlink_other(oid_t oid, const Role& role, const Role& inverse, oid_t wanted) {
    const auto locks = read_for_update(task_);
    oid_t old = 0;
    const sts_status status =
        mob_rel_succ_at(task_, mob_relref_make(oid), role.relationship, 0, old);
    if (status == sts::rvs::NOSUCHREL || status == sts::rvs::POSOUTOFRANGE) return;
    raise_on_failure(status);
    if (old == wanted) return;
    raise_on_failure(mob_succs_remove(task_, mob_relref_make(oid), role.relationship, {&old, 1},
                                      {.ordered = role.ordered}));
    // The inverse goes too, or the old successor would go on listing `oid`.
    raise_on_failure(mob_succs_remove(task_, mob_relref_make(old), inverse.relationship, {&oid, 1},
                                      {.ordered = inverse.ordered, .tolerate = true}));
  }

  void begin() {
    tid_t tid = 0;
    raise_on_failure(base_tran_start(call_, &tid, 0, wait_));
  }

  // Gives up the current batch, and with it the indexes that it made.
  void restart() {
    if (task_.tran) base_tran_abort_current(call_);
    // The abort has undone the trees made since the last commit. If they stayed in the list,
    // finish would try to remove trees that no longer exist.
    temporary_trees_.resize(committed_trees_);
    begin();
  }

  void finish() {
    try {
      for (const oid_t tree : temporary_trees_) {
        if (task_.tran) raise_on_failure(base_index_unmake(task_, tree));
      }
    } catch (const sts_error&) {
      // Leaves no transaction of the build's own open when the failure is passed on.
      if (own_transactions_ && task_.tran) base_tran_abort_current(call_);
      throw;
    }
    if (own_transactions_) raise_on_failure(base_tran_commit_current(call_, 0, &commit_time_));
  }

  void collect_versions() {
    if (!own_transactions_) return;
    vc_collect_start(task_.env.vc, rhythm_.level);
    sm_server_event_wait(task_.env.events, ServerEvent::kCollect);
  }

  RPC_CALL_CONTEXT& call_;
  rur_task& task_;
  const int32_t wait_;
  const Rhythm rhythm_;
  const Out<oid_t> failing_object_;
  const bool own_transactions_;
  OOS_SCHEMA schema_;
  IdList temporary_trees_;
  size_t committed_trees_ = 0;
  uint64_t objects_read_ = 0;
  ltime commit_time_ = 0;
};

std::string segment_text(SegmentType type, Bytes bytes) {
  switch (type) {
    case SegmentType::kUInt16:
    case SegmentType::kInt16:
      return std::to_string(load<int16_t>(bytes));
    case SegmentType::kUInt32:
    case SegmentType::kInt32:
      return std::to_string(load<int32_t>(bytes));
    case SegmentType::kUInt64:
    case SegmentType::kInt64:
      return std::to_string(load<int64_t>(bytes));
    case SegmentType::kFloat:
      // %g keeps six significant digits, so 1234567 comes out as 1.23457e+06. The text is for
      // reading and cannot be turned back into the key.
      return fmt::sprintf("%g", load<float>(bytes));
    case SegmentType::kDouble:
      return fmt::sprintf("%g", load<double>(bytes));
    case SegmentType::kTimestamp:
      return fmt::sprintf("%d%d", load<int32_t>(bytes), load<int32_t>(bytes, kWordSize));
    default:
      return std::string(as_text(bytes));
  }
}

void write_key_text(const rvs_key_dsc& dsc, IndexKeyBytes key, OutBuffer<char>& out) {
  key.resize(dsc.key_length);
  const auto segments = rvs_index_key_get_segments(dsc, text_bytes(key));
  std::string text;
  for (size_t i = 0; i < dsc.used().size(); ++i) {
    // The texts follow each other without a separator: 12 and 34 give 1234.
    text += segment_text(dsc.segments[i].type, segments[i]);
  }
  out.resize(std::min({text.size(), kMaxKeyLength, out.capacity()}));
  std::copy_n(text.begin(), out.size(), out.room().begin());
}

// Consecutive sources of one target are linked together, so its list is changed once for them all.
void link_one_to_many(Build& build, const Matcher& targets, Ids source_classes,
                      const Role& to_target, const Role& to_sources, OutBuffer<char>& key_text) {
  // 0 until the first match, which differs from it and so flushes an empty group. That links
  // nothing.
  oid_t target = 0;
  IdList group;
  const auto flush = [&] {
    // Each source leaves its old target first, then the target takes the whole group in one
    // insertion. `target` stays set, so later sources of it can start a new group.
    for (const oid_t source : group) build.link(source, to_target, to_sources, {&target, 1}, true);
    build.link(target, to_sources, to_target, group, false);
    group.clear();
  };

  IdList found;
  const auto visit = [&](oid_t source) {
    bool exact = true;
    // A source that yields no key is passed over without a failure.
    for (const IndexKeyBytes& key : build.keys_of(targets, source, exact)) {
      found.clear();
      // Two matches are enough to tell a unique target from an ambiguous one. A cut key is not
      // searched, and its source counts as unmatched.
      if (exact) build.find(targets, key, found, 2);
      if (found.empty()) {
        write_key_text(targets.probe.dsc, key, key_text);
        build.fail(sts::rvs::BUILDRELNOPKEY, source);
      }
      if (found.size() > 1) build.fail(sts::rvs::BUILDRELINVSUCC, source);
      // If s1 and s2 match t1 and s3 matches t2, then s3 causes the flush: s1 and s2 each get t1,
      // and t1 gets both of them.
      if (found.front() != target || group.size() == kMaxGroupSize) flush();
      target = found.front();
      group.push_back(source);
    }
  };
  // A class named twice is read once, and one without an extent is skipped, as the result of
  // for_each is not used.
  for (const oid_t class_id : distinct_classes(source_classes)) {
    build.for_each(class_id, visit, flush);
  }
  // No further target comes to flush the last group.
  flush();
}

struct Side {
  Ids classes;
  uint32_t parts;
  oid_t index;
  Role role;  // towards the other side
};

void append_matches(Build& build, const Matcher& matcher, oid_t link, IdList& found) {
  bool exact = true;
  for (const IndexKeyBytes& key : build.keys_of(matcher, link, exact)) {
    // Takes every match, since a link may stand for several objects on one side. Unlike in
    // link_one_to_many, a key without a match is no failure.
    if (exact) build.find(matcher, key, found, std::numeric_limits<size_t>::max());
  }
}

// Consecutive links of the same A objects are applied together.
void link_many_to_many(Build& build, const Side& a, const Side& b, oid_t link_class,
                       IndexAttributes attributes, bool unique) {
  // The list holds the key of A, the key of B, and then the link's attributes for each. With 2
  // parts for A and 1 for B, A's key is at 0 and 1, B's at 2, and the link's attributes at 3 and 4
  // for A and at 5 for B.
  const IndexAttributes probes = attributes.last(a.parts + b.parts);
  const Matcher a_index =
      build.matcher(a.index, a.classes, attributes.first(a.parts), unique, probes.first(a.parts));
  const Matcher b_index = build.matcher(b.index, b.classes, attributes.subspan(a.parts, b.parts),
                                        unique, probes.last(b.parts));
  // With own transactions this commits both indexes, so that a failure in a later batch does not
  // undo them.
  build.commit_batch();

  IdList group_a;
  IdList group_b;
  const auto flush = [&] {
    // Links every A with every B of the group. group_a is kept, because the next link may name the
    // same A objects and then only adds its B objects.
    for (const oid_t oid : group_a) build.link(oid, a.role, b.role, group_b, a.role.maximum == 1);
    for (const oid_t oid : group_b) build.link(oid, b.role, a.role, group_a, b.role.maximum == 1);
    group_b.clear();
  };

  IdList found;
  const auto visit = [&](oid_t link) {
    found.clear();
    append_matches(build, a_index, link, found);
    if (found.empty()) return;
    // Of the links a1-b1, a1-b2 and a2-b3, the third flushes: a1 gets b1 and b2, and each of these
    // gets a1. The first link flushes while both groups are still empty.
    if (found != group_a) {
      flush();
      group_a = found;
    }
    append_matches(build, b_index, link, group_b);
  };
  if (!build.for_each(link_class, visit, flush)) sts_raise(sts::rvs::NOSUCHCLASS);
  flush();
}

sts_status build_many_to_many(RPC_CALL_CONTEXT& call, tid_t tid, const Side& a, const Side& b,
                              oid_t link_class, IndexAttributes attributes, bool unique,
                              int32_t wait, Out<oid_t> failing_object) {
  // Summed in 64 bits, so that large part counts cannot wrap to a matching size. The test also
  // keeps the splits in link_many_to_many inside the list.
  if (attributes.size() != 2 * (uint64_t{a.parts} + b.parts)) return sts::rvs::INVKEYDSC;
  Build build(call, wait, kManyToManyRhythm, failing_object);
  return build.run(tid, [&] { link_many_to_many(build, a, b, link_class, attributes, unique); });
}

}  // namespace

sts_status rvs_mob_build_o2m_rels(RPC_CALL_CONTEXT& call, tid_t tid, Ids target_classes,
                                  Ids source_classes, oid_t relationship, oid_t inverse,
                                  IndexAttributes attributes, oid_t index, bool unique,
                                  bool inverse_ordered, uint32_t inverse_maximum, int32_t wait,
                                  Out<oid_t> failing_object, OutBuffer<char>& key_text) {
  // The first half is the key of the targets, the second the attributes of the sources that hold
  // the same key.
  if (attributes.size() % 2 != 0) return sts::rvs::INVKEYDSC;
  const IndexAttributes key = attributes.first(attributes.size() / 2);
  const IndexAttributes probe = attributes.last(key.size());
  Build build(call, wait, kOneToManyRhythm, failing_object);
  const sts_status status = build.run(tid, [&] {
    const Matcher targets = build.matcher(index, target_classes, key, unique, probe);
    build.commit_batch();
    link_one_to_many(build, targets, source_classes, {relationship, true, 1},
                     {inverse, inverse_ordered, inverse_maximum}, key_text);
  });
  // Recorded as one operation with its arguments, and only when the whole build has succeeded.
  if (succeeded(status)) {
    repl_record_operation(call.task(), ReplOperation::kBuildOneToMany, target_classes,
                          source_classes, relationship, inverse, attributes, index, unique,
                          inverse_ordered, inverse_maximum, wait);
  }
  return status;
}

sts_status rvs_mob_build_m2m_rels(RPC_CALL_CONTEXT& call, tid_t tid, Ids a_classes, Ids b_classes,
                                  oid_t link_class, oid_t a_to_b, oid_t b_to_a,
                                  IndexAttributes attributes, uint32_t a_parts, uint32_t b_parts,
                                  oid_t a_index, oid_t b_index, bool unique, bool a_ordered,
                                  uint32_t a_maximum, bool b_ordered, uint32_t b_maximum,
                                  int32_t wait, Out<oid_t> failing_object) {
  const sts_status status =
      build_many_to_many(call, tid, {a_classes, a_parts, a_index, {a_to_b, a_ordered, a_maximum}},
                         {b_classes, b_parts, b_index, {b_to_a, b_ordered, b_maximum}}, link_class,
                         attributes, unique, wait, failing_object);
  if (succeeded(status)) {
    repl_record_operation(call.task(), ReplOperation::kBuildManyToMany, a_classes, b_classes,
                          link_class, a_to_b, b_to_a, attributes, a_parts, b_parts, a_index,
                          b_index, unique, a_ordered, a_maximum, b_ordered, b_maximum, wait);
  }
  return status;
}

sts_status rvs_mob_build_o2m_ordered_rels(RPC_CALL_CONTEXT& call, tid_t tid, Ids a_classes,
                                          Ids b_classes, oid_t link_class, oid_t a_to_b,
                                          oid_t b_to_a, IndexAttributes attributes,
                                          uint32_t a_parts, uint32_t b_parts, oid_t a_index,
                                          oid_t b_index, bool unique, bool a_ordered,
                                          uint32_t a_maximum, int32_t wait,
                                          Out<oid_t> failing_object, OutBuffer<char>& key_text) {
  // This build reports no key, so a text left by the caller is cleared.
  key_text.resize(0);
  // A many-to-many build in which B may have one A. An old A gives way to the new one, but a B
  // that gets two different A objects in one group fails with BUILDRELINVSUCC.
  const sts_status status =
      build_many_to_many(call, tid, {a_classes, a_parts, a_index, {a_to_b, a_ordered, a_maximum}},
                         {b_classes, b_parts, b_index, {b_to_a, true, 1}}, link_class, attributes,
                         unique, wait, failing_object);
  if (succeeded(status)) {
    repl_record_operation(call.task(), ReplOperation::kBuildOneToManyOrdered, a_classes, b_classes,
                          link_class, a_to_b, b_to_a, attributes, a_parts, b_parts, a_index,
                          b_index, unique, a_ordered, a_maximum, wait);
  }
  return status;
}

}  // namespace rv
