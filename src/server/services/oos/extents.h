#pragma once

// Class extents: for each class, a bag of its instances.

#include <array>
#include <vector>

#include "server/services/oos/schema.h"
#include "server/storage/page_cache.h"
#include "server/store/trees/bag.h"

namespace rv {

// How far ahead of a reader that reads objects in turn the pages of what follows are asked for, and
// in what steps.
inline constexpr uint64_t kReadAheadLead = 8192;
inline constexpr uint32_t kReadAheadStep = 2048;

// Reads an extent in ascending order. It holds no pin, so each read may be in another version.
class ExtentReader {
 public:
  static constexpr size_t kDefaultBatch = 256;

  // RVS-E-NOSUCHCLASS when the class has no extent. `next` hands out up to `batch` ids at a time.
  // With `asks_for_batches`, the pages of each batch are asked for as it is handed out, for a
  // caller that reads its objects well after that; otherwise a lead ahead of what it hands out.
  sts_status open(rur_task& task, const OOS_SCHEMA& schema, oid_t class_id,
                  size_t batch = kDefaultBatch, bool asks_for_batches = false);

  // Appends to `ids`; it leaves room only at the end of the extent.
  void read(rur_task& task, OutBuffer<oid_t>& ids);
  // The next few; none at the end. They last until the next call. When the page cache reads ahead,
  // this also has the pages of the instances a few thousand further on read into it, so that a
  // caller that reads each instance in turn finds them there.
  Ids next(rur_task& task);

  // About how many instances the class has; 0 before a successful open.
  uint32_t estimated_count(rur_task& task) const;
  // What is read ahead from now on is for a scan of more than the cache keeps.
  void set_passing() { keep_ = ReplacementClass::kPassing; }

 private:
  void read_ahead(rur_task& task);

  MIR_BAG_CURSOR cursor_;
  // A cursor of its own, since what `next` hands out must not depend on what was read ahead.
  MIR_BAG_CURSOR ahead_;
  bool reading_ahead_ = false;
  bool asks_for_batches_ = false;
  ReplacementClass keep_ = ReplacementClass::kObject;
  uint64_t handed_out_ = 0;
  uint64_t asked_for_ = 0;
  uint64_t reads_seen_ = 0;  // the cache's page reads at the last step ahead
  std::vector<oid_t> batch_;
};

// Has the pages of the objects a few thousand further on in a list of ids read into the cache, as
// ExtentReader does for an extent, for a caller that reads each object of the list in turn. It asks
// only while the cache is reading pages, and changes nothing that a read sees.
class ReadAhead {
 public:
  ReadAhead(rur_task& task, Ids ids);

  // The caller is about to read ids[position].
  void reached(size_t position) {
    if (reading_ahead_ && position >= next_look_) look(position);
  }
  // What is read ahead from now on is for a scan of more than the cache keeps.
  void set_passing() { keep_ = ReplacementClass::kPassing; }

 private:
  void look(size_t position);

  rur_task& task_;
  const Ids ids_;
  bool reading_ahead_;
  size_t asked_for_ = 0;
  size_t next_look_ = 0;  // the position at which to ask again
  ReplacementClass keep_ = ReplacementClass::kObject;
  uint64_t reads_seen_;
};

// A client lists a class once for each path of inheritance that leads to it.
std::vector<oid_t> distinct_classes(Ids classes);

// Calls `visit(oid)`, which returns a status, for the instances of a class until one fails. A class
// without an extent has no instances.
template <class Visit>
sts_status for_each_instance(rur_task& task, const OOS_SCHEMA& schema, oid_t class_id,
                             Visit visit) {
  ExtentReader extent;
  const sts_status opened = extent.open(task, schema, class_id);
  if (failed(opened)) return opened == sts::rvs::NOSUCHCLASS ? sts::OK : opened;
  for (Ids batch = extent.next(task); !batch.empty(); batch = extent.next(task)) {
    for (const oid_t oid : batch) {
      if (const sts_status status = visit(oid); failed(status)) return status;
    }
  }
  return sts::OK;
}

// Deletes managed objects, with the bags and overflow lists of their relationships, and takes them
// out of the extent `bag`. It sorts `ids`. RVS-E-INVMOB and RVS-E-OBJNOTINBAG delete nothing.
sts_status oos_bag_remove_many(rur_task& task, oid_t bag, MutableIds ids);

}  // namespace rv
