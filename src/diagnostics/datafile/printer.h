// What `rv_datafile analyze` makes of the pages, which it calls buckets.

#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "server/storage/page_format.h"

namespace rv {

struct PrinterOptions {
  oid_t lowest = 1;  // of the objects to list; all are counted
  oid_t highest = 0;
  size_t width = 0;
  size_t columns = 0;
  uint32_t bucket_size = 0;
};

// A printer prints its header when it is made.
class DatafilePrinter {
 public:
  virtual ~DatafilePrinter() = default;

  // `page` is unstamped, and its slots lie within it. `expected` is the id of its place.
  virtual void bucket(const uint8_t* page, SM_PAGE_ID expected) = 0;
  virtual void summary() = 0;
};

std::unique_ptr<DatafilePrinter> make_bucket_printer(const PrinterOptions& options);
std::unique_ptr<DatafilePrinter> make_object_printer(const PrinterOptions& options);
std::unique_ptr<DatafilePrinter> make_transaction_printer(const PrinterOptions& options);
std::unique_ptr<DatafilePrinter> make_deletion_printer(const PrinterOptions& options);
std::unique_ptr<DatafilePrinter> make_psmap_printer(const PrinterOptions& options);
std::unique_ptr<DatafilePrinter> make_statistics_printer(const PrinterOptions& options);

// Such as "TRAN(4)".
std::string slot_class_label(oid_t class_id);

}  // namespace rv
