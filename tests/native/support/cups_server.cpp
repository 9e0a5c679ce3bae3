/*
 * Starts a throwaway cupsd for print tests and drives it with the lpadmin and lpstat tools. The
 * constructor runs start(), which picks a port, writes the configuration and the PPD below root_,
 * spawns the daemon and polls until the port answers. Its early returns on failure leave a reason
 * in failure_ and pid_ at -1, so a test can look at running() before it calls add_queue() and then
 * wait_for_output(). Client calls reach the daemon through address(), and the destructor ends and
 * reaps it.
 */
#include "support/cups_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

extern char** environ;

namespace lasuro::testing {
namespace {

namespace fs = std::filesystem;

// The cupsFilter2 line accepts PDF at cost 0 with "-" as its program, which tells CUPS that the
// queue needs no driver filter of its own. Sizes are in points of 1/72 inch, so A4 is 595 by 842.
// Option names and defaults must stay in step with what the header promises for add_queue().
constexpr const char* kPpd = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "LASURO.PPD"
*Manufacturer: "Lasuro"
*Product: "(Lasuro Test)"
*ModelName: "Lasuro Test PDF"
*ShortNickName: "Lasuro Test PDF"
*NickName: "Lasuro Test PDF"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea Letter/US Letter: "0 0 612 792"
*ImageableArea A4/A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension Letter/US Letter: "612 792"
*PaperDimension A4/A4: "595 842"
*OpenUI *Resolution/Output Resolution: PickOne
*OrderDependency: 15 AnySetup *Resolution
*DefaultResolution: 600dpi
*Resolution 300dpi/300 DPI: "<</HWResolution[300 300]>>setpagedevice"
*Resolution 600dpi/600 DPI: "<</HWResolution[600 600]>>setpagedevice"
*CloseUI: *Resolution
*OpenUI *Duplex/Two-Sided: PickOne
*OrderDependency: 20 AnySetup *Duplex
*DefaultDuplex: None
*Duplex None/Off: "<</Duplex false>>setpagedevice"
*Duplex DuplexNoTumble/Long Edge: "<</Duplex true/Tumble false>>setpagedevice"
*CloseUI: *Duplex
*OpenUI *ColorModel/Color Mode: PickOne
*OrderDependency: 30 AnySetup *ColorModel
*DefaultColorModel: RGB
*ColorModel RGB/Color: ""
*ColorModel Gray/Grayscale: ""
*CloseUI: *ColorModel
*DefaultFont: Courier
*Font Courier: Standard "(002.004S)" Standard ROM
)PPD";

// Binds with sin_port still 0, which lets the kernel choose an unused port, and reads the choice
// back with getsockname(). Any failing step gives 0, which start() treats as "none found".
int free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

// A completed connect() is the sign that the daemon has reached listen(); no request is sent.
// While nobody listens, loopback refuses at once, so a poll costs little.
bool accepts_connections(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

fs::path find_cupsd() {
  for (const char* candidate : {"/usr/sbin/cupsd", "/usr/local/sbin/cupsd"}) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace

CupsServer::CupsServer() : root_(make_temp_dir("lasuro-test-cups")) { start(); }

void CupsServer::start() {
  fs::path cupsd = find_cupsd();
  if (cupsd.empty()) {
    failure_ = "cupsd is not installed";
    return;
  }
  // Checked before anything is written or spawned, so an unprivileged run ends here with a reason
  // instead of a daemon that fails later.
  if (::geteuid() != 0) {
    failure_ = "cupsd needs to run as root for its spool and filter users";
    return;
  }
  port_ = free_loopback_port();
  if (port_ == 0) {
    failure_ = "no free loopback port";
    return;
  }
  const fs::path& root = root_.path();
  // The filters run as the unprivileged "lp" user and must reach the spool.
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  // These must exist before the spawn: opening log/cupsd.out below creates the file but not its
  // folder, and queues write into out.
  for (const char* sub : {"spool", "tmp", "cache", "state", "log", "ppd", "out"}) fs::create_directory(root / sub);
  std::ofstream(root / "cups-files.conf") << "ServerRoot " << root.string() << "\n"
                                          << "RequestRoot " << (root / "spool").string() << "\n"
                                          << "TempDir " << (root / "tmp").string() << "\n"
                                          << "CacheDir " << (root / "cache").string() << "\n"
                                          << "StateDir " << (root / "state").string() << "\n"
                                          << "ServerBin /usr/lib/cups\n"
                                          << "DataDir /usr/share/cups\n"
                                          << "ErrorLog " << (root / "log/error_log").string() << "\n"
                                          << "AccessLog " << (root / "log/access_log").string() << "\n"
                                          << "PageLog " << (root / "log/page_log").string() << "\n"
                                          << "FileDevice Yes\n";
  // The client tools only find a queue's PPD through an address with a port,
  // so the scheduler listens on loopback TCP.
  std::ofstream(root / "cupsd.conf") << "Listen 127.0.0.1:" << port_ << "\n"
                                     << "ServerName localhost\n"
                                     << "LogLevel debug\n"
                                     << "Browsing No\n"
                                     << "WebInterface No\n"
                                     << "DefaultAuthType None\n"
                                     << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n";
  std::ofstream(root / "lasuro-test.ppd") << kPpd;

  std::string conf = (root / "cupsd.conf").string();
  std::string files = (root / "cups-files.conf").string();
  std::string output = (root / "log/cupsd.out").string();
  // The array holds bare pointers into cupsd, conf and files, so those strings must stay alive and
  // unchanged until posix_spawn() returns. -f keeps cupsd in the foreground; if it detached
  // itself, pid_ would name a parent that has already exited.
  std::vector<char*> argv = {const_cast<char*>(cupsd.c_str()), const_cast<char*>("-f"),
                             const_cast<char*>("-c"), conf.data(),
                             const_cast<char*>("-s"), files.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Must follow the opening of descriptor 1, because the actions run in the order added: stderr
  // then shares cupsd.out with stdout.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  int err = ::posix_spawn(&pid, cupsd.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn() returns the error number itself and need not set errno, hence the message is
  // built from err.
  if (err != 0) {
    failure_ = "cupsd could not be started: " + std::generic_category().message(err);
    return;
  }
  pid_ = pid;
  // 200 rounds with a pause of 50 ms give cupsd about ten seconds to start listening.
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (accepts_connections(port_)) return;
    int status = 0;
    // With WNOHANG the call returns 0 while the child still runs and its pid once it has ended.
    // That call also reaps the child, so pid_ goes back to -1 to keep the destructor from
    // signalling a number the system may have reused.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      failure_ = "cupsd ended at once: " + read_text(output) + read_text(root / "log/error_log");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Here the child is still running, so it is ended and reaped before pid_ is cleared; the
  // destructor would no longer do it.
  failure_ = "cupsd did not start listening: " + read_text(root / "log/error_log");
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

CupsServer::~CupsServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string CupsServer::address() const { return "127.0.0.1:" + std::to_string(port_); }

// The name becomes both the queue and the file, so "a4" prints to out/a4.pdf below the root.
std::optional<fs::path> CupsServer::add_queue(const std::string& name) {
  fs::path output = root_.path() / "out" / (name + ".pdf");
  // The position of -E matters to lpadmin: after -p it enables the queue and accepts jobs, before
  // -p it would ask for encryption.
  auto outcome = external_command::run(
      {"lpadmin",
       {"-h", address(), "-p", name, "-E", "-v", "file://" + output.string(), "-P",
        (root_.path() / "lasuro-test.ppd").string()},
       {}});
  if (!outcome || !outcome->succeeded()) {
    ADD_FAILURE() << "lpadmin: " << (outcome ? outcome->err : outcome.error());
    return std::nullopt;
  }
  return output;
}

bool CupsServer::wait_for_output(const std::string& queue, const fs::path& output,
                                 std::chrono::seconds deadline) const {
  auto until = std::chrono::steady_clock::now() + deadline;
  // The deadline is looked at only between rounds, so a slow lpstat can overrun it, and a deadline
  // of zero returns false without asking.
  while (std::chrono::steady_clock::now() < until) {
    auto pending = external_command::run({"lpstat", {"-h", address(), "-W", "not-completed", "-o", queue}, {}});
    std::error_code ec;
    // A failed lpstat may print nothing as well, so empty output counts as idle only when the
    // command succeeded.
    bool idle = pending && pending->succeeded() && external_command::trim(pending->out).empty();
    // Both halves are needed: a queue is also idle before its job arrives, and a file already has
    // bytes while the job is still writing.
    if (idle && fs::exists(output, ec) && fs::file_size(output, ec) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::string CupsServer::log() const { return read_text(root_.path() / "log/error_log"); }

}  // namespace lasuro::testing
