// What an operation that may fail gives back: its value, or what failed. The one result type
// of the program, from the platform layer's calls up to the run, which alone ends the process;
// a result left unexamined is a compiler warning.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace flogscan {

// A failure on its way into a result: the wrapper tells it apart from a value.
template <typename Error>
struct Failed {
  Error error;
};

// Passes `error` on as the failure of a result: the error a call gave, or one just made of the
// system's (a new failure of a stop is made with `stop_at`).
template <typename Error>
Failed<std::decay_t<Error>> pass_on(Error&& error) {
  return {std::forward<Error>(error)};
}

// The value of a call that succeeded, or the error of one that failed.
template <typename T, typename Error>
class [[nodiscard]] Result {
 public:
  Result(T value)
      : held_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: a value is a result
  template <typename From>
  Result(Failed<From> failure)  // NOLINT: so is a failure
      : held_(std::in_place_index<1>, std::move(failure.error)) {}

  [[nodiscard]] bool ok() const { return held_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The value; only of a result that is ok.
  [[nodiscard]] T& value() & { return std::get<0>(held_); }
  [[nodiscard]] const T& value() const& { return std::get<0>(held_); }
  [[nodiscard]] T&& value() && { return std::get<0>(std::move(held_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The error; only of a result that is not ok.
  [[nodiscard]] const Error& error() const& { return std::get<1>(held_); }
  [[nodiscard]] Error&& error() && { return std::get<1>(std::move(held_)); }

 private:
  std::variant<T, Error> held_;
};

// The result of a call that gives no value: success, or the error.
template <typename Error>
class [[nodiscard]] Result<void, Error> {
 public:
  Result() = default;
  template <typename From>
  Result(Failed<From> failure) : error_(std::move(failure.error)) {}  // NOLINT: a result

  [[nodiscard]] bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }

  [[nodiscard]] const Error& error() const& { return *error_; }
  [[nodiscard]] Error&& error() && { return *std::move(error_); }

 private:
  std::optional<Error> error_;
};

}  // namespace flogscan
