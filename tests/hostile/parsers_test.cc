// Damaged texts through the readers of outside input that need no server: configuration files,
// SQL statements (syntax only), ODL schemas, XML documents and CSV data. Each must give a result or
// a clear failure, never a crash, a hang or a sanitizer report.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dts/scanner.h"
#include "hostile/mutator.h"
#include "hostile/runs.h"
#include "hostile/seeds.h"
#include "runtime/config.h"
#include "runtime/files.h"
#include "sdl/odl/parse_context.h"
#include "sdl/odl/parse_file.h"
#include "sdl/session/session.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/sql_client.h"
#include "xml/parse/input_stream.h"
#include "xml/status/status.h"

namespace rv::test {
namespace {

// Picks a sound input and another to splice from, and damages the first.
std::string damaged(uint64_t seed, const std::vector<std::string>& sound,
                    std::vector<std::string> pieces) {
  // The picks and the damage draw from one generator, so a seed stands for the same text only
  // while the lists of inputs and pieces keep their content and order. `sound` must not be empty,
  // since below(0) gives 0 and would index past its end.
  Mutator mutator(seed, std::move(pieces));
  // Two statements fix the order of the two draws. Both may pick the same input, which then is
  // spliced with itself.
  const std::string& base = sound[mutator.below(sound.size())];
  const std::string& other = sound[mutator.below(sound.size())];
  return mutator.mutate(base, other);
}

TEST(Hostile, ConfigurationFiles) {
  ScratchDirectory home;
  ScopedVariable home_variable("RAVONEL_HOME", home.path());
  ScopedVariable config_variable("RAVONEL_CFG", home / "config");
  // Runs after both variables point into the scratch directory, so the file is made there, and its
  // text becomes the first sound input.
  ASSERT_EQ(cfg_create_config_file("db", 2, 'G', true), sts::OK);
  std::string template_text;
  ASSERT_EQ(ft_readfile(cfg_get_config_filename("db"), ReadMode::kBinary, template_text), sts::OK);
  const std::vector<std::string> sound = {template_text, kConfigurationSeed};
  cfg_table seed_table;
  // The hand-written seed has to parse undamaged, or its copies would be refused for a reason that
  // has nothing to do with the damage.
  ASSERT_TRUE(succeeded(cfg_parse_config(seed_table, kConfigurationSeed,
                                         [](const auto& message) { ADD_FAILURE() << message; })));

  for_each_input("configuration", 3000, [&](uint64_t seed) {
    const std::string text = damaged(seed, sound, kConfigurationPieces);
    cfg_table table;
    std::vector<std::string> faults;
    const sts_status status = cfg_parse_config(
        table, text, [&](const std::string& message) { faults.push_back(message); });
    if (failed(status)) {
      EXPECT_FALSE(faults.empty()) << "a refusal without a reason, seed " << seed;
      return;
    }
    // A table that was accepted can be read through every getter.
    for (const auto& [key, value] : table.values) {
      // The values are dropped: what counts is that each getter comes back for a key whose value
      // may not suit it.
      cfg_get_config_svalue(table, key);
      cfg_get_config_ivalue(table, key);
      cfg_get_config_rvalue(table, key);
      cfg_get_config_rgvalue(table, key);
    }
  });
}

TEST(Hostile, SqlSyntax) {
  SqlClient client;
  for (const std::string& statement : kSqlSeeds) {
    // A seed that no longer parses stops the test here, before any damaged statement is tried.
    ASSERT_TRUE(succeeded(client.TryParse(statement))) << statement;
  }
  for_each_input("SQL", 4000, [&](uint64_t seed) {
    const std::string text = damaged(seed, kSqlSeeds, kSqlPieces);
    // The statement API takes C text.
    const std::string terminated = text.substr(0, text.find('\0'));
    const sts_status status = client.TryParse(terminated);
    if (failed(status)) {
      EXPECT_FALSE(client.error().empty()) << "no message, seed " << seed;
    }
  });
}

// Parses one schema text after another with one session and one scratch directory. The text goes
// through a file because the session is given its input as a path.
class OdlFiles {
 public:
  OdlFiles() { session_.log.logFile = scratch_ / "log"; }

