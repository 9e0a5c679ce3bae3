// Password hashing, stored-hash verification and the authorization rules,
// checked against the independent `argon2` reference program and through the
// command bridge exactly as the page calls them.
#include <argon2.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lib/app_handle.hpp"
#include "lib/commands.hpp"
#include "lib/json.hpp"
#include "security/security.hpp"
#include "support/foreign_encoding.hpp"
#include "support/loopback_listener.hpp"
#include "support/test_env.hpp"

// POSIX leaves it to the program to declare this variable. It is handed to posix_spawnp so that
// the child inherits the test's environment.
extern char** environ;

namespace {

using lasuro::Json;
using lasuro::security::AuthzRequest;
using lasuro::security::SessionAuthRequest;
using lasuro::security::authorize_operation;
using lasuro::security::authorize_session_operation;
using lasuro::security::hash_password_argon2id;
using lasuro::security::verify_password_argon2id;

// The two ends of the 64-bit range, used as session times whose difference does not fit into 64
// bits.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// ---------------------------------------------------------------------------
// The reference program, run by argv with the password on its standard input.

struct ProgramRun {
  // Stays -1 when the program did not start or was ended by a signal. A real exit status lies
  // between 0 and 255, so the two cannot be confused.
  int exit_code = -1;
  // Standard output without its trailing line ends, so that it can be compared with or passed on
  // as a stored hash.
  std::string out;
};

// Spawns the program, writes the password, closes that pipe, reads the output to its end and only
// then waits for the exit status. Reading before waiting matters, because a child blocked on a
// full output pipe would never exit. The password goes in without a line feed, since the program
// would hash that as part of the password.
ProgramRun run_argon2_program(const std::string& password, const std::vector<std::string>& args) {
  int in_pipe[2];
  int out_pipe[2];
  // Close-on-exec keeps the original pipe ends out of the child. If it inherited the write end of
  // its own input, it could not see the end of that input.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A descriptor made by dup2 does not carry the close-on-exec mark, so exactly these two copies
  // survive as the child's standard input and output.
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);

  std::vector<std::string> argv_text = {"argon2"};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // These pointers lead into the strings of `argv_text`, which therefore must be complete before
  // the loop and stay unchanged until the spawn. The null pointer ends the list, as exec requires.
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawnp looks the program up on PATH and returns the error number instead of setting
  // errno, which is why `spawned` itself is printed on failure.
  const int spawned = posix_spawnp(&pid, "argon2", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent gives up the child's ends at once. While it still held the write end of the output
  // pipe, the read loop below would wait forever for an end of file.
  close(in_pipe[0]);
  close(out_pipe[1]);
  ProgramRun run;
  if (spawned != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    ADD_FAILURE() << "the argon2 program could not be started (errno " << spawned << ")";
    return run;
  }
  // The program reads at most 127 bytes; tests stay far below the pipe buffer.
  const ssize_t written = write(in_pipe[1], password.data(), password.size());
  EXPECT_EQ(written, static_cast<ssize_t>(password.size()));
  // Closing the pipe is what tells the program that the password is complete.
  close(in_pipe[1]);
  char buffer[4096];
  ssize_t got;
  // A result of 0 means that the child has closed its output. An interrupted read is repeated;
  // another error ends the loop with what has arrived so far.
  while ((got = read(out_pipe[0], buffer, sizeof buffer)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    run.out.append(buffer, static_cast<std::size_t>(got));
  }
  close(out_pipe[0]);
  int status = 0;
  // Repeats the wait when a signal interrupts it, so the child is reaped and `status` is filled
  // before it is decoded.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  while (!run.out.empty() && (run.out.back() == '\n' || run.out.back() == '\r')) run.out.pop_back();
  return run;
}

// Empty pieces are kept, so the leading dollar of a hash string yields an empty first field.
// "$argon2id$v=19$m=..$salt$hash" gives six parts, with the salt at index 4 and the hash at index
// 5. A text without a dollar comes back as a single part.
std::vector<std::string> split_dollar(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    auto end = text.find('$', start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Independent of the module's own reader: pad and decode with OpenSSL.
std::vector<unsigned char> b64_decode_unpadded(std::string text) {
  // The outer remainder turns 4 into 0 for lengths that need no padding. For 22 characters, 22 % 4
  // is 2 and the pad is 2; for 43 characters it is 1.
  const std::size_t pad = (4 - text.size() % 4) % 4;
  text.append(pad, '=');
  std::vector<unsigned char> out(text.size() / 4 * 3);
  // EVP_DecodeBlock counts padding as decoded zero bytes, so its result is a multiple of three and
  // the pad has to be subtracted afterwards.
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  EXPECT_GE(n, 0) << text;
  // A salt of 22 characters becomes 24 with padding, decodes to 18 bytes and is cut to 16; a hash
  // of 43 becomes 44, then 33, then 32. Failed decoding gives an empty vector after the failure
  // has been recorded.
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n) - pad);
  return out;
}

// Uses EXPECT because the fatal ASSERT macros cannot be used in a function that returns a value.
// After a failure the caller goes on with an empty string.
std::string must_hash(const std::string& password) {
  auto hashed = hash_password_argon2id(password);
  EXPECT_TRUE(hashed.ok()) << (hashed.ok() ? "" : hashed.error());
  return hashed.ok() ? hashed.value() : std::string();
}

// One stored string and what verifying a password against it answers.
struct VerifyCase {
  const char* label;
  std::string encoded;
  // When this is set, the text must match exactly and `matches` is not looked at.
  std::optional<std::string> error;  // nullopt: reads fine, answers `matches`
  bool matches = false;
};

// Returns void so that the ASSERT macros can be used. A fatal failure leaves the helper, and the
// cases after it are not run; the trace names the case that stopped it.
void expect_verification(const std::string& password, const std::vector<VerifyCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + ": " + c.encoded);
    auto verified = verify_password_argon2id(password, c.encoded);
    if (c.error) {
      ASSERT_FALSE(verified.ok());
      EXPECT_EQ(verified.error(), *c.error);
    } else {
      ASSERT_TRUE(verified.ok()) << verified.error();
      EXPECT_EQ(*verified, c.matches);
    }
  }
}

// ---------------------------------------------------------------------------
// Hashing

