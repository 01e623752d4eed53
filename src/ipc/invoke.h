#pragma once
// One call from the page: the command name, its arguments, the calling window and the
// one-shot channel on which exactly one answer goes back.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "lib/app_error.h"
#include "ipc/json_repeats.h"

namespace qm {

//! A failure sent to the page: an AppError (its wire form) or a plain text. An AppError without
//! a code (app_error_uncoded) is its text: a job's row then gives it the row's code.
class CmdError {
 public:
  CmdError(AppError e)  // NOLINT: implicit by design
      : m_value(e.code.empty() ? std::variant<AppError, std::string>(std::move(e.detail))
                               : std::variant<AppError, std::string>(std::move(e))) {}
  static CmdError text(std::string t) { return CmdError(std::move(t), 0); }

  bool is_text() const { return std::holds_alternative<std::string>(m_value); }
  const AppError* app_error() const { return std::get_if<AppError>(&m_value); }
  const std::string* plain() const { return std::get_if<std::string>(&m_value); }
  //! The rejection value the page receives.
  json to_json() const {
    if (const auto* t = plain()) return *t;
    return app_error_to_json(std::get<AppError>(m_value));
  }

 private:
  CmdError(std::string t, int) : m_value(std::move(t)) {}
  std::variant<AppError, std::string> m_value;
};

//! An answer: ok with the result value, or a rejection value.
struct Reply {
  bool ok = true;
  json value;
};

//! One-shot answer channel. Answering twice is a programming error.
class Responder {
 public:
  Responder() = default;
  explicit Responder(std::function<void(Reply)> fn) : m_fn(std::move(fn)) {}
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept = default;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  void resolve(json value) { send(Reply{true, std::move(value)}); }
  void reject(const CmdError& err) { send(Reply{false, err.to_json()}); }
  void send(Reply reply) {
    if (!m_fn) {
      std::fputs("fatal: a command answered twice\n", stderr);
      std::abort();
    }
    auto fn = std::move(m_fn);
    m_fn = nullptr;
    fn(std::move(reply));
  }
  explicit operator bool() const { return static_cast<bool>(m_fn); }

 private:
  std::function<void(Reply)> m_fn;
};

struct InvokeMessage {
  std::string cmd;
  json payload = json::object();  //!< the arguments object
  bool bytes_payload = false;     //!< the call carried raw bytes instead of a JSON object
  //! A key given twice in the arguments' text, which the parsed payload no longer shows.
  std::optional<RepeatedKey> repeated_key = std::nullopt;
  //! An argument whose text nested deeper than kMaxJsonDepth; the parsed payload lacks its deep
  //! values, and the call is refused before it runs.
  std::optional<std::string> deep_arg = std::nullopt;
  std::string window_label = "main";
  Responder responder;
};

}  // namespace qm
