// The Java, PHP and Python stubs: what their heads, members and failures hold in each language.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "sdl/generators/generator_fixture.h"
#include "sdl/generators/java_generator.h"
#include "sdl/generators/php_generator.h"
#include "sdl/generators/py_generator.h"
#include "sdl/model/elements.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

// The generator whose class files end with `suffix`: ".java", ".php" or ".py".
std::unique_ptr<OdlGenerator> script_generator(const std::string& suffix, OdlParseContext& context,
                                               const std::string& out, bool sql_methods = false) {
  if (suffix == ".java") {
    return std::make_unique<JavaGenerator>(context, std::nullopt, std::nullopt, out, sql_methods);
  }
  if (suffix == ".php") {
    return std::make_unique<PhpGenerator>(context, std::nullopt, std::nullopt, out, sql_methods);
  }
  return std::make_unique<PyGenerator>(context, std::nullopt, std::nullopt, out, sql_methods);
}

constexpr const char* kSuffixes[] = {".java", ".php", ".py"};

TEST_F(Generators, JavaNeverChangesTheModelItReads) {
  parse(
      "rv_attribute Audio sound;\n"
      "interface A : persistent { rv_attribute .sound; };\n"
      "interface B : persistent { rv_attribute .sound; };\n");
  JavaGenerator generator(context_, std::nullopt, std::nullopt, out_, false);
  ASSERT_EQ(generator.Generate(), 1u) << log_text();
  for (const char* file : {"A.java", "B.java"}) {
    const std::string text = test::file_text(out(file));
    EXPECT_THAT(text, HasSubstr("    public final byte[] getSound() {\n"
                                "        return getAudio(getSoundAttribute(getRvDatabase()));\n"))
        << file;
    EXPECT_THAT(text, HasSubstr("public final int getSoundElements(byte[] value, long offset, int "
                                "len) {"))
        << file;
  }
}

TEST_F(Generators, JavaRefusesNamesThatLeaveTheirDirectory) {
  parse("interface Person : persistent {};\n");
  // A quoted schema name can hold what an identifier cannot.
  context_.classes[0]->name = "x/../../escaped.Person";
  JavaGenerator generator(context_, std::nullopt, std::nullopt, out_, false);
  EXPECT_EQ(generator.Generate(), 0u);
  EXPECT_THAT(log_text(), HasSubstr("2th char of name \"x/\" should be alphanumeric"));
  EXPECT_FALSE(fs::exists(scratch_ / "escaped"));
  EXPECT_FALSE(fs::exists(out_ + "/x"));
}

TEST_F(Generators, PhpRefusesNamesThatLeaveTheirDirectory) {
  parse("interface Person : persistent {};\n");
  context_.classes[0]->name = "x/../../escaped.Person";
  PhpGenerator generator(context_, std::nullopt, std::nullopt, out_, false);
  EXPECT_EQ(generator.Generate(), 0u);
  EXPECT_THAT(log_text(), HasSubstr("2th char of name \"x/\" should be alphanumeric"));
  EXPECT_TRUE(fs::is_empty(out_));
}

