// The CSV writer on a real database: what it leaves in the client's cache, and the rows of objects
// that give several.

#include "dts/writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "client/objects/session/user_appli.h"
#include "dts/messages.h"
#include "dts/options.h"
#include "support/client.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/server.h"
#include "support/sql_client.h"

namespace rv::dts {
namespace {

using test::Client;
using test::Oids;

// The smallest network buffer that a connection takes, in kilobytes: the smallest prefetch batch.
constexpr int32_t kSmallBuffer = 32;
constexpr int32_t kExportConnectMode = 3;  // as the export driver connects

// A writer that counts, at the end of every so many lines, how many of the given objects the
// context's cache holds.
class WatchedDumper final : public DTSdumper {
 public:
  WatchedDumper(ExportParameters& parameters, RvContext context, const Oids& objects)
      : DTSdumper(parameters, false),
        cache_(*reinterpret_cast<RvUserAppli*>(context)),
        objects_(objects) {}

  static constexpr size_t kEvery = 500;

  size_t most_cached() const { return most_cached_; }
  size_t samples() const { return samples_; }

 protected:
  void OnNL() override {
    DTSdumper::OnNL();
    if (++lines_ % kEvery != 0) return;
    const auto cached = static_cast<size_t>(std::count_if(
        objects_.begin(), objects_.end(), [&](RvOid oid) { return cache_.FindAny(oid); }));
    most_cached_ = std::max(most_cached_, cached);
    ++samples_;
  }

 private:
  RvUserAppli& cache_;
  const Oids& objects_;
  size_t lines_ = 0;
  size_t most_cached_ = 0;
  size_t samples_ = 0;
};

class DtsWriter : public testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new test::TestServer; }
  static void TearDownTestSuite() { delete server_; }

  // A reading context whose prefetch batch is as small as a connection allows.
  static void ConnectSmall(Client& client) {
    client.SetOption(RV_NETWORKTRANS_BUFSZ, kSmallBuffer);
    client.SetOption(RV_CONNECT_MODE, kExportConnectMode);
    client.SetOption(RV_DATA_ACCESS_MODE, DATA_READONLY);
    client.Connect(server_->name());
  }

  std::string path(const std::string& name) const { return files_ / name; }

  static test::TestServer* server_;
  test::ScratchDirectory files_;
};

test::TestServer* DtsWriter::server_ = nullptr;

// Objects kept until the end of the export would make the tool's memory grow with the class.
TEST_F(DtsWriter, TheCacheHoldsAtMostOneBatchOfTheObjectsOfAClass) {
  Client reader;
  ConnectSmall(reader);
  const auto batch =
      static_cast<size_t>(RvCtxGetConfigurationInfo(reader, RV_MAX_BUFFERED_OBJECTS));
  const size_t count = batch * 5 / 2;
  {
    test::SqlClient sql(server_->name());
    sql.Run("CREATE CLASS Item (k INTEGER)", "COMMIT");
    Client writer(server_->name());
    writer.Begin();
    for (size_t i = 0; i < count; ++i) writer.Set(writer.Create("Item"), "k", static_cast<int>(i));
    writer.Commit();
  }
  reader.BeginVersion();
  const Oids objects = reader.Instances("Item");
  reader.EndVersion();
  ASSERT_EQ(objects.size(), count);

  DTSoptions options;
  options.export_.className = "Item";
  ASSERT_EQ(options.LoadExportOptions(nullptr), 0);
  WatchedDumper dumper(options.export_, reader, objects);
  ASSERT_EQ(dumper.Run(reader, path("Item.csv").c_str()), 0) << dts_message_text();

  EXPECT_GE(dumper.samples(), count / WatchedDumper::kEvery);
  EXPECT_LE(dumper.most_cached(), batch);
  const std::string text = test::file_text(path("Item.csv"));
  EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), count + 1);
  EXPECT_EQ(text.substr(0, 4), "\"k\"\n");
}