TEST(PasswordHash, WritesArgon2idWithTheFixedParametersAndAFreshSalt) {
  const std::string password = "Malerbetrieb-2024";
  const std::string first = must_hash(password);
  const std::string second = must_hash(password);

  for (const std::string& encoded : {first, second}) {
    // The prefix up to and including the dollar before the salt takes 31 characters, the salt 22,
    // one dollar and the hash 43, which adds up to 97.
    EXPECT_EQ(encoded.size(), 97u) << encoded;
    EXPECT_TRUE(encoded.starts_with("$argon2id$v=19$m=19456,t=2,p=1$")) << encoded;
    const auto fields = split_dollar(encoded);
    ASSERT_EQ(fields.size(), 6u) << encoded;
    // Unpadded Base64 carries six bits per character: 16 bytes are 128 bits and need 22
    // characters, 32 bytes are 256 bits and need 43.
    EXPECT_EQ(fields[4].size(), 22u);
    EXPECT_EQ(fields[5].size(), 43u);
    EXPECT_EQ(encoded.find('='), encoded.find("=19"));  // no padding, only the parameter signs

    // Recompute with the library directly from the stored salt.
    const auto salt = b64_decode_unpadded(fields[4]);
    const auto hash = b64_decode_unpadded(fields[5]);
    ASSERT_EQ(salt.size(), 16u);
    ASSERT_EQ(hash.size(), 32u);
    std::vector<unsigned char> expected(32);
    // The library takes passes before memory, the reverse of the order in the string: 2 passes,
    // 19456 KiB, 1 lane. A match shows that the stored settings and salt are the ones the hash was
    // really computed with.
    ASSERT_EQ(argon2id_hash_raw(2, 19456, 1, password.data(), password.size(), salt.data(), salt.size(),
                                expected.data(), expected.size()),
              ARGON2_OK);
    EXPECT_EQ(hash, expected);
  }
  EXPECT_NE(first, second);
  // Comparing the salt fields on their own shows that the two strings differ because of a new salt
  // for the same password.
  EXPECT_NE(split_dollar(first)[4], split_dollar(second)[4]);

  for (const std::string& encoded : {first, second}) {
    EXPECT_TRUE(*verify_password_argon2id(password, encoded));
    EXPECT_FALSE(*verify_password_argon2id("Malerbetrieb-2025", encoded));
    EXPECT_FALSE(*verify_password_argon2id("", encoded));
  }
}

// A password with a zero byte in the middle must not be cut there. The explicit length 15 covers
// six letters, the zero byte and eight more characters; without it the string constructor itself
// would stop after "Pinsel". That "Pinsel" answers false instead of an error also shows that the
// minimum length applies to hashing, not to verification.
TEST(PasswordHash, HashesEveryByteOfThePassword) {
  const std::string with_nul("Pinsel\0Rolle-99", 15);
  const std::string encoded = must_hash(with_nul);
  EXPECT_TRUE(*verify_password_argon2id(with_nul, encoded));
  EXPECT_FALSE(*verify_password_argon2id("Pinsel", encoded));
  EXPECT_FALSE(*verify_password_argon2id(with_nul + " ", encoded));
}

