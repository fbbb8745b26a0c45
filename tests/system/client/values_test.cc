// Values of every type, whole and in ranges.
#include <gmock/gmock.h>

#include <cfloat>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>

#include "client/api/frame.h"
#include "support/client.h"
#include "support/server.h"

namespace rv::test {
namespace {

using testing::HasSubstr;

// Values are compared by their bytes, so -0.0 differs from 0.0 although the two compare equal as
// numbers. The result holds no type, which is why Reading keeps it beside the bytes.
template <class T>
std::string bytes_in(const std::vector<T>& elements) {
  return {reinterpret_cast<const char*>(elements.data()), elements.size() * sizeof(T)};
}

// The precision is 19 digits throughout and the scale is 2 unless given. The check is EXPECT
// because ASSERT returns without a value and can't be used in a function that returns one.
RvNumeric numeric(const char* text, uint32_t scale = 2) {
  RvNumeric value{};
  EXPECT_EQ(RvNumericBuild(&value, text, 19, scale), RAVONEL_SUCCESS);
  return value;
}

RvInterval interval(const char* text) {
  RvInterval value;
  EXPECT_EQ(RvIntervalBuild(&value, text), RAVONEL_SUCCESS);
  return value;
}

// What RvCtxMGetValue and RvCtxGetValue say of a value.
struct Reading {
  RvTypeCode type = 0;
  uint32_t rank = 0;
  RvBoolean is_default = 0;
  std::string bytes;

  // Type, rank, default flag and bytes must all agree, so a right value under a wrong type still
  // fails.
  bool operator==(const Reading&) const = default;
  // GoogleTest finds this through the argument's type when a comparison fails. It cuts the bytes
  // to 64, since some values here are tens of thousands of bytes long.
  friend void PrintTo(const Reading& value, std::ostream* out) {
    *out << RvTypeToString(value.type) << " rank " << value.rank << " default " << value.is_default
         << ' ' << testing::PrintToString(value.bytes.substr(0, 64));
  }
};

Reading read(Client& client, RvOid object, const char* attribute) {
  Reading value;
  uint32_t size = 0;
  void* copy = nullptr;
  // RvCtxMGetValue hands out a copy without its length in bytes, so the size is asked for first,
  // with null for all that isn't wanted.
  client.Check(RvCtxGetValue(client, object, attribute, nullptr, nullptr, nullptr, &size, nullptr));
  client.Check(RvCtxMGetValue(client, object, attribute, &value.type, &copy, &value.rank,
                              &value.is_default));
  // A null copy, as for a null value or an empty list, leaves the bytes empty. Otherwise they are
  // taken over before the copy is freed.
  if (copy) value.bytes.assign(static_cast<char*>(copy), size);
  RvMFree(copy);
  return value;
}

// An attribute of type RV_ANY, called "any", takes most of the values.
class ValuesTest : public testing::Test {
 protected:
  ValuesTest() {
    Client designer(server_.name(), DATA_DEFINITION);
    designer.Begin();
    const RvOid holder = designer.DefineClass("Holder");
    // Returns the type object of the new attribute rather than the attribute, because encoding and
    // precision are set on the type. The default value belongs to the attribute itself, so "size"
    // is defined without this helper.
    const auto define = [&](const char* name, RvTypeCode type) {
      const RvOid attribute = designer.DefineAttribute(holder, name, type);
      return designer.Successors(attribute, "RvAttributeType").front();
    };
    define("any", RV_ANY);
    designer.Set(define("wide", RV_STRING), "RvCharacterEncoding", RV_UTF16);
    // Six digits with four after the point leave two before it, so 99.9999 is the largest rate and
    // 100 overflows.
    designer.SetIntegers(define("rate", RV_NUMERIC), "RvPrecisionScale", {6, 4});
    designer.Set(designer.DefineAttribute(holder, "size", RV_INTEGER), "RvDefaultValue", 42);
    // The schema must be committed before the client can create a Holder. The transaction that the
    // client then opens is still open when the test body starts.
    designer.Commit();
    client_.Connect(server_.name());
    client_.Begin();
    object_ = client_.Create("Holder");
  }

  // Ends the transaction so that later reads show what was stored and not merely what this
  // transaction had set.
  void CommitAndBegin() {
    client_.Commit();
    client_.Begin();
  }

  // Writes a range of "any" starting at element "first", which may also be one of the special
  // offsets. With discard_after, whatever follows the range is dropped, so a write at 0 replaces
  // the whole value.
  sts_status Write(RvTypeCode type, const void* elements, size_t count, uint32_t first,
                   bool discard_after = false) {
    return RvCtxSetListElements(client_, object_, "any", type, elements,
                                static_cast<uint32_t>(count), first, discard_after);
  }

