// What the column calls say of a result is what the row calls deliver.

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bindings/client_values.h"
#include "ravonel/utilities.h"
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

// Every built-in function, in the client's projection, in the server's rows and, for the set
// functions, alone, beside another and in groups. Where a type has a fixed size, the value has it;
// a text fits in the size that its column gives.
class EveryFunctionTest : public ColumnTypesTest {
 protected:
  void SetUp() override {
    sql.Run(
        "CREATE CLASS Typed (bv BYTE, sv SHORT, iv INTEGER, lv LONG, fv FLOAT, dv DOUBLE, "
        "nv NUMERIC(10, 2), mv NUMERIC(5, 3), tv STRING, cv VARCHAR(5), ov BOOLEAN, da DATE, "
        "ts TIMESTAMP, it INTERVAL)",
        "COMMIT",
        "INSERT INTO Typed VALUES (9, -3, 7, 5000000000, 1.5, -2.25, 31.99, 1.125, 'Hello', 'abc', "
        "TRUE, DATE '2024-01-31', TIMESTAMP '2024-01-31 12:30:00', INTERVAL '1 02:00:00')",
        "COMMIT");
  }

  static uint32_t fixed_size(RvTypeCode type) {
    switch (type) {
      case RV_BYTE:
        return 1;
      case RV_SHORT:
        return 2;
      case RV_INTEGER:
      case RV_FLOAT:
      case RV_OID:
        return 4;
      case RV_LONG:
      case RV_DOUBLE:
        return 8;
      case RV_NUMERIC:
        return sizeof(RvNumeric);
      case RV_DATE:
      case RV_TIMESTAMP:
        return 16;
      case RV_INTERVAL:
        return 20;
      default:
        return 0;
    }
  }

  static bool is_list(RvTypeCode type) {
    const RvTypeCode element = bindings::element_type(type);
    return element != type && element != RV_BYTE;
  }

  // A list column has its list type and gives a row for each element, of its element type; the row
  // of an empty list has the list without elements, or no value.
  void ExpectEachColumnAsDelivered(const std::string& query, uint32_t columns) {
    SCOPED_TRACE(query);
    const sts_status status = sql.TryRun(query);
    ASSERT_EQ(status, RAVONEL_SUCCESS) << sql.error();
    const std::vector<Delivered> row = first_row(columns);
    for (uint32_t column = 1; column <= columns; ++column) {
      SCOPED_TRACE(column);
      const Column info = column_info(column);
      const Delivered& value = row[column - 1];
      EXPECT_EQ(value.column_type, info.type);
      if (is_list(info.type) && (value.is_null || value.value_type == info.type)) {
        EXPECT_EQ(value.size, 0u);
        continue;
      }
      ASSERT_FALSE(value.is_null);
      EXPECT_EQ(value.value_type, bindings::element_type(info.type));
      uint32_t max_size = 0;
      sql.Check(RvCtxSQLGetColumnMaxSize(sql, sql.statement(), column, &max_size));
      if (const uint32_t size = fixed_size(value.value_type)) {
        EXPECT_EQ(value.size, size);
        EXPECT_EQ(max_size, 0u);
      } else if (value.value_type == RV_STRING) {
        EXPECT_LT(value.size, max_size);  // with its terminator
      }
      if (value.value_type == RV_NUMERIC) {
        EXPECT_EQ(info.precision, value.numeric.precision);
        EXPECT_EQ(info.scale, value.numeric.scale);
      }
    }
  }
};

