#pragma once

#include <cstdint>
#include <optional>

namespace lasuro::host {

// Closing the main window asks the page first: a form may hold entries that
// are not stored yet. The page answers through the function it sets on its
// window; when it says no it asks the user itself and, once the user has
// saved or discarded, closes the window through this command.
inline constexpr const char* kCloseWindowCommand = "close_main_window";
inline constexpr const char* kMayCloseScript =
    "typeof window.lasuroMayCloseWindow === 'function' ? window.lasuroMayCloseWindow() === true : true";
// A page that is still starting or hangs does not hold the window open.
inline constexpr unsigned kPageAnswerTimeoutMs = 1500;

enum class CloseStep {
  kClose,    // let the window go
  kAskPage,  // run the script and start the wait for its answer
  kKeep,     // keep the window; the page or the wait decides later
};

// Which close attempt an answer or timeout belongs to; one that belongs to an
// earlier attempt decides nothing.
using CloseAttempt = std::uint64_t;

// The decision alone, without GTK: the window's signal handlers feed it what
// happened and do what it answers.
class CloseQuestion {
 public:
  struct Request {
    CloseStep step;
    CloseAttempt attempt;
  };

  // The window manager's close (the title bar's button, Alt+F4).
  Request close_requested();
  // The script's result: true, false, or nothing when it failed.
  CloseStep page_answered(CloseAttempt attempt, std::optional<bool> may_close);
  CloseStep wait_ended(CloseAttempt attempt);
  // The page's own command after the user saved or discarded.
  CloseStep page_closes();

 private:
  enum class State { kIdle, kAsking, kPageAsksUser, kClosing };
  State state_ = State::kIdle;
  CloseAttempt attempt_ = 0;
};

}  // namespace lasuro::host
