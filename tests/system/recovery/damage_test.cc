#include <signal.h>

#include <fstream>

#include "server/storage/page_format.h"
#include "server/storage/silo_header.h"
#include "system/recovery/demo_database.h"

namespace rv::test {
namespace {

constexpr size_t kPageSize = 8192;

class Damage : public DemoDatabase {
 protected:
  std::string datafile() const { return home.path("datafiles/primary/demo.dat"); }

  SM_SILO_WINDOW window() {
    SM_SILO_HEADER header;
    const std::string bytes = file_text(datafile()).substr(0, kSiloHeaderSize);
    EXPECT_EQ(sm_silo_parse_header(text_bytes(bytes), header), sts::OK);
    return header.extra.window;
  }

  void kill_server() {
    for (const pid_t server : home.servers()) ::kill(server, SIGKILL);
    EXPECT_TRUE(eventually([&] { return home.servers().empty(); }));
  }

  void overwrite(uint64_t offset, std::string_view bytes) {
    std::fstream file(datafile(), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
};

// Sixteen bytes of an old page go bad while the server is killed. The restart must not take them
// for a torn write: the page was written and synced long before.
TEST_F(Damage, AnOldPageDamagedAtACrashStopsTheStart) {
  add_people(1, 2000);
  const int64_t money = number("SELECT SUM(money) FROM Person");
  const size_t offset = file_text(datafile()).find(std::string(1500, 'x')) + 700;
  ASSERT_NE(offset, std::string::npos);
  const auto page = static_cast<uint32_t>(offset / kPageSize);
  EXPECT_TRUE(eventually([&] { return !window().holds(page); }));

  kill_server();
  overwrite(offset, std::string(16, '\x5a'));
  const std::string refusal = home.refused("rv_server -d demo -s start");
  const std::string log = file_text(home.path("log/demo.log"));
  EXPECT_THAT(log, HasSubstr(sts_msg(sts::rur::INVPAGE, page_id_make(1, page))));
  EXPECT_THAT(log, Not(HasSubstr("is made empty")));

  overwrite(offset, std::string(16, 'x'));
  start("start");
  EXPECT_EQ(number("SELECT SUM(money) FROM Person"), money);
}

}  // namespace
}  // namespace rv::test