  int parse(const std::string& text) {
    const std::string path = scratch_ / "schema.odl";
    // The stream is a temporary that closes at the end of this statement, so the whole text is in
    // the file before the parser opens it.
    std::ofstream(path, std::ios::binary) << text;
    session_.Reset();
    session_.log.logFile = scratch_ / "log";
    // The paths are set again after Reset, so that they hold whatever Reset does to them.
    session_.schemaFile = session_.log.inputFile = path;
    OdlParseContext context(session_);
    return odl_parse_file(context);
  }

 private:
  // Declared before session_, so it is destroyed after the session whose log lies in it.
  ScratchDirectory scratch_;
  SDLManager session_;
};

TEST(Hostile, OdlSchemas) {
  std::vector<std::string> sound;
  for (const char* name :
       {"examples/sdl/shop.odl", "examples/sdl/sales.odl", "tests/system/sdl/stubs/people.odl"}) {
    sound.push_back(file_text(std::string(RAVONEL_SOURCE_DIR) + "/" + name));
    ASSERT_FALSE(sound.back().empty()) << name;
  }
  OdlFiles files;
  // Non-zero is success here. The results for damaged schemas are ignored, as coming back at all
  // is the test.
  for (const std::string& schema : sound) ASSERT_NE(files.parse(schema), 0);
  for_each_input("ODL", 1500,
                 [&](uint64_t seed) { files.parse(damaged(seed, sound, kOdlPieces)); });
}

// How reading `text` object by object ends.
RvXMLSTS read_objects(const std::string& text) {
  XmlInputStream* stream = nullptr;
  RvXMLSTS status = Xml_OpenInputStringStream(&stream, text.c_str());
  if (status != RVXML_SUCCESS) return status;
  for (size_t reads = 0; status == RVXML_SUCCESS; ++reads) {
    // Guards against a reader that stops advancing: a text of 100 bytes may give 111 objects, and
    // then the loop ends with a failure, still closing the stream below. The 10 leaves room for
    // very short texts.
    if (reads > text.size() + 10) {
      ADD_FAILURE() << "no end in sight";
      break;
    }
    RvXMLObjElement object;
    status = Xml_InputStreamNextObject(stream, &object);
  }
  Xml_CloseInputStream(stream);
  return status;
}

TEST(Hostile, XmlDocuments) {
  for (const std::string& document : kXmlSeeds) {
    ASSERT_EQ(read_objects(document), RVXML_ENDOFSTREAM) << document;
  }
  for_each_input("XML", 3000, [&](uint64_t seed) {
    const std::string text = damaged(seed, kXmlSeeds, kXmlPieces);
    // The stream gets C text, so cutting at the first NUL keeps the read limit, which comes from
    // text.size(), in step with what is read. Without a NUL, find gives npos and the whole text
    // stays.
    read_objects(text.substr(0, text.find('\0')));
  });
}

TEST(Hostile, CsvData) {
  dts::CsvScanner& scanner = dts::csv_scanner();
  for_each_input("CSV", 4000, [&](uint64_t seed) {
    // A separate generator for the delimiter and the quote, so these draws do not shift the ones
    // that damage the text.
    Mutator mutator(seed);
    const std::string text = damaged(seed, kCsvSeeds, kCsvPieces);
    constexpr char kDelimiters[] = {0, ',', ';', '\t'};
    if (text.empty()) return;  // fmemopen takes no empty buffer
    // The stream reads straight from `text`, which is declared earlier and so outlives it. Mode
    // "rb" does not write, which makes the const_cast harmless.
    std::unique_ptr<FILE, int (*)(FILE*)> input(
        fmemopen(const_cast<char*>(text.data()), text.size(), "rb"), std::fclose);
    ASSERT_TRUE(input);
    scanner.restart(input.get(), kDelimiters[mutator.below(std::size(kDelimiters))],
                    mutator.below(4) == 0 ? '\'' : '"');
    size_t tokens = 0;
    for (int token = scanner.next_token(); token != dts::CSV_EOF; token = scanner.next_token()) {
      // Allows two tokens a byte and a few more: 20 bytes may give 50. The assertion leaves this
      // lambda, and for_each_input then stops at the recorded failure.
      ASSERT_LE(++tokens, 2 * text.size() + 10) << "no end in sight, seed " << seed;
    }
    // Comes before `input` goes out of scope and closes the stream that the shared scanner was
    // given.
    scanner.reset();
  });
}

}  // namespace
}  // namespace rv::test