  // The server is declared before the client, so the client is destroyed first, while the server
  // still exists.
  TestServer server_;
  Client client_;
  RvOid object_ = 0;
};

// One value as it is written and as it should come back. A count of 0 marks a scalar or an empty
// list, and the test derives the rank from it.
struct Sample {
  RvTypeCode type;
  std::optional<std::string> given;  // none: a null pointer
  uint32_t count = 0;
  // Falls back to "given" when left out. That works because members are initialized in the order
  // of their declaration, so this one has to stay behind "given".
  std::optional<std::string> read_back = given;
};

// Each element as a scalar, then the empty list and the list of all.
template <class T>
void add_samples(std::vector<Sample>& samples, RvTypeCode type, const std::vector<T>& given,
                 std::vector<T> read_back = {}) {
  // An empty read_back means that the values return unchanged. Otherwise it needs one element for
  // each given one, because both are read by the same index.
  if (read_back.empty()) read_back = given;
  for (size_t i = 0; i < given.size(); ++i) {
    samples.push_back({type, bytes_in<T>({given[i]}), 0, bytes_in<T>({read_back[i]})});
  }
  // The code of a list type is the code of its element type plus one. A null pointer with no
  // elements gives the empty list.
  samples.push_back({type + 1, std::nullopt});
  samples.push_back(
      {type + 1, bytes_in(given), static_cast<uint32_t>(given.size()), bytes_in(read_back)});
}

std::vector<Sample> samples_of_every_type() {
  using namespace std::string_literals;
  std::vector<Sample> samples = {{RV_NULL, std::nullopt}, {RV_CHAR, "x"}};
  for (const RvTypeCode type : {RV_STRING, RV_TEXT}) {
    for (const std::string& text : {""s, "x"s, std::string(255, 'a'), std::string(70000, 'b')}) {
      // A string is stored with its terminator, so the expected bytes carry one as well. The empty
      // string is thus one byte long and differs from the null that follows.
      samples.push_back({type, text + '\0'});
    }
    samples.push_back({type, std::nullopt});
  }
  for (const RvTypeCode type : {RV_AUDIO, RV_IMAGE, RV_VIDEO}) {
    // The zero byte in the middle shows that the length comes from the count and not from a
    // terminator.
    samples.push_back({type, "a\0b"s, 3});
    samples.push_back({type, std::string(256, '\xFF'), 256});
  }
  add_samples<uint8_t>(samples, RV_BYTE, {0, 255});
  // 256 is true, but its lowest byte is zero, so cutting it to one byte would turn it into false.
  // It is to come back as 1.
  add_samples<RvBoolean>(samples, RV_BOOLEAN, {0, 1, 256}, {0, 1, 1});
  add_samples<int16_t>(samples, RV_SHORT, {INT16_MIN, INT16_MAX});
  add_samples<int32_t>(samples, RV_INTEGER, {INT32_MIN, -1, INT32_MAX});
  add_samples<int64_t>(samples, RV_LONG, {INT64_MIN, INT64_MAX});
  add_samples<float>(samples, RV_FLOAT, {-0.0F, FLT_MIN, FLT_MAX});
  add_samples<double>(samples, RV_DOUBLE, {-0.0, DBL_MIN, DBL_MAX});
  const std::vector<RvTimestamp> times = {{1, 1, 1}, {8000, 12, 31, 23, 59, 59, 999999}};
  add_samples(samples, RV_TIMESTAMP, times);
  // The same timestamps are stored as dates, which drops the time of day: the last moment of 31
  // December 8000 returns as that day alone.
  add_samples(samples, RV_DATE, times, {{1, 1, 1}, {8000, 12, 31}});
  add_samples<RvInterval>(samples, RV_INTERVAL,
                          {interval("-0 00:00:00.000001"), interval("100000 23:59:59.999999")});
  // With two decimals, 92233720368547758.07 is 9223372036854775807 hundredths, the largest signed
  // 64-bit integer. The third number is given at scale 3 and returns as 12.34 at scale 2.
  add_samples<RvNumeric>(
      samples, RV_NUMERIC,
      {numeric("92233720368547758.07"), numeric("-92233720368547758.07"), numeric("12.340", 3)},
      {numeric("92233720368547758.07"), numeric("-92233720368547758.07"), numeric("12.34")});
  return samples;
}

TEST_F(ValuesTest, EveryTypeReadsBackEqualHereAndInAnotherProcess) {
  std::vector<std::pair<RvOid, Reading>> stored;
  for (Sample& sample : samples_of_every_type()) {
    const RvOid object = client_.Create("Holder");
    const uint32_t rank = sample.count > 0;
    ASSERT_ANSWER(client_, RAVONEL_SUCCESS,
                  RvCtxSetValue(client_, object, "any", sample.type,
                                sample.given ? sample.given->data() : nullptr, rank, sample.count));
    // The default flag is false because the value was set, even where what was set is null. A
    // sample without bytes is expected to read back as empty.
    stored.push_back({object, {sample.type, rank, false, sample.read_back.value_or("")}});

    if (rank == 0) continue;
    // The same list again, written in ranges until it lies on the server.
    Reading repeated = {sample.type, 1};
    const RvOid large = client_.Create("Holder");
    // The expected bytes grow with each append, in the loop's own step, so after 150 rounds they
    // hold the list 150 times over.
    for (int i = 0; i < 150; ++i, repeated.bytes += *sample.read_back) {
      ASSERT_ANSWER(client_, RAVONEL_SUCCESS,
                    RvCtxSetListElements(client_, large, "any", sample.type, sample.given->data(),
                                         sample.count, RV_END_OFFSET, false));
    }
    stored.push_back({large, repeated});
  }

  const auto expect_stored = [&](Client& reader) {
    for (const auto& [object, value] : stored) EXPECT_EQ(read(reader, object, "any"), value);
  };
  // The first pass reads the values inside the transaction that set them. The commit must come
  // before the second, or the other process would not find them.
  expect_stored(client_);
  client_.Commit();
  // The child opens a connection of its own. It leaves through _Exit, which runs no destructors,
  // so the copies of the fixture's server and client are not torn down there. The exit code is 0
  // when no comparison has failed.
  const auto read_in_child = [&] {
    Client reader(server_.name(), DATA_READONLY);
    reader.BeginVersion();
    expect_stored(reader);
    std::_Exit(HasFailure());
  };
  EXPECT_EXIT(read_in_child(), testing::ExitedWithCode(0), "");
}

TEST_F(ValuesTest, StringListsAndUtf16KeepTheirNullsAndTerminators) {
  // A null string and an empty one must stay apart, so the list has both.
  const char* const strings[] = {"a", nullptr, "", "bc"};
  const std::u16string wide = u"\u0100a\u4e00";
  client_.Check(RvCtxSetValue(client_, object_, "any", RV_STRING_LIST, strings, 1, 4));
  client_.Check(RvCtxSetValue(client_, object_, "wide", RV_STRING, wide.c_str(), 0));
  CommitAndBegin();

  const char* copy[5];
  // Four pointers and their text need 32 + 2 + 1 + 3 = 38 bytes where a pointer has 8: "a" and
  // "bc" count with their terminators, the empty string is a terminator alone, and the null string
  // takes nothing. This offers 37, one too few.
  uint32_t size = 4 * sizeof(char*) + 5;
  const auto get = [&] {
    return RvCtxGetValue(client_, object_, "any", nullptr, copy, nullptr, &size, nullptr);
  };
  EXPECT_ANSWER(client_, RAVONEL_NOTENOUGHSPACE, get());
  EXPECT_THAT(client_.error(), HasSubstr("38 bytes needed"));
  // The size goes in as the room available and comes out as the bytes used, so it is set anew
  // before the second call.
  size = sizeof copy;
  ASSERT_ANSWER(client_, RAVONEL_SUCCESS, get());
  EXPECT_EQ(size, 38u);
  // EXPECT_STREQ takes two null pointers as equal but a null and an empty string as different,
  // which is the distinction needed here.
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(copy[i], strings[i]);

  // The first character, 0x0100, has a zero byte in it, where code that looked for an 8-bit
  // terminator would cut the string. Four 16-bit units are expected, terminator included.
  EXPECT_EQ(read(client_, object_, "wide").bytes, bytes_in<char16_t>({0x100, 'a', 0x4e00, 0}));
  RvCharacterEncoding encoding = 0;
  client_.Check(RvCtxGetCharacterEncoding(client_, object_, "wide", &encoding));
  EXPECT_EQ(encoding, RvCharacterEncoding{RV_UTF16});
}

TEST_F(ValuesTest, NoValueIsTheDefaultButNullIsAValue) {
  const Reading default_size = {RV_INTEGER, 0, true, bytes_in<int32_t>({42})};
  EXPECT_EQ(read(client_, object_, "size"), default_size);
  // Reading yields 42, but the object holds no value of its own, so there is nothing to remove.
  EXPECT_ANSWER(client_, RAVONEL_NOVALUE, RvCtxRemoveValue(client_, object_, "size"));
  CommitAndBegin();
  EXPECT_EQ(read(client_, object_, "size"), default_size);
  // An attribute without a declared default reads as null, and the flag tells that this null was
  // not set by anyone.
  EXPECT_EQ(read(client_, object_, "any"), (Reading{RV_NULL, 0, true}));

  // An explicit null hides the default of 42: it reads as null with the flag off, until the
  // removal below brings the default back.
  client_.Check(RvCtxSetValue(client_, object_, "size", RV_NULL, nullptr, 0));
  CommitAndBegin();
  EXPECT_EQ(read(client_, object_, "size"), (Reading{RV_NULL, 0, false}));

  client_.Check(RvCtxRemoveValue(client_, object_, "size"));
  CommitAndBegin();
  EXPECT_EQ(read(client_, object_, "size"), default_size);
}

TEST_F(ValuesTest, ARefusedValueLeavesTheOldOne) {
  const auto set = [&](const char* attribute, RvTypeCode type, const void* value, uint32_t rank = 0,
                       uint32_t count = 0) {
    return RvCtxSetValue(client_, object_, attribute, type, value, rank, count);
  };
  const int32_t number = 7;
  // 2024 is a leap year and 2023 is not, so the first date is valid and the second isn't. The
  // whole list must be refused for its second element.
  const RvTimestamp dates[] = {{2024, 2, 29}, {2023, 2, 29}};
  const RvInterval too_many_hours = {RV_INTERVAL_POSITIVE, 0, 24};
  // One hundredth more than a signed 64-bit integer can hold. RvNumericBuild still accepts it, as
  // it has 19 digits, and the refusal comes when it is set.
  RvNumeric beyond_64_bits = numeric("92233720368547758.08");
  RvNumeric hundred = numeric("100");
  // The old value that must survive each refusal below. It is read again after the last of them.
  client_.Set(object_, "any", number);

  EXPECT_EQ(set("any", RV_MAX_TYPE, &number), RAVONEL_INVALTYPE);
  EXPECT_EQ(set("any", RV_ANY, &number), RAVONEL_INVALTYPE);
  EXPECT_EQ(set("any", RV_INTEGER, nullptr), RAVONEL_NULLPOINTER);
  // Type and rank have to agree: a scalar type takes rank 0 and a list type rank 1. These calls
  // break that in both directions, and the third asks for a rank of 2.
  EXPECT_EQ(set("any", RV_INTEGER, &number, 1, 1), RAVONEL_INCOMPRANKVALUE);
  EXPECT_EQ(set("any", RV_INTEGER_LIST, &number), RAVONEL_INCOMPRANKVALUE);
  EXPECT_EQ(set("any", RV_INTEGER_LIST, &number, 2), RAVONEL_INVALRANK);
  // The count is beyond the signed 32-bit range. There is a single number behind the pointer, so
  // the refusal must come before the elements are read.
  EXPECT_EQ(set("any", RV_NUMERIC_LIST, &hundred, 1, 0x80000000), RAVONEL_INVALDIM);
  EXPECT_EQ(set("any", RV_DATE_LIST, dates, 1, 2), RAVONEL_INVALTIMESTAMP);
  // With discard_after, this write would replace the 7. The elements have to be checked before the
  // old value is given up.
  EXPECT_EQ(Write(RV_DATE_LIST, dates, 2, 0, true), RAVONEL_INVALTIMESTAMP);
  EXPECT_EQ(set("any", RV_INTERVAL, &too_many_hours), RAVONEL_INVALTIMEINTERVAL);
  EXPECT_EQ(set("any", RV_NUMERIC, &beyond_64_bits), RAVONEL_NUMERICOVERFLOW);
  EXPECT_EQ(set("rate", RV_NUMERIC, &hundred), RAVONEL_NUMERICOVERFLOW);
  // The attribute holds a scalar, and a range can't be written into that unless the old value is
  // discarded.
  EXPECT_EQ(Write(RV_INTEGER_LIST, &number, 1, 0), RAVONEL_TYPEMISMATCH);
  // The pointer leads to an integer and not to strings. That does no harm as long as the type is
  // turned down before the elements are looked at.
  EXPECT_EQ(Write(RV_STRING_LIST, &number, 1, 0), RAVONEL_TYPENOTALLOWED);
  // A string is read back in its attribute's encoding, which for "any" is 8-bit.
  const char16_t* const wide_strings[] = {u"caf\u00e9"};
  EXPECT_EQ(set("any", RV_ENCODED_TYPE(RV_STRING, RV_UTF16), u"caf\u00e9"), RAVONEL_TYPEMISMATCH);
  EXPECT_EQ(set("any", RV_ENCODED_TYPE(RV_STRING_LIST, RV_UTF16), wide_strings, 1, 1),
            RAVONEL_TYPEMISMATCH);
  EXPECT_EQ(set("any", RV_ENCODED_TYPE(RV_STRING, 7), "x"), RAVONEL_INVALTYPE);
  EXPECT_EQ(set("wide", RV_ENCODED_TYPE(RV_STRING, RV_ASCII), "x"), RAVONEL_TYPEMISMATCH);
  EXPECT_EQ(client_.Integer(object_, "any"), number);
  // Naming the encoding is fine when it suits the attribute: UTF-16 for "wide", and UTF-8 for the
  // 8-bit "any".
  EXPECT_EQ(set("wide", RV_ENCODED_TYPE(RV_STRING, RV_UTF16), u"w"), RAVONEL_SUCCESS);
  EXPECT_EQ(set("any", RV_ENCODED_TYPE(RV_STRING, RV_UTF8), "x"), RAVONEL_SUCCESS);

  RvNumeric rate = numeric("1.5");
  ASSERT_EQ(set("rate", RV_NUMERIC, &rate), RAVONEL_SUCCESS);
  // The call changed the caller's number in place, from 1.5 at scale 2 to the attribute's scale of
  // 4. The numerics passed to it are therefore not const, although the parameter doesn't show it.
  EXPECT_EQ(rate.scale, 4);
  EXPECT_EQ(read(client_, object_, "rate").bytes, bytes_in<RvNumeric>({rate}));
}

// The default value of an attribute is written and read at that attribute's precision and scale,
// not at those of RvDefaultValue, which takes any value.
TEST_F(ValuesTest, ADefaultValueHasTheTypeOfItsAttribute) {
  // Stores object_ and ends the transaction opened by the fixture, before the designer changes the
  // schema that the object depends on.
  client_.Commit();
  Client designer(server_.name(), DATA_DEFINITION);
  designer.Begin();
  RvOid rate = 0;
  designer.Check(RvCtxGetClassAttribute(designer, &rate, "Holder", "rate"));
  RvNumeric given = numeric("1.5", 1);
  designer.Check(RvCtxSetValue(designer, rate, "RvDefaultValue", RV_NUMERIC, &given, 0));
  // As with an ordinary value, the given number is rewritten in place. It went in with precision
  // 19 and scale 1 and has the 6 and 4 of "rate" afterwards.
  EXPECT_EQ(given.precision, 6);
  EXPECT_EQ(given.scale, 4);
  designer.Commit();

  client_.Begin();
  const std::string stored = bytes_in<RvNumeric>({given});
  // Read from the attribute it is a value that was set, and read from the object the same bytes
  // come with the default flag on.
  EXPECT_EQ(read(client_, rate, "RvDefaultValue"), (Reading{RV_NUMERIC, 0, false, stored}));
  EXPECT_EQ(read(client_, object_, "rate"), (Reading{RV_NUMERIC, 0, true, stored}));
}

TEST_F(ValuesTest, OnlyAListHasRangesAndADimension) {
  client_.SetIntegers(object_, "any", {1, 2, 3});
  int32_t elements[3] = {};
  uint32_t count = 3;
  const auto read_range = [&](RvTypeCode type) {
    // The call overwrites the count, so each use asks for two elements anew. Starting at element 1
    // of {1, 2, 3}, they are 2 and 3.
    count = 2;
    return RvCtxGetListElements(client_, object_, "any", type, elements, &count, 1);
  };
  // The type must be that of the list as a whole. The element type is refused, and so is a list of
  // wider integers, with no conversion.
  EXPECT_ANSWER(client_, RAVONEL_TYPENOTALLOWED, read_range(RV_INTEGER));
  EXPECT_ANSWER(client_, RAVONEL_TYPEMISMATCH, read_range(RV_LONG_LIST));
  EXPECT_ANSWER(client_, RAVONEL_INVALTYPE, read_range(RV_MAX_TYPE));
  ASSERT_ANSWER(client_, RAVONEL_SUCCESS, read_range(RV_INTEGER_LIST));
  EXPECT_EQ(std::vector(elements, elements + count), (std::vector{2, 3}));

  // A list has a single dimension, numbered 0. The refusal also clears the count, which held 2
  // from the range read before.
  EXPECT_ANSWER(client_, RAVONEL_INVALRANKINDEX,
                RvCtxGetDimension(client_, object_, "any", 1, &count));
  EXPECT_THAT(client_.error(), HasSubstr("1 should be between 0 and 0"));
  EXPECT_EQ(count, 0u);
  client_.Check(RvCtxGetDimension(client_, object_, "any", 0, &count));
  EXPECT_EQ(count, 3u);
  EXPECT_ANSWER(client_, RAVONEL_INCOMPOP, RvCtxGetDimension(client_, object_, "size", 0, &count));
}

TEST_F(ValuesTest, ALargeImageIsWrittenAndReadInRanges) {
  // The 5,242,880 bytes make 52 full pieces and one last piece of 42,724. An odd size keeps the
  // pieces from lining up with any even block size.
  constexpr size_t kPiece = 100'003;
  std::string image(5 << 20, '\0');
  std::ranges::generate(image, std::minstd_rand());
  for (size_t at = 0; at < image.size(); at += kPiece) {
    ASSERT_ANSWER(client_, RAVONEL_SUCCESS,
                  Write(RV_IMAGE, &image[at], std::min(kPiece, image.size() - at), RV_END_OFFSET));
  }
  CommitAndBegin();

  std::string piece(kPiece, '\0');
  std::string copy;
  uint32_t count = kPiece;
  // The first read starts at 0 and each later one goes on where the last ended. The count goes in
  // as the room in "piece" and comes out as the bytes read, so a short last piece is appended at
  // its true length. The loop ends when a read fails.
  for (uint32_t first = 0; RV_SUCCEEDED(
           RvCtxGetListElements(client_, object_, "any", RV_IMAGE, piece.data(), &count, first));
       first = RV_CURRENT_OFFSET) {
    copy.append(piece, 0, count);
  }
  // The loop stops on any error, so this makes sure that it was the end of the image and not
  // something else.
  EXPECT_THAT(client_.error(), HasSubstr("INVALLISTOFFSET"));
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of random bytes.
  EXPECT_TRUE(copy == image);
}

TEST_F(ValuesTest, WritingOneElementKeepsTheOthers) {
  std::vector<int32_t> numbers(1000);
  std::iota(numbers.begin(), numbers.end(), 0);
  client_.SetIntegers(object_, "any", numbers);
  // The list is stored first, so the single element is written into a value that comes from an
  // earlier transaction.
  CommitAndBegin();
  numbers[100] = -1;
  ASSERT_ANSWER(client_, RAVONEL_SUCCESS, Write(RV_INTEGER_LIST, &numbers[100], 1, 100));
  CommitAndBegin();
  EXPECT_EQ(read(client_, object_, "any").bytes, bytes_in(numbers));

  // The list ends at 1000, so 1001 would leave a gap.
  EXPECT_EQ(Write(RV_INTEGER_LIST, numbers.data(), 1, 1001), RAVONEL_INVALLISTOFFSET);
  EXPECT_EQ(Write(RV_INTEGER_LIST, numbers.data(), 1, RV_CURRENT_OFFSET), RAVONEL_INVALLISTOFFSET);
  // 0x7FFFFFFF elements from offset 1 would end at 2147483648, one past the signed 32-bit range.
  // The size is refused without reading that far into the numbers.
  EXPECT_EQ(Write(RV_INTEGER_LIST, numbers.data(), 0x7FFFFFFF, 1), RAVONEL_INVALLISTSIZE);
  const int64_t wider = 5;
  // Writing from 0 and discarding the rest leaves nothing of the old list, so here the element
  // type may change from 32 to 64 bits.
  ASSERT_ANSWER(client_, RAVONEL_SUCCESS, Write(RV_LONG_LIST, &wider, 1, 0, true));
  EXPECT_EQ(read(client_, object_, "any").bytes, bytes_in<int64_t>({wider}));
  // The abort undoes the replacement, and the thousand integers must be back with the one changed
  // element.
  client_.Abort();

  client_.Begin();
  uint32_t count = 0;
  client_.Check(RvCtxGetDimension(client_, object_, "any", 0, &count));
  EXPECT_EQ(count, 1000u);
  EXPECT_EQ(read(client_, object_, "any").bytes, bytes_in(numbers));
}

// The lengths gather around 0, 1 and 256, where a text moves to the server and back.
TEST_F(ValuesTest, RandomRangesOfATextAgreeWithAString) {
  std::mt19937 random(1);
  const auto pick = [&](size_t most) {
    // The value "most" is a choice of its own, so that appending at the very end comes up often,
    // and the final minimum keeps each result within the limit. A range thus starts at most at the
    // end of the text.
    const size_t choices[] = {0, 1, 2, 255, 256, most, random() % 400};
    return std::min(most, choices[random() % std::size(choices)]);
  };
  std::string model;
  client_.Check(RvCtxSetValue(client_, object_, "any", RV_TEXT, "", 0));
  for (int step = 0; step < 600; ++step) {
    const size_t first = pick(model.size());
    // The letter changes with each step, so a piece left over from an earlier write can be told
    // from the new one.
    const std::string written(pick(300), static_cast<char>('a' + step % 26));
    const bool discard_after = random() % 2;
    ASSERT_ANSWER(client_, RAVONEL_SUCCESS,
                  Write(RV_TEXT, written.data(), written.size(), first, discard_after));
    // Without discard_after the write covers its own length and may run over the end: "aaaa" with
    // "bbb" at 2 becomes "aabbb". With it the rest goes, so "aaaaaa" with "bb" at 1 becomes "abb".
    model.replace(first, discard_after ? std::string::npos : written.size(), written);
    // Committing at every tenth step lets writes meet both a text from this transaction and one
    // that was stored before.
    if (step % 10 == 0) CommitAndBegin();
    ASSERT_EQ(read(client_, object_, "any").bytes, model + '\0') << "step " << step;
  }
}

TEST_F(ValuesTest, AValueObjectGoesWithItsValue) {
  const int32_t number = 1;
  // Each entry leaves the value object without a use: an integer replaces the text, a list of
  // another type does, a short text does, the value is removed, or the whole object is. The last
  // must stay last, because the other rounds still need object_.
  const std::function<void()> ways_to_drop_it[] = {
      [&] { client_.Set(object_, "any", number); },
      [&] { client_.Check(Write(RV_INTEGER_LIST, &number, 1, 0, true)); },
      [&] { client_.Check(Write(RV_TEXT, "x", 1, 0, true)); },
      [&] { client_.Check(RvCtxRemoveValue(client_, object_, "any")); },
      [&] { client_.Remove(object_); },
  };
  RvUserAppli& app = *appli_of(client_);
  for (const auto& drop : ways_to_drop_it) {
    // A text of 300 characters is too long to stay within the object and gets a value object of
    // its own.
    client_.Check(
        RvCtxSetValue(client_, object_, "any", RV_TEXT, std::string(300, 'a').c_str(), 0));
    CommitAndBegin();
    oid_t class_id = 0;
    ByteVector image;
    client_.Check(app.ReadImage(object_, MobReadMode::kAttributes, class_id, image));
    // The stored image of object_ is decoded to find the id of the value object. The first
    // attribute is the right one, as "any" is the sole attribute set on the object.
    const oid_t value_object = AttributeSectionReader(image).next().value().value_object;
    ByteVector byte(1);
    // Reading a byte before the drop proves that the id is good, so the failure afterwards comes
    // from the removal and not from a wrong id.
    ASSERT_TRUE(succeeded(app.ReadValueFragments(value_object, 0, byte)));

    drop();
    // The commit carries out the drop at the server, which is asked directly below.
    CommitAndBegin();
    EXPECT_TRUE(failed(app.ReadValueFragments(value_object, 0, byte)));
  }
}

TEST_F(ValuesTest, AnObjectPrintsItsValues) {
  const RvInterval span = interval("-1 02:03:04");
  RvNumeric rate = numeric("1.5");
  client_.Check(RvCtxSetValue(client_, object_, "any", RV_INTERVAL_LIST, &span, 1, 1));
  client_.Check(RvCtxSetValue(client_, object_, "rate", RV_NUMERIC, &rate, 0));
  client_.Check(RvCtxSetValue(client_, object_, "wide", RV_STRING, u"a\u00e9", 0));
  const auto holding = [&](RvTypeCode type, const void* value, uint32_t rank, uint32_t count) {
    const RvOid holder = client_.Create("Holder");
    client_.Check(RvCtxSetValue(client_, holder, "any", type, value, rank, count));
    return holder;
  };
  const char* const strings[] = {"a", nullptr, "bc"};
  const std::string text(300, 'x');  // lies in a value object
  // The values print in the order in which the attributes were defined, not in which they were
  // set: "wide" comes before "rate". "size" is missing because it has just its default, and 1.5
  // shows four decimals as the scale of "rate" is 4.
  const std::pair<RvOid, std::string> cases[] = {
      {object_, "( \"any\" -1 02:03:04.000000 \n\n\"wide\" \"a\\u00E9\"\n\"rate\" 1.5000\n)\n"},
      {holding(RV_STRING_LIST, strings, 1, 3), "( \"any\" a <*STRING null> bc \n\n)\n"},
      {holding(RV_TEXT, text.c_str(), 0, 0), "( \"any\" \"" + text + "\"\n)\n"},
  };
  for (const auto& [object, expected] : cases) {
    // The print goes to the C stream stdout, so the output is captured around each single call.
    testing::internal::CaptureStdout();
    EXPECT_ANSWER(client_, RAVONEL_SUCCESS, RvCtxObjectPrint(client_, object, stdout));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
  }
}

// A maximum size counts characters: bytes in ASCII, 16-bit units in UTF-16. The refusal names the
// length that was given.
TEST(ValueSizes, AStringHasAtMostTheCharactersThatItsTypeAllows) {
  TestServer server;
  Client designer(server.name(), DATA_DEFINITION);
  designer.Begin();
  const RvOid holder = designer.DefineClass("Bounded");
  designer.DefineAttribute(holder, "narrow", RV_STRING, {.max_size = 10});
  const RvOid wide = designer.DefineAttribute(holder, "wide", RV_STRING, {.max_size = 10});
  designer.Set(designer.Successors(wide, "RvAttributeType").front(), "RvCharacterEncoding",
               RV_UTF16);
  designer.DefineAttribute(holder, "free", RV_STRING);
  designer.Commit();

  // Ten UTF-16 characters take 20 bytes and must fit, so a limit counted in bytes would fail the
  // "wide" case of 10. The case of 20 makes sure that the length named is in characters too.
  const struct {
    const char* attribute;
    size_t length;
    bool fits;
  } cases[] = {
      {"narrow", 10, true}, {"narrow", 11, false}, {"wide", 10, true},
      {"wide", 11, false},  {"wide", 20, false},   {"free", 5000, true},
  };
  Client client(server.name());
  for (const auto& [attribute, length, fits] : cases) {
    SCOPED_TRACE(testing::Message() << attribute << " of " << length);
    client.Begin();
    const RvOid object = client.Create("Bounded");
    const std::string narrow(length, 'a');
    const std::u16string wide_text(length, u'\u4e00');
    const void* text = std::string_view(attribute) == "wide"
                           ? static_cast<const void*>(wide_text.c_str())
                           : narrow.c_str();
    // Setting a string that is too long succeeds. The size is judged at the commit.
    client.Check(RvCtxSetValue(client, object, attribute, RV_STRING, text, 0));
    if (fits) {
      EXPECT_ANSWER(client, RAVONEL_SUCCESS, client.TryCommit());
      continue;
    }
    EXPECT_ANSWER(client, RAVONEL_INVALATTSIZE, client.TryCommit());
    // The space at the end makes the number match as a whole, so 11 is not found in 110.
    EXPECT_THAT(client.error(), HasSubstr("Invalid size " + std::to_string(length) + " "));
    // The failed commit leaves the transaction open, so it has to be ended before the next round
    // can begin one.
    client.Abort();
  }
}

// Every declared size holds as a string's does: the bytes of bytes and media, the elements of a
// list, the characters of each element of a string list. The refusal names the size given.
TEST(ValueSizes, EveryValueKeepsWithinTheSizesThatItsTypeDeclares) {
  TestServer server;
  Client designer(server.name(), DATA_DEFINITION);
  designer.Begin();
  const RvOid holder = designer.DefineClass("Sized");
  // Returns the type object, where the limit on elements and the encoding are set. A max_elements
  // of 0 declares no limit on the number of elements.
  const auto define = [&](const char* name, RvTypeCode type, int32_t max_size,
                          int32_t max_elements = 0) {
    const RvOid attribute = designer.DefineAttribute(holder, name, type, {.max_size = max_size});
    const RvOid type_object = designer.Successors(attribute, "RvAttributeType").front();
    if (max_elements != 0) designer.SetIntegers(type_object, "RvMaxElements", {max_elements});
    return type_object;
  };
  define("pair", RV_BYTES, 2);
  define("photo", RV_IMAGE, 3);
  define("blob", RV_BYTES, 299);
  define("two", RV_INTEGER_LIST, 0, 2);
  define("words", RV_STRING_LIST, 4, 3);
  designer.Set(define("glyphs", RV_STRING_LIST, 4), "RvCharacterEncoding", RV_UTF16);
  define("loose", RV_INTEGER_LIST, 0);
  designer.Commit();

  Client client(server.name());
  RvOid object = 0;
  // This and the helpers below return a call to be made later. They hold the client and "object"
  // by reference, because each case creates a new object just before its call, and hold the rest
  // by value, because the arguments are gone by then.
  const auto bytes = [&](const char* attribute, RvTypeCode type, size_t count) {
    return [&client, &object, attribute, type, count] {
      const std::string data(count, 'b');
      return RvCtxSetValue(client, object, attribute, type, data.data(), 1,
                           static_cast<uint32_t>(count));
    };
  };
  const auto integers = [&](const char* attribute, size_t count) {
    return [&client, &object, attribute, count] {
      const std::vector<int32_t> data(count, 7);
      return RvCtxSetValue(client, object, attribute, RV_INTEGER_LIST, data.data(), 1,
                           static_cast<uint32_t>(count));
    };
  };
  const auto strings = [&](const char* attribute, std::vector<const char*> texts) {
    return [&client, &object, attribute, texts] {
      return RvCtxSetValue(client, object, attribute, RV_STRING_LIST, texts.data(), 1,
                           static_cast<uint32_t>(texts.size()));
    };
  };
  // Reaches the size in two steps, one element and then the other count - 1 appended. For 3 that
  // is 1 + 2, so neither write alone breaks the limit of 2 but the resulting list does.
  const auto appended = [&](const char* attribute, size_t count) {
    return [&client, &object, attribute, count] {
      const std::vector<int32_t> data(count, 7);
      RvCtxSetValue(client, object, attribute, RV_INTEGER_LIST, data.data(), 1, 1);
      return RvCtxSetListElements(client, object, attribute, RV_INTEGER_LIST, data.data(),
                                  static_cast<uint32_t>(count - 1), RV_END_OFFSET, 1);
    };
  };
  // Sets the bytes through the range call, starting at 0 and discarding the rest, so this way of
  // writing meets the same limit.
  const auto in_ranges = [&](const char* attribute, size_t count) {
    return [&client, &object, attribute, count] {
      const std::string data(count, 'b');
      return RvCtxSetListElements(client, object, attribute, RV_BYTES, data.data(),
                                  static_cast<uint32_t>(count), 0, 1);
    };
  };
  // Four characters here are 8 bytes and five are 10, against a limit of 4 for each element. The
  // list call takes char pointers, so the cases below cast these, and the attribute's encoding
  // decides how they are read.
  const char16_t four[] = u"\u4e00\u4e00\u4e00\u4e00";
  const char16_t five[] = u"\u4e00\u4e00\u4e00\u4e00\u4e00";
  const struct {
    const char* attribute;
    std::function<sts_status()> set;
    // The size named depends on which limit is broken: for "words" it is 5 when an element is too
    // long and 4 when there are too many elements.
    int refused;  // the size named, or 0 when the value fits
  } cases[] = {
      {"pair", bytes("pair", RV_BYTES, 2), 0},
      {"pair", bytes("pair", RV_BYTES, 4), 4},
      {"photo", bytes("photo", RV_IMAGE, 3), 0},
      {"photo", bytes("photo", RV_IMAGE, 4), 4},
      {"blob", in_ranges("blob", 299), 0},
      {"blob", in_ranges("blob", 300), 300},  // lies in a value object
      {"two", integers("two", 2), 0},
      {"two", integers("two", 3), 3},
      {"two", appended("two", 3), 3},
      {"words", strings("words", {"abcd", nullptr, ""}), 0},
      {"words", strings("words", {"ab", "abcde"}), 5},
      {"words", strings("words", {"a", "b", "c", "d"}), 4},
      {"glyphs", strings("glyphs", {reinterpret_cast<const char*>(four)}), 0},
      {"glyphs", strings("glyphs", {reinterpret_cast<const char*>(five)}), 5},
      {"loose", integers("loose", 1000), 0},
  };
  for (const auto& [attribute, set, refused] : cases) {
    SCOPED_TRACE(testing::Message() << attribute << " refused at " << refused);
    client.Begin();
    // Must come before set(), which writes to whatever "object" holds at that moment.
    object = client.Create("Sized");
    client.Check(set());
    if (refused == 0) {
      EXPECT_ANSWER(client, RAVONEL_SUCCESS, client.TryCommit());
      continue;
    }
    // The check and the commit give the same answer, and the commit's message must also name the
    // attribute.
    EXPECT_ANSWER(client, RAVONEL_INVALATTSIZE, RvCtxCheckObject(client, object));
    EXPECT_ANSWER(client, RAVONEL_INVALATTSIZE, client.TryCommit());
    EXPECT_THAT(client.error(), HasSubstr("Invalid size " + std::to_string(refused) +
                                          " for attribute <RvAttribute \"" + attribute + "\""));
    client.Abort();
  }
}

// The commit checks each value that the transaction leaves, whichever call set it, on new and on
// stored objects alike, and names the object that holds the first refused value.
TEST(ValueChecks, TheCommitRefusesAValueWhicheverCallSetIt) {
  TestServer server;
  Client designer(server.name(), DATA_DEFINITION);
  designer.Begin();
  const RvOid holder = designer.DefineClass("Checked");
  const RvOid key = designer.DefineAttribute(holder, "k", RV_INTEGER, {.nullable = false});
  designer.DefineAttribute(holder, "s", RV_STRING, {.max_size = 5});
  designer.DefineAttribute(holder, "n", RV_INTEGER, {.nullable = false});
  designer.DefineIndex("Checked_k", holder, {key}, true);
  designer.Commit();

  Client client(server.name());
  const int32_t pair[] = {1, 2};
  // Raised for each new object and each key set later, so no two objects get the same key and no
  // commit fails for that reason.
  int32_t next_key = 0;
  const struct {
    const char* what;
    std::function<sts_status(RvOid)> set;
    sts_status refusal;
  } cases[] = {
      {"a string for a keyed integer, by id",
       [&](RvOid object) { return RvCtx_SetValue(client, object, key, RV_STRING, "one", 0); },
       RAVONEL_INVALATTTYPE},
      {"a list for an integer, by name",
       [&](RvOid object) {
         // Rank 1 with two elements makes this a proper list. It is refused for its type alone, at
         // the commit.
         return RvCtxSetValue(client, object, "n", RV_INTEGER_LIST, pair, 1, 2);
       },
       RAVONEL_INVALATTTYPE},
      {"a string beyond its size",
       [&](RvOid object) { return RvCtxSetValue(client, object, "s", RV_STRING, "sixsix", 0); },
       RAVONEL_INVALATTSIZE},
      {"a string that fits",
       [&](RvOid object) { return RvCtxSetValue(client, object, "s", RV_STRING, "five5", 0); },
       RAVONEL_SUCCESS},
      {"no value where null is refused",
       [&](RvOid object) { return RvCtxRemoveValue(client, object, "n"); }, RAVONEL_NONULLVALUE},
      {"an integer set in place of a refused one",
       [&](RvOid object) {
         // The wrong value is gone before the commit, replaced by a good key. What counts is the
         // value that the transaction leaves, so this case succeeds.
         RvCtx_SetValue(client, object, key, RV_STRING, "one", 0);
         return RvCtx_SetValue(client, object, key, RV_INTEGER, &(++next_key), 0);
       },
       RAVONEL_SUCCESS},
  };
  uint32_t made = 0;
  // Makes an object that passes all checks, with both required attributes filled and "s" left
  // without a value. The count is compared with the stored objects at the end.
  const auto make = [&] {
    ++made;
    const RvOid object = client.Create("Checked");
    client.Set(object, "k", ++next_key);
    client.Set(object, "n", 0);
    return object;
  };
  for (const bool stored : {false, true}) {
    for (const auto& [what, set, refusal] : cases) {
      SCOPED_TRACE(testing::Message() << what << (stored ? " on a stored object" : ""));
      client.Begin();
      make();  // one that the checks pass before
      const RvOid object = make();
      // In the second round the object has been committed before it gets its value, so the commit
      // has to check a changed object and not just the new ones.
      if (stored) {
        client.Commit();
        client.Begin();
      }
      // Objects in order are made before and after the change. The commit has to pick the one bad
      // object out from among them, which the check of the invalid object confirms.
      make();
      client.Check(set(object));
      make();
      EXPECT_ANSWER(client, refusal, client.TryCommit());
      if (refusal == RAVONEL_SUCCESS) continue;
      EXPECT_EQ(RvCtxGetInvalidObject(client), object);
      // The transaction stays, and commits once the value is mended.
      client.Check(RvCtxSetValue(client, object, "s", RV_STRING, "", 0));
      // All the attributes are set again, whichever of them the case had spoiled, so one mend
      // serves every refusal.
      client.Set(object, "n", 1);
      client.Check(RvCtx_SetValue(client, object, key, RV_INTEGER, &(++next_key), 0));
      client.Commit();
    }
  }
  client.Begin();
  // Each round makes four objects, so six cases on new and on stored objects come to 48. A refused
  // commit that lost objects, or one that stored some twice, would change the count.
  EXPECT_EQ(client.Count("Checked"), made);
  client.Commit();
}

}  // namespace
}  // namespace rv::test
