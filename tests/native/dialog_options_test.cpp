// What the page asks of the open and save dialogs: whatever it sends, the
// host reads it without failing, starts in the right folder with the proposed
// name, and filters by extension in any letter case.
#include <gtest/gtest.h>

#include <fnmatch.h>

#include <filesystem>
#include <string>

#include "lib/core/dialog_options.hpp"

namespace {

using lasuro::Json;
using lasuro::dialog::parse_dialog_options;

// Gives each test a real folder of its own, since whether a path exists on disk decides what
// becomes the start folder.
class DialogOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the six X characters, so this must be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/lasuro-dialog-XXXXXX";
    folder_ = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  // The argument is pasted in as JSON text without quoting, so it can stand for any value: null
  // gives {"options":null}. A JSON string has to bring its own quotes.
  Json body(const std::string& options_json) { return Json::parse(R"({"options":)" + options_json + "}"); }
  std::filesystem::path folder_;
};

TEST_F(DialogOptionsTest, ValuesOfTheWrongTypeCountAsNotGiven) {
  for (const char* odd : {R"({"title":null,"defaultPath":null,"multiple":null,"directory":"ja","filters":null})",
                          R"({"title":5,"defaultPath":[],"multiple":1,"filters":[null,{"name":7,"extensions":"pdf"}]})",
                          R"(null)", R"("save")"}) {
    auto options = parse_dialog_options(body(odd), false);
    EXPECT_EQ(options.title, "") << odd;
    EXPECT_FALSE(options.multiple) << odd;
    EXPECT_FALSE(options.directory) << odd;
    EXPECT_FALSE(options.start_folder.has_value()) << odd;
    // Whether a malformed filter is dropped or kept is left open here; the loop only demands that
    // none carries a pattern.
    for (const auto& filter : options.filters) EXPECT_TRUE(filter.patterns.empty()) << odd;
  }
  // The body itself is an array here, so there is not even an "options" key to look up.
  EXPECT_FALSE(parse_dialog_options(Json::parse("[]"), true).proposed_name.has_value());
}

TEST_F(DialogOptionsTest, DefaultPathGivesStartFolderAndProposedName) {
  struct Case {
    std::string default_path;
    bool save;
    std::optional<std::string> folder;
    std::optional<std::string> name;
  };
  const std::string dir = folder_.string();
  for (const auto& c : {
           Case{dir + "/Angebot-1000.pdf", true, dir, "Angebot-1000.pdf"},
           Case{"gute-kunden.csv", true, std::nullopt, "gute-kunden.csv"},
           Case{dir, true, dir, std::nullopt},
           Case{dir + "/entfernt/Rechnung-7.pdf", true, std::nullopt, "Rechnung-7.pdf"},
           Case{dir + "/Katalog.dat", false, dir, std::nullopt},
       }) {
    auto options = parse_dialog_options(body(Json{{"defaultPath", c.default_path}}.dump()), c.save);
    EXPECT_EQ(options.start_folder, c.folder) << c.default_path;
    EXPECT_EQ(options.proposed_name, c.name) << c.default_path;
  }
}

TEST_F(DialogOptionsTest, MultipleAndDirectoryBelongToTheOpenDialog) {
  auto open = parse_dialog_options(body(R"({"multiple":true,"directory":true,"title":"Ordner wählen"})"), false);
  EXPECT_TRUE(open.multiple);
  EXPECT_TRUE(open.directory);
  EXPECT_EQ(open.title, "Ordner wählen");
  auto save = parse_dialog_options(body(R"({"multiple":true,"directory":true})"), true);
  EXPECT_FALSE(save.multiple);
  EXPECT_FALSE(save.directory);
}

TEST_F(DialogOptionsTest, FiltersMatchTheirExtensionsInAnyLetterCase) {
  auto options =
      parse_dialog_options(body(R"({"filters":[{"name":"PDF-Datei","extensions":["pdf"]},
                                               {"name":"Katalog","extensions":["dat","x83",""]},
                                               {"name":"Alle Dateien","extensions":["*"]}]})"),
                           false);
  ASSERT_EQ(options.filters.size(), 3u);
  EXPECT_EQ(options.filters[0].name, "PDF-Datei");
  ASSERT_EQ(options.filters[0].patterns.size(), 1u);
  // Three extensions go in and two patterns come out, because the empty one is skipped;
  // patterns[1] is therefore the one for "x83".
  ASSERT_EQ(options.filters[1].patterns.size(), 2u);
  EXPECT_EQ(options.filters[2].patterns, std::vector<std::string>{"*"});

  struct Match {
    // Refers into options, which must stay alive and unchanged while the cases run.
    const std::string& pattern;
    const char* file;
    bool matches;
  };
  for (const auto& m : {
           Match{options.filters[0].patterns[0], "rechnung.pdf", true},
           Match{options.filters[0].patterns[0], "RECHNUNG.PDF", true},
           Match{options.filters[0].patterns[0], "Angebot.Pdf", true},
           Match{options.filters[0].patterns[0], "angebot.pdfx", false},
           Match{options.filters[0].patterns[0], "pdf", false},
           Match{options.filters[1].patterns[1], "GAEB.X83", true},
           Match{options.filters[1].patterns[1], "gaeb.x84", false},
       }) {
    // fnmatch answers 0 for a match and, without flags, compares letter case exactly, so the
    // pattern itself has to accept both cases of each letter.
    EXPECT_EQ(fnmatch(m.pattern.c_str(), m.file, 0) == 0, m.matches) << m.pattern << " " << m.file;
  }
}

}  // namespace