// The web pages count characters; the native rule counts the same way, so a
// password of five umlauts is refused here too instead of passing as 10 bytes.
TEST(PasswordHash, LengthRuleCountsCharactersNotBytes) {
  struct Case {
    const char* label;
    std::string password;
    bool accepted;
  };
  // The byte counts are chosen so that counting bytes would give another answer: five umlauts take
  // 10 bytes and nine euro signs 27, yet both are refused. The last entry is accepted with nine
  // ASCII characters and one of four bytes, which makes ten characters.
  const std::vector<Case> cases = {
      {"nine ASCII characters", "123456789", false},
      {"ten ASCII characters", "1234567890", true},
      {"empty", "", false},
      {"ten blanks, no trimming", "          ", true},
      {"five umlauts (10 bytes)", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x84\xC3\x96", false},
      {"nine umlauts (18 bytes)", "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4", false},
      {"ten umlauts", "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4", true},
      {"nine euro signs (27 bytes)", "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"
                                     "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", false},
      {"nine ASCII plus one four-byte character", "123456789\xF0\x9F\x8E\xA8", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto hashed = hash_password_argon2id(c.password);
    if (c.accepted) {
      ASSERT_TRUE(hashed.ok()) << hashed.error();
      // An accepted password is also verified, so the rule is not merely passed but followed by a
      // usable hash.
      EXPECT_TRUE(*verify_password_argon2id(c.password, *hashed));
    } else {
      ASSERT_FALSE(hashed.ok());
      EXPECT_EQ(hashed.error(), "Passwort muss mindestens 10 Zeichen lang sein.");
    }
  }
}

// The upper limit holds for hashing and for verifying alike and counts characters, so 1024 euro
// signs pass although they take 3072 bytes. Each limit case has a partner one character longer
// that must be refused.
TEST(PasswordHash, PasswordsOverTheLengthLimitAreRefusedBeforeHashing) {
  // This hash belongs to a different password. An accepted long password therefore verifies
  // against it without an error but answers false, which keeps "allowed" apart from "matching".
  const std::string stored = must_hash("Malerbetrieb-2024");
  const std::string euro = "\xE2\x82\xAC";
  auto repeat = [](const std::string& unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
  };
  struct Case {
    const char* label;
    std::string password;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"1024 ASCII characters", repeat("a", 1024), true},
      {"1025 ASCII characters", repeat("a", 1025), false},
      {"1024 euro signs (3072 bytes)", repeat(euro, 1024), true},
      {"1025 euro signs", repeat(euro, 1025), false},
      {"a pasted file of a megabyte", repeat("x", 1 << 20), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto hashed = hash_password_argon2id(c.password);
    // The stored string is a valid one, so an error from this call can only concern the length of
    // the password.
    auto verified = verify_password_argon2id(c.password, stored);
    if (c.accepted) {
      ASSERT_TRUE(hashed.ok()) << hashed.error();
      EXPECT_TRUE(*verify_password_argon2id(c.password, *hashed));
      ASSERT_TRUE(verified.ok()) << verified.error();
      EXPECT_FALSE(*verified);
    } else {
      ASSERT_FALSE(hashed.ok());
      EXPECT_EQ(hashed.error(), "Passwort darf höchstens 1024 Zeichen lang sein.");
      ASSERT_FALSE(verified.ok());
      EXPECT_EQ(verified.error(), "Passwort darf höchstens 1024 Zeichen lang sein.");
    }
  }
}

// Memory, passes and lanes are each tried at their limit and one above it. Values at the limit are
// computed and answer true or false; values above it must give the refusal text, whichever Argon2
// variant the string names.
TEST(PasswordVerify, StoredSettingsFarAboveOursAreRefusedNotComputed) {
  const std::string password = "Malerbetrieb-2024";
  const std::string salt = "somesalt16bytes!";
  // A string as the library itself writes it for these settings.
  auto encoded = [&](argon2_type type, std::uint32_t m, std::uint32_t t, std::uint32_t p) {
    // argon2_encodedlen counts the terminating zero as well, so the buffer is larger than the text
    // that ends up in it.
    std::string out(argon2_encodedlen(t, m, p, salt.size(), 32, type), '\0');
    // The null pointer tells the library that the raw hash is not wanted; only the encoded string
    // is written. The length 32 still decides how long the hash inside that string is.
    EXPECT_EQ(argon2_hash(t, m, p, password.data(), password.size(), salt.data(), salt.size(), nullptr, 32,
                          out.data(), out.size(), type, ARGON2_VERSION_13),
              ARGON2_OK);
    // Going through `c_str` cuts the string at the terminating zero, which would otherwise stay in
    // it as a trailing character.
    return std::string(out.c_str());
  };
  // Same syntax, only the settings differ; the refusal comes before any work.
  auto claimed = [](const char* algorithm, const std::string& params) {
    // Nothing is computed here: the salt and hash are constants and only the algorithm and the
    // parameters vary. Even the largest settings can thus be written down at no cost.
    return std::string("$") + algorithm + "$v=19$" + params + "$c29tZXNhbHQxNmJ5dGVzIQ$" +
           "ckF3dEkjyo2sPwaE0LaS2CwbBnlUviSGpjSQfCC9rbA";
  };
  const std::string refused =
      "Der gespeicherte Passwort-Hash verlangt zu hohe Rechenkosten (höchstens 262144 KiB Speicher, "
      "16 Durchläufe und 16 Lanes sind zulässig).";
  // Argon2 needs at least eight blocks of 1 KiB per lane, so 16 lanes are given 128 KiB. The case
  // with 17 lanes would need 136 and gets 256, which leaves the lane count as the only reason to
  // refuse it. The largest values are 2^32 - 1 for memory and passes and 2^24 - 1 for lanes.
  const std::vector<VerifyCase> cases = {
      // Computed once only (a quarter gigabyte takes seconds): the claimed hash does not match.
      {"memory at the limit", claimed("argon2id", "m=262144,t=1,p=1"), std::nullopt, false},
      {"passes at the limit", encoded(Argon2_id, 64, 16, 1), std::nullopt, true},
      {"lanes at the limit", encoded(Argon2_id, 128, 1, 16), std::nullopt, true},
      {"memory one KiB over", claimed("argon2id", "m=262145,t=1,p=1"), refused},
      {"a gigabyte and four passes", claimed("argon2id", "m=1048576,t=4,p=1"), refused},
      {"passes one over", claimed("argon2id", "m=64,t=17,p=1"), refused},
      {"lanes one over", claimed("argon2id", "m=256,t=1,p=17"), refused},
      {"largest values", claimed("argon2id", "m=4294967295,t=4294967295,p=16777215"), refused},
      {"another Argon2 variant is bounded too", claimed("argon2d", "m=1048576,t=2,p=1"), refused},
  };
  expect_verification(password, cases);
}

// ---------------------------------------------------------------------------
// Agreement with the reference program

TEST(PasswordHashInterop, StringsOfTheReferenceProgramVerify) {
  // `args` holds only the options that differ between cases; the salt in front and `-e` at the end
  // are added in the loop.
  struct Case {
    const char* label;
    std::vector<std::string> args;
  };
  // The option `-m` takes an exponent, so 15 means 2^15 = 32768 KiB or 32 MiB, while `-k` takes
  // KiB directly. The settings differ from those our hasher writes, so verification has to take
  // variant, version, costs and hash length from the string.
  const std::vector<Case> cases = {
      {"argon2id, 32 MiB", {"-id", "-t", "2", "-m", "15", "-p", "1", "-l", "32"}},
      {"argon2id, m=65536", {"-id", "-t", "2", "-k", "65536", "-p", "1", "-l", "32"}},
      {"argon2id, four lanes, three passes", {"-id", "-t", "3", "-k", "4096", "-p", "4", "-l", "32"}},
      {"argon2id, 64-byte hash", {"-id", "-t", "1", "-k", "1024", "-p", "1", "-l", "64"}},
      {"argon2id, version 1.0", {"-id", "-t", "2", "-k", "1024", "-p", "1", "-l", "32", "-v", "10"}},
      {"argon2i", {"-i", "-t", "2", "-k", "1024", "-p", "2", "-l", "32"}},
      {"argon2d", {"-d", "-t", "2", "-k", "1024", "-p", "1", "-l", "16"}},
  };
  // The last letter is a sharp s, written as two UTF-8 bytes. The spelling with "ss" must not
  // match later, so verification may not fold the two into one another.
  const std::string password = "Fassadenfarbe wei\xC3\x9F";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The program expects the salt as its first argument. With `-e` it prints nothing but the
    // encoded string, so its output can be used as a stored hash without further parsing.
    std::vector<std::string> args = {"somesalt16bytes!"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("-e");
    const auto run = run_argon2_program(password, args);
    ASSERT_EQ(run.exit_code, 0) << run.out;
    ASSERT_TRUE(run.out.starts_with("$argon2")) << run.out;
    auto verified = verify_password_argon2id(password, run.out);
    ASSERT_TRUE(verified.ok()) << verified.error() << " for " << run.out;
    EXPECT_TRUE(*verified) << run.out;
    EXPECT_FALSE(*verify_password_argon2id("Fassadenfarbe weiss", run.out)) << run.out;
  }
}

// Fixed answers published outside this machine: the Argon2id vector of
// RFC 9106 (section 5.3) pins the linked library to the standard's algorithm
// and version 0x13, and the reference suite's m=65536 string must verify with
// its own parameters, not with the ones our hasher writes.
TEST(PasswordHashInterop, PublishedArgon2idAnswers) {
  std::vector<unsigned char> password(32, 0x01), salt(16, 0x02), secret(8, 0x03), ad(12, 0x04), tag(32);
  // The braces set all fields to zero. The allocation callbacks are then null, which makes the
  // library use its own allocator. The context interface is needed because the simpler hash
  // functions accept neither a secret nor associated data, and this vector has both.
  argon2_context context{};
  context.out = tag.data();
  context.outlen = static_cast<std::uint32_t>(tag.size());
  context.pwd = password.data();
  context.pwdlen = static_cast<std::uint32_t>(password.size());
  context.salt = salt.data();
  context.saltlen = static_cast<std::uint32_t>(salt.size());
  context.secret = secret.data();
  context.secretlen = static_cast<std::uint32_t>(secret.size());
  context.ad = ad.data();
  context.adlen = static_cast<std::uint32_t>(ad.size());
  context.t_cost = 3;
  context.m_cost = 32;
  context.lanes = 4;
  // Lanes are part of the algorithm and change the tag. Threads only decide how the lanes are
  // worked on, so one thread gives the same result.
  context.threads = 1;
  context.version = ARGON2_VERSION_13;
  ASSERT_EQ(argon2_ctx(&context, Argon2_id), ARGON2_OK);
  const std::vector<unsigned char> rfc_tag = {0x0d, 0x64, 0x0d, 0xf5, 0x8d, 0x78, 0x76, 0x6c, 0x08, 0xc0, 0x37,
                                              0xa3, 0x4a, 0x8b, 0x53, 0xc9, 0xd0, 0x1e, 0xf0, 0x45, 0x2d, 0x75,
                                              0xb6, 0x5e, 0xb5, 0x25, 0x20, 0xe9, 0x6b, 0x01, 0xe6, 0x59};
  EXPECT_EQ(tag, rfc_tag);

  const std::string reference = "$argon2id$v=19$m=65536,t=2,p=1$c29tZXNhbHQ$CTFhFdXPJO1aFaMaO6Mm5c8y7cJHAph8ArZWb2GRPPc";
  // Eight characters would be too few for a new password, but a hash that is already stored must
  // remain verifiable.
  auto verified = verify_password_argon2id("password", reference);
  ASSERT_TRUE(verified.ok()) << verified.error();
  EXPECT_TRUE(*verified);
  EXPECT_FALSE(*verify_password_argon2id("Password", reference));
}

// The strings are made by editing the program's output, so salt and hash remain right for the
// password and only the field under test changes.
TEST(PasswordHashInterop, ParametersInAnyOrderAndWithoutVersion) {
  const std::string password = "Tapetenkleister";
  const auto v13 = run_argon2_program(password, {"somesalt16bytes!", "-id", "-t", "2", "-k", "2048", "-p", "1", "-e"});
  const auto v10 = run_argon2_program(password,
                                      {"somesalt16bytes!", "-id", "-t", "2", "-k", "2048", "-p", "1", "-v", "10", "-e"});
  ASSERT_EQ(v13.exit_code, 0);
  ASSERT_EQ(v10.exit_code, 0);
  const std::string params = "m=2048,t=2,p=1";
  // Checked before the edit below, because `replace` throws when its position is npos.
  ASSERT_NE(v13.out.find(params), std::string::npos) << v13.out;

  std::string reordered = v13.out;
  reordered.replace(reordered.find(params), params.size(), "p=1,m=2048,t=2");
  EXPECT_TRUE(*verify_password_argon2id(password, reordered)) << reordered;

  // A string without version is one of version 1.0, written before 1.3 existed.
  std::string unversioned = v10.out;
  // Five characters remove the version together with its dollar, so "$argon2id$v=16$m=.." becomes
  // "$argon2id$m=..". The 16 is decimal for 0x10, the number of version 1.0.
  unversioned.erase(unversioned.find("v=16$"), 5);
  EXPECT_TRUE(*verify_password_argon2id(password, unversioned)) << unversioned;
  // The opposite case: the hash was computed with version 1.3 but is now read as 1.0. The string
  // is still well formed, so the answer is false and not an error.
  std::string unversioned13 = v13.out;
  unversioned13.erase(unversioned13.find("v=19$"), 5);
  EXPECT_FALSE(*verify_password_argon2id(password, unversioned13)) << unversioned13;
}

// The reverse direction of the tests above: our hasher draws the salt, and the program must arrive
// at the same string from it.
TEST(PasswordHashInterop, OurHashesAreWhatTheReferenceProgramComputes) {
  const std::string password = "Lackierung-RAL9010";
  // The program takes its salt as an argument, which cannot hold a zero byte.
  for (int round = 0, checked = 0; checked < 2; ++round) {
    // `round` counts the hashes drawn and `checked` those compared. About 6 percent of random
    // 16-byte salts contain a zero byte, so 40 rounds leave ample room for two comparisons while
    // still ending the loop if usable salts never come.
    ASSERT_LT(round, 40) << "no salt without zero byte drawn";
    const std::string encoded = must_hash(password);
    const auto salt = b64_decode_unpadded(split_dollar(encoded)[4]);
    // The raw salt bytes go on the command line as they are and need not be readable text. An
    // argument ends at its first zero byte, so such a salt would reach the program shortened; it
    // is skipped.
    const std::string salt_text(salt.begin(), salt.end());
    if (salt_text.find('\0') != std::string::npos) continue;
    const auto run =
        run_argon2_program(password, {salt_text, "-id", "-t", "2", "-k", "19456", "-p", "1", "-l", "32", "-e"});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    // Compares the whole string, which covers field order, parameter notation and Base64 as well
    // as the hash itself.
    EXPECT_EQ(run.out, encoded);
    ++checked;
  }
}

// ---------------------------------------------------------------------------
// Stored strings that are malformed (an error) or merely unusable (false)

TEST(PasswordVerify, MalformedStringsFailAndUnusableOnesAnswerFalse) {
  // Made by the reference program for the password "pw" with the salt "somesalt16bytes!".
  const std::string head = "$argon2id$v=19$";
  // With two lanes the minimum would be 2 * 8 = 16 KiB, so the case with m=8 and p=2 below has
  // parameters that can be read but not computed.
  const std::string params = "m=32768,t=2,p=1";
  const std::string salt = "c29tZXNhbHQxNmJ5dGVzIQ";
  // The 43 characters hold 258 bits, two more than 32 bytes need, and those two must be zero.
  // Ending in B instead of A sets one of them, so the string is refused. Adding "AA" gives 45
  // characters, and a remainder of one after dividing by four cannot come from whole bytes.
  const std::string hash = "ckF3dEkjyo2sPwaE0LaS2CwbBnlUviSGpjSQfCC9rbA";
  const std::string good = head + params + "$" + salt + "$" + hash;

  // The first group after the two matching strings breaks the syntax and must name the fault. The
  // second can be read field by field but describes no hash that could be recomputed, so it
  // answers false like a wrong password. The line runs between similar cases: a blank inside a
  // parameter value is an error, whereas "32k", "032768" or a number beyond 32 bits only answers
  // false. A leading zero in the version, however, is an error.
  const std::vector<VerifyCase> cases = {
      {"the untouched string", good, std::nullopt, true},
      {"parameters reordered", head + "t=2,p=1,m=32768$" + salt + "$" + hash, std::nullopt, true},

      {"empty", "", "password hash string missing field"},
      {"a few plain letters", "abcdef", "password hash string missing field"},
      {"no leading dollar", good.substr(1), "password hash string missing field"},
      {"only a dollar", "$", "password hash string missing field"},
      {"empty algorithm", "$$v=19$" + params + "$" + salt + "$" + hash, "password hash string missing field"},
      {"extra field", good + "$abcd", "password hash string contains trailing data"},
      {"algorithm in capitals", "$Argon2id$v=19$" + params + "$" + salt + "$" + hash, "invalid algorithm identifier"},
      {"version not decimal", "$argon2id$v=1a$" + params + "$" + salt + "$" + hash, "invalid algorithm version"},
      {"version with leading zero", "$argon2id$v=019$" + params + "$" + salt + "$" + hash,
       "invalid algorithm version"},
      {"duplicate parameter", head + "m=32768,m=32768,t=2,p=1$" + salt + "$" + hash, "duplicate parameter"},
      {"parameter name in capitals", head + "M=32768,t=2,p=1$" + salt + "$" + hash, "invalid parameter name"},
      {"empty parameter value", head + "m=,t=2,p=1$" + salt + "$" + hash, "invalid parameter value"},
      {"parameter without value", head + "m=32768,t$" + salt + "$" + hash, "invalid parameter value"},
      {"blank in a parameter value", head + "m=32 768,t=2,p=1$" + salt + "$" + hash, "invalid parameter value"},
      {"salt with a foreign character", head + params + "$c29tZ*NhbHQxNmJ5dGVzIQ$" + hash,
       "salt invalid: invalid Base64 encoding"},
      {"hash with a foreign character", head + params + "$" + salt + "$ckF3dEkjyo2sPwaE0LaS2C#bBnlUviSGpjSQfCC9rbA",
       "invalid Base64 encoding"},
      {"padded hash", good + "=", "invalid Base64 encoding"},
      {"hash of impossible length", good + "AA", "invalid Base64 encoding"},
      {"hash with stray low bits", head + params + "$" + salt + "$ckF3dEkjyo2sPwaE0LaS2CwbBnlUviSGpjSQfCC9rbB",
       "invalid Base64 encoding"},

      {"another algorithm", "$scrypt$ln=15,r=8,p=1$" + salt + "$" + hash, std::nullopt},
      {"another Argon2 variant", "$argon2i$v=19$" + params + "$" + salt + "$" + hash, std::nullopt},
      {"unknown version", "$argon2id$v=18$" + params + "$" + salt + "$" + hash, std::nullopt},
      {"no salt and no hash", head + params, std::nullopt},
      {"no hash", head + params + "$" + salt, std::nullopt},
      {"algorithm only", "$argon2id", std::nullopt},
      {"empty hash", head + params + "$" + salt + "$", std::nullopt},
      {"hash too short for Argon2", head + params + "$" + salt + "$ckF3", std::nullopt},
      {"salt too short for Argon2", head + params + "$c29tZQ$" + hash, std::nullopt},
      {"no parameters", head + salt + "$" + hash, std::nullopt},
      {"passes missing", head + "m=32768,p=1$" + salt + "$" + hash, std::nullopt},
      {"memory zero", head + "m=0,t=2,p=1$" + salt + "$" + hash, std::nullopt},
      {"passes zero", head + "m=32768,t=0,p=1$" + salt + "$" + hash, std::nullopt},
      {"lanes zero", head + "m=32768,t=2,p=0$" + salt + "$" + hash, std::nullopt},
      {"memory below eight blocks per lane", head + "m=8,t=2,p=2$" + salt + "$" + hash, std::nullopt},
      {"memory beyond 32 bits", head + "m=4294967296,t=2,p=1$" + salt + "$" + hash, std::nullopt},
      {"memory with leading zero", head + "m=032768,t=2,p=1$" + salt + "$" + hash, std::nullopt},
      {"memory not decimal", head + "m=32k,t=2,p=1$" + salt + "$" + hash, std::nullopt},
      {"a key id that is not stored here", head + params + ",keyid=abc$" + salt + "$" + hash, std::nullopt},
  };
  // "pw" is far below the minimum length for new passwords and still has to match the untouched
  // string.
  expect_verification("pw", cases);
}

// ---------------------------------------------------------------------------
// Authorization

TEST(Authorization, RoleTableInBothFormsAndThePasswordResetRow) {
  // Lists what is granted, independently of the module's own table. A pair that does not appear
  // here is expected to be refused, so a right added by mistake is noticed too.
  const std::set<std::pair<std::string, std::string>> granted = {
      {"admin", "user_manage"},         {"admin", "security_manage"},      {"admin", "payment_export"},
      {"admin", "payment_approve"},     {"admin", "accounting_export"},    {"approver", "payment_export"},
      {"approver", "payment_approve"},  {"accounting", "payment_export"},   {"accounting", "payment_approve"},
      {"accounting", "accounting_export"},
  };
  // Besides real roles the list holds near misses in case, blanks and length. The last one has an
  // explicit length of 6 so that its zero byte is kept; a comparison that stops at that byte would
  // take it for "admin".
  const std::vector<std::string> roles = {"admin",  "approver", "accounting", "employee",
                                          "Admin",  "admin ",   " admin",     "",
                                          "viewer", std::string("admin\0", 6)};
  // password_reset is absent from the granted pairs, so the plain role check must refuse it for
  // every role. The other extra entries are near misses of a real operation, an unknown one and an
  // empty one.
  const std::vector<std::string> operations = {"user_manage",     "security_manage", "payment_export",
                                               "payment_approve", "accounting_export", "password_reset",
                                               "User_manage",     "user_manage ",    "export",
                                               ""};
  // Ten roles times ten operations give 100 pairs, and each is put to both forms of the check.
  for (const auto& role : roles) {
    for (const auto& operation : operations) {
      SCOPED_TRACE("role '" + role + "', operation '" + operation + "'");
      const bool by_role = granted.contains({role, operation});
      EXPECT_EQ(authorize_operation(AuthzRequest{role, operation}), by_role);

      // The session form grants what the role form grants and one thing more: an admin may reset a
      // password only within a session.
      const bool in_session = by_role || (role == "admin" && operation == "password_reset");
      // The fields are set by position, and here the operation comes before the role, unlike in
      // AuthzRequest. Equal times mean no idle time, so role and operation alone decide.
      SessionAuthRequest session{"session-1", operation, role, false, 1'700'000'000'000, 1'700'000'000'000};
      EXPECT_EQ(authorize_session_operation(session), in_session);
    }
  }
}

// Role and operation are fixed to a granted pair in the loop, so each expected answer depends only
// on the session id, the revocation mark and the two times.
TEST(Authorization, SessionIdRevocationAndIdleTime) {
  struct Case {
    const char* label;
    std::string session_id;
    bool revoked;
    std::int64_t last_seen;
    std::int64_t now;
    bool granted;
  };
  const std::int64_t t = 1'700'000'000'000;
  // The idle limit is 30 * 60 * 1000 = 1,800,000 ms and is itself still allowed. Activity later
  // than the clock counts as not idle. An id of nothing but white space is treated like an empty
  // one, Unicode spaces included, while blanks around a real id do no harm. For the extreme times,
  // kMax - kMin is 2^64 - 1, which would wrap to -1 in 64 bits and look like recent activity.
  const std::vector<Case> cases = {
      {"fresh session", "s-1", false, t, t, true},
      {"idle exactly 30 minutes", "s-1", false, t, t + 1'800'000, true},
      {"idle one millisecond longer", "s-1", false, t, t + 1'800'001, false},
      {"last activity after the caller's clock", "s-1", false, t + 5'000, t, true},
      {"revoked", "s-1", true, t, t, false},
      {"empty id", "", false, t, t, false},
      {"three blanks", "   ", false, t, t, false},
      {"tab and line feed", "\t\n", false, t, t, false},
      {"no-break and ideographic spaces", "\xC2\xA0\xE3\x80\x80", false, t, t, false},
      {"id between blanks", "  s-1  ", false, t, t, true},
      {"zero-width space is no white space", "\xE2\x80\x8B", false, t, t, true},

      // The difference of two 64-bit times needs 65 bits; wrapping it would
      // turn an endless idle time into a small negative one and grant.
      {"oldest activity, latest clock", "s-1", false, kMin, kMax, false},
      {"oldest activity, clock at zero", "s-1", false, kMin, 0, false},
      {"oldest activity, clock one past", "s-1", false, kMin, 1, false},
      {"zero activity, latest clock", "s-1", false, 0, kMax, false},
      {"latest activity, oldest clock", "s-1", false, kMax, kMin, true},
      {"latest clock, idle exactly 30 minutes", "s-1", false, kMax - 1'800'000, kMax, true},
      {"latest clock, idle one millisecond longer", "s-1", false, kMax - 1'800'001, kMax, false},
      {"oldest times, idle exactly 30 minutes", "s-1", false, kMin, kMin + 1'800'000, true},
      {"oldest times, idle one millisecond longer", "s-1", false, kMin, kMin + 1'800'001, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SessionAuthRequest request{c.session_id, "user_manage", "admin", c.revoked, c.last_seen, c.now};
    EXPECT_EQ(authorize_session_operation(request), c.granted);
  }
}

// ---------------------------------------------------------------------------
// Through the command bridge

lasuro::bridge::Answer call(const std::string& command, const std::string& body_text) {
  // Takes the body as text so that the tests can send what a ready-made Json value cannot hold,
  // such as the same key twice.
  const Json body = Json::parse(body_text);
  auto answer = lasuro::bridge::dispatch(command, &body, lasuro::AppHandle{});
  // An unknown command becomes a failed answer, which spares the callers the outer optional.
  if (!answer) return lasuro::fail("Command " + command + " not found");
  return *answer;
}

TEST(SecurityBridge, SessionRequestDecoding) {
  // Decoding errors are expected to name the argument and the command first; the cases append only
  // the part that differs.
  const std::string prefix = "invalid args `request` for command `authorize_session_operation`: ";
  struct Case {
    const char* label;
    std::string body;
    std::optional<bool> granted;  // nullopt: rejected with `error`
    std::string error;
    // The reader's own words after the count are the bridge's choice; the
    // argument, the command and the count are what the caller relies on.
    bool error_is_prefix = false;
  };
  // A request may be an object or an array in the order id, operation, role, revoked, last seen,
  // now. A missing field is refused, so leaving out `revoked` cannot count as false. Times must be
  // written as whole numbers: 5.0 is refused as well as 1.5, and 9223372036854775808 is one above
  // the largest 64-bit value. When a key appears twice the last one wins, which the cases prove
  // with values that would change the decision.
  const std::vector<Case> cases = {
      {"complete object",
       R"({"request":{"session_id":"s-1","operation":"user_manage","role":"admin","revoked":false,)"
       R"("last_seen_epoch_ms":1700000000000,"now_epoch_ms":1700000060000}})",
       true, ""},
      {"extra field ignored",
       R"({"request":{"session_id":"s-1","operation":"user_manage","role":"admin","revoked":false,)"
       R"("last_seen_epoch_ms":0,"now_epoch_ms":0,"user_id":"u-7"}})",
       true, ""},
      {"missing revoked",
       R"({"request":{"session_id":"s-1","operation":"user_manage","role":"admin",)"
       R"("last_seen_epoch_ms":0,"now_epoch_ms":0}})",
       std::nullopt, prefix + "missing field `revoked`"},
      {"missing now",
       R"({"request":{"session_id":"s-1","operation":"user_manage","role":"admin","revoked":false,)"
       R"("last_seen_epoch_ms":0}})",
       std::nullopt, prefix + "missing field `now_epoch_ms`"},
      {"null session id",
       R"({"request":{"session_id":null,"operation":"user_manage","role":"admin","revoked":false,)"
       R"("last_seen_epoch_ms":0,"now_epoch_ms":0}})",
       std::nullopt, prefix + "invalid type: null, expected a string"},
      {"number as role",
       R"({"request":{"session_id":"s-1","operation":"user_manage","role":5,"revoked":false,)"
       R"("last_seen_epoch_ms":0,"now_epoch_ms":0}})",
       std::nullopt, prefix + "invalid type: integer `5`, expected a string"},
      {"revoked as text",
       R"({"request":{"session_id":"s-1","operation":"user_manage","role":"admin","revoked":"false",)"
       R"("last_seen_epoch_ms":0,"now_epoch_ms":0}})",
       std::nullopt, prefix + "invalid type: string \"false\", expected a boolean"},
      {"revoked as number",
       R"({"request":{"session_id":"s-1","operation":"user_manage","role":"admin","revoked":0,)"
       R"("last_seen_epoch_ms":0,"now_epoch_ms":0}})",
       std::nullopt, prefix + "invalid type: integer `0`, expected a boolean"},
      {"fractional time",
       R"({"request":{"session_id":"s-1","operation":"user_manage","role":"admin","revoked":false,)"
       R"("last_seen_epoch_ms":0,"now_epoch_ms":1.5}})",
       std::nullopt, prefix + "invalid type: floating point `1.5`, expected i64"},
      {"whole time written as float",
       R"({"request":{"session_id":"s-1","operation":"user_manage","role":"admin","revoked":false,)"
       R"("last_seen_epoch_ms":5.0,"now_epoch_ms":0}})",
       std::nullopt, prefix + "invalid type: floating point `5.0`, expected i64"},
      {"time as text",
       R"({"request":{"session_id":"s-1","operation":"user_manage","role":"admin","revoked":false,)"
       R"("last_seen_epoch_ms":0,"now_epoch_ms":"0"}})",
       std::nullopt, prefix + "invalid type: string \"0\", expected i64"},
      {"time beyond 64 bits",
       R"({"request":{"session_id":"s-1","operation":"user_manage","role":"admin","revoked":false,)"
       R"("last_seen_epoch_ms":0,"now_epoch_ms":9223372036854775808}})",
       std::nullopt, prefix + "invalid value: integer `9223372036854775808`, expected i64"},
      {"extreme times read exactly",
       R"({"request":{"session_id":"s-1","operation":"user_manage","role":"admin","revoked":false,)"
       R"("last_seen_epoch_ms":-9223372036854775808,"now_epoch_ms":9223372036854775807}})",
       false, ""},
      {"array form", R"({"request":["s-1","password_reset","admin",false,1700000000000,1700000000000]})", true, ""},
      {"array form, revoked", R"({"request":["s-1","user_manage","admin",true,0,0]})", false, ""},
      {"array too short", R"({"request":["s-1","user_manage","admin",false,0]})", std::nullopt,
       prefix + "invalid length 5, expected struct SessionAuthRequest with 6 elements"},
      {"array too long", R"({"request":["s-1","user_manage","admin",false,0,0,0]})", std::nullopt,
       prefix + "invalid length 7, expected ", true},
      {"array with null id", R"({"request":[null,"user_manage","admin",false,0,0]})", std::nullopt,
       prefix + "invalid type: null, expected a string"},
      {"array with float time", R"({"request":["s-1","user_manage","admin",false,0,2.5]})", std::nullopt,
       prefix + "invalid type: floating point `2.5`, expected i64"},
      {"duplicate key, last one blank",
       R"({"request":{"session_id":"s-1","session_id":"   ","operation":"user_manage","role":"admin",)"
       R"("revoked":false,"last_seen_epoch_ms":0,"now_epoch_ms":0}})",
       false, ""},
      {"duplicate key, last one set",
       R"({"request":{"session_id":"   ","session_id":"s-1","operation":"user_manage","role":"admin",)"
       R"("revoked":false,"last_seen_epoch_ms":0,"now_epoch_ms":0}})",
       true, ""},
      {"duplicate revoked, last one false",
       R"({"request":{"session_id":"s-1","operation":"user_manage","role":"admin","revoked":true,)"
       R"("last_seen_epoch_ms":0,"now_epoch_ms":0,"revoked":false}})",
       true, ""},
      {"no request", R"({})", std::nullopt,
       prefix + "command authorize_session_operation missing required key request"},
      {"null request", R"({"request":null})", std::nullopt,
       prefix + "invalid type: null, expected struct SessionAuthRequest"},
      {"text request", R"({"request":"s-1"})", std::nullopt,
       prefix + "invalid type: string \"s-1\", expected struct SessionAuthRequest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto answer = call("authorize_session_operation", c.body);
    // Asks whether a decision is expected at all, not whether it is true. A refused session is a
    // successful answer with the value false; only a request that cannot be decoded is an error.
    if (c.granted) {
      ASSERT_TRUE(answer.ok()) << answer.error();
      EXPECT_EQ(answer.value(), Json(*c.granted));
    } else {
      ASSERT_FALSE(answer.ok()) << answer.value().dump();
      // For the prefix case the complete text is printed on failure, because the comparison itself
      // would only report false.
      if (c.error_is_prefix) EXPECT_TRUE(answer.error().starts_with(c.error)) << answer.error();
      else EXPECT_EQ(answer.error(), c.error);
    }
  }

  // A null body stands for a call that arrived with raw bytes instead of JSON. It must be answered
  // with a decoding error for the argument, not treated as an unknown command.
  auto bytes = lasuro::bridge::dispatch("authorize_session_operation", nullptr, lasuro::AppHandle{});
  ASSERT_TRUE(bytes.has_value());
  ASSERT_FALSE(bytes->ok());
  EXPECT_EQ(bytes->error(), prefix + "command authorize_session_operation expected a value for key request but "
                                     "the IPC call used a bytes payload");
}

TEST(SecurityBridge, OtherSecurityCommands) {
  // In the array form of this request the role comes first and the operation second, the other way
  // round than in the session request.
  auto role_only = call("authorize_operation", R"({"request":["accounting","accounting_export"]})");
  ASSERT_TRUE(role_only.ok()) << role_only.error();
  EXPECT_EQ(role_only.value(), Json(true));
  // Even an admin is refused here, because the right to reset a password exists only in the
  // session form.
  auto reset = call("authorize_operation", R"({"request":{"role":"admin","operation":"password_reset"}})");
  ASSERT_TRUE(reset.ok()) << reset.error();
  EXPECT_EQ(reset.value(), Json(false));
  auto no_operation = call("authorize_operation", R"({"request":{"role":"admin"}})");
  ASSERT_FALSE(no_operation.ok());
  EXPECT_EQ(no_operation.error(),
            "invalid args `request` for command `authorize_operation`: missing field `operation`");

  // A missing argument is reported under its own key, since these commands take `password`
  // directly and not a `request` object.
  auto no_password = call("hash_password_argon2id", R"({})");
  ASSERT_FALSE(no_password.ok());
  EXPECT_EQ(no_password.error(),
            "invalid args `password` for command `hash_password_argon2id`: command hash_password_argon2id missing "
            "required key password");
  // The body decodes, so the module's own message comes through without the "invalid args" prefix.
  auto too_short = call("hash_password_argon2id", R"({"password":"kurz"})");
  ASSERT_FALSE(too_short.ok());
  EXPECT_EQ(too_short.error(), "Passwort muss mindestens 10 Zeichen lang sein.");

  auto hashed = call("hash_password_argon2id", R"({"password":"Grundierung-1"})");
  ASSERT_TRUE(hashed.ok()) << hashed.error();
  ASSERT_TRUE(hashed.value().is_string());
  // The hash is sent back exactly as the bridge delivered it, which also shows that it survives
  // the way through JSON text in both directions.
  Json verify_body = {{"password", "Grundierung-1"}, {"encoded", hashed.value()}};
  auto verified = call("verify_password_argon2id", verify_body.dump());
  ASSERT_TRUE(verified.ok()) << verified.error();
  EXPECT_EQ(verified.value(), Json(true));

  auto no_encoded = call("verify_password_argon2id", R"({"password":"Grundierung-1"})");
  ASSERT_FALSE(no_encoded.ok());
  EXPECT_EQ(no_encoded.error(),
            "invalid args `encoded` for command `verify_password_argon2id`: command verify_password_argon2id missing "
            "required key encoded");
  // "abc" is a valid string argument, so it passes the decoding and is turned down by the reader
  // of stored hashes.
  auto malformed = call("verify_password_argon2id", R"({"password":"Grundierung-1","encoded":"abc"})");
  ASSERT_FALSE(malformed.ok());
  EXPECT_EQ(malformed.error(), "password hash string missing field");
}

// ---------------------------------------------------------------------------
// The SEPA schema check runs the real xmllint against a small schema of its
// own; stand-ins on PATH play the programs that die or are missing.

namespace fs = std::filesystem;
using lasuro::security::validate_sepa_xsd;
using lasuro::testing::ScopedTmpDir;
using lasuro::testing::StubPath;

// The single decimal element makes the outcome easy to steer: "12.50" is valid, while a word in
// its place is well-formed XML that breaks the schema.
constexpr const char* kAmountXsd =
    R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema"><xs:element name="Betrag" type="xs:decimal"/></xs:schema>)";

// Keeps the tests' own files in `work_` apart from what the checked code puts into the temporary
// directory, which `tmp_` watches. An empty `tmp_` after a call therefore shows that the check has
// cleaned up after itself.
class SepaXsdCheck : public ::testing::Test {
 protected:
  // Declared before `tmp_` and so created before it and destroyed after it. The order keeps this
  // folder out of the directory whose entries the tests expect to be empty.
  lasuro::external_command::TempDir work_ = lasuro::testing::make_temp_dir("lasuro-test-sepa");
  ScopedTmpDir tmp_;

  // Returns an empty path when writing fails; the failure is recorded with EXPECT because the
  // function returns a value.
  fs::path write(const std::string& name, const std::string& text) const {
    auto path = work_.write_file(name, text);
    EXPECT_TRUE(path.ok());
    return path ? *path : fs::path();
  }
};

TEST_F(SepaXsdCheck, ExitCodesOfXmllintArePassedOn) {
  const fs::path xsd = write("betrag.xsd", kAmountXsd);
  // The tag is never closed, so the schema cannot even be parsed and the compile error is
  // provoked.
  const fs::path broken_xsd = write("kaputt.xsd", "<xs:schema");
  struct Case {
    const char* label;
    std::string xml;
    fs::path xsd;
    int exit_code;
    const char* stderr_part;
  };
  // The codes are xmllint's own: 0 for a valid file, 1 for one that cannot be parsed, 3 for one
  // that breaks the schema and 5 for a schema that cannot be used. A missing schema file gives the
  // same code as a broken one.
  const std::vector<Case> cases = {
      {"valid file", "<Betrag>12.50</Betrag>", xsd, 0, "validates"},
      {"breaks the schema", "<Betrag>zwölf</Betrag>", xsd, 3, "fails to validate"},
      {"not well-formed", "<Betrag>12.50", xsd, 1, "parser error"},
      {"schema does not compile", "<Betrag>12.50</Betrag>", broken_xsd, 5, "failed to compile"},
      {"schema file missing", "<Betrag>12.50</Betrag>", work_.path() / "fehlt.xsd", 5, "failed to compile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto result = validate_sepa_xsd(c.xml, c.xsd.string());
    // A rejected file is still a successful call. An error is kept for the cases in which no check
    // took place.
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->valid, c.exit_code == 0);
    EXPECT_EQ(result->exit_code, c.exit_code);
    EXPECT_NE(result->stderr_text.find(c.stderr_part), std::string::npos) << result->stderr_text;
    // Asked after each case, so the temporary file must be gone after failed checks just as after
    // a valid one.
    EXPECT_TRUE(tmp_.entries().empty());
  }
}

TEST_F(SepaXsdCheck, TheFileLivesInAPrivateFolderAndIsGoneAfterwards) {
  StubPath stubs;
  // The report lies in `work_`, outside the watched temporary directory, so it does not disturb
  // the final check for leftovers.
  const fs::path seen = work_.path() / "gesehen.txt";
  // The stand-in reports the file it was given and its folder's mode, then
  // prints something on both streams with a non-UTF-8 byte.
  stubs.add("xmllint", "for last; do :; done\n"
                       "printf '%s\\n%s\\n' \"$*\" \"$(stat -c %a \"$(dirname \"$last\")\")\" > '" +
                           seen.string() + "'\n"
                       "cat \"$last\" >> '" + seen.string() + "'\n"
                       "printf 'aus\\377' ; printf 'fehler' >&2; exit 4\n");
  // A relative name that begins with a hyphen could be taken for an option. The expected command
  // line below shows it as "./-bank.xsd", which names the same file.
  const std::string xsd = "-bank.xsd";
  auto result = validate_sepa_xsd("<Betrag>1 & 2</Betrag>", xsd);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(result->valid);
  EXPECT_EQ(result->exit_code, 4);
  // The single byte 0xFF is no UTF-8 and comes back as the replacement character U+FFFD, which
  // takes the three bytes EF BF BD.
  EXPECT_EQ(result->stdout_text, "aus\xEF\xBF\xBD");
  EXPECT_EQ(result->stderr_text, "fehler");
  const std::string report = lasuro::testing::read_text(seen);
  // The check runs in this very process, so the process id in the file name can be predicted here.
  const std::string file_name = "kovarin-sepa-" + std::to_string(getpid()) + ".xml";
  // The options come first, the schema path guarded against being read as
  // an option, and the temporary file sits in its own folder, not directly
  // in the shared temporary directory.
  EXPECT_EQ(report.rfind("--nonet --noout --schema ./-bank.xsd " + tmp_.dir().string() + "/", 0), 0u) << report;
  // The report holds the arguments, the folder's mode and the file's content on consecutive lines.
  // Mode 700 means that only the owner can enter the folder.
  EXPECT_NE(report.find("/" + file_name + "\n700\n<Betrag>1 & 2</Betrag>"), std::string::npos) << report;
  // The file must not sit directly under the shared directory; together with the prefix above this
  // shows that there is a folder in between.
  EXPECT_EQ(report.find(tmp_.dir().string() + "/" + file_name), std::string::npos) << report;
  EXPECT_TRUE(tmp_.entries().empty());
}

TEST_F(SepaXsdCheck, AKilledXmllintAnswersMinusOne) {
  StubPath stubs;
  stubs.add("xmllint", "kill -9 $$\n");
  auto result = validate_sepa_xsd("<Betrag>1</Betrag>", "bank.xsd");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(result->valid);
  EXPECT_EQ(result->exit_code, -1);
  EXPECT_TRUE(tmp_.entries().empty());
}

TEST_F(SepaXsdCheck, FailuresBeforeAndInsteadOfTheCheck) {
  {
    SCOPED_TRACE("blank schema path");
    // A path of blanks, tabs or line feeds is treated as no path at all, and the message points to
    // the profile rather than to a missing file.
    for (const std::string blank : {"", "   ", "\t\n"}) {
      auto result = validate_sepa_xsd("<Betrag>1</Betrag>", blank);
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), "Kein XSD-Pfad im SEPA-Profil hinterlegt.");
    }
  }
  {
    SCOPED_TRACE("no xmllint on the search path");
    // Lives only in this block. With no xmllint to be found, the start itself fails, and that is
    // an error instead of a result with an exit code.
    StubPath nothing_installed(false);
    auto result = validate_sepa_xsd("<Betrag>1</Betrag>", "bank.xsd");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "xmllint konnte nicht gestartet werden: No such file or directory");
  }
  // Neither kind of early failure may leave the temporary file or its folder behind.
  EXPECT_TRUE(tmp_.entries().empty());
}

// A profile's schema path, the file and the bank's schema may name other
// resources; xmllint fetches none of them and reads no file they name.
TEST_F(SepaXsdCheck, NothingNamedInTheFilesIsFetchedOrRead) {
  // A local server that counts connections, so an attempted fetch is noticed even if its result is
  // never used.
  lasuro::testing::LoopbackListener listener;
  // The content is a marker: if it turned up in xmllint's output, the file would have been read
  // through an entity.
  const fs::path secret = write("geheim.txt", "Geheimnis-4711");
  // Declares one entity that points to the local marker file and one that points to the listener,
  // to cover reading and fetching in a single document.
  const std::string doctype = "<!DOCTYPE Betrag [<!ENTITY geheim SYSTEM \"file://" + secret.string() +
                              "\"><!ENTITY netz SYSTEM \"" + listener.url() + "/entity\">]>";
  const fs::path xsd = write("betrag.xsd", kAmountXsd);
  // Apart from the import this is the ordinary amount schema. The file can be valid only if the
  // import that was not fetched does not stop the check.
  const std::string importing =
      "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:import namespace=\"urn:bank\" schemaLocation=\"" +
      listener.url() + "/import.xsd\"/><xs:element name=\"Betrag\" type=\"xs:decimal\"/></xs:schema>";
  struct Case {
    const char* label;
    std::string xml;
    std::string xsd_path;
    std::string refusal;  // empty: xmllint runs and the file is valid
  };
  // Only the importing schema gets as far as xmllint; the others must be turned away with the
  // exact text given. For the schema with entities the constant is cut at "<xs:schema", because an
  // XML declaration may only stand at the very start and the DOCTYPE is put in front here. The
  // `write` calls run while the list is built, so the files exist before the first check.
  const std::vector<Case> cases = {
      {"schema path typed as a URL", "<Betrag>1</Betrag>", listener.url() + "/pain.001.xsd",
       "XSD-Pfad ist keine lokale Datei."},
      {"file URL as schema path", "<Betrag>1</Betrag>", "file://" + xsd.string(), "XSD-Pfad ist keine lokale Datei."},
      {"file with entities", doctype + "<Betrag>&geheim;&netz;</Betrag>", xsd.string(),
       "XML-Datei enthält eine DOCTYPE-Deklaration und wird nicht geprüft."},
      {"schema with entities", "<Betrag>1</Betrag>",
       write("entitaet.xsd", "<!DOCTYPE xs:schema [<!ENTITY geheim SYSTEM \"file://" + secret.string() + "\">]>" +
                                 std::string(kAmountXsd).substr(std::string(kAmountXsd).find("<xs:schema")))
           .string(),
       "XSD-Datei enthält eine DOCTYPE-Deklaration und wird nicht geprüft."},
      {"schema importing by URL", "<Betrag>1</Betrag>", write("import.xsd", importing).string(), ""},
      // The parameter entity xmllint would read and quote, its DOCTYPE in
      // bytes that spell no "<!DOCTYPE".
      {"file with a parameter entity in UTF-7",
       lasuro::testing::declared_in(
           "UTF-7", lasuro::testing::parameter_entity_doctype("Betrag", secret.string()) + "<Betrag>1</Betrag>"),
       xsd.string(), lasuro::testing::encoding_refusal("XML", "UTF-7")},
      {"file with a parameter entity in EBCDIC",
       lasuro::testing::declared_in(
           "IBM037", lasuro::testing::parameter_entity_doctype("Betrag", secret.string()) + "<Betrag>1</Betrag>"),
       xsd.string(), lasuro::testing::encoding_refusal("XML", "IBM037")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto result = validate_sepa_xsd(c.xml, c.xsd_path);
    if (c.refusal.empty()) {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_TRUE(result->valid) << result->stderr_text;
      // Searches both streams, since a quoted line in an error message would give the content away
      // as well as normal output.
      EXPECT_EQ((result->stdout_text + result->stderr_text).find("Geheimnis"), std::string::npos);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.refusal);
    }
    // Checked inside the loop, so a connection is reported under the case that caused it.
    EXPECT_EQ(listener.connections(), 0);
  }
  EXPECT_TRUE(tmp_.entries().empty());
}

TEST_F(SepaXsdCheck, TheBridgeAnswersTheResultObject) {
  const fs::path xsd = write("betrag.xsd", kAmountXsd);
  // The body is built as a value and written out as text because `call` parses its argument again;
  // the path is escaped properly on the way.
  auto answer = call("validate_sepa_xsd",
                     Json{{"xml", "<Betrag>x</Betrag>"}, {"xsdPath", xsd.string()}}.dump());
  ASSERT_TRUE(answer.ok()) << answer.error();
  const Json& result = answer.value();
  // Collects the keys in the order in which the object yields them. The expected order is not
  // alphabetical, so this holds only while the Json type keeps the order of insertion.
  std::vector<std::string> keys;
  for (const auto& item : result.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"valid", "exit_code", "stdout", "stderr"}));
  // "x" is no decimal number, so this is the case of a well-formed file that breaks the schema,
  // and it arrives as a normal answer with exit code 3.
  EXPECT_EQ(result["valid"], false);
  EXPECT_EQ(result["exit_code"], 3);
}

}  // namespace