TEST_F(EveryFunctionTest, EachFunctionIsDescribedAsItIsDelivered) {
  const std::vector<std::string> expressions = {
      // Numbers
      "ROUND(nv, 1)",
      "ROUND(mv, 2)",
      "ROUND(dv, 1)",
      "ROUND(iv, 0)",
      "ROUND(fv)",
      "ROUND(lv, -2)",
      "ROUND(nv, iv - 6)",
      "ROUND(nv, 5)",
      "TRUNCATE(mv, bv - 8)",
      "ROUND(mv, -1)",
      "ROUND(nv)",
      "TRUNCATE(nv, 1)",
      "TRUNCATE(dv, 1)",
      "TRUNCATE(iv, 0)",
      "ABS(bv)",
      "ABS(sv)",
      "ABS(iv)",
      "ABS(lv)",
      "ABS(fv)",
      "ABS(dv)",
      "ABS(nv)",
      "MOD(iv, 3)",
      "MOD(sv, 2)",
      "MOD(lv, 7)",
      "MOD(bv, 4)",
      "CEILING(nv)",
      "CEILING(dv)",
      "FLOOR(nv)",
      "FLOOR(fv)",
      "SIGN(iv)",
      "SIGN(nv)",
      "SIGN(dv)",
      "POWER(iv, 2)",
      "POWER(nv, 2)",
      "SQRT(iv)",
      "EXP(bv)",
      "LN(iv)",
      "LOG10(iv)",
      "LOG2(iv)",
      "LOG(iv, 2)",
      "PI()",
      "DEGREES(dv)",
      "RADIANS(iv)",
      "SIN(iv)",
      "COS(nv)",
      "TAN(fv)",
      "COT(iv)",
      "ASIN(0.5)",
      "ACOS(0.5)",
      "ATAN(iv)",
      "ATAN2(iv, 2)",
      "BIT_COUNT(iv)",
      "nv / 3",
      "nv * mv",
      "mv + iv",
      "iv / 2",
      "lv * 2",
      "bv + bv",
      "sv - 1",
      "fv * 2",
      "-nv",
      // Choices
      "COALESCE(iv, 1)",
      "COALESCE(sv, 1)",
      "COALESCE(nv, 2.5)",
      "COALESCE(nv, mv)",
      "COALESCE(tv, 'x')",
      "COALESCE(cv, tv)",
      "COALESCE(dv, 1)",
      "COALESCE(da, da)",
      "NULLIF(iv, 0)",
      "NULLIF(nv, 0)",
      "NULLIF(tv, 'a')",
      "NULLIF(sv, 0)",
      "NULLIF(ts, ts + it)",
      "COALESCE(NULLIF(nv, nv), mv)",
      "COALESCE(NULLIF(iv, iv), nv)",
      "COALESCE(NULLIF(mv, mv), iv)",
      "COALESCE(NULLIF(sv, sv), lv)",
      "COALESCE(NULLIF(dv, dv), nv)",
      // Casts
      "CAST(iv AS SHORT)",
      "CAST(iv AS BYTE)",
      "CAST(iv AS LONG)",
      "CAST(dv AS NUMERIC(8, 3))",
      "CAST(nv AS INTEGER)",
      "CAST(iv AS DOUBLE)",
      "CAST(dv AS FLOAT)",
      "CAST(iv AS STRING)",
      "CAST(nv AS STRING)",
      "CAST(tv AS VARCHAR(3))",
      "CAST('2020-01-01' AS DATE)",
      "CAST(ts AS DATE)",
      "CAST(ts AS STRING)",
      "CAST('12' AS INTEGER)",
      "CAST(nv AS NUMERIC(4, 1))",
      // Texts
      "LENGTH(tv)",
      "CHAR_LENGTH(cv)",
      "SUBSTRING(tv, 1, 2)",
      "SUBSTR(tv, 2)",
      "UPPER(tv)",
      "LOWER(cv)",
      "RTRIM(tv)",
      "LTRIM(cv)",
      "TRIM(tv)",
      "CONCAT(tv, cv)",
      "CONCAT(tv, 'xyz')",
      "INSTR(tv, 'l')",
      "REPLACE(tv, 'l', 'LL')",
      "REVERSE(cv)",
      "REPLICATE(cv, 3)",
      "LEFT(tv, 2)",
      "RIGHT(cv, 2)",
      "LPAD(cv, 7, '*')",
      "RPAD(tv, 8, '-')",
      "LOCATE('l', tv)",
      // Times
      "EXTRACT(YEAR FROM ts)",
      "EXTRACT(DAY FROM da)",
      "EXTRACT(HOUR FROM it)",
      "CURRENT_DATE",
      "CURDATE()",
      "CURRENT_TIMESTAMP",
      "NOW()",
      "ts + it",
      "da + it",
      "ts - it",
      "ts - ts",
      "it + it",
  };
  for (const char* mode : {"", "UNFILTERED "}) {
    for (const std::string& expression : expressions) {
      ExpectEachColumnAsDelivered("SELECT " + std::string(mode) + expression + " FROM Typed", 1);
    }
  }
}

