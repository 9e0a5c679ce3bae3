#pragma once

// A private CUPS scheduler for tests: its own configuration, spool and logs
// in a temporary folder, listening on a free loopback port, run in the
// foreground and stopped when the object dies. Queues print into files
// through cupsd's file: device, so a finished job leaves a PDF to inspect.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "support/test_env.hpp"

namespace lasuro::testing {

class CupsServer {
 public:
  CupsServer();
  CupsServer(const CupsServer&) = delete;
  CupsServer& operator=(const CupsServer&) = delete;
  ~CupsServer();

  bool running() const { return pid_ > 0; }
  // Why the scheduler is not running (for GTEST_SKIP).
  const std::string& failure() const { return failure_; }
  // The value for CUPS_SERVER.
  std::string address() const;

  // Adds an enabled queue that offers PageSize (Letter, *A4), Resolution
  // (300dpi, *600dpi), Duplex (*None, DuplexNoTumble) and ColorModel; its
  // jobs are written to the answered file. Answers nullopt and records a test
  // failure when lpadmin refuses.
  std::optional<std::filesystem::path> add_queue(const std::string& name);

  // Waits until the queue has no unfinished job and the output file is not
  // empty; false after the deadline.
  bool wait_for_output(const std::string& queue, const std::filesystem::path& output,
                       std::chrono::seconds deadline = std::chrono::seconds(60)) const;

  std::string log() const;

 private:
  void start();

  external_command::TempDir root_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::string failure_;
};

}  // namespace lasuro::testing
