// The file commands reach only what the user chose in a dialog (and, for
// reading bytes, the documents folder); no path trick may escape that.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <thread>
#include <utility>
#include <vector>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/app_handle.hpp"
#include "lib/core/fs_plugin.hpp"

namespace {

namespace fsys = std::filesystem;

class FileScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lasuro-fs-XXXXXX";
    root_ = mkdtemp(pattern);
    documents_ = root_ / "Documents";
    outside_ = root_ / "outside";
    fsys::create_directories(documents_ / "sub");
    fsys::create_directories(outside_);
    write(documents_ / "sub" / "a.txt", "doc");
    write(outside_ / "secret.txt", "secret");
    write(outside_ / "chosen.txt", "chosen");
    fsys::create_symlink(outside_ / "secret.txt", documents_ / "link-out.txt");
    fsys::create_directory_symlink(outside_, documents_ / "dir-link");
  }
  void TearDown() override { fsys::remove_all(root_); }

  static void write(const fsys::path& p, const std::string& text) { std::ofstream(p) << text; }

  fsys::path root_, documents_, outside_;
};

TEST_F(FileScopeTest, DocumentsFolderIsReadableAsBytesOnly) {
  lasuro::fs::FileScope scope(documents_);
  auto bytes = lasuro::fs::read_file(scope, (documents_ / "sub" / "a.txt").string());
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "doc");
  EXPECT_FALSE(lasuro::fs::read_text_file(scope, (documents_ / "sub" / "a.txt").string()).ok());
}

TEST_F(FileScopeTest, EscapesAreRefused) {
  lasuro::fs::FileScope scope(documents_);
  for (const auto& attempt : {
           documents_ / ".." / "outside" / "secret.txt",
           documents_ / "sub" / ".." / ".." / "outside" / "secret.txt",
           documents_ / "link-out.txt",
           documents_ / "dir-link" / "secret.txt",
           fsys::path(documents_.string() + "2") / "x.txt",
           fsys::path("Documents/sub/a.txt"),
       }) {
    auto read = lasuro::fs::read_file(scope, attempt.string());
    EXPECT_FALSE(read.ok()) << attempt;
    if (!read.ok()) EXPECT_EQ(read.error().rfind("Zugriff auf diesen Pfad ist nicht erlaubt: ", 0), 0u);
  }
}

TEST_F(FileScopeTest, DialogChoicesOpenExactlyThoseFiles) {
  lasuro::fs::FileScope scope(documents_);
  auto chosen = outside_ / "chosen.txt";
  EXPECT_FALSE(lasuro::fs::read_text_file(scope, chosen.string()).ok());
  scope.allow_file(chosen);
  auto text = lasuro::fs::read_text_file(scope, chosen.string());
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(std::string(text->begin(), text->end()), "chosen");
  // The same file reached through ".." is the same file.
  EXPECT_TRUE(lasuro::fs::read_text_file(scope, (outside_ / ".." / "outside" / "chosen.txt").string()).ok());
  // Its neighbour was not chosen.
  EXPECT_FALSE(lasuro::fs::read_text_file(scope, (outside_ / "secret.txt").string()).ok());

  auto saved = outside_ / "neu.csv";
  EXPECT_FALSE(lasuro::fs::write_text_file(scope, saved.string(), "x").ok());
  EXPECT_FALSE(fsys::exists(saved));
  scope.allow_file(saved);
  ASSERT_TRUE(lasuro::fs::write_text_file(scope, saved.string(), "\xEF\xBB\xBFName;Ort\r\n").ok());
  std::ifstream in(saved, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "\xEF\xBB\xBFName;Ort\r\n");
}

TEST_F(FileScopeTest, ChosenFolderAllowsItsDirectFilesOnly) {
  lasuro::fs::FileScope scope(documents_);
  scope.allow_folder(outside_);
  EXPECT_TRUE(lasuro::fs::write_text_file(scope, (outside_ / "export.json").string(), "{}").ok());
  EXPECT_TRUE(lasuro::fs::read_text_file(scope, (outside_ / "export.json").string()).ok());
  fsys::create_directories(outside_ / "deeper");
  EXPECT_FALSE(lasuro::fs::write_text_file(scope, (outside_ / "deeper" / "x.json").string(), "{}").ok());
}

