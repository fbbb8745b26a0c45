// The console's natives from Java, against servers that the server-manager service starts.

#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "console_java.h"
#include "runtime/sysinfo.h"
#include "runtime/time.h"

namespace rv::test {
namespace {

using testing::HasSubstr;

// The rest of each line that starts with `prefix`, in order.
std::vector<std::string> lines_after(const std::string& text, std::string_view prefix) {
  // The rests hold no line feed. In "snapshot time 12:00\nnext" the prefix "snapshot time " gives
  // "12:00". A text without the prefix gives an empty vector, so callers check for that before
  // they use front().
  std::vector<std::string> rests;
  // The search finds the prefix at whatever place it stands, not just at a line's start, so a
  // caller has to choose words that the output uses only to begin a line. It goes on one character
  // after the last match.
  for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
    const size_t from = at + prefix.size();
    // On a last line without a line feed, find gives npos. The count npos - from is then still
    // huge, and substr cuts it to what is left of the text.
    rests.push_back(text.substr(from, text.find('\n', from) - from));
  }
  return rests;
}

// The user that the Java case made, and the snapshot whose time it printed, as the tools list
// them.
void expect_user_and_snapshot(ManagedInstallation& home, const std::string& output) {
  // The line feed at the head of the pattern ties the row to the start of a line, so a longer name
  // that ends in "bob" does not pass.
  EXPECT_THAT(home.ok("rv_user -d demo list"),
              testing::ContainsRegex("\nbob +:Data Read Write +:Database user +:\n"));
  const std::vector<std::string> times = lines_after(output, "snapshot time ");
  // ASSERT leaves only this helper and not the test that called it. It stands here because front()
  // on an empty vector is undefined.
  ASSERT_FALSE(times.empty()) << output;
  EXPECT_THAT(home.ok("rv_version -d demo list"),
              testing::ContainsRegex("\nBEFORE +: +" + times.front() + ":\n"));
}

// GoogleTest makes a new fixture object for each test, so each one begins with an installation of
// its own and creates the databases that its Java case works on.
class ConsoleNatives : public testing::Test {
 protected:
  // The case of ConsoleNatives on the database demo, with the installation's directory.
  std::string java(const std::string& name, int expected_status = 0) {
    // The default status 0 holds also for cases that print a "thrown" line: the exceptions are
    // expected output there, and the Java program still has to end normally.
    return run_console_case(home_, "com.ravonel.test.ConsoleNatives", {name, "demo", home_.home()},
                            expected_status);
  }

