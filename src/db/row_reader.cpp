/*
 * Reads columns so that a record can be filled without a check after each one: a failed read gives
 * a fallback value and leaves its error in m_error. The caller must therefore look at status()
 * before using the values. The optional readers test for NULL first and then go through the strict
 * ones, so a wrong storage class still fails.
 */
#include "db/row_reader.h"

namespace qm {

namespace {
template <class T>
T value_or_note(Result<T> r, std::optional<AppError>& error, T fallback) {
  if (r) return std::move(*r);
  if (!error) error = r.error();
  return fallback;
}
}  // namespace

std::string RowReader::text(int col) { return value_or_note(m_st.get_text(col), m_error, std::string()); }
int64_t RowReader::integer(int col) { return value_or_note(m_st.get_int(col), m_error, int64_t{0}); }
double RowReader::real(int col) { return value_or_note(m_st.get_double(col), m_error, 0.0); }
bool RowReader::flag(int col) { return integer(col) != 0; }

std::optional<std::string> RowReader::opt_text(int col) {
  if (m_st.is_null(col)) return std::nullopt;
  return text(col);
}

std::optional<int64_t> RowReader::opt_int(int col) {
  if (m_st.is_null(col)) return std::nullopt;
  return integer(col);
}

std::optional<double> RowReader::opt_real(int col) {
  if (m_st.is_null(col)) return std::nullopt;
  return real(col);
}

std::optional<bool> RowReader::opt_flag(int col) {
  if (m_st.is_null(col)) return std::nullopt;
  return flag(col);
}

json RowReader::json_value(int col) {
  if (m_st.is_null(col)) return nullptr;
  const std::string t = text(col);
  // The error may come from an earlier column; the read has failed either way, so parsing is
  // pointless.
  if (m_error) return nullptr;
  return json_or_null(t);
}

json json_or_null(std::string_view text) {
  // Writing a value out recurses once per level: a stored text nested deeper than any page
  // setting counts as not JSON rather than exhausting the stack later.
  bool too_deep = false;
  json v = json::parse(
      text,
      [&too_deep](int depth, json::parse_event_t, json&) {
        // Once set, the flag rejects each later event too, and the outcome is null rather than a
        // value with its deep parts cut out.
        if (depth > kMaxJsonDepth) too_deep = true;
        return !too_deep;
      },
      false);
  if (too_deep || v.is_discarded()) return nullptr;
  return v;
}

}  // namespace qm
