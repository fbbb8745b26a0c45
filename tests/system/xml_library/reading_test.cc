// Reading a document through the exported calls of libravonelXML.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ravonel/xml.h"

namespace {

// Writing leaves the position at the end, so without the rewind a reader would find nothing. The
// caller closes the file, which also deletes it.
FILE* file_of(const char* text) {
  FILE* file = tmpfile();
  fputs(text, file);
  rewind(file);
  return file;
}

// The text is copied before it is released with the library's own function. A null becomes
// "(null)", since a std::string must not be built from a null pointer.
std::string take(char* text) {
  const std::string copy = text ? text : "(null)";
  RvXMLMFree(text);
  return copy;
}

TEST(XmlLibrary, ReadsADocumentObjectByObject) {
  FILE* file = file_of(
      "<?xml version=\"1.0\"?>\n<?rv_xml version=\"2\" container=\"yes\"?>\n<RvContainer>\n\n"
      "<Option>\n<name>delimiter</name>\n<value>;</value>\n</Option>\n\n"
      "<Link>\n<from>Person</from>\n<Class RvRelationship=\"to\">\n<name>Company</name>\n</Class>\n"
      "</Link>\n\n</RvContainer>\n");
  XmlInputStream* stream = nullptr;
  ASSERT_EQ(RvXMLOpenInputFileStream(&stream, file), RVXML_SUCCESS);
  // 99 is not the expected answer, so a 0 proves that the call wrote it.
  uint32_t kind = 99;
  EXPECT_EQ(RvXMLInputStreamType(stream, &kind), RVXML_SUCCESS);
  EXPECT_EQ(kind, 0u);

  // An element made with new is given to RvXMLFreeObjectRep and not deleted afterwards; those on
  // the stack are not passed to it.
  RvXMLObjElement* option = new RvXMLObjElement;
  ASSERT_EQ(RvXMLNextObjectRep(stream, option), RVXML_SUCCESS) << RvXMLError();
  EXPECT_STREQ(option->name, "Option");
  EXPECT_EQ(take(option->GetElementValue("value")), ";");
  EXPECT_EQ(RvXMLFreeObjectRep(option), RVXML_SUCCESS);

  RvXMLObjElement* link = new RvXMLObjElement;
  ASSERT_EQ(RvXMLNextObjectRep(stream, link), RVXML_SUCCESS) << RvXMLError();
  ASSERT_EQ(link->numRelElements, 1u);
  EXPECT_STREQ(link->relElements[0]->relationship, "to");
  // The name stands inside the nested Class, so the lookup reaches below the direct children of
  // Link.
  EXPECT_EQ(take(link->GetElementValue("name")), "Company");
  RvXMLFreeObjectRep(link);

  RvXMLObjElement end;
  EXPECT_EQ(RvXMLNextObjectRep(stream, &end), RVXML_ENDOFSTREAM);
  EXPECT_STREQ(RvXMLError(), "-RVXML-E-ENDOFSTREAM, End of stream. All elements enumerated");
  // The stream is closed before the file it reads from, which remains the test's to close.
  EXPECT_EQ(RvXMLCloseInputStream(stream), RVXML_SUCCESS);
  fclose(file);
}

TEST(XmlLibrary, RefusesNullPointersAndDamagedDocuments) {
  EXPECT_EQ(RvXMLOpenInputFileStream(nullptr, stdin), RVXML_NULLPOINTER);
  EXPECT_EQ(RvXMLNextObjectRep(nullptr, nullptr), RVXML_NULLPOINTER);
  EXPECT_EQ(RvXMLFreeObjectRep(nullptr), RVXML_SUCCESS);
  EXPECT_EQ(RvXMLImportDTD(nullptr), RVXML_NULLPOINTER);

  XmlInputStream* stream = nullptr;
  ASSERT_EQ(RvXMLOpenInputStringStream(&stream, "<A>\n<b>caf&#233;</b>\n</A>\n"), RVXML_SUCCESS);
  RvXMLObjElement object;
  EXPECT_EQ(RvXMLNextObjectRep(stream, &object), RVXML_INVALXML);
  EXPECT_STREQ(RvXMLError(),
               "-RVXML-E-INVALXML, Invalid XML document: Parsing error around line 2");
  // A failed read leaves the element without a name, so nothing of it needs freeing.
  EXPECT_EQ(object.name, nullptr);
  RvXMLCloseInputStream(stream);

  FILE* dtd = file_of("<!DOCTYPE R [\n<!ELEMENT A (#PCDATA)>\n<!ATTLIST A v CDATA #IMPLIED>\n]>\n");
  EXPECT_EQ(RvXMLImportDTDFile(dtd), RVXML_SUCCESS) << RvXMLError();
  fclose(dtd);
}

}  // namespace
