/*
 * Checks how external programs are started and their output read, and the private temporary
 * folders that hold files for them. run takes a program, its arguments and the environment
 * variables to remove; it answers an error text when the program cannot start, and otherwise an
 * Outcome with both streams and the way the program ended, so a non-zero exit code is not an
 * error. The output stays raw bytes until lossy_utf8 or conversion_details turns it into valid
 * text. The tests start real system programs and compare errors with the system's English
 * messages.
 */
#include "external_command/external_command.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <fstream>

#include "lib/core/size_limit.hpp"
#include "support/test_env.hpp"

namespace lasuro::external_command {
namespace {

namespace fs = std::filesystem;
using lasuro::testing::mode_of;
using lasuro::testing::read_text;
using lasuro::testing::ScopedEnv;
using lasuro::testing::ScopedTmpDir;

// U+FFFD, the replacement character, as its three UTF-8 bytes.
const std::string kFffd = "\xEF\xBF\xBD";

struct Utf8Case {
  const char* name;
  // A std::string and not a C string, because one case holds a NUL byte in the middle.
  std::string bytes;
  std::string expected;
};

// The number of replacements matters. A sequence that is valid so far but cut short counts once:
// E2 82 gives one. Bytes that cannot belong together count singly: C0 AF gives two, and E0 80 AF
// gives three because 80 may not follow E0.
TEST(LossyUtf8, ReplacesEachMaximalInvalidSubpartOnce) {
  const Utf8Case cases[] = {
      {"ascii", "Rechnung 1001", "Rechnung 1001"},
      {"valid multi-byte", "Gr\xC3\xBC\xC3\x9F" "e 12,50 \xE2\x82\xAC \xF0\x9F\x8E\xA8",
       "Gr\xC3\xBC\xC3\x9F" "e 12,50 \xE2\x82\xAC \xF0\x9F\x8E\xA8"},
      {"latin-1 umlaut", "M\xFCller", "M" + kFffd + "ller"},
      {"lone continuation", "a\x80z", "a" + kFffd + "z"},
      {"truncated at end", "Preis \xE2\x82", "Preis " + kFffd},
      {"truncated before ascii", "\xF0\x9F\x98" "A", kFffd + "A"},
      {"overlong slash", "\xC0\xAF", kFffd + kFffd},
      {"overlong three-byte", "\xE0\x80\xAF", kFffd + kFffd + kFffd},
      {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
      {"invalid lead bytes", "\xFE\xFF", kFffd + kFffd},
      {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.bytes), c.expected) << c.name;
}

TEST(LossyUtf8, EveryByteValueDecodesWithoutThrowing) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::string decoded;
  // The final E2 announces two more bytes that never come, so the input also ends inside a
  // sequence.
  EXPECT_NO_THROW(decoded = lossy_utf8(all + all.substr(128) + "\xE2"));
  // Valid text passes through unchanged, so a second pass would differ if the first had left an
  // invalid byte.
  EXPECT_EQ(lossy_utf8(decoded), decoded) << "the output must itself be valid UTF-8";
}

TEST(Run, CapturesBothStreamsAndTheExitCode) {
  auto outcome = run({"/bin/sh", {"-c", "printf 'aus\\n'; printf 'fehler\\n' >&2; exit 3"}, {}});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(outcome->exited);
  EXPECT_EQ(outcome->exit_code, 3);
  EXPECT_FALSE(outcome->succeeded());
  EXPECT_EQ(outcome->out, "aus\n");
  EXPECT_EQ(outcome->err, "fehler\n");
}

TEST(Run, ChildEndedBySignalHasNotSucceeded) {
  // $$ is the shell's own process id, so the shell ends itself and there is no exit code to check.
  auto outcome = run({"/bin/sh", {"-c", "kill -TERM $$"}, {}});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_FALSE(outcome->exited);
  EXPECT_FALSE(outcome->succeeded());
}

// A reader that drained one stream to its end before the other would hang here: the child blocks
// on the full stderr pipe and never gets to close stdout.
TEST(Run, LargeOutputOnBothStreamsDoesNotDeadlock) {
  // Far more than a pipe buffer on each stream, stderr written first.
  auto outcome = run({"/bin/sh", {"-c", "head -c 1000000 /dev/zero >&2; head -c 1000000 /dev/zero"}, {}});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(outcome->succeeded());
  EXPECT_EQ(outcome->out.size(), 1000000u);
  EXPECT_EQ(outcome->err.size(), 1000000u);
}

// Under a limit on the size of files (ulimit -f), set before the program
// starts: the program's own write beyond it fails with the system's reason
// and the program goes on; a program it starts meets the limit as it would
// on its own, ended by it, and that is no success.
TEST(Run, TheFileSizeLimitEndsNeitherTheProgramNorChangesWhatItsChildrenMeet) {
  ScopedTmpDir tmp;
  const fs::path converted = tmp.dir() / "umgewandelt.pdf";
  // The limit stays with the process that sets it, so a forked child takes it. The child reports
  // through exit codes, a different one for each step that can go wrong.
  pid_t pid = ::fork();
  if (pid == 0) {
    // Has to come before the first oversized write: by default the system answers such a write
    // with SIGXFSZ, which ends the process, instead of the error EFBIG.
    lasuro::fail_writes_beyond_size_limit();
    const rlimit limit{40000, 40000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
    auto dir = TempDir::create("kovarin-html-pdf");
    if (!dir) ::_exit(11);
    auto own = dir->write_file("dokument.html", std::string(100000, 'x'));
    if (own || own.error() != std::strerror(EFBIG)) ::_exit(12);
    // dd wants to write 100 blocks of 1000 bytes and meets the limit after 40. An ignored signal
    // stays ignored across exec, so run has to give the child the default action back; otherwise
    // dd would exit with a write error, which is code 15.
    auto child = run({"/bin/dd", {"if=/dev/zero", "of=" + converted.string(), "bs=1000", "count=100", "status=none"}, {}});
    if (!child) ::_exit(13);
    if (child->succeeded()) ::_exit(14);
    // Ended by the signal, as without this program around it.
    ::_exit(child->exited ? 15 : 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Checked first because WEXITSTATUS means something only for a child that exited by itself.
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  // 12: the program's own write; 14, 15: its child's.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Run, ArgumentsReachTheProgramVerbatimWithoutAShell) {
  auto marker = lasuro::testing::make_temp_dir("lasuro-test-marker");
  fs::path touched = marker.path() / "injected";
  const std::vector<std::string> args = {"a b", "$(touch " + touched.string() + ")", "; touch " + touched.string(),
                                         "'\"*", ""};
  // printf reuses its format until the arguments run out, so each one appears on its own line in
  // brackets, and the empty one as [].
  auto outcome = run({"printf", {"[%s]\\n", args[0], args[1], args[2], args[3], args[4]}, {}});
  ASSERT_TRUE(outcome) << outcome.error();
  std::string expected;
  for (const auto& a : args) expected += "[" + a + "]\n";
  EXPECT_EQ(outcome->out, expected);
  EXPECT_FALSE(fs::exists(touched));
}

// A C string ends at the first NUL: the program would get a shorter argument
// than the one that was checked, for example a path with another extension.
TEST(Run, ArgumentWithANulByteIsRefusedBeforeStarting) {
  auto marker = lasuro::testing::make_temp_dir("lasuro-test-marker");
  fs::path touched = marker.path() / "Rechnung.txt";
  // The explicit length keeps the NUL and what follows it. Cut at the NUL, the argument would name
  // Rechnung.txt, the very file checked for below.
  auto outcome = run({"touch", {touched.string() + std::string("\0.pdf", 5)}, {}});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Invalid argument");
  EXPECT_FALSE(fs::exists(touched));
  auto program = run({std::string("true\0x", 6), {}, {}});
  ASSERT_FALSE(program);
  EXPECT_EQ(program.error(), "Invalid argument");
}

// cat ends only at the end of its input, so it would wait if it were given an open terminal.
TEST(Run, StandardInputIsEmpty) {
  auto outcome = run({"cat", {}, {}});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(outcome->succeeded());
  EXPECT_EQ(outcome->out, "");
}

TEST(Run, RemovesOnlyTheNamedVariables) {
  ScopedEnv home("PYTHONHOME", "/opt/fremd");
  ScopedEnv path("PYTHONPATH", "/opt/fremd/lib");
  ScopedEnv kept("LASURO_TEST_KEPT", "bleibt");
  auto outcome = run({"env", {}, {"PYTHONHOME", "PYTHONPATH"}});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->out.find("PYTHONHOME="), std::string::npos);
  EXPECT_EQ(outcome->out.find("PYTHONPATH="), std::string::npos);
  EXPECT_NE(outcome->out.find("LASURO_TEST_KEPT=bleibt\n"), std::string::npos);
  EXPECT_NE(outcome->out.find("PATH="), std::string::npos);
}

TEST(Run, MissingOrNonExecutableProgramIsAStartFailure) {
  auto missing = run({"lasuro-no-such-program", {}, {}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");

  auto dir = lasuro::testing::make_temp_dir("lasuro-test-noexec");
  fs::path script = dir.path() / "tool";
  std::ofstream(script) << "#!/bin/sh\necho hi\n";
  // Without any execute bit the start is refused even for root.
  fs::permissions(script, fs::perms::owner_read | fs::perms::owner_write);
  auto not_executable = run({script.string(), {}, {}});
  ASSERT_FALSE(not_executable);
  EXPECT_EQ(not_executable.error(), "Permission denied");
}

TEST(ConversionDetails, JoinsOutputThenErrorDecodedAndTrimmed) {
  Outcome outcome;
  outcome.out = "\n  Seite 1\n";
  outcome.err = "Warnung: Schrift M\xFCller fehlt \n\n";
  // Only the outer whitespace goes; the line break between the two streams stays.
  EXPECT_EQ(conversion_details(outcome), "Seite 1\nWarnung: Schrift M" + kFffd + "ller fehlt");
  EXPECT_EQ(conversion_details(Outcome{}), "");
}

TEST(PathArgument, RelativePathThatLooksLikeAnOptionIsAnchored) {
  EXPECT_EQ(path_argument("-Angebot.pdf"), "./-Angebot.pdf");
  EXPECT_EQ(path_argument("--version.pdf"), "./--version.pdf");
  EXPECT_EQ(path_argument("/tmp/-a.pdf"), "/tmp/-a.pdf");
  EXPECT_EQ(path_argument("Angebot.pdf"), "Angebot.pdf");
}

TEST(TempDir, IsPrivateUnderTmpdirAndRemovedWithItsContents) {
  ScopedTmpDir tmp;
  fs::path kept_path;
  {
    // Lives only in this inner block, so the folder must be gone once the block ends.
    auto dir = TempDir::create("kovarin-html-pdf");
    ASSERT_TRUE(dir) << dir.error();
    kept_path = dir->path();
    EXPECT_EQ(kept_path.parent_path(), tmp.dir());
    EXPECT_EQ(kept_path.filename().string().rfind("kovarin-html-pdf-", 0), 0u);
    EXPECT_EQ(mode_of(kept_path), 0700u);

    auto file = dir->write_file("dokument.html", "<p>Grüße</p>");
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(mode_of(*file), 0600u);
    EXPECT_EQ(read_text(*file), "<p>Grüße</p>");
    // Nested content makes sure that the removal is recursive.
    fs::create_directories(kept_path / "tief" / "drin");
    std::ofstream(kept_path / "tief" / "drin" / "x") << "x";
  }
  EXPECT_FALSE(fs::exists(kept_path));
  EXPECT_TRUE(tmp.entries().empty());
}

TEST(TempDir, TwoFoldersOfOnePrefixAreDistinct) {
  ScopedTmpDir tmp;
  auto a = TempDir::create("kovarin-html-pdf-preview");
  auto b = TempDir::create("kovarin-html-pdf-preview");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->path(), b->path());
}

TEST(TempDir, MovedFolderIsRemovedOnceByItsNewOwner) {
  ScopedTmpDir tmp;
  auto created = TempDir::create("kovarin-print");
  ASSERT_TRUE(created);
  fs::path where = created->path();
  {
    TempDir owner = std::move(created.value());
    { TempDir moved_from = std::move(owner); owner = std::move(moved_from); }
    // The folder went from owner to moved_from and back, and moved_from has been destroyed since;
    // an emptied owner must not remove anything.
    EXPECT_TRUE(fs::is_directory(where));
  }
  EXPECT_FALSE(fs::exists(where));
}

TEST(TempDir, WriteFileNeverOpensAnExistingNameOrFollowsALink) {
  ScopedTmpDir tmp;
  auto victim_dir = lasuro::testing::make_temp_dir("lasuro-test-victim");
  fs::path victim = victim_dir.path() / "fremd.txt";
  std::ofstream(victim) << "unberührt";

  auto dir = TempDir::create("kovarin-print");
  ASSERT_TRUE(dir);
  ASSERT_TRUE(dir->write_file("druckauftrag.html", "erste"));
  auto again = dir->write_file("druckauftrag.html", "zweite");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "File exists");
  EXPECT_EQ(read_text(dir->path() / "druckauftrag.html"), "erste");

  fs::create_symlink(victim, dir->path() / "link.html");
  // The link's name already exists, so the write is refused and the link's target stays unread and
  // unwritten.
  EXPECT_FALSE(dir->write_file("link.html", "böse"));
  EXPECT_EQ(read_text(victim), "unberührt");

  // A name must be a single plain component: empty names, the parent folder and anything with a
  // slash are refused.
  for (const char* bad : {"", "..", "../x.html", "a/b.html"}) EXPECT_FALSE(dir->write_file(bad, "x")) << bad;
}

TEST(TempDir, CreateReportsTheSystemReasonWhenTmpdirIsUnusable) {
  // An unusable TMPDIR is an error; there is no quiet fallback to another folder.
  ScopedEnv tmpdir("TMPDIR", "/nonexistent/lasuro-tmp");
  auto dir = TempDir::create("kovarin-print");
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error(), "No such file or directory");
}

TEST(ReadFile, ReadsBytesAndReportsTheSystemReason) {
  auto dir = lasuro::testing::make_temp_dir("lasuro-test-read");
  // Six bytes: the four of %PDF, a NUL and FF, so reading may neither stop at the NUL nor decode
  // the content as text.
  ASSERT_TRUE(dir.write_file("a.pdf", std::string("%PDF\0\xFF", 6)));
  auto bytes = read_file(dir.path() / "a.pdf");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, std::string("%PDF\0\xFF", 6));
  auto missing = read_file(dir.path() / "fehlt.pdf");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace
}  // namespace lasuro::external_command