TEST_F(EveryFunctionTest, EachSetFunctionIsDescribedAsItIsDelivered) {
  std::vector<std::string> aggregates = {"COUNT(*)"};
  for (const char* column : {"bv", "sv", "iv", "lv", "fv", "dv", "nv", "mv", "nv * 2", "iv + 1"}) {
    for (const char* function : {"MIN", "MAX", "SUM", "AVG"}) {
      aggregates.push_back(std::string(function) + "(" + column + ")");
    }
  }
  for (const char* column : {"da", "ts"}) {
    for (const char* function : {"MIN", "MAX"}) {
      aggregates.push_back(std::string(function) + "(" + column + ")");
    }
  }
  for (const std::string& aggregate : aggregates) {
    ExpectEachColumnAsDelivered("SELECT " + aggregate + " FROM Typed", 1);
    ExpectEachColumnAsDelivered("SELECT FILTERED " + aggregate + ", COUNT(*) FROM Typed", 2);
    ExpectEachColumnAsDelivered("SELECT ov, " + aggregate + " FROM Typed GROUP BY ov", 2);
  }
}

// Relationships, paths, lists and choices between types, in the client's rows and the server's.
class ReachedValuesTest : public EveryFunctionTest {
 protected:
  void SetUp() override {
    sql.Run(
        "CREATE CLASS Emp (name STRING, age INTEGER, sv SHORT, dv DOUBLE, nv NUMERIC(10, 2), "
        "il LIST(INTEGER), sl LIST(STRING), nl LIST(NUMERIC(6, 2)), wl LIST(NUMERIC(18, 6)), "
        "dl LIST(DOUBLE), hl LIST(NUMERIC(19, 0)), dept RELATIONSHIP (Dept) CARDINALITY (0, 1) "
        "INVERSE Dept.emps)",
        "CREATE CLASS Dept (name STRING, emps RELATIONSHIP SET (Emp) INVERSE Emp.dept)", "COMMIT",
        "INSERT INTO Emp VALUES ('a', 70, 3, 1.5, 31.99, LIST(INTEGER)(4, 5), "
        "LIST(STRING)('x', 'yz'), LIST(NUMERIC(6, 2))(1.25, 2.50, 0.01), "
        "LIST(NUMERIC(18, 6))(1.5, 2.5, 0.000001), LIST(DOUBLE)(0.5, 2), NULL) RETURNING INTO a",
        "INSERT INTO Emp (name, il, sl, nl, wl, dl) VALUES ('b', LIST(INTEGER)(), LIST(STRING)(), "
        "LIST(NUMERIC(6, 2))(), LIST(NUMERIC(18, 6))(), LIST(DOUBLE)()) RETURNING INTO b",
        "INSERT INTO Emp (name, age, nl) VALUES ('c', 20, LIST(NUMERIC(6, 2))(1.00, 3.00))",
        "INSERT INTO Emp (name, nl, wl) VALUES ('d', LIST(NUMERIC(6, 2))(9999.99, 1), "
        "LIST(NUMERIC(18, 6))(987654321012.123456, 1.000001, 2)) RETURNING INTO d",
        "INSERT INTO Dept (name, emps) VALUES ('D1', SELECTION(a, b))",
        "INSERT INTO Dept (name, emps) VALUES ('D2', SELECTION(d))", "COMMIT");
    // The sum of so many has more digits than their average can keep with all its decimals.
    RvNumeric largest = {};
    sql.Check(RvNumericBuild(&largest, "9000000000000000000", 19, 0));
    const std::vector<RvNumeric> many(1200, largest);
    sql.Begin();
    const RvOid dept = sql.Create("Dept");
    sql.Set(dept, "name", "D3");
    const RvOid emp = sql.Create("Emp");
    sql.Set(emp, "name", "e");
    sql.Check(RvCtxSetValue(sql, emp, "hl", RV_NUMERIC_LIST, many.data(), 1,
                            static_cast<uint32_t>(many.size())));
    sql.Link(dept, "emps", emp);
    sql.Commit();
  }
};

