/*
 * Loads DTSoptions from small XML files, or from none, and checks which fields change and which
 * keep their defaults. An OptionsFile must live until the load call has returned, since its
 * destructor deletes the file. Several cases reuse one file for another operation or look at a
 * second parameter group, to show which groups an operation touches.
 */
#include "dts/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "dts/messages.h"

namespace rv::dts {
namespace {

// An options file holding the groups given as XML.
class OptionsFile {
 public:
  // mkstemp replaces the six X's in `name`, so it must be a writable array. The descriptor only
  // serves to create the file; the stream that writes it is a temporary, closed at the end of its
  // statement, so the text is complete before a test reads it.
  explicit OptionsFile(const std::string& groups) {
    char name[] = "/tmp/dts-options-XXXXXX";
    const int descriptor = mkstemp(name);
    close(descriptor);
    path_ = name;
    std::ofstream(path_) << "<?xml version=\"1.0\"?>\n<Options>\n" << groups << "</Options>\n";
  }
  ~OptionsFile() { std::remove(path_.c_str()); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

TEST(DtsOptions, ReadsTheGroupsOfTheOperation) {
  const OptionsFile file(
      "<DTSconnection><transportBufferSize>256</transportBufferSize>"
      "<objectsPerTransaction>100001</objectsPerTransaction>"
      "<memoryTransport>no</memoryTransport></DTSconnection>\n"
      "<DTSimport><fieldDelimiter>;</fieldDelimiter><dateOrder>dmy</dateOrder>"
      "<decimalSymbol>,</decimalSymbol><className>Other</className>"
      "<fieldName>no</fieldName><dateDelimiter>/</dateDelimiter></DTSimport>\n"
      "<DTSexport><fieldDelimiter>{tab}</fieldDelimiter></DTSexport>\n");
  DTSoptions options;
  options.import.className = "Person";
  ASSERT_EQ(options.LoadImportOptions(file.path(), "dir/Person.csv"), kSuccess)
      << dts_message_text();
  EXPECT_EQ(options.import.fieldDelimiter, ';');
  EXPECT_EQ(options.import.dateOrder, DateOrder::kDMY);
  EXPECT_EQ(options.import.dateDelimiter, '/');
  EXPECT_EQ(options.import.decimalSymbol, ',');
  EXPECT_FALSE(options.import.fieldName);
  EXPECT_EQ(*options.import.className, "Person");  // the command line's class stays
  EXPECT_EQ(options.import.transportBufferSize, 256);
  EXPECT_EQ(options.export_.transportBufferSize, 256);
  // The file asks for 100001, yet the default of 5120 remains: the value is not taken over.
  EXPECT_EQ(options.import.objectsPerTransaction, 5120);
  EXPECT_FALSE(options.import.memoryTransport);
  EXPECT_EQ(options.export_.fieldDelimiter, ',');  // another operation's group
}

TEST(DtsOptions, NamesTheClassAfterTheFileAndQuotesIt) {
  DTSoptions options;
  ASSERT_EQ(options.LoadImportOptions(nullptr, "data/Person.csv"), kSuccess);
  EXPECT_EQ(*options.import.className, "Person");
  DTSoptions no_dot;
  ASSERT_EQ(no_dot.LoadImportOptions(nullptr, "Person"), kSuccess);
  // Without a dot in the file name no class is derived, and the load still succeeds.
  EXPECT_FALSE(no_dot.import.className);

  DTSoptions exported;
  // With neither a class nor a statement there is nothing to select, so the load is refused.
  EXPECT_EQ(exported.LoadExportOptions(nullptr), kInvalidContent);
  exported.export_.className = "ns.Odd\"Name";
  ASSERT_EQ(exported.LoadExportOptions(nullptr), kSuccess);
  EXPECT_EQ(*exported.export_.selectStatement, "SELECT * FROM \"ns\".\"Odd\"\"Name\"");
}

TEST(DtsOptions, EmptyNullSymbolAndParseOnlyTakeEffect) {
  const OptionsFile file(
      "<DTSconnection><parseOnly>yes</parseOnly></DTSconnection>"
      "<DTSexport><nullSymbol></nullSymbol><fieldName>no</fieldName>"
      "<selectStatement>SELECT 1</selectStatement></DTSexport>\n");
  DTSoptions options;
  ASSERT_EQ(options.LoadExportOptions(file.path()), kSuccess) << dts_message_text();
  EXPECT_EQ(options.export_.nullSymbol, NullSymbol::kEmpty);
  EXPECT_FALSE(options.export_.fieldName);
  // The same file read for a link: parseOnly must turn off loading both for the link step and for
  // its intermediate files.
  DTSoptions link;
  ASSERT_EQ(link.LoadLinkOptions(file.path()), kSuccess);
  EXPECT_FALSE(link.link.load);
  EXPECT_FALSE(link.link.csv.load);
}

TEST(DtsOptions, RefusesBadFilesFormatsAndQuotas) {
  DTSoptions options;
  EXPECT_EQ(options.ReadOptionsFile("/nonexistent/options.xml", Operation::kImport), kFileError);
  const OptionsFile damaged("<DTSimport><fieldName>no</DTSimport>");
  EXPECT_EQ(options.ReadOptionsFile(damaged.path(), Operation::kImport), kInvalidContent);

  // A sound format needs a field marker: img_{RowId}.jpg splits into the literal img_, the field
  // RowId and the literal .jpg, which makes 3 parts, while img.jpg has no marker and is refused.
  struct Case {
    const char* format;
    int status;
    int parts;
  } cases[] = {
      {"img_{RowId}.jpg", kSuccess, 3}, {"img.jpg", kFileError, 0}, {"a{b{c}}", kFileError, 0},
      {"a}b", kFileError, 0},           {"a{}b", kFileError, 0},    {"a{b", kFileError, 0},
  };
  for (const Case& c : cases) {
    DTScolumnFile file{"photo", {}, c.format, {}};
    EXPECT_EQ(ParseFilenameFormat(file), c.status) << c.format;
    if (c.status == kSuccess) {
      EXPECT_EQ(file.parts.size(), static_cast<size_t>(c.parts));
    }
  }
  DTScolumnFile nested{"photo", {}, "a{b{c}}", {}};
  ParseFilenameFormat(nested);
  // Positions count from 1: in a{b{c}} the second opening brace is the fourth character.
  EXPECT_NE(std::string(dts_message_text()).find("embedded field marker at postion 4"),
            std::string::npos);

  std::string many;
  // Runs from c0 to c64, which is 65 columns and one more than kMaxColumnFiles; the first 64 stay
  // in the list after the refusal.
  for (int i = 0; i <= 64; ++i) many += "<columnToFile>c" + std::to_string(i) + "</columnToFile>";
  const OptionsFile quota("<DTSexport>" + many + "</DTSexport>");
  DTSoptions full;
  EXPECT_EQ(full.ReadOptionsFile(quota.path(), Operation::kExport), kQuotaExceeded);
  EXPECT_EQ(full.export_.columnsToFile.size(), 64u);
}

}  // namespace
}  // namespace rv::dts
