/*
 * Checks how the schema generators map names, write stubs, merge stubs that already exist and
 * report failures. Some tests ask a generator directly for a name, a path or a banner. The others
 * write a small schema, parse it, call Generate(), which gives 1 on success and 0 on failure, and
 * then compare the files in the output directory and the text of the session's log. A second run
 * over the same directory meets the files of the first and so takes the merge path. Tables of
 * cases empty that directory before each case, since leftover stubs would change the outcome.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "sdl/generators/cxx_generator.h"
#include "sdl/generators/eiffel_generator.h"
#include "sdl/generators/eiffel_types.h"
#include "sdl/generators/generator_fixture.h"
#include "sdl/generators/java_generator.h"
#include "sdl/generators/objc_generator.h"
#include "sdl/generators/php_generator.h"
#include "sdl/generators/py_generator.h"
#include "sdl/model/elements.h"
#include "support/process.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

// Gives the naming and path code of OdlGenerator a concrete class without any language's own
// rules, so what the tests see is the base behaviour. Generate() reports success and writes
// nothing.
class Bare : public OdlGenerator {
 public:
  using OdlGenerator::OdlGenerator;
  uint32_t Generate() override { return 1; }
};

TEST_F(Generators, NamesMapIntoTheLanguage) {
  // The second argument is the schema namespace to cut, the third the language namespace to put in
  // its place. Here only the cut applies, so "app.model.Person" leaves "model.Person".
  const Bare plain(context_, "app", std::nullopt, out_, false);
  EXPECT_EQ(plain.LanguageClassName("app.model.Person", "."), "model.Person");
  // The separator replaces the dots that remain after the cut, so the same name can serve as a
  // qualified name or as a flat identifier.
  EXPECT_EQ(plain.LanguageClassName("app.model.Person", "_"), "model_Person");
  // Only a leading namespace and its dot are cut.
  EXPECT_EQ(plain.LanguageClassName("myapp.Item", "."), "myapp.Item");
  // The name starts with the letters "app" but no dot follows them. A plain prefix comparison
  // would wrongly cut into the word.
  EXPECT_EQ(plain.LanguageClassName("application.Item", "."), "application.Item");
  // A class outside any namespace gives no value, which callers can tell from a name. The C++
  // generator answers the same question with an empty string, as checked further down.
  EXPECT_EQ(plain.LanguageNamespaceName("Person", "."), std::nullopt);
  // The directory follows the mapped namespace, not the schema's: "app" is cut, "model" becomes a
  // subdirectory, and a class with nothing left before its name lies in the output directory
  // itself.
  EXPECT_EQ(plain.ClassDirectory("app.model.Person"), out_ + "/model");
  EXPECT_EQ(plain.ClassDirectory("app.Person"), out_);

  // With both options the cut comes first and the new prefix after it: "app.model.Person" becomes
  // "model.Person", then "com.acme.model.Person". Each part of the resulting package is one
  // directory level.
  const Bare mapped(context_, "app", "com.acme", out_, false);
  EXPECT_EQ(mapped.LanguageClassName("app.model.Person", "."), "com.acme.model.Person");
  EXPECT_EQ(mapped.LanguageNamespaceName("app.model.Person", "."), "com.acme.model");
  EXPECT_EQ(mapped.ClassDirectory("app.model.Person"), out_ + "/com/acme/model");

  // An output directory of "." comes back as the full path of the working directory, not as a dot.
  const Bare here(context_, std::nullopt, std::nullopt, ".", false);
  EXPECT_EQ(here.ClassDirectory("Person"), fs::current_path().string());
  // The limit counts the characters of the class name alone. The namespace "a." is dropped first,
  // "VeryLongName" is cut to 4 characters, and the extension is added after the cut.
  EXPECT_EQ(OdlGenerator::TruncatedFileName("a.VeryLongName", ".java", 4), "Very.java");
  EXPECT_EQ(OdlGenerator::LowerFirst("Name"), "name");
  EXPECT_EQ(OdlGenerator::UpperFirst("name"), "Name");

  // Set after the generator was made, so the path must be worked out from the session when it is
  // asked for. The directory and the last extension go: "app.v2.odl" leaves "app.v2", to which
  // "SchemaMap.txt" is added.
  session_.schemaFile = "/schemas/app.v2.odl";
  EXPECT_EQ(plain.SchemaMapPath(), out_ + "/app.v2SchemaMap.txt");

  // Schema names keep their dots on the way in; "::" appears only in the result. The module
  // "model" is replaced by "app", while an inner module such as "x" stays.
  const CXXGenerator cxx(context_, "model", "app", out_, false);
  EXPECT_EQ(cxx.LanguageClassName("model.Person", "::"), "app::Person");
  EXPECT_EQ(cxx.LanguageNamespaceName("model.Person", "::"), "app");
  EXPECT_EQ(cxx.LanguageClassName("model.x.Person", "::"), "app::x::Person");
  const CXXGenerator bare_cxx(context_, std::nullopt, std::nullopt, out_, false);
  EXPECT_EQ(bare_cxx.LanguageNamespaceName("Person", "::"), "");
  // Each level gets its own namespace keyword, and only the innermost brace stands on a line of
  // its own. CloseNamespace must give one brace for each level, two for "a::b".
  EXPECT_EQ(bare_cxx.OpenNamespace("a::b"),
            "/* namespace a::b */\nnamespace a { namespace b\n{\n\n");
  EXPECT_EQ(bare_cxx.CloseNamespace("a::b"), "/* namespace a::b */\n} }\n\n");
}

TEST_F(Generators, IdentifiersAreChecked) {
  Bare generator(context_, std::nullopt, std::nullopt, out_, false);
  // An underscore may come first, and digits may follow once the first character is accepted.
  EXPECT_TRUE(generator.CheckIdentifier("_Person2"));
  EXPECT_FALSE(generator.CheckIdentifier("2Person"));
  EXPECT_FALSE(generator.CheckIdentifier("ab-c"));
  EXPECT_THAT(log_text(), HasSubstr("ERROR: First char of name \"2Person\" should be alphabetic "
                                    "or a '_'\n"));
  // Positions in the message count from 1: the hyphen of "ab-c" has index 2 and is reported as 3.
  EXPECT_THAT(log_text(),
              HasSubstr("ERROR: 3th char of name \"ab-c\" should be alphanumeric or a '_'\n"));
}

// Without a directory for each module, both classes map to the same Person.h. Writing both would
// let the second overwrite the first, so the run has to fail.
TEST_F(Generators, TwoClassesOfOneFileFailTheSecond) {
  parse(
      "module a { interface Person : persistent {}; };\n"
      "module b { interface Person : persistent {}; };\n");
  CXXGenerator generator(context_, std::nullopt, std::nullopt, out_, false);
  EXPECT_EQ(generator.Generate(), 0u);
  EXPECT_THAT(log_text(), HasSubstr("ERROR: Generation of class 'b.Person' failed: its stub file "
                                    "" +
                                    out("Person.h") + " would be that of class 'a.Person'"));
  // The first class leaves no header either, so a clash does not end with the stubs of one class
  // standing in for both.
  EXPECT_FALSE(std::filesystem::exists(out("Person.h")));
}

// A class with only some of its stub files is neither new nor ready for a merge. The generator
// refuses it and neither changes the file that is there nor creates the missing ones.
TEST_F(Generators, StubFilesMissingTouchesNothing) {
  parse("interface Person : persistent { attribute Long age; };\n");
  const auto cxx = [&]() -> std::unique_ptr<OdlGenerator> {
    return std::make_unique<CXXGenerator>(context_, std::nullopt, std::nullopt, out_, false);
  };
  const auto objc = [&]() -> std::unique_ptr<OdlGenerator> {
    return std::make_unique<ObjectiveCGenerator>(context_, std::nullopt, std::nullopt, out_, false);
  };
  // C++ writes three aggregate files and Objective-C two, which with the one user file makes 4 and
  // 3. A higher count would mean that a missing stub had been created.
  struct Case {
    const char* present;
    long files;  // the aggregate files and the user's one
    std::function<std::unique_ptr<OdlGenerator>()> make;
  } cases[] = {
      {"Person.h", 4, cxx}, {"Person.hpp", 4, cxx}, {"Person.h", 3, objc}, {"Person.m", 3, objc}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.present);
    // A stub left by the previous case could complete the set of files and turn the expected
    // failure into a merge.
    fs::remove_all(out_);
    fs::create_directory(out_);
    std::ofstream(out(c.present)) << "// mine\n";
    // The factory builds a new generator for this case, so nothing held by an earlier one can
    // affect the result.
    EXPECT_EQ(c.make()->Generate(), 0u);
    EXPECT_EQ(test::file_text(out(c.present)), "// mine\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(out_), fs::directory_iterator()), c.files);
  }
  EXPECT_THAT(log_text(),
              HasSubstr("ERROR: Generation of class 'Person' failed: Stub files missing\n"));
}

TEST_F(Generators, CxxMergeKeepsCarriageReturnsOfTheUser) {
  parse("interface Person : persistent { attribute Long age; };\n");
  {
    CXXGenerator generator(context_, std::nullopt, std::nullopt, out_, false);
    ASSERT_EQ(generator.Generate(), 1u);
  }
  std::string text = test::file_text(out("Person.hpp"));
  std::string crlf;
  // Turns each line end of the generated file into a carriage return and line feed, as an editor
  // set to such line ends would save it.
  for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  crlf += "int mine;\r\n";
  // Binary mode keeps the bytes as built. Text mode could expand the line feeds again on Windows,
  // and the comparison with the backup would no longer hold.
  std::ofstream(out("Person.hpp"), std::ios::binary) << crlf;
  CXXGenerator again(context_, std::nullopt, std::nullopt, out_, false);
  ASSERT_EQ(again.Generate(), 1u) << log_text();
  const std::string merged = test::file_text(out("Person.hpp"));
  // This line lies outside the text that the merge writes anew, so it keeps its carriage return.
  // The end mark checked next is rewritten with a bare line feed, and the merged file therefore
  // holds both kinds of line end.
  EXPECT_THAT(merged, HasSubstr("#define Person_HPP 1\r\n"));
  EXPECT_THAT(merged, HasSubstr("// END of Ravonel SDL Generated Code\n"));
  EXPECT_THAT(merged, HasSubstr("int mine;\r\n"));
  // The backup takes the file's name with "_1" added and holds its exact bytes from before the
  // merge.
  EXPECT_EQ(test::file_text(out("Person.hpp_1")), crlf);
}

TEST_F(Generators, AMergeWhoseBackupCannotBeMadeFailsTheClassAndKeepsItsFiles) {
  parse("interface Person : persistent { attribute Long age; };\n");
  const auto merged_backup = [&](const char* file) {
    return "ERROR: Unable to rename " + out(file) + " to " + out(file) + "_1\n";
  };
  struct Case {
    const char* last;  // the class's last file, whose backup is taken by a directory
    std::function<std::unique_ptr<OdlGenerator>()> make;
    // The text the log must hold: for C++ and Objective-C the failure of the class, for Java, PHP
    // and Python the rename that could not be done.
    std::string said;
  } cases[] = {
      {"Person.cpp",
       [&] {
         return std::make_unique<CXXGenerator>(context_, std::nullopt, std::nullopt, out_, false);
       },
       "ERROR: Generation of class 'Person' failed\n"},
      {"Person.m",
       [&] {
         return std::make_unique<ObjectiveCGenerator>(context_, std::nullopt, std::nullopt, out_,
                                                      false);
       },
       "ERROR: Generation of class 'Person' failed\n"},
      {"Person.java",
       [&] {
         return std::make_unique<JavaGenerator>(context_, std::nullopt, std::nullopt, out_, false);
       },
       merged_backup("Person.java")},
      {"Person.php",
       [&] {
         return std::make_unique<PhpGenerator>(context_, std::nullopt, std::nullopt, out_, false);
       },
       merged_backup("Person.php")},
      {"Person.py",
       [&] {
         return std::make_unique<PyGenerator>(context_, std::nullopt, std::nullopt, out_, false);
       },
       merged_backup("Person.py")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last);
    fs::remove_all(out_);
    fs::create_directory(out_);
    // The first run finds an empty directory and creates the stubs, which gives the second run
    // something to merge.
    ASSERT_EQ(c.make()->Generate(), 1u) << log_text();
    std::map<std::string, std::string> before;
    for (const auto& entry : fs::directory_iterator(out_)) {
      const std::string name = entry.path().filename().string();
      // The dot in the prefix picks the class's own stubs and leaves out the aggregate files,
      // which are not part of the comparison below.
      if (name.starts_with("Person.")) before[name] = test::file_text(entry.path().string());
    }
    // A directory with something in it stands where the backup should go, so the stub cannot be
    // renamed to that path.
    fs::create_directories(out(std::string(c.last) + "_1/taken"));
    EXPECT_EQ(c.make()->Generate(), 0u);
    EXPECT_THAT(log_text(), HasSubstr(c.said));
    // Includes the files that come before the blocked one. For C++ the backups of Person.h and
    // Person.hpp are not blocked, yet both must still hold their old text when Person.cpp fails.
    for (const auto& [name, text] : before) EXPECT_EQ(test::file_text(out(name)), text) << name;
  }
}

TEST_F(Generators, CxxClassesLieInTheLanguageNamespace) {
  parse("module model { interface Person : persistent { attribute Long age; }; };\n");
  {
    CXXGenerator generator(context_, "model", "app", out_, false);
    ASSERT_EQ(generator.Generate(), 1u) << log_text();
  }
  EXPECT_THAT(test::file_text(out("Person.h")),
              HasSubstr("/* namespace app */\nnamespace app\n{\n\n\nusing namespace ravonel;\n"));
  const std::string statics = test::file_text(out("Person.cpp"));
  // The factory takes the namespace and the class name as separate strings, whereas the loader
  // takes the joined name. Both use the language namespace "app", not the schema's "model".
  EXPECT_THAT(statics, HasSubstr("RvFactory Person::fac(\"app\", \"Person\", Person::facCtor);\n"));
  EXPECT_THAT(statics, HasSubstr("new RvClass::Loader(\"app::Person\"));\n"));
  EXPECT_THAT(statics, HasSubstr("/* namespace app */\n}\n\n"));
  // Because the two namespaces differ, the log tells the user which factory to register, with the
  // language namespace first and the schema namespace second.
  EXPECT_THAT(log_text(), HasSubstr("new RvDynamicObjectFactory(\"app\",\"model\"))\n"));

  fs::remove_all(out_);
  fs::create_directory(out_);
  // Drops the note of the first run, so that the check for an empty log at the end sees the second
  // run alone.
  std::ofstream(*session_.log.logFile, std::ios::trunc).flush();
  CXXGenerator plain(context_, std::nullopt, std::nullopt, out_, false);
  ASSERT_EQ(plain.Generate(), 1u) << log_text();
  // Without the options the schema's modules are the namespaces, and no note is due.
  EXPECT_THAT(test::file_text(out("Person.h")), HasSubstr("\nnamespace model\n{\n"));
  EXPECT_THAT(test::file_text(out("Person.cpp")),
              HasSubstr("new RvClass::Loader(\"model::Person\")"));
  EXPECT_EQ(log_text(), "");
}

TEST_F(Generators, PhpAndObjectiveCNamesMapIntoTheirLanguages) {
  const PhpGenerator php(context_, "app", std::nullopt, out_, false);
  // A PHP class name starts with a backslash, which makes it fully qualified, while a namespace
  // name has none, as a namespace declaration allows no leading one.
  EXPECT_EQ(php.LanguageClassName("app.model.Person", "\\"), "\\model\\Person");
  EXPECT_EQ(php.LanguageNamespaceName("app.model.Person", "\\"), "model");
  EXPECT_EQ(php.LanguageNamespaceName("app.Person", "\\"), std::nullopt);
  // The option already starts with a backslash. It must not be doubled in the class name, and it
  // must be removed from the namespace name.
  const PhpGenerator rooted(context_, std::nullopt, "\\acme", out_, false);
  EXPECT_EQ(rooted.LanguageClassName("app.Person", "\\"), "\\acme\\app\\Person");
  EXPECT_EQ(rooted.LanguageNamespaceName("app.Person", "\\"), "acme\\app");

  const ObjectiveCGenerator objc(context_, std::nullopt, "com.shop", out_, false);
  // Objective-C names keep their dots even when another separator is asked for.
  EXPECT_EQ(objc.LanguageClassName("model.Item", "::"), "com.shop.model.Item");
  EXPECT_EQ(objc.LanguageNamespaceName("model.Item", "."), "com.shop.model");
  EXPECT_EQ(objc.LanguageNamespaceName("Item", "."), "com.shop");
  // Takes the class name and works out the mapped namespace itself, unlike the C++ call above,
  // which is given the namespace. The three levels com, shop and model need three @end marks to
  // close.
  EXPECT_EQ(
      objc.OpenNamespace("model.Item"),
      "/* namespace com.shop.model */\n@namespace com  @namespace shop  @namespace model\n\n\n");
  EXPECT_EQ(objc.CloseNamespace("model.Item"),
            "/* namespace com.shop.model */\n@end @end @end\n\n");
  const ObjectiveCGenerator bare(context_, std::nullopt, std::nullopt, out_, false);
  EXPECT_EQ(bare.LanguageNamespaceName("Item", "."), "");
}

TEST_F(Generators, AggregateFilesThatCannotBeWrittenStopTheRunBeforeAnyClass) {
  parse("interface Person : persistent { attribute Long age; };\n");
  struct Case {
    const char* blocked;  // an aggregate file's path, taken by a directory
    std::function<std::unique_ptr<OdlGenerator>()> make;
  } cases[] = {
      {"schema.hpp",
       [&] {
         return std::make_unique<CXXGenerator>(context_, std::nullopt, std::nullopt, out_, false);
       }},
      {"schema.m",
       [&] {
         return std::make_unique<ObjectiveCGenerator>(context_, std::nullopt, std::nullopt, out_,
                                                      false);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocked);
    fs::remove_all(out_);
    // Creates the output directory again and, in the same call, a directory at the aggregate
    // file's path, so that opening the file for writing fails.
    fs::create_directories(out(c.blocked));
    EXPECT_EQ(c.make()->Generate(), 0u);
    // One list serves both languages. It includes the stubs of each, since a class written before
    // the failure would leave files that no aggregate file names.
    for (const char* made : {"Person.h", "Person.hpp", "Person.cpp", "Person.m"}) {
      EXPECT_FALSE(fs::exists(out(made))) << made;
    }
  }
}

TEST_F(Generators, ObjectiveCNamesItsAggregateFilesAfterTheSchemaFile) {
  // Only the last extension is cut, so "shop.rel2.odl" keeps its inner dot. In ".shop" the only
  // dot comes first and belongs to the name, so nothing is cut.
  const struct {
    const char* schema;
    const char* base;
  } cases[] = {{"shop.rel2.odl", "shop.rel2"}, {".shop", ".shop"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schema);
    fs::remove_all(out_);
    fs::create_directory(out_);
    // Both schemas declare Item, so each case parses into a context of its own instead of the
    // fixture's, which would still hold the first Item.
    OdlParseContext context(session_);
    const std::string path = scratch_ / c.schema;
    std::ofstream(path) << "interface Item : persistent { attribute Long id; };\n";
    session_.schemaFile = session_.log.inputFile = path;
    ASSERT_EQ(odl_parse_file(context), 1) << log_text();
    ObjectiveCGenerator generator(context, std::nullopt, std::nullopt, out_, false);
    ASSERT_EQ(generator.Generate(), 1u) << log_text();
    EXPECT_THAT(test::file_text(out(std::string(c.base) + ".h")),
                HasSubstr(std::string("#endif /* _") + c.base + "_H */\n"));
    EXPECT_THAT(test::file_text(out(std::string(c.base) + ".m")),
                HasSubstr("#include \"Item.m\"\n"));
  }
}

TEST_F(Generators, ObjectiveCCutsLongClassNamesToTheirFileNames) {
  // Both names are six characters longer than the 64 that a file name keeps. Different letters
  // keep the cut names apart; otherwise the two classes would share their files.
  const std::string base(70, 'B'), derived(70, 'D');
  parse("interface " + base + " : persistent { attribute Long age; };\ninterface " + derived +
        " : " + base + " : persistent { attribute Long id; };\n");
  ObjectiveCGenerator generator(context_, std::nullopt, std::nullopt, out_, false);
  EXPECT_EQ(generator.Generate(), 1u) << log_text();
  const std::string base_stem(64, 'B'), derived_stem(64, 'D');
  EXPECT_THAT(log_text(), HasSubstr("WARNING: the filenames " + derived_stem +
                                    "[.m,.h] do not match the class name of 70 characters.\n"));
  // The class keeps its name; the imports name the files.
  const std::string header = test::file_text(out(derived_stem + ".h"));
  // The import must use the cut name of the superclass's file. The full name of 70 characters
  // would point to a header that does not exist.
  EXPECT_THAT(header, HasSubstr("#import \"" + base_stem + ".h\"\n"));
  EXPECT_THAT(header, HasSubstr("@interface " + derived + " :  " + base + "\n"));
  EXPECT_THAT(test::file_text(out(derived_stem + ".m")),
              HasSubstr("#import \"" + derived_stem + ".h\"\n"));
}

TEST_F(Generators, TheCxxBannerAndTypeConstantsFollowTheTables) {
  EXPECT_STREQ(odl_type_constant(kOdlChar, false), "RV_STRING");
  EXPECT_STREQ(odl_type_constant(kOdlTime, true), "RV_TIMESTAMP");
  // Text, a named type and a missing type have no constant of their own here and fall back to
  // RV_ANY.
  EXPECT_STREQ(odl_type_constant(kOdlText, false), "RV_ANY");
  EXPECT_STREQ(odl_type_constant(kOdlNamed, true), "RV_ANY");
  EXPECT_STREQ(odl_type_constant(std::nullopt, true), "RV_ANY");
  const std::string banner = OdlGenerator::Banner(0);
  // The date itself is left out of the comparison; only the text before it and the end of the
  // banner are fixed.
  EXPECT_TRUE(
      banner.starts_with("/*\n * Generated with Ravonel Schema Definition Language 9.1.11\n"
                         " * Generation Date: "));
  EXPECT_TRUE(banner.ends_with("\n */\n\n"));
}

TEST_F(Generators, EiffelWordsOfEachValueType) {
  struct Case {
    // A type paired with the null type counts as that type alone, whichever comes first; the first
    // two cases differ only in this order. Two types without a null give the unsupported text
    // instead.
    std::vector<std::pair<uint32_t, int32_t>> types;  // kind and collection
    uint32_t encoding;
    const char* type;
    // This and the next three words are feature names that the generated code calls, so they are
    // compared letter for letter, case included.
    const char* proxy_getter;
    const char* proxy_setter;
    const char* storable_getter;
    const char* storable_setter;
    // One default serves proxy and storable classes, so the call takes no mode. Strings and arrays
    // default to Void, while the Short and Long scalars name a constant.
    const char* default_value;
  } cases[] = {
      {{{kOdlString, kOdlScalar}, {kOdlNull, kOdlScalar}},
       kOdlPlain,
       "STRING",
       "get_string",
       "set_string",
       "rv_get_string_by_position",
       "rv_set_string",
       "Void"},
      {{{kOdlNull, kOdlScalar}, {kOdlString, kOdlScalar}},
       kOdlPlain,
       "STRING",
       "get_string",
       "set_string",
       "rv_get_string_by_position",
       "rv_set_string",
       "Void"},
      {{{kOdlFloat, kOdlArray}},
       kOdlPlain,
       "ARRAY [REAL]",
       "get_floats",
       "set_floats",
       "rv_get_real_array_by_position",
       "rv_set_real_array",
       "Void"},
      {{{kOdlChar, kOdlListCollection}},
       kOdlPlain,
       "-- Not Sopported",
       "-- Not Sopported",
       "-- Not Sopported",
       "-- Not Sopported",
       "-- Not Sopported",
       "Character_default_value"},
      {{{kOdlShort, kOdlScalar}},
       kOdlPlain,
       "INTEGER_16",
       "get_short",
       "set_short",
       "rv_get_short_by_position",
       "rv_set_short",
       "Integer_default_value"},
      {{{kOdlShort, kOdlSet}},
       kOdlPlain,
       "ARRAY [INTEGER_16]",
       "get_shorts",
       "set_shorts",
       "rv_get_short_list_by_position",
       "rv_set_short_list",
       "Void"},
      {{{kOdlText, kOdlScalar}},
       kOdlUtf16,
       "UC_STRING",
       "get_text_utf16",
       "set_text",
       "rv_get_text_utf16_by_position",
       "rv_set_text",
       "Void"},
      {{{kOdlString, kOdlListCollection}},
       kOdlUtf8,
       "ARRAY [UC_STRING]",
       "get_strings_utf8",
       "set_strings_utf8",
       "rv_get_string_utf8_list_by_position",
       "rv_set_string_utf8_list",
       "Void"},
      {{{kOdlLong, kOdlScalar}},
       kOdlPlain,
       "INTEGER_64",
       "get_long",
       "set_long",
       "rv_get_integer_64_by_position",
       "rv_set_integer64",
       "Integer64_default_value"},
      {{{kOdlInterval, kOdlSet}},
       kOdlPlain,
       "ARRAY [DATE_TIME_DURATION]",
       "get_intervals",
       "set_intervals",
       "rv_get_time_interval_List_by_position",
       "rv_set_time_interval_list",
       "Void"},
      {{{kOdlImage, kOdlScalar}},
       kOdlPlain,
       "ARRAY [NATURAL_8]",
       "get_image",
       "set_image",
       "rv_get_image_by_position",
       "rv_set_image",
       "Void"},
      // Two types neither of which is the null type.
      {{{kOdlString, kOdlScalar}, {kOdlInteger, kOdlScalar}},
       kOdlPlain,
       "-- Not Supported",
       "-- Not Supported",
       "-- Not Supported",
       "-- Not Supported",
       "-- Not Supported",
       "Void"},
  };
  // An element enters the context's scope as it is made, so each lives as long as the test.
  std::vector<std::unique_ptr<OdlAttribute>> attributes;
  for (const Case& c : cases) {
    // The reference stays valid when the vector grows, because growth moves the pointers and not
    // the attributes they own.
    OdlAttribute& attribute = *attributes.emplace_back(
        std::make_unique<OdlAttribute>(context_, "C::a", "a", nullptr, true));
    for (const auto& [kind, collection] : c.types) {
      attribute.types.push_back(std::make_unique<OdlType>(kind, collection));
      // The encoding belongs to each type, not to the attribute. It can change the words: a UTF-8
      // list of strings reads through get_strings_utf8, and its elements are UC_STRING instead of
      // STRING.
      attribute.types.back()->encodingKind = c.encoding;
    }
    SCOPED_TRACE(c.type);
    const EiffelMode proxy{true}, storable{false};
    EXPECT_EQ(EiffelTypeName(proxy, attribute), c.type);
    EXPECT_EQ(EiffelGetter(proxy, attribute), c.proxy_getter);
    EXPECT_EQ(EiffelSetter(proxy, attribute), c.proxy_setter);
    EXPECT_EQ(EiffelGetter(storable, attribute), c.storable_getter);
    EXPECT_EQ(EiffelSetter(storable, attribute), c.storable_setter);
    EXPECT_EQ(EiffelDefaultValue(attribute), c.default_value);
  }
  // Storable lists differ from proxy arrays, but byte lists do not.
  OdlAttribute& flags = *attributes.emplace_back(
      std::make_unique<OdlAttribute>(context_, "C::f", "f", nullptr, true));
  flags.types.push_back(std::make_unique<OdlType>(kOdlBoolean, kOdlArray));
  EXPECT_EQ(EiffelTypeName(EiffelMode{false}, flags), "LINKED_LIST [BOOLEAN]");
  // Changing the type in place is enough, since the name is worked out from the attribute at each
  // call. A set of bytes stays an ARRAY in storable mode, where the array of Booleans became a
  // LINKED_LIST.
  flags.types[0]->kind = kOdlByte;
  flags.types[0]->collection = kOdlSet;
  EXPECT_EQ(EiffelTypeName(EiffelMode{false}, flags), "ARRAY [NATURAL_8]");
}

TEST_F(Generators, EiffelStorableClassesRedefineAndHoldTheirContainers) {
  parse(R"(
    interface Item : persistent { attribute String<10> code; };
    interface Shelf : persistent {
      relationship Set<Item> many;
      relationship Item one [0, 1];
      relationship RV_HASH_TABLE<Item> table [0, 1] rv_container_parameters {STRING, ITEM};
    };
    interface Rack : Shelf : persistent {};
  )");
  EiffelGenerator generator(context_, std::nullopt, std::nullopt, out_, false, false);
  ASSERT_EQ(generator.Generate(), 1u) << log_text();
  const std::string shelf = test::file_text(out("shelf.e"));
  // The fields carry a trailing underscore, which leaves the plain name free for the getter. The
  // table's field has the persistent type RV_HASH_TABLE, while its getter, checked next, shows the
  // ordinary HASH_TABLE.
  EXPECT_THAT(shelf, HasSubstr("\tmany_: RV_LINKED_LIST [ITEM]\n\tone_: ITEM\n"
                               "\ttable_: RV_HASH_TABLE [STRING, ITEM]\n"));
  EXPECT_THAT(shelf, HasSubstr("\ttable: HASH_TABLE [STRING, ITEM]\n"));
  // The table is handed the database, its owner and its field position, which together tell it
  // where it is stored.
  EXPECT_THAT(shelf, HasSubstr("\t\t\t\t\ttable_.become_persistent_container (db, Current, "
                               "field_position_of_table)\n"));
  EXPECT_THAT(shelf, Not(HasSubstr("set_table")));
  // The first item of the list has no comma before it, though a to-many relationship precedes.
  EXPECT_THAT(test::file_text(out("rack.e")),
              HasSubstr("\t\tredefine\n\t\t\tfield_position_of_one,\n"
                        "\t\t\tfield_position_of_table\n"));
  // The key joins class and relationship with two underscores, so that tables of the same name in
  // different classes keep separate entries.
  EXPECT_THAT(test::file_text(out("rv_container_types.e")),
              HasSubstr("\t\t\tResult.put (\"RV_HASH_TABLE\", \"Shelf__table\")\n\t\tend\n"));
}

TEST_F(Generators, EiffelRegenerationMergesTheAncestorsSectionBySection) {
  const auto generate = [&](const std::string& supers) {
    // Both runs declare the same four classes, so each needs a context that does not yet know
    // them.
    OdlParseContext context(session_);
    const std::string path = scratch_ / "shop.odl";
    std::ofstream(path) << "interface P : persistent {};\ninterface Q : persistent {};\n"
                           "interface R : persistent {};\ninterface C : "
                        << supers << " : persistent { attribute Long id; };\n";
    session_.schemaFile = session_.log.inputFile = path;
    ASSERT_EQ(odl_parse_file(context), 1) << log_text();
    EiffelGenerator generator(context, std::nullopt, std::nullopt, out_, false, true);
    ASSERT_EQ(generator.Generate(), 1u) << log_text();
  };
  const std::string q_ancestor = "\tQ\n-- END of Ravonel SDL generation of ancestor\n";
  const std::string q_redefine_end = "-- END of Ravonel SDL generation of redefine\n";
  const std::string end_of_end = "-- END of Ravonel SDL generation of end\n";
  const std::string end_of_inheritance = "-- END of Ravonel SDL generation of inheritance\n";
  const auto ancestor = [](const char* name) {
    return "-- BEGIN generation of ancestor by Ravonel SDL\n-- DO NOT MODIFY UNTIL THE 'END of "
           "Ravonel SDL generation' MARK BELOW\n\t" +
           std::string(name) + "\n";
  };
  struct Case {
    const char* what;
    std::string from, to;  // an edit of Q's ancestor line
    // Tells whether the user's lines around Q's sections are expected to survive the second run.
    bool q_kept;
  } cases[] = {
      {"named as generated", q_ancestor, q_ancestor, true},
      // A trailing blank is part of the name, which then names no superclass.
      {"with a trailing blank", q_ancestor, "\tQ \n-- END of Ravonel SDL generation of ancestor\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out_);
    fs::create_directory(out_);
    // The file starts with P and Q as superclasses. The second run below names Q and R, so one
    // merge covers a superclass that goes, one that stays and one that is new.
    generate("P, Q");
    std::string text = test::file_text(out("c.e"));
    const size_t q_at = text.find(c.from);
    ASSERT_NE(q_at, std::string::npos);
    text.replace(q_at, c.from.size(), c.to + "\t-- before the redefine of Q\n");
    // The search starts at Q because P's sections come first and can end with the same mark; from
    // the top of the file the line could land in P's part.
    const size_t redefine_at = text.find(q_redefine_end, q_at);
    ASSERT_NE(redefine_at, std::string::npos);
    text.insert(redefine_at + q_redefine_end.size(), "\t-- after the redefine of Q\n");
    std::ofstream(out("c.e"), std::ios::binary) << text;

    generate("Q, R");
    const std::string merged = test::file_text(out("c.e"));
    EXPECT_EQ(test::file_text(out("c.e_1")), text);
    EXPECT_THAT(merged, Not(HasSubstr(ancestor("P"))));
    const size_t q = merged.find(ancestor("Q")), r = merged.find(ancestor("R"));
    ASSERT_NE(q, std::string::npos);
    ASSERT_NE(r, std::string::npos);
    // Superclasses that the file did not name come last, just before the end of the block.
    EXPECT_LT(q, r);
    // Joined, the two marks are found where the part of the last superclass meets the end of the
    // inheritance block, so R must lie before that point.
    EXPECT_LT(r, merged.find(end_of_end + end_of_inheritance));
    if (c.q_kept) {
      EXPECT_THAT(merged, HasSubstr(q_ancestor + "\t-- before the redefine of Q\n"));
      EXPECT_THAT(merged, HasSubstr(q_redefine_end + "\t-- after the redefine of Q\n"));
    } else {
      // The changed name matches no superclass, so its sections go together with the user's lines
      // beside them. Q is then written anew as if the file had not named it, which is why it was
      // still found above.
      EXPECT_THAT(merged, Not(HasSubstr("the redefine of Q")));
      EXPECT_THAT(merged, Not(HasSubstr("\tQ \n")));
    }
  }
}

}  // namespace
}  // namespace rv
