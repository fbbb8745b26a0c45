// Stored objects as SQL sees them, in the transaction or version of a run. Failures are raised.

#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>

#include "rpc/keys/stored_value.h"
#include "server/sqlplan/frame.h"
#include "server/store/objects/successors.h"

namespace rv {

// RVS-E-OBJNOTFOUND, with the object in the error position, when there is no such object.
oid_t sqlp_class_of(SqlpRun& run, oid_t object);
bool sqlp_object_exists(SqlpRun& run, oid_t object);

inline bool sqlp_object_class_in(SqlpRun& run, oid_t object, Ids classes) {
  return std::ranges::find(classes, sqlp_class_of(run, object)) != classes.end();
}

// What a stored value does not say about itself.
struct AttributeFormat {
  uint8_t precision = 0;  // of a NUMERIC
  uint8_t scale = 0;
  SqlEncoding encoding = SqlEncoding::kAscii;
};

void sqlp_value_from_stored(const StoredValue& stored, const AttributeFormat& format,
                            SqlValue& value);

// False, and `value` stays, when the object holds no value for the attribute.
bool sqlp_read_attribute(SqlpRun& run, oid_t object, oid_t attribute, const AttributeFormat& format,
                         SqlValue& value);

// Of a schema object; NULL when it has no name.
// Finds the attribute parts of a batch of objects all at once, for the reads of the run that
// follow, where the run reads a version and so takes no locks; elsewhere it does nothing. A loop
// over ids locates each batch before it runs its nodes over it; the batch lasts until the next
// locate or the end of the loop, which restores what an enclosing loop had located.
class SqlpLocatedAhead;

class SqlpLocatedReads {
 public:
  explicit SqlpLocatedReads(SqlpRun& run);
  SqlpLocatedReads(const SqlpLocatedReads&) = delete;
  SqlpLocatedReads& operator=(const SqlpLocatedReads&) = delete;
  ~SqlpLocatedReads();

  // `ahead`, when given, may hold the batch prepared.
  void locate(Ids ids, SqlpLocatedAhead* ahead = nullptr);
  // The batch of the last locate(), if it found anything.
  rur_located_objects* batch() { return located_any_ && applies(run_) ? located_.get() : nullptr; }
  // Whether the batches located from now on are part of a scan of more than the cache keeps.
  void set_passing(bool is_passing) { passing_ = is_passing; }

  // Whether locate() finds anything in this run, and the batch for which it pays best: a few
  // objects in each row of the object table.
  static bool applies(const SqlpRun& run);
  static constexpr size_t kBatch = 2048;

 private:
  SqlpRun& run_;
  std::unique_ptr<rur_located_objects> located_;
  rur_located_objects* const enclosing_;
  bool located_any_ = false;
  bool passing_ = false;
};

// Has the batches that a loop will locate next looked up, and their pages read, on the page cache's
// read-ahead threads while the loop works on those before, where SqlpLocatedReads applies. What the
// threads have not begun when the loop comes to it, the loop does itself; what they have, it waits
// for. Nothing is left running once this is gone.
class SqlpLocatedAhead {
 public:
  // Batches asked for, at most, that the loop has not come to. Each keeps the pages that it found
  // pinned, up to its share of the cache, so a loop pins three shares at most.
  static constexpr size_t kMostAhead = 2;

  explicit SqlpLocatedAhead(SqlpRun& run) : run_(run) {}
  SqlpLocatedAhead(const SqlpLocatedAhead&) = delete;
  SqlpLocatedAhead& operator=(const SqlpLocatedAhead&) = delete;
  ~SqlpLocatedAhead();

  // Whether another batch may be asked for.
  bool has_room() const { return asked_.size() < kMostAhead; }
  // Asks for the batch of `ids`, which the loop locates after those asked for before.
  void ask(Ids ids);
  // The batch of `ids`, if it is the next asked for: prepared, or to be looked up as usual.
  std::unique_ptr<rur_located_objects> take(Ids ids);
  // Whether the batches asked for from now on are part of a scan of more than the cache keeps.
  void set_passing(bool is_passing) { passing_ = is_passing; }

 private:
  struct Batch;

  SqlpRun& run_;
  std::deque<std::shared_ptr<Batch>> asked_;
  bool passing_ = false;
};

// Whether a scan of about `objects` objects, which lie as those of the batch `first` do, reads more
// pages than the cache keeps along with everything else: more than three quarters of its frames.
// Such a scan reads what is not cached as ReplacementClass::kPassing, so that the part of the class
// that the cache holds stays there for the next scan.
bool sqlp_scan_passes_cache(const SqlpRun& run, uint64_t objects, const rur_located_objects& first);

void sqlp_read_name(SqlpRun& run, oid_t object, SqlValue& name);
void sqlp_read_full_name(SqlpRun& run, oid_t object, NamePath path, SqlValue& name);

// "0x10a4".
void sqlp_oid_text(oid_t object, SqlValue& text);

// Reads the successors of an object some at a time, and holds no pin in between. Object 0 has none.
// A pseudo-relationship, whose members only the client can list, is RVS-E-SQLRUNTIMEERR.
class SuccessorReader {
 public:
  SuccessorReader(SqlpRun& run, oid_t object, oid_t relationship);

  // They last until the next call. None at the end.
  Ids next();
  bool at_end() const { return at_end_; }

 private:
  SqlpRun& run_;
  const oid_t object_;
  const oid_t relationship_;
  SuccessorCursor cursor_;
  bool at_end_;
  std::array<oid_t, 32> batch_;
};

// The first successor for which `test` holds, or 0.
template <class Test>
oid_t sqlp_find_successor(SqlpRun& run, oid_t object, oid_t relationship, Test test) {
  for (SuccessorReader successors(run, object, relationship); !successors.at_end();) {
    for (const oid_t successor : successors.next()) {
      if (test(successor)) return successor;
    }
  }
  return 0;
}

// In these two, no `classes` means any.
oid_t sqlp_first_successor(SqlpRun& run, oid_t object, oid_t relationship, Ids classes = {});
uint32_t sqlp_rel_count(SqlpRun& run, oid_t object, oid_t relationship, Ids classes = {});

bool sqlp_rel_has(SqlpRun& run, oid_t object, oid_t relationship, oid_t successor);
// Counts from 0; gives 0 past the last.
oid_t sqlp_successor_at(SqlpRun& run, oid_t object, oid_t relationship, uint32_t position);
void sqlp_append_successors(SqlpRun& run, oid_t object, oid_t relationship, SqlValue& selection);

}  // namespace rv