TEST_F(FileScopeTest, OpensTheFileItChecked) {
  lasuro::fs::FileScope scope(documents_);
  scope.allow_file(outside_ / "chosen.txt");
  // Checked as ".../outside/chosen.txt"; the page's own text would fail to
  // open at the missing folder, so the checked path is what is opened.
  auto via_missing = (outside_ / "fehlt" / ".." / "chosen.txt").string();
  auto text = lasuro::fs::read_text_file(scope, via_missing);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(std::string(text->begin(), text->end()), "chosen");
  ASSERT_TRUE(lasuro::fs::write_text_file(scope, via_missing, "neu").ok());
  std::ifstream in(outside_ / "chosen.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "neu");
  EXPECT_FALSE(fsys::exists(outside_ / "fehlt"));
}

// The size is told without reading the file: a sparse file of 5 GB answers
// at once. It is told for what may be read as text only, and a pipe, which
// has no size and whose read may never end, is refused.
TEST_F(FileScopeTest, TellsTheSizeOfAChosenFileWithoutReadingIt) {
  lasuro::fs::FileScope scope(documents_);
  auto large = outside_ / "gross.lasuro-project.json";
  write(large, "{");
  fsys::resize_file(large, 5ULL * 1024 * 1024 * 1024);
  EXPECT_FALSE(lasuro::fs::text_file_size(scope, large.string()).ok());
  scope.allow_file(large);
  auto size = lasuro::fs::text_file_size(scope, large.string());
  ASSERT_TRUE(size.ok()) << size.error();
  EXPECT_EQ(*size, 5ULL * 1024 * 1024 * 1024);

  EXPECT_FALSE(lasuro::fs::text_file_size(scope, (documents_ / "sub" / "a.txt").string()).ok());
  scope.allow_file(outside_ / "fehlt.json");
  auto missing = lasuro::fs::text_file_size(scope, (outside_ / "fehlt.json").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("Datei konnte nicht gelesen werden"), std::string::npos) << missing.error();

  auto pipe = outside_ / "pipe.json";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  scope.allow_file(pipe);
  auto piped = lasuro::fs::text_file_size(scope, pipe.string());
  ASSERT_FALSE(piped.ok());
  EXPECT_NE(piped.error().find("keine gewöhnliche Datei"), std::string::npos) << piped.error();
}

// A large file goes out in pieces: the first replaces the file, the others
// are appended.
TEST_F(FileScopeTest, WritesAFileInPieces) {
  lasuro::fs::FileScope scope(documents_);
  scope.allow_folder(outside_);
  auto file = (outside_ / "chosen.txt").string();
  ASSERT_TRUE(lasuro::fs::write_text_file(scope, file, "{\"a\":").ok());
  ASSERT_TRUE(lasuro::fs::write_text_file(scope, file, " 1}", true).ok());
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\"a\": 1}");
  EXPECT_FALSE(lasuro::fs::write_text_file(scope, (outside_ / "deeper" / "x.json").string(), "x", true).ok());
}

