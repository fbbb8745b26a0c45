/*
 * Builds the reply to a plan and hands it out in pieces as large as the caller's buffer allows.
 * The factories write the header and its records, or the failure, into head_ and queue the values
 * whose bytes follow in data_. send() empties head_ first and then the values in order, and its
 * counters let the next call resume where the last one stopped.
 */
#include "server/sqlplan/reply.h"

#include <algorithm>

namespace rv {
namespace {

using Kind = PlanReplyHeader::Kind;

// Data offsets count from the first record.
constexpr uint64_t kAfterOneRecord = sizeof(ValueRecord);

// The caller limits `bytes` to the room that is unfilled.
void append(OutBuffer<uint8_t>& out, Bytes bytes) {
  store_bytes(out.unfilled(), 0, bytes);
  out.resize(out.size() + bytes.size());
}

}  // namespace

// An error reply adds no record, so records_end_ stays at the header's end and its failure may be
// split anywhere.
SqlpReply::SqlpReply(const PlanReplyHeader& header) : records_end_(sizeof header) {
  ByteWriter(head_).write(header);
}

void SqlpReply::add_record(const ValueRecord& record) {
  ByteWriter(head_).write(record);
  records_end_ = head_.size();
}

SqlpReply SqlpReply::of_selection(const SqlValue& selection) {
  ValueRecord record{.data_offset = kAfterOneRecord,
                     .data_size = static_cast<uint32_t>(selection.bytes().size()),
                     .type = TypeCode::kSelection};
  store<uint64_t>(record.unused, 0, sts::OK);
  SqlpReply reply({.status = sts::OK});
  reply.add_record(record);
  reply.data_.push_back(selection);
  return reply;
}

SqlpReply SqlpReply::of_value(const SqlValue& value) {
  const ValueRecord record = sql_value_record(value, kAfterOneRecord);
  SqlpReply reply({.status = sts::OK});
  reply.add_record(record);
  // A value without data is complete in its record and queues nothing.
  if (record.data_size != 0) reply.data_.push_back(value);
  return reply;
}

SqlpReply SqlpReply::of_count(int64_t count) {
  ValueRecord record{.type = TypeCode::kInteger};
  store(record.scalar, 0, count);
  SqlpReply reply({.status = sts::OK});
  reply.add_record(record);
  return reply;
}

SqlpReply SqlpReply::of_table(const ResultTable& table) {
  const auto columns = static_cast<uint32_t>(table.values.size());
  SqlpReply reply({.kind = Kind::kTable,
                   .status = sts::OK,
                   .column_count = columns,
                   .flag_column_count = columns,
                   .row_count = table.row_count});
  reply.data_alignment_ = kPlanAlignment;
  // The data starts behind two records a column, one for values and one for row flags: 3 columns
  // make 6 records.
  uint64_t offset = 2 * columns * sizeof(ValueRecord);
  for (const std::vector<SqlValue>* lists : {&table.values, &table.row_flags}) {
    for (const SqlValue& list : *lists) {
      ValueRecord record = sql_value_record(list, offset);
      record.data_offset = offset;
      reply.add_record(record);
      if (record.data_size != 0) reply.data_.push_back(list);
      // send_data pads each list to the same alignment, so the offsets hold only while both round
      // alike. Were it 8, a list of 13 bytes would move the next by 16.
      offset += align_up(uint64_t{record.data_size}, kPlanAlignment);
    }
  }
  return reply;
}

SqlpReply SqlpReply::of_error(sts_status status, const SqlpRun& run) {
  SqlpReply reply({.kind = Kind::kError, .status = status});
  reply.head_.resize(PlanReplyHeader::kFailureOffset);
  if (status == sts::rvs::INVREPLSTATE) return reply;

  ByteWriter out(reply.head_);
  if (status == sts::rvs::SQLUSREXCEPTION) {
    const std::string& text = run.user_exception_text;
    UserExceptionRecord record = run.user_exception;
    // The length includes the closing zero byte: "abc" counts 4, while an empty text counts 0 and
    // is not written.
    record.text_length = text.empty() ? 0 : static_cast<uint32_t>(text.size() + 1);
    out.write(record);
    if (!text.empty()) out.write_text_field(text, record.text_length);
  }
  out.write(run.error);
  return reply;
}

// Changes the header already written, so it must come before the first send.
void SqlpReply::set_objects_changed() { head_[offsetof(PlanReplyHeader, objects_changed)] = 1; }

bool SqlpReply::send(OutBuffer<uint8_t>& out) {
  if (!send_head(out)) return true;
  for (; current_ < data_.size(); ++current_, current_sent_ = 0) {
    if (!send_data(data_[current_], out)) return true;
  }
  return false;
}

bool SqlpReply::send_head(OutBuffer<uint8_t>& out) {
  // A buffer too small for the whole header gets nothing.
  size_t end = std::min(head_.size(), head_sent_ + out.unfilled().size());
  if (end < sizeof(PlanReplyHeader)) return false;
  // A record that would be cut waits for the next call: if the room ends 10 bytes into one, those
  // 10 are held back.
  if (end < records_end_) end -= (end - sizeof(PlanReplyHeader)) % sizeof(ValueRecord);
  append(out, slice(Bytes(head_), head_sent_, end - head_sent_));
  head_sent_ = end;
  return end == head_.size();
}

bool SqlpReply::send_data(const SqlValue& value, OutBuffer<uint8_t>& out) {
  const Bytes data = value.bytes();
  const size_t size = align_up(data.size(), data_alignment_);
  size_t room = out.unfilled().size();
  if (value.is(TypeCode::kSelection)) room -= room % sizeof(oid_t);
  const size_t end = std::min(size, current_sent_ + room);

  // An earlier call may have stopped inside the padding, past the data; then no data is left and
  // only zeros follow.
  const size_t start = std::min(current_sent_, data.size());
  append(out, data.subspan(start, std::min(end, data.size()) - start));
  for (size_t at = std::max(current_sent_, data.size()); at < end; ++at) out.push_back(0);
  current_sent_ = end;
  return end == size;
}

}  // namespace rv
