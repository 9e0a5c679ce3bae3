/*
 * Controls the process around a test: scoped objects replace environment variables, the locale or
 * the converter's interpreter and put a defined state back when they end. Guards that own a folder
 * create it first and then hang an override on its path, so the variable is restored before the
 * folder goes. External programs run through run_ok, which turns their failure into a test failure
 * and an empty answer.
 */
#include "support/test_env.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <algorithm>

namespace lasuro::testing {

namespace fs = std::filesystem;

// The old value is copied before setenv can invalidate getenv's pointer, and an empty variable
// stays distinct from an unset one.
ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  if (value) ::setenv(name_.c_str(), value->c_str(), 1);
  else ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (previous_) ::setenv(name_.c_str(), previous_->c_str(), 1);
  else ::unsetenv(name_.c_str());
}

external_command::TempDir make_temp_dir(const std::string& prefix) {
  auto dir = external_command::TempDir::create(prefix);
  if (!dir) throw std::runtime_error("temporary folder: " + dir.error());
  return std::move(dir.value());
}

namespace {
// Test folders go to the system's own temporary folder, never into a TMPDIR
// that a test watches for leftovers.
external_command::TempDir make_outside_temp_dir(const std::string& prefix) {
  // TMPDIR is unset only until the return value is built, then restored.
  ScopedEnv system_tmp("TMPDIR", std::nullopt);
  return make_temp_dir(prefix);
}
}  // namespace

StubPath::StubPath(bool keep_system_path) : dir_(make_outside_temp_dir("lasuro-test-stubs")) {
  std::string path = dir_.path().string();
  const char* old = std::getenv("PATH");
  // An empty PATH is not appended, because the trailing colon would make the current folder a
  // search place.
  if (keep_system_path && old && *old) path += std::string(":") + old;
  path_.emplace("PATH", path);
}

void StubPath::add(const std::string& name, const std::string& body) const {
  fs::path file = dir_.path() / name;
  // The stream is a temporary and closes with this statement, so the script is complete before it
  // can be run.
  std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(file, fs::perms::owner_all);
}

void StubPath::add_converter(const std::string& body) {
  // The converter is started as <python> -I -c <script> <html> <pdf>.
  add("converter-python", "shift 3\n" + body);
  // A second call only rewrites the script, as its path stays the same.
  if (!converter_) converter_.emplace((dir_.path() / "converter-python").string());
}

ScopedConverterPython::ScopedConverterPython(std::string program) {
  external_command::set_converter_python(std::move(program));
}

ScopedConverterPython::~ScopedConverterPython() { external_command::set_converter_python(external_command::kSystemPython); }

ScopedTmpDir::ScopedTmpDir() : dir_(make_outside_temp_dir("lasuro-test-tmp")) { tmpdir_.emplace("TMPDIR", dir_.path().string()); }

ScopedGermanLocale::ScopedGermanLocale() {
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) return;
  dir_.emplace(make_temp_dir("lasuro-locale"));
  run_ok("localedef", {"-i", "de_DE", "-f", "UTF-8", (dir_->path() / "de_DE.UTF-8").string()});
  // LOCPATH must be set before the second setlocale, which looks for the new folder there.
  locpath_.emplace("LOCPATH", dir_->path().string());
  EXPECT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
      << "Die Locale de_DE.UTF-8 ließ sich mit localedef nicht bauen (fehlt das Paket locales?); ohne sie prüft dieser "
         "Test nichts.";
}

ScopedGermanLocale::~ScopedGermanLocale() { std::setlocale(LC_ALL, "C"); }

std::vector<std::string> ScopedTmpDir::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

unsigned mode_of(const fs::path& path) {
  // lstat judges a symbolic link itself, and 0 also stands for a missing path.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::string run_ok(const std::string& program, const std::vector<std::string>& args) {
  auto outcome = external_command::run({program, args, {}});
  if (!outcome) {
    ADD_FAILURE() << program << " could not start: " << outcome.error();
    return "";
  }
  if (!outcome->succeeded()) {
    ADD_FAILURE() << program << " failed: " << outcome->out << outcome->err;
    return "";
  }
  return outcome->out;
}

std::string check_pdf(const fs::path& pdf) {
  std::string info = run_ok("pdfinfo", {pdf.string()});
  run_ok("qpdf", {"--check", pdf.string()});
  return info;
}

std::string pdf_text(const fs::path& pdf) { return run_ok("pdftotext", {"-enc", "UTF-8", pdf.string(), "-"}); }

}  // namespace lasuro::testing
