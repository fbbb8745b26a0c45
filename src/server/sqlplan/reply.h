// The reply to a plan (sql/common/plan_format.h): one stream of bytes, however many calls carry it.

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rpc/arguments.h"
#include "server/sqlplan/frame.h"

namespace rv {

// Shares the data of its values, and outlives the run that made them.
class SqlpReply {
 public:
  static SqlpReply of_selection(const SqlValue& selection);
  static SqlpReply of_value(const SqlValue& value);
  static SqlpReply of_count(int64_t count);
  static SqlpReply of_table(const ResultTable& table);
  static SqlpReply of_error(sts_status status, const SqlpRun& run);

  void set_objects_changed();

  // Fills `out` with the next bytes, splitting no value record and no object id. False once they
  // have all been sent.
  bool send(OutBuffer<uint8_t>& out);

 private:
  explicit SqlpReply(const PlanReplyHeader& header);

  void add_record(const ValueRecord& record);
  bool send_head(OutBuffer<uint8_t>& out);
  bool send_data(const SqlValue& value, OutBuffer<uint8_t>& out);

  ByteVector head_;  // the header, then the value records or the failure
  size_t records_end_;
  std::vector<SqlValue> data_;
  size_t data_alignment_ = 1;

  size_t head_sent_ = 0;
  size_t current_ = 0;  // in data_
  size_t current_sent_ = 0;
};

}  // namespace rv
