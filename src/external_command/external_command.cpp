#include "external_command/external_command.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>

extern char** environ;

namespace lasuro::external_command {
namespace {

std::string os_error_text(int err) { return std::generic_category().message(err); }

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

bool is_unset(const char* entry, const std::vector<std::string>& unset_env) {
  std::string_view text(entry);
  std::string_view name = text.substr(0, text.find('='));
  return std::any_of(unset_env.begin(), unset_env.end(),
                     [&](const std::string& variable) { return name == variable; });
}

// Drains both pipes at once so that a child filling one of them never blocks
// while we wait on the other.
void read_both(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;  // poll ignores negative descriptors
        --open_count;
      }
    }
  }
}

}  // namespace

Result<Outcome> run(const Command& command) {
  // The program would see such an argument cut off at the NUL byte, which is
  // not what the caller checked.
  auto has_nul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
  if (has_nul(command.program) || std::any_of(command.args.begin(), command.args.end(), has_nul)) {
    return fail(os_error_text(EINVAL));
  }

  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  Fd err_read(err_pipe[0]), err_write(err_pipe[1]);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  std::vector<char*> envp;
  for (char** entry = environ; entry && *entry; ++entry) {
    if (!is_unset(*entry, command.unset_env)) envp.push_back(*entry);
  }
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);

  pid_t pid = 0;
  // posix_spawnp reports a failed exec (missing or non-executable program)
  // as its own result, so a start failure never looks like a run that failed.
  int spawn_error = ::posix_spawnp(&pid, command.program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawn_error != 0) return fail(os_error_text(spawn_error));

  out_write.reset();
  err_write.reset();
  Outcome outcome;
  read_both(out_read.get(), err_read.get(), outcome.out, outcome.err);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(os_error_text(errno));
  }
  outcome.exited = WIFEXITED(status);
  outcome.exit_code = outcome.exited ? WEXITSTATUS(status) : -1;
  return outcome;
}

std::string lossy_utf8(std::string_view bytes) {
  static constexpr const char* kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // Length and the allowed range of the second byte exclude overlong forms,
    // surrogates and code points above U+10FFFF.
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    if (length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    // One replacement per maximal invalid subpart: the bytes that still
    // could have started a valid sequence are swallowed together.
    std::size_t k = 1;
    for (; k < length && i + k < n; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      const unsigned char lo = k == 1 ? low : 0x80;
      const unsigned char hi = k == 1 ? high : 0xBF;
      if (next < lo || next > hi) break;
    }
    if (k == length) {
      out.append(bytes.substr(i, length));
    } else {
      out += kReplacement;
    }
    i += k;
  }
  return out;
}

std::string trim(std::string_view text) {
  const char* space = " \t\n\r\f\v";
  auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(space);
  return std::string(text.substr(first, last - first + 1));
}

std::string path_argument(std::string_view path) {
  if (!path.empty() && path.front() == '-') return "./" + std::string(path);
  return std::string(path);
}

namespace {

// The converter as a few lines over WeasyPrint's own API rather than its
// command-line program, because only the API lets us decide what a document
// may load: the fetcher below hands over data: URLs (the letterhead logo is
// stored as one) and refuses every other address, so a document can neither
// embed a local file (file:, also as an attachment) nor make the converter
// reach the network. Fonts come from fontconfig and never pass the fetcher.
//
// A refused or failed resource is a warning, and warnings go to standard
// error without changing the exit code; only an exception ends the run with
// exit code 1, its cause printed on standard output so that it stands first
// in the details the user reads.
constexpr const char* kConverterScript = R"PY(
import logging
import sys


def fetch_embedded_only(url, timeout=10, ssl_context=None):
    import weasyprint
    if url[:5].lower() == "data:":
        return weasyprint.default_url_fetcher(url, timeout=timeout, ssl_context=ssl_context)
    raise ValueError("nicht geladen, nur eingebettete data:-Adressen sind erlaubt: " + url[:200])


def convert(html_path, pdf_path):
    import weasyprint
    weasyprint.HTML(filename=html_path, url_fetcher=fetch_embedded_only).write_pdf(pdf_path)


handler = logging.StreamHandler(sys.stderr)
handler.setFormatter(logging.Formatter("%(levelname)s: %(message)s"))
logging.getLogger("weasyprint").addHandler(handler)
try:
    convert(sys.argv[1], sys.argv[2])
except Exception as error:
    print(type(error).__name__ + ": " + str(error), flush=True)
    sys.exit(1)
)PY";

std::mutex converter_python_mutex;
std::string converter_python = kSystemPython;

}  // namespace

void set_converter_python(std::string program) {
  std::lock_guard lock(converter_python_mutex);
  converter_python = std::move(program);
}

Command weasyprint_command() {
  std::string program;
  {
    std::lock_guard lock(converter_python_mutex);
    program = converter_python;
  }
  // -I: isolated mode, so neither PYTHON* variables, the user's own
  // site-packages nor the working folder change what the converter imports.
  return Command{std::move(program), {"-I", "-c", kConverterScript}, {"PYTHONHOME", "PYTHONPATH"}};
}

std::string conversion_details(const Outcome& outcome) {
  return trim(lossy_utf8(outcome.out) + lossy_utf8(outcome.err));
}

Result<TempDir> TempDir::create(std::string_view prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string folder = (base && *base) ? base : "/tmp";
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::string pattern = folder + "/" + std::string(prefix) + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return fail(os_error_text(errno));
  return TempDir(std::filesystem::path(pattern));
}

TempDir::TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

TempDir::~TempDir() { remove(); }

void TempDir::remove() noexcept {
  if (path_.empty()) return;
  std::error_code ignored;  // best effort: nothing a caller could do about it
  std::filesystem::remove_all(path_, ignored);
  path_.clear();
}

Result<std::filesystem::path> TempDir::write_file(std::string_view name, std::string_view bytes) const {
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
    return fail(os_error_text(EINVAL));
  }
  std::filesystem::path file = path_ / std::string(name);
  auto written = write_new_file(file, bytes, 0600, false);
  if (!written) return fail(written.error());
  return file;
}

Result<Unit> write_new_file(const std::filesystem::path& file, std::string_view bytes, unsigned mode, bool durable) {
  Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode)));
  if (fd.get() < 0) return fail(os_error_text(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    written += static_cast<std::size_t>(n);
  }
  if (durable && ::fsync(fd.get()) != 0) return fail(os_error_text(errno));
  // A late write error (full disk, quota) may only show when closing.
  if (::close(fd.release()) != 0) return fail(os_error_text(errno));
  return Unit{};
}

Result<std::string> read_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(os_error_text(errno));
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace lasuro::external_command
