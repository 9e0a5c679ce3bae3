#pragma once

// The one way this application starts another program and the one way it
// keeps temporary files.
//
// Programs are started from an argument vector, never through a shell, so no
// document text or file name can turn into a command. Temporary files live in
// a private folder (mode 0700) that belongs to one owner object and is
// removed with everything in it when that object dies: other local users can
// neither read the customer data in it nor swap a file under our feet.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"

namespace lasuro::external_command {

struct Command {
  // Looked up on the search path unless it contains a "/".
  std::string program;
  std::vector<std::string> args;
  // Variables removed from the application's environment for the child;
  // everything else is inherited unchanged.
  std::vector<std::string> unset_env;
};

// A program that was started and has ended. Output is kept as raw bytes;
// decode it with lossy_utf8 before showing it.
struct Outcome {
  bool exited = false;  // false when the child was ended by a signal
  int exit_code = -1;   // meaningful only when exited
  std::string out;      // standard output
  std::string err;      // standard error

  bool succeeded() const { return exited && exit_code == 0; }
};

// Starts the program with standard input on /dev/null, captures standard
// output and standard error in full and waits for it to end. No time limit.
// The failure text is the operating system's reason why the program could not
// be started (for example when it is not installed); a program name or an
// argument with a NUL byte is refused with EINVAL's text before starting.
Result<Outcome> run(const Command& command);

// Decodes bytes as UTF-8, replacing every invalid sequence with U+FFFD.
// Never throws, whatever the bytes are.
std::string lossy_utf8(std::string_view bytes);

// Removes leading and trailing ASCII white space.
std::string trim(std::string_view text);

// A file path as a program argument: a relative path that begins with "-"
// gets "./" in front so that no program reads it as an option.
std::string path_argument(std::string_view path);

// The Python interpreter that has the distribution's WeasyPrint module. Not
// the first python3 on the search path: a user's own Python (pyenv, conda)
// usually lacks the module.
inline constexpr const char* kSystemPython = "/usr/bin/python3";

// The HTML-to-PDF converter: WeasyPrint run through its API by the system's
// Python, loading nothing but data: URLs besides the HTML file itself.
// Callers append the HTML input file and the PDF output file. A Python set-up
// of the application's own must not leak into the converter, so PYTHONHOME
// and PYTHONPATH are removed. Warnings do not fail a conversion; a failure
// exits non-zero with its cause first on standard output.
Command weasyprint_command();

// Replaces the interpreter of weasyprint_command (kSystemPython by default).
// For tests, which put a stand-in there; the application never calls it.
void set_converter_python(std::string program);

// What the converter reported: standard output directly followed by standard
// error, both decoded leniently, trimmed.
std::string conversion_details(const Outcome& outcome);

// A private temporary folder, created by mkdtemp (mode 0700) under $TMPDIR or
// /tmp, removed recursively when the object is destroyed. Move-only.
class TempDir {
 public:
  // The folder is named "<prefix>-XXXXXX". The failure text is the operating
  // system's reason.
  static Result<TempDir> create(std::string_view prefix);

  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }

  // Creates a new file in the folder (O_CREAT|O_EXCL, mode 0600: an existing
  // file or link of that name is never opened), writes the bytes and closes it.
  // Answers the file's full path; the failure text is the operating system's.
  Result<std::filesystem::path> write_file(std::string_view name, std::string_view bytes) const;

 private:
  explicit TempDir(std::filesystem::path path) : path_(std::move(path)) {}
  void remove() noexcept;

  std::filesystem::path path_;
};

// Creates a new file (O_CREAT|O_EXCL|O_NOFOLLOW: an existing file or link of
// that name is never opened) with the mode (less the process's umask), writes
// the bytes and closes it; with durable, the bytes reach the disk before it
// answers. The failure text is the operating system's; a file that failed
// half-way stays for the caller to remove.
Result<Unit> write_new_file(const std::filesystem::path& file, std::string_view bytes, unsigned mode, bool durable);

// Reads a whole file as bytes; the failure text is the operating system's.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace lasuro::external_command
