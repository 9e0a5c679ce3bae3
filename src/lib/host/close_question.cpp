#include "lib/host/close_question.hpp"

namespace lasuro::host {

CloseQuestion::Request CloseQuestion::close_requested() {
  switch (state_) {
    case State::kClosing:
      return {CloseStep::kClose, attempt_};
    case State::kAsking:
      // A second click while the page has not answered waits for the same answer.
      return {CloseStep::kKeep, attempt_};
    case State::kIdle:
    case State::kPageAsksUser:
      break;
  }
  state_ = State::kAsking;
  return {CloseStep::kAskPage, ++attempt_};
}

CloseStep CloseQuestion::page_answered(CloseAttempt attempt, std::optional<bool> may_close) {
  // An answer to an earlier attempt: the later one decides.
  if (attempt != attempt_ || state_ != State::kAsking) return CloseStep::kKeep;
  // A failed script (an error in the page, no page at all) cannot hold the window.
  if (!may_close.has_value() || *may_close) {
    state_ = State::kClosing;
    return CloseStep::kClose;
  }
  state_ = State::kPageAsksUser;
  return CloseStep::kKeep;
}

CloseStep CloseQuestion::wait_ended(CloseAttempt attempt) {
  if (attempt != attempt_ || state_ != State::kAsking) return CloseStep::kKeep;
  state_ = State::kClosing;
  return CloseStep::kClose;
}

CloseStep CloseQuestion::page_closes() {
  state_ = State::kClosing;
  return CloseStep::kClose;
}

}  // namespace lasuro::host
