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
#include <optional>
#include <ostream>
#include <string>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <grp.h>
#include <cstddef>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "lib/core/fs_plugin.hpp"
#include "lib/core/size_limit.hpp"
#include "support/piece_gate.hpp"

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

lasuro::Result<lasuro::Unit> in_pieces(const lasuro::fs::FileScope& scope, lasuro::fs::PendingWrites& pending, const std::string& path,
                                       const std::string& bytes) {
  const std::size_t third = bytes.size() / 3;
  auto first = lasuro::fs::write_text_piece(scope, pending, path, bytes.substr(0, third), Piece::First);
  if (!first) return lasuro::fail(first.error());
  const std::string id = first->get<std::string>();
  auto next = lasuro::fs::write_text_piece(scope, pending, path, bytes.substr(third, third), Piece::Next, id);
  if (!next) return lasuro::fail(next.error());
  auto last = lasuro::fs::write_text_piece(scope, pending, path, bytes.substr(2 * third), Piece::Last, id);
  if (!last) return lasuro::fail(last.error());
  return lasuro::Unit{};
}

const std::vector<Way>& ways() {
  static lasuro::fs::PendingWrites pending;
  static const std::vector<Way> all = {
      {"whole", [](const auto& scope, const auto& path, const auto& bytes) { return lasuro::fs::write_text_file(scope, path, bytes); }},
      {"pieces", [](const auto& scope, const auto& path, const auto& bytes) { return in_pieces(scope, pending, path, bytes); }},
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

// The page gives up on a write it began, or begins another: the older file
// stays until a last piece is in, and nothing is left beside it.
TEST_F(FileReplaceTest, PiecesReplaceTheFileOnlyWithTheirLast) {
  lasuro::fs::FileScope scope(root_ / "Documents");
  scope.allow_folder(folder_);
  lasuro::fs::PendingWrites pending;
  const std::string older = archive_text(20000, 'a');
  write_all(file(), older);
  const auto path = file().string();

  auto begun = lasuro::fs::write_text_piece(scope, pending, path, "{\"a\":", Piece::First);
  ASSERT_TRUE(begun.ok()) << begun.error();
  const std::string id = begun->get<std::string>();
  ASSERT_TRUE(lasuro::fs::write_text_piece(scope, pending, path, " 1", Piece::Next, id).ok());
  EXPECT_EQ(read_all(file()), older);
  ASSERT_TRUE(lasuro::fs::write_text_piece(scope, pending, path, "", Piece::Abandon, id).ok());
  EXPECT_EQ(read_all(file()), older);
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{kName});
  auto after_abandon = lasuro::fs::write_text_piece(scope, pending, path, "}", Piece::Last, id);
  ASSERT_FALSE(after_abandon.ok());
  EXPECT_EQ(after_abandon.error(), "Datei konnte nicht geschrieben werden '" + path + "': das Schreiben wurde nicht begonnen oder schon abgebrochen");
  EXPECT_EQ(read_all(file()), older);

  auto unfinished = lasuro::fs::write_text_piece(scope, pending, path, "{\"alt\":", Piece::First);
  auto second = lasuro::fs::write_text_piece(scope, pending, path, "{\"b\":", Piece::First);
  ASSERT_TRUE(unfinished.ok() && second.ok());
  ASSERT_TRUE(lasuro::fs::write_text_piece(scope, pending, path, " 2}", Piece::Last, second->get<std::string>()).ok());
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

// --- what the user had: owner, kind, other names, the folder -------------

struct stat stat_of(const fsys::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info;
}

// Runs `body` in a child process as user and group 4321, as a clerk without
// privileges would; answers its exit code.
int as_clerk(const std::function<bool()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(4321) != 0 || ::setuid(4321) != 0) ::_exit(99);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// The folder made immutable (chattr +i) for as long as it lives; undone on
// every way out of the test.
class Immutable {
 public:
  explicit Immutable(const fsys::path& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    int flags = 0;
    if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) return;
    flags |= FS_IMMUTABLE_FL;
    set_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ~Immutable() {
    int flags = 0;
    if (set_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;
  bool set() const { return set_; }

 private:
  int fd_;
  bool set_ = false;
};

// Saved over by the program running as root: a file keeps its owner, group
// and mode, and every other name of it shows the new content.
TEST_F(FileReplaceTest, KeepsTheOwnerTheModeAndEveryNameOfTheFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  struct Case {
    const char* name;
    uid_t owner;
    mode_t mode;
    bool second_name;
  };
  const Case cases[] = {
      {"another user's file", 1234, 0640, false},
      {"a set-user-id file of another user", 1234, 04755, false},
      {"a file with a second name in another folder", 0, 0644, true},
      {"another user's file with a second name", 1234, 02640, true},
  };
  const fsys::path elsewhere = root_ / "Anderswo";
  for (const auto& way : ways()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(way.name) + ", " + c.name);
      fsys::remove_all(elsewhere);
      fsys::create_directories(elsewhere);
      write_all(file(), archive_text(20000, 'a'));
      ASSERT_EQ(::chown(file().c_str(), c.owner, c.owner), 0);
      ASSERT_EQ(::chmod(file().c_str(), c.mode), 0);
      if (c.second_name) fsys::create_hard_link(file(), elsewhere / "zweiter-name.json");
      const auto before = stat_of(file());
      lasuro::fs::FileScope scope(root_ / "Documents");
      scope.allow_folder(folder_);
      const std::string newer = archive_text(50000, 'b');
      auto written = way.write(scope, file().string(), newer);
      ASSERT_TRUE(written.ok()) << written.error();
      EXPECT_EQ(read_all(file()), newer);
      const auto after = stat_of(file());
      EXPECT_EQ(after.st_uid, c.owner);
      EXPECT_EQ(after.st_gid, c.owner);
      EXPECT_EQ(after.st_mode & 07777, c.mode);
      if (c.second_name) {
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(read_all(elsewhere / "zweiter-name.json"), newer);
      }
      EXPECT_EQ(names_in(folder_), std::vector<std::string>{kName});
    }
  }
}

// A clerk saves over a file that is not his but that he may write: the new
// file could not be given to its owner, so the file is written in place and
// stays the owner's; its set-user-id bit does not pass to the clerk.
TEST_F(FileReplaceTest, AFileThatCannotBeGivenBackToItsOwnerIsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ::chmod(root_.c_str(), 0755);
  ::chmod(folder_.c_str(), 0777);
  for (const mode_t mode : {mode_t{0666}, mode_t{04777}}) {
    SCOPED_TRACE(mode);
    write_all(file(), archive_text(20000, 'a'));
    ASSERT_EQ(::chown(file().c_str(), 1234, 1234), 0);
    ASSERT_EQ(::chmod(file().c_str(), mode), 0);
    const auto before = stat_of(file());
    const std::string newer = archive_text(30000, 'b');
    EXPECT_EQ(as_clerk([&] { return lasuro::fs::replace_file(file(), newer).ok(); }), 0);
    EXPECT_EQ(read_all(file()), newer);
    const auto after = stat_of(file());
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, 1234u);
    EXPECT_EQ(after.st_mode & 06000, 0u);
    EXPECT_EQ(names_in(folder_), std::vector<std::string>{kName});
  }
}

// A device, a pipe, a socket or a folder is no file to save into, neither
// under its own name nor through a link: it is refused, named, and left as
// it was, without ever being opened (a pipe without a reader would make the
// open wait for ever).
TEST_F(FileReplaceTest, RefusesWhatIsNoRegularFileDirectlyOrThroughALink) {
  struct Case {
    const char* name;
    const char* kind;
    std::function<bool(const fsys::path&)> make;
  };
  const std::vector<Case> cases = {
      {"a character device", "eine Gerätedatei",
       [](const fsys::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0; }},
      {"a pipe", "eine benannte Pipe (FIFO)", [](const fsys::path& p) { return ::mkfifo(p.c_str(), 0666) == 0; }},
      {"a socket", "ein Socket",
       [](const fsys::path& p) {
         int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::snprintf(address.sun_path, sizeof address.sun_path, "%s", p.c_str());
         const bool bound = ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         ::close(sock);
         return bound;
       }},
      {"a folder", "ein Ordner", [](const fsys::path& p) { return fsys::create_directory(p); }},
  };
  const fsys::path node = folder_ / "knoten";
  const fsys::path link = folder_ / kName;
  for (const auto& way : ways()) {
    for (const auto& c : cases) {
      for (const bool through_link : {false, true}) {
        SCOPED_TRACE(std::string(way.name) + ", " + c.name + (through_link ? ", through a link" : ""));
        fsys::remove_all(node);
        fsys::remove(link);
        if (!c.make(node)) {
          ADD_FAILURE() << "could not make " << c.name << ": " << std::strerror(errno);
          continue;
        }
        if (through_link) fsys::create_symlink(node, link);
        const fsys::path named = through_link ? link : node;
        const auto before = stat_of(node);
        lasuro::fs::FileScope scope(root_ / "Documents");
        scope.allow_folder(folder_);
        // Should the write wait on the pipe, a reader set free after a while
        // lets it go on, and the test fails instead of hanging.
        std::atomic<bool> done{false};
        std::thread watchdog([&] {
          for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
          if (done) return;
          int reader = ::open(node.c_str(), O_RDONLY | O_NONBLOCK);
          ADD_FAILURE() << "the write waited on " << c.name;
          if (reader >= 0) ::close(reader);
        });
        auto written = way.write(scope, named.string(), archive_text(30000, 'b'));
        done = true;
        watchdog.join();
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error(), "Datei konnte nicht geschrieben werden '" + named.string() + "': „" + node.string() +
                                       "“ ist keine gewöhnliche Datei, sondern " + c.kind + "; es wurde nichts geschrieben.");
        const auto after = stat_of(node);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(names_in(folder_).size(), through_link ? 2u : 1u);
        if (through_link) EXPECT_TRUE(fsys::is_symlink(link));
        // The one place every save goes through refuses it as well.
        auto replaced = lasuro::fs::replace_file(node, "x");
        ASSERT_FALSE(replaced.ok());
        EXPECT_EQ(stat_of(node).st_ino, before.st_ino);
      }
    }
  }
  fsys::remove_all(node);
}

