// Saving over an existing file: the older file is replaced only by a complete
// new one. A write that fails part way (a full disk, a read-only folder, the
// file size limit) leaves the older file byte for byte and nothing beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "lib/core/fs_plugin.hpp"

namespace {

namespace fsys = std::filesystem;
using lasuro::fs::Piece;

std::string read_all(const fsys::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_all(const fsys::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

std::vector<std::string> names_in(const fsys::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fsys::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A text that reads differently at every position, so a cut or shifted file
// never compares equal by chance.
std::string archive_text(std::size_t size, char tag) {
  std::string text;
  for (std::size_t line = 0; text.size() < size; ++line) text += "  \"zeile\": \"" + std::string(1, tag) + std::to_string(line) + " Wände\",\n";
  text.resize(size);
  return text;
}

const std::string kName = "Lasuro-Projekt-1012-Fassade.lasuro-project.json";

class FileReplaceTest : public ::testing::Test {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/lasuro-replace-XXXXXX";
    root_ = mkdtemp(pattern);
    folder_ = root_ / "Sicherung";
    fsys::create_directories(folder_);
  }
  void TearDown() override {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    fsys::remove_all(root_);
  }

  // A small file system of its own, when this machine lets the test mount one.
  bool mount_small_disk(const char* options) {
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options) == 0;
    return mounted_;
  }

  fsys::path file() const { return folder_ / kName; }

  fsys::path root_, folder_;
  bool mounted_ = false;
};

// Every way the host writes a whole file: at once, or in pieces over several
// requests, as the page sends a large one.
struct Way {
  const char* name;
  std::function<lasuro::Result<lasuro::Unit>(const lasuro::fs::FileScope&, const std::string&, const std::string&)> write;
};

const std::vector<Way>& ways() {
  static lasuro::fs::PendingWrites pending;
  static const std::vector<Way> all = {
      {"whole", [](const auto& scope, const auto& path, const auto& bytes) { return lasuro::fs::write_text_file(scope, path, bytes); }},
      {"pieces",
       [](const auto& scope, const auto& path, const auto& bytes) {
         const std::size_t third = bytes.size() / 3;
         auto written = lasuro::fs::write_text_piece(scope, pending, path, bytes.substr(0, third), Piece::First);
         if (written) written = lasuro::fs::write_text_piece(scope, pending, path, bytes.substr(third, third), Piece::Next);
         if (written) written = lasuro::fs::write_text_piece(scope, pending, path, bytes.substr(2 * third), Piece::Last);
         return written;
       }},
  };
  return all;
}

TEST_F(FileReplaceTest, ReplacesTheFileWholeAndKeepsItsPermissions) {
  lasuro::fs::FileScope scope(root_ / "Documents");
  scope.allow_folder(folder_);
  for (const auto& way : ways()) {
    SCOPED_TRACE(way.name);
    write_all(file(), archive_text(20000, 'a'));
    ::chmod(file().c_str(), 0600);
    const std::string newer = archive_text(50000, 'b');
    auto written = way.write(scope, file().string(), newer);
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(read_all(file()), newer);
    EXPECT_EQ(fsys::status(file()).permissions() & fsys::perms::mask, fsys::perms::owner_read | fsys::perms::owner_write);
    EXPECT_EQ(names_in(folder_), std::vector<std::string>{kName});
  }
}

// Disk full and read-only need a file system of their own; the file size
// limit holds anywhere.
TEST_F(FileReplaceTest, AFailedWriteKeepsTheOlderFileByteForByteAndLeavesNothingBeside) {
  struct Case {
    const char* name;
    // Puts `older` in place and makes the next write fail part way; false
    // where this machine cannot.
    std::function<bool(FileReplaceTest&, const std::string& older)> arrange;
    std::function<void()> undo;
    int cause;
  };
  static rlimit limit_before{};
  const std::vector<Case> cases = {
      {"a full disk",
       [](FileReplaceTest& t, const std::string& older) {
         if (!t.mount_small_disk("size=64k,mode=0755")) return false;
         write_all(t.file(), older);
         return true;
       },
       [] {}, ENOSPC},
      {"a read-only file system",
       [](FileReplaceTest& t, const std::string& older) {
         if (!t.mount_small_disk("size=1m,mode=0755")) return false;
         write_all(t.file(), older);
         return ::mount("tmpfs", t.folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m") == 0;
       },
       [] {}, EROFS},
      {"the file size limit",
       [](FileReplaceTest& t, const std::string& older) {
         write_all(t.file(), older);
         ::signal(SIGXFSZ, SIG_IGN);
         ::getrlimit(RLIMIT_FSIZE, &limit_before);
         rlimit small = limit_before;
         small.rlim_cur = 40000;
         return ::setrlimit(RLIMIT_FSIZE, &small) == 0;
       },
       [] {
         ::setrlimit(RLIMIT_FSIZE, &limit_before);
         ::signal(SIGXFSZ, SIG_DFL);
       },
       EFBIG},
  };
  const std::string older = archive_text(20000, 'a');
  int tried = 0;
  for (const auto& way : ways()) {
    for (const auto& test_case : cases) {
      SCOPED_TRACE(std::string(way.name) + ", " + test_case.name);
      TearDown();
      SetUp();
      lasuro::fs::FileScope scope(root_ / "Documents");
      scope.allow_folder(folder_);
      if (!test_case.arrange(*this, older)) continue;
      ++tried;
      auto written = way.write(scope, file().string(), archive_text(60000, 'b'));
      test_case.undo();
      ASSERT_FALSE(written.ok());
      EXPECT_EQ(written.error(), "Datei konnte nicht geschrieben werden '" + file().string() + "': " + std::strerror(test_case.cause) +
                                     ". " + lasuro::fs::kOlderFileKeptText);
      EXPECT_EQ(read_all(file()), older);
      EXPECT_EQ(names_in(folder_), std::vector<std::string>{kName});
    }
  }
  // The file size limit needs no privilege.
  EXPECT_GE(tried, 2);
}

TEST_F(FileReplaceTest, ANewFileThatFailsSaysNothingOfAnOlderOne) {
  lasuro::fs::FileScope scope(root_ / "Documents");
  scope.allow_folder(folder_);
  if (!mount_small_disk("size=64k,mode=0755")) GTEST_SKIP() << "no tmpfs may be mounted here";
  auto written = lasuro::fs::write_text_file(scope, file().string(), archive_text(100000, 'b'));
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().find(lasuro::fs::kOlderFileKeptText), std::string::npos) << written.error();
  EXPECT_TRUE(names_in(folder_).empty());
}

// The page gives up on a write it began, or begins it anew: the older file
// stays until a last piece is in, and nothing is left beside it.
TEST_F(FileReplaceTest, PiecesReplaceTheFileOnlyWithTheirLast) {
  lasuro::fs::FileScope scope(root_ / "Documents");
  scope.allow_folder(folder_);
  lasuro::fs::PendingWrites pending;
  const std::string older = archive_text(20000, 'a');
  write_all(file(), older);
  const auto path = file().string();

  ASSERT_TRUE(lasuro::fs::write_text_piece(scope, pending, path, "{\"a\":", Piece::First).ok());
  ASSERT_TRUE(lasuro::fs::write_text_piece(scope, pending, path, " 1", Piece::Next).ok());
  EXPECT_EQ(read_all(file()), older);
  ASSERT_TRUE(lasuro::fs::write_text_piece(scope, pending, path, "", Piece::Abandon).ok());
  EXPECT_EQ(read_all(file()), older);
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{kName});
  auto after_abandon = lasuro::fs::write_text_piece(scope, pending, path, "}", Piece::Last);
  ASSERT_FALSE(after_abandon.ok());
  EXPECT_EQ(read_all(file()), older);

  ASSERT_TRUE(lasuro::fs::write_text_piece(scope, pending, path, "{\"alt\":", Piece::First).ok());
  ASSERT_TRUE(lasuro::fs::write_text_piece(scope, pending, path, "{\"b\":", Piece::First).ok());
  ASSERT_TRUE(lasuro::fs::write_text_piece(scope, pending, path, " 2}", Piece::Last).ok());
  EXPECT_EQ(read_all(file()), "{\"b\": 2}");
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{kName});

  // An unfinished write the page never ends is gone with the host.
  {
    lasuro::fs::PendingWrites left;
    ASSERT_TRUE(lasuro::fs::write_text_piece(scope, left, path, "{", Piece::First).ok());
  }
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{kName});
  EXPECT_FALSE(lasuro::fs::write_text_piece(scope, pending, (root_ / "fremd.json").string(), "{}", Piece::First).ok());
  EXPECT_FALSE(fsys::exists(root_ / "fremd.json"));
}

}  // namespace
