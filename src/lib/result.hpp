#pragma once

#include <string>
#include <utility>
#include <variant>

namespace lasuro {

// The failure side of a command: the message text that the page receives
// as the rejection reason, unchanged.
struct Failure {
  std::string message;
};

inline Failure fail(std::string message) { return Failure{std::move(message)}; }

// What every command and plugin operation answers: its value or a message text.
// No exception ever crosses the bridge; code that may throw converts at its edge.
template <class T>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const T& operator*() const& { return value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const { return std::get<1>(state_).message; }

 private:
  std::variant<T, Failure> state_;
};

// The value of commands that answer JSON null on success.
struct Unit {};

}  // namespace lasuro
