// CSV import, export and linking against real servers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "ravonel/dts.h"
#include "ravonel/ravonel.h"
#include "support/process.h"
#include "support/server.h"
#include "support/sql_client.h"

namespace rv::test {
namespace {

using testing::HasSubstr;
using testing::Not;

// Binary mode and the length of the string keep carriage returns, line feeds and NUL bytes as they
// are, which several tests below count on. The stream closes at the end of the statement.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Takes ownership of a report that the library allocated and releases it with free, so each report
// may be passed here once. A null report becomes the text "(null)", which no expectation matches,
// instead of undefined behaviour.
std::string take(char* report) {
  const std::string text = report != nullptr ? report : "(null)";
  std::free(report);
  return text;
}

// Two servers in one installation: a_ is mostly the source of an export and b_ the target of the
// import that follows. dts() runs the program as a process of its own and checks its exit status,
// while import() calls the library inside the test process and gives only the report. Both work on
// files in files_, which path() names.
class Dts : public testing::Test {
 protected:
  Dts() : a_(installation_, {.name = "a"}), b_(installation_, {.name = "b"}) {}

  std::string path(const std::string& name) const { return files_ / name; }

  // rv_dts with its words; the exit status must be `status`.
  std::string dts(std::vector<std::string> words, int status = 0) {
    // The words are taken by value, so the program's name can be put in front without changing the
    // caller's list.
    words.insert(words.begin(), "rv_dts");
    const ProgramResult result = installation_.run(words);
    // EXPECT and not ASSERT, since the function has to return the output in either case. The
    // caller's own checks then show what the program said.
    EXPECT_EQ(result.status, status) << result.output;
    return result.output;
  }

  std::string import(const std::string& database, const std::string& csv,
                     const char* options = nullptr, const char* class_name = nullptr) {
    // With class_name left null the class follows from the file's name: Company.csv loads into
    // Company. Files named otherwise, such as F.csv for the class R, need it given.
    return take(RvDTSImportDataFile(nullptr, database.c_str(), nullptr, nullptr, path(csv).c_str(),
                                    options, class_name));
  }

  // The same classes in both databases.
  void both(const std::vector<std::string>& ddl) {
    // Each server gets a client of its own and a commit of its own, so the classes are there for
    // the separate processes and connections that use them next.
    for (const TestServer* server : {&a_, &b_}) {
      SqlClient sql(server->name());
      for (const std::string& statement : ddl) sql.Run(statement);
      sql.Run("COMMIT");
    }
  }

  // Companies, employees and playlists, loaded but not linked, and x.xrd to link them.
  void link_schema() {
    // Emp stands at the centre: it has one employer, one playlist and a set of tags, so the three
    // kinds of descriptor in x.xrd can all be tried on the same four objects.
    SqlClient sql(a_.name());
    sql.Run(
        "CREATE CLASS Company (code INTEGER NOT NULL, name VARCHAR(32), "
        "staff RELATIONSHIP (Emp) INVERSE Emp.employer)",
        "CREATE CLASS Emp (code INTEGER NOT NULL, company_code INTEGER, name VARCHAR(32), "
        "employer RELATIONSHIP (Company) CARDINALITY (0, 1) INVERSE Company.staff, "
        "playlist RELATIONSHIP (Playlist) CARDINALITY (0, 1) INVERSE Playlist.songs, "
        "tags RELATIONSHIP SET (Tag) INVERSE Tag.emps)",
        "CREATE CLASS Tag (name VARCHAR(16) NOT NULL, emps RELATIONSHIP SET (Emp) INVERSE "
        "Emp.tags)",
        "CREATE UNIQUE INDEX tag_name ON Tag (name)",
        "CREATE CLASS Playlist (title VARCHAR(32) NOT NULL, "
        "songs RELATIONSHIP LIST (Emp) INVERSE Emp.playlist)",
        "CREATE UNIQUE INDEX company_code ON Company (code)",
        "CREATE UNIQUE INDEX emp_code ON Emp (code)",
        "CREATE UNIQUE INDEX playlist_title ON Playlist (title)", "COMMIT");
    // Ada and Grace carry the foreign key 1 for Initech, Linus and Ken carry 2 for Globex. Tests
    // expect the employers in the order of the codes: Initech, Initech, Globex, Globex.
    write_file(path("Company.csv"), "code,name\n1,Initech\n2,Globex\n");
    write_file(path("Emp.csv"),
               "code,company_code,name\n10,1,Ada\n11,1,Grace\n12,2,Linus\n"
               "13,2,Ken\n");
    write_file(path("Playlist.csv"), "title\nrock\njazz\n");
    write_file(path("Tag.csv"), "name\nc++\nsql\n");
    // No row may be discarded here, since a missing object would show up later as a key that the
    // link cannot find.
    for (const char* file : {"Company.csv", "Emp.csv", "Playlist.csv", "Tag.csv"}) {
      EXPECT_THAT(import(a_.name(), file), HasSubstr("Discarded Rows:         0")) << file;
    }
    // The rows for rock name 12 before 11, against the order of the codes. Only a link that keeps
    // the order of the file gives Linus and then Grace.
    write_file(path("pairs.csv"), "title,code\nrock,12\njazz,10\nrock,11\njazz,13\n");
    // Employee 10 gets two tags, 11 gets one and 12 and 13 get none, so a link that gives tags to
    // the wrong employee changes a count.
    write_file(path("tags.csv"), "code,name\n10,sql\n11,sql\n10,c++\n");
    // The descriptor works drops company_code afterwards, so a test that needs the column has to
    // read it first or only parse. The files pairs.csv and tags.csv are named without a directory
    // and stand beside x.xrd, and the names works, tracks and skills come back in the reports.
    write_file(path("x.xrd"), R"(<?xml version="1.0"?>
<Links>
  <OneToMany Name="works">
    <PrimaryKey Class="Company" Relationship="staff">code</PrimaryKey>
    <ForeignKey Class="Emp" Relationship="employer" DeleteAfter="True">company_code</ForeignKey>
  </OneToMany>
  <OneToMany Name="tracks" PreserveOrder="True">
    <PrimaryKey Class="Playlist" Relationship="songs" Name="list">title</PrimaryKey>
    <PrimaryKey Class="Emp" Relationship="playlist" Name="song">code</PrimaryKey>
    <IntermediateFile>
      <FileName>pairs.csv</FileName>
      <IntermediateColumn AssociatedName="list">title</IntermediateColumn>
      <IntermediateColumn AssociatedName="song">code</IntermediateColumn>
    </IntermediateFile>
  </OneToMany>
  <ManyToMany Name="skills">
    <PrimaryKey Class="Emp" Relationship="tags" Name="emp">code</PrimaryKey>
    <PrimaryKey Class="Tag" Relationship="emps" Name="tag">name</PrimaryKey>
    <IntermediateFile>
      <FileName>tags.csv</FileName>
      <IntermediateColumn AssociatedName="emp">code</IntermediateColumn>
      <IntermediateColumn AssociatedName="tag">name</IntermediateColumn>
    </IntermediateFile>
  </ManyToMany>
</Links>
)");
  }

  // Clubs and their members, loaded but not linked: `clubs` clubs of `size` people each, the pairs
  // of members.csv naming them club by club, and m.xrd to link them.
  void club_schema(int clubs, int size) {
    // Kept apart from link_schema so that a test can choose the number of pairs. A large one makes
    // the link commit several times before it ends, which the tests of a failure in the middle
    // depend on.
    SqlClient sql(a_.name());
    sql.Run(
        "CREATE CLASS Club (code INTEGER NOT NULL, members RELATIONSHIP SET (Person) INVERSE "
        "Person.clubs)",
        "CREATE CLASS Person (code INTEGER NOT NULL, clubs RELATIONSHIP SET (Club) INVERSE "
        "Club.members)",
        "CREATE UNIQUE INDEX club_code ON Club (code)",
        "CREATE UNIQUE INDEX person_code ON Person (code)", "COMMIT");
    {
      // The braces around these streams matter: they close and flush the three files before the
      // imports below read them.
      std::ofstream club(path("Club.csv")), person(path("Person.csv")), pairs(path("members.csv"));
      club << "code\n";
      person << "code\n";
      pairs << "club,person\n";
      // Person codes run on from club to club: with a size of 100, club 2 holds the codes 101 to
      // 200. Each person is in one club, and pair number n stands at line n + 1 of members.csv
      // because of the header. The tests compute their line numbers from this.
      for (int c = 1; c <= clubs; ++c) {
        club << c << "\n";
        for (int p = 1; p <= size; ++p) {
          person << (c - 1) * size + p << "\n";
          pairs << c << "," << (c - 1) * size + p << "\n";
        }
      }
    }
    for (const char* file : {"Club.csv", "Person.csv"}) {
      EXPECT_THAT(import(a_.name(), file), HasSubstr("Discarded Rows:         0")) << file;
    }
    write_file(path("m.xrd"), R"(<?xml version="1.0"?>
<Links>
  <ManyToMany Name="membership">
    <PrimaryKey Class="Club" Relationship="members" Name="club">code</PrimaryKey>
    <PrimaryKey Class="Person" Relationship="clubs" Name="person">code</PrimaryKey>
    <IntermediateFile>
      <FileName>members.csv</FileName>
      <IntermediateColumn AssociatedName="club">code</IntermediateColumn>
      <IntermediateColumn AssociatedName="person">code</IntermediateColumn>
    </IntermediateFile>
  </ManyToMany>
</Links>
)");
  }

  // The links of all clubs.
  int64_t club_members() const {
    // The query can give several counts, so they are added up. Each call opens a connection of its
    // own, and the same method therefore serves while a link is running and after the server was
    // started again.
    int64_t links = 0;
    for (const int64_t count :
         SqlClient(a_.name()).QueryIntegers("SELECT COUNT(members) FROM Club")) {
      links += count;
    }
    return links;
  }