TEST_F(ReachedValuesTest, EachReachedValueIsDescribedAsItIsDelivered) {
  const std::vector<std::pair<std::string, uint32_t>> queries = {
      // Relationships
      {"SELECT COUNT(d.emps) FROM Dept d", 1},
      {"SELECT d.name, COUNT(d.emps), COUNT(d.emps.*) FROM Dept d", 3},
      {"SELECT e.name, COUNT(e.dept) FROM Emp e WHERE e.name = 'a'", 2},
      {"SELECT e.name, COUNT(e.dept) FROM Emp e WHERE e.name = 'c'", 2},
      {"SELECT FILTERED d.name, COUNT(d.emps) FROM Dept d WHERE d.emps.age > 60", 2},
      {"SELECT d.name, COUNT(d.emps.*) FROM Dept d GROUP BY d.name", 2},
      // Paths
      {"SELECT d.name, d.emps.name, d.emps.age, d.emps.nv FROM Dept d", 4},
      {"SELECT e.dept.name, e.age, e.dept.emps.dv FROM Emp e WHERE e.name = 'a'", 3},
      {"SELECT d.name, SUM(d.emps.age), AVG(d.emps.age), MAX(d.emps.dv), AVG(d.emps.nv) FROM Dept "
       "d",
       5},
      {"SELECT FILTERED d.name, SUM(d.emps.nv), AVG(d.emps.nv) FROM Dept d WHERE d.emps.age > 60",
       3},
      // Lists
      {"SELECT name, il, sl, nl, dl FROM Emp WHERE name = 'a'", 5},
      {"SELECT name, il, sl, nl, dl FROM Emp WHERE name = 'b'", 5},
      {"SELECT UNFILTERED name, il, nl FROM Emp WHERE name = 'a'", 3},
      {"SELECT UNFILTERED name, il, nl FROM Emp WHERE name = 'b'", 3},
      {"SELECT FILTERED name, il, sl FROM Emp WHERE name = 'a'", 3},
      {"SELECT d.name, d.emps.il, d.emps.nl FROM Dept d", 3},
      {"SELECT il + 1, nl * 2 FROM Emp WHERE name = 'a'", 2},
      // Set functions over the elements of lists
      {"SELECT AVG(nl), SUM(nl), AVG(wl), AVG(il), AVG(dl) FROM Emp WHERE name = 'a'", 5},
      {"SELECT name, AVG(nl) FROM Emp WHERE name = 'c'", 2},
      {"SELECT AVG(wl), SUM(wl) FROM Emp WHERE name = 'd'", 2},
      {"SELECT FILTERED name, AVG(wl), AVG(nl) FROM Emp WHERE name = 'd'", 3},
      {"SELECT d.name, AVG(d.emps.wl), AVG(d.emps.nl) FROM Dept d WHERE d.name = 'D2'", 3},
      {"SELECT FILTERED d.name, AVG(d.emps.wl) FROM Dept d WHERE d.name = 'D2'", 2},
      {"SELECT AVG(d.emps.wl) FROM Dept d WHERE d.name = 'D2'", 1},
      {"SELECT FILTERED name, AVG(nl), AVG(wl), SUM(wl) FROM Emp WHERE name = 'a'", 4},
      {"SELECT d.name, AVG(d.emps.nl), AVG(d.emps.wl), SUM(d.emps.nl) FROM Dept d", 4},
      {"SELECT AVG(d.emps.nl), AVG(d.emps.wl) FROM Dept d", 2},
      {"SELECT FILTERED d.name, AVG(d.emps.nl), AVG(d.emps.wl) FROM Dept d WHERE d.emps.age > 0",
       3},
      {"SELECT AVG(hl), SUM(hl) FROM Emp WHERE name = 'e'", 2},
      {"SELECT d.name, AVG(d.emps.hl) FROM Dept d WHERE d.name = 'D3'", 2},
      {"SELECT FILTERED d.name, AVG(d.emps.hl) FROM Dept d WHERE d.name = 'D3'", 2},
      {"SELECT AVG(d.emps.hl) FROM Dept d WHERE d.name = 'D3'", 1},
      // Choices between types
      {"SELECT name, COALESCE(age, 2.5), COALESCE(dv, 2.5), COALESCE(age, dv) FROM Emp WHERE name "
       "= "
       "'a'",
       4},
      {"SELECT name, COALESCE(age, 2.5), COALESCE(dv, 2.5) FROM Emp WHERE name = 'b'", 3},
      {"SELECT COALESCE(sv, 2.5), COALESCE(age, 3000000000), COALESCE(2.5, age), COALESCE(nv, age) "
       "FROM Emp WHERE name = 'a'",
       4},
      {"SELECT FILTERED name, COALESCE(age, 2.5), COALESCE(dv, 2.5) FROM Emp WHERE name = 'b'", 3},
      {"SELECT FILTERED name, COALESCE(age, 2.5), COALESCE(age, dv) FROM Emp WHERE name = 'a'", 3},
      {"SELECT d.name, COALESCE(d.emps.age, 2.5), COALESCE(d.emps.dv, d.emps.nv) FROM Dept d", 3},
  };
  for (const auto& [query, columns] : queries) ExpectEachColumnAsDelivered(query, columns);
}

