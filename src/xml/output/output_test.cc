/*
 * Takes an XmlOutput through open, write, close and commit, for the file kinds and for the
 * caller's buffers. Two file tests read the result back after the commit, which is what moves the
 * draft into place. The others look at the limits: which status a write and the close give on a
 * full device, and what a buffer holds when a write is refused or makes it grow. Kinds are passed
 * as the plain numbers of XmlOutputKind.
 */
#include "xml/output/output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/scratch.h"
#include "xml/status/status.h"

namespace rv {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(XmlOutput, FormatsWithStringArgumentsOrWritesRawText) {
  test::ScratchDirectory directory;
  const std::string path = directory / "out.xml";
  XmlOutput out;
  ASSERT_EQ(Xml_OpenOutput(&out, 1, path.c_str(), 0, nullptr, nullptr), RVXML_SUCCESS);
  EXPECT_EQ(Xml_WriteOutput(&out, "<%s a=\"%s\">%s</%s>"), RVXML_SUCCESS);  // raw: no arguments
  EXPECT_EQ(Xml_WriteOutput(&out, "<%s a=\"%s\">100%%", "x", "1"), RVXML_SUCCESS);
  // The raw text is 18 bytes, with its %s left as they are, and the formatted one 13, with %%
  // written as one sign: 18 + 13 = 31.
  EXPECT_EQ(Xml_OutputPosition(&out), 31);
  EXPECT_EQ(Xml_CloseOutput(&out), RVXML_SUCCESS);
  EXPECT_EQ(Xml_CommitOutput(&out), RVXML_SUCCESS);
  EXPECT_EQ(read_file(path), "<%s a=\"%s\">%s</%s><x a=\"1\">100%");

  EXPECT_EQ(Xml_OpenOutput(&out, 1, (directory / "missing/out.xml").c_str(), 0, nullptr, nullptr),
            RVXML_SYSTEMERROR);
}

TEST(XmlOutput, ABufferedFileKeepsTheOrderOfSmallAndLargeWrites) {
  test::ScratchDirectory directory;
  const std::string path = directory / "out.xml";
  XmlOutput out;
  ASSERT_EQ(Xml_OpenOutput(&out, 2, path.c_str(), 0, nullptr, nullptr), RVXML_SUCCESS);
  // A small piece leaves 10 bytes free in the buffer, so neither the large piece nor another small
  // one fits behind it. The position must count buffered and written bytes together.
  const std::string small(XmlOutput::kFileBufferSize - 10, 'a');
  const std::string large(XmlOutput::kFileBufferSize + 1, 'b');
  std::string expected;
  for (const std::string* piece : {&small, &large, &small, &small}) {
    ASSERT_EQ(Xml_WriteRaw(&out, *piece), RVXML_SUCCESS);
    expected += *piece;
    EXPECT_EQ(Xml_OutputPosition(&out), static_cast<int64_t>(expected.size()));
  }
  ASSERT_EQ(Xml_WriteOutput(&out, "<%s/>", "end"), RVXML_SUCCESS);
  ASSERT_EQ(Xml_CloseOutput(&out), RVXML_SUCCESS);
  ASSERT_EQ(Xml_CommitOutput(&out), RVXML_SUCCESS);
  EXPECT_TRUE(read_file(path) == expected + "<end/>");
}

TEST(XmlOutput, AFullDiskFailsTheWriteOrTheClose) {
  for (const uint32_t kind : {1u, 2u}) {
    XmlOutput out;
    ASSERT_EQ(Xml_OpenOutput(&out, kind, "/dev/full", 0, nullptr, nullptr), RVXML_SUCCESS);
    RvXMLSTS status = RVXML_SUCCESS;
    // Four pieces make 1200000 bytes; the second already exceeds the 524288 of the buffer, so kind
    // 2 also meets the full device before its close.
    for (int i = 0; i < 4 && succeeded(status); ++i) {
      status = Xml_WriteRaw(&out, std::string(300000, 'x'));
    }
    const RvXMLSTS closed = Xml_CloseOutput(&out);
    EXPECT_TRUE(status == RVXML_EXPORTFILEERROR || closed == RVXML_EXPORTFILEERROR) << kind;
    // The close reports the failure even when a write has already done so.
    EXPECT_EQ(closed, RVXML_EXPORTFILEERROR) << kind;
  }
}

TEST(XmlOutput, CallerBuffersStayTerminatedAndGrowOnlyWhenAllowed) {
  char fixed[10];
  char* location = fixed;
  uint64_t size = sizeof fixed;
  XmlOutput out;
  ASSERT_EQ(Xml_OpenOutput(&out, 3, nullptr, 0, &location, &size), RVXML_SUCCESS);
  EXPECT_EQ(Xml_WriteOutput(&out, "123456789"), RVXML_SUCCESS);
  EXPECT_STREQ(fixed, "123456789");
  // Nine characters and the NUL fill the 10 bytes, so one more is refused and the text stays as it
  // was.
  EXPECT_EQ(Xml_WriteOutput(&out, "0"), RVXML_NOTENOUGHSPACE);
  EXPECT_NE(std::string(RvXMLError()).find("Buffer size for exporting an object"),
            std::string::npos);
  EXPECT_EQ(out.buffered, 9u);

  char* grown = nullptr;
  uint64_t grown_size = 0;
  ASSERT_EQ(Xml_OpenOutput(&out, 4, nullptr, 0, &grown, &grown_size), RVXML_SUCCESS);
  EXPECT_EQ(Xml_WriteOutput(&out, "<%s>", "a"), RVXML_SUCCESS);
  EXPECT_EQ(grown_size, 8192u);
  const std::string long_text(20000, 'z');
  EXPECT_EQ(Xml_WriteRaw(&out, long_text), RVXML_SUCCESS);
  // 3 + 20000 characters and the NUL.
  EXPECT_GE(grown_size, 20004u);
  EXPECT_EQ(out.buffered, 20003u);
  EXPECT_EQ(std::string(grown), "<a>" + long_text);
  EXPECT_EQ(Xml_CloseOutput(&out), RVXML_SUCCESS);
  free(grown);
}

}  // namespace
}  // namespace rv
