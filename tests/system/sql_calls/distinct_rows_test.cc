// The client computes the rows of a plain select list; the server computes those of DISTINCT and
// UNFILTERED and sends them as a table. An application must not see which of the two made a row.

#include <gmock/gmock.h>

#include <fmt/core.h>

#include <string>
#include <vector>

#include "support/server.h"
#include "support/sql_client.h"

namespace rv::test {
namespace {

// Every attribute type. Those with a default show it on an object that has no value of its own.
constexpr const char* kSchema = R"(CREATE CLASS Every (
  id INTEGER, flag BOOLEAN DEFAULT TRUE, tiny BYTE DEFAULT 255, small SHORT DEFAULT -32768,
  number INTEGER, big LONG DEFAULT 9000000000, single FLOAT DEFAULT 2.5, ratio DOUBLE,
  price NUMERIC(8, 2) DEFAULT 1.5, initial CHAR DEFAULT 'x', wide_initial NCHAR,
  name STRING DEFAULT 'none', wide NVARCHAR(10) DEFAULT N'\u20ac', note TEXT DEFAULT 'long text',
  wide_note NTEXT, born DATE DEFAULT DATE '2024-02-29', seen TIMESTAMP,
  pause INTERVAL DEFAULT INTERVAL '1 02:00:00', raw BYTES DEFAULT X'00ff', sound AUDIO,
  picture IMAGE, movie VIDEO, anything ANY DEFAULT 7,
  flags LIST(BOOLEAN), shorts LIST(SHORT), ints LIST(INTEGER), longs LIST(LONG) DEFAULT
  LIST(LONG)(4, 5), floats LIST(FLOAT), doubles LIST(DOUBLE), prices LIST(NUMERIC(6, 2)),
  dates LIST(DATE), stamps LIST(TIMESTAMP), spans LIST(INTERVAL),
  words LIST(STRING) DEFAULT LIST(STRING)('c', '', 'b'), wides LIST(NVARCHAR)))";

// Object 1 has a value of its own for each attribute, object 2 none, object 3 NULL where it can;
// the others hold a value of another type in the ANY attribute.
constexpr const char* kObjects[] = {
    R"(INSERT INTO Every VALUES (
      1, FALSE, 0, 32767, -2147483648, -9223372036854775808, -0.5, 1e300, -999999.99, 'A', 'B', '',
      N'a\u0100\u20ac', 'a b', N'\u20ac\u20ac', DATE '1999-12-31',
      TIMESTAMP '2024-03-01 10:20:30.000040' AT UTC, INTERVAL '-3 04:05:06', X'0102', X'03',
      X'040506', X'', 'text', LIST(BOOLEAN)(TRUE, FALSE), LIST(SHORT)(1, -2), LIST(INTEGER)(3, -4),
      LIST(LONG)(9223372036854775807, -1), LIST(FLOAT)(1.5, -2.5), LIST(DOUBLE)(1e300, -0.5),
      LIST(NUMERIC(6, 2))(1.25, -2.5), LIST(DATE)(DATE '2024-02-29'),
      LIST(TIMESTAMP)(TIMESTAMP '2024-03-01 10:20:30.000040' AT UTC),
      LIST(INTERVAL)(INTERVAL '-3 04:05:06'), LIST(STRING)('z', ''), LIST(NVARCHAR)(N'\u20ac', '')))",
    "INSERT INTO Every (id) VALUES (2)",
    R"(INSERT INTO Every VALUES (
      3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
      NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
      NULL, NULL, NULL))",
    "INSERT INTO Every (id, anything) VALUES (4, 2.5)",
    "INSERT INTO Every (id, anything) VALUES (5, DATE '2000-01-01')",
    "INSERT INTO Every (id, anything) VALUES (6, CAST(3 AS INTEGER))",
    "INSERT INTO Every (id, anything) VALUES (7, X'0a0b')",
    "INSERT INTO Every (id, anything) VALUES (8, CAST(1.5 AS FLOAT))",
    "INSERT INTO Every (id, anything) VALUES (9, TRUE)",
    "INSERT INTO Every (id, anything) VALUES (10, LIST(LONG)(1, 2))",
};

// DISTINCT takes at most 16 keys, and no bytes, media or list: UNFILTERED rows are the server's
// too.
constexpr const char* kItemGroups[][2] = {
    {"UNFILTERED",
     "flag, tiny, small, number, big, single, ratio, price, initial, wide_initial, "
     "raw, sound, picture, movie"},
    {"DISTINCT", "flag, tiny, small, number, big, single, ratio, price, initial, wide_initial"},
    {"DISTINCT", "name, wide, note, wide_note, born, seen, pause, anything"},
    {"UNFILTERED",
     "flags, shorts, ints, longs, floats, doubles, prices, dates, stamps, spans, words, wides"},
};

