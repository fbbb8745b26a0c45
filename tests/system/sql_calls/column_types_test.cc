// What the column calls say of a result is what the row calls deliver.

#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/server.h"
#include "support/sql_client.h"

namespace rv::test {
namespace {

class ColumnTypesTest : public testing::Test {
 protected:
  void SetUp() override {
    sql.Run("CREATE CLASS Thing (iv INTEGER, sv SHORT, nv NUMERIC(10, 2), dv DOUBLE, tv STRING)",
            "COMMIT", "INSERT INTO Thing (iv, sv, nv, dv, tv) VALUES (7, 3, 31.99, 0.5, 'x')",
            "INSERT INTO Thing (iv) VALUES (8)", "COMMIT");
  }

  struct Column {
    RvTypeCode type = RV_NULL;
    uint32_t precision = 0;
    uint32_t scale = 0;
  };
  Column column_info(uint32_t column) {
    Column info;
    char name[64];
    uint32_t size = sizeof name;
    sql.Check(RvCtxSQLGetColumnInfo(sql, sql.statement(), column, &info.type, name, &size));
    sql.Check(
        RvCtxSQLGetColumnPrecScale(sql, sql.statement(), column, &info.precision, &info.scale));
    return info;
  }

  struct Delivered {
    RvTypeCode column_type = RV_NULL;
    RvTypeCode value_type = RV_NULL;
    uint32_t size = 0;
    RvBoolean is_null = 0;
    RvNumeric numeric = {};
  };
  // The values of the first row.
  std::vector<Delivered> first_row(uint32_t columns) {
    RvCtxHandle stream = 0;
    sql.Check(RvCtxSQLOpenStream(sql, &stream, sql.statement()));
    sql.Check(RvCtxSQLNext(sql, stream));
    std::vector<Delivered> row(columns);
    for (uint32_t column = 1; column <= columns; ++column) {
      Delivered& value = row[column - 1];
      char buffer[64] = {};
      value.size = sizeof buffer;
      RvCharacterEncoding encoding = {};
      RvBoolean is_loaded = 0;
      sql.Check(RvCtxSQLGetRowTypeValue(sql, stream, column, &value.column_type, &value.value_type,
                                        &encoding, buffer, &value.size, &is_loaded,
                                        &value.is_null));
      if (value.value_type == RV_NUMERIC) std::memcpy(&value.numeric, buffer, sizeof value.numeric);
    }
    RvCtxCloseStream(sql, stream);
    return row;
  }

  void ExpectDescribedAsDelivered(uint32_t columns) {
    const std::vector<Delivered> row = first_row(columns);
    for (uint32_t column = 1; column <= row.size(); ++column) {
      SCOPED_TRACE(column);
      const Column info = column_info(column);
      const Delivered& value = row[column - 1];
      EXPECT_EQ(info.type, value.value_type);
      EXPECT_EQ(value.column_type, value.value_type);
      if (value.value_type == RV_NUMERIC) {
        EXPECT_EQ(info.scale, value.numeric.scale);
      }
    }
  }

  TestServer server;
  SqlClient sql{server.name()};
};

TEST_F(ColumnTypesTest, EachColumnHasTheTypeAndSizeOfItsValues) {
  for (const char* mode : {"", "UNFILTERED "}) {
    SCOPED_TRACE(mode);
    sql.Run(std::string("SELECT ") + mode +
            "iv, 7 / 2, 1 + 1, iv + 1, sv * 2, nv / 3, nv * 2, dv + 1, tv, 3000000000 FROM Thing "
            "WHERE iv = 7");
    ExpectDescribedAsDelivered(10);
  }
  sql.Run("SELECT iv, COUNT(*), 7 FROM Thing GROUP BY iv");
  ExpectDescribedAsDelivered(3);
}

TEST_F(ColumnTypesTest, ACountIsDescribedAsItIsDelivered) {
  sql.Run("SELECT COUNT(*) FROM Thing");
  const Delivered value = first_row(1).front();
  EXPECT_EQ(column_info(1).type, value.value_type);
  EXPECT_EQ(value.size, value.value_type == RV_LONG ? 8u : 4u);
}

TEST_F(ColumnTypesTest, ANullSaysSo) {
  sql.Run("SELECT nv, tv, dv + 1 FROM Thing WHERE iv = 8");
  for (const Delivered& value : first_row(3)) EXPECT_TRUE(value.is_null);
}

}  // namespace
}  // namespace rv::test
