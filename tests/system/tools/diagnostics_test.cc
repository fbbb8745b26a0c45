/*
 * Runs the inspector, datafile and I/O benchmark tools as commands and checks their output,
 * whether they succeed, and what they leave on disk. The fixture starts a demo server and fills
 * its database, and numbers that one command prints are picked out by regular expression and
 * passed to the next. Tests that rewrite or cut the datafile stop the server first, then damage
 * the file step by step, with the header last because nothing can be analyzed after that. The
 * benchmark tests need no database, so they use a bare installation.
 */
#include <algorithm>
#include <filesystem>
#include <random>
#include <regex>
#include <set>

#include "runtime/bytes.h"
#include "server/storage/silo_header.h"
#include "support/managed_installation.h"
#include "support/statuses.h"

namespace rv::test {
namespace {

using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

// The first group of the first match.
std::string found(const std::string& text, const std::string& pattern) {
  std::smatch match;
  // A miss is recorded as a failure but does not end the test. The "0" returned then still parses,
  // so callers that pass the result to std::stoi don't throw.
  EXPECT_TRUE(std::regex_search(text, match, std::regex(pattern))) << pattern << " in\n" << text;
  return match.empty() ? "0" : match[1].str();
}

// The offset seeds the generator, so a given call writes the same bytes on every run and a failure
// can be repeated. ASSERT_FALSE returns from this helper only; the calling test goes on.
void overwrite_at_random(const std::string& path, uint64_t offset, size_t size) {
  ByteVector noise(size);
  std::ranges::generate(noise, std::mt19937(offset));
  File file;
  ASSERT_FALSE(file.open(path, {.write = true}) || file.write_at(offset, noise));
}

class Diagnostics : public testing::Test {
 protected:
  Diagnostics() {
    // The page size of 4 KB given here is what kPage and the bucket numbers in the tests below
    // rely on.
    home_.ok("rv_server -d demo create -p 4");
    home_.ok("rv_server -d demo -s init");
    home_.ok("rv_example_library demo");
  }

