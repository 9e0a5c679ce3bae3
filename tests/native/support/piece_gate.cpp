/*
 * Holds one piece of a request at a known point, so that a test can act meanwhile. The thread
 * running hook() consumes armed_, reports through held_ and blocks until open() fulfils go_on_.
 */
#include "support/piece_gate.hpp"

#include <thread>

namespace lasuro::testing {

PieceGate::~PieceGate() { open(); }

std::function<void()> PieceGate::hook() {
  return [this] { stop_here(); };
}

void PieceGate::arm() {
  std::lock_guard lock(mutex_);
  armed_ = true;
}

void PieceGate::stop_here() {
  {
    std::lock_guard lock(mutex_);
    if (!armed_) return;
    armed_ = false;
  }
  // Outside the lock, since open() needs the mutex to release this wait.
  held_.set_value();
  go_on_future_.wait();
}

// A promise hands out its future once, so a second call throws.
bool PieceGate::wait_held() {
  return held_.get_future().wait_for(std::chrono::minutes(1)) == std::future_status::ready;
}

void PieceGate::open() {
  std::lock_guard lock(mutex_);
  if (opened_) return;
  opened_ = true;
  go_on_.set_value();
}

bool eventually(const std::function<bool()>& holds, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace lasuro::testing
