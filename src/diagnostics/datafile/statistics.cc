/*
 * Gathers figures on how full the pages are, how many versions objects have and how the space
 * divides among classes. bucket adds each page to the totals and passes its slots to count, which
 * updates the class amounts and one record per object. Nothing but the title is printed until
 * summary, which must come after the last page and derives all shares and averages from those
 * totals.
 */
#include <map>
#include <unordered_map>

#include "diagnostics/datafile/printer.h"
#include "server/storage/object_space.h"
#include "tools/common/front_end.h"

namespace rv {
namespace {

// Classes and numbers of versions from here on are not told apart.
constexpr uint32_t kLimit = 1000;

// A whole of 0 gives 0, so a datafile with no used pages prints zeros and not the result of a
// division by zero.
double ratio(double part, double whole) { return whole == 0 ? 0 : part / whole; }
double percent(double part, double whole) { return 100 * ratio(part, whole); }

class StatisticsPrinter : public DatafilePrinter {
 public:
  explicit StatisticsPrinter(uint32_t bucket_size) : bucket_size_(bucket_size) {
    tool_write("\n SILO STATISTICS:\n ----------------\n");
  }

  void bucket(const uint8_t* page, SM_PAGE_ID) override {
    const PAGE_HEADER& header = page_header(page);
    if (header.is_empty()) {
      ++free_buckets_;
      return;
    }
    ++used_buckets_;
    if (header.flags & header.kCheckpointed) ++collected_buckets_;
    used_bytes_ += header.used;
    for (const uint8_t* object : PageObjects(page)) count(obj_header(object));
  }

  void summary() override {
    print_totals();
    print_versions();
    print_classes();
  }

 private:
  struct Amount {
    uint64_t slots = 0;
    uint64_t bytes = 0;
  };
  struct Object {
    oid_t class_id;
    uint32_t versions;
  };

  // Each slot is one version of an object. Its bytes include the slot header, so the averages and
  // shares of space do too.
  void count(const OBJ_HEADER& slot) {
    const auto add_to = [&](Amount& amount) {
      ++amount.slots;
      amount.bytes += sizeof slot + slot.length();
    };
    add_to(total_);
    // Classes from the limit on have no amount of their own, but they stay in total_ and their
    // versions are still tracked below.
    if (slot.class_id < kLimit) {
      add_to(classes_[slot.class_id]);
    } else {
      ++class_overflow_;
    }

    // A deletion marker does not tell of which space its object was.
    if (slot.class_id == slot_class::kDeleted) {
      ++markers_;
      return;
    }
    // The space fills the upper 32 bits and the id the lower: space 2 with id 7 gives 0x200000007.
    // Equal ids in two spaces thus stay two objects. The space is widened before the shift, which
    // would otherwise push it out.
    const uint64_t key =
        uint64_t{static_cast<uint32_t>(rur_obj_space_of(slot.class_id))} << 32 | slot.oid;
    // The first slot seen sets the object's class; later ones only raise its count. An object with
    // 1002 slots stops at 1000 and adds 2 to version_overflow_.
    Object& object = objects_.try_emplace(key, Object{slot.class_id, 0}).first->second;
    if (object.versions < kLimit) {
      ++object.versions;
    } else {
      ++version_overflow_;
    }
  }

  void print_totals() const {
    const double buckets = used_buckets_ + free_buckets_;
    const double room = static_cast<double>(used_buckets_) * bucket_size_;
    // used_bytes_ includes the page and slot headers, so they are subtracted for the usage without
    // overhead.
    const uint64_t overhead =
        used_buckets_ * sizeof(PAGE_HEADER) + total_.slots * sizeof(OBJ_HEADER);
    if (version_overflow_ != 0)
      tool_print("Version overflow                               = %d\n", version_overflow_);
    if (class_overflow_ != 0)
      tool_print("Class overflow                                 = %d\n", class_overflow_);
    tool_print("Total version number                           = %d\n", total_.slots);
    tool_print("Average object size                            = %.1f bytes\n",
               ratio(total_.bytes, total_.slots));
    // The first share is of all pages, the second of used ones. With 4 pages, 3 used and 1 of
    // those flagged, it prints 75.0% and 33.3%.
    tool_print(
        "Used buckets                                   = %I64u (%3.1f%%) (%3.1f%% of which have "
        "been collected)\n",
        used_buckets_, percent(used_buckets_, buckets), percent(collected_buckets_, used_buckets_));
    tool_print("Free buckets                                   = %I64u (%3.1f%%)\n", free_buckets_,
               percent(free_buckets_, buckets));
    tool_print("Average bucket usage with storage overhead     = %1.2f \n",
               ratio(used_bytes_, room));
    tool_print("Average bucket usage without storage overhead  = %1.2f \n",
               ratio(used_bytes_ - overhead, room));
  }

  void print_versions() const {
    // By number of versions, then by class: how many objects.
    std::map<uint32_t, std::map<oid_t, uint64_t>> histogram;
    for (const auto& [key, object] : objects_) ++histogram[object.versions][object.class_id];
    // Each marker counts as an object with one version. Assigning loses nothing, since count
    // returns before it records a marker in objects_.
    if (markers_ != 0) histogram[1][slot_class::kDeleted] = markers_;

    tool_write("\n VERSION STATISTICS:\n -------------------\n");
    for (const auto& [versions, by_class] : histogram) {
      uint64_t total = 0;
      for (const auto& [class_id, objects] : by_class) total += objects;
      tool_print("VERSION = %12d           TOTAL = %d\n", versions, total);
      for (const auto& [class_id, objects] : by_class) {
        // TOTAL includes the classes left out here, so the lines below it may add up to less.
        if (class_id < kLimit)
          tool_print(" class %-31s = %d\n", slot_class_label(class_id), objects);
      }
      tool_write("\n");
    }
  }

  // Shares are taken of total_, which includes classes beyond the limit, so the columns may add up
  // to less than 100%.
  void print_classes() const {
    tool_write(
        "\n CLASS STATISTICS                          VERS   %VER   %DISK  avg size:\n"
        " -----------------------------------------------------------------------\n");
    for (const auto& [class_id, amount] : classes_) {
      tool_print("%-32s = %12d  %4.1f%%  %4.1f%%     %6.1f\n", slot_class_label(class_id),
                 amount.slots, percent(amount.slots, total_.slots),
                 percent(amount.bytes, total_.bytes), ratio(amount.bytes, amount.slots));
    }
  }

  const uint32_t bucket_size_;
  uint64_t used_buckets_ = 0;
  uint64_t free_buckets_ = 0;
  uint64_t collected_buckets_ = 0;
  uint64_t used_bytes_ = 0;
  uint64_t markers_ = 0;
  uint64_t version_overflow_ = 0;
  uint64_t class_overflow_ = 0;
  Amount total_;
  std::map<oid_t, Amount> classes_;
  // Holds a record for each distinct object until the end, so memory grows with the number of
  // objects, not of versions.
  std::unordered_map<uint64_t, Object> objects_;  // by space and id
};

}  // namespace

std::unique_ptr<DatafilePrinter> make_statistics_printer(const PrinterOptions& options) {
  return std::make_unique<StatisticsPrinter>(options.bucket_size);
}

}  // namespace rv
