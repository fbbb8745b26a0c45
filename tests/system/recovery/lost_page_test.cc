#include <signal.h>

#include <fstream>
#include <map>

#include "server/storage/before_images.h"
#include "server/storage/page_format.h"
#include "server/storage/silo_header.h"
#include "system/recovery/demo_database.h"

namespace rv::test {
namespace {

constexpr size_t kPageSize = kDemoPageSize;

// One file of a datafile, and the number of the datafile.
struct DatafileCopy {
  std::string path;
  uint32_t number;
};

// A database of two datafiles, the second with a mirror. A page whose header is lost, or which
// is all zeros, shows nothing of where its slots end: a salvage that took it for empty would undo,
// unnamed, whatever it held. So the start, the check and the repair all say to restore, and leave
// every file as it was.
class LostPage : public DemoDatabase {
 protected:
  LostPage() {
    home.ok("rv_file -d demo -s add -s 30M -f " + home.path("second") + " -m " +
            home.path("mirror"));
    copies = {{home.path("datafiles/primary/demo.dat"), 1},
              {home.path("second/demo.dat"), 2},
              {home.path("mirror/demo.dat"), 2}};
  }

  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> contents;
    for (const DatafileCopy& copy : copies) contents[copy.path] = file_text(copy.path);
    return contents;
  }

  static void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  // Of the sound pages in use of the file but its allocation maps: the one of the latest time, and
  // the one that holds the record of the latest transaction, or 0.
  struct Newest {
    uint32_t page = 0;
    uint32_t record_page = 0;
    tid_t record = 0;
  };
  static Newest newest_pages(const DatafileCopy& copy) {
    const std::string bytes = file_text(copy.path);
    Newest newest;
    uint32_t newest_time = 0;
    for (size_t page = 1; (page + 1) * kPageSize <= bytes.size(); ++page) {
      std::vector<uint8_t> image(bytes.begin() + page * kPageSize,
                                 bytes.begin() + (page + 1) * kPageSize);
      const SM_PAGE_ID id = page_id_make(copy.number, static_cast<uint32_t>(page));
      if (!page_is_sound({image.data(), kPageSize}, id) || page_header(image.data()).is_empty()) {
        continue;
      }
      page_unstamp(image.data());
      const auto number = static_cast<uint32_t>(page);
      bool map = false;
      for (const uint8_t* object : PageObjects(image.data())) {
        const OBJ_HEADER slot = obj_header(object);
        map |= slot.class_id == slot_class::kAllocationMap;
        if (slot.class_id == slot_class::kTransaction && slot.oid > newest.record) {
          newest.record = slot.oid;
          newest.record_page = number;
        }
      }
      if (!map && page_header(image.data()).time >= newest_time) {
        newest_time = page_header(image.data()).time;
        newest.page = number;
      }
    }
    return newest;
  }

  // Kills the server once its write windows hold no page in use, so that no damaged page can pass
  // for one that a crash tore.
  void crash() {
    for (const DatafileCopy& copy : copies) {
      EXPECT_TRUE(eventually([&] {
        SM_SILO_HEADER header;
        const std::string bytes = file_text(copy.path).substr(0, kSiloHeaderSize);
        return succeeded(sm_silo_parse_header(text_bytes(bytes), header)) &&
               !header.extra.window.holds(newest_pages(copy).page);
      }));
    }
    for (const pid_t server : home.servers()) ::kill(server, SIGKILL);
    EXPECT_TRUE(eventually([&] { return home.servers().empty(); }));
  }

  std::vector<DatafileCopy> copies;
};

TEST_F(LostPage, WithoutItsHeaderIsRefusedUntouched) {
  add_people(1, 60);
  sql("UPDATE Person SET money = 2000 WHERE name LIKE 'p1%';\nCOMMIT;");
  sql("DELETE FROM Person WHERE name LIKE 'p2%';\nINSERT INTO Person (name, money) VALUES ('new', "
      "5);\nCOMMIT;");
  struct Fill {
    const char* what;
    size_t bytes;
  };
  const Fill fills[] = {{"a page of zeros", kPageSize}, {"a header of zeros", 16}};
  for (const bool crashed : {false, true}) {
    if (crashed) {
      crash();
    } else {
      stop();
    }
    const std::map<std::string, std::string> pristine = files();
    // The record of the last commit, and the newest page of each datafile.
    const Newest first = newest_pages(copies[0]);
    const Newest second = newest_pages(copies[1]);
    std::vector<std::pair<uint32_t, uint32_t>> lost = {{1, first.page}, {2, second.page}};
    lost.push_back(first.record > second.record ? std::pair{1U, first.record_page}
                                                : std::pair{2U, second.record_page});
    for (const auto& [number, page] : lost) {
      for (const Fill& fill : fills) {
        SCOPED_TRACE(sts_format("%s, page %u of datafile %u, %s", crashed ? "crash" : "stop", page,
                                number, fill.what));
        ASSERT_NE(page, 0U);
        // A mirrored datafile loses the page in both copies.
        for (const DatafileCopy& copy : copies) {
          if (copy.number != number) continue;
          std::string bytes = pristine.at(copy.path);
          bytes.replace(page * kPageSize, fill.bytes, std::string(fill.bytes, '\0'));
          write(copy.path, bytes);
        }
        const std::map<std::string, std::string> damaged = files();
        const std::string lost = sts_msg(sts::rur::INVPAGE, page_id_make(number, page));

        const std::string refusal = home.refused("rv_server -d demo -s start");
        EXPECT_THAT(refusal, HasSubstr(lost));
        EXPECT_THAT(refusal, HasSubstr("restore the database from a backup"));
        EXPECT_THAT(refusal, Not(HasSubstr("rv_server -s fix")));

        const std::string check = home.refused("rv_server -d demo -s check");
        EXPECT_THAT(check, HasSubstr("a repair would refuse to run"));
        EXPECT_THAT(check, HasSubstr("the check has changed no file. A repair would refuse"));
        EXPECT_THAT(check, Not(HasSubstr("rv_server -s fix")));
        EXPECT_THAT(check, Not(HasSubstr("which a repair would give up")));
        if (fill.bytes == kPageSize) {
          EXPECT_THAT(check, Not(HasSubstr("the lines above name")));
        }
        EXPECT_TRUE(files() == damaged);

        const std::string fix = home.refused("rv_server -d demo -s fix");
        EXPECT_THAT(fix, HasSubstr("A lost page held slots that cannot be read"));
        EXPECT_THAT(fix, HasSubstr("has left the datafiles as they were"));
        EXPECT_TRUE(files() == damaged);
        EXPECT_FALSE(std::filesystem::exists(copies[0].path + kBeforeImageSuffix));
        const std::string log = file_text(home.path("log/demo.log"));
        EXPECT_THAT(log, ContainsRegex(sts_format("Page %08X: [0-9]+ slot\\(s\\) read, and the "
                                                  "page's own header is damaged",
                                                  page_id_make(number, page))));
      }
      for (const auto& [path, bytes] : pristine) write(path, bytes);
    }
    // Put back whole, the database holds every commit.
    start("start");
    EXPECT_EQ(number("SELECT COUNT(*) FROM Person"), 50);
    EXPECT_EQ(number("SELECT SUM(money) FROM Person"), 38 * 1000 + 11 * 2000 + 5);
  }
}

}  // namespace
}  // namespace rv::test