// A link in the chosen folder is followed as the desktop does while it stays
// in the folder; one that leads out of it is refused with the reason.
TEST_F(FileReplaceTest, ALinkIsFollowedOnlyWhereTheUserChose) {
  const fsys::path elsewhere = root_ / "Anderswo";
  fsys::create_directories(elsewhere);
  write_all(folder_ / "ziel.json", "alt");
  write_all(elsewhere / "fremd.json", "fremd");
  fsys::create_symlink(folder_ / "ziel.json", folder_ / "drinnen.json");
  fsys::create_symlink(elsewhere / "fremd.json", folder_ / "draussen.json");
  lasuro::fs::FileScope scope(root_ / "Documents");
  scope.allow_folder(folder_);
  for (const auto& way : ways()) {
    SCOPED_TRACE(way.name);
    const std::string newer = archive_text(30000, way.name[0]);
    auto inside = way.write(scope, (folder_ / "drinnen.json").string(), newer);
    ASSERT_TRUE(inside.ok()) << inside.error();
    EXPECT_EQ(read_all(folder_ / "ziel.json"), newer);
    EXPECT_TRUE(fsys::is_symlink(folder_ / "drinnen.json"));

    const std::string out = (folder_ / "draussen.json").string();
    auto outside = way.write(scope, out, newer);
    ASSERT_FALSE(outside.ok());
    EXPECT_EQ(outside.error(), "Zugriff auf diesen Pfad ist nicht erlaubt: " + out + " ist eine symbolische Verknüpfung auf " +
                                   (elsewhere / "fremd.json").string() + ", und das liegt außerhalb des gewählten Speicherorts.");
    EXPECT_EQ(read_all(elsewhere / "fremd.json"), "fremd");
    EXPECT_TRUE(fsys::is_symlink(out));
  }
}

