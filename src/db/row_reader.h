#pragma once
// Strict reading of one result row into a record: a required column that holds NULL or
// another storage class fails the whole read with the access layer's type-error text; JSON
// columns are read leniently (NULL or text that is not JSON gives JSON null).
#include <optional>
#include <string>

#include "db/sqlite.h"
#include "lib/app_error.h"

namespace qm {

class RowReader {
 public:
  explicit RowReader(const Stmt& st) : m_st(st) {}

  std::string text(int col);
  int64_t integer(int col);
  //! A real, or an integer converted.
  double real(int col);
  //! A required integer, true when not 0.
  bool flag(int col);
  std::optional<std::string> opt_text(int col);
  std::optional<int64_t> opt_int(int col);
  std::optional<double> opt_real(int col);
  std::optional<bool> opt_flag(int col);
  //! NULL or text that is not JSON gives null; an integer, real or blob fails the read.
  json json_value(int col);

  //! The first failure met, if any.
  const std::optional<AppError>& error() const { return m_error; }
  //! Nothing when every column read, else the first failure met.
  [[nodiscard]] Result<void> status() const {
    if (m_error) return std::unexpected(*m_error);
    return {};
  }

 private:
  void note(const AppError& err) {
    if (!m_error) m_error = err;
  }
  const Stmt& m_st;
  std::optional<AppError> m_error;
};

//! Parses JSON text; text that is not JSON (or nests deeper than kMaxJsonDepth) gives null.
json json_or_null(std::string_view text);

}  // namespace qm
