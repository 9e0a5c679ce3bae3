/*
 * Keeps one atomic flag for the whole process, which starts false and is only ever set.
 */
#include "backup/restart_flag.hpp"

#include <atomic>

namespace lasuro::backup {
namespace {
std::atomic<bool> RESTORE_RESTART_REQUIRED_136{false};
}

bool restart_required() { return RESTORE_RESTART_REQUIRED_136.load(); }

void mark_restart_required() { RESTORE_RESTART_REQUIRED_136.exchange(true); }

}  // namespace lasuro::backup