// A writable file in a folder where nothing new can be created is written in
// place, as the desktop does; so is a file with a second name.
TEST_F(FileReplaceTest, AFolderThatTakesNoNewFileStillTakesTheSave) {
  struct Case {
    const char* name;
    // Answers whether the save succeeded; false from arrange where this
    // machine cannot make the folder so.
    std::function<std::optional<bool>(FileReplaceTest&, const std::string& newer)> save;
  };
  const std::vector<Case> cases = {
      {"a folder the clerk may not write",
       [](FileReplaceTest& t, const std::string& newer) -> std::optional<bool> {
         if (::geteuid() != 0) return std::nullopt;
         ::chmod(t.root_.c_str(), 0755);
         ::chown(t.file().c_str(), 4321, 4321);
         ::chown(t.folder_.c_str(), 4321, 4321);
         ::chmod(t.folder_.c_str(), 0555);
         const int saved = as_clerk([&] { return lasuro::fs::replace_file(t.file(), newer).ok(); });
         ::chmod(t.folder_.c_str(), 0755);
         return saved == 0;
       }},
      {"an immutable folder",
       [](FileReplaceTest& t, const std::string& newer) -> std::optional<bool> {
         Immutable immutable(t.folder_);
         if (!immutable.set()) return std::nullopt;
         lasuro::fs::FileScope scope(t.root_ / "Documents");
         scope.allow_folder(t.folder_);
         auto written = lasuro::fs::write_text_file(scope, t.file().string(), newer);
         if (!written) ADD_FAILURE() << written.error();
         return written.ok();
       }},
  };
  int tried = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_all(file(), archive_text(20000, 'a'));
    const std::string newer = archive_text(30000, 'b');
    auto saved = c.save(*this, newer);
    if (!saved) continue;
    ++tried;
    EXPECT_TRUE(*saved);
    EXPECT_EQ(read_all(file()), newer);
    EXPECT_EQ(names_in(folder_), std::vector<std::string>{kName});
  }
  if (tried == 0) GTEST_SKIP() << "neither a clerk nor an immutable folder here";
}

