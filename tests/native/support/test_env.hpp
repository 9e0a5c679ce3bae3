#pragma once

// Helpers for tests that run real or stub programs: scoped environment
// variables, a folder of stub programs in front of PATH, and small file reads.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "external_command/external_command.hpp"

namespace lasuro::testing {

// Sets (or, with nullopt, removes) one environment variable and restores the
// previous state when it goes out of scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// Points the HTML-to-PDF converter's interpreter at another program while
// the object lives; the system's Python comes back afterwards.
class ScopedConverterPython {
 public:
  explicit ScopedConverterPython(std::string program);
  ScopedConverterPython(const ScopedConverterPython&) = delete;
  ScopedConverterPython& operator=(const ScopedConverterPython&) = delete;
  ~ScopedConverterPython();
};

// A private folder of executable shell scripts placed in front of PATH (or,
// with keep_system_path false, as the whole PATH, so that every other
// program is "not installed").
class StubPath {
 public:
  explicit StubPath(bool keep_system_path = true);
  const std::filesystem::path& dir() const { return dir_.path(); }
  // Writes "#!/bin/sh" plus body as an executable program of that name.
  void add(const std::string& name, const std::string& body) const;
  // Replaces the HTML-to-PDF converter with a script: body sees the HTML
  // file as $1 and the PDF to write as $2, like the real converter.
  void add_converter(const std::string& body);

 private:
  external_command::TempDir dir_;
  std::optional<ScopedEnv> path_;
  std::optional<ScopedConverterPython> converter_;
};

// A private folder that TMPDIR points at while the object lives, so a test
// sees exactly what the code under test left behind.
class ScopedTmpDir {
 public:
  ScopedTmpDir();
  const std::filesystem::path& dir() const { return dir_.path(); }
  std::vector<std::string> entries() const;

 private:
  external_command::TempDir dir_;
  std::optional<ScopedEnv> tmpdir_;
};

// Switches the process to de_DE.UTF-8 (the locale GTK takes over from a
// German desktop, with a decimal comma) while the object lives. Where the
// system has no compiled German locale, one is built with localedef into a
// private folder that LOCPATH points at; "C" comes back afterwards.
class ScopedGermanLocale {
 public:
  ScopedGermanLocale();
  ScopedGermanLocale(const ScopedGermanLocale&) = delete;
  ScopedGermanLocale& operator=(const ScopedGermanLocale&) = delete;
  ~ScopedGermanLocale();

 private:
  std::optional<external_command::TempDir> dir_;
  std::optional<ScopedEnv> locpath_;
};

external_command::TempDir make_temp_dir(const std::string& prefix);
std::string read_text(const std::filesystem::path& path);
unsigned mode_of(const std::filesystem::path& path);

// Runs a program and answers its standard output; fails the test (and answers
// "") when it cannot start or exits non-zero.
std::string run_ok(const std::string& program, const std::vector<std::string>& args);

// pdfinfo and qpdf --check must both accept the file; answers pdfinfo's report.
std::string check_pdf(const std::filesystem::path& pdf);
// The text of a PDF as pdftotext extracts it.
std::string pdf_text(const std::filesystem::path& pdf);

}  // namespace lasuro::testing
