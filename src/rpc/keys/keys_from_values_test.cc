/*
 * Tests how stored values become keys: printed or split into words for entry points, binary for
 * indexes, and finally matched against scan bounds. Small builders such as List, Strings and
 * Scalar make Value objects that own their bytes, and these convert to the StoredValue that the
 * functions take. Expected keys are written as literals or put together with Key.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "rpc/keys/entry_point_keys.h"
#include "rpc/keys/index_keys.h"
#include "rpc/keys/key_range.h"
#include "rpc/records/attribute_entry.h"
#include "runtime/time.h"

namespace rv {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using Keys = std::vector<std::string>;

// Owns the bytes that a StoredValue points to.
struct Value {
  TypeCode type;
  ByteVector data = {};
  // Kept beside the data, not inside it. Text leaves it at 0, while Scalar sets it to 1.
  uint32_t count = 0;
  bool is_null = false;

  // The result refers to this object's data, so the Value has to outlive it.
  operator StoredValue() const { return {type, is_null, count, data}; }
};

Value Text(TypeCode type, std::string_view text) { return {type, {text.begin(), text.end()}}; }

template <class T>
Value List(TypeCode type, std::vector<T> elements) {
  const Bytes bytes = element_bytes(elements);
  return {type, {bytes.begin(), bytes.end()}, static_cast<uint32_t>(elements.size())};
}

template <class T>
Value Scalar(TypeCode type, T value) {
  return List<T>(type, {value});
}

// A nullptr stands for a NULL string, which is an element of its own and not the same as "".
Value Strings(std::vector<const char*> strings) {
  Value value = {TypeCode::kStringList, {}, static_cast<uint32_t>(strings.size())};
  for (const char* text : strings) {
    append_string_element(value.data, text ? std::optional(text_bytes(text)) : std::nullopt);
  }
  return value;
}

rvs_key_dsc Descriptor(std::vector<SegmentSpec> segments) {
  rvs_key_dsc dsc;
  EXPECT_EQ(rvs_index_key_dsc_init_v(dsc, segments), sts::OK);
  return dsc;
}

Keys IndexKeys(const rvs_key_dsc& dsc, const std::vector<Value>& values) {
  // The temporary vector lasts until the call returns, and the bytes behind it belong to the
  // caller's values. The keys that come back are strings of their own.
  return index_make_keys(dsc, std::vector<StoredValue>(values.begin(), values.end()));
}

// Joins the raw bytes of its arguments, zeros included. It needs at least one, since a fold over +
// has no value for an empty pack. It is meant for plain numbers: a std::string argument would
// contribute the bytes of the object, not its text.
template <class... Segments>
std::string Key(Segments... segments) {
  return (std::string(as_text(bytes_of(segments))) + ...);
}

TEST(EntryPointKeys, MakeEntryPrintsEachElementOnce) {
  rvs_timestamp time;
  ASSERT_EQ(rvs_time_build({2024, 2, 29, 13, 5, 9, 42}, time), TimeResult::kOk);
  // Duplicates are judged by the printed form and the first one keeps its place: "B" prints as "b"
  // and vanishes, and 7 prints as "true" just like 1. NULL strings give no key, but an empty
  // string gives an empty one. The interval of -1501 minutes is 1440 + 61, so one day, one hour
  // and one minute, with a single sign in front.
  const std::pair<Value, Keys> cases[] = {
      {{TypeCode::kNull}, {}},
      {Text(TypeCode::kString, "Paris"), {"paris"}},
      {Text(TypeCode::kString, ""), {""}},
      {{TypeCode::kString, {}, 0, true}, {}},
      {Text(TypeCode::kText, std::string(300, 'x')), {std::string(256, 'x')}},
      {Text(TypeCode::kString, "A\0B\0"s), {"a\0b\0"s}},
      {Strings({"b", nullptr, "B", "a"}), {"b", "a"}},
      {List<uint8_t>(TypeCode::kBooleanList, {1, 0, 7}), {"true", "false"}},
      {Scalar<uint8_t>(TypeCode::kByte, 200), {"200"}},
      {List<int16_t>(TypeCode::kShortList, {-5, 5, -5}), {"-5", "5"}},
      {List<int32_t>(TypeCode::kIntegerList, {}), {}},
      {Scalar(TypeCode::kLong, std::numeric_limits<int64_t>::min()), {"-9223372036854775808"}},
      {Scalar(TypeCode::kDate, time.minutes), {"2024-02-29"}},
      {Scalar(TypeCode::kTimestamp, time), {"2024-02-29 13:05:09.000042"}},
      {Scalar(TypeCode::kInterval, rvs_interval{-1501, -1}), {"-1 01:01:00.000001"}},
  };
  for (const auto& [value, keys] : cases) {
    EXPECT_EQ(ep_make_keys(rvs_make_entry_key, value, false), keys)
        << "type " << static_cast<int>(value.type);
  }

  Keys keys;
  EXPECT_FALSE(rvs_make_entry_key(Scalar(TypeCode::kDouble, 1.0), keys));
  // Two longs need 16 bytes and only 8 are there, so the value is refused instead of being read
  // past its end.
  EXPECT_THROW(rvs_make_entry_key(Value{TypeCode::kLongList, ByteVector(8), 2}, keys), sts_error);
  EXPECT_THROW(rvs_make_entry_key(Value{TypeCode::kStringList, {9, 0, 0, 0}, 1}, keys), sts_error);
}

TEST(EntryPointKeys, TextIsSplitIntoWords) {
  const std::string longest(256, 'w');
  // Tab, 0xA0 and 0x7F all separate words, but a comma does not. The word of 257 characters is cut
  // to 256 and then equals the next one, so the two give one key. Nothing after the zero byte is
  // read.
  const Value text = Text(TypeCode::kText, " To\tbe,\xA0or\x7Fnot to " + longest + "x " + longest +
                                               " caf\xE9\0 unread"s);
  EXPECT_THAT(ep_make_keys(rvs_make_full_text_key, text, false),
              ElementsAre("to", "be,", "or", "not", longest, "caf\xE9"));
  // With true as the last argument case is kept, so "To" and "to" become two keys.
  EXPECT_THAT(ep_make_keys(rvs_make_full_text_key, text, true),
              ElementsAre("To", "be,", "or", "not", "to", longest, "caf\xE9"));
  EXPECT_THAT(ep_make_keys(rvs_make_full_text_key, Value{TypeCode::kNull}, true), IsEmpty());
}

TEST(IndexKeys, AreEveryCombinationOfDistinctElements) {
  const rvs_key_dsc dsc = Descriptor({{SegmentType::kInt32, 4}, {SegmentType::kString, 3}});
  // Appends the text itself, already padded to the three bytes of its segment.
  const auto key = [](int32_t number, std::string text) { return Key(number) + text; };

  // The numbers shrink to 1 and 2. "abcd" and "abce" are both cut to "abc", and the NULL string
  // becomes 0, 0, 1, which sorts first. Two choices for each segment make four keys, with the last
  // segment varying fastest.
  EXPECT_THAT(IndexKeys(dsc, {List<int32_t>(TypeCode::kIntegerList, {2, 1, 2}),
                              Strings({"abcd", "abce", nullptr})}),
              ElementsAre(key(1, "\0\0\1"s), key(1, "abc"), key(2, "\0\0\1"s), key(2, "abc")));
  // Each empty list counts as one smallest value, so there is still a key: the lowest integer
  // followed by three zeros.
  EXPECT_THAT(IndexKeys(dsc, {List<int32_t>(TypeCode::kIntegerList, {}), Strings({})}),
              ElementsAre(key(std::numeric_limits<int32_t>::min(), "\0\0\0"s)));

  const Value one = Scalar<int32_t>(TypeCode::kInteger, 1);
  EXPECT_THAT(IndexKeys(dsc, {one, Text(TypeCode::kString, "a")}), ElementsAre(key(1, "a\0\0"s)));
  EXPECT_THAT(IndexKeys(dsc, {one, {TypeCode::kString, {}, 0, true}}), IsEmpty());
  EXPECT_THAT(IndexKeys(dsc, {one, {TypeCode::kNull}}), IsEmpty());
  // A number in the string segment leaves that segment without choices, and with it the whole
  // object without keys.
  EXPECT_THAT(IndexKeys(dsc, {one, one}), IsEmpty());
}

TEST(IndexKeys, ElementsThatATreeCannotTellApartAreOneKey) {
  // String keys are not padded, so "" and NULL both come out as zero bytes and merge, unlike in
  // the mixed index above.
  EXPECT_THAT(IndexKeys(Descriptor({{SegmentType::kString, 8}}), {Strings({"ab", "", nullptr})}),
              ElementsAre("", "ab"));
  // The two zeros differ in their sign bit but compare equal. The sort is stable, so the one
  // listed first, 0.0, supplies the bytes.
  EXPECT_THAT(IndexKeys(Descriptor({{SegmentType::kDouble, 8}}),
                        {List<double>(TypeCode::kDoubleList, {0.0, -0.0})}),
              ElementsAre(Key(0.0)));
}

TEST(KeyRange, StrictBoundsStayWithTheirKeyOnDescendingSegments) {
  using enum KeyOperator;
  // The second segment descends, so in index order its range runs from 9 down to 5. A 10 comes
  // before the lower bound and is outside, unless ANY lifts that bound. A 9 under GT and a 5 under
  // LT are the bounds' own values and are outside as well.
  const rvs_key_dsc dsc = Descriptor({{SegmentType::kInt32, 4}, {SegmentType::kInt32, 4, false}});
  const std::string lower = Key(1, 9);
  const std::string upper = Key(3, 5);
  struct {
    std::string key;
    KeyOperators lower, upper;
    bool inside;
  } const cases[] = {
      {Key(1, 9), {GE, GE}, {LE, LE}, true},   {Key(3, 5), {GE, GE}, {LE, LE}, true},
      {Key(2, 10), {GE, GE}, {LE, LE}, false}, {Key(2, 10), {GE, ANY}, {LE, LE}, true},
      {Key(2, 9), {GE, GT}, {LE, LE}, false},  {Key(2, 5), {GE, GT}, {LE, LE}, true},
      {Key(2, 5), {GE, GE}, {LE, LT}, false},  {Key(1, 7), {GT, GE}, {LE, LE}, false},
  };
  // The pointer difference in the message is the index of the failing row.
  for (const auto& c : cases) {
    EXPECT_EQ(index_key_in_range(dsc, text_bytes(c.key), {text_bytes(lower), c.lower},
                                 {text_bytes(upper), c.upper}),
              c.inside)
        << "case " << &c - cases;
  }
}

}  // namespace
}  // namespace rv