// An empty list is a value of its list type with no elements, whichever side makes the rows, and
// only a list that is not there is NULL. The server's rows walk the whole class, so that rows
// before and after the empty list's stay in step.
TEST_F(ReachedValuesTest, AnEmptyListIsAValueOnEveryPath) {
  // With how many rows of a's elements 4 and 5, and of c's absent INTEGER list, around it.
  struct Case {
    std::string query;
    int a_elements;
    int c_nulls;
  };
  const std::vector<Case> cases = {
      {"SELECT name, il, nl FROM Emp ORDER BY name", 2, 2},
      {"SELECT name, il, nl FROM Emp WHERE name = 'b'", 0, 0},
      {"SELECT UNFILTERED name, il, nl FROM Emp ORDER BY name", 2, 2},
      {"SELECT UNFILTERED name, il, nl FROM Emp ORDER BY name DESC", 2, 2},
      {"SELECT UNFILTERED name, il, nl FROM Emp ORDER BY name LIMIT 4 OFFSET 1", 1, 1},
      {"SELECT FILTERED name, il, nl FROM Emp", 2, 2},
      {"SELECT FILTERED name, il, nl FROM Emp WHERE name <= 'c'", 2, 2},
      {"SELECT FILTERED e.name, e.il, e.nl FROM Dept d, Emp e WHERE e.dept = d.OID", 2, 0},
      {"SELECT UNFILTERED name, il, nl FROM Emp", 2, 2},
      {"SELECT e.name, e.il, e.nl FROM Emp e GROUP BY e.OID", 2, 2},
  };
  struct Seen {
    std::string name;
    RvTypeCode value_type = RV_NULL;
    uint32_t size = 0;
    RvBoolean is_loaded = 0;
    RvBoolean is_null = 0;
    int32_t first = 0;
    bool operator==(const Seen&) const = default;
  };
  // Each list column of each row; a's INTEGER list gives a row for each element.
  const auto seen = [&](const std::string& query) {
    sql.Run(query);
    RvCtxHandle stream = 0;
    sql.Check(RvCtxSQLOpenStream(sql, &stream, sql.statement()));
    std::vector<Seen> rows;
    for (sts_status next; (next = RvCtxSQLNext(sql, stream)) != RAVONEL_ENDOFSTREAM;) {
      sql.Check(next);
      char name[16] = {};
      uint32_t size = sizeof name;
      RvTypeCode type = RV_NULL;
      sql.Check(RvCtxSQLGetRowValue(sql, stream, 1, &type, name, &size));
      for (const RvTypeCode list : {RV_INTEGER_LIST, RV_NUMERIC_LIST}) {
        Seen& column = rows.emplace_back(Seen{.name = name});
        RvTypeCode column_type = RV_NULL;
        RvCharacterEncoding encoding = {};
        char buffer[64] = {};
        column.size = sizeof buffer;
        sql.Check(RvCtxSQLGetRowTypeValue(sql, stream, list == RV_INTEGER_LIST ? 2 : 3,
                                          &column_type, &column.value_type, &encoding, buffer,
                                          &column.size, &column.is_loaded, &column.is_null));
        if (!column.is_null) {
          EXPECT_EQ(column_type, list);
        }
        if (column.value_type == RV_INTEGER)
          std::memcpy(&column.first, buffer, sizeof column.first);
      }
    }
    sql.Check(RvCtxCloseStream(sql, stream));
    return rows;
  };
  const Seen empty_integers{"b", RV_INTEGER_LIST, 0, 1, 0};
  const Seen empty_numerics{"b", RV_NUMERIC_LIST, 0, 1, 0};
  for (const auto& [query, a_elements, c_nulls] : cases) {
    SCOPED_TRACE(query);
    const std::vector<Seen> rows = seen(query);
    EXPECT_EQ(std::ranges::count(rows, empty_integers), 1);
    EXPECT_EQ(std::ranges::count(rows, empty_numerics), 1);
    // The rows around it keep their values: a's elements, and NULL for a list that is not there.
    EXPECT_EQ(std::ranges::count(rows, Seen{"a", RV_INTEGER, 4, 1, 0, 4}) +
                  std::ranges::count(rows, Seen{"a", RV_INTEGER, 4, 1, 0, 5}),
              a_elements);
    EXPECT_EQ(std::ranges::count(rows, Seen{"c", RV_NULL, 0, 1, 1}), c_nulls);
  }

  // A NULL test tells the list that is not there from the empty one, whichever side filters.
  for (const char* mode : {"", "DISTINCT ", "FILTERED "}) {
    SCOPED_TRACE(mode);
    const std::string select = std::string("SELECT ") + mode + "name FROM Emp WHERE ";
    EXPECT_EQ(sql.QueryStrings(select + "il IS NULL ORDER BY name"), (Strings{"c", "d", "e"}));
    EXPECT_EQ(sql.QueryStrings(select + "il IS NOT NULL ORDER BY name"), (Strings{"a", "b"}));
    EXPECT_EQ(sql.QueryStrings(select + "nl IS NULL ORDER BY name"), (Strings{"e"}));
  }
}

