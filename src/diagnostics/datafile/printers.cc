/*
 * Turns the pages of a datafile into text, as listings of pages, of objects or of allocation maps.
 * A caller makes a printer, hands it pages one at a time through bucket, and calls summary at the
 * end for the totals gathered on the way. The object, transaction and deletion listings share
 * ObjectPrinter and differ in the function that describes an object. Columns places page and
 * object entries across the line, and SizeRange keeps the count, bounds and average that the
 * summaries print.
 */
#include <algorithm>

#include "diagnostics/datafile/printer.h"
#include "server/storage/object_space.h"
#include "tools/common/front_end.h"

namespace rv {
namespace {

// Lays entries out in columns; one that is too long takes several.
class Columns {
 public:
  // `columns` must not be zero, as it divides the width. The column is at least 1 wide, because
  // add takes a remainder by it; a width of 0 thus puts each entry on a line of its own.
  Columns(size_t width, size_t columns)
      : width_(width), column_width_(std::max<size_t>(1, width / columns)) {}

  // `prefix` begins each line.
  void add(std::string_view entry, std::string_view prefix = {}) {
    // The line break is printed before a line, not after it. Position 0 means that the next entry
    // begins a new line, whatever padding the last entry left.
    if (position_ == 0) {
      tool_print("\n%s", prefix);
      position_ = prefix.size();
      padding_ = 0;
    }
    tool_print("%s%s", std::string(padding_, ' '), entry);
    position_ += padding_ + entry.size();
    // The padding waits for the next entry, so lines have no trailing blanks. In columns of 20, an
    // entry of 12 leaves 8 and one of 25 leaves 15. One of exactly 20 leaves a full 20, so
    // neighbours never touch.
    padding_ = column_width_ - entry.size() % column_width_;
    // With width 80 and columns of 20, entries of 12 end at 12, 32, 52 and 72; 72 + 20 exceeds 80,
    // so the line closes after four.
    if (width_ < position_ + column_width_) end_line();
  }

  // Prints nothing itself; the next add writes the line break.
  void end_line() { position_ = 0; }

 private:
  const size_t width_;
  const size_t column_width_;
  size_t position_ = 0;
  size_t padding_ = 0;
};

// Running count, sum and bounds of sizes, with no list kept. Adding 30, 10 and 50 gives 10 to 50
// with an average of 30.
struct SizeRange {
  uint64_t count = 0;
  uint64_t sum = 0;
  uint32_t smallest = 0;
  uint32_t largest = 0;

  void add(uint32_t size) {
    // The first size is taken as it is, since the initial 0 would otherwise remain the smallest
    // for good.
    smallest = count++ == 0 ? size : std::min(smallest, size);
    largest = std::max(largest, size);
    sum += size;
  }
  // `format` must take the smallest, the largest and the 64-bit average, in that order. With
  // nothing added it prints three zeros instead of dividing by zero.
  void print(std::string_view format) const {
    tool_print(format, smallest, largest, count == 0 ? 0 : sum / count);
  }
};

// A page whose own id is not that of its place gets the "R." form: the number of the place first,
// then the file and number from its id. Page 5 of file 2 found at place 7 reads "R. Buknum 7 of
// Silo 2 Buknum 5".
void print_bucket_line(const PAGE_HEADER& h, SM_PAGE_ID expected) {
  if (h.id == expected) {
    tool_print("\n[Buknum %d", page_id_number(h.id));
  } else {
    tool_print("\n[R. Buknum %d of Silo %d Buknum %d", page_id_number(expected), page_id_file(h.id),
               page_id_number(h.id));
  }
  // Each flag is printed as its masked bit, so one that is set shows the value of that bit, which
  // need not be 1.
  tool_print(
      ", time %u, size %d, used %d, flags "
      "MOVED:%d-VC_PRIO:%d-VC:%d-CKPT:%d-DEFER:%d-DISK_FMT:%d-HWM:%d]",
      h.time, h.size, h.used, h.flags & h.kMoved, h.flags & h.kVcPriority, h.flags & h.kVc,
      h.flags & h.kCheckpointed, h.flags & h.kDefer, h.flags & h.kDiskFormat,
      h.flags & h.kHighWater);
}

// Lists one entry for each page, used or empty, and does not look at the objects inside.
class BucketPrinter : public DatafilePrinter {
 public:
  explicit BucketPrinter(const PrinterOptions& options) : columns_(options.width, options.columns) {
    tool_print(
        "The format for each bucket is:\n"
        "    primary bucket    [bukid, time, length (max=%d), flags]\n"
        "    secondary bucket  [bukid, time, length, flags]\n"
        "    empty bucket      [time]\n",
        options.bucket_size - sizeof(PAGE_HEADER));
  }