// A file with a second name on a nearly full stick is written in place. Room
// is reserved first, so a save that does not fit still leaves it as it was;
// one that fits reaches both names.
TEST_F(FileReplaceTest, AFullDiskLeavesAFileWrittenInPlaceAsItWas) {
  if (!mount_small_disk("size=64k,mode=0755")) GTEST_SKIP() << "no tmpfs may be mounted here";
  const fsys::path elsewhere = folder_ / "Anderswo";
  fsys::create_directories(elsewhere);
  const std::string older = archive_text(20000, 'a');
  write_all(file(), older);
  fsys::create_hard_link(file(), elsewhere / "zweiter-name.json");
  lasuro::fs::FileScope scope(root_ / "Documents");
  scope.allow_folder(folder_);
  for (const auto& way : ways()) {
    SCOPED_TRACE(way.name);
    auto full = way.write(scope, file().string(), archive_text(100000, 'b'));
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(full.error(), "Datei konnte nicht geschrieben werden '" + file().string() + "': " + std::strerror(ENOSPC) + ". " +
                                lasuro::fs::kOlderFileKeptText);
    EXPECT_EQ(read_all(file()), older);
    // What fits goes in, under both names.
    const std::string fitting = archive_text(30000, way.name[0]);
    auto fits = way.write(scope, file().string(), fitting);
    ASSERT_TRUE(fits.ok()) << fits.error();
    EXPECT_EQ(read_all(elsewhere / "zweiter-name.json"), fitting);
    write_all(file(), older);
  }
}

// In this process from now on, every write at a position past the first
// byte fails as a broken disk would: only a file written in place is written
// so, its first piece goes in, the next one fails.
bool break_writes_in_place() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pwrite64, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[3])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Runs `body` in a child process, as a program of its own: answers the text
// it gives back and how the child ended. `body` may end the child itself.
struct ChildAnswer {
  std::string text;
  int status = 0;
};