// Objects are freed as their rows are written; one that gives several rows, a successor a row
// through a path to many, gives them all.
TEST_F(DtsWriter, AnObjectOfSeveralRowsGivesThemAll) {
  test::SqlClient sql(server_->name());
  sql.Run("CREATE CLASS Firm (name VARCHAR(16), staff RELATIONSHIP (Hand) INVERSE Hand.firm)",
          "CREATE CLASS Hand (name VARCHAR(16), k INTEGER, "
          "firm RELATIONSHIP (Firm) CARDINALITY (0, 1) INVERSE Firm.staff)",
          "COMMIT", "INSERT INTO Firm (name) VALUES ('Initech') RETURNING REF(Firm) INTO a",
          "INSERT INTO Firm (name) VALUES ('Globex') RETURNING REF(Firm) INTO b",
          "INSERT INTO Firm (name) VALUES ('Empty')",
          "INSERT INTO Hand (name, k, firm) VALUES ('Ada', 1, a)",
          "INSERT INTO Hand (name, k, firm) VALUES ('Grace', 2, a)",
          "INSERT INTO Hand (name, k, firm) VALUES ('Linus', 3, b)",
          "INSERT INTO Hand (name, k, firm) VALUES ('Ken', 4, b)", "COMMIT");
  const struct {
    const char* select;
    const char* csv;
  } cases[] = {
      {"SELECT f.name, f.staff.name, f.staff.k FROM Firm f ORDER BY f.name",
       "\"name\",\"staff.name\",\"staff.k\"\n"
       "\"Empty\",NULL,NULL\n"
       "\"Globex\",\"Linus\",3\n\"Globex\",\"Ken\",4\n"
       "\"Initech\",\"Ada\",1\n\"Initech\",\"Grace\",2\n"},
      {"SELECT h.name, h.firm.name FROM Hand h ORDER BY h.k DESC",
       "\"name\",\"firm.name\"\n"
       "\"Ken\",\"Globex\"\n\"Linus\",\"Globex\"\n\"Grace\",\"Initech\"\n\"Ada\",\"Initech\"\n"},
  };
  for (const auto& c : cases) {
    Client reader;
    ConnectSmall(reader);
    ExportParameters parameters;
    parameters.selectStatement = c.select;
    DTSdumper dumper(parameters, false);
    ASSERT_EQ(dumper.Run(reader, path("rows.csv").c_str()), 0) << c.select << dts_message_text();
    EXPECT_EQ(test::file_text(path("rows.csv")), c.csv) << c.select;
  }
}

// A writer that notes the most that the file held on disk while the lines were written.
class SizeWatchingDumper final : public DTSdumper {
 public:
  SizeWatchingDumper(ExportParameters& parameters, std::string path)
      : DTSdumper(parameters, false), path_(std::move(path)) {}

  uintmax_t most_on_disk() const { return most_on_disk_; }

 protected:
  void OnNL() override {
    DTSdumper::OnNL();
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path_, error);
    if (!error) most_on_disk_ = std::max(most_on_disk_, size);
  }

 private:
  std::string path_;
  uintmax_t most_on_disk_ = 0;
};

// The file is written through a buffer of a megabyte: an export of less reaches the disk whole at
// its end, not in pieces of the C library's own few kilobytes.
TEST_F(DtsWriter, TheFileIsWrittenThroughItsOwnLargeBuffer) {
  test::SqlClient sql(server_->name());
  sql.Run("CREATE CLASS Line (k INTEGER, t VARCHAR(200))", "COMMIT");
  for (int k = 0; k < 1000; ++k) {
    sql.Run("INSERT INTO Line VALUES (" + std::to_string(k) + ", '" + std::string(200, 'x') + "')");
  }
  sql.Run("COMMIT");
  Client reader;
  ConnectSmall(reader);
  ExportParameters parameters;
  parameters.selectStatement = "SELECT k, t FROM Line";
  SizeWatchingDumper dumper(parameters, path("lines.csv"));
  ASSERT_EQ(dumper.Run(reader, path("lines.csv").c_str()), 0) << dts_message_text();
  const uintmax_t written = std::filesystem::file_size(path("lines.csv"));
  EXPECT_GT(written, 200000u);
  EXPECT_EQ(dumper.most_on_disk(), 0u);
}