  void bucket(const uint8_t* page, SM_PAGE_ID expected) override {
    const PAGE_HEADER& h = page_header(page);
    // Columns prints the prefix only where a line begins, so it numbers the first page of that
    // line. It comes from the page's own id, even for a page found in another place.
    const std::string prefix = sts_format("%d: ", page_id_number(h.id));
    if (h.is_empty()) {
      ++empty_;
      return columns_.add(sts_format("[%u]", h.time), prefix);
    }
    // `used` counts the page header too. The header is taken off here, to match the maximum length
    // that the constructor prints.
    const uint32_t length = h.used - sizeof h;
    used_.add(length);
    // Stands before the page's own number, so page 5 of file 2 found at place 7 is listed as
    // "7:2:5".
    const std::string origin =
        h.id == expected ? "" : sts_format("%d:%d:", page_id_number(expected), page_id_file(h.id));
    columns_.add(
        sts_format("[%s%d %u %d %s%s]", origin, page_id_number(h.id), h.time, length,
                   h.flags & h.kCheckpointed ? " Ckpt" : "", h.flags & h.kMoved ? " Moved" : ""),
        prefix);
  }

  void summary() override {
    tool_print("\n\nThere are %I64u buckets of which %I64u are used and %I64u are empty.\n",
               used_.count + empty_, used_.count, empty_);
    used_.print("The used length of buckets ranges from %d to %d (average %I64u).\n");
  }

 private:
  Columns columns_;
  SizeRange used_;
  uint64_t empty_ = 0;
};

// The beginning of a transaction object's data.
struct TransactionFields {
  // Loaded as raw bytes from the object, so the order and widths of these members must match the
  // stored data.
  uint32_t state;
  ltime start_time, end_time;
  int32_t sub_version;
  uint32_t reads;
  int32_t writes, creates, deletes;
};

// Data too short for the fields gives all zeros instead of a read past its end;
// describe_transaction then shows the state as '?'.
TransactionFields transaction_fields(const uint8_t* object) {
  const Bytes data = obj_data(object);
  return data.size() < sizeof(TransactionFields) ? TransactionFields{}
                                                 : load<TransactionFields>(data);
}

bool is_transaction(const OBJ_HEADER& h) { return h.class_id == slot_class::kTransaction; }

// These give an object's entry; an empty one for an object that is not listed.
using Describe = std::string (*)(const uint8_t* object);

// The kind of bracket tells the three kinds of object apart. A transaction is tested for first, as
// in ObjectPrinter::bucket, so the listing and the totals agree on an object's kind.
std::string describe_object(const uint8_t* object) {
  const OBJ_HEADER& h = obj_header(object);
  if (is_transaction(h))
    return sts_format("{TranObj-id %u, ltime %u}", h.oid, transaction_fields(object).end_time);
  if (h.is_deletion()) return sts_format("(DelObj-id %u, version %u)", h.oid, h.version);
  return sts_format("<Obj-id %u, version %u, size %d, class %s, sub-version %08x>", h.oid,
                    h.version, h.length(), slot_class_label(h.class_id), h.sub_version);
}

std::string describe_transaction(const uint8_t* object) {
  if (!is_transaction(obj_header(object))) return {};
  // The state picks its letter by position: 1 is A, 2 is C and 3 is P. Both 0 and anything from 4
  // on show '?', so a stray state cannot index past the end.
  constexpr std::string_view kStates = "?ACP";
  const TransactionFields t = transaction_fields(object);
  return sts_format(
      "{TranObj-id %u [%c] start-time %u end-time %u subverion %d operations %ur%dw%dc%dd}",
      obj_header(object).oid, kStates[t.state < kStates.size() ? t.state : 0], t.start_time,
      t.end_time, t.sub_version, t.reads, t.writes, t.creates, t.deletes);
}

// Transactions are ruled out first, so an object counted as a transaction is not listed as a
// deletion.
std::string describe_deletion(const uint8_t* object) {
  const OBJ_HEADER& h = obj_header(object);
  if (is_transaction(h) || !h.is_deletion()) return {};
  return sts_format("(DelObj-id %u, version %u, class %s, sub-version %08x)", h.oid, h.version,
                    slot_class_label(h.class_id), h.sub_version);
}

// Walks the objects of each page, counts them by kind and lists those that `describe` gives text
// for. The summary therefore covers every object seen, whichever of the three listings was asked
// for.
class ObjectPrinter : public DatafilePrinter {
 public:
  ObjectPrinter(const PrinterOptions& options, Describe describe, std::string_view header)
      : options_(options), describe_(describe), columns_(options.width, options.columns) {
    tool_write(header);
  }