  // Must stay declared before datafile_, whose initializer calls home_.path().
  ManagedInstallation home_;
  const std::string datafile_ = home_.path("datafiles/primary/demo.dat");
};

// Follows identifiers from one command to the next: the schema gives an index, the class gives its
// bag, and each number is then looked up by a separate command.
TEST_F(Diagnostics, TheInspectorFindsTheStructuresOfASchema) {
  const auto books = [&] {
    return std::stoi(
        found(home_.ok("rv_ois -d demo schema"), "Class +:Book +:.*?:Bag +:.*?:.*?:(\\d+)"));
  };
  // Loading the example library a second time must double the count. The check for more than zero
  // matters, since 0 would also equal 2 * 0.
  const int before = books();
  home_.ok("rv_example_library demo");
  EXPECT_GT(before, 0);
  EXPECT_EQ(books(), 2 * before);

  const std::string bag = found(home_.ok("rv_ois -d demo class -n Book"), ":Bag +:(\\d+)");
  // The leading newline and trailing space make the number match as a whole first word on a line,
  // not as part of a longer one.
  EXPECT_THAT(home_.ok("rv_ois -d demo object -o " + bag), HasSubstr("\n" + bag + " "));
  const std::string names =
      found(home_.ok("rv_ois -d demo schema"), "\nDictionary:.*?:Index\\S* *:(\\d+)");
  EXPECT_THAT(home_.ok("rv_ois -d demo -v5 enum -n 1000 -d " + names), HasSubstr("author"));
  EXPECT_THAT(home_.ok("rv_ois -d demo enum -r -n 500"), HasSubstr("_RvsOperInternalCls_"));
  EXPECT_THAT(home_.refused("rv_ois -d demo class -n Nothing"), HasSubstr("NOSUCHCLASS"));
  EXPECT_THAT(home_.refused("rv_ois -d demo object -o 999999"), HasSubstr("OBJNOTFOUND"));
  home_.expect_consistent("demo");
}

TEST_F(Diagnostics, TheAnalyzerReadsADatafileAndSurvivesItsDamage) {
  const auto versions = [&] {
    return std::stoi(found(home_.ok("rv_datafile analyze -S -f " + datafile_),
                           "Total version number += (\\d+)"));
  };
  const int before = versions();
  home_.ok("rv_example_library demo");
  EXPECT_GT(versions(), before);
  // The running server still has the datafile open. The same fix succeeds further down, once the
  // server is stopped.
  EXPECT_THAT(home_.refused("rv_datafile fix -r 3 -f " + datafile_), HasSubstr("FILEOPENERR"));
  home_.ok("rv_server -d demo -s stop");

  EXPECT_THAT(home_.ok("rv_datafile info -f " + datafile_),
              ContainsRegex("bucket_size: +4\n.*SILO_STABLE"));
  EXPECT_THAT(home_.ok("rv_datafile analyze -T -f " + datafile_), HasSubstr(" [C] start-time "));
  EXPECT_THAT(home_.ok("rv_datafile analyze -P -f " + datafile_),
              HasSubstr("<Psmap bid 04000000, silo-id 1, buknum 0"));
  EXPECT_THAT(home_.ok("rv_datafile analyze -f " + datafile_), Not(HasSubstr("invalid")));
  // Numeric options take a 0x prefix or a leading zero, whereas the table below holds values that
  // must be turned down, among them a range whose start equals its end.
  home_.ok("rv_datafile analyze -O -w 0x40 -c 010 -s 0x2 -f " + datafile_);
  const std::pair<const char*, const char*> refusals[] = {{"-s 5 -e 5", "Invalid range"},
                                                          {"-s -1", "start page"},
                                                          {"-w -5", "Invalid width"},
                                                          {"-c 0", "number of columns"},
                                                          {"-w wide", "Invalid number"}};
  for (const auto& [options, complaint] : refusals) {
    EXPECT_THAT(home_.refused(sts_format("rv_datafile analyze %s -f %s", options, datafile_)),
                HasSubstr(complaint));
  }

  // Taken before the refused fix as well, so a byte changed by that attempt would show up in the
  // comparison too.
  const std::string intact = file_text(datafile_);
  home_.refused("rv_datafile fix -r 40 -f " + datafile_);
  home_.ok("rv_datafile fix -r 3 -f " + datafile_);
  const std::string fixed = file_text(datafile_);
  // Besides the link, only the check of the header copy in use changes.
  const auto header = load<SM_SILO_STATIC>(text_bytes(fixed));
  // The header holds several offsets of its changing part, and the selector tells which copy is in
  // use. The expected positions are counted from that copy.
  const size_t copy = header.dynamic_offsets[header.selector];
  // The first differing byte must be the first byte of right_file, and it must now hold the 3
  // given to -r.
  const size_t changed = std::ranges::mismatch(intact, fixed).in1 - intact.begin();
  EXPECT_EQ(changed, copy + offsetof(SM_SILO_DYNAMIC, right_file));
  EXPECT_EQ(fixed.at(changed), 3);
  const size_t check = copy + kSiloCopySize;
  // Compares what lies between the changed byte and the check, then what follows the four bytes of
  // the check. EXPECT_TRUE on == keeps a failure from printing the binary contents, as EXPECT_EQ
  // would.
  EXPECT_TRUE(intact.substr(changed + 1, check - changed - 1) ==
              fixed.substr(changed + 1, check - changed - 1));
  EXPECT_TRUE(intact.substr(check + sizeof(uint32_t)) == fixed.substr(check + sizeof(uint32_t)));

  constexpr size_t kPage = 4096;
  // Bucket 2 is lost entirely, bytes 8192 to 12287. In bucket 3 the noise starts at 12288 + 24 =
  // 12312, so its header still reads well and the damage has to be noticed in its slots.
  overwrite_at_random(datafile_, 2 * kPage, kPage);
  overwrite_at_random(datafile_, 3 * kPage + 24, kPage - 24);  // all but its header
  // Every printer reads past the damage, and a script learns of it from the exit status.
  for (const char* printer : {"-B", "-O", "-T", "-D", "-P", "-S"}) {
    const std::string report =
        home_.refused(sts_format("rv_datafile analyze %s -f %s", printer, datafile_));
    std::set<int> damaged;
    // Advancing by one after each hit lets the search find the next mention, and the set folds
    // repeated mentions of a bucket into one.
    for (size_t at = 0; (at = report.find("Bucket #", at)) != std::string::npos; ++at) {
      damaged.insert(std::atoi(&report[report.find('#', at) + 1]));
    }
    EXPECT_EQ(damaged, (std::set{2, 3})) << printer;
    EXPECT_THAT(report, HasSubstr("Warning: " + datafile_ + " has 2 damaged bucket(s)")) << printer;
  }
  EXPECT_THAT(home_.refused("rv_datafile analyze -f " + datafile_),
              ContainsRegex("Bucket #3 has a broken chain of slots in its [0-9]+ used bytes\n"));
  // Only the damaged ones count.
  EXPECT_THAT(home_.ok("rv_datafile analyze -s 4 -f " + datafile_), Not(HasSubstr("damaged")));
  // Overwrites bytes 48 to 1023 and leaves the first 48 alone. This has to come last, since the
  // file can no longer be opened for analysis.
  overwrite_at_random(datafile_, 48, 976);
  EXPECT_THAT(home_.refused("rv_datafile info -f " + datafile_), HasSubstr("INVFILEID"));
  EXPECT_THAT(home_.refused("rv_datafile analyze -f " + datafile_), HasSubstr("Failed to open"));

  const std::string noise = home_.path("noise");
  ASSERT_OK(ft_replacefile(noise, ""));
  overwrite_at_random(noise, 0, 64 * kPage);
  const std::string noise_before = file_text(noise);
  // Includes the writing command, fix, so the comparison after the loop shows that a file which is
  // no datafile is left as it was.
  for (const char* command : {"info", "analyze -S", "fix -r 3"}) {
    EXPECT_THAT(home_.refused(sts_format("rv_datafile %s -f %s", command, noise)),
                HasSubstr("INVFILEID"))
        << command;
  }
  EXPECT_TRUE(file_text(noise) == noise_before);
}

TEST_F(Diagnostics, ACutDatafileIsToldOfWithTheFirstPageThatItLacks) {
  home_.ok("rv_server -d demo -s stop");
  // 100 KB hold 25 whole pages of 4096 bytes, numbered 0 to 24. The first one lacking is therefore
  // 25, or 0x19, which the server reports as page 04000019.
  std::filesystem::resize_file(datafile_, 100 << 10);
  EXPECT_THAT(home_.refused("rv_datafile analyze -f " + datafile_),
              HasSubstr("ends before bucket #25, but its header gives it "));
  EXPECT_THAT(home_.refused("rv_server -d demo -s start"),
              HasSubstr("-RUR-F-INVPAGE, Invalid page header in page: 04000019\n"));
  EXPECT_THAT(file_text(home_.path("log/demo.log")),
              ContainsRegex("Unable to restart database\n +-RUR-F-INVPAGE, Invalid page header in "
                            "page: 04000019\n"));
}

TEST(IoBenchmark, RunsItsPassesAndOverwritesNothing) {
  ManagedInstallation home;
  // 100 blocks of 64K make the 6400K expected of each pass.
  const std::string arguments = " -s 64K -n 100 -o WriteReadUpdate -e ran -f ";
  EXPECT_THAT(
      home.ok("rv_iobench ondisk -D -M" + arguments + home.path("a")),
      ContainsRegex("CREATE - 6400K.*READ - 6400K.*UPDATE - 6400K.*misaligned buffer: 400"));
  // The run on disk has left its file behind, and a second run on the same path must refuse it and
  // not delete it.
  EXPECT_THAT(home.refused("rv_iobench inmemory" + arguments + home.path("a")),
              HasSubstr("FILEEXISTS"));
  EXPECT_TRUE(ft_filexists(home.path("a")));

  home.ok("rv_iobench inmemory" + arguments + home.path("b"));
  // Without -C the run removes its file, which also frees the path for the next command. With -C
  // the file stays, and two blocks of 1M give 2 << 20 bytes.
  EXPECT_FALSE(ft_filexists(home.path("b")));
  home.ok("rv_iobench inmemory -C -s 1M -n 2 -o Write -f " + home.path("b"));
  EXPECT_EQ(file_text(home.path("b")).size(), 2 << 20);
  EXPECT_EQ(home.shell("rv_iobench ondisk -s 64 -n 1 -o Write -f " + home.path("c")).status, 255);
  for (const char* kind : {"ondisk", "inmemory"}) {
    // 1024M is 1048576K, and 100000 times that is the 104857600000K in the message. The refusal
    // comes before the file is created, so both kinds can use the same path.
    EXPECT_THAT(home.refused(sts_format("rv_iobench %s -s 1024M -n 100000 -o Write -e seq -f %s",
                                        kind, home.path("d"))),
                HasSubstr("Error: The run would write 104857600000K, and " + home.path("d") +
                          " has room for "));
    EXPECT_FALSE(ft_filexists(home.path("d")));
  }
}

// A file in memory is held whole by the run, which would push other processes out of memory: a run
// that needs more than this process may take is refused before it takes any.
TEST(IoBenchmark, ARunInMemoryIsRefusedWhatTheMemoryCannotHold) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer reserves more address space than the limit leaves";
#endif
  ManagedInstallation home;
  // Equals the 2048 blocks of 1M requested below, or 2097152K. The ulimit of 1048576K allows half
  // of that.
  constexpr uint64_t kNeeded = uint64_t{2} << 30;
  // Too little disk space could cause a refusal of its own and hide the one about memory, hence
  // the margin of twice the need.
  if (std::filesystem::space(home.path("")).available < 2 * kNeeded) {
    GTEST_SKIP() << "the disk could not hold the run either";
  }
  const std::string output = home.path("limited.out");
  // The limit is set in a child shell, so the test process keeps its own. The exec replaces that
  // shell with the benchmark, which inherits the limit and whose exit status wait() returns; $0 is
  // the program and $1 the output file.
  Process limited(
      {"/bin/sh", "-c",
       "ulimit -v 1048576 && exec \"$0\" inmemory -s 1M -n 2048 -o Write -e seq -f \"$1\"",
       program_path("rv_iobench"), home.path("e")},
      {}, output);
  EXPECT_EQ(limited.wait(), 1) << file_text(output);
  EXPECT_THAT(file_text(output),
              HasSubstr("Error: The run would hold 2097152K in memory, which has room for "));
  EXPECT_FALSE(ft_filexists(home.path("e")));
}

}  // namespace
}  // namespace rv::test