  ManagedInstallation home_;
};

TEST_F(ConsoleNatives, StartStopAndStatesOfAServer) {
  home_.ok("rv_server -d demo create");
  home_.ok("rv_server -d Beta create");
  // The name aaa would sort ahead of Beta, so if this configuration were listed it would stand
  // between "list " and "Beta" and the expected text would not be found.
  std::ofstream(home_.path("config/aaa.cfg")) << "NAME: aaa\n";
  const std::string output = java("lifecycle");
  // By name without regard to case; a configuration without datafiles is not listed.
  EXPECT_THAT(output, HasSubstr("list Beta:2 demo:1\nlist Beta:2 demo:2\n"));
  // The command line has to refuse demo once the Java case is over, which shows that the case
  // changed what the managers see and not only its own view.
  home_.refused("rv_server -d demo info");
}

TEST_F(ConsoleNatives, BadNamesAndStoppedServers) {
  // Created without -s, unlike in the tests that stop their server at the end. The fork failure
  // expected below comes from this state.
  home_.ok("rv_server -d demo create");
  const std::string output = java("refusals");
  EXPECT_THAT(output, HasSubstr("thrown -SS-F-BADPARAM"));
  EXPECT_THAT(output, HasSubstr("thrown -ADM-F-FORKFAIL, Fork process failed\n"));
}

TEST_F(ConsoleNatives, UsersAndSnapshotsAgreeWithTheManagers) {
  home_.ok("rv_server -d demo create -s");
  const std::string output = java("administer");
  // The expected version is read from the manager's own report, so the test compares two readings
  // of one server and needs no change when the version does.
  const std::vector<std::string> version =
      lines_after(home_.ok("rv_server -d demo info"), "Server version: ");
  ASSERT_FALSE(version.empty());
  EXPECT_THAT(output, HasSubstr("server version " + version.front() +
                                " page size 8 backup not available access control true\n"));
  expect_user_and_snapshot(home_, output);
  home_.ok("rv_server -d demo -s stop -f");
}

TEST_F(ConsoleNatives, TwoActivityRefreshesAroundAWorkloadGiveItsChanges) {
  home_.ok("rv_server -d demo create -r");
  const std::string output = java("monitor");
  // The number of calls depends on the run, so only the shape of the line is checked.
  EXPECT_THAT(output, testing::ContainsRegex("calls [0-9]+ connections"));
  EXPECT_THAT(output, HasSubstr("datafile online mirror online\n"));
}

// A class with enough rows to fill several backup files.
void write_people(ManagedInstallation& home) {
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before anything reads it.
  std::ofstream(home.path("people.odl")) << R"(interface Person : persistent {
  attribute String<200> name;
  attribute Long age;
};
)";
  std::ofstream csv(home.path("Person.csv"));
  csv << "name,age\n";
  // Names run from "person number 10000" to "person number 11499". Each has 19 characters and 150
  // times x, 169 in all, which fits String<200>. The rows together make about 250 kilobytes, and
  // the ages repeat from 0 to 89.
  for (int i = 0; i < 1500; ++i)
    csv << "person number " << 10000 + i << std::string(150, 'x') << ',' << i % 90 << "\n";
}

TEST_F(ConsoleNatives, BackupInSlicesRestoresAndAgreesWithTheManagers) {
  home_.ok("rv_server -d demo create -s");
  write_people(home_);
  const std::string output = java("backup");
  // The journal as both natives read it: the three files, then the line that closes the backup.
  const std::vector<std::string> slices = lines_after(output, "slice ");
  const std::string listed = home_.ok("rv_backup -d demo list");
  int files = 0;
  for (const std::string& slice : slices) {
    // "<date> <time> <from> <to> <size> <message>"
    std::istringstream words(slice);
    std::string date, time, from, to, size, message;
    // Extraction stops at a blank, so message takes just one word. That is enough for a path
    // without blanks and for the words Full and Cancelled.
    words >> date >> time >> from >> to >> size >> message;
    // The Java case prints 2024-01-31 where the manager's list has 2024/01/31.
    std::replace(date.begin(), date.end(), '-', '/');
    // The closing line names no file. It is left out of the count and compared by its times and
    // range alone, without size and message.
    const bool closes = message == "Full" || message == "Cancelled";
    if (!closes) {
      ++files;
      // The count is already raised here, so the first slice has to be demo_2.bkp and the third
      // demo_4.bkp.
      EXPECT_THAT(message, testing::EndsWith(sts_format("/slices/demo_%d.bkp", files + 1)));
    }
    // The manager sets the two numbers in columns of ten, flush right, so 42 is looked for with
    // eight blanks before it.
    const std::string times = sts_format("%s %s:%10s:%10s:", date, time, from, to);
    EXPECT_THAT(listed,
                HasSubstr(closes ? times : sts_format("%s%10s:%s\n", times, size, message)));
  }
  EXPECT_EQ(files, 3) << output;
  EXPECT_THAT(output, testing::ContainsRegex("slice [^\n]* Full\n"));
  // The database as the backup case leaves it must list the same user and snapshot that the
  // administer case is checked for.
  expect_user_and_snapshot(home_, output);
  home_.ok("rv_server -d demo -s stop -f");
}