  void bucket(const uint8_t* page, SM_PAGE_ID expected) override {
    if (page_header(page).is_empty()) return;
    print_bucket_line(page_header(page), expected);
    for (const uint8_t* object : PageObjects(page)) {
      const OBJ_HEADER& h = obj_header(object);
      if (is_transaction(h)) {
        ++transactions_;
      } else if (h.is_deletion()) {
        ++deletions_;
      } else {
        regular_.add(h.length());
      }
      // Comes after the counting, so the range limits the listing and not the totals. Both ends
      // are included; the default range, 1 to 0, lists nothing.
      if (h.oid < options_.lowest || h.oid > options_.highest) continue;
      if (const std::string entry = describe_(object); !entry.empty()) columns_.add(entry);
    }
    // Makes the next page's entries start on a new line, below the line for that page.
    columns_.end_line();
    tool_write("\n");
  }

  void summary() override {
    tool_print(
        "\nThere are %I64u objects of which %I64u are transactions, %I64u are regular ones and "
        "%I64u are deleted.\n",
        regular_.count + transactions_ + deletions_, transactions_, regular_.count, deletions_);
    regular_.print("The size of regular objects ranges from %d to %d (Average %I64u).\n");
  }

 private:
  const PrinterOptions options_;
  const Describe describe_;
  Columns columns_;
  SizeRange regular_;
  uint64_t transactions_ = 0;
  uint64_t deletions_ = 0;
};

// Lists the allocation maps with the flags of their entries. Other used pages get just their
// bucket line.
class PsmapPrinter : public DatafilePrinter {
 public:
  PsmapPrinter() {
    tool_write(
        "The format for each Psmap object is:\n    <Psmap bid, silo-id, buknum, ckpt_cnt, "
        "nbentries>\n");
  }

  void bucket(const uint8_t* page, SM_PAGE_ID expected) override {
    if (page_header(page).is_empty()) return;
    print_bucket_line(page_header(page), expected);
    // Only the first object of a page is looked at; a map behind another object would not be
    // found.
    const uint8_t* object = page_obj_next(page, nullptr);
    if (obj_header(object).class_id != slot_class::kAllocationMap) return;

    // The data holds the fixed part of the map and then one byte of flags for each entry. The
    // fixed part must be read first, as it gives the number of entries.
    ByteReader in(obj_data(object));
    const auto map = in.read<SM_PSMAP>();
    const Bytes entries = in.read_bytes(map.entries);
    maps_.add(map.entries);
    tool_print("\n<Psmap bid %08x, silo-id %d, buknum %d, ckpt_cnt %d, nbentries %d>",
               map.first_page, page_id_file(map.first_page), page_id_number(map.first_page),
               map.checkpoint, map.entries);
    // Entries are numbered from 1 in the output, so the byte at index 0 appears as entry 1.
    for (size_t i = 0; i < entries.size(); ++i)
      tool_print("\n%8d - %s", i + 1, flag_names(entries[i]));
  }

  void summary() override {
    tool_print("\nThere are %I64u Psmap objects \n", maps_.count);
    maps_.print("The Psmap entries ranges from %d to %d (Average %I64u).\n");
  }

 private:
  // Joins the names of the flags that are set, in table order. kFree comes last and so has no bar:
  // kDefer with kFree gives "DEFER|FREE", while kVc alone gives "VC|".
  static std::string flag_names(uint8_t flags) {
    static constexpr std::pair<uint8_t, const char*> kNames[] = {
        {SM_PSMAP::kInTransaction, "INTRANS|"},
        {SM_PSMAP::kInCheckpoint, "INCKPT|"},
        {SM_PSMAP::kCheckpoint2, "CKPT2|"},
        {SM_PSMAP::kCheckpoint1, "CKPT1|"},
        {SM_PSMAP::kVc, "VC|"},
        {SM_PSMAP::kDefer, "DEFER|"},
        {SM_PSMAP::kFreeing, "FREEING|"},
        {SM_PSMAP::kFree, "FREE"}};
    std::string names;
    for (const auto& [flag, name] : kNames) {
      if (flags & flag) names += name;
    }
    return flags == 0 ? "no flags (0)" : names;
  }