ChildAnswer in_child(const std::function<std::string()>& body) {
  int answer[2];
  if (::pipe(answer) != 0) return {"pipe: " + std::string(std::strerror(errno)), -1};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(answer[0]);
    const std::string text = body();
    (void)!::write(answer[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(answer[1]);
  ChildAnswer child;
  char buffer[512];
  for (ssize_t n; (n = ::read(answer[0], buffer, sizeof buffer)) > 0;) child.text.append(buffer, static_cast<std::size_t>(n));
  ::close(answer[0]);
  ::waitpid(pid, &child.status, 0);
  return child;
}

// A failure once the file itself is being written cannot keep it: the
// message says so instead of promising the older file.
TEST_F(FileReplaceTest, AFailureInsideAFileWrittenInPlaceSaysItIsIncomplete) {
  const fsys::path elsewhere = root_ / "Anderswo";
  fsys::create_directories(elsewhere);
  const std::string older = archive_text(20000, 'a');
  write_all(file(), older);
  fsys::create_hard_link(file(), elsewhere / "zweiter-name.json");
  const auto child = in_child([&]() -> std::string {
    if (!break_writes_in_place()) ::_exit(2);
    lasuro::fs::FileScope scope(root_ / "Documents");
    scope.allow_folder(folder_);
    lasuro::fs::PendingWrites pending;
    auto written = in_pieces(scope, pending, file().string(), archive_text(3 << 20, 'b'));
    return written ? "ok" : written.error();
  });
  if (WIFEXITED(child.status) && WEXITSTATUS(child.status) == 2) GTEST_SKIP() << "no seccomp filter may be set here";
  EXPECT_EQ(child.text, "Datei konnte nicht geschrieben werden '" + file().string() + "': " + std::strerror(EIO) + ". " +
                      lasuro::fs::kOlderFileOverwrittenText);
  EXPECT_EQ(read_all(file()).substr(0, 1000), archive_text(1000, 'b'));
}

// --- one write is one write; what a killed write leaves -------------------

// Two saves of one file at once, in pieces: A first, B first, A next, A last,
// B next, B last. The file is wholly one of them, the one answered last.
// Where the usual name beside is taken, each has a name of its own.
TEST_F(FileReplaceTest, TwoWritesOfOneFileAtOnceNeverMix) {
  lasuro::fs::FileScope scope(root_ / "Documents");
  scope.allow_folder(folder_);
  const std::string a = archive_text(90000, 'a'), b = archive_text(60000, 'b');
  const auto path = file().string();
  const std::string usual = "." + kName + ".lasuro-neu";
  for (const auto& [taken, nameless] : {std::pair{false, true}, {false, false}, {true, true}, {true, false}}) {
    SCOPED_TRACE(std::string(nameless ? "nameless new files" : "named new files, as on a FAT stick") +
                 (taken ? ", the usual name beside taken" : ""));
    lasuro::fs::use_nameless_files(nameless);
    fsys::remove(folder_ / usual);
    if (taken) fsys::create_symlink(root_ / "fremd.json", folder_ / usual);
    write_all(file(), "alt");
    lasuro::fs::PendingWrites pending;
    const auto piece = [&](const std::string& bytes, std::size_t part, Piece which, const std::string& id) {
      return lasuro::fs::write_text_piece(scope, pending, path, bytes.substr(part * 30000, 30000), which, id);
    };
    auto first_a = piece(a, 0, Piece::First, "");
    auto first_b = piece(b, 0, Piece::First, "");
    ASSERT_TRUE(first_a.ok() && first_b.ok());
    const auto id_a = first_a->get<std::string>(), id_b = first_b->get<std::string>();
    EXPECT_NE(id_a, id_b);
    // A piece naming the other write's id is taken for that write only.
    auto next_a = piece(a, 1, Piece::Next, id_a);
    auto last_a = piece(a, 2, Piece::Last, id_a);
    auto next_b = piece(b, 1, Piece::Next, id_b);
    auto last_b = piece(b, 2, Piece::Last, id_b);
    ASSERT_TRUE(next_a.ok() && next_b.ok() && last_b.ok());
    EXPECT_EQ(read_all(file()), b);
    if (nameless || taken) {
      EXPECT_TRUE(last_a.ok()) << last_a.error();
    } else {
      // The later save took the one name beside the file: the earlier one
      // is refused, and was never in place.
      ASSERT_FALSE(last_a.ok());
      EXPECT_EQ(last_a.error(), "Datei konnte nicht geschrieben werden '" + path +
                                    "': Dieselbe Datei wurde inzwischen ein weiteres Mal gespeichert; dieses Speichern wurde verworfen.");
    }
    EXPECT_EQ(names_in(folder_), taken ? (std::vector<std::string>{usual, kName}) : std::vector<std::string>{kName});
  }
  lasuro::fs::use_nameless_files(true);
}

// A write killed part way leaves at most one file beside its target, under a
// name the next save of that name knows and removes; a page that went away
// (or left its write idle) leaves nothing held.
TEST_F(FileReplaceTest, WhatAKilledWriteLeavesTheNextSaveRemoves) {
  lasuro::fs::FileScope scope(root_ / "Documents");
  scope.allow_folder(folder_);
  const std::string older = archive_text(20000, 'a');
  write_all(file(), older);
  const auto path = file().string();
  for (const bool nameless : {true, false}) {
    SCOPED_TRACE(nameless ? "nameless new files" : "named new files, as on a FAT stick");
    for (int kill = 0; kill < 3; ++kill) {
      pid_t pid = ::fork();
      if (pid == 0) {
        lasuro::fs::use_nameless_files(nameless);
        lasuro::fs::PendingWrites pending;
        auto begun = lasuro::fs::write_text_piece(scope, pending, path, archive_text(40000, 'k'), Piece::First);
        if (begun) ::raise(SIGKILL);
        ::_exit(1);
      }
      int status = 0;
      ::waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status));
    }
    const auto left = names_in(folder_);
    EXPECT_LE(left.size(), nameless ? 1u : 2u);
    EXPECT_EQ(read_all(file()), older);
    for (const auto& way : ways()) {
      SCOPED_TRACE(way.name);
      // As a killed write leaves it, whatever the file system.
      write_all(folder_ / ("." + kName + ".lasuro-neu"), "halb");
      ASSERT_TRUE(way.write(scope, path, older).ok());
      EXPECT_EQ(names_in(folder_), std::vector<std::string>{kName});
    }
  }

  // The page reloads, or leaves a write idle: its pieces are dropped, and a
  // later piece finds nothing to add to.
  lasuro::fs::use_nameless_files(false);
  for (const bool reloaded : {true, false}) {
    SCOPED_TRACE(reloaded ? "reloaded" : "idle");
    lasuro::fs::PendingWrites pending(reloaded ? lasuro::fs::kPendingWriteIdle : std::chrono::milliseconds(1));
    auto begun = lasuro::fs::write_text_piece(scope, pending, path, archive_text(40000, 'r'), Piece::First);
    ASSERT_TRUE(begun.ok()) << begun.error();
    EXPECT_EQ(names_in(folder_).size(), 2u);
    if (reloaded) pending.drop_all();
    else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto later = lasuro::fs::write_text_piece(scope, pending, path, "}", Piece::Last, begun->get<std::string>());
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(read_all(file()), older);
    EXPECT_EQ(names_in(folder_), std::vector<std::string>{kName});
  }
  lasuro::fs::use_nameless_files(true);
}

// --- pieces on their way when something else arrives ---------------------

// What a write holds in `folder` besides the file itself: names beside it,
// and files of this process opened there (a nameless new file included).
std::vector<std::string> held_in(const fsys::path& folder) {
  std::vector<std::string> held;
  for (const auto& name : names_in(folder))
    if (name != kName) held.push_back(name);
  for (const auto& entry : fsys::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto opened = fsys::read_symlink(entry.path(), ec);
    if (!ec && opened.parent_path() == folder) held.push_back("open: " + opened.filename().string());
  }
  return held;
}