TEST_F(ConsoleNatives, TheJournalFileIsReadWithoutTheServer) {
  // Only this file gives the size 6000000000, where demo.bjl_3 has 1024, so the cut size expected
  // below can come from here alone. The fractions .250 and .7 are dropped, and of "Full Backup
  // Completed" the case prints the first word.
  std::ofstream(home_.path("log/demo.bjl_2"))
      << "2024-01-31:12:00:00.250\t0000000000 0000000042 6000000000 \"/b/demo_1.bkp\"\n"
         "2024-01-31:12:00:01.7\t0000000000 0000000042 1024 Full Backup Completed\n";
  std::ofstream(home_.path("log/demo.bjl_3"))
      << "2024-01-31:12:00:00.250\t0000000000 0000000042 1024 \"/b/demo_1.bkp\"\n"
         "2024-01-31:12:00:01\t0000000000 0000000042 1024 Full\n";
  // Opening the stream creates the file and nothing is written, which leaves an empty journal.
  std::ofstream(home_.path("log/demo.bjl_4")).flush();
  const std::string output = java("journal");
  // 1706702400 seconds are 2024-01-31 12:00:00 in UTC, the time in the journal, given here in
  // microseconds. The Java case prints local time, so the expected text is converted too. The
  // seconds are added by hand below.
  const std::string local = rvs_time_ascii(
      rvs_utc_to_local(rvs_time_from_epoch(1706702400LL * 1'000'000)), "%Y-%m-%D %H:%M");
  // The size, 64 bits in the journal, is cut to what a Java int holds.
  EXPECT_THAT(output, HasSubstr("journal " + local +
                                ":00 0 42 2147483647 /b/demo_1.bkp\n"
                                "journal " +
                                local + ":01 0 42 1024 Full\n"));
  EXPECT_THAT(output, HasSubstr("thrown -ADM-F-READFAIL"));
  EXPECT_THAT(output, HasSubstr("thrown -ADM-F-INVDATABASENAME"));
}

TEST_F(ConsoleNatives, OdlCsvAndXmlRoundTripAClass) {
  home_.ok("rv_server -d demo create");
  home_.ok("rv_server -d democopy create");
  write_people(home_);
  const std::string output = java("tools");
  EXPECT_THAT(output, testing::ContainsRegex("elsewhere: [^\n]*\n-RAVONEL-E-PMCONFAILED,"));
  EXPECT_THAT(output, testing::ContainsRegex("Loaded Rows: +1500\n"));
  EXPECT_THAT(file_text(home_.path("out.odl")), HasSubstr("Person"));
  const std::string exported = file_text(home_.path("a.csv"));
  EXPECT_THAT(exported, HasSubstr("person number 10000"));
  // Two exports that the Java case made have to agree byte for byte.
  EXPECT_EQ(file_text(home_.path("b.csv")), exported);
  // The address in the brackets changes from run to run, hence a pattern here and a plain text for
  // the empty list.
  EXPECT_THAT(output, testing::ContainsRegex("list \\[3 0x[0-9a-f]+\\] 1 objects, first true\n"));
  EXPECT_THAT(output, HasSubstr("list [0] 0 objects, first false\n"));
}

TEST_F(ConsoleNatives, WordsAndTextsOfTheEditors) {
  const std::string output = java("words");
  // The semicolon inside the quotes does not end the statement, the one after x does, and the line
  // feed within it is kept.
  EXPECT_THAT(output, HasSubstr("statement [SELECT 'a;b'\n  FROM x;\n]"));
}

TEST_F(ConsoleNatives, TheHostAndTheVersion) {
  const std::string output = java("host");
  EXPECT_THAT(output, HasSubstr("version 9.1.11.0\n"));
  EXPECT_THAT(output, HasSubstr("banner RAVONEL Razaverave Vedivor x64 Version 9.1.11.0 "));
  // Host name, architecture, core count and memory size are asked for at run time, so the expected
  // text fits whichever machine runs the test.
  EXPECT_THAT(output, HasSubstr("system.\n" + SysInfoNodeName() + " "));
  EXPECT_THAT(output, HasSubstr("host " + SysInfoSystemArch() + " " +
                                std::to_string(SysInfoCPUCoreCount()) + " " +
                                std::to_string(SysInfoPhysicalMemorySize()) + " "));
}

}  // namespace
}  // namespace rv::test
