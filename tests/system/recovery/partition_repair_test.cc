// A repair of a database whose datafile lies on a raw partition, where nothing can lie beside it.

#include <filesystem>
#include <fstream>

#include "runtime/files.h"
#include "runtime/partition.h"
#include "server/storage/before_images.h"
#include "support/statuses.h"
#include "system/recovery/demo_database.h"

namespace rv::test {
namespace {

constexpr size_t kPageSize = kDemoPageSize;
constexpr uint32_t kPartitionFile = 2;
constexpr const char* kDrive = R"(\\.\S:)";

class PartitionRepair : public DemoDatabase {
 protected:
  PartitionRepair() {
    EXPECT_OK(rvs_create_directory(home.path("dev")));
    EXPECT_OK(ft_replacefile(device(), ""));
    std::filesystem::resize_file(device(), 64 << 20);
    home.ok(std::string("rv_partition init -f ") + kDrive);
    home.ok(std::string("rv_file -d demo -s add -s 48M -f ") + kDrive);
    add_people(1, 2000);
    stop();
  }

  std::string device() const { return home.path("dev/S"); }
  std::string journal() const { return home.path("config/demo.S") + kBeforeImageSuffix; }

  // The partition's used pages that hold people's notes.
  std::vector<uint32_t> pages_of_people() const {
    const std::string bytes = file_text(device()).substr(kPartitionHeaderSize);
    std::vector<uint32_t> pages;
    for (size_t page = 1; (page + 1) * kPageSize <= bytes.size(); ++page) {
      std::vector<uint8_t> copy(bytes.begin() + page * kPageSize,
                                bytes.begin() + (page + 1) * kPageSize);
      const auto id = page_id_make(kPartitionFile, static_cast<uint32_t>(page));
      if (page_is_sound({copy.data(), kPageSize}, id) && !page_header(copy.data()).is_empty() &&
          std::string_view(bytes)
                  .substr(page * kPageSize, kPageSize)
                  .find(std::string(1000, 'x')) != std::string_view::npos) {
        pages.push_back(static_cast<uint32_t>(page));
      }
    }
    return pages;
  }

  void overwrite(uint32_t page, uint32_t at, std::string_view bytes) {
    std::fstream file(device(), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(kPartitionHeaderSize + page * kPageSize + at));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
};

// The repair keeps the partition's before-images in the configuration directory. One that cannot
// finish puts the partition back as it found it, and says so truly: the next start refuses the
// same page as before, rather than a datafile that the repair left behind the others. The check
// changes nothing either, and names each object that went with the page with the text of its
// fault.
TEST_F(PartitionRepair, ARepairThatFailsLeavesThePartitionAsItWas) {
  const std::vector<uint32_t> pages = pages_of_people();
  ASSERT_FALSE(pages.empty());
  const uint32_t page = pages.front();
  overwrite(page, 0, std::string(24, '\0'));
  const std::string damaged = file_text(device());
  const std::string primary = file_text(home.path("datafiles/primary/demo.dat"));

  home.refused("rv_server -d demo -s check");
  EXPECT_TRUE(file_text(device()) == damaged);
  const std::string check = file_text(home.path("log/demo.log"));
  EXPECT_THAT(check, ContainsRegex("Check: Error in check object attributes part for id "
                                   "'0x[0-9a-f]+' with code 0x[0-9a-f]{8}: -RVS-E-OBJNOTFOUND, "));
  EXPECT_THAT(check, Not(ContainsRegex("with code 0x[0-9a-f]{8}\n")));
  home.refused("rv_server -d demo -s fix");
  EXPECT_THAT(file_text(home.path("log/demo.log")),
              HasSubstr("The repair could not finish, and has left the datafiles as they were"));
  EXPECT_TRUE(file_text(device()) == damaged);
  EXPECT_TRUE(file_text(home.path("datafiles/primary/demo.dat")) == primary);
  EXPECT_FALSE(std::filesystem::exists(journal()));

  home.refused("rv_server -d demo -s start");
  const std::string log = file_text(home.path("log/demo.log"));
  EXPECT_THAT(log, HasSubstr(sts_msg(sts::rur::INVPAGE, page_id_make(kPartitionFile, page))));
  EXPECT_THAT(log, Not(HasSubstr("FILEBEHIND")));
}

// A repair that can salvage the rest does so on the partition too, and leaves no journal.
TEST_F(PartitionRepair, ARepairSalvagesADatabaseWithALostPageOnThePartition) {
  const std::vector<uint32_t> pages = pages_of_people();
  ASSERT_FALSE(pages.empty());
  overwrite(pages.back(), 3100, std::string(16, '\x5a'));
  home.refused("rv_server -d demo -s start");

  home.ok("rv_server -d demo -s fix");
  EXPECT_FALSE(std::filesystem::exists(journal()));
  stop();
  EXPECT_THAT(start("check"), HasSubstr(kConsistent));
  const int64_t people = number("SELECT COUNT(*) FROM Person");
  EXPECT_LT(people, 2000);
  EXPECT_GT(people, 1990);
  EXPECT_EQ(number("SELECT SUM(money) FROM Person"), 1000 * people);
}

}  // namespace
}  // namespace rv::test