  SizeRange maps_;
};

}  // namespace

// The range of object ids in `options` has no effect here; every page is listed.
std::unique_ptr<DatafilePrinter> make_bucket_printer(const PrinterOptions& options) {
  return std::make_unique<BucketPrinter>(options);
}

// The legend must be kept in step with the brackets that describe_object writes.
std::unique_ptr<DatafilePrinter> make_object_printer(const PrinterOptions& options) {
  return std::make_unique<ObjectPrinter>(
      options, describe_object,
      "The format for each object is:\n"
      "    regular object     <id, version_id, size, class, sub_version>\n"
      "    transaction object {id, time}\n"
      "    deleted object     (id, version_id)\n");
}

std::unique_ptr<DatafilePrinter> make_transaction_printer(const PrinterOptions& options) {
  return std::make_unique<ObjectPrinter>(
      options, describe_transaction,
      "The format for each transaction is:\n"
      "    {type, start time, end time, host, user, start ltime, end ltime, subltime, read, write, "
      "create, delete}\n");
}

// The listing has deletions only, but the summary still counts transactions and regular objects.
std::unique_ptr<DatafilePrinter> make_deletion_printer(const PrinterOptions& options) {
  return std::make_unique<ObjectPrinter>(
      options, describe_deletion,
      "The format for each deleted object is:\n    (id, version_id, class)\n");
}

std::unique_ptr<DatafilePrinter> make_psmap_printer(const PrinterOptions&) {
  return std::make_unique<PsmapPrinter>();
}

// A number without a name keeps its place in the output as "CLASS_ID": 1 gives "CLASS_ID(1)". The
// search is linear, so the order of the table does not matter.
std::string slot_class_label(oid_t class_id) {
  static constexpr std::pair<oid_t, const char*> kLabels[] = {{0, "ROOT"},
                                                              {2, "INTERNAL"},
                                                              {3, "EXTERNAL"},
                                                              {4, "TRAN"},
                                                              {5, "OBJECT_PART"},
                                                              {6, "OBJECT_FRAGMENT"},
                                                              {7, "OBJECT_NODE"},
                                                              {8, "BTREE"},
                                                              {9, "BTREE_PART"},
                                                              {10, "BTREE_NODE"},
                                                              {11, "BTREE_LEAF"},
                                                              {12, "OBJECT_DELETED"},
                                                              {13, "VC_VERSION_OBJECT"},
                                                              {14, "MUTEX"},
                                                              {15, "AUTH"},
                                                              {16, "IDX_LEAF"},
                                                              {17, "VS_BTREE"},
                                                              {18, "VS_BTREE_PART"},
                                                              {19, "VS_BTREE_NODE"},
                                                              {20, "VS_BTREE_LEAF"},
                                                              {21, "VS_INDEX_LEAF"},
                                                              {22, "SORTED_LIST_NODE"},
                                                              {23, "SORTED_LIST_LEAF"},
                                                              {24, "VS_BTREE_DICT"},
                                                              {25, "VS_BTREE_IDX"},
                                                              {26, "VERSION_LIST"},
                                                              {27, "PTABLE"},
                                                              {28, "VPTABLE"},
                                                              {29, "PTABLE_NODE"},
                                                              {30, "PTABLE_LEAF"},
                                                              {31, "SM_PSMAP"},
                                                              {161, "OOS_INTERNAL"},
                                                              {163, "OOAT_SPC"},
                                                              {165, "EP_CLASS"},
                                                              {167, "OORS_SPC"},
                                                              {169, "SQLPLAN"},
                                                              {171, "MOB_READ_STREAM"},
                                                              {173, "MOB_WRITE_STREAM"},
                                                              {175, "MOB_INDEX_STREAM"},
                                                              {177, "MOB_EP_STREAM"},
                                                              {179, "OOATVAL_SPC"},
                                                              {181, "EVENT"}};
  const auto* found = std::ranges::find(kLabels, class_id, &std::pair<oid_t, const char*>::first);
  return sts_format("%s(%u)", found == std::end(kLabels) ? "CLASS_ID" : found->second, class_id);
}

}  // namespace rv
