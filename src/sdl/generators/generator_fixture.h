// The fixture of the generator tests: a session whose log goes to a file, a parse context and an
// empty output directory.

#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sdl/odl/parse_context.h"
#include "sdl/odl/parse_file.h"
#include "sdl/session/session.h"
#include "support/process.h"
#include "support/scratch.h"

namespace rv {

class Generators : public testing::Test {
 protected:
  Generators() {
    session_.log.logFile = scratch_ / "log";
    std::filesystem::create_directory(out_);
  }

  void parse(const std::string& text, const std::string& file = "schema.odl") {
    const std::string path = scratch_ / file;
    std::ofstream(path, std::ios::binary) << text;
    session_.schemaFile = session_.log.inputFile = path;
    ASSERT_EQ(odl_parse_file(context_), 1) << log_text();
  }
  std::string log_text() { return test::file_text(*session_.log.logFile); }
  std::string out(const std::string& name) { return out_ + "/" + name; }

  test::ScratchDirectory scratch_;
  const std::string out_ = scratch_ / "out";
  SDLManager session_;
  OdlParseContext context_{session_};
};

}  // namespace rv