// The page asks a file's size, then reads it: a file swapped in between (a
// sparse file of gigabytes, a file past the bound, a pipe) must not make the
// host read more than the page's bound, nor wait on a pipe.
TEST_F(FileScopeTest, ReadStopsAtThePagesBoundAndRefusesWhatIsNoRegularFile) {
  lasuro::fs::FileScope scope(documents_);
  scope.allow_folder(outside_);
  constexpr std::uint64_t kBound = 1000;
  struct Case {
    const char* name;
    std::uint64_t size;
    bool read;
  };
  for (const auto& c : {Case{"leer.json", 0, true}, Case{"voll.json", kBound, true}, Case{"ein-byte-mehr.json", kBound + 1, false},
                        Case{"duenn.json", 2ULL * 1024 * 1024 * 1024, false}}) {
    auto file = outside_ / c.name;
    write(file, "");
    fsys::resize_file(file, c.size);
    for (bool text : {true, false}) {
      auto read = text ? lasuro::fs::read_text_file(scope, file.string(), kBound) : lasuro::fs::read_file(scope, file.string(), kBound);
      EXPECT_EQ(read.ok(), c.read) << c.name;
      if (read.ok()) EXPECT_EQ(read->size(), c.size) << c.name;
      else EXPECT_EQ(read.error().rfind(lasuro::fs::kBeyondBoundText, 0), 0u) << read.error();
    }
  }
  // Without a bound the whole file is read, as before.
  auto whole = lasuro::fs::read_text_file(scope, (outside_ / "ein-byte-mehr.json").string());
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(whole->size(), kBound + 1);

  // A pipe with a writer that never closes would keep a read waiting: it is
  // refused at once. The writer here is closed after five seconds, so a read
  // that waits on it ends, and the test fails instead of hanging.
  auto pipe = outside_ / "pipe.json";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  int writer = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "{}", 2), 2);
  for (bool bounded : {true, false}) {
    std::promise<lasuro::Result<std::vector<std::uint8_t>>> answer;
    auto answered = answer.get_future();
    std::thread reader([&] { answer.set_value(lasuro::fs::read_text_file(scope, pipe.string(), bounded ? lasuro::fs::ReadBound(kBound) : std::nullopt)); });
    bool in_time = answered.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!in_time) ::close(std::exchange(writer, -1));
    reader.join();
    EXPECT_TRUE(in_time) << "the read waited on the pipe";
    auto piped = answered.get();
    ASSERT_FALSE(piped.ok());
    EXPECT_NE(piped.error().find("keine gewöhnliche Datei"), std::string::npos) << piped.error();
    if (writer < 0) break;
  }
  if (writer >= 0) ::close(writer);
}

// The documents folder is the one the desktop names, as a German desktop
// writes it into user-dirs.dirs; without an entry it is ~/Documents.
TEST_F(FileScopeTest, DocumentsFolderComesFromTheDesktopsUserDirs) {
  auto saved = [](const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  auto home = saved("HOME"), config = saved("XDG_CONFIG_HOME"), documents = saved("XDG_DOCUMENTS_DIR");
  setenv("HOME", root_.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root_ / "cfg").c_str(), 1);
  unsetenv("XDG_DOCUMENTS_DIR");
  fsys::create_directories(root_ / "cfg");
  struct Case {
    std::string file;
    fsys::path expected;
  };
  for (const auto& c : {
           Case{"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
                root_ / "Dokumente"},
           Case{"XDG_DOCUMENTS_DIR=\"/srv/ablage\"\n", "/srv/ablage"},
           Case{"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", root_},
           Case{"XDG_DOCUMENTS_DIR=\"relativ/pfad\"\n", root_ / "Documents"},
           Case{"XDG_MUSIC_DIR=\"$HOME/Musik\"\n", root_ / "Documents"},
       }) {
    std::ofstream(root_ / "cfg" / "user-dirs.dirs", std::ios::trunc) << c.file;
    auto dir = lasuro::AppHandle{}.documents_dir();
    ASSERT_TRUE(dir.ok());
    EXPECT_EQ(*dir, c.expected) << c.file;
  }
  setenv("XDG_DOCUMENTS_DIR", (root_ / "explizit").c_str(), 1);
  EXPECT_EQ(*lasuro::AppHandle{}.documents_dir(), root_ / "explizit");

  auto restore = [](const char* name, const std::optional<std::string>& value) {
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  };
  restore("HOME", home);
  restore("XDG_CONFIG_HOME", config);
  restore("XDG_DOCUMENTS_DIR", documents);
}

TEST(PathContainment, ComparesWholeComponents) {
  EXPECT_TRUE(lasuro::fs::is_within("/a/backups/x.db", "/a/backups"));
  EXPECT_TRUE(lasuro::fs::is_within("/a/backups/x.db", "/a/backups/"));
  EXPECT_FALSE(lasuro::fs::is_within("/a/backups2/x.db", "/a/backups"));
  EXPECT_FALSE(lasuro::fs::is_within("/a", "/a/backups"));
}

}  // namespace