TEST_F(Generators, ClassHeadsNameTheirSuperclasses) {
  parse(
      "interface RvTagged : persistent {};\ninterface A : persistent {};\n"
      "interface B : persistent {};\ninterface Doc : RvTagged : persistent {};\n"
      "interface Two : A, B : persistent {};\ninterface Kind : RvClass : persistent {};\n");
  const struct {
    const char* suffix;
    std::map<std::string, std::string> heads;  // by class
    bool warns;                                // of the second superclass of Two
  } cases[] = {
      {".java",
       {{"A", "public class A extends com.ravonel.reflect.RvObject {\n"},
        // A class that the schema defines is its own, whatever its name; one that it only names
        // of the meta-schema's is the binding's.
        {"Doc", "public class Doc extends RvTagged {\n"},
        {"Kind", "public class Kind extends com.ravonel.reflect.RvClass {\n"},
        {"Two", "public class Two extends A {\n"}},
       true},
      {".php",
       {{"A", "class A extends \\ravonel\\reflect\\RvObject {\n"},
        {"Doc", "class Doc extends \\RvTagged {\n"},
        {"Kind", "class Kind extends \\ravonel\\reflect\\RvClass {\n"},
        {"Two", "class Two extends \\A {\n"}},
       true},
      {".py",
       {{"A", "class A (RvObject):\n"},
        {"Doc",
         "from RvTagged import *\n# END Ravonel SDL Generated Code for imports\n\n"
         "class Doc (RvTagged):\n"},
        {"Kind",
         "from ravonel_reflect import *\n\n# END Ravonel SDL Generated Code for imports\n\n"
         "class Kind (RvClass):\n"},
        {"Two",
         "\nfrom A import *\nfrom B import *\n# END Ravonel SDL Generated Code for "
         "imports\n\nclass Two (A, B):\n"}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suffix);
    std::ofstream(*session_.log.logFile, std::ios::trunc).flush();
    ASSERT_EQ(script_generator(c.suffix, context_, out_)->Generate(), 1u) << log_text();
    for (const auto& [name, head] : c.heads) {
      EXPECT_THAT(test::file_text(out(name + c.suffix)), HasSubstr(head)) << name;
    }
    const std::string warning =
        "WARNING: Class \"Two\" has more than one super-class, will use only first superclass "
        "'A' polymorphism will not work as expected !\n";
    EXPECT_EQ(log_text().find(warning) != std::string::npos, c.warns);
  }
}

TEST_F(Generators, ReadOnlyRelationshipsGetNoWriters) {
  parse(
      "interface P : persistent {\n"
      "  readonly relationship Set<P> many inverse P::one;\n"
      "  readonly relationship P one [0, 1] inverse P::many;\n};\n");
  for (const char* suffix : kSuffixes) {
    SCOPED_TRACE(suffix);
    ASSERT_EQ(script_generator(suffix, context_, out_)->Generate(), 1u) << log_text();
    const std::string text = test::file_text(out(std::string("P") + suffix));
    for (const char* kept : {"getMany(", "getManySize(", "manyIterator(", "getOne("}) {
      EXPECT_THAT(text, HasSubstr(kept));
    }
    // No writer is generated, nor named by a documentation block.
    for (const char* dropped : {"setMany", "prependMany", "appendMany", "removeMany", "clearMany",
                                "setOne", "clearOne"}) {
      EXPECT_THAT(text, Not(HasSubstr(dropped)));
    }
  }
}

TEST_F(Generators, ExampleConstructorsNameTheClassAsItIsDeclared) {
  parse("interface item : persistent { attribute Long n; };\n");
  PhpGenerator php(context_, std::nullopt, std::nullopt, out_, false);
  ASSERT_EQ(php.Generate(), 1u) << log_text();
  // PHP class names ignore case.
  EXPECT_THAT(test::file_text(out("item.php")),
              HasSubstr("    public static function createItem($db) {\n"
                        "        return new Item(self::getClass($db));\n"));
  PyGenerator python(context_, std::nullopt, std::nullopt, out_, false);
  ASSERT_EQ(python.Generate(), 1u) << log_text();
  EXPECT_THAT(test::file_text(out("item.py")), HasSubstr("    def createItem(db):\n"));
  EXPECT_THAT(test::file_text(out("item.py")),
              HasSubstr("        return item(item.getClass(db))\n"));
}

TEST_F(Generators, AnSqlMethodWithoutAPrototypeFailsItsClassAndTheRun) {
  parse(
      "interface Item : persistent {\n  attribute Long n;\n"
      "  rv_method \"CREATE METHOD broken( RETURNS INTEGER FOR Item BEGIN RETURN 1; END\";\n};\n");
  for (const char* suffix : kSuffixes) {
    SCOPED_TRACE(suffix);
    std::ofstream(*session_.log.logFile, std::ios::trunc).flush();
    EXPECT_EQ(script_generator(suffix, context_, out_, true)->Generate(), 0u);
    EXPECT_THAT(log_text(), HasSubstr("line 3"));
    EXPECT_THAT(log_text(), HasSubstr("SYNTAX_ERROR"));
    EXPECT_EQ(session_.context, nullptr);
  }
}

TEST_F(Generators, SqlMethodNamesAreWrittenAsTheyStand) {
  // A quoted name may hold what a template would take for a placeholder.
  parse(
      "interface Item : persistent {\n  attribute Long n;\n"
      "  rv_method \"CREATE METHOD m(\\\"$(x)\\\" INTEGER) RETURNS INTEGER FOR Item BEGIN "
      "RETURN 1; END\";\n};\n");
  const std::map<std::string, std::string> entries = {
      {".java", "     * @param $(x) a method parameter\n"},
      {".php", "     * @param $(x) a method parameter\n"},
      {".py", "        @param $(x) a method parameter\n"},
  };
  for (const auto& [suffix, entry] : entries) {
    SCOPED_TRACE(suffix);
    ASSERT_EQ(script_generator(suffix, context_, out_, true)->Generate(), 1u) << log_text();
    EXPECT_THAT(test::file_text(out("Item" + suffix)), HasSubstr(entry));
  }
  EXPECT_THAT(test::file_text(out("Item.py")), HasSubstr("    def m(self, $(x)):\n"));
}

TEST_F(Generators, AJavaPackageDirectoryThatCannotBeMadeFailsTheClass) {
  parse("module app { module model { interface Person : persistent {}; }; };\n");
  std::ofstream(out("app")) << "a file where the directory would go\n";
  JavaGenerator generator(context_, std::nullopt, std::nullopt, out_, false);
  EXPECT_EQ(generator.Generate(), 0u);
  EXPECT_THAT(log_text(),
              HasSubstr("ERROR: unable to create " + out("app/model") + " (Not a directory)\n"));
}

TEST_F(Generators, PythonCutsLongClassNamesToTheirFileName) {
  const std::string name(70, 'P');
  parse("interface " + name + " : persistent { attribute Long age; };\n");
  PyGenerator generator(context_, std::nullopt, std::nullopt, out_, false);
  EXPECT_EQ(generator.Generate(), 1u) << log_text();
  const std::string file = std::string(64, 'P') + ".py";
  EXPECT_THAT(log_text(), HasSubstr("WARNING: the filename " + file +
                                    " does not match the class name of 70 characters.\n"));
  EXPECT_THAT(test::file_text(out(file)), HasSubstr("class " + name + " (RvObject):\n"));
}

}  // namespace
}  // namespace rv