  // Members are built in the order of their declaration and destroyed in reverse. The installation
  // must stay first, because both servers are made from it and have to go before it does.
  Installation installation_;
  TestServer a_, b_;
  ScratchDirectory files_;
};

// The strongest check here is the second export: a.P goes to a file, the file goes into b, and
// what b writes must be the same bytes. The queries that follow then make sure that the values are
// right and not just equally wrong on both sides.
TEST_F(Dts, ExportThenImportChangesNoValue) {
  // A zone away from UTC makes the export and the import convert the timestamp, so an error in
  // either direction would show.
  installation_.set_variable("TZ", "America/Los_Angeles");
  both({"CREATE CLASS Company (name VARCHAR(32), staff RELATIONSHIP (P) INVERSE P.employer)",
        "CREATE CLASS P (name VARCHAR(64), note NVARCHAR(64), d DOUBLE, wide NUMERIC(19, 2), "
        "born DATE, seen TIMESTAMP, k INTEGER, pic IMAGE, "
        "employer RELATIONSHIP (Company) CARDINALITY (0, 1) INVERSE Company.staff)"});
  SqlClient source(a_.name());
  // The values are chosen to be hard to write: quotes and a comma inside a text, a sum 0.1 + 0.2
  // that is not the double 0.3, a numeric of 19 digits that a double cannot hold, and
  // microseconds. The second row has a text with a line feed, a tab and a backslash, and NULL
  // elsewhere.
  source.Run(
      "INSERT INTO P (name, note, d, wide, born, seen, k) VALUES ('say \"hi\", ''ok''', "
      "N'\\u20ac \\u00e9', CAST(0.1 AS DOUBLE) + CAST(0.2 AS DOUBLE), 12345678901234567.89, "
      "DATE '2020-03-04', TIMESTAMP '2021-05-06 23:08:09.123456', -5)",
      "INSERT INTO P (name, k) VALUES ('two\nlines\tand \\\\ one', NULL)", "COMMIT");
  // An image with every byte value, set through the client library.
  std::string image;
  // 768 bytes, each value from 0 to 255 three times, so NUL bytes, quotes and line feeds are among
  // them.
  for (int i = 0; i < 256 * 3; ++i) image.push_back(static_cast<char>(i));
  Client writer(a_.name());
  writer.Check(RvCtxStartTransaction(writer, 3));
  RvCtxHandle stream = 0;
  writer.Check(RvCtxOpenInstancesStream(writer, &stream, "P", 0));
  // The loop ends at the first call that does not succeed, which is also how the end of the stream
  // shows itself.
  for (RvOid oid = 0; RV_SUCCEEDED(RvCtxNextObject(writer, stream, &oid));) {
    int32_t k = 0;
    uint32_t size = sizeof k;
    RvTypeCode type = 0;
    writer.Check(RvCtxGetValue(writer, oid, "k", &type, &k, nullptr, &size, nullptr));
    // k is set to 0 before each read, so the object whose k is NULL cannot be taken for -5, and
    // just one object gets the image.
    if (type == RV_INTEGER && k == -5) {
      writer.Check(RvCtxSetListElements(writer, oid, "pic", RV_IMAGE, image.data(),
                                        static_cast<uint32_t>(image.size()), 0, 1));
    }
  }
  writer.Check(RvCtxCloseStream(writer, stream));
  writer.Check(RvCtxCommitTransaction(writer, nullptr, nullptr));

  const std::string exported = dts({"-d", a_.name(), "export", "-f", path("P.csv"), "-c", "P"});
  EXPECT_THAT(exported, HasSubstr("Dumped Rows:            2"));
  dts({"-d", b_.name(), "import", "-f", path("P.csv")});
  const std::string first = file_text(path("P.csv"));
  dts({"-d", b_.name(), "export", "-f", path("again.csv"), "-c", "P"});
  // Equal files mean that nothing was lost or changed in b, including how texts are quoted and how
  // reals are written.
  EXPECT_EQ(file_text(path("again.csv")), first);
  EXPECT_THAT(first, HasSubstr("2020-03-04"));
  // An image does not stand in the CSV file. It has a file of its own, which must hold the raw
  // bytes.
  EXPECT_EQ(file_text(path("P_pic_1.img")), image);

  SqlClient target(b_.name());
  // NULL sorts behind -5 in this order, so the row with the quotes comes first.
  EXPECT_EQ(target.QueryStrings("SELECT name FROM P ORDER BY k"),
            (Strings{"say \"hi\", 'ok'", "two\nlines\tand \\ one"}));
  EXPECT_EQ(target.QueryStrings("SELECT CAST(d AS STRING) FROM P WHERE k = -5"),
            source.QueryStrings("SELECT CAST(d AS STRING) FROM P WHERE k = -5"));
  // The server itself compares each value with the literal, and the count 1 needs all five
  // conditions to hold on the same row. That leaves no room for a difference that the printed form
  // would hide.
  EXPECT_EQ(target.QueryIntegers("SELECT COUNT(*) FROM P WHERE d = CAST(0.1 AS DOUBLE) + "
                                 "CAST(0.2 AS DOUBLE) AND born = DATE '2020-03-04' AND seen = "
                                 "TIMESTAMP '2021-05-06 23:08:09.123456' AND note = N'\\u20ac "
                                 "\\u00e9' AND wide = 12345678901234567.89"),
            Integers{1});
  EXPECT_EQ(target.QueryIntegers("SELECT COUNT(*) FROM P WHERE k IS NULL AND d IS NULL"),
            Integers{1});
  Client reader(b_.name());
  reader.Check(RvCtxStartVersionAccess(reader, nullptr));
  RvCtxHandle rows = 0;
  reader.Check(RvCtxOpenInstancesStream(reader, &rows, "P", 0));
  std::vector<std::string> images;
  for (RvOid oid = 0; RV_SUCCEEDED(RvCtxNextObject(reader, rows, &oid));) {
    void* bytes = nullptr;
    RvTypeCode type = 0;
    uint32_t rank = 0;
    reader.Check(RvCtxMGetValue(reader, oid, "pic", &type, &bytes, &rank, nullptr));
    uint32_t length = 0;
    // The length is asked for only when there is an array. The object without an image has none
    // and gives an empty string below.
    if (rank == 1) reader.Check(RvCtxGetDimension(reader, oid, "pic", 0, &length));
    images.emplace_back(static_cast<const char*>(bytes), bytes != nullptr ? length : 0);
    // The library allocated the buffer for RvCtxMGetValue, so it goes back through RvMFree, and
    // only after the bytes were copied.
    RvMFree(bytes);
  }
  reader.Check(RvCtxCloseStream(reader, rows));
  // The order in which the stream gives the objects is not relied on.
  EXPECT_THAT(images, testing::UnorderedElementsAre(image, ""));
}

// A list reached through a path would give one row per element, which an import takes for as many
// objects: the export is refused before anything is written, as for a list of the class itself.
TEST_F(Dts, AListAtTheEndOfAPathIsNotExported) {
  // One Tag with three elements and one Holder that refers to it: a query over the path would give
  // three rows for the single Holder, and an import would make three objects of them.
  SqlClient sql(a_.name());
  sql.Run(
      "CREATE CLASS Tag (name VARCHAR(8), tags LIST(VARCHAR(8)), "
      "owner RELATIONSHIP (Holder) CARDINALITY (0, 1) INVERSE Holder.tag)",
      "CREATE CLASS Holder (k INTEGER, tag RELATIONSHIP (Tag) CARDINALITY (0, 1) INVERSE "
      "Tag.owner)",
      "COMMIT",
      "INSERT INTO Tag (name, tags) VALUES ('a', LIST(VARCHAR(8))('x', 'y', 'z')) "
      "RETURNING REF(Tag) INTO t",
      "INSERT INTO Holder (k, tag) VALUES (1, t)", "COMMIT");
  // The path is written once through an alias and once through the class name, since both must
  // lead to the same refusal.
  for (const char* select :
       {"SELECT h.k, h.tag.tags FROM Holder h", "SELECT k, Holder.tag.tags FROM Holder"}) {
    SCOPED_TRACE(select);
    const std::string refused =
        dts({"-d", a_.name(), "export", "-f", path("h.csv"), "-q", select}, 2);
    EXPECT_THAT(refused,
                HasSubstr("Column 2 (tags): Type String List is not supported for export"));
    EXPECT_FALSE(std::filesystem::exists(path("h.csv")));
  }
  // Only a file that the export wrote goes: a device that it wrote to through a link stays.
  std::filesystem::create_symlink("/dev/null", path("sink.csv"));
  // The path exists before the export starts, as a link to a device. The refusal is the same as
  // above, with status 2, but this time there is something that must not be removed.
  dts({"-d", a_.name(), "export", "-f", path("sink.csv"), "-q",
       "SELECT h.k, h.tag.tags FROM Holder h"},
      2);
  // is_symlink looks at the link itself and does not follow it, so this fails if the export
  // deleted the link and also if it put a plain file in its place.
  EXPECT_TRUE(std::filesystem::is_symlink(path("sink.csv")));
  dts({"-d", a_.name(), "export", "-f", path("h.csv"), "-q",
       "SELECT h.k, h.tag.name FROM Holder h"});
  // An attribute that is not a list may be reached through a path. The column is then named by the
  // path without the alias, tag.name and not h.tag.name.
  EXPECT_EQ(file_text(path("h.csv")), "\"k\",\"tag.name\"\n1,\"a\"\n");
}

// The statement made from a class reads every attribute, named like its class or not; a list held
// in an RV_ANY attribute, which a query gives one row per element, is refused as a list attribute
// is, at the row that holds it.
TEST_F(Dts, AClassExportReadsEachAttributeAndNoListElements) {
  // Names are compared without regard to case, so in the class C the attribute c could be mistaken
  // for the class itself. The attribute "oid" has the name of a pseudo column and has to be
  // quoted.
  both({"CREATE CLASS C (k INTEGER, c INTEGER)", "CREATE CLASS AnyT (k INTEGER, a ANY)",
        "CREATE CLASS Thing (k INTEGER, \"oid\" INTEGER)"});
  SqlClient sql(a_.name());
  // The first AnyT holds a plain integer and only the second a list, so the export has begun with
  // a good row when it meets the one that it must refuse.
  sql.Run("INSERT INTO C (k, c) VALUES (1, 7)", "INSERT INTO AnyT (k, a) VALUES (1, 5)",
          "INSERT INTO AnyT (k, a) VALUES (2, LIST(LONG)(1, 2, 3))", "COMMIT");
  dts({"-d", a_.name(), "export", "-f", path("C.csv"), "-c", "C"});
  EXPECT_EQ(file_text(path("C.csv")), "\"k\",\"c\"\n1,7\n");
  dts({"-d", b_.name(), "import", "-f", path("C.csv"), "-c", "C"});
  // The query names the attribute through its class, which settles that 7 came into the attribute
  // c.
  EXPECT_EQ(SqlClient(b_.name()).QueryIntegers("SELECT C.c FROM C WHERE k = 1"), Integers{7});

  // An export of a class counts one column ahead of the attributes: k is column 2 there and a is
  // column 3. The same attribute in the user's statement below is column 2, as nothing stands
  // before k.
  const struct {
    const char* class_name;
    const char* message;
  } refused[] = {
      {"AnyT", "Column 3 (a): Type Long List is not supported for export"},
      {"Thing", "Column 3 (oid): An attribute named like the pseudo column OID cannot be exported"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.class_name);
    const std::string report =
        dts({"-d", a_.name(), "export", "-f", path("r.csv"), "-c", c.class_name}, 2);
    EXPECT_THAT(report, HasSubstr(c.message));
    // The loop reuses one path, so a file left over from the first class would also be seen by the
    // second round.
    EXPECT_FALSE(std::filesystem::exists(path("r.csv")));
  }
  // A statement of the user's that reads the same attribute is refused at that row as well.
  const std::string report =
      dts({"-d", a_.name(), "export", "-f", path("r.csv"), "-q", "SELECT t.k, t.a FROM AnyT t"}, 2);
  EXPECT_THAT(report, HasSubstr("Column 2 (a): Type Long List is not supported for export"));
  EXPECT_FALSE(std::filesystem::exists(path("r.csv")));

  // A failed export removes only what it made: a link or a file that was at its path stays, and a
  // statement refused before any row leaves the file as it was.
  write_file(path("target.txt"), "kept\n");
  std::filesystem::create_symlink(path("target.txt"), path("link.csv"));
  dts({"-d", a_.name(), "export", "-f", path("link.csv"), "-c", "AnyT"}, 2);
  // The export had begun to write through the link when it failed. Both the link and its target
  // were there before, so both must still exist, while the content of the target is not checked.
  EXPECT_TRUE(std::filesystem::is_symlink(path("link.csv")));
  EXPECT_TRUE(std::filesystem::exists(path("target.txt")));
  write_file(path("old.csv"), "kept\n");
  // The class does not exist, so the statement fails before there is a row to write. The old file
  // must then keep even its content, which the next line compares.
  dts({"-d", a_.name(), "export", "-f", path("old.csv"), "-q", "SELECT t.k FROM NoSuchClass t"}, 2);
  EXPECT_EQ(file_text(path("old.csv")), "kept\n");
}

// A local time of the hour that the clocks repeat is written with a warning that names its line
// and its column in the file, whose first column is not the OID.
// A local time that occurs twice is warned of where the export writes it, and one that never
// occurs, in the hour that the clocks skip, where the import reads it.
TEST_F(Dts, ALocalTimeThatOccursTwiceOrNeverIsWarnedOfAtItsPlaceInTheFile) {
  installation_.set_variable("TZ", "America/Los_Angeles");
  // In Los Angeles the clocks went back on 2021-11-07 at 2 o'clock. 08:30 UTC is 01:30 in daylight
  // time and 09:30 UTC is 01:30 in standard time, so two different instants are written as the
  // same local text.
  SqlClient(a_.name()).Run("CREATE CLASS Ts (k INTEGER, t TIMESTAMP)", "COMMIT",
                           "INSERT INTO Ts VALUES (1, TIMESTAMP '2021-11-07 08:30:00')",
                           "INSERT INTO Ts VALUES (2, TIMESTAMP '2021-11-07 09:30:00')", "COMMIT");
  const std::string report = dts({"-d", a_.name(), "export", "-f", path("Ts.csv"), "-c", "Ts"});
  EXPECT_THAT(file_text(path("Ts.csv")), HasSubstr(",2021-11-07 01:30:00.000000\n"));
  for (const char* line : {"line 2", "line 3"}) {
    EXPECT_THAT(report, HasSubstr(std::string("Warning: ") + line +
                                  ", column 2 (t): the local time 2021-11-07 01:30:00.000000 "
                                  "occurs twice"));
  }

  SqlClient(b_.name()).Run("CREATE CLASS Ts (k INTEGER, t TIMESTAMP)", "COMMIT");
  write_file(path("Gap.csv"),
             "k,t\n1,2021-03-14 01:59:59\n2,2021-03-14 02:30:00\n"
             "3,2021-03-14 03:00:00\n");
  const std::string loaded = dts({"-d", b_.name(), "import", "-f", path("Gap.csv"), "-c", "Ts"});
  EXPECT_THAT(loaded, HasSubstr("\"" + path("Gap.csv") +
                                "\", line 3: Warning: The local time 2021-03-14 02:30:00.000000 on "
                                "column 2 does not occur, as the clocks skip it, and is read as "
                                "2021-03-14 03:30:00.000000.\n"));
  EXPECT_THAT(loaded, Not(HasSubstr("line 2: Warning")));
  EXPECT_THAT(loaded, Not(HasSubstr("line 4: Warning")));
  EXPECT_THAT(loaded, HasSubstr("Loaded Rows:            3\n"));
  // From here on rv_dts runs in UTC, which shows the instants that the import stored. 01:59:59
  // became 09:59:59, 02:30 was read as 03:30 daylight time and became 10:30, and 03:00 became
  // 10:00, so the third row is earlier than the second.
  installation_.set_variable("TZ", "UTC");
  dts({"-d", b_.name(), "export", "-f", path("Utc.csv"), "-q", "SELECT k, t FROM Ts ORDER BY k"});
  EXPECT_EQ(file_text(path("Utc.csv")),
            "\"k\",\"t\"\n1,2021-03-14 09:59:59.000000\n2,2021-03-14 10:30:00.000000\n"
            "3,2021-03-14 10:00:00.000000\n");
}

// Each value that the export writes reads back as itself: infinities, NaN and subnormal numbers
// of both real types. A value of an RV_ANY attribute that would read back as a string is written
// with a warning, and a float that the import could only store changed is refused at its line.
TEST_F(Dts, RealsReadBackAsWrittenAndAnyValuesThatCannotAreWarnedOf) {
  both({"CREATE CLASS R (k INTEGER, d DOUBLE, f FLOAT, a ANY)"});
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Row k stands at index k - 1. The values cover both infinities, NaN with both signs, a negative
  // zero, and numbers below the normal range of each type: 1e-310 for the double, 1e-45 and 1e-40
  // for the float.
  const struct {
    int32_t k;
    double d;
    float f;
  } rows[] = {{1, nan, static_cast<float>(kInf)},
              {2, -kInf, static_cast<float>(-nan)},
              {3, 1e-310, 1e-45f},
              {4, -0.0, 1e-40f}};
  const uint8_t bytes[] = {1, 2};
  {
    // SQL creates the objects with k alone, and the loop below fills in the reals as binary values
    // through the client library. No decimal text is thus involved before the export writes its
    // own.
    SqlClient(a_.name()).Run("INSERT INTO R (k) VALUES (1)", "INSERT INTO R (k) VALUES (2)",
                             "INSERT INTO R (k) VALUES (3)", "INSERT INTO R (k) VALUES (4)",
                             "COMMIT");
    Client writer(a_.name());
    writer.Check(RvCtxStartTransaction(writer, 3));
    RvCtxHandle stream = 0;
    writer.Check(RvCtxOpenInstancesStream(writer, &stream, "R", 0));
    for (RvOid oid = 0; RV_SUCCEEDED(RvCtxNextObject(writer, stream, &oid));) {
      int32_t k = 0;
      uint32_t size = sizeof k;
      RvTypeCode type = 0;
      writer.Check(RvCtxGetValue(writer, oid, "k", &type, &k, nullptr, &size, nullptr));
      // k was inserted as 1 to 4, which keeps this index inside the array.
      const auto& row = rows[k - 1];
      writer.Check(RvCtxSetValue(writer, oid, "d", RV_DOUBLE, &row.d, 0));
      writer.Check(RvCtxSetValue(writer, oid, "f", RV_FLOAT, &row.f, 0));
      // Only the first two objects get a value in the attribute a. Bytes have no form of their own
      // in a CSV file, and a NaN in an ANY attribute has none that reads back as a number, so each
      // of them brings a warning.
      if (k == 1) writer.Check(RvCtxSetValue(writer, oid, "a", RV_BYTES, bytes, 1, 2));
      if (k == 2) writer.Check(RvCtxSetValue(writer, oid, "a", RV_DOUBLE, &nan, 0));
    }
    writer.Check(RvCtxCloseStream(writer, stream));
    writer.Check(RvCtxCommitTransaction(writer, nullptr, nullptr));
  }
  const std::string exported = dts({"-d", a_.name(), "export", "-f", path("R.csv"), "-q",
                                    "SELECT r.k, r.d, r.f, r.a FROM R r ORDER BY r.k"});
  EXPECT_THAT(exported, HasSubstr("Warning: line 2, column 4 (a): the bytes value of an ANY "
                                  "attribute reads back as a string."));
  EXPECT_THAT(exported, HasSubstr("Warning: line 3, column 4 (a): the nan value of an ANY "
                                  "attribute reads back as a string."));
  // A real is written "%11.10lg" when that reads back as its value: a float always is, whatever
  // its double would need.
  EXPECT_THAT(file_text(path("R.csv")), HasSubstr("\n2,       -inf,       -nan,"));
  // Each number is padded to 11 characters, so -0 has nine blanks before it. The float 1e-40 is
  // below the normal range and keeps few bits, and its nearest value prints as 9.999946101e-41.
  EXPECT_THAT(file_text(path("R.csv")), HasSubstr("\n4,         -0,9.999946101e-41,"));
  EXPECT_THAT(import(b_.name(), "R.csv", nullptr, "R"), HasSubstr("Discarded Rows:         0"));
  // Each row's reals, as bytes.
  const auto reals = [](const std::string& database) {
    Client reader(database);
    reader.Check(RvCtxStartVersionAccess(reader, nullptr));
    // Comparing the numbers themselves would not do: NaN is unequal to itself and -0.0 is equal to
    // 0.0. As bytes, a value matches only its exact copy, with its sign. The map orders the
    // objects by k, whatever order the stream has.
    std::map<int32_t, std::string> values;
    RvCtxHandle stream = 0;
    reader.Check(RvCtxOpenInstancesStream(reader, &stream, "R", 0));
    for (RvOid oid = 0; RV_SUCCEEDED(RvCtxNextObject(reader, stream, &oid));) {
      int32_t k = 0;
      double d = 0;
      float f = 0;
      RvTypeCode type = 0;
      // size goes in as the room in the buffer and may come back changed, so it is set anew before
      // each of the three reads.
      uint32_t size = sizeof k;
      reader.Check(RvCtxGetValue(reader, oid, "k", &type, &k, nullptr, &size, nullptr));
      size = sizeof d;
      reader.Check(RvCtxGetValue(reader, oid, "d", &type, &d, nullptr, &size, nullptr));
      size = sizeof f;
      reader.Check(RvCtxGetValue(reader, oid, "f", &type, &f, nullptr, &size, nullptr));
      values[k] = std::string(reinterpret_cast<const char*>(&d), sizeof d) +
                  std::string(reinterpret_cast<const char*>(&f), sizeof f);
    }
    reader.Check(RvCtxCloseStream(reader, stream));
    reader.Check(RvCtxEndVersionAccess(reader));
    return values;
  };
  const auto expected = reals(a_.name());
  // Without this count two empty maps would compare as equal and the test would pass without
  // having read anything.
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(reals(b_.name()), expected);

  // The float type ends near 3.4e38 and its smallest number is about 1.4e-45. 1e39 is too large
  // and 1e-46 would round to zero, so both rows go. 1e-45 rounds to the smallest number and loads.
  write_file(path("F.csv"), "k,f\n4,1e-46\n5,1e39\n6,1e-45\n");
  const std::string report = import(b_.name(), "F.csv", nullptr, "R");
  EXPECT_THAT(report, HasSubstr("Loaded Rows:            1\nDiscarded Rows:         2\n"));
  EXPECT_THAT(report, HasSubstr("line 2: Warning: Not valid numeric input for float \"1e-46\""));
  EXPECT_THAT(report, HasSubstr("line 3: Warning: Not valid numeric input for float \"1e39\""));
}

// Empty bytes in an RV_ANY attribute that takes no NULL come back, as a string like other bytes
// there, and the row loads.
TEST_F(Dts, EmptyBytesInAnAnyAttributeReadBack) {
  // NOT NULL is what makes the case hard: if the empty value were written like a NULL, the import
  // into b would be refused.
  both({"CREATE CLASS E (k INTEGER, a ANY NOT NULL)"});
  {
    Client writer(a_.name());
    writer.Check(RvCtxStartTransaction(writer, 3));
    RvOid oid = 0;
    writer.Check(RvCtxCreateObject(writer, &oid, "E"));
    const int32_t k = 1;
    // C++ has no arrays of length zero, so there is one element, and the last argument below gives
    // the true size 0.
    const uint8_t none[1] = {};
    writer.Check(RvCtxSetValue(writer, oid, "k", RV_INTEGER, &k, 0));
    writer.Check(RvCtxSetValue(writer, oid, "a", RV_BYTES, none, 1, 0));
    writer.Check(RvCtxCommitTransaction(writer, nullptr, nullptr));
  }
  const std::string exported =
      dts({"-d", a_.name(), "export", "-f", path("E.csv"), "-q", "SELECT e.k, e.a FROM E e"});
  EXPECT_THAT(exported, HasSubstr("the bytes value of an ANY attribute reads back as a string"));
  // The prefix 0x without digits keeps an empty value apart from a NULL and from an empty text.
  EXPECT_EQ(file_text(path("E.csv")), "\"k\",\"a\"\n1,0x\n");
  const std::string report = import(b_.name(), "E.csv", nullptr, "E");
  EXPECT_THAT(report, HasSubstr("Loaded Rows:            1\nDiscarded Rows:         0\n"));
  // The value has become the text 0x in b, just as the warning of the export said.
  EXPECT_EQ(SqlClient(b_.name()).QueryIntegers("SELECT COUNT(*) FROM E WHERE a = '0x'"),
            Integers{1});
  // A row that leaves it without a value is refused at its own line.
  write_file(path("N.csv"), "k,a\n2,null\n3,4\n");
  EXPECT_THAT(import(b_.name(), "N.csv", nullptr, "E"),
              HasSubstr("\"N.csv\" : line 2: Error: -RAVONEL-E-NONULLVALUE"));
}

// An RV_ANY value takes back the type that its text reads as; a real that is a whole number keeps
// its type as well, and so does a numeric.
TEST_F(Dts, AWholeRealInAnAnyAttributeComesBackAReal) {
  both({"CREATE CLASS Held (k INTEGER, v ANY)"});
  SqlClient source(a_.name());
  // 0 and -2 are the difficult ones: written without a decimal point they would read back as
  // integers, like the 7 in row 4, which really is one. Rows 5 to 7 hold numerics, the last of
  // them a whole number again.
  source.Run("INSERT INTO Held VALUES (1, CAST(0 AS DOUBLE))",
             "INSERT INTO Held VALUES (2, CAST(-2 AS DOUBLE))",
             "INSERT INTO Held VALUES (3, CAST(1.5 AS DOUBLE))", "INSERT INTO Held VALUES (4, 7)",
             // A numeric stays one, which a double would hold only nearly.
             "INSERT INTO Held VALUES (5, 99.99)", "INSERT INTO Held VALUES (6, -0.01)",
             "INSERT INTO Held VALUES (7, CAST(5 AS NUMERIC(19,2)))", "COMMIT");
  dts({"-d", a_.name(), "export", "-f", path("held.csv"), "-c", "Held"});
  dts({"-d", b_.name(), "import", "-f", path("held.csv"), "-c", "Held"});
  // Each object's key, and the type and bytes of its value.
  const auto held = [](const std::string& database) {
    Client reader(database);
    reader.Check(RvCtxStartVersionAccess(reader, nullptr));
    std::map<int32_t, std::pair<RvTypeCode, std::string>> values;
    RvCtxHandle rows = 0;
    reader.Check(RvCtxOpenInstancesStream(reader, &rows, "Held", 0));
    for (RvOid oid = 0; RV_SUCCEEDED(RvCtxNextObject(reader, rows, &oid));) {
      RvTypeCode type = 0;
      int32_t k = 0;
      uint32_t size = sizeof k;
      reader.Check(RvCtxGetValue(reader, oid, "k", &type, &k, nullptr, &size, nullptr));
      // 32 bytes have room for each of the values here. size then says how many of them the value
      // takes, and only these go into the map.
      char bytes[32] = {};
      size = sizeof bytes;
      reader.Check(RvCtxGetValue(reader, oid, "v", &type, bytes, nullptr, &size, nullptr));
      values[k] = {type, std::string(bytes, size)};
    }
    reader.Check(RvCtxCloseStream(reader, rows));
    reader.Check(RvCtxEndVersionAccess(reader));
    return values;
  };
  const auto expected = held(a_.name());
  // Seven objects have to be there before at(1) and at(5) are used, as these throw on a missing
  // key.
  ASSERT_EQ(expected.size(), 7u);
  // The source itself is checked first. If it did not hold a double and a numeric, equality
  // between a and b would prove nothing about these types.
  EXPECT_EQ(expected.at(1).first, RV_DOUBLE);
  EXPECT_EQ(expected.at(5).first, RV_NUMERIC);
  EXPECT_EQ(held(b_.name()), expected);
}

// A CSV file has no word for a FLOAT, so one held in an RV_ANY value reads back as a DOUBLE: the
// DOUBLE that holds the FLOAT's value exactly, not one near it.
TEST_F(Dts, AFloatInAnAnyAttributeComesBackAsItsExactDouble) {
  both({"CREATE CLASS Held (k INTEGER, v ANY)"});
  SqlClient source(a_.name());
  // A number below the normal range, two that have no exact binary form, and one at the lower end
  // of the type. Each of them changes its value when the decimal text is read as a double instead
  // of a float.
  const std::vector<std::string> floats = {"1e-40", "1.1", "-3.4028235e38", "0.1"};
  for (size_t k = 0; k < floats.size(); ++k) {
    // k is the index in the list above, beginning with 0, and serves as the key when the values
    // are read back.
    source.Run("INSERT INTO Held VALUES (" + std::to_string(k) + ", CAST(" + floats[k] +
               " AS FLOAT))");
  }
  source.Run("COMMIT");
  dts({"-d", a_.name(), "export", "-f", path("held.csv"), "-c", "Held"});
  dts({"-d", b_.name(), "import", "-f", path("held.csv"), "-c", "Held"});
  Client reader(b_.name());
  reader.Check(RvCtxStartVersionAccess(reader, nullptr));
  std::map<int32_t, std::pair<RvTypeCode, double>> got;
  RvCtxHandle rows = 0;
  reader.Check(RvCtxOpenInstancesStream(reader, &rows, "Held", 0));
  for (RvOid oid = 0; RV_SUCCEEDED(RvCtxNextObject(reader, rows, &oid));) {
    RvTypeCode type = 0;
    int32_t k = 0;
    uint32_t size = sizeof k;
    reader.Check(RvCtxGetValue(reader, oid, "k", &type, &k, nullptr, &size, nullptr));
    // The buffer is a double because that is the type expected back. The type is stored beside the
    // value, so a wrong one fails the comparison below.
    double value = 0;
    size = sizeof value;
    reader.Check(RvCtxGetValue(reader, oid, "v", &type, &value, nullptr, &size, nullptr));
    got[k] = {type, value};
  }
  reader.Check(RvCtxCloseStream(reader, rows));
  reader.Check(RvCtxEndVersionAccess(reader));
  ASSERT_EQ(got.size(), floats.size());
  for (size_t k = 0; k < floats.size(); ++k) {
    // The text is read as a float first and widened afterwards. For 0.1 this gives
    // 0.10000000149011612, while reading it as a double would give 0.1 and hide the very
    // difference that the test is about.
    const double widened = std::strtof(floats[k].c_str(), nullptr);
    EXPECT_EQ(got.at(static_cast<int32_t>(k)), std::pair(RvTypeCode{RV_DOUBLE}, widened))
        << floats[k];
  }
}

// No server is started for these cases, only an installation. An error that came after the attempt
// to connect would have other words, so the messages also show that the checks come first.
TEST(DtsCommandLine, RefusesUsageErrorsBeforeConnecting) {
  Installation installation;
  const auto run = [&](std::vector<std::string> words) {
    words.insert(words.begin(), "rv_dts");
    return installation.run(words);
  };
  // The export lacks both a class and a query, the second case has the option -d behind the
  // action, and 1db begins with a digit. All usage errors end with status 5. A data file that
  // cannot be opened is status 4 and is found before connecting as well.
  struct Case {
    std::vector<std::string> words;
    int status;
    const char* says;
  } cases[] = {
      {{"-d", "db", "export", "-f", "out.csv"}, 5, "export -f <CSV file>"},
      {{"import", "-d", "db", "-f", "x.csv"}, 5, "import -f <CSV file>"},
      {{"-d", "db", "import", "-f", "x.csv", "extra"}, 5, "Error: too many arguments"},
      {{"-d", "1db", "import", "-f", "x.csv"}, 5, "Database name must be only letters and digits"},
      {{"-d", "db", "copy"}, 5, "Error: Invalid action 'copy'"},
      {{"-d", "db", "link"}, 5, "You need to specify a XRD file"},
      {{"-d", "db", "import", "-f", "/nonexistent/P.csv"},
       4,
       "Data Import failed.\n\n\"/nonexistent/P.csv\" has not been loaded."},
  };
  for (const Case& c : cases) {
    const ProgramResult result = run(c.words);
    EXPECT_EQ(result.status, c.status) << result.output;
    EXPECT_THAT(result.output, HasSubstr(c.says));
  }
}

// A call without its data file does nothing and fails with its own words, not with an earlier
// call's.
TEST(DtsLibrary, ACallWithoutAFileFails) {
  EXPECT_THAT(take(RvDTSImportDataFile(nullptr, "db", nullptr, nullptr, "/nonexistent/P.csv",
                                       nullptr, nullptr)),
              HasSubstr("has not been loaded"));
  // The whole report is compared and not a part of it, so no words of the failed import before it
  // can have been carried over.
  EXPECT_EQ(take(RvDTSImportDataFile(nullptr, "db", nullptr, nullptr, nullptr, nullptr, nullptr)),
            "Data Import failed.\n\nNo CSV file was given.\n");
  EXPECT_EQ(
      take(RvDTSExportDataFile(nullptr, "db", nullptr, nullptr, nullptr, nullptr, "SELECT 1")),
      "Data Export failed.\n\nNo CSV file was given.\n");
  EXPECT_EQ(
      take(RvDTSEstablishRelationshipsFile(nullptr, "db", nullptr, nullptr, nullptr, nullptr)),
      "Establishing Relationship failed.\n\nNo XRD file was given.\n");
}

// A call without a database fails as the schema library's calls do, before it connects.
TEST(DtsLibrary, ACallWithoutADatabaseIsRefusedAsAnInvalidName) {
  // All files are sound, which leaves the database name as the only thing to refuse. The last
  // argument list asks for an export, and its target is checked not to exist at the end.
  ScratchDirectory files;
  write_file(files / "P.csv", "k\n1\n");
  write_file(files / "x.xrd", "<?xml version=\"1.0\"?>\n<Links/>\n");
  const std::string csv = files / "P.csv", xrd = files / "x.xrd", out = files / "out.csv";
  // A null pointer and an empty name must be treated the same way by all three calls.
  for (const char* database : {static_cast<const char*>(nullptr), ""}) {
    const std::string reports[] = {
        take(RvDTSImportDataFile(nullptr, database, nullptr, nullptr, csv.c_str(), nullptr,
                                 nullptr)),
        take(RvDTSExportDataFile(nullptr, database, nullptr, nullptr, out.c_str(), nullptr,
                                 "SELECT k FROM P")),
        take(RvDTSEstablishRelationshipsFile(nullptr, database, nullptr, nullptr, xrd.c_str(),
                                             nullptr)),
    };
    for (const std::string& report : reports) {
      // The first text names the cause and the second the file that was not handled. Its words are
      // cut short at "been", as they go on differently for an import, an export and a link.
      EXPECT_THAT(report, HasSubstr(": Error: -RAVONEL-E-INVDATABASENAME")) << report;
      EXPECT_THAT(report, HasSubstr("\" has not been ")) << report;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

// -p, or a user in the database name, asks for the password on standard input before connecting.
TEST_F(Dts, APasswordIsAskedForBeforeConnecting) {
  SqlClient(a_.name()).Run("CREATE CLASS Item (code INTEGER)", "COMMIT",
                           "INSERT INTO Item VALUES (7)", "COMMIT");
  // With -p the question names no user, while with ann:database it names ann. The rest of the two
  // command lines is the same.
  const struct {
    std::vector<std::string> words;
    const char* prompt;
  } cases[] = {
      {{"rv_dts", "-p", "-d", a_.name(), "export", "-f", path("own.csv"), "-c", "Item"},
       "Please enter your RAVONEL password: "},
      {{"rv_dts", "-d", "ann:" + a_.name(), "export", "-f", path("ann.csv"), "-c", "Item"},
       "Please enter RAVONEL password for ann: "},
  };
  for (const auto& c : cases) {
    // The second argument becomes the standard input, where the line feed ends the password.
    const ProgramResult result = installation_.run(c.words, "secret\n");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_THAT(result.output, HasSubstr(c.prompt));
    // The output must not echo what was typed.
    EXPECT_THAT(result.output, testing::Not(HasSubstr("secret")));
    EXPECT_THAT(result.output, HasSubstr("Data Export completed."));
  }
  EXPECT_EQ(file_text(path("ann.csv")), "\"code\"\n7\n");
}

// One file holds a bad row of each kind among good ones. The totals, the line numbers in the
// warnings and the content of the class are all checked, so a row that is miscounted or stored by
// mistake shows up in one of them.
TEST_F(Dts, BadRowsAreCountedAndStoreNothing) {
  SqlClient sql(a_.name());
  sql.Run("CREATE CLASS Item (code INTEGER, label VARCHAR(16), price DOUBLE)", "COMMIT");
  write_file(path("Item.csv"),
             "code,label,price\n"
             "1,first,1.5\n"
             "2,short\n"
             "12abc,bad,2\n"
             "\n"
             "3,\"abc\"def,3\n"
             "4,\"last\",4.25\n"
             "\"8\r\n\",\"two\tlines\",8\n" +
                 std::string("7,\"nul\0byte\",7\n", 16) +
                 "5,\"never closed,5\n"
                 "6,hidden,6\n");
  // The library call returns normally although most rows are bad, as two of them did load.
  const std::string report = import(a_.name(), "Item.csv");
  EXPECT_THAT(report, HasSubstr("Loaded Rows:            2\nDiscarded Rows:         6\n"
                                "Empty Lines:            1\n"));
  // A warning that quotes a field of several lines is one line.
  EXPECT_THAT(report, HasSubstr("line 8: Warning: Not valid numeric input for integer \"8\\r\\n\" "
                                "on column 1.\n\""));
  EXPECT_THAT(
      report,
      HasSubstr("line 10: Warning: The field of column 2 holds a NUL byte after \"nul\", which no "
                "value of its attribute can hold."));
  EXPECT_THAT(report,
              HasSubstr("line 6: Warning: Text \"def\" after the closing quote of column 2."));
  EXPECT_THAT(report, HasSubstr("Invalid Row, contains 2 value(s) while expecting 3."));
  EXPECT_THAT(report, HasSubstr("Not valid numeric input for integer \"12abc\" on column 1."));
  // The open quote takes in everything up to the end of the file. The row with code 6 is therefore
  // part of that field and is neither loaded nor counted by itself.
  EXPECT_THAT(report, HasSubstr("line 11: Warning: Quoted field opened on line 11 is not closed."));
  EXPECT_EQ(sql.QueryIntegers("SELECT code FROM Item ORDER BY code"), (Integers{1, 4}));
}

// A file of which no row could be loaded is no success, in the program and in the library.
TEST_F(Dts, AnImportThatDiscardsEveryRowFails) {
  SqlClient sql(a_.name());
  sql.Run("CREATE CLASS Letter (code INTEGER, c CHAR)", "COMMIT");
  // Both rows give two characters to an attribute that holds one, so none is left to load.
  write_file(path("Letter.csv"), "code,c\n1,\"ab\"\n2,\"xy\"\n");
  // Status 6 tells this outcome apart from status 0, which a load with at least one good row gets
  // further down.
  const std::string output = dts({"-d", a_.name(), "import", "-f", path("Letter.csv")}, 6);
  EXPECT_THAT(output, HasSubstr("line 2: Warning: Text \"ab\" on column 2 holds more than the one "
                                "character of a char."));
  // The file is named once, before the first line of the report.
  EXPECT_THAT(output,
              HasSubstr("\"Letter.csv\" : Nothing was loaded: all 2 rows were discarded.\n\""));
  EXPECT_THAT(output, HasSubstr("\n\nLoaded Rows:            0\nDiscarded Rows:         2\n"));
  // The report's first warning must follow on a line of its own, so the file's name and the quote
  // that begins that line may not meet.
  EXPECT_THAT(output, Not(HasSubstr("Letter.csv\" : \"")));
  EXPECT_THAT(output, HasSubstr("Data Import failed."));
  EXPECT_THAT(output, Not(HasSubstr("has been loaded")));
  EXPECT_THAT(import(a_.name(), "Letter.csv"), HasSubstr("has not been loaded"));
  // One good row among them is a load, and the others are counted.
  write_file(path("Letter.csv"), "code,c\n1,\"ab\"\n2,\"x\"\n");
  EXPECT_THAT(dts({"-d", a_.name(), "import", "-f", path("Letter.csv")}),
              HasSubstr("Loaded Rows:            1\nDiscarded Rows:         1\n"));
  // The row with x is the only one stored. The two imports before it left nothing behind.
  EXPECT_EQ(sql.QueryIntegers("SELECT code FROM Letter"), Integers{2});
}

// A NUL byte ends no value silently: one outside quotes, or one inside quotes of a field that is
// not a string, discards its row with a warning, in an import and in a link's intermediate file.
TEST_F(Dts, ANulByteDiscardsItsRowWithAWarning) {
  SqlClient sql(a_.name());
  sql.Run("CREATE CLASS Item (code INTEGER, label VARCHAR(16), seen TIMESTAMP)", "COMMIT");
  using namespace std::string_literals;
  write_file(path("Item.csv"),
             "code,label\0,seen\n"
             "1,first,2021-01-02 03:04:05.000000\n"
             "2,g\0h,2021-01-02 03:04:05.000000\n"
             "3,x,2021-01-02 03:04:05.000000\0\n"
             "\"4\0\",y,\n"
             "6,\"\0z\",\n"
             "5,last,\n"s);
  const std::string report = import(a_.name(), "Item.csv");
  EXPECT_THAT(report, HasSubstr("Loaded Rows:            2\nDiscarded Rows:         4\n"));
  // The wording differs when the byte comes first, since there is no text before it to quote.
  EXPECT_THAT(report, HasSubstr("line 6: Warning: The field of column 2 begins with a NUL byte, "
                                "which no value of its attribute can hold."));
  for (const int line : {3, 4}) {
    EXPECT_THAT(report,
                HasSubstr("line " + std::to_string(line) +
                          ": Warning: A NUL byte outside quotes, which no value can hold."));
  }
  EXPECT_THAT(report, Not(HasSubstr("Two values")));
  EXPECT_THAT(report,
              HasSubstr("line 5: Warning: The field of column 1 holds a NUL byte after \"4\""));
  // The NUL byte behind label in the header did not hinder the load: the column was still found.
  EXPECT_EQ(sql.QueryIntegers("SELECT code FROM Item ORDER BY code"), (Integers{1, 5}));

  // The classes of the link are added beside Item in the same database, and pairs.csv is then
  // replaced.
  link_schema();
  write_file(path("pairs.csv"),
             "title\0,code\nrock,12\n\"jazz\"x,10\nrock,11\n\"jazz\0\",13\njazz,1\0 3\n"s);
  // The link succeeds with status 0 although three pairs are bad. A pair that cannot be read is
  // dropped with a warning, in contrast to a readable key that finds no object, which stops a
  // link.
  const std::string linked = dts({"-d", a_.name(), "link", "-f", path("x.xrd")});
  EXPECT_THAT(linked,
              HasSubstr("line 3: Warning: Text \"x\" after the closing quote of column 1."));
  EXPECT_THAT(linked,
              HasSubstr("line 5: Warning: The field of column 1 holds a NUL byte after \"jazz\""));
  EXPECT_THAT(linked,
              HasSubstr("line 6: Warning: A NUL byte outside quotes, which no value can hold."));
  // The counts belong to pairs.csv: one header and five pairs, of which the two for rock are good.
  EXPECT_THAT(linked, HasSubstr("Loaded Rows:            2\nDiscarded Rows:         3\n"
                                "Empty Lines:            0\nField Names:            1\n"
                                "Total Lines:            6\n"));
  EXPECT_EQ(sql.QueryStrings("SELECT p.songs.name FROM Playlist p WHERE p.title = 'rock'"),
            (Strings{"Linus", "Grace"}));
  // All pairs for jazz were discarded, and a playlist without songs gives a single row with NULL.
  EXPECT_EQ(sql.QueryStrings("SELECT p.songs.name FROM Playlist p WHERE p.title = 'jazz'"),
            Strings{"NULL"});
}

// A value that its attribute would refuse or cut is a bad value of its own row: the row is
// discarded at its line, and the rest of the file loads.
TEST_F(Dts, AValueThatItsAttributeWouldRefuseDiscardsItsRow) {
  SqlClient sql(a_.name());
  sql.Run(
      "CREATE CLASS Fit (code INTEGER, amount NUMERIC(5,2), tag VARCHAR(4), grade CHAR, "
      "anything ANY, note TEXT)",
      "COMMIT");
  // Code n stands at line n + 1. Numeric(5,2) has three digits before the point, so 1234.5 is too
  // large, and 123456789012345678.5 has 18 where Numeric(19,2) has 17. The suffix N marks a
  // numeric. In row 6 the escape \n is one character, and in row 10 the zeros at the end change
  // nothing.
  write_file(path("Fit.csv"),
             "code,amount,tag,grade,anything,note\n"
             "1,1.25,abcd,\"a\",1,x\n"
             "2,1234.5,ab,\"b\",2,x\n"
             "3,1.5,abcde,\"c\",3,x\n"
             "4,1.5,ab,\"cd\",4,x\n"
             "5,1.5,ab,\"e\",123456789012345678.5N,x\n"
             "6,2.239,ab,\"\\n\",6,x\n"
             // An ANY attribute keeps a numeric as Numeric(19,2), and rounds none.
             "7,1.5,ab,\"f\",1.125N,x\n"
             "8,1.5,ab,\"g\",-0.0000000000000001N,x\n"
             "9,1.5,ab,\"h\",0.000000000000000001N,x\n"
             "10,1.5,ab,\"i\",2.50000000000000000000N,x\n");
  const std::string report = import(a_.name(), "Fit.csv");
  EXPECT_THAT(report, HasSubstr("Loaded Rows:            3\nDiscarded Rows:         7\n"));
  for (const char* said :
       {"line 3: Warning: Numeric \"1234.5\" on column 2 does not fit Numeric(5,2).",
        "line 4: Warning: Invalid size 5 on column 3, whose attribute takes at most 4.",
        "line 5: Warning: Text \"cd\" on column 4 holds more than the one character of a char.",
        "line 6: Warning: Numeric \"123456789012345678.5\" on column 5 does not fit "
        "Numeric(19,2).",
        "line 8: Warning: Numeric \"1.125\" on column 5 cannot be kept exactly: an attribute of "
        "type ANY keeps a numeric as Numeric(19,2).",
        "line 9: Warning: Numeric \"-0.0000000000000001\" on column 5 cannot be kept exactly",
        "line 10: Warning: Numeric \"0.000000000000000001\" on column 5 cannot be kept "
        "exactly"}) {
    EXPECT_THAT(report, HasSubstr(said));
  }
  // Rows 1, 6 and 10 are left, and the tags that are read next belong to these three in the same
  // order.
  EXPECT_EQ(sql.QueryIntegers("SELECT code FROM Fit ORDER BY code"), (Integers{1, 6, 10}));
  EXPECT_EQ(sql.QueryStrings("SELECT tag FROM Fit ORDER BY code"), (Strings{"abcd", "ab", "ab"}));
  // 2.239 was rounded to the two places that the attribute declares. An ANY attribute has declared
  // none, so there 1.125 is discarded and not rounded.
  EXPECT_EQ(sql.QueryIntegers("SELECT code FROM Fit WHERE amount = 2.24"), (Integers{6}));
  EXPECT_EQ(sql.QueryIntegers("SELECT code FROM Fit WHERE anything = 2.5"), (Integers{10}));

  // A failure of the client library stops the load at the line of its row.
  sql.Run("CREATE CLASS Strict (code INTEGER NOT NULL, other INTEGER)", "COMMIT");
  write_file(path("Strict.csv"), "code,other\n1,1\nNULL,2\n3,3\n");
  const ProgramResult result =
      installation_.run({"rv_dts", "-d", a_.name(), "import", "-f", path("Strict.csv")});
  EXPECT_EQ(result.status, 2) << result.output;
  EXPECT_THAT(result.output, HasSubstr("\"Strict.csv\" : line 3: Error: ")) << result.output;
}

// A date or a time is read from the numbers of its text, which would take "2020-1x-01" for the
// first of January and "1o:00" for one o'clock: a field that is not wholly a date or a time of
// the file's format, a date with a time of day, or a fraction finer than a microsecond discards
// its row, as the XML import and SQL refuse such text.
TEST_F(Dts, ADateOrTimeThatItsTextDoesNotWhollyGiveDiscardsItsRow) {
  SqlClient sql(a_.name());
  sql.Run("CREATE CLASS Cal (code INTEGER, d DATE, t TIMESTAMP)", "COMMIT");
  // Code n stands at line n + 1. Row 2 loads although its date has a time, because midnight takes
  // nothing away from the date, while 10:00:00 in row 5 would be lost. Row 9 has seven digits in
  // its fraction, one more than microseconds have.
  write_file(path("Cal.csv"),
             "code,d,t\n"
             "1,2020-01-02,2020-01-02 10:15:30.25\n"
             "2,2020-01-02 00:00:00,2020-01-02 10:15 p.m.\n"
             "3,2020-1x-01,2020-01-02\n"
             "4,2020-01-01xyz,2020-01-02\n"
             "5,2020-01-01 10:00:00,2020-01-02\n"
             "6,2020-01-02,2020-01-02 1o:00\n"
             "7,2020-01-02,2020-01-02 10:00:00.5.5\n"
             "8,2020-01-02,2020-01-02 10:00:00 junk\n"
             "9,2020-01-02,2020-01-02 10:00:00.1234567\n"
             "10,2020-01-02,2020-01-02x 10:00\n");
  // In UTC the local times of the file are the same as the stored ones, so the literal in the last
  // query can be compared directly.
  installation_.set_variable("TZ", "UTC");
  const std::string report = dts({"-d", a_.name(), "import", "-f", path("Cal.csv")});
  EXPECT_THAT(report, HasSubstr("Loaded Rows:            2\nDiscarded Rows:         8\n"));
  for (const char* said :
       {"line 4: Warning: Not valid date input \"2020-1x-01\" on column 2.",
        "line 5: Warning: Not valid date input \"2020-01-01xyz\" on column 2.",
        "line 6: Warning: Date \"2020-01-01 10:00:00\" on column 2 holds a time of day, which a "
        "date does not keep.",
        "line 7: Warning: Not valid timestamp input \"2020-01-02 1o:00\" on column 3.",
        "line 8: Warning: Not valid timestamp input \"2020-01-02 10:00:00.5.5\" on column 3.",
        "line 9: Warning: Not valid timestamp input \"2020-01-02 10:00:00 junk\" on column 3.",
        "line 10: Warning: Not valid timestamp input \"2020-01-02 10:00:00.1234567\" on column 3.",
        "line 11: Warning: Not valid timestamp input \"2020-01-02x 10:00\" on column 3."}) {
    EXPECT_THAT(report, HasSubstr(said));
  }
  EXPECT_EQ(sql.QueryIntegers("SELECT code FROM Cal ORDER BY code"), (Integers{1, 2}));
  // 10:15 p.m. was read as 22:15.
  EXPECT_EQ(sql.QueryIntegers("SELECT code FROM Cal WHERE t = TIMESTAMP '2020-01-02 22:15:00'"),
            (Integers{2}));
}

// Two columns of one attribute would leave it the second's value and lose the first's without a
// word: the header is refused before any row is read, through a path as by a name.
TEST_F(Dts, AHeaderThatNamesAnAttributeTwiceIsRefused) {
  SqlClient sql(a_.name());
  sql.Run("CREATE CLASS Owner (k INTEGER, name VARCHAR(8))",
          "CREATE CLASS Pet (k INTEGER, name VARCHAR(8), "
          "owner RELATIONSHIP (Owner) CARDINALITY (1, 1))",
          "COMMIT");
  // The first header differs only in case, k and K, and the second repeats a path. The message
  // gives the column that repeats and the earlier one that it collides with.
  const struct {
    const char* file;
    const char* text;
    const char* said;
  } cases[] = {
      {"Owner.csv", "k,name,K\n1,\"a\",5\n",
       "line 1: Error: Column 3 (K) names the attribute of column 1"},
      {"Pet.csv", "k,owner.name,name,owner.name\n1,\"a\",\"b\",\"c\"\n",
       "line 1: Error: Column 4 (owner.name) names the attribute of column 2"},
  };
  for (const auto& c : cases) {
    write_file(path(c.file), c.text);
    // Status 7 is particular to a faulty header here, where a bad row gives 2, 3 or 6 in the other
    // tests.
    const std::string output = dts({"-d", a_.name(), "import", "-f", path(c.file)}, 7);
    EXPECT_THAT(output, HasSubstr(c.said)) << c.text;
  }
  EXPECT_EQ(sql.QueryIntegers("SELECT COUNT(*) FROM Owner"), Integers{0});
  EXPECT_EQ(sql.QueryIntegers("SELECT COUNT(*) FROM Pet"), Integers{0});
  // A name and a path to an attribute of another object are two attributes.
  write_file(path("Pet.csv"), "k,name,owner.name\n");
  // The file has a header and no rows. That is a success with status 0, unlike a file whose rows
  // were all discarded.
  dts({"-d", a_.name(), "import", "-f", path("Pet.csv")});
}

// A row that its class refuses, by the checks of the commit too, is named at the line where it
// begins, after a field that held line feeds as well; a failed commit names the lines of its rows.
// The counts end with the file: a final line feed begins no empty line.
TEST_F(Dts, EachFailureNamesTheLinesOfItsRowsAndTheCountsEndWithTheFile) {
  SqlClient sql(a_.name());
  sql.Run("CREATE CLASS Req (k INTEGER, a ANY NOT NULL, s STRING NOT NULL, i INTEGER NOT NULL)",
          "CREATE CLASS Uk (k INTEGER NOT NULL, s STRING)", "CREATE UNIQUE INDEX uk ON Uk (k)",
          "COMMIT");
  // The common part of the messages. Each case adds the line before it and the attribute behind
  // it.
  const std::string refused = ": Error: -RAVONEL-E-NONULLVALUE, <RvAttribute ";
  const std::pair<std::string, std::string> cases[] = {
      {"k,a,s,i\n1,5,\"x\",1\n2,6,null,2\n3,4,\"y\",3\n", "line 3" + refused + "\"s\""},
      {"k,a,s,i\n1,5,\"x\",1\n2,6,NULL,2\n3,4,\"y\",3\n", "line 3" + refused + "\"s\""},
      {"k,a,s,i\n1,5,\"x\",1\n2,6,,2\n3,4,\"y\",3\n", "line 3" + refused + "\"s\""},
      {"k,a,s,i\n1,5,\"x\",1\n2,null,\"z\",2\n", "line 3" + refused + "\"a\""},
      {"k,a,i\n1,5,1\n2,6,2\n", "line 2" + refused + "\"s\""},
      {"k,a,s,i\n1,5,\"two\nlines\",1\n2,6,\"z\",NULL", "line 4" + refused + "\"i\""},
  };
  for (const auto& [text, said] : cases) {
    write_file(path("Req.csv"), text);
    const std::string output = dts({"-d", a_.name(), "import", "-f", path("Req.csv")}, 2);
    EXPECT_THAT(output, HasSubstr("\"Req.csv\" : " + said)) << text;
  }
  // The good first row of each file is gone too, since it was in the same transaction as the row
  // that failed.
  EXPECT_EQ(sql.QueryIntegers("SELECT COUNT(*) FROM Req"), Integers{0});
  // A string list is set once its rows are read, and checked then.
  sql.Run("CREATE CLASS Tags (k INTEGER NOT NULL, tags LIST(STRING) NOT NULL)", "COMMIT");
  // At the moment the object is made its list is still empty, so a check for NOT NULL at that
  // point would refuse both of these good rows.
  write_file(path("Tags.csv"), "k,tags\n1,\"a\"\n2,\"b\"\n");
  EXPECT_THAT(import(a_.name(), "Tags.csv"), HasSubstr("Loaded Rows:            2\n"));

  // The server finds the duplicate key at the commit of lines 2 to 5.
  write_file(path("Uk.csv"), "k,s\n1,a\n2,b\n1,c\n3,d\n");
  EXPECT_THAT(dts({"-d", a_.name(), "import", "-f", path("Uk.csv")}, 2),
              HasSubstr("\"Uk.csv\" : lines 2 to 5: Error: -RAVONEL-E-INDEXKEYEXISTS"));
  write_file(path("Uk.csv"), "k,s\n1,a\n\n2,\"b\nc\"\n");
  EXPECT_THAT(import(a_.name(), "Uk.csv"),
              HasSubstr("Loaded Rows:            2\nDiscarded Rows:         0\n"
                        "Empty Lines:            1\nField Names:            1\n"
                        "Total Lines:            5\n"));
  // The last row has no line feed and still counts as a line, two in all.
  write_file(path("Uk.csv"), "k,s\n3,a");
  EXPECT_THAT(import(a_.name(), "Uk.csv"),
              HasSubstr("Empty Lines:            0\nField Names:            1\n"
                        "Total Lines:            2\n"));
  EXPECT_EQ(sql.QueryIntegers("SELECT k FROM Uk ORDER BY k"), (Integers{1, 2, 3}));
}

// A year that two digits write reads back between 2000 and 2099: one of another century is warned
// of where the export writes it.
TEST_F(Dts, AYearThatTwoDigitsWriteAsAnotherCenturysIsWarnedOf) {
  installation_.set_variable("TZ", "UTC");
  // Of the four values two lie between 2000 and 2099, and both are in the first row, which gets no
  // warning.
  SqlClient(a_.name()).Run("CREATE CLASS Years (k INTEGER, d DATE, t TIMESTAMP)", "COMMIT",
                           "INSERT INTO Years VALUES (1, DATE '2020-05-06', "
                           "TIMESTAMP '2099-12-31 23:59:59')",
                           "INSERT INTO Years VALUES (2, DATE '1970-01-01', "
                           "TIMESTAMP '1969-12-31 10:00:00')",
                           "COMMIT");
  // The year is written with its last two digits, so 1970 becomes 70 and reads back as 2070.
  write_file(path("two.xml"),
             "<?xml version=\"1.0\"?>\n<Options><DTSexport><yearDigits>2</yearDigits>"
             "</DTSexport></Options>\n");
  const std::string report = dts({"-d", a_.name(), "-o", path("two.xml"), "export", "-f",
                                  path("Years.csv"), "-q", "SELECT k, d, t FROM Years ORDER BY k"});
  EXPECT_THAT(report, HasSubstr("Warning: line 3, column 2 (d): the year 1970 is written with two "
                                "digits and reads back as 2070.\n"));
  EXPECT_THAT(report, HasSubstr("Warning: line 3, column 3 (t): the year 1969 is written with two "
                                "digits and reads back as 2069.\n"));
  EXPECT_THAT(report, Not(HasSubstr("line 2, column")));
}

// The rows that an import committed before it failed stay, and its report says which: the rows up
// to the last commit that answered.
TEST_F(Dts, AFailedImportNamesTheRowsThatItsCommitsKept) {
  SqlClient sql(a_.name());
  sql.Run("CREATE CLASS Item (code INTEGER, b BYTE)", "COMMIT");
  write_file(path("two.xml"),
             "<?xml version=\"1.0\"?>\n<Options><DTSconnection>"
             "<objectsPerTransaction>2</objectsPerTransaction></DTSconnection>"
             "</Options>\n");
  // The byte out of range at line 7 stops the load; lines 2 to 5 were committed by then.
  write_file(path("Item.csv"), "code,b\n1,1\n2,2\n3,3\n4,4\n5,5\n6,300\n7,7\n");
  const std::string kept =
      "\"" + path("Item.csv") +
      "\" has been loaded in part: 4 rows, up to line 5, were committed before the failure.";
  const std::string output =
      dts({"-d", a_.name(), "-o", path("two.xml"), "import", "-f", path("Item.csv")}, 3);
  EXPECT_THAT(output, HasSubstr("Byte out of range (300) on line 7"));
  EXPECT_THAT(output, HasSubstr("Data Import failed.\n\n" + kept + "\n"));
  EXPECT_THAT(output, Not(HasSubstr("not been loaded")));
  EXPECT_THAT(take(RvDTSImportDataFile(nullptr, a_.name().c_str(), nullptr, nullptr,
                                       path("Item.csv").c_str(), path("two.xml").c_str(), nullptr)),
              HasSubstr(kept));
  // The class has no unique index and the file was imported twice, first by the program and then
  // by the library. Each run left its four rows, so each code appears twice.
  EXPECT_EQ(sql.QueryIntegers("SELECT code FROM Item ORDER BY code"),
            (Integers{1, 1, 2, 2, 3, 3, 4, 4}));
  // Nothing committed: nothing said of it.
  write_file(path("Item.csv"), "code,b\n1,1\n6,300\n");
  // The transaction takes two objects and the second one fails, so no commit came before the
  // failure.
  EXPECT_THAT(
      dts({"-d", a_.name(), "-o", path("two.xml"), "import", "-f", path("Item.csv")}, 3),
      HasSubstr("Data Import failed.\n\n\"" + path("Item.csv") + "\" has not been loaded."));
}

// An import whose server is lost says which rows its commits kept, and whether the commit that was
// under way took effect is not known, so it says that too; the clean-up adds no word of the
// connection that the failure has already named.
TEST_F(Dts, AnImportThatLosesItsServerSaysWhatItCommitted) {
  SqlClient(a_.name()).Run("CREATE CLASS Big (k INTEGER, name VARCHAR(24))", "COMMIT");
  // Small transactions against a million rows: the first commit comes early and a great many are
  // still to come, so the server can be killed while the import is at work.
  write_file(path("small.xml"),
             "<?xml version=\"1.0\"?>\n<Options><DTSconnection>"
             "<objectsPerTransaction>1000</objectsPerTransaction>"
             "</DTSconnection></Options>\n");
  {
    // The block closes the file before the import is started.
    std::ofstream csv(path("Big.csv"), std::ios::binary);
    csv << "k,name\n";
    for (int k = 1; k <= 1'000'000; ++k) csv << k << ",\"row " << k << "\"\n";
  }
  const std::string output = path("import.out");
  // spawn does not wait for the program, and its output goes to a file that is read after the end.
  // The variable hides the fixture's method of the same name within this test.
  std::unique_ptr<Process> import = installation_.spawn(
      {"rv_dts", "-d", a_.name(), "-o", path("small.xml"), "import", "-f", path("Big.csv")},
      output);
  // A new connection for each count, as one opened before the kill would be lost together with the
  // server.
  const auto rows = [&] {
    return SqlClient(a_.name()).QueryIntegers("SELECT COUNT(*) FROM Big").at(0);
  };
  // Only committed rows are visible to this other connection, so a count above zero proves that a
  // commit has taken place and that the kill comes after it.
  ASSERT_TRUE(eventually([&] { return rows() > 0; }));
  a_.kill();
  EXPECT_EQ(import->wait(), 2);
  // The server has to run again before the rows can be counted at the end.
  a_.start();
  const std::string said = file_text(output);
  EXPECT_THAT(said, HasSubstr("-RAVONEL-E-CONNLOST")) << said;
  EXPECT_THAT(said, Not(HasSubstr("Cleanup Context"))) << said;
  // The first commit may be the one left unanswered.
  int committed = 0, line = 0, unknown = 0;
  // The report has two forms. Either some commits were answered and it gives their rows and
  // perhaps a doubt about one more commit, or none was answered and it speaks only of the doubt.
  if (const size_t at = said.find("\" has been loaded in part: "); at != std::string::npos) {
    ASSERT_EQ(std::sscanf(said.c_str() + at,
                          "\" has been loaded in part: %d rows, up to line %d, were committed",
                          &committed, &line),
              2)
        << said;
    // Each row takes one line behind the header, so n rows end at line n + 1.
    EXPECT_EQ(line, committed + 1);
    if (const size_t doubt = said.find("Whether the "); doubt != std::string::npos) {
      EXPECT_EQ(std::sscanf(said.c_str() + doubt, "Whether the %d rows", &unknown), 1) << said;
      EXPECT_THAT(said, HasSubstr("were committed too is not known: the connection was lost "
                                  "before their commit answered."));
    }
  } else {
    const size_t none = said.find("\" has not been loaded, unless the commit of the ");
    ASSERT_NE(none, std::string::npos) << said;
    EXPECT_EQ(std::sscanf(said.c_str() + none,
                          "\" has not been loaded, unless the commit of the %d rows", &unknown),
              1)
        << said;
  }
  const int64_t stored = rows();
  // Nothing between is allowed, since a commit takes effect as a whole or not at all. unknown
  // stays 0 when the report voices no doubt, and the stored number must then be the reported one.
  // committed stays 0 in the other form.
  EXPECT_TRUE(stored == committed || stored == committed + unknown) << stored << "\n" << said;
}

// The links that a failed link committed stay: the report names them, and never says that the
// descriptors "have not been loaded" when commits kept some.
TEST_F(Dts, AFailedLinkNamesTheLinksThatItsCommitsKept) {
  // Both schemas are needed: the clubs for a failure within one descriptor, and x.xrd for a
  // failure after other descriptors were finished.
  link_schema();
  SqlClient sql(a_.name());
  club_schema(1000, 100);
  // The key missing at line 100002 stops the link after the commit of the first 81920 rows; the
  // rows of club 820 that it held were not yet sent, as their group was still open.
  std::ofstream(path("members.csv"), std::ios::app) << "1,999999\n";
  const std::string kept = "\"" + path("m.xrd") +
                           "\" has been loaded in part: 81900 rows, up to line 81901 of "
                           "\"members.csv\", were committed before the failure.";
  const std::string output = dts({"-d", a_.name(), "link", "-f", path("m.xrd")}, 2);
  EXPECT_THAT(output, HasSubstr("line 100002: Error: -RAVONEL-E-USERERROR")) << output;
  EXPECT_THAT(output, HasSubstr("Establishing Relationship failed.\n\n" + kept + "\n")) << output;
  EXPECT_THAT(output, Not(HasSubstr("not been loaded")));
  // The database has to agree with the number in the report.
  EXPECT_EQ(club_members(), 81900);
  // The library call says the same; the links it repeats were there already.
  EXPECT_THAT(take(RvDTSEstablishRelationshipsFile(nullptr, a_.name().c_str(), nullptr, nullptr,
                                                   path("m.xrd").c_str(), nullptr)),
              HasSubstr(kept));
  // A descriptor established whole before the failing one is named.
  write_file(path("tags.csv"), "code,name\n10,sql\n11,perl\n");
  // The descriptors are worked off in the order of the file. skills comes last and fails on the
  // key perl, when works and tracks are already complete.
  const std::string later = dts({"-d", a_.name(), "link", "-f", path("x.xrd")}, 2);
  EXPECT_THAT(later, HasSubstr("\"tags.csv\" : line 3: Error: -RAVONEL-E-USERERROR")) << later;
  EXPECT_THAT(later, HasSubstr("Establishing Relationship failed.\n\n\"" + path("x.xrd") +
                               "\" has been loaded in part: the relationships 'works' and "
                               "'tracks' were established before the failure.\n"))
      << later;
  // The links of works are really there although the command as a whole failed.
  EXPECT_EQ(sql.QueryStrings("SELECT e.employer.name FROM Emp e ORDER BY e.code"),
            (Strings{"Initech", "Initech", "Globex", "Globex"}));
  // Nothing committed: nothing said of it.
  write_file(path("members.csv"), "club,person\n1,1\n1,999999\n");
  // Two pairs do not reach the first commit, so the report must return to the plain form.
  EXPECT_THAT(dts({"-d", a_.name(), "link", "-f", path("m.xrd")}, 2),
              HasSubstr("Establishing Relationship failed.\n\n\"" + path("m.xrd") +
                        "\" has not been loaded."));
}

// A link whose server is lost says which links its commits kept, and that the outcome of the
// commit under way is not known.
TEST_F(Dts, ALinkThatLosesItsServerSaysWhatItCommitted) {
  // 2000 clubs of 300 people are 600000 pairs, enough for many commits, so the link should still
  // be running when the first links become visible.
  club_schema(2000, 300);

  const std::string output = path("link.out");
  std::unique_ptr<Process> link =
      installation_.spawn({"rv_dts", "-d", a_.name(), "link", "-f", path("m.xrd")}, output);
  // As with the rows of an import, links that another connection can see are committed ones.
  ASSERT_TRUE(eventually([&] { return club_members() > 0; }));
  a_.kill();
  EXPECT_EQ(link->wait(), 2);
  a_.start();
  const std::string said = file_text(output);
  EXPECT_THAT(said, HasSubstr("-RAVONEL-E-CONNLOST")) << said;
  EXPECT_THAT(said, Not(HasSubstr("Cleanup Context"))) << said;
  // The full stop matters: the wording that leaves the outcome open goes on with a comma after
  // "loaded", and only the flat statement is ruled out.
  EXPECT_THAT(said, Not(HasSubstr("\" has not been loaded.")));
  int committed = 0, line = 0, unknown = 0;
  if (const size_t at = said.find("\" has been loaded in part: "); at != std::string::npos) {
    ASSERT_EQ(std::sscanf(said.c_str() + at,
                          "\" has been loaded in part: %d rows, up to line %d of \"members.csv\", "
                          "were committed",
                          &committed, &line),
              2)
        << said;
    // Each pair takes one line behind the header of members.csv.
    EXPECT_EQ(line, committed + 1);
    if (const size_t doubt = said.find("Whether the "); doubt != std::string::npos) {
      EXPECT_EQ(std::sscanf(said.c_str() + doubt, "Whether the %d rows", &unknown), 1) << said;
    }
  } else {
    const size_t none = said.find("\" has not been loaded, unless the commit of the ");
    ASSERT_NE(none, std::string::npos) << said;
    EXPECT_EQ(std::sscanf(said.c_str() + none,
                          "\" has not been loaded, unless the commit of the %d rows", &unknown),
              1)
        << said;
  }
  const int64_t stored = club_members();
  // The stored links are those of the answered commits, or these and the ones of the commit in
  // doubt.
  EXPECT_TRUE(stored == committed || stored == committed + unknown) << stored << "\n" << said;
}

// The server builds a one-to-many relationship in batches that it commits as it goes: a build
// that fails after a batch, for a missing key or a lost server, keeps those links, and the report
// says that they may stay rather than that nothing was loaded.
TEST_F(Dts, AServerBuildThatFailsSaysThatItsBatchesStay) {
  // The link goes from the foreign key co in Pe to code in Co, without an intermediate file, and
  // this is the kind that the server builds itself.
  SqlClient sql(a_.name());
  sql.Run("CREATE CLASS Co (code INTEGER NOT NULL, staff RELATIONSHIP (Pe) INVERSE Pe.employer)",
          "CREATE CLASS Pe (code INTEGER NOT NULL, co INTEGER, "
          "employer RELATIONSHIP (Co) CARDINALITY (0, 1) INVERSE Co.staff)",
          "CREATE UNIQUE INDEX co_code ON Co (code)", "COMMIT");
  // Large enough that the first batches are committed before the build comes to the last person,
  // whose company does not exist.
  constexpr int kPeople = 60000;
  {
    // People alternate between the companies 1 and 2 by p % 2, and number 60000 gets 99. The block
    // closes both files before they are imported.
    std::ofstream co(path("Co.csv")), pe(path("Pe.csv"));
    co << "code\n1\n2\n";
    pe << "code,co\n";
    // The last one names a company that is not there.
    for (int p = 1; p <= kPeople; ++p) pe << p << "," << (p == kPeople ? 99 : 1 + p % 2) << "\n";
  }
  for (const char* file : {"Co.csv", "Pe.csv"}) {
    EXPECT_THAT(import(a_.name(), file), HasSubstr("Discarded Rows:         0")) << file;
  }
  // There is no DeleteAfter here. The column co stays after the first attempt, and the second one
  // can use it again.
  write_file(path("p.xrd"), R"(<?xml version="1.0"?>
<Links>
  <OneToMany Name="jobs">
    <PrimaryKey Class="Co" Relationship="staff">code</PrimaryKey>
    <ForeignKey Class="Pe" Relationship="employer">co</ForeignKey>
  </OneToMany>
</Links>
)");
  // A person without an employer has NULL for the code and fails the comparison, so only linked
  // people are counted.
  const auto linked = [&] {
    return sql.QueryIntegers("SELECT COUNT(*) FROM Pe p WHERE p.employer.code >= 0").at(0);
  };
  // The program cannot know how many batches were kept, so the report gives no number and says
  // only that links may stay.
  const std::string may_stay =
      "\" may have been loaded in part: the server commits the links of "
      "the relationship 'jobs' in batches as it builds them, and those "
      "it committed before the failure stay.";
  const std::string output = dts({"-d", a_.name(), "link", "-f", path("p.xrd")}, 2);
  EXPECT_THAT(output, HasSubstr("Establishing Relationship failed.")) << output;
  EXPECT_THAT(output, HasSubstr(may_stay)) << output;
  EXPECT_THAT(output, Not(HasSubstr("has not been loaded"))) << output;
  // Some links but not all: this is the state that a statement of "not loaded" would hide.
  EXPECT_GT(linked(), 0);
  EXPECT_LT(linked(), kPeople);

  // A lost server says the same. The companies are made anew, without staff.
  sql.Run("UPDATE Pe SET co = 1 WHERE co = 99", "DELETE FROM Co", "COMMIT");
  EXPECT_THAT(import(a_.name(), "Co.csv"), HasSubstr("Discarded Rows:         0"));
  // It has to be zero again, or the wait below would be satisfied at once by links from the first
  // attempt.
  ASSERT_EQ(linked(), 0);
  const std::string said_file = path("link.out");
  std::unique_ptr<Process> link =
      installation_.spawn({"rv_dts", "-d", a_.name(), "link", "-f", path("p.xrd")}, said_file);
  // The build may end before a poll sees it at work, so the wait also stops when the program is no
  // longer running.
  ASSERT_TRUE(eventually([&] { return linked() > 0 || !link->running(); }));
  a_.kill();
  const int status = link->wait();
  // The server comes back before the decision to skip, so the test leaves it running on either way
  // out.
  a_.start();
  const std::string said = file_text(said_file);
  // All keys can be found this time, and a fast build may succeed before the kill. There is then
  // no failure to look at, and the test is skipped instead of failed.
  if (status == 0) GTEST_SKIP() << "the link ended before its server was lost";
  EXPECT_EQ(status, 2) << said;
  EXPECT_THAT(said, HasSubstr("-RAVONEL-E-CONNLOST")) << said;
  EXPECT_THAT(said, HasSubstr(may_stay)) << said;
  EXPECT_THAT(said, Not(HasSubstr("has not been loaded"))) << said;
}

// The declared sizes of bytes and lists hold as a string's does, also for a list that rows
// continue: the row that would go beyond one is discarded at its line.
TEST_F(Dts, BytesAndListsKeepWithinTheirDeclaredSizes) {
  SqlClient sql(a_.name());
  sql.Run(
      "CREATE CLASS Sized (code INTEGER NOT NULL, b BYTES(2), words LIST(VARCHAR(4)), "
      "nums LIST(INTEGER, 2))",
      "CREATE UNIQUE INDEX sized_code ON Sized (code)", "COMMIT");
  write_file(path("Sized.csv"),
             "code,b,words,nums\n"
             "1,0x0102,ab,7\n"
             "2,0x010203,ab,7\n"
             "3,0x01,abcde,7\n"
             "4,0x01,ab,7\n");
  std::string report = import(a_.name(), "Sized.csv");
  EXPECT_THAT(report, HasSubstr("Loaded Rows:            2\nDiscarded Rows:         2\n"));
  EXPECT_THAT(report,
              HasSubstr("line 3: Warning: Invalid size 3 on column 2, whose attribute takes at "
                        "most 2."));
  EXPECT_THAT(report,
              HasSubstr("line 4: Warning: Invalid size 5 on column 3, whose attribute takes at "
                        "most 4."));
  EXPECT_EQ(sql.QueryIntegers("SELECT code FROM Sized ORDER BY code"), (Integers{1, 4}));

  // All three rows name the object with code 1. The first replaces its lists, so 7 and ab go, and
  // the later ones append. The third would make nums three elements long where two are declared.
  write_file(path("Sized.csv"), "code,b,words,nums\n1,0x0102,cd,8\n1,0x0102,ef,9\n1,0x01,gh,10\n");
  report = dts({"-d", a_.name(), "import", "-f", path("Sized.csv"), "-u"});
  EXPECT_THAT(report, HasSubstr("Loaded Rows:            2\nDiscarded Rows:         1\n"));
  EXPECT_THAT(report,
              HasSubstr("line 4: Warning: Invalid size 3 on column 4, whose attribute takes at "
                        "most 2."));
  EXPECT_EQ(sql.QueryIntegers("SELECT nums FROM Sized WHERE code = 1"), (Integers{8, 9}));
  // The word gh is missing as well: a discarded row leaves nothing in the other columns either.
  EXPECT_EQ(sql.QueryStrings("SELECT words FROM Sized WHERE code = 1"), (Strings{"cd", "ef"}));
}

// In a UTF-16 text, "\\" is a backslash that begins no "\uXXXX" after it, and the export writes
// such a text so that it reads back the same.
TEST_F(Dts, AnEscapedBackslashInAUtf16TextBeginsNoEscape) {
  both({"CREATE CLASS Wide (code INTEGER, w NVARCHAR(20))"});
  write_file(path("Wide.csv"),
             "code,w\n"
             "1,\"\\\\u00E9\"\n"
             "2,\"\\\\\\u00E9\"\n"
             "3,\"a\\\\b\\\\\"\n"
             "4,\"\xC3\xA9\\u00e9\"\n");
  EXPECT_THAT(import(a_.name(), "Wide.csv"), HasSubstr("Loaded Rows:            4\n"));
  SqlClient source(a_.name());
  const std::string texts = "SELECT CAST(w AS STRING) FROM Wide ORDER BY code";
  EXPECT_EQ(source.QueryStrings(texts),
            (Strings{"\\u00E9", "\\\xC3\xA9", "a\\b\\", "\xC3\xA9\xC3\xA9"}));
  // The export writes over the file that was just imported, so what b reads next is the export's
  // own form of the texts.
  dts({"-d", a_.name(), "export", "-f", path("Wide.csv"), "-c", "Wide"});
  EXPECT_THAT(import(b_.name(), "Wide.csv"), HasSubstr("Loaded Rows:            4\n"));
  EXPECT_EQ(SqlClient(b_.name()).QueryStrings(texts), source.QueryStrings(texts))
      << file_text(path("Wide.csv"));
}

// A "\u0000" in a UTF-16 text would end the string there: its row is discarded with a warning, as
// one with a NUL byte is, in a string and in a list's element alike.
TEST_F(Dts, ANulCharacterInAUtf16TextDiscardsItsRow) {
  SqlClient sql(a_.name());
  sql.Run("CREATE CLASS Wide (code INTEGER, w NVARCHAR(20), ws LIST(NVARCHAR(20)))", "COMMIT");
  write_file(path("Wide.csv"),
             "code,w,ws\n"
             "1,\"x\\u0000y\",\n"
             "2,\"x\",\"\\u0000\"\n"
             "3,\"x\\u00e9y\",\"a\"\n");
  const std::string report = import(a_.name(), "Wide.csv");
  EXPECT_THAT(report, HasSubstr("Loaded Rows:            1\nDiscarded Rows:         2\n"));
  for (const auto& [line, column] : {std::pair{2, 2}, {3, 3}}) {
    EXPECT_THAT(report,
                HasSubstr("line " + std::to_string(line) + ": Warning: The field of column " +
                          std::to_string(column) + " holds the character \\u0000"));
  }
  EXPECT_EQ(sql.QueryIntegers("SELECT code FROM Wide"), Integers{3});
  // Three characters: x, the accented letter and y. The escape was taken as a single character.
  EXPECT_EQ(sql.QueryIntegers("SELECT CHAR_LENGTH(w) FROM Wide"), Integers{3});
}

// An empty BYTES value is a value: it goes out and comes back empty, and only NULL comes back NULL,
// so an attribute that refuses NULL takes its empty value back.
TEST_F(Dts, AnEmptyBytesValueComesBackEmptyAndNotNull) {
  both({"CREATE CLASS Blank (code INTEGER NOT NULL, b BYTES NOT NULL, nb BYTES)"});
  SqlClient source(a_.name());
  // The first object has empty bytes in both attributes, the second has a NULL in nb. b refuses
  // NULL, so an empty value that came back as NULL would fail the import of the first object.
  source.Run("INSERT INTO Blank (code, b, nb) VALUES (1, X'', X'')",
             "INSERT INTO Blank (code, b, nb) VALUES (2, X'00ff', NULL)", "COMMIT");
  const std::string exported =
      dts({"-d", a_.name(), "export", "-f", path("Blank.csv"), "-c", "Blank"});
  EXPECT_THAT(exported, HasSubstr("Dumped Rows:            2"));
  const std::string imported = import(b_.name(), "Blank.csv");
  EXPECT_THAT(imported, HasSubstr("Loaded Rows:            2\nDiscarded Rows:         0\n"))
      << file_text(path("Blank.csv"));
  SqlClient target(b_.name());
  const std::string blank = "SELECT code FROM Blank WHERE b = X'' AND nb = X''";
  const std::string nulls = "SELECT code FROM Blank WHERE nb IS NULL AND b = X'00ff'";
  // Both databases are asked the same question, and the next line fixes the answer, since two
  // empty results would be equal too.
  EXPECT_EQ(target.QueryIntegers(blank), source.QueryIntegers(blank));
  EXPECT_EQ(target.QueryIntegers(blank), Integers{1});
  EXPECT_EQ(target.QueryIntegers(nulls), Integers{2});
}

// With -u the rows find existing objects through the unique index on code. A key that exists
// changes its object, a new key adds one, and several rows with one key extend that object's
// lists.
TEST_F(Dts, UpdateChangesExistingObjectsAndAddsNewKeys) {
  SqlClient sql(a_.name());
  sql.Run("CREATE CLASS Stock (code INTEGER NOT NULL, qty INTEGER, tag VARCHAR(8))",
          "CREATE UNIQUE INDEX stock_code ON Stock (code)", "COMMIT",
          "INSERT INTO Stock (code, qty, tag) VALUES (1, 10, 'one')",
          "INSERT INTO Stock (code, qty, tag) VALUES (2, 20, 'two')", "COMMIT");
  // x2 is no integer, so the row for code 2 is discarded. Code 1 is changed and 3 and 4 are new,
  // which makes three loaded rows.
  write_file(path("Stock.csv"), "code,qty,tag\n1,11,uno\n2,x2,dos\n3,30,tres\n4,40,four\n");
  const std::string report = dts({"-d", a_.name(), "import", "-f", path("Stock.csv"), "-u"});
  EXPECT_THAT(report, HasSubstr("Loaded Rows:            3\nDiscarded Rows:         1"));
  EXPECT_EQ(sql.QueryStrings("SELECT tag FROM Stock ORDER BY tag"),
            (Strings{"four", "tres", "two", "uno"}));
  // The object with code 2 is untouched: it has its old quantity 20 and, as the list above shows,
  // its old tag two.
  EXPECT_EQ(sql.QueryIntegers("SELECT qty FROM Stock WHERE code = 2"), Integers{20});
  EXPECT_EQ(sql.QueryIntegers("SELECT qty FROM Stock WHERE code = 1"), Integers{11});

  // Rows that continue one existing object append to its lists.
  sql.Run("CREATE CLASS Tagged (code INTEGER NOT NULL, nums LIST(INTEGER), words LIST(STRING))",
          "CREATE UNIQUE INDEX tagged_code ON Tagged (code)", "COMMIT",
          "INSERT INTO Tagged (code) VALUES (1)", "INSERT INTO Tagged (code) VALUES (2)", "COMMIT");
  // Three rows continue the object with code 1. The word nullelt stands for a null element, so
  // words gets three elements with a null in the middle and stays as long as nums.
  write_file(path("Tagged.csv"), "code,nums,words\n1,1,a\n1,2,nullelt\n1,3,c\n2,9,z\n");
  dts({"-d", a_.name(), "import", "-f", path("Tagged.csv"), "-u"});
  Client reader(a_.name());
  reader.Check(RvCtxStartVersionAccess(reader, nullptr));
  // Gives the numbers and then the words as one list of texts, with a null word as "(null)", so
  // one comparison checks both lists of an object.
  const auto lists = [&](int32_t code) {
    RvOid oid = 0;
    // count is the room for results on the way in and the number found on the way out. One object
    // is expected, since the index is unique.
    uint32_t count = 1;
    void* const key[] = {&code};
    reader.Check(RvCtxGetObjectsFromIndex(reader, &count, &oid, key, 1, "tagged_code", "Tagged"));
    int32_t nums[8] = {};
    // Room for the eight numbers in nums. After the call count is the length of the list, which
    // the loop below uses.
    count = 8;
    reader.Check(RvCtxGetListElements(reader, oid, "nums", RV_INTEGER_LIST, nums, &count, 0u));
    std::vector<std::string> text;
    for (uint32_t i = 0; i < count; ++i) text.push_back(std::to_string(nums[i]));
    void* words = nullptr;
    RvTypeCode type = 0;
    uint32_t rank = 0;
    reader.Check(RvCtxMGetValue(reader, oid, "words", &type, &words, &rank, nullptr));
    uint32_t elements = 0;
    reader.Check(RvCtxGetDimension(reader, oid, "words", 0, &elements));
    for (uint32_t i = 0; i < elements; ++i) {
      const char* word = static_cast<char**>(words)[i];
      text.push_back(word != nullptr ? word : "(null)");
    }
    // The array came from the library and is released after its texts were copied.
    RvMFree(words);
    return text;
  };
  EXPECT_EQ(lists(1), (std::vector<std::string>{"1", "2", "3", "a", "(null)", "c"}));
  EXPECT_EQ(lists(2), (std::vector<std::string>{"9", "z"}));
  // The reader holds its version access from before the two comparisons, so it is ended only after
  // both.
  reader.Check(RvCtxEndVersionAccess(reader));

  // Without the column code there is no key to look objects up by, and the update is refused as a
  // whole. The file is not named after its class, so -c names it.
  write_file(path("Nokey.csv"), "qty\n1\n");
  EXPECT_THAT(dts({"-d", a_.name(), "import", "-f", path("Nokey.csv"), "-c", "Stock", "-u"}, 6),
              HasSubstr("Unable to update objects - index not found."));
}

// Runs the full x.xrd and checks its three descriptors one by one: the foreign key works, the
// ordered pairs of tracks and the many-to-many skills. What a link reports is compared with what
// both SQL and the client library read.
TEST_F(Dts, LinksByKeysAndByAnIntermediateFileInItsOrder) {
  link_schema();
  SqlClient sql(a_.name());
  const std::string report = dts({"-d", a_.name(), "link", "-f", path("x.xrd")});
  EXPECT_THAT(report, HasSubstr("2 One-to-Many relationship(s) established.\n"
                                "1 Many-to-Many relationship(s) established."));
  EXPECT_EQ(sql.QueryStrings("SELECT e.employer.name FROM Emp e ORDER BY e.code"),
            (Strings{"Initech", "Initech", "Globex", "Globex"}));
  Client reader(a_.name());
  // A read through the client library, because the order of the successors is what the
  // relationship really stores and no query could have sorted it.
  reader.Check(RvCtxStartVersionAccess(reader, nullptr));
  RvOid rock = 0;
  uint32_t count = 1;
  const char* title = "rock";
  // A key is an array of pointers, one for each segment of the index, and for a string the pointer
  // leads to its characters.
  void* const key[] = {const_cast<char*>(title)};
  reader.Check(
      RvCtxGetObjectsFromIndex(reader, &count, &rock, key, 1, "playlist_title", "Playlist"));
  ASSERT_EQ(count, 1u);
  RvOid songs[8];
  // songs has room for eight, and the call lowers count to the number of songs it found.
  count = 8;
  reader.Check(RvCtxGetSuccessors(reader, &count, songs, rock, "songs"));
  std::vector<int32_t> codes;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t code = 0;
    uint32_t size = sizeof code;
    RvTypeCode type = 0;
    reader.Check(RvCtxGetValue(reader, songs[i], "code", &type, &code, nullptr, &size, nullptr));
    codes.push_back(code);
  }
  // 12 stands before 11 as in pairs.csv. In the order of the codes it would be the other way
  // round.
  EXPECT_EQ(codes, (std::vector<int32_t>{12, 11}));
  EXPECT_EQ(sql.QueryStrings("SELECT p.songs.name FROM Playlist p WHERE p.title = 'rock'"),
            (Strings{"Linus", "Grace"}));
  // The expected numbers of tags follow from tags.csv: two rows for employee 10, one for 11 and
  // none for 12.
  for (const auto& [code, tags] : {std::pair{10, 2u}, std::pair{11, 1u}, std::pair{12, 0u}}) {
    RvOid emp = 0;
    count = 1;
    int32_t value = code;
    void* const emp_key[] = {&value};
    reader.Check(RvCtxGetObjectsFromIndex(reader, &count, &emp, emp_key, 1, "emp_code", "Emp"));
    // With no room and a null buffer the call gives just the number of successors.
    count = 0;
    reader.Check(RvCtxGetSuccessors(reader, &count, nullptr, emp, "tags"));
    EXPECT_EQ(count, tags) << code;
  }
  reader.Check(RvCtxEndVersionAccess(reader));
  // DeleteAfter dropped the foreign key and nothing else.
  EXPECT_EQ(sql.TryRun("SELECT company_code FROM Emp"), RAVONEL_INVALID_PROPERTY);
  EXPECT_EQ(sql.QueryStrings("SELECT name FROM Emp WHERE code = 10"), Strings{"Ada"});
}

// A key that finds no object stops the link, reported at the line that holds it.
TEST_F(Dts, AMissingKeyIsReportedAtItsLine) {
  link_schema();
  write_file(path("tags.csv"), "code,name\n10,sql\n11,perl\n10,c++\n");
  const ProgramResult result =
      installation_.run({"rv_dts", "-d", a_.name(), "link", "-f", path("x.xrd")});
  EXPECT_NE(result.status, 0) << result.output;
  EXPECT_THAT(result.output, HasSubstr("\"tags.csv\" : line 3: Error: -RAVONEL-E-USERERROR, Unable "
                                       "to link class Emp with Tag through "
                                       "tags. Primary key \"perl\" is missing"));
  // Also after a row whose quoted field holds a line feed.
  write_file(path("tags.csv"), "code,name\n10,sql\n11,\"c\n++\",x\n11,perl\n");
  const ProgramResult later =
      installation_.run({"rv_dts", "-d", a_.name(), "link", "-f", path("x.xrd")});
  EXPECT_THAT(later.output, HasSubstr("\"tags.csv\" : line 5: Error: -RAVONEL-E-USERERROR"))
      << later.output;
}

// The pairs come from a class in the database here, where the other links take them from a file.
// The class serves only for the link and is dropped after it.
TEST_F(Dts, AnIntermediateClassLinksAndIsDroppedAfterwards) {
  link_schema();
  SqlClient sql(a_.name());
  sql.Run("CREATE CLASS Skill (emp_code INTEGER, tag_name VARCHAR(16))", "COMMIT",
          "INSERT INTO Skill VALUES (10, 'sql')", "INSERT INTO Skill VALUES (11, 'sql')",
          "INSERT INTO Skill VALUES (11, 'c++')", "COMMIT");
  // The first intermediate key finds its primary key by the name emp, the second by class and
  // attribute. The key of Tag leaves out its relationship, which is then known as the inverse of
  // Emp.tags.
  write_file(path("skill.xrd"), R"(<?xml version="1.0"?>
<Links>
  <ManyToMany Name="skills">
    <PrimaryKey Class="Emp" Relationship="tags" Name="emp">code</PrimaryKey>
    <PrimaryKey Class="Tag" Name="tag">name</PrimaryKey>
    <IntermediateTable DeleteAfter="True">
      <TableName>Skill</TableName>
      <IntermediateKey AssociatedName="emp">emp_code</IntermediateKey>
      <IntermediateKey AssociatedClass="Tag" AssociatedPrimaryKey="name">tag_name</IntermediateKey>
    </IntermediateTable>
  </ManyToMany>
</Links>
)");
  EXPECT_THAT(dts({"-d", a_.name(), "link", "-f", path("skill.xrd")}),
              HasSubstr("1 Many-to-Many relationship(s) established."));
  EXPECT_EQ(sql.QueryStrings("SELECT e.tags.name FROM Emp e WHERE e.code = 10"), Strings{"sql"});
  // The order by name fixes the result, as a set of tags promises none.
  EXPECT_EQ(
      sql.QueryStrings("SELECT e.tags.name FROM Emp e WHERE e.code = 11 ORDER BY e.tags.name"),
      (Strings{"c++", "sql"}));
  // Employee 12 has no row in Skill, and an empty relationship reads as NULL.
  EXPECT_EQ(sql.QueryStrings("SELECT e.tags.name FROM Emp e WHERE e.code = 12"), Strings{"NULL"});
  EXPECT_NE(sql.TryRun("SELECT * FROM Skill"), RAVONEL_SUCCESS);
}

// Two links over one foreign key both drop it: the second drop finds it gone, which is no error.
TEST_F(Dts, AKeyDroppedByTwoLinksIsDroppedOnce) {
  SqlClient sql(a_.name());
  sql.Run(
      "CREATE CLASS Dept (code INTEGER NOT NULL, members RELATIONSHIP (Worker) INVERSE "
      "Worker.dept, heads RELATIONSHIP (Worker) INVERSE Worker.head_of)",
      "CREATE CLASS Worker (id INTEGER, dept_code INTEGER, dept RELATIONSHIP (Dept) CARDINALITY "
      "(0, 1) INVERSE Dept.members, head_of RELATIONSHIP (Dept) CARDINALITY (0, 1) INVERSE "
      "Dept.heads)",
      "CREATE UNIQUE INDEX dept_code ON Dept (code)", "COMMIT", "INSERT INTO Dept VALUES (1)",
      "INSERT INTO Worker (id, dept_code) VALUES (5, 1)", "COMMIT");
  // The descriptors have no names and no relationship at the primary key. They differ only in the
  // relationship of the foreign key, so both read dept_code and both ask to drop it.
  std::string xrd = "<?xml version=\"1.0\"?>\n<Links>";
  for (const char* relationship : {"dept", "head_of"}) {
    xrd += std::string("<OneToMany><PrimaryKey Class=\"Dept\">code</PrimaryKey>") +
           "<ForeignKey Class=\"Worker\" Relationship=\"" + relationship +
           "\" DeleteAfter=\"True\">dept_code</ForeignKey></OneToMany>";
  }
  write_file(path("depts.xrd"), xrd + "</Links>\n");
  EXPECT_THAT(dts({"-d", a_.name(), "link", "-f", path("depts.xrd")}),
              HasSubstr("2 One-to-Many relationship(s) established."));
  // Both relationships lead to department 1. The column must therefore have lasted until the
  // second link had its keys.
  EXPECT_EQ(sql.QueryIntegers("SELECT w.dept.code FROM Worker w"), Integers{1});
  EXPECT_EQ(sql.QueryIntegers("SELECT w.head_of.code FROM Worker w"), Integers{1});
  EXPECT_EQ(sql.TryRun("SELECT dept_code FROM Worker"), RAVONEL_INVALID_PROPERTY);
}

// The report counts the relationships as established just as in a real run, so only the data can
// show that nothing was changed. Both the missing links and the surviving foreign key are checked.
TEST_F(Dts, AParseOnlyLinkChangesNothing) {
  link_schema();
  write_file(path("parse.xml"),
             "<Options><DTSconnection><parseOnly>YES</parseOnly></DTSconnection></Options>");
  EXPECT_THAT(
      take(RvDTSEstablishRelationshipsFile(nullptr, a_.name().c_str(), nullptr, nullptr,
                                           path("x.xrd").c_str(), path("parse.xml").c_str())),
      HasSubstr("2 One-to-Many relationship(s) established."));
  SqlClient sql(a_.name());
  EXPECT_EQ(sql.QueryStrings("SELECT e.employer.name FROM Emp e"),
            (Strings{"NULL", "NULL", "NULL", "NULL"}));
  // DeleteAfter had no effect either: company_code is still there with its values.
  EXPECT_EQ(sql.QueryIntegers("SELECT company_code FROM Emp ORDER BY code"),
            (Integers{1, 1, 2, 2}));
}

// Each descriptor is checked against the schema before anything is built; a faulty one fails
// the link with status 6 and a message that names it and the place of the fault.
TEST_F(Dts, RelationshipDescriptorsAreCheckedAgainstTheSchema) {
  link_schema();
  // emp_code is a text here, while Emp.code is an integer. The case about segment types depends on
  // this difference.
  SqlClient(a_.name()).Run("CREATE CLASS Skill (emp_code VARCHAR(8), tag_name VARCHAR(16))",
                           "COMMIT");
  // Parsing alone leaves the schema as it is, so the sound descriptors among the cases cannot
  // influence the ones after them.
  write_file(path("parse.xml"),
             "<Options><DTSconnection><parseOnly>YES</parseOnly></DTSconnection></Options>");
  const std::string head = "Error: Invalid ";
  const std::string tags_file = path("tags.csv");
  // An intermediate file pairing Emp codes with Tag names, and its two columns.
  const auto file = [](const std::string& first, const std::string& second) {
    return "<IntermediateFile><FileName>tags.csv</FileName>" + first + second +
           "</IntermediateFile>";
  };
  const std::string emp_column =
      "<IntermediateColumn AssociatedName=\"emp\">code</IntermediateColumn>";
  const std::string tag_column =
      "<IntermediateColumn AssociatedName=\"tag\">name</IntermediateColumn>";
  const std::string emp =
      "<PrimaryKey Class=\"Emp\" Relationship=\"tags\" Name=\"emp\">code</PrimaryKey>";
  const std::string tag =
      "<PrimaryKey Class=\"Tag\" Relationship=\"emps\" Name=\"tag\">name</PrimaryKey>";
  // Most cases change a single thing in a sound descriptor, which makes clear what the message
  // refers to. A descriptor without a name is called by its kind and position, such as 'ManyToMany
  // #2', and counting starts at 1 for each kind.
  const struct {
    std::string xrd;
    std::string message;  // empty: the descriptor is sound
  } cases[] = {
      // Many-to-many.
      {"<ManyToMany Name=\"m\">" + emp + tag + file(emp_column, tag_column) + "</ManyToMany>", ""},
      {"<ManyToMany Name=\"m\">" + emp +
           "<PrimaryKey Class=\"Tag\" Name=\"tag\">name</PrimaryKey>" +
           file(emp_column, tag_column) + "</ManyToMany>",
       ""},
      {"<ManyToMany Name=\"m\">" + emp + tag + "</ManyToMany>",
       "'m' Relationship Descriptor, IntermediateTable Name is missing near Primary key(s) 'code' "
       "'name'"},
      {"<ManyToMany Name=\"m\">" + emp + tag + file(emp_column, "") + "</ManyToMany>",
       "'m' Relationship Descriptor, Associated Key descriptor is missing near 'code'"},
      {"<ManyToMany Name=\"m\">" + emp + tag +
           "<IntermediateTable><IntermediateKey AssociatedName=\"emp\">emp_code</IntermediateKey>"
           "<TableName>Skill</TableName>"
           "<IntermediateKey AssociatedName=\"tag\">tag_name</IntermediateKey>"
           "</IntermediateTable></ManyToMany>",
       "'m' Relationship Descriptor, Associated Key descriptor is missing near 'tag_name'"},
      {"<ManyToMany Name=\"m\">" + emp + tag +
           file("<IntermediateColumn AssociatedName=\"emp\">code,name</IntermediateColumn>",
                tag_column) +
           "</ManyToMany>",
       "'m' Relationship Descriptor, 'code' or 'code,name' key descriptors require the same "
       "number of segments."},
      {"<ManyToMany Name=\"m\">" + emp + tag +
           "<IntermediateTable><TableName>Skill</TableName>"
           "<IntermediateKey AssociatedName=\"emp\">emp_code</IntermediateKey>"
           "<IntermediateKey AssociatedName=\"tag\">tag_name</IntermediateKey>"
           "</IntermediateTable></ManyToMany>",
       "'m' Relationship Descriptor, 'code' and 'emp_code' key descriptors require the same "
       "segment types (RV_INTEGER <> RV_STRING for segment #1)."},
      {"<ManyToMany Name=\"m\">" + emp + "<PrimaryKey Name=\"tag\">name</PrimaryKey>" +
           file(emp_column, tag_column) + "</ManyToMany>",
       "'m' Relationship Descriptor, Primary Key 'name' descriptor requires both Class and "
       "Relationship attributes to be set."},
      {"<ManyToMany Name=\"m\">"
       "<PrimaryKey Class=\"Company\" Relationship=\"staff\" Name=\"emp\">code</PrimaryKey>"
       "<PrimaryKey Class=\"Emp\" Relationship=\"employer\" Name=\"tag\">code</PrimaryKey>" +
           file(emp_column, tag_column) + "</ManyToMany>",
       "'m' Relationship Descriptor, 'employer' relationship max cardinality for 'code' key "
       "descriptor must to be greater than 1."},
      {"<ManyToMany Name=\"m\">" + emp +
           "<PrimaryKey Class=\"Playlist\" Relationship=\"songs\" Name=\"tag\">title</PrimaryKey>" +
           file(emp_column, tag_column) + "</ManyToMany>",
       "'m' Relationship Descriptor, 'songs' inverse relationship of 'tags' for 'code' key "
       "descriptor is invalid."},
      {"<ManyToMany>" + emp + tag + file(emp_column, tag_column) + "</ManyToMany>" +
           "<ManyToMany>" + emp + tag + "</ManyToMany>",
       "'ManyToMany #2' Relationship Descriptor, IntermediateTable Name is missing"},
      // One-to-many.
      {"<OneToMany><PrimaryKey Class=\"Company\" Relationship=\"staff\">code</PrimaryKey>"
       "<ForeignKey Class=\"Emp\">company_code</ForeignKey></OneToMany>",
       ""},
      // No unique index over Company.name: a class this small is linked without one.
      {"<OneToMany><PrimaryKey Class=\"Company\" Relationship=\"staff\">name</PrimaryKey>"
       "<ForeignKey Class=\"Emp\">name</ForeignKey></OneToMany>",
       ""},
      {"<OneToMany><PrimaryKey Class=\"Company\">a,b,c,d,e</PrimaryKey></OneToMany>",
       "'OneToMany #1' Relationship Descriptor, the number of segments for key descriptor "
       "'a,b,c,d,e' must be between 1 and 4."},
      {"<OneToMany Name=\"o\"><PrimaryKey Class=\"Emp\" Relationship=\"employer\">code</PrimaryKey>"
       "<ForeignKey Class=\"Company\" Relationship=\"staff\">code</ForeignKey></OneToMany>",
       "'o' Relationship Descriptor, 'staff' relationship max cardinality for 'code' foreign key "
       "descriptor must be 1."},
      {"<OneToMany Name=\"o\"><ForeignKey Class=\"Emp\">company_code</ForeignKey></OneToMany>",
       "'o' Relationship Descriptor, Primary Key descriptor is missing near 'company_code'"},
      {"<OneToMany Name=\"o\"><PrimaryKey Class=\"Company\">code</PrimaryKey>"
       "<ForeignKey>company_code</ForeignKey></OneToMany>",
       "'o' Relationship Descriptor, Primary Key 'company_code' descriptor requires the Class "
       "attributes to be set."},
      {"<OneToMany Name=\"o\"><PrimaryKey Class=\"Company\">code</PrimaryKey>"
       "<ForeignKey Class=\"Emp\">name</ForeignKey></OneToMany>",
       "'o' Relationship Descriptor, 'code' and 'name' key descriptors require the same segment "
       "types (RV_INTEGER <> RV_STRING for segment #1)."},
      {"<OneToMany Name=\"o\"><PrimaryKey Class=\"Company\">code</PrimaryKey>"
       "<ForeignKey Class=\"Emp\">company_code</ForeignKey></OneToMany>",
       "'o' Relationship Descriptor, 'code' or 'company_code' key descriptors require the "
       "Relationship attribute to be set."},
      // Two primary keys and an intermediate file, without the order that they serve.
      {"<OneToMany Name=\"o\">"
       "<PrimaryKey Class=\"Playlist\" Relationship=\"songs\" Name=\"list\">title</PrimaryKey>"
       "<PrimaryKey Class=\"Emp\" Relationship=\"playlist\" Name=\"song\">code</PrimaryKey>"
       "<IntermediateFile><FileName>pairs.csv</FileName>"
       "<IntermediateColumn AssociatedName=\"list\">title</IntermediateColumn>"
       "<IntermediateColumn AssociatedName=\"song\">code</IntermediateColumn>"
       "</IntermediateFile></OneToMany>",
       "'o' Relationship Descriptor, an IntermediateFile links a One-to-Many relationship only "
       "with PreserveOrder=\"True\""},
  };
  // Each case writes over check.xrd and goes through the library, where the report is the only
  // result. A sound descriptor is known by its word of success, a faulty one by its own message
  // and the general failure.
  for (const auto& c : cases) {
    write_file(path("check.xrd"), "<?xml version=\"1.0\"?>\n<Links>" + c.xrd + "</Links>\n");
    const std::string report =
        take(RvDTSEstablishRelationshipsFile(nullptr, a_.name().c_str(), nullptr, nullptr,
                                             path("check.xrd").c_str(), path("parse.xml").c_str()));
    if (c.message.empty()) {
      EXPECT_THAT(report, HasSubstr("relationship(s) established.")) << c.xrd;
    } else {
      EXPECT_THAT(report, HasSubstr(head + c.message)) << c.xrd;
      EXPECT_THAT(report, HasSubstr("Establishing Relationship failed.")) << c.xrd;
    }
  }
  // None of the sound cases has linked anything.
  EXPECT_EQ(SqlClient(a_.name()).QueryStrings("SELECT e.employer.name FROM Emp e"),
            (Strings{"NULL", "NULL", "NULL", "NULL"}));

  // A file that describes no link links nothing, and says so.
  for (const char* links : {"<Links></Links>", "<Links><Link Name=\"x\"/></Links>", "<Other/>"}) {
    write_file(path("none.xrd"), std::string("<?xml version=\"1.0\"?>\n") + links + "\n");
    // This part runs the program without the parse option, as the exit status 6 is to be seen as
    // well. The three files have an empty root, an element of an unknown kind and a different
    // root.
    const ProgramResult result =
        installation_.run({"rv_dts", "-d", a_.name(), "link", "-f", path("none.xrd")});
    EXPECT_EQ(result.status, 6) << links << result.output;
    EXPECT_THAT(result.output,
                HasSubstr("none.xrd: Error: No OneToMany or ManyToMany Relationship Descriptor "
                          "found."))
        << links;
    EXPECT_THAT(result.output, Not(HasSubstr("has been loaded"))) << links;
  }
}

// Texts can be kept in files of their own, whose names are built from data. Names that hold path
// signs must not lead out of the directory, neither when the export writes nor when the import
// reads.
TEST_F(Dts, FilesOfTextColumnsStayInTheirDirectory) {
  both({"CREATE CLASS Doc (name VARCHAR(16), body TEXT)"});
  SqlClient source(a_.name());
  source.Run("INSERT INTO Doc (name, body) VALUES ('../up', 'one')",
             "INSERT INTO Doc (name, body) VALUES ('a/b', 'two')", "COMMIT");
  // {name} is replaced by the row's value of the attribute name, so data decides about the file's
  // name.
  const std::string column = "<columnToFile FilenameFormat=\"{name}.txt\">body</columnToFile>";
  write_file(path("export.xml"), "<Options><DTSexport>" + column + "</DTSexport></Options>");
  write_file(path("import.xml"),
             "<Options><DTSimport><columnFromFile>body</columnFromFile></DTSimport></Options>");
  dts({"-d", a_.name(), "-o", path("export.xml"), "export", "-f", path("Doc.csv"), "-c", "Doc"});
  // The slash became an underscore: ../up gives .._up.txt and a/b gives a_b.txt, both beside the
  // CSV file.
  EXPECT_EQ(file_text(path(".._up.txt")), "one");
  EXPECT_EQ(file_text(path("a_b.txt")), "two");
  // The column body now holds the names of the files, and columnFromFile makes the import read the
  // texts from them.
  dts({"-d", b_.name(), "-o", path("import.xml"), "import", "-f", path("Doc.csv")});
  EXPECT_EQ(SqlClient(b_.name()).QueryStrings("SELECT body FROM Doc ORDER BY name"),
            (Strings{"one", "two"}));

  // Two rows that would write one file, and a field that names a file outside the directory.
  source.Run("INSERT INTO Doc (name, body) VALUES ('a/b', 'three')", "COMMIT");
  // Both rows named a/b lead to a_b.txt. The export fails with status 4 instead of letting the
  // second text replace the first.
  EXPECT_THAT(
      dts({"-d", a_.name(), "-o", path("export.xml"), "export", "-f", path("Doc.csv"), "-c", "Doc"},
          4),
      HasSubstr("already written"));
  // The import does not change such a name as the export does. It refuses it, even though the file
  // that it leads to might exist.
  write_file(path("Doc.csv"), "name,body\nx,../Doc.csv\n");
  EXPECT_THAT(dts({"-d", b_.name(), "-o", path("import.xml"), "import", "-f", path("Doc.csv")}, 4),
              HasSubstr("may not leave its directory"));
}

// An export whose file cannot be written fails with the cause, at whichever write it comes (each
// file here fits the stream's buffer, so the last flush fails), and removes the files that it made:
// the CSV file and the files of its text columns. A path that was there before stays.
TEST_F(Dts, AFailedWriteSaysWhyAndLeavesNoFileThatItMade) {
  both({"CREATE CLASS Row (k INTEGER, t VARCHAR(64))",
        "CREATE CLASS Doc (name VARCHAR(16), body TEXT)"});
  SqlClient source(a_.name());
  // The 40 rows and the header make 1038 bytes, just over a kilobyte. That is enough to break the
  // limit and still little enough to stay in the buffer until the end.
  for (int k = 0; k < 40; ++k) {
    source.Run("INSERT INTO Row (k, t) VALUES (" + std::to_string(k) + ", 'a row of some length')");
  }
  source.Run("INSERT INTO Doc (name, body) VALUES ('small', 'one')",
             "INSERT INTO Doc (name, body) VALUES ('large', '" + std::string(3000, 'x') + "')",
             "COMMIT");
  write_file(path("columns.xml"),
             "<Options><DTSexport><columnToFile FilenameFormat=\"{name}.txt\">body</columnToFile>"
             "</DTSexport></Options>");
  write_file(path("kept.csv"), "kept\n");
  // The shell limits the files that the export writes to one kilobyte.
  const auto limited = [&](std::vector<std::string> words) {
    // The signal XFSZ would end a program at the limit. The trap ignores it, and exec hands this
    // on, so rv_dts sees a failed write with its cause. $0 is the path of rv_dts and "$@" its
    // words, each passed on unsplit.
    words.insert(words.begin(), {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"",
                                 program_path("rv_dts"), "-d", a_.name()});
    return installation_.run(words);
  };
  // A class, a query, a file that was there before, and a text column whose file is the one that
  // grows too large. In the last case the cause must name large.txt and not the CSV file.
  const struct {
    const char* name;
    std::vector<std::string> words;
    std::string file;
    const char* cause;
  } cases[] = {
      {"class", {"export", "-f", path("c.csv"), "-c", "Row"}, path("c.csv"), "File too large"},
      {"query",
       {"export", "-f", path("q.csv"), "-q", "SELECT r.k, r.t FROM Row r"},
       path("q.csv"),
       "File too large"},
      {"before",
       {"export", "-f", path("kept.csv"), "-c", "Doc"},
       path("kept.csv"),
       "File too large"},
      {"text files",
       {"-o", path("columns.xml"), "export", "-f", path("t.csv"), "-c", "Doc"},
       path("t.csv"),
       "large.txt: File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult result = limited(c.words);
    EXPECT_EQ(result.status, 4) << result.output;
    EXPECT_THAT(result.output, HasSubstr(c.cause)) << result.output;
    EXPECT_THAT(result.output, HasSubstr("has not been created")) << result.output;
    // After the failure only kept.csv may exist, because it was there before the export.
    EXPECT_EQ(std::filesystem::exists(c.file), c.file == path("kept.csv")) << c.file;
  }
  // small.txt had been written completely when large.txt failed, and it is removed too.
  EXPECT_FALSE(std::filesystem::exists(path("small.txt")));
  EXPECT_FALSE(std::filesystem::exists(path("large.txt")));
  // A full disk, which the device stands for, is named as the cause.
  const std::string full = dts({"-d", a_.name(), "export", "-f", "/dev/full", "-c", "Row"}, 4);
  EXPECT_THAT(full, HasSubstr("No space left on device"));
  // The device was there before the export and is not removed.
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

// One set of formats serves the export and the import, so they can only agree if both obey each
// option. The results are compared as strings made by the two servers, not through the file.
TEST_F(Dts, AnOptionsFileRoundTripsAndParseOnlyStoresNothing) {
  both({"CREATE CLASS M (label VARCHAR(16), day DATE, amount DOUBLE, cost NUMERIC(10, 2))"});
  SqlClient source(a_.name());
  // The label x;y holds the delimiter chosen below and has to be quoted in the file. The cost has
  // a decimal part, so the changed decimal sign is put to use.
  source.Run(
      "INSERT INTO M (label, day, amount, cost) VALUES ('x;y', DATE '1999-12-31', 3.5, "
      "-1234.56)",
      "INSERT INTO M (label, day, amount, cost) VALUES ('z', DATE '2001-02-03', -0.25, 7)",
      "COMMIT");
  const std::string format =
      "<fieldDelimiter>;</fieldDelimiter><dateOrder>DMY</dateOrder>"
      "<dateDelimiter>/</dateDelimiter><decimalSymbol>,</decimalSymbol>";
  // The class comes from the options this time. The export is called without a statement, and the
  // file's name does not have to decide.
  write_file(path("export.xml"),
             "<Options><DTSexport><className>M</className>" + format + "</DTSexport></Options>");
  write_file(path("import.xml"), "<Options><DTSimport>" + format + "</DTSimport></Options>");
  write_file(path("parse.xml"),
             "<Options><DTSconnection><parseOnly>YES</parseOnly>"
             "</DTSconnection><DTSimport>" +
                 format + "</DTSimport></Options>");
  EXPECT_THAT(take(RvDTSExportDataFile(nullptr, a_.name().c_str(), nullptr, nullptr,
                                       path("M.csv").c_str(), path("export.xml").c_str(), nullptr)),
              HasSubstr("Dumped Rows:            2"));
  const std::string csv = file_text(path("M.csv"));
  // The day comes first and slashes divide the parts: 1999-12-31 is written as 31/12/1999. The
  // numeric -1234.56 gets a comma, which is no delimiter here and needs no quotes.
  EXPECT_THAT(csv, HasSubstr("31/12/1999;"));
  EXPECT_THAT(csv, HasSubstr(";-1234,56\n"));

  // Two imports in one process each read their file from the start.
  for (const char* options : {"parse.xml", "import.xml"}) {
    // The parse-only import comes first and reports two loaded rows as well, since it reads and
    // checks the whole file.
    EXPECT_THAT(import(b_.name(), "M.csv", path(options).c_str()),
                HasSubstr("Loaded Rows:            2\nDiscarded Rows:         0"))
        << options;
  }
  SqlClient target(b_.name());
  // Two and not four: only the second import stored its rows.
  EXPECT_EQ(target.QueryIntegers("SELECT COUNT(*) FROM M"), Integers{2});
  for (const char* query :
       {"SELECT label FROM M ORDER BY label", "SELECT CAST(day AS STRING) FROM M ORDER BY label",
        "SELECT CAST(amount AS STRING) FROM M ORDER BY label",
        "SELECT CAST(cost AS STRING) FROM M ORDER BY label"}) {
    EXPECT_EQ(target.QueryStrings(query), source.QueryStrings(query)) << query;
  }
}

}  // namespace
}  // namespace rv::test
