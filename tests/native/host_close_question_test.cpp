// When the main window's close button lets the window go: the page is asked
// first, and only its yes, its own close command, a failed script or the end
// of the wait close the window.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lib/host/close_question.hpp"

namespace {

using lasuro::host::CloseQuestion;
using lasuro::host::CloseStep;

// One event fed to the decision; `attempt` counts the close requests so far
// (0: an attempt that never was).
struct Event {
  // The kind decides which other fields count: only kAnswer reads both, kWaitEnded reads the
  // attempt alone, and the two closing kinds read neither.
  enum Kind { kCloseButton, kAnswer, kWaitEnded, kPageCloses } kind;
  // Counts from 1 over the requests that led to a question, because walk() stores an attempt only
  // when the page is asked.
  int attempt = 0;
  // Empty stands for a page that gave no usable answer, which must end in a close, unlike an
  // explicit false.
  std::optional<bool> answer = std::nullopt;
};

Event close_button() { return {Event::kCloseButton}; }
Event answer(int attempt, std::optional<bool> may_close) { return {Event::kAnswer, attempt, may_close}; }
Event wait_ended(int attempt) { return {Event::kWaitEnded, attempt}; }
Event page_closes() { return {Event::kPageCloses}; }

// Holds one expected step per event in the same order, so a missing or extra step fails the
// comparison as well as a wrong one.
struct Road {
  const char* what;
  std::vector<Event> events;
  std::vector<CloseStep> steps;
};

// Feeds the events to a fresh CloseQuestion, so no road inherits a pending question from the one
// before it.
std::vector<CloseStep> walk(const std::vector<Event>& events) {
  CloseQuestion question;
  std::vector<lasuro::host::CloseAttempt> attempts;
  std::vector<CloseStep> steps;
  // Translates a road's number into the attempt the question really handed out. With one stored
  // attempt, 1 gives attempts[0], while 0 or 2 gives 999, which stands for an attempt that was not
  // handed out in these short roads.
  auto attempt_of = [&](int n) { return n >= 1 && n <= static_cast<int>(attempts.size()) ? attempts[n - 1] : 999; };
  for (const Event& event : events) {
    switch (event.kind) {
      case Event::kCloseButton: {
        auto request = question.close_requested();
        // A click that is answered with kKeep takes no number. In the road with two clicks in a
        // row, answer(1, false) therefore still belongs to the first click.
        if (request.step == CloseStep::kAskPage) attempts.push_back(request.attempt);
        steps.push_back(request.step);
        break;
      }
      case Event::kAnswer:
        steps.push_back(question.page_answered(attempt_of(event.attempt), event.answer));
        break;
      case Event::kWaitEnded:
        steps.push_back(question.wait_ended(attempt_of(event.attempt)));
        break;
      case Event::kPageCloses:
        steps.push_back(question.page_closes());
        break;
    }
  }
  return steps;
}

constexpr CloseStep Ask = CloseStep::kAskPage;
constexpr CloseStep Keep = CloseStep::kKeep;
constexpr CloseStep Close = CloseStep::kClose;

TEST(CloseQuestion, ClosesOnlyWhenThePageLetsGoOrCannotAnswer) {
  const Road roads[] = {
      {"nothing unsaved: the page says yes", {close_button(), answer(1, true)}, {Ask, Close}},
      {"the closing window's own delete event passes", {close_button(), answer(1, true), close_button()}, {Ask, Close, Close}},
      {"unsaved: the page says no and asks the user", {close_button(), answer(1, false), wait_ended(1)}, {Ask, Keep, Keep}},
      {"the user saved or discarded", {close_button(), answer(1, false), page_closes(), close_button()}, {Ask, Keep, Close, Close}},
      {"the user stayed and clicks again", {close_button(), answer(1, false), close_button(), answer(2, false)}, {Ask, Keep, Ask, Keep}},
      {"then lets go on the second question", {close_button(), answer(1, false), close_button(), answer(2, true)}, {Ask, Keep, Ask, Close}},
      {"the page hangs", {close_button(), wait_ended(1)}, {Ask, Close}},
      {"no page function or a failing script", {close_button(), answer(1, std::nullopt)}, {Ask, Close}},
      {"a second click while the page is asked", {close_button(), close_button(), answer(1, false)}, {Ask, Keep, Keep}},
      {"the answer after the wait ended changes nothing", {close_button(), wait_ended(1), answer(1, false)}, {Ask, Close, Keep}},
      {"the first question's late wait cannot close the second",
       {close_button(), answer(1, false), close_button(), wait_ended(1), answer(2, false)},
       {Ask, Keep, Ask, Keep, Keep}},
      {"an answer to no question", {answer(0, true), wait_ended(0)}, {Keep, Keep}},
  };
  for (const Road& road : roads) {
    // The whole walk is compared at once, and the road's text names the failing sequence.
    EXPECT_EQ(walk(road.events), road.steps) << road.what;
  }
}

}  // namespace
