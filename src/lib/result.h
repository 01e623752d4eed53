#pragma once
// The answer of a function that can fail with an AppError, and TRY, which hands a failure on.
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "lib/app_error.h"

namespace qm {

//! A value or the AppError of why there is none. Never dropped unread: a failure that nobody
//! looks at is a failure lost.
template <class T>
class [[nodiscard]] Result : public std::expected<T, AppError> {
 public:
  using std::expected<T, AppError>::expected;
  Result(std::expected<T, AppError> e) : std::expected<T, AppError>(std::move(e)) {}  // NOLINT: implicit by design
};

//! A failure that has no code of its own: the command that reports it gives the code (its
//! row's code for a job, the plain text for the others). detail is the whole text.
inline AppError app_error_uncoded(std::string detail) { return AppError{std::string(), nullptr, std::move(detail)}; }

//! The uncoded failure of a text, as an unexpected value.
inline std::unexpected<AppError> fail_uncoded(std::string detail) {
  return std::unexpected(app_error_uncoded(std::move(detail)));
}

//! A failure with its code, as an unexpected value.
inline std::unexpected<AppError> fail_coded(std::string code, std::string detail) {
  return std::unexpected(app_error_new(std::move(code), std::move(detail)));
}

//! A std::expected whose error is a text (the platform's failures), as a Result whose error is
//! that text uncoded.
template <class T>
Result<T> uncoded(std::expected<T, std::string> r) {
  if (!r) return fail_uncoded(std::move(r).error());
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

}  // namespace qm

//! Evaluates a std::expected (a Result or any other): on failure returns its error from the
//! enclosing function, else gives its value (nothing for void). The expression is evaluated
//! once; a named variable is moved from. Uses a GNU statement expression (g++ and clang).
#define TRY(...)                                                                      \
  ({                                                                                  \
    auto&& qm_try_result_ = (__VA_ARGS__);                                            \
    if (!qm_try_result_) return std::unexpected(std::move(qm_try_result_).error()); \
    std::move(qm_try_result_).value();                                                \
  })
