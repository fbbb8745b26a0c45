#include "xml/status/status.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace rv {
namespace {

TEST(XmlStatus, CodesFollowTheTable) {
  EXPECT_EQ(RVXML_SUCCESS, 0x08F08009u);
  EXPECT_EQ(RVXML_ENDOFSTREAM, 0x08F0801Au);
  EXPECT_EQ(RVXML_INVALXML, 0x08F08052u);
  EXPECT_EQ(RVXML_RAVONEL_ERROR, 0x08F0806Au);
  EXPECT_EQ(RVXML_XSRPNODATA, 0x08F080E2u);
  EXPECT_EQ(RVXML_FATAL, 0x08F08122u);
}

TEST(XmlStatus, EachThreadHasItsOwnMessage) {
  std::thread([] {
    EXPECT_STREQ(RvXMLError(), "");
    EXPECT_EQ(RvXMLRAVONELError(), 0u);
  }).join();
  std::thread([] {
    EXPECT_EQ(RvXMLSignal(RVXML_INVALXML, 1, 12), RVXML_INVALXML);
    EXPECT_STREQ(RvXMLError(),
                 "-RVXML-E-INVALXML, Invalid XML document: Parsing error around line 12");
    Xml_FreeThreadErrorContext();
    EXPECT_STREQ(RvXMLError(), "");
  }).join();
}

TEST(XmlStatus, ArgumentsFillTheMessageOnlyWhenAsked) {
  RvXMLSignal(RVXML_MEDIAIMPFAIL, 2, "a.img", "No such file");
  EXPECT_STREQ(RvXMLError(), "-RVXML-E-MEDIAIMPFAIL, Unable to import file a.img: No such file");
  RvXMLSignal(RVXML_MEDIAIMPFAIL, 0, "a.img", "ignored");
  const std::string unfilled = RvXMLError();
  RvXMLSignal(RVXML_MEDIAIMPFAIL);
  EXPECT_EQ(unfilled, RvXMLError());
  EXPECT_EQ(unfilled, "-RVXML-E-MEDIAIMPFAIL, Unable to import file : ");
  RvXMLSignal(RVXML_SUCCESS);
  EXPECT_STREQ(RvXMLError(), "-RVXML-Ne-SUCCESS, ");
  RvXMLSignal(RVXML_ERROR, 1, std::string(2000, 'x').c_str());
  EXPECT_EQ(strlen(RvXMLError()), kMaxMessageLength);
}

TEST(XmlStatus, ClientStatusesSucceedOnlyAsSuccess) {
  EXPECT_EQ(RvXMLMFree(strdup("text")), RVXML_SUCCESS);
  EXPECT_EQ(RvXMLMFree(nullptr), RVXML_SUCCESS);

  const sts_status odd_but_not_success = RAVONEL_SUCCESS + 8;
  EXPECT_EQ(Xml_CheckStatus(RAVONEL_SUCCESS, nullptr, nullptr, 0, 1), 1);
  EXPECT_EQ(Xml_CheckStatus(odd_but_not_success, nullptr, nullptr, 0, 1), 0);
  EXPECT_EQ(Xml_CheckXmlStatus(RVXML_SUCCESS, nullptr, nullptr, 0, 1), 1);
  EXPECT_EQ(Xml_CheckXmlStatus(RVXML_INVALXML, nullptr, nullptr, 0, 1), 0);

  EXPECT_EQ(Xml_SetClientStatus(RAVONEL_NOSUCHCLASS), RVXML_RAVONEL_ERROR);
  EXPECT_EQ(RvXMLRAVONELError(), RAVONEL_NOSUCHCLASS);
  XmlErrorContext copy;
  Xml_CopyErrorContext(copy);
  EXPECT_EQ(copy.clientStatus, RAVONEL_NOSUCHCLASS);
  EXPECT_EQ(copy.message, RvXMLError());

  testing::internal::CaptureStderr();
  Xml_CheckXmlStatus(RVXML_RAVONEL_ERROR, nullptr, "loader.cc", 7, 2);
  Xml_CheckXmlStatus(RVXML_INVALXML, nullptr, nullptr, 0, 1);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(printed.starts_with("Ravonel Error: ")) << printed;
  EXPECT_TRUE(printed.ends_with("\tin file loader.cc around line 7\n")) << printed;
}

}  // namespace
}  // namespace rv
