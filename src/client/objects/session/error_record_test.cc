/*
 * Checks that a status foreign to the client is reported as SYSTEMERROR without losing its code or
 * its own message. The first test runs through the status tables, which are expanded here into
 * rows by macros; the second takes a status that has no row.
 */
#include "client/objects/session/error_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rv {
namespace {

struct TableStatus {
  sts_status status;
  const char* name;
  const char* text;
};

// Every status of every facility but the client's own, as its table gives it.
std::vector<TableStatus> foreign_statuses() {
  std::vector<TableStatus> statuses;
  uint32_t facility = 0;
  // Captures `facility` by reference, so a row gets the number set by the last RV_FACILITY before
  // it.
  const auto add = [&](uint32_t number, Severity severity, const char* name, const char* text) {
    statuses.push_back({make_status(facility, number, severity), name, text});
  };
#define RV_FACILITY(number) facility = number;
#define RV_STATUS(number, severity, name, text) add(number, Severity::severity, #name, text);
#include "runtime/statuses/adm.def"
#include "runtime/statuses/cfg.def"
#include "runtime/statuses/dozi.def"
#include "runtime/statuses/mir.def"
#include "runtime/statuses/net.def"
#include "runtime/statuses/pm.def"
#include "runtime/statuses/pmadm.def"
#include "runtime/statuses/portmon.def"
#include "runtime/statuses/rpc.def"
#include "runtime/statuses/rur.def"
#include "runtime/statuses/rvs.def"
#include "runtime/statuses/rvsmon.def"
#include "runtime/statuses/rvx.def"
#include "runtime/statuses/ss.def"
#undef RV_STATUS
#undef RV_FACILITY
  return statuses;
}

// A failure that the client has no name for keeps its code and says what it is in its own words.
TEST(SystemError, EveryStatusOfAnotherFacilityPrintsItsOwnText) {
  const std::vector<TableStatus> statuses = foreign_statuses();
  // Keeps the loop below from passing on an empty or badly shortened list.
  ASSERT_GT(statuses.size(), 400u);
  for (const TableStatus& row : statuses) {
    RvErrorRecord record;
    EXPECT_EQ(RvMakeSystemError(&record, row.status), sts::SYSTEMERROR);
    const std::string text = record.text;
    // Position 0 means that the line opens with the SYSTEMERROR message and its code; the status's
    // own text follows.
    EXPECT_EQ(text.find(sts_msg(sts::SYSTEMERROR, row.status)), 0u) << text;
    EXPECT_NE(text.find("-" + std::string(row.name) + ", "), std::string::npos) << text;
    // Placeholders are filled in or altered in the output, so only the words before the first '%'
    // are compared: "Object %s is gone" would give "Object ". Without a '%', find() returns npos
    // and substr() keeps the whole text.
    const std::string words = std::string(row.text).substr(0, std::string(row.text).find('%'));
    EXPECT_NE(text.find(words), std::string::npos) << text;
  }
}

TEST(SystemError, AStatusThatNoTableHasKeepsItsCode) {
  RvErrorRecord record;
  const sts_status unknown = make_status(0x7ff, 4000, Severity::E);
  EXPECT_EQ(RvMakeSystemError(&record, unknown), sts::SYSTEMERROR);
  // Full equality shows that nothing is appended when there is no message to add.
  EXPECT_EQ(std::string(record.text), sts_msg(sts::SYSTEMERROR, unknown));
}

}  // namespace
}  // namespace rv
