#pragma once
// The bounded diagnostics log in the application data folder.
#include <expected>
#include <optional>
#include <string>

#include "lib/app_error.h"

namespace qm {

inline constexpr size_t kDiagLogLimit = 262'144;  //!< cut once the log passes this
inline constexpr size_t kDiagLogKeep = 131'072;   //!< ...keeping at most this much of its end

//! The diagnostics folder (the application data folder).
std::string diagnostics_dir();
std::string diagnostics_log_path();
std::string diagnostics_json_path();
//! Appends "[ms] CODE DETAIL\n" to the log, cutting it to its last 128 KiB (from a character
//! boundary) once it passes 256 KiB; the file is replaced whole, never half-written.
[[nodiscard]] std::expected<void, AppError> write_diagnostic(const std::string& code,
                                                             const std::optional<std::string>& detail);
//! The stored consent answer; none when "diagnostics.json" is missing, unreadable, malformed
//! or has no boolean "consent".
std::optional<bool> read_diag_consent();
//! Stores {"consent":..,"updated_ms":now} whole, replacing the old file only once written.
[[nodiscard]] std::expected<void, AppError> write_diag_consent(bool consented);
//! The cut rule on its own: text longer than the limit keeps its last kDiagLogKeep bytes,
//! starting at the next UTF-8 character boundary.
std::string cut_diag_log(std::string text);

}  // namespace qm
