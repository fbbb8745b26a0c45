/*
 * Builds server replies byte by byte, hands them to RvSQLReadReply and checks what the client then
 * sees through the stream, the statement and the error text. reply_of and failure_reply lay out
 * the bytes. TableResult makes a result with one column and points source_ at that column's
 * variables, so it has to run before Read, which decodes against source_ as the latest TableResult
 * left it. Tests that look at values then move the result into an RvSQLStream, and those about
 * failures compare the status and the message.
 */
#include <gmock/gmock.h>

#include "sql/common/collections.h"
#include "sql/plan/run/stream.h"
#include "sql/plan/test_statement.h"

namespace rv::test {
namespace {

using enum TypeCode;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Lays out the header, then one record for each value, then the data of all values together. Data
// offsets count from the first record: with two values, the first one's data is at 2 *
// sizeof(ValueRecord) and the second's follows by the length of the first. The record is therefore
// written before the value's bytes join `data`. A value whose type has no data adds only its
// record.
ByteVector reply_of(PlanReplyHeader header, const std::vector<SqlValue>& values) {
  ByteVector reply, data;
  ByteWriter out(reply);
  out.write(header);
  for (const SqlValue& value : values) {
    out.write(sql_value_record(value, values.size() * sizeof(ValueRecord) + data.size()));
    if (sql_type_has_data(value.type())) ByteWriter(data).write_bytes(value.bytes());
  }
  out.write_bytes(data);
  return reply;
}

// Starts from a reply without values and brings it to exactly kFailureOffset bytes, so that
// `details` begin where a failure's details are expected, whatever the size of the header.
ByteVector failure_reply(sts_status status, Bytes details, bool objects_changed = false) {
  ByteVector reply = reply_of(
      {.kind = PlanReplyHeader::Kind::kError, .status = status, .objects_changed = objects_changed},
      {});
  reply.resize(PlanReplyHeader::kFailureOffset);
  ByteWriter(reply).write_bytes(details);
  return reply;
}

class ReplyTest : public PlanTest {
 protected:
  // A table of one SHORT column.
  std::unique_ptr<RvSQLResult> TableResult() {
    auto result =
        std::make_unique<RvSQLResult>(statement_, RvSQLValueChain(), RvSQLAllocColumnTable(1));
    RvSQLColumn& column = result->columns->front();
    column.type.type = kShort;
    // The source and the column have to name the same variables: the reply is read into those of
    // source_, and the rows are later read from those of the column.
    source_.column_values = {column.values_variable = result->values.Append()};
    source_.column_flags = {column.flags_variable = result->values.Append()};
    return result;
  }

  // The numbers travel as a list of LONG although the column is SHORT, and the flags as one byte
  // for each row. `rows` is given separately so that a test can make it disagree with both.
  static ByteVector TableReply(const std::vector<int64_t>& numbers, const ByteVector& flags,
                               uint32_t rows) {
    SqlValue list;
    list.set_bytes(kLongList, element_bytes(numbers));
    return reply_of({PlanReplyHeader::Kind::kTable, sts::OK, 1, 1, rows},
                    {list, RvSQLVariable::Binary(flags).value()});
  }

  sts_status Read(RvSQLResult& result, Bytes reply) {
    return RvSQLReadReply(result.context, source_, reply, result.outcome);
  }

