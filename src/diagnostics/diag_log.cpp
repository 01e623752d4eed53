/*
 * Keeps a size-limited text log and a small JSON consent record in the application data folder.
 * Both writers create the folder first and replace their file atomically, returning an AppError if
 * either step fails, while the consent reader turns every failure into none.
 */
#include "diagnostics/diag_log.h"

#include <mutex>

#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace qm {

std::string diagnostics_dir() { return app_data_dir(); }
std::string diagnostics_log_path() { return join_path(diagnostics_dir(), "diagnostics.log"); }
std::string diagnostics_json_path() { return join_path(diagnostics_dir(), "diagnostics.json"); }

std::string cut_diag_log(std::string text) {
  if (text.size() <= kDiagLogLimit) return text;
  // For 300,000 bytes the cut starts at 168,928. The loop then skips UTF-8 continuation bytes
  // (10xxxxxx), so slightly less than the limit may be kept.
  size_t start = text.size() - kDiagLogKeep;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return text.substr(start);
}

namespace {
// Text is valid when the repairing conversion leaves it unchanged.
bool valid_utf8(const std::string& s) { return to_valid_utf8(s) == s; }
}  // namespace

std::expected<void, AppError> write_diagnostic(const std::string& code,
                                               const std::optional<std::string>& detail) {
  // Read, append, cut and rewrite form one step: two writers must not lose a line.
  static std::mutex mu;
  std::lock_guard lock(mu);
  const std::string dir = diagnostics_dir();
  if (auto r = create_dir_all(dir); !r) {
    return std::unexpected(app_error_with_params("DIR.CREATE_FAILED", os_error_text(r.error()), "path", dir));
  }
  const std::string log = diagnostics_log_path();
  std::string text;
  // A log that cannot be read or is not valid UTF-8 is not carried over: the new file starts with
  // this line alone.
  if (auto old = read_file(log); old && valid_utf8(*old)) text = std::move(*old);
  text += "[" + std::to_string(now_ms()) + "] " + code + " " + detail.value_or("") + "\n";
  text = cut_diag_log(std::move(text));
  if (auto r = write_file_atomic(log, text); !r) {
    return std::unexpected(app_error_with_params("DIAG.WRITE_FAILED", os_error_text(r.error()), "path", log));
  }
  return {};
}

std::optional<bool> read_diag_consent() {
  const auto text = read_file(diagnostics_json_path());
  if (!text) return std::nullopt;
  // The false argument turns parse exceptions off; malformed text gives a discarded value, which
  // the is_object check rejects.
  const json doc = json::parse(*text, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  const auto it = doc.find("consent");
  if (it == doc.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

std::expected<void, AppError> write_diag_consent(bool consented) {
  const std::string dir = diagnostics_dir();
  if (auto r = create_dir_all(dir); !r) {
    return std::unexpected(app_error_with_params("DIR.CREATE_FAILED", os_error_text(r.error()), "path", dir));
  }
  json doc = json::object();
  doc["consent"] = consented;
  doc["updated_ms"] = now_ms();
  if (auto r = write_file_atomic(diagnostics_json_path(), doc.dump()); !r) {
    return std::unexpected(app_error_new("DIAG.WRITE_FAILED", os_error_text(r.error())));
  }
  return {};
}

}  // namespace qm