// A write left idle is freed when its time is over, nameless new file or one
// with a name beside the target, without waiting for some later piece.
TEST_F(FileReplaceTest, AWriteLeftIdleIsFreedWhenItsTimeIsOver) {
  lasuro::fs::FileScope scope(root_ / "Documents");
  scope.allow_folder(folder_);
  write_all(file(), "alt");
  for (const bool nameless : {true, false}) {
    SCOPED_TRACE(nameless ? "nameless new file" : "named new file, as on a FAT stick");
    lasuro::fs::use_nameless_files(nameless);
    lasuro::fs::PendingWrites pending(std::chrono::milliseconds(100));
    auto begun = lasuro::fs::write_text_piece(scope, pending, file().string(), archive_text(40000, 'i'), Piece::First);
    ASSERT_TRUE(begun.ok()) << begun.error();
    EXPECT_FALSE(held_in(folder_).empty());
    EXPECT_TRUE(lasuro::testing::eventually([&] { return held_in(folder_).empty(); }))
        << "still held: " << ::testing::PrintToString(held_in(folder_));
    auto later = lasuro::fs::write_text_piece(scope, pending, file().string(), "}", Piece::Last, begun->get<std::string>());
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(read_all(file()), "alt");
  }
  lasuro::fs::use_nameless_files(true);
}

// One piece of a write stopped on its way (on a thread of its own) while
// another piece of it arrives, or while the page goes away: the stopped piece
// is refused, so is every later one, and the file stays as it was (or is
// never made), with nothing held beside it.
struct StoppedPiece {
  const char* name;
  Piece at_work;
  std::optional<Piece> beside;  // none: the page reloads
};

void PrintTo(const StoppedPiece& c, std::ostream* os) { *os << c.name; }

class PendingWriteAtWork : public FileReplaceTest, public ::testing::WithParamInterface<StoppedPiece> {};

