/*
 * Runs the example program twice against one server; the second run must print the listing twice,
 * because the first run's books are still stored and the same ones are added again.
 */
#include <gtest/gtest.h>

#include "support/server.h"

namespace rv::test {
namespace {

TEST(Example, DefinesASchemaStoresBooksAndListsThem) {
  const std::string listing =
      "Jane Austen\n"
      "  1813 Pride and Prejudice\n"
      "  1815 Emma\n"
      "Mary Shelley\n"
      "  1818 Frankenstein\n";
  TestServer server;
  for (const std::string& expected : {listing, listing + listing}) {
    const ProgramResult result = server.installation().run({"rv_example_library", server.name()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, expected);
  }
}

}  // namespace
}  // namespace rv::test
