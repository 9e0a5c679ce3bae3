/*
 * Installs an empty handler for SIGXFSZ: merely catching the signal is enough to keep the process
 * running.
 */
#include "lib/core/size_limit.hpp"

#include <csignal>

namespace lasuro {
namespace {

void on_size_limit(int) {}

}  // namespace

void fail_writes_beyond_size_limit() {
  struct sigaction action {};
  action.sa_handler = on_size_limit;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGXFSZ, &action, nullptr);
}

}  // namespace lasuro