// BYTES without bytes is the empty value on every path too.
TEST_F(ColumnTypesTest, EmptyBytesAreAValueOnEveryPath) {
  sql.Run("CREATE CLASS Bin (tag STRING, b BYTES)", "COMMIT",
          "INSERT INTO Bin VALUES ('full', x'41ff')", "INSERT INTO Bin VALUES ('empty', x'')",
          "INSERT INTO Bin (tag) VALUES ('none')", "COMMIT");
  // Bytes are no DISTINCT key, so the server's rows that show them are UNFILTERED ones.
  for (const auto& [mode, showing] : {std::pair{"", ""}, std::pair{"DISTINCT ", "UNFILTERED "},
                                      std::pair{"FILTERED ", "FILTERED "}}) {
    SCOPED_TRACE(mode);
    const std::string select = std::string("SELECT ") + mode + "tag FROM Bin WHERE ";
    EXPECT_EQ(sql.QueryStrings(select + "b IS NULL"), (Strings{"none"}));
    EXPECT_EQ(sql.QueryStrings(select + "b IS NOT NULL ORDER BY tag"), (Strings{"empty", "full"}));
    sql.Run(std::string("SELECT ") + showing + "tag, b FROM Bin WHERE tag = 'empty'");
    const Delivered value = first_row(2).back();
    EXPECT_EQ(value.is_null, 0u);
    EXPECT_EQ(value.value_type, RV_BYTES);
    EXPECT_EQ(value.size, 0u);
  }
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