// What the calls of an application give for one value of a row.
struct Cell {
  RvTypeCode column_type = RV_NULL;
  RvTypeCode value_type = RV_NULL;
  RvCharacterEncoding encoding = 0;
  RvBoolean is_loaded = false;
  RvBoolean is_null = false;
  std::string data;  // in hexadecimal
  uint32_t elements = 0;

  bool operator==(const Cell&) const = default;
  bool has_value() const { return value_type != RV_NULL && is_loaded && !is_null; }
};

void PrintTo(const Cell& cell, std::ostream* out) {
  *out << fmt::format("{{type {}/{} encoding {} loaded {} null {} elements {} data {}}}",
                      cell.column_type, cell.value_type, cell.encoding, cell.is_loaded,
                      cell.is_null, cell.elements, cell.data);
}

Cell read_cell(SqlClient& sql, RvCtxHandle stream, uint32_t column) {
  Cell cell;
  uint32_t size = 0;
  sql.Check(RvCtxSQLGetRowTypeValue(sql, stream, column, &cell.column_type, &cell.value_type,
                                    &cell.encoding, nullptr, &size, &cell.is_loaded,
                                    &cell.is_null));
  std::vector<uint8_t> data(size);
  sql.Check(RvCtxSQLGetRowTypeValue(sql, stream, column, nullptr, nullptr, nullptr, data.data(),
                                    &size, nullptr, nullptr));
  for (const uint8_t byte : data) cell.data += fmt::format("{:02x}", byte);
  if (!RV_SUCCEEDED(RvCtxSQLGetRowListElements(sql, stream, column, cell.value_type, nullptr,
                                               &cell.elements, 0))) {
    cell.elements = ~0u;
  }
  // A table holds the element that a row shows of a list, not the list as well.
  if (RvTypeIsList(cell.column_type) && RvTypeToBaseType(cell.column_type) == cell.value_type) {
    cell.column_type = cell.value_type;
  }
  return cell;
}

using Rows = std::vector<std::vector<Cell>>;

Rows read_rows(SqlClient& sql, const std::string& query) {
  sql.Run(query);
  uint32_t columns = 0;
  sql.Check(RvCtxSQLNumResultCols(sql, sql.statement(), &columns));
  RvCtxHandle stream = 0;
  sql.Check(RvCtxSQLOpenStream(sql, &stream, sql.statement()));
  Rows rows;
  for (sts_status next; (next = RvCtxSQLNext(sql, stream)) != RAVONEL_ENDOFSTREAM;) {
    sql.Check(next);
    std::vector<Cell>& row = rows.emplace_back();
    for (uint32_t column = 1; column <= columns; ++column) {
      row.push_back(read_cell(sql, stream, column));
    }
  }
  sql.Check(RvCtxCloseStream(sql, stream));
  return rows;
}

class DistinctRowsTest : public testing::Test {
 protected:
  TestServer server;
  SqlClient sql{server.name()};
};

TEST_F(DistinctRowsTest, TheServerGivesEveryValueAsTheClientDoes) {
  sql.Run(kSchema, "COMMIT");
  for (const char* object : kObjects) sql.Run(object);
  sql.Run("COMMIT");

  for (const auto& [head, group] : kItemGroups) {
    const std::string items = group;
    SCOPED_TRACE(head + (" " + items));
    const Rows plain = read_rows(sql, "SELECT id, " + items + " FROM Every ORDER BY id");
    const Rows distinct =
        read_rows(sql, "SELECT " + std::string(head) + " id, " + items + " FROM Every ORDER BY id");
    // The first object, and the element of each of its lists, has a value in each column but that
    // of the empty VIDEO.
    ASSERT_GE(plain.size(), std::size(kObjects));
    for (size_t column = 0; column + 1 < plain[0].size(); ++column) {
      EXPECT_TRUE(plain[0][column].has_value()) << "column " << column;
    }

    ASSERT_EQ(plain.size(), distinct.size());
    for (size_t row = 0; row < plain.size(); ++row) {
      EXPECT_EQ(plain[row], distinct[row]) << "row " << row;
    }
  }
}

// The columns of a star are keys beside those of its order: each object is a row of its own.
TEST_F(DistinctRowsTest, AStarIsComparedByEveryColumn) {
  sql.Run("CREATE CLASS Dup (k INTEGER, v INTEGER)", "COMMIT", "INSERT INTO Dup VALUES (1, 1)",
          "INSERT INTO Dup VALUES (1, 2)", "INSERT INTO Dup VALUES (1, 2)", "COMMIT");
  EXPECT_EQ(read_rows(sql, "SELECT DISTINCT * FROM Dup ORDER BY k").size(), 3u);
  EXPECT_EQ(read_rows(sql, "SELECT DISTINCT k, v FROM Dup ORDER BY k").size(), 2u);
}

}  // namespace
}  // namespace rv::test
