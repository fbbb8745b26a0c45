// Runs the commands and statements of the README and of every page in docs/, in an installation of
// their own with the database "demo" that scripts/quickstart makes, unless the page makes it, and
// compares what they print with what the page shows (page.h says how a page marks them).

#include <filesystem>
#include <fstream>

#include "support/managed_installation.h"
#include "system/docs/page.h"

namespace rv::test {
namespace {

const std::string kSources = RAVONEL_SOURCE_DIR;

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The pages that have something to run, as paths below the sources.
std::vector<std::string> runnable_pages() {
  std::vector<std::string> pages = {"README.md"};
  for (const auto& entry : std::filesystem::directory_iterator(kSources + "/docs")) {
    if (entry.path().extension() == ".md")
      pages.push_back("docs/" + entry.path().filename().string());
  }
  // A page without steps would become a test that checks nothing, so it is left out, README.md
  // included.
  std::erase_if(pages, [](const std::string& page) {
    return page_steps(file_text(kSources + "/" + page)).empty();
  });
  // The directory iterator gives its entries in no specified order. Sorting keeps the order of the
  // tests the same on each machine.
  std::sort(pages.begin(), pages.end());
  return pages;
}

// Whether the page makes the database "demo" itself.
bool creates_demo(const std::vector<PageStep>& steps) {
  // The comparison is by prefix, so "rv_server -d demo create -s" counts as well, but only with
  // the words in this order.
  return std::ranges::any_of(steps, [](const PageStep& step) {
    return step.command && step.command->command.starts_with("rv_server -d demo create");
  });
}

// One installation for one page. The steps run in it in page order and share its files and
// servers, so a step can build on what an earlier one left.
class PageRun {
 public:
  explicit PageRun(bool with_demo) {
    // The pages name the examples from the top of the sources.
    std::filesystem::create_directory(installation_.path("work"));
    std::filesystem::copy(kSources + "/examples", installation_.path("work/examples"),
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy(kSources + "/lib", installation_.path("lib"),
                          std::filesystem::copy_options::recursive);
    if (!with_demo) return;
    // The server is created first and then initialized through "-s init", and ok() is given each
    // command in turn.
    for (const char* command : {"rv_server -d demo create", "rv_server -d demo -s init"}) {
      installation_.ok(command);
    }
  }

  // Standard output and error together.
  ProgramResult shell(const std::string& command, const std::string& input = "") {
    // Each step gets files of its own, step1.in and step1.out for the first, so no step overwrites
    // the output of another.
    const std::string stem = installation_.path("step" + std::to_string(++steps_));
    std::ofstream(stem + ".in") << input;
    // Each command runs in a new bash, so a cd or an exported variable does not reach the next
    // step. Each therefore starts again in work, and status 99 tells that the directory could not
    // be entered.
    const std::string script = "cd \"$RAVONEL_HOME/work\" || exit 99\n" + command;
    Process process({"/bin/bash", "-c", script}, {{"PATH", path_}}, stem + ".out", stem + ".in");
    const int status = process.wait();
    return {status, file_text(stem + ".out")};
  }

  void run(const ShellCommand& step) {
    const ProgramResult result = shell(step.command);
    // The status is checked only for a command without shown output. One that shows output is
    // judged by that output alone, which lets a page show a command that fails.
    if (step.shown.empty()) {
      EXPECT_EQ(result.status, 0) << "$ " << step.command << "\n" << result.output;
    } else {
      EXPECT_TRUE(matches(step.shown, output_lines(result.output)))
          << "$ " << step.command << "\nshows:\n"
          << joined(step.shown) << "prints:\n"
          << result.output;
    }
  }

  void run(const SqlSession& session) {
    const ProgramResult result = shell("rv_sql -d demo", session.statements);
    EXPECT_EQ(result.status, 0) << result.output;
    // Prompts are taken off before the comparison, since a page shows just the rows and messages.
    const std::vector<std::string> printed = without_prompts(output_lines(result.output));
    size_t missing = 0;
    // The message is built only on failure, and shows_in_order then leaves missing at the index of
    // a run that exists, so at(missing) stays in range.
    EXPECT_TRUE(shows_in_order(session.shown, printed, missing))
        << session.statements << "does not show, where the page says:\n"
        << joined(session.shown.at(missing)) << "but prints:\n"
        << joined(printed);
    // A failure is one that the page shows.
    const auto errors = [](const std::vector<std::string>& lines) {
      return std::ranges::count_if(lines, [](const std::string& line) {
        return line.starts_with(">>> Error") || line.starts_with("Ravonel Error");
      });
    };
    size_t shown_errors = 0;
    for (const auto& run : session.shown) shown_errors += errors(run);
    // shows_in_order passes over lines between the runs, so an error there would go unseen. Equal
    // counts rule that out: a page that shows one error must print exactly one.
    EXPECT_EQ(errors(printed), shown_errors) << session.statements << joined(printed);
  }

 private:
  ManagedInstallation installation_;
  // The directory of the built programs comes first, so a page's commands find these before any
  // that are installed on the machine.
  const std::string path_ = program_path("") + ":" + ::getenv("PATH");
  int steps_ = 0;
};

class DocumentPage : public testing::TestWithParam<std::string> {};

TEST_P(DocumentPage, PrintsWhatItShows) {
  const std::vector<PageStep> steps = page_steps(file_text(kSources + "/" + GetParam()));
  // The database is made in advance only if no step creates it, as a page that does so would
  // otherwise run its create on an existing database.
  PageRun run(!creates_demo(steps));
  for (const PageStep& step : steps) {
    if (step.command) run.run(*step.command);
    if (step.sql) run.run(*step.sql);
  }
}

INSTANTIATE_TEST_SUITE_P(Docs, DocumentPage, testing::ValuesIn(runnable_pages()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           // GoogleTest takes only letters, digits and underscores in these names,
                           // and each must be unique. The stem loses its other signs, so
                           // quick-start.md becomes quickstart, and two pages must not differ in
                           // such signs alone.
                           std::string name = std::filesystem::path(info.param).stem();
                           std::erase_if(name, [](char c) { return !std::isalnum(c); });
                           return name;
                         });

// The comparison itself, which the pages rely on to fail when a page is wrong.
TEST(PageSteps, ReadCommandsSessionsAndWhatTheyShow) {
  const std::vector<PageStep> steps = page_steps(
      "```console\n$ echo one \\\n  two\none two\n$ true\n```\n"
      "```sql\nSELECT 1;\n```\n```text\nrow 1\n```\n```sql\nSELECT 2;\n```\n"
      "```\n$ not run\n```\n");
  // Two commands and one session: the two sql blocks have only a text block between them and so
  // belong together, and the block without a language gives no step.
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].command->command, "echo one \\\n  two");
  EXPECT_EQ(steps[0].command->shown, std::vector<std::string>{"one two"});
  EXPECT_TRUE(steps[1].command->shown.empty());
  EXPECT_EQ(steps[2].sql->statements, "SELECT 1;\nSELECT 2;\n");
  EXPECT_EQ(steps[2].sql->shown, std::vector<std::vector<std::string>>{{"row 1"}});
}

TEST(PageSteps, CompareShownWithPrintedLines) {
  struct Case {
    std::vector<std::string> shown;
    std::vector<std::string> printed;
    bool same;
  };
  const Case cases[] = {
      {{"a", "b"}, {"a", "b"}, true},
      {{"a", "b"}, {"a", "c"}, false},
      {{"a"}, {"a", "b"}, false},
      {{"Version 9.1 - ..."}, {"Version 9.1 - Dec 28 2026."}, true},
      {{"Version 9.2 - ..."}, {"Version 9.1 - Dec 28 2026."}, false},
      {{"a", "...", "d"}, {"a", "b", "c", "d"}, true},
      {{"a", "...", "d"}, {"a", "b", "c"}, false},
      {{"(x)"}, {"x"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matches(c.shown, c.printed), c.same) << joined(c.shown) << "--\n"
                                                   << joined(c.printed);
  }

  // The run r1, r2 is found at index 1 and r3 at index 4. In the other order r3 uses up the last
  // line, nothing is left for r1, and missing is 1.
  const std::vector<std::string> printed = {"h", "r1", "r2", "n", "r3"};
  size_t missing = 0;
  EXPECT_TRUE(shows_in_order({{"r1", "r2"}, {"r3"}}, printed, missing));
  EXPECT_FALSE(shows_in_order({{"r3"}, {"r1"}}, printed, missing));
  EXPECT_EQ(missing, 1u);
  // Several prompts in a row go, and so does the continuation prompt "  2> ", while the blanks
  // inside the row stay.
  EXPECT_EQ(without_prompts({"sql> sql>   2> name  age", "Ada  36"}),
            (std::vector<std::string>{"name  age", "Ada  36"}));
}

}  // namespace
}  // namespace rv::test