// A CHAR value is one byte with no terminator after it; it is written alone and escaped as text is.
TEST_F(DtsWriter, CharValuesAreWrittenWithNothingAfterThem) {
  test::SqlClient sql(server_->name());
  sql.Run("CREATE CLASS Letter (k INTEGER, c CHAR)", "COMMIT", "INSERT INTO Letter VALUES (1, 'q')",
          "INSERT INTO Letter VALUES (2, '\"')", "INSERT INTO Letter VALUES (3, '\\\\')",
          "INSERT INTO Letter (k) VALUES (4)", "COMMIT");
  Client reader;
  ConnectSmall(reader);
  ExportParameters parameters;
  parameters.selectStatement = "SELECT k, c FROM Letter ORDER BY k";
  DTSdumper dumper(parameters, false);
  ASSERT_EQ(dumper.Run(reader, path("letters.csv").c_str()), 0) << dts_message_text();
  EXPECT_EQ(test::file_text(path("letters.csv")),
            "\"k\",\"c\"\n1,\"q\"\n2,\"\"\"\"\n3,\"\\\\\"\n4,NULL\n");
}

// The format writes local time, as an import reads it; a time in the hour that the clocks repeat
// is written as it is, with a warning that it reads back as the first of its two moments.
TEST_F(DtsWriter, ALocalTimeThatOccursTwiceIsReported) {
  const test::ScopedVariable zone("TZ", "EST5EDT,M3.2.0,M11.1.0");
  test::SqlClient sql(server_->name());
  sql.Run("CREATE CLASS Clock (k INTEGER, seen TIMESTAMP)", "COMMIT",
          "INSERT INTO Clock VALUES (1, TIMESTAMP '2024-11-03 05:30:00' AT UTC)",
          "INSERT INTO Clock VALUES (2, TIMESTAMP '2024-11-03 06:30:00' AT UTC)",
          "INSERT INTO Clock VALUES (3, TIMESTAMP '2024-11-03 07:30:00' AT UTC)", "COMMIT");
  Client reader;
  ConnectSmall(reader);
  ExportParameters parameters;
  parameters.selectStatement = "SELECT k, seen FROM Clock ORDER BY k";
  DTSdumper dumper(parameters, true);
  ASSERT_EQ(dumper.Run(reader, path("clock.csv").c_str()), 0) << dts_message_text();
  EXPECT_EQ(test::file_text(path("clock.csv")),
            "\"k\",\"seen\"\n1,2024-11-03 01:30:00.000000\n2,2024-11-03 01:30:00.000000\n"
            "3,2024-11-03 02:30:00.000000\n");
  const std::string report = dts_message_text();
  for (const char* line : {"line 2, column 2", "line 3, column 2"}) {
    EXPECT_NE(report.find(std::string("Warning: ") + line +
                          " (seen): the local time 2024-11-03 01:30:00.000000 occurs twice"),
              std::string::npos)
        << report;
  }
  EXPECT_EQ(report.find("line 4"), std::string::npos) << report;
}

// A query gives a list attribute one row per element, which an import would take for as many
// objects: the export of a class with one, or of a statement that selects one, is refused before
// anything is written.
TEST_F(DtsWriter, AListAttributeIsRefused) {
  test::SqlClient sql(server_->name());
  sql.Run("CREATE CLASS Tagged (name VARCHAR(8), tags LIST(VARCHAR(8)))", "COMMIT",
          "INSERT INTO Tagged VALUES ('a', LIST(VARCHAR(8))('x', 'y', 'z'))", "COMMIT");
  const struct {
    const char* class_name;
    const char* select;
    const char* says;  // null when the export succeeds
    const char* csv;
  } cases[] = {
      {"Tagged", nullptr, "Column 3 (tags): Type String List is not supported for export", ""},
      {nullptr, "SELECT name, t.tags FROM Tagged t",
       "Column 2 (tags): Type String List is not supported for export", ""},
      {nullptr, "SELECT * FROM Tagged", "Type String List is not supported for export", ""},
      {nullptr, "SELECT name FROM Tagged", nullptr, "\"name\"\n\"a\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.select ? c.select : c.class_name);
    Client reader;
    ConnectSmall(reader);
    DTSoptions options;
    if (c.class_name) options.export_.className = c.class_name;
    if (c.select) options.export_.selectStatement = c.select;
    ASSERT_EQ(options.LoadExportOptions(nullptr), 0);
    DTSdumper dumper(options.export_, false);
    EXPECT_EQ(dumper.Run(reader, path("tagged.csv").c_str()), c.says ? 2 : 0);
    if (c.says) {
      EXPECT_NE(std::string(dts_message_text()).find(c.says), std::string::npos)
          << dts_message_text();
    }
    EXPECT_EQ(test::file_text(path("tagged.csv")), c.csv);
  }
}

}  // namespace
}  // namespace rv::dts