  RvSQLPlanSource source_;
  RvSQLPlanOutcome outcome_;
};

// Each flag gives its row another look: 0 is a plain value, 1 a null without a type, 2 a null that
// keeps the column's type, and 4 a type whose value is not loaded. The last number, 1 << 20 or
// 1048576, does not fit the two bytes of a SHORT, so that row shows as a LONG of 8 bytes.
TEST_F(ReplyTest, TableRowsFollowTheirFlags) {
  auto result = TableResult();
  ASSERT_EQ(Read(*result, TableReply({-3, 0, 0, 0, 1 << 20}, {0, 1, 2, 4, 0}, 5)), sts::SUCCESS);
  RvSQLStream stream(std::move(result));

  // The column's type, the value's, its size, whether it is loaded and whether it is marked null.
  using Seen = std::array<uint32_t, 5>;
  std::vector<Seen> rows;
  while (succeeded(stream.Next(1))) {
    Seen& row = rows.emplace_back();
    ASSERT_EQ(stream.GetRowValue(1, {.column_type = &row[0],
                                     .value_type = &row[1],
                                     .size = &row[2],
                                     .is_loaded = &row[3],
                                     .is_null = &row[4]}),
              sts::SUCCESS);
  }
  EXPECT_THAT(rows, ElementsAre(Seen{RV_SHORT, RV_SHORT, 2, 1, 0}, Seen{RV_NULL, RV_NULL, 0, 1, 1},
                                Seen{RV_SHORT, RV_NULL, 0, 1, 1}, Seen{RV_SHORT, RV_SHORT, 0, 0, 0},
                                Seen{RV_LONG, RV_LONG, 8, 1, 0}));

  int16_t number = 0;
  uint32_t size = sizeof number;
  // The loop above ran to the end of the rows, so the stream is put back before the first one, and
  // Next then makes it current.
  stream.SetCurrent(1, 0);
  stream.Next(1);
  EXPECT_EQ(stream.GetRowValue(1, {.buffer = &number, .size = &size}), sts::SUCCESS);
  EXPECT_EQ(number, -3);
  // Column 0 needs four bytes and the buffer has the two of a SHORT. Column 2 is past the table's
  // only column.
  EXPECT_EQ(stream.GetRowValue(0, {.buffer = &number, .size = &size}), sts::NOTENOUGHSPACE);
  EXPECT_THAT(error(), HasSubstr("4 bytes needed"));
  EXPECT_EQ(stream.GetRowValue(2, {}), sts::INVALARG);
  // A position far past the five rows shows as the end of the stream at the following Next.
  stream.SetCurrent(1, 99);
  EXPECT_EQ(stream.Next(1), sts::ENDOFSTREAM);
}

// Covers a row count above the two values sent, a list shorter than its flags, and every cut of a
// good reply from 0 bytes to one byte less than the whole.
TEST_F(ReplyTest, ShortOrInconsistentTablesFail) {
  const ByteVector whole = TableReply({1, 2}, {0, 0}, 2);
  std::vector<ByteVector> replies = {TableReply({1, 2}, {0, 0}, 3), TableReply({1}, {0, 0}, 2)};
  for (size_t size = 0; size < whole.size(); ++size) {
    replies.emplace_back(whole.begin(), whole.begin() + size);
  }
  // The header now promises two columns where the reply and the source have one. The next reply
  // has its first data offset at 0, which lies among the records instead of after them.
  store(replies.emplace_back(whole), offsetof(PlanReplyHeader, column_count), 2u);
  store(replies.emplace_back(whole), sizeof(PlanReplyHeader) + offsetof(ValueRecord, data_offset),
        uint64_t{0});
  for (const ByteVector& reply : replies) {
    // Each reply is read into a new result, so nothing left by one failure can influence the next.
    EXPECT_EQ(Read(*TableResult(), reply), sts::FAILURE) << reply.size() << " bytes";
  }
}

TEST_F(ReplyTest, AnAnyColumnShowsEachValueAsItWasStored) {
  SqlValue number;
  number.set_integer(-3);
  // The number is held as an integer, and this mark alone makes an ANY column show it as SHORT.
  number.marks().stored_type = static_cast<uint8_t>(kShort);
  SqlValue entries;
  entries.reset(kStringList);
  sql_append_row_entry(entries, RvSQLVariable::String("text").value());
  sql_append_row_entry(entries, number);
  const auto any_table = [&](const SqlValue& values) {
    auto result = TableResult();
    result->columns->front().type.type = kAny;
    // TableResult has just set source_, so this index is that of the new result's variable.
    result->values[source_.column_values[0]].set_declared_type(kUnknown);
    const ByteVector flags(values.count(), 0);
    const ByteVector reply = reply_of({PlanReplyHeader::Kind::kTable, sts::OK, 1, 1, 2},
                                      {values, RvSQLVariable::Binary(flags).value()});
    // std::move only casts here, and the pair takes the pointer after both arguments are
    // evaluated, so Read still finds the result in place whatever their order.
    return std::pair(Read(*result, reply), std::move(result));
  };

  auto [status, result] = any_table(entries);
  ASSERT_EQ(status, sts::SUCCESS);
  RvSQLStream stream(std::move(result));
  std::vector<std::pair<uint32_t, std::string>> rows;
  while (succeeded(stream.Next(1))) {
    char data[8] = {};
    uint32_t type = RV_NULL;
    uint32_t size = sizeof data;
    ASSERT_EQ(stream.GetRowValue(1, {.value_type = &type, .buffer = data, .size = &size}),
              sts::SUCCESS);
    rows.emplace_back(type, std::string(data, size));
  }
  // The string's size counts its closing NUL, hence 5 for "text". The number -3 comes as the two
  // bytes of a SHORT, low byte first.
  EXPECT_THAT(rows, ElementsAre(std::pair(RV_STRING, std::string("text", 5)),
                                std::pair(RV_SHORT, std::string("\xfd\xff", 2))));

  // A LONG of two bytes.
  SqlValue damaged = entries;
  // Cuts off the second entry and puts a handmade one in its place, so the list still has an entry
  // for each of the two rows.
  damaged.splice(damaged.element_offset(1), damaged.bytes().size() - damaged.element_offset(1), {});
  ByteVector entry;
  ByteWriter out(entry);
  out.write(uint32_t{sizeof(RowEntryHead) + 2});
  out.write(RowEntryHead{.type = kLong});
  out.write(int16_t{-3});
  damaged.append(entry);
  EXPECT_EQ(any_table(damaged).first, sts::FAILURE);
}

TEST_F(ReplyTest, SelectedObjectsGoToTheStatement) {
  const oid_t ids[] = {9, 4, 7};
  const ByteVector reply = reply_of({.status = sts::OK}, {RvSQLVariable::Selection(ids).value()});
  ASSERT_EQ(RvSQLReadReply(context_, source_, reply, outcome_), sts::SUCCESS);
  // ElementsAre compares the order too: the ids stay as sent, unsorted.
  EXPECT_THAT(statement_.objects(), ElementsAre(9, 4, 7));
}

TEST_F(ReplyTest, ServerFailuresBecomeTheClients) {
  const ErrorPosition position = {.object = 0x2a, .second_object = 0x2b, .line = 3};
  const struct {
    sts_status server;
    bool objects_changed;
    sts_status client;
    const char* text;
  } cases[] = {
      {sts::rvs::SQLOUTOFBOUNDS, false, sts::ARG_OUTOFBOUND,
       "out of bounds,\n  in the block statement at line 3"},
      {sts::rvs::SQLINVALCASTBOOL, false, sts::INVALID_CAST, "converted into boolean"},
      {sts::rvs::OBJNOTFOUND, false, sts::OBJECTNOTFOUND, "0x2a not found"},
      {sts::rvs::INVDUPLICATE, false, sts::ALREADYSUCC, "Successor 0x2b"},
      {3108, false, sts::DIVISION_BY_ZERO, "division by zero"},
      {sts::rvs::INVREPLNAME, false, sts::FAILURE, "SQL failure"},
      {sts::rvs::SQLDIVBYZERO, true, sts::PSMABORT, "division by zero,\n  in the block"},
  };
  for (const auto& c : cases) {
    // The cases share one context, so the status of the case before must go first.
    context_.ClearStatus();
    const ByteVector reply = failure_reply(c.server, bytes_of(position), c.objects_changed);
    EXPECT_EQ(RvSQLReadReply(context_, source_, reply, outcome_), c.client) << c.text;
    EXPECT_THAT(error(), HasSubstr(c.text));
  }
  // Left by the last case. The trace begins with a space where the text in a message has a comma.
  EXPECT_EQ(*statement_.GetInfo(RVSQL_INFO_STACK_TRACE), " \n  in the block statement at line 3");

  context_.ClearStatus();
  // A header alone, of the default kind that the successful replies use too: its status is enough
  // to make it a failure.
  const ByteVector without_position = reply_of({.status = sts::rvs::INVREPLSTATE}, {});
  EXPECT_EQ(RvSQLReadReply(context_, source_, without_position, outcome_), sts::INVREPLSTATE);
}

TEST_F(ReplyTest, UserExceptionIsReadThroughNegativeParameters) {
  ByteVector details;
  // The record announces a text of 8 bytes that is not there yet, so the first read fails.
  // Appending "by a day", which is 8 bytes, completes the same details.
  ByteWriter(details).write(UserExceptionRecord{.code = 77, .text_length = 8, .name = "too_late"});
  auto result = TableResult();
  EXPECT_EQ(Read(*result, failure_reply(sts::rvs::SQLUSREXCEPTION, details)), sts::FAILURE);

  ByteWriter(details).write_bytes(text_bytes("by a day"));
  result = TableResult();
  ASSERT_EQ(Read(*result, failure_reply(sts::rvs::SQLUSREXCEPTION, details)), sts::USER_EXCEPTION);
  EXPECT_THAT(error(), HasSubstr("too_late: by a day"));

  RvSQLStream stream(std::move(result));
  int32_t code = 0;
  uint32_t size = sizeof code;
  stream.GetParamValue(RVSQL_EXCEPTION_CODE, {.buffer = &code, .size = &size});
  EXPECT_EQ(code, 77);
  char text[5];
  size = sizeof text;
  // Five bytes take "by a" and a NUL. The size comes back as what the whole text needs, 8
  // characters and the NUL.
  EXPECT_EQ(stream.GetParamValue(RVSQL_EXCEPTION_TEXT, {.buffer = text, .size = &size}),
            sts::NOTENOUGHSPACE);
  EXPECT_STREQ(text, "by a");
  EXPECT_EQ(size, 9u);
  EXPECT_EQ(stream.GetParamValue(RVSQL_RESULT, {}), sts::TOO_FEW_VALUES);
  EXPECT_EQ(stream.GetParamValue(1, {}), sts::INVALARG);
}

TEST_F(ReplyTest, StringListParameterPointsIntoItsCopy) {
  // The middle element is null, and becomes a null pointer in the copy.
  const SqlValue elements[] = {
      RvSQLVariable::String("one").value(), {}, RvSQLVariable::String("three").value()};
  auto result = std::make_unique<RvSQLResult>(statement_, RvSQLValueChain(), nullptr);
  result->context.result_variable = result->values.Append(RvSQLVariable::OfType(kStringList));
  const SqlValue list = RvSQLVariable::List(kStringList, elements).value();
  ASSERT_EQ(Read(*result, reply_of({.status = sts::OK}, {list})), sts::SUCCESS);

  void* copy = nullptr;
  // The stream is a temporary and is gone after this statement, while the copy stays until
  // RvMFree.
  ASSERT_EQ(RvSQLStream(std::move(result)).GetParamValue(RVSQL_RESULT, {.allocated = &copy}),
            sts::SUCCESS);
  const auto* const strings = static_cast<const char* const*>(copy);
  // Pointers and texts share one block: the first text starts right behind the three pointers, so
  // a single RvMFree releases everything.
  EXPECT_EQ(strings[0], reinterpret_cast<const char*>(strings + 3));
  EXPECT_EQ(strings[1], nullptr);
  EXPECT_STREQ(strings[2], "three");
  RvMFree(copy);
}

}  // namespace
}  // namespace rv::test
