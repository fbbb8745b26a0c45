/*
 * Pins the stored bytes of a signature, checks that reading and writing again gives the same
 * bytes, and feeds the reader cut and damaged values.
 */
#include "client/api/sql/signature.h"

#include <gtest/gtest.h>

namespace rv {
namespace {

using enum TypeCode;
using namespace std::string_view_literals;

const RvSQLSignature kTableMethod = {
    .result = {.type = kTable,
               .columns = {{"n", {.type = kString, .encoding = SqlEncoding::kUtf16}},
                           {"all", {.type = kSelection, .class_id = 0x10AB}}}},
    .parameters = {{.type = {.type = kOid, .class_id = 0x1005}}}};

TEST(SqlSignature, HasItsStoredLayout) {
  const RvSQLSignature plain = {
      .result = {.class_id = 0x1005},
      .parameters = {{.type = {.type = kInteger}},
                     {.type = {.type = kString, .encoding = SqlEncoding::kAscii}}}};
  EXPECT_EQ(as_text(RvSQLEncodeSignature(plain)), "f\0\2\0021005\0\0\1\56\1\1\16\1\1\0"sv);
  // The length is hexadecimal: 16 stands for the 22 bytes up to the column names. The sv suffix
  // keeps the NULs inside the literal.
  EXPECT_EQ(as_text(RvSQLEncodeSignature(kTableMethod)),
            "16\0\1\1\76\2\1\16\11\1\00210ab\0\0\0021005\0\1n,all,\0"sv);

  for (const RvSQLSignature& signature : {plain, kTableMethod, {.result = {.type = kTable}}}) {
    const ByteVector stored = RvSQLEncodeSignature(signature);
    // Bytes are compared, not structs, because parameter names are not stored.
    EXPECT_EQ(RvSQLEncodeSignature(RvSQLDecodeSignature(stored).value()), stored);
  }
}

TEST(SqlSignature, DamageIsRefusedOrReadWithinTheValue) {
  const ByteVector stored = RvSQLEncodeSignature(kTableMethod);
  const size_t end_of_body = as_text(stored).find("n,all");
  // Each cut falls inside the length or the body; the names after it may be missing without an
  // error.
  for (size_t size = 0; size < end_of_body; ++size) {
    EXPECT_FALSE(RvSQLDecodeSignature(ByteVector(stored.begin(), stored.begin() + size))) << size;
  }
  // Byte 3, after "16" and its NUL, counts the parameters, and byte 6 the columns. At 255 either
  // asks for more than the body holds.
  for (const size_t count_at : {3, 6}) {
    ByteVector damaged = stored;
    damaged[count_at] = 0xFF;
    EXPECT_FALSE(RvSQLDecodeSignature(damaged)) << count_at;
  }
}

}  // namespace
}  // namespace rv
