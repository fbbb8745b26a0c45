// A datafile that has lost its end, and the reports of starts that went wrong.

#include <signal.h>

#include <filesystem>
#include <fstream>

#include "rpc/transport/portmon_protocol.h"
#include "system/recovery/demo_database.h"

namespace rv::test {
namespace {

using testing::AllOf;

constexpr size_t kPageSize = kDemoPageSize;
constexpr const char* kUnknownLoss = "A lost page held slots that cannot be read";

class CutDatafile : public DemoDatabase {
 protected:
  std::string datafile() const { return home.path("datafiles/primary/demo.dat"); }
  std::string log() const { return file_text(home.path("log/demo.log")); }

  void write_datafile(const std::string& bytes) {
    std::ofstream file(datafile(), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  void kill_server() {
    for (const pid_t server : home.servers()) ::kill(server, SIGKILL);
    EXPECT_TRUE(eventually([&] { return home.servers().empty(); }));
  }

  // The pages that the text says held a version or a deletion, as "Page 0100004A held ...".
  static std::vector<uint32_t> pages_said_to_hold(const std::string& text) {
    constexpr std::string_view kPage = "Page ";
    constexpr std::string_view kHeld = " held ";
    constexpr size_t kDigits = 8;
    std::vector<uint32_t> pages;
    for (size_t at = text.find(kPage); at != std::string::npos; at = text.find(kPage, at + 1)) {
      const size_t number = at + kPage.size();
      if (text.compare(number + kDigits, kHeld.size(), kHeld) != 0) continue;
      pages.push_back(page_id_number(std::stoul(text.substr(number, kDigits), nullptr, 16)));
    }
    return pages;
  }
};

// Every page beyond the cut is lost with what it held, which nothing can tell: the repair refuses
// as for any page whose slots cannot be read, the check says that it would, and neither names
// another page's objects for a page past the end. Cut before every object of a class, within a
// page, and after a crash; the file put back is whole.
TEST_F(CutDatafile, TheRepairAndTheCheckRefuseAFileCutShort) {
  add_people(1, 700);
  sql("CREATE CLASS Part (name VARCHAR(32) NOT NULL, notes STRING); COMMIT;");
  std::string parts;
  for (int i = 1; i <= 1000; ++i) {
    parts += sts_format("INSERT INTO Part (name, notes) VALUES ('q%d', '%s');\n", i,
                        std::string(400, 'y'));
  }
  sql(parts + "COMMIT;");
  stop();
  const std::string whole = file_text(datafile());
  const size_t first_part = whole.find(std::string(400, 'y')) / kPageSize;
  // Beyond the first run of pages that a start reads at once.
  ASSERT_GT(first_part, 128U);

  const struct {
    size_t length;
    bool crash;
  } cuts[] = {
      {first_part * kPageSize, false},
      {(first_part + 20) * kPageSize + 100, false},
      {(first_part + 10) * kPageSize, true},
  };
  for (const auto& cut : cuts) {
    SCOPED_TRACE(sts_format("cut to %zu bytes%s", cut.length, cut.crash ? " after a crash" : ""));
    std::string before = whole;
    if (cut.crash) {
      start("start");
      kill_server();
      before = file_text(datafile());
    }
    std::filesystem::resize_file(datafile(), cut.length);
    const auto cut_page = static_cast<uint32_t>(cut.length / kPageSize);
    // The start names the file and says that it was cut.
    EXPECT_THAT(home.refused("rv_server -d demo -s start"),
                AllOf(HasSubstr("Error: Failed to read file at " + datafile()),
                      HasSubstr(sts_format("The file ends before page %u, but its header gives "
                                           "it ",
                                           cut_page)),
                      HasSubstr("pages: the file has been cut")));
    // The analyzer says so by the same rule, for the header alone as for every page.
    for (const char* command : {"info", "analyze"}) {
      EXPECT_THAT(
          home.refused(sts_format("rv_datafile %s -f %s", command, datafile())),
          HasSubstr(sts_format("ends before bucket #%u, but its header gives it ", cut_page)));
    }
    EXPECT_THAT(home.refused("rv_server -d demo -s fix"), HasSubstr(kUnknownLoss));
    // Each start begins a log of its own.
    const std::string fix_log = log();
    const std::string check = home.refused("rv_server -d demo -s check");
    EXPECT_THAT(check, HasSubstr("a lost page held slots that cannot be read"));
    EXPECT_THAT(check, Not(HasSubstr(kConsistent)));
    EXPECT_NE(fix_log.find(sts_format("Page %08X could not be read, so what it held is not known",
                                      page_id_make(1, cut_page))),
              std::string::npos);
    for (const uint32_t page : pages_said_to_hold(fix_log)) ASSERT_LT(page, cut_page);

    write_datafile(before);
    start("start");
    EXPECT_EQ(number("SELECT COUNT(*) FROM Person"), 700);
    EXPECT_EQ(number("SELECT COUNT(*) FROM Part"), 1000);
    stop();
  }
}

// A start that ends before it logs that it began, here since another process holds its name at
// the port monitor, shows nothing of an earlier start's refusal.
TEST_F(CutDatafile, ARefusedStartReportsOnlyItsOwnEntries) {
  add_people(1, 100);
  const size_t offset = file_text(datafile()).find(std::string(1500, 'x')) + 700;
  stop();
  const std::string before = file_text(datafile());
  std::fstream file(datafile(), std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(std::string(16, '\x5a').data(), 16);
  file.close();
  constexpr const char* kLost = "The page is lost: ";
  EXPECT_THAT(home.refused("rv_server -d demo -s start"), HasSubstr(kLost));

  write_datafile(before);
  constexpr uint16_t kNoServer = 1;
  ASSERT_EQ(pm_register(home.portmon_port(), "demo", kNoServer), sts::OK);
  const std::string refusal = home.refused("rv_server -d demo -s start");
  EXPECT_THAT(refusal, Not(HasSubstr(kLost)));
  EXPECT_THAT(refusal, Not(HasSubstr("Invalid page header")));
  EXPECT_THAT(log(), HasSubstr("NAMEINUSE"));

  ASSERT_EQ(pm_unregister(home.portmon_port(), "demo", kNoServer), sts::OK);
  start("start");
  EXPECT_EQ(number("SELECT COUNT(*) FROM Person"), 100);
}

}  // namespace
}  // namespace rv::test
