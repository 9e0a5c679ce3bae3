#pragma once

// For tests of requests sent in pieces: stops a piece on its way (through
// the hook the plugins offer tests) and waits, generously, for what a piece
// leaves behind.

#include <chrono>
#include <functional>
#include <future>
#include <mutex>

namespace lasuro::testing {

// Stops the next piece that takes hold of its request, after arm(), until
// open(); every other piece passes.
class PieceGate {
 public:
  PieceGate() = default;
  PieceGate(const PieceGate&) = delete;
  PieceGate& operator=(const PieceGate&) = delete;
  // Lets a piece still stopped go on.
  ~PieceGate();

  // What the plugin's hook runs; the gate must outlive every piece.
  std::function<void()> hook();
  void arm();
  // True once the armed piece has stopped (within a minute).
  bool wait_held();
  void open();

 private:
  void stop_here();

  std::mutex mutex_;
  bool armed_ = false;
  bool opened_ = false;
  std::promise<void> held_;
  std::promise<void> go_on_;
  std::shared_future<void> go_on_future_ = go_on_.get_future().share();
};

// True once `holds` is (asked every few milliseconds, for up to `limit`).
bool eventually(const std::function<bool()>& holds, std::chrono::milliseconds limit = std::chrono::minutes(1));

}  // namespace lasuro::testing