TEST_P(PendingWriteAtWork, NothingOfTheWriteIsStored) {
  const StoppedPiece& c = GetParam();
  const std::string bytes = archive_text(90000, 'n');
  const auto part = [&](Piece piece) {
    return bytes.substr(piece == Piece::First ? 0 : piece == Piece::Next ? 30000 : 60000, 30000);
  };
  lasuro::fs::FileScope scope(root_ / "Documents");
  scope.allow_folder(folder_);
  const auto path = file().string();
  for (const bool older : {true, false}) {
    SCOPED_TRACE(older ? "over an older file" : "a new file");
    if (older) write_all(file(), "alt");
    else fsys::remove(file());
    lasuro::testing::PieceGate gate;
    lasuro::fs::PendingWrites pending;
    pending.on_piece_taken(gate.hook());
    std::string id;
    const auto send = [&](Piece piece) { return lasuro::fs::write_text_piece(scope, pending, path, part(piece), piece, id); };
    if (c.at_work != Piece::First) {
      auto first = send(Piece::First);
      ASSERT_TRUE(first.ok()) << first.error();
      id = first->get<std::string>();
    }
    if (c.at_work == Piece::Last) ASSERT_TRUE(send(Piece::Next).ok());

    gate.arm();
    lasuro::Result<lasuro::Json> stopped = lasuro::fail("");
    std::thread on_its_way([&] { stopped = send(c.at_work); });
    ASSERT_TRUE(gate.wait_held());
    if (c.beside) {
      auto refused = send(*c.beside);
      ASSERT_FALSE(refused.ok());
      EXPECT_EQ(refused.error(), "Datei konnte nicht geschrieben werden '" + path + "': " + lasuro::fs::kWriteGoneText);
    } else {
      pending.drop_all();
    }
    gate.open();
    on_its_way.join();
    ASSERT_FALSE(stopped.ok()) << stopped->dump();
    EXPECT_EQ(stopped.error(), "Datei konnte nicht geschrieben werden '" + path + "': " + lasuro::fs::kWriteGoneText);
    if (id.empty()) id = "1";  // the first write of its PendingWrites
    for (const Piece later : {Piece::Next, Piece::Last}) {
      if (later == Piece::Next && c.at_work == Piece::Last) continue;
      EXPECT_FALSE(send(later).ok());
    }
    if (older) EXPECT_EQ(read_all(file()), "alt");
    else EXPECT_FALSE(fsys::exists(file()));
    EXPECT_EQ(held_in(folder_), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, PendingWriteAtWork,
    ::testing::Values(StoppedPiece{"next_beside_next", Piece::Next, Piece::Next},
                      StoppedPiece{"last_beside_next", Piece::Next, Piece::Last},
                      StoppedPiece{"next_beside_last", Piece::Last, Piece::Next},
                      StoppedPiece{"reload_during_first", Piece::First, std::nullopt},
                      StoppedPiece{"reload_during_next", Piece::Next, std::nullopt},
                      StoppedPiece{"reload_during_last", Piece::Last, std::nullopt}),
    [](const ::testing::TestParamInfo<StoppedPiece>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// What someone else put at the name a save would write beside the file: a
// link, a second name of another file, a pipe, a folder, another user's
// file. It takes no part in the save and stays exactly as it was.
TEST_F(FileReplaceTest, WhatSomeoneElsePutBesideTheFileNeitherBlocksTheSaveNorIsTouched) {
  struct Case {
    const char* name;
    // Puts the thing at `beside`; false where this machine cannot.
    std::function<bool(const fsys::path& beside, const fsys::path& elsewhere)> make;
  };
  const std::vector<Case> cases = {
      {"a symbolic link", [](const fsys::path& beside, const fsys::path& elsewhere) {
         fsys::create_symlink(elsewhere / "fremd.json", beside);
         return true;
       }},
      {"a link to nowhere", [](const fsys::path& beside, const fsys::path& elsewhere) {
         fsys::create_symlink(elsewhere / "gibt-es-nicht.json", beside);
         return true;
       }},
      {"a second name of another file", [](const fsys::path& beside, const fsys::path& elsewhere) {
         fsys::create_hard_link(elsewhere / "fremd.json", beside);
         return true;
       }},
      {"a named pipe", [](const fsys::path& beside, const fsys::path&) { return ::mkfifo(beside.c_str(), 0666) == 0; }},
      {"a folder", [](const fsys::path& beside, const fsys::path&) {
         fsys::create_directory(beside);
         write_all(beside / "drin.txt", "drin");
         return true;
       }},
      {"another user's file", [](const fsys::path& beside, const fsys::path&) {
         write_all(beside, "fremd");
         return ::chown(beside.c_str(), 1234, 1234) == 0;
       }},
  };
  const fsys::path elsewhere = root_ / "Anderswo";
  fsys::create_directories(elsewhere);
  const fsys::path beside = folder_ / ("." + kName + ".lasuro-neu");
  // A folder shared by several users, as /tmp is.
  ::chmod(folder_.c_str(), 01777);
  int tried = 0;
  for (const bool nameless : {true, false}) {
    lasuro::fs::use_nameless_files(nameless);
    for (const auto& way : ways()) {
      for (const auto& c : cases) {
        for (const bool older : {true, false}) {
          SCOPED_TRACE(std::string(nameless ? "nameless new files, " : "named new files, ") + way.name + ", " + c.name +
                       (older ? ", over an older file" : ", a new file"));
          fsys::remove_all(beside);
          fsys::remove(file());
          write_all(elsewhere / "fremd.json", "fremd");
          if (!c.make(beside, elsewhere)) continue;
          ++tried;
          if (older) write_all(file(), archive_text(20000, 'a'));
          const auto before = stat_of(file());
          const auto kept = stat_of(beside);
          lasuro::fs::FileScope scope(root_ / "Documents");
          scope.allow_folder(folder_);
          const std::string newer = archive_text(50000, 'b');
          auto written = way.write(scope, file().string(), newer);
          ASSERT_TRUE(written.ok()) << written.error();
          EXPECT_EQ(read_all(file()), newer);
          // Written beside and renamed, as where the name is free.
          if (older) EXPECT_NE(stat_of(file()).st_ino, before.st_ino);
          const auto after = stat_of(beside);
          EXPECT_EQ(after.st_ino, kept.st_ino);
          EXPECT_EQ(after.st_mode, kept.st_mode);
          EXPECT_EQ(after.st_uid, kept.st_uid);
          EXPECT_EQ(read_all(elsewhere / "fremd.json"), "fremd");
          EXPECT_FALSE(fsys::exists(elsewhere / "gibt-es-nicht.json"));
          if (fsys::is_directory(fsys::symlink_status(beside))) EXPECT_EQ(names_in(beside), std::vector<std::string>{"drin.txt"});
          EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"." + kName + ".lasuro-neu", kName}));
        }
      }
    }
  }
  lasuro::fs::use_nameless_files(true);
  EXPECT_GT(tried, 0);
}

// A write killed part way while the usual name beside was taken leaves a
// file under a name of its own; the next save removes it, and nothing else
// that only looks alike.
TEST_F(FileReplaceTest, TheNextSaveRemovesOnlyWhatAKilledWriteProvablyLeft) {
  const std::string usual = "." + kName + ".lasuro-neu";
  write_all(root_ / "fremd.json", "fremd");
  struct Thing {
    std::string name;
    std::function<void(const fsys::path&)> make;
    bool left_by_a_killed_write;
  };
  const std::vector<Thing> things = {
      {usual + "-a1B2c3", [](const fsys::path& p) { write_all(p, "halb"); }, true},
      {usual + "-Zz9Yy8", [](const fsys::path& p) { write_all(p, ""); }, true},
      {usual + "-q1w2e", [](const fsys::path& p) { write_all(p, "halb"); }, false},
      {usual + "-q1w2e3r", [](const fsys::path& p) { write_all(p, "halb"); }, false},
      {usual + "-q1w.e3", [](const fsys::path& p) { write_all(p, "halb"); }, false},
      {usual + "x-q1w2e3", [](const fsys::path& p) { write_all(p, "halb"); }, false},
      {"." + kName + "-q1w2e3", [](const fsys::path& p) { write_all(p, "halb"); }, false},
      {usual + "-link01", [&](const fsys::path& p) { fsys::create_symlink(root_ / "fremd.json", p); }, false},
      {usual + "-hard01", [&](const fsys::path& p) { fsys::create_hard_link(root_ / "fremd.json", p); }, false},
      {usual + "-pipe01", [](const fsys::path& p) { ::mkfifo(p.c_str(), 0600); }, false},
      {usual + "-fold01", [](const fsys::path& p) { fsys::create_directory(p); }, false},
      {usual + "-user01",
       [](const fsys::path& p) {
         write_all(p, "halb");
         if (::chown(p.c_str(), 1234, 1234) != 0) fsys::remove(p);
       },
       false},
  };
  for (const bool nameless : {true, false}) {
    lasuro::fs::use_nameless_files(nameless);
    for (const auto& way : ways()) {
      SCOPED_TRACE(std::string(nameless ? "nameless new files, " : "named new files, ") + way.name);
      for (const auto& entry : fsys::directory_iterator(folder_)) fsys::remove_all(entry.path());
      write_all(file(), archive_text(20000, 'a'));
      // The usual name is taken, as it was when the killed write began.
      fsys::create_symlink(root_ / "fremd.json", folder_ / usual);
      lasuro::fs::FileScope scope(root_ / "Documents");
      scope.allow_folder(folder_);
      if (!nameless) {
        // A write killed part way on a stick leaves its file under a name of its own.
        pid_t pid = ::fork();
        if (pid == 0) {
          lasuro::fs::PendingWrites pending;
          if (lasuro::fs::write_text_piece(scope, pending, file().string(), archive_text(40000, 'k'), Piece::First)) ::raise(SIGKILL);
          ::_exit(1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_EQ(names_in(folder_).size(), 3u);
      }
      std::vector<std::string> expected = {kName, usual};
      for (const auto& thing : things) {
        thing.make(folder_ / thing.name);
        if (!thing.left_by_a_killed_write && fsys::exists(fsys::symlink_status(folder_ / thing.name))) expected.push_back(thing.name);
      }
      std::sort(expected.begin(), expected.end());
      auto written = way.write(scope, file().string(), archive_text(30000, 'b'));
      ASSERT_TRUE(written.ok()) << written.error();
      EXPECT_EQ(names_in(folder_), expected);
      EXPECT_EQ(read_all(root_ / "fremd.json"), "fremd");
    }
  }
  lasuro::fs::use_nameless_files(true);
}

}  // namespace

namespace {

// A limit on the size of the files a user's programs may write, as an
// administrator sets it before the program starts: a save beyond it fails
// like one on a full disk, the program goes on, and the message tells what
// became of the older file.
TEST_F(FileReplaceTest, ASaveBeyondTheFileSizeLimitFailsAndTheProgramGoesOn) {
  constexpr rlim_t kLimit = 40000;
  const std::string older = archive_text(20000, 'a');
  const std::string newer = archive_text(60000, 'b');
  const std::string efbig = std::strerror(EFBIG);
  struct Case {
    const char* name;
    bool older;
    bool second_name;
    // What the message adds to the cause, whole and in pieces. In pieces a
    // file written in place is untouched: the pieces wait in a file of
    // their own, which meets the limit first.
    const char* whole;
    const char* pieces;
  };
  const Case cases[] = {
      {"an older file, written beside", true, false, lasuro::fs::kOlderFileKeptText, lasuro::fs::kOlderFileKeptText},
      {"an older file with a second name, written in place", true, true, lasuro::fs::kOlderFileOverwrittenText,
       lasuro::fs::kOlderFileKeptText},
      {"a new file", false, false, nullptr, nullptr},
  };
  const fsys::path elsewhere = root_ / "Anderswo";
  fsys::create_directories(elsewhere);
  for (const auto& way : ways()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(way.name) + ", " + c.name);
      fsys::remove(file());
      fsys::remove(elsewhere / "zweiter-name.json");
      if (c.older) write_all(file(), older);
      if (c.second_name) fsys::create_hard_link(file(), elsewhere / "zweiter-name.json");
      // The program's own start-up, then the administrator's limit.
      const auto child = in_child([&]() -> std::string {
        lasuro::fail_writes_beyond_size_limit();
        const rlimit limit{kLimit, kLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
        lasuro::fs::FileScope scope(root_ / "Documents");
        scope.allow_folder(folder_);
        auto written = way.write(scope, file().string(), newer);
        return written ? "ok" : written.error();
      });
      ASSERT_FALSE(WIFSIGNALED(child.status)) << "ended by signal " << WTERMSIG(child.status);
      ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0);
      const char* after = std::string_view(way.name) == "whole" ? c.whole : c.pieces;
      EXPECT_EQ(child.text, "Datei konnte nicht geschrieben werden '" + file().string() + "': " + efbig + (after ? ". " + std::string(after) : ""));
      if (!c.older) {
        EXPECT_TRUE(names_in(folder_).empty());
      } else if (after == lasuro::fs::kOlderFileKeptText) {
        EXPECT_EQ(read_all(file()), older);
        EXPECT_EQ(names_in(folder_), std::vector<std::string>{kName});
      } else {
        // As far as the limit let it go.
        EXPECT_EQ(read_all(elsewhere / "zweiter-name.json"), newer.substr(0, kLimit));
      }
    }
  }
}

}  // namespace
