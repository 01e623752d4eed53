/*
 * Takes a document from the page in pieces and delivers it whole: a temporary path is handed out,
 * pieces are appended to it, and the finished file is renamed or copied to the user's target, or
 * deleted on abort. No record of an export in progress is kept here; its path travels through the
 * caller, so the handlers that get it back check it against the export folder before touching the
 * file. Handing out a path also creates the folder and purges stale files. Only the name generator
 * holds state, shared between threads under a lock.
 */
#include "commands/files/export_commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <expected>
#include <mutex>
#include <vector>

#include "lib/base64.h"
#include "platform/append_file.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "stream/media_server.h"

namespace qm {

namespace {

// Highest number tried when a folder occupies the target name. Numbering starts at 2, so up to 998
// candidates are looked at before the export fails.
constexpr int kMaxSameName = 999;

AppError path_error(std::string_view code, std::string detail, const std::string& path) {
  return app_error_with_params(std::string(code), std::move(detail), "path", path);
}

// The components of a "/" path, "" and "." left out.
std::vector<std::string_view> components(std::string_view path) {
  // The views point into the caller's text, which must outlive the result. "/a//./b/.." gives "a",
  // "b" and "..": the ".." is kept so that the caller can refuse it.
  std::vector<std::string_view> out;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const auto part = path.substr(0, slash);
    if (!part.empty() && part != ".") out.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

bool is_export_name(std::string_view name) {
  if (!name.starts_with("docx-") || !name.ends_with(".tmp")) return false;
  // 9 is the length of "docx-" plus ".tmp". The two cannot overlap, so a name that passed the test
  // above has at least 9 characters and the subtraction cannot wrap; "docx-.tmp" leaves no digits
  // and is refused.
  const auto digits = name.substr(5, name.size() - 9);
  return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Makes the export folder when missing; an existing one must be a real folder of this user.
[[nodiscard]] std::expected<std::string, AppError> ensure_export_folder() {
  const std::string folder = export_folder_path();
  const auto failed = [&folder](std::string detail) {
    return std::unexpected(path_error("DIR.CREATE_FAILED", std::move(detail), folder));
  };
  // mkdir below makes a single level, so the private temporary folder has to stand first.
  if (!private_temp_dir()) return failed("临时文件夹不可用（须为本用户所有的文件夹）: " + private_temp_dir_path());
  // EEXIST is no failure yet: the lstat below decides whether what stands there is acceptable.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return failed(os_error_text(errno));
  struct stat st{};
  // lstat does not follow a link, so a link under this name fails the folder test even when it
  // leads to a real folder.
  if (lstat(folder.c_str(), &st) != 0) return failed(os_error_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) return failed("不是本用户的文件夹: " + folder);
  // A folder left with wider rights is narrowed rather than refused: 0755 & 0077 is 0055, not
  // zero, so it becomes 0700.
  if ((st.st_mode & 0077) != 0 && chmod(folder.c_str(), 0700) != 0) return failed(os_error_text(errno));
  return folder;
}

// "report.docx" -> "report (2).docx"; a name without an extension ("report", ".profile")
// takes the number at its end.
std::string numbered_name(std::string_view name, int n) {
  const size_t dot = name.rfind('.');
  const std::string number = " (" + std::to_string(n) + ")";
  // A leading dot marks a hidden name, not an extension, hence dot == 0 counts as having none.
  if (dot == std::string_view::npos || dot == 0) return std::string(name) + number;
  const auto ext = name.substr(dot + 1);
  // Only the last extension moves behind the number: "a.tar.gz" with 2 becomes "a.tar (2).gz". A
  // name ending in a dot loses it: "a." becomes "a (2)".
  return std::string(name.substr(0, dot)) + number + (ext.empty() ? "" : "." + std::string(ext));
}

bool exists_no_follow(const std::string& path) {
  struct stat st{};
  // lstat makes a dangling link count as taken, so its name is passed over.
  return lstat(path.c_str(), &st) == 0;
}

// Where a finished export goes: out_path itself unless a folder stands there (a file or a link
// is replaced by the rename), else the first free numbered name beside it.
[[nodiscard]] std::expected<std::string, AppError> choose_target(const std::string& out_path, const std::string& parent,
                                                   std::string_view name) {
  struct stat st{};
  if (lstat(out_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return out_path;
  // The folder that holds the plain name counts as the first, so the numbers begin at 2.
  for (int n = 2; n <= kMaxSameName; ++n) {
    std::string candidate = parent + numbered_name(name, n);
    if (!exists_no_follow(candidate)) return candidate;
  }
  return std::unexpected(path_error("FILE.MOVE_FAILED", "too many same-name files", out_path));
}

}  // namespace

std::string export_folder_path() { return join_path(private_temp_dir_path(), kExportFolderName); }

std::optional<AppError> check_docx_temp_path(std::string_view path) {
  const std::string folder_path = export_folder_path();
  const auto parts = components(path);
  const auto folder = components(folder_path);
  // A purely textual test; the file need not exist. A zero byte is refused because c_str() would
  // end the path there, and the system would see another path than the one compared. The size test
  // must precede std::equal, which reads folder.size() elements from parts. Comparing whole
  // components keeps a sibling folder whose name merely starts the same from matching, and a ".."
  // could climb out again after a matching start.
  const bool inside = path.starts_with('/') && path.find('\0') == std::string_view::npos &&
                      parts.size() > folder.size() && std::equal(folder.begin(), folder.end(), parts.begin()) &&
                      std::find(parts.begin(), parts.end(), "..") == parts.end();
  if (inside) return std::nullopt;
  return path_error("FILE.BAD_PATH", "临时文件路径不合法", std::string(path));
}

void purge_old_exports(const std::string& folder, int64_t now_ms) {
  // Clamped for a clock close to 1970: now_ms 1,000,000 would give -2,600,000 and becomes 0, while
  // 10,000,000 gives 6,400,000.
  const int64_t cutoff = std::max<int64_t>(0, now_ms - kExportMaxAgeMs);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // The purge is best effort: a folder that cannot be opened is left as it is, and the caller
  // hears nothing.
  if (fd < 0) return;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    // fdopendir takes over the descriptor only on success, so it is closed by hand here and by
    // closedir otherwise.
    close(fd);
    return;
  }
  while (const dirent* e = readdir(dir)) {
    if (!is_export_name(e->d_name)) continue;
    struct stat st{};
    // Looking up names relative to the open folder keeps the check and the unlink in the same
    // folder even if its path changes meanwhile. A link is examined itself and then fails the
    // regular-file test.
    if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != getuid() || st.st_mtim.tv_sec < 0) continue;
    // Age counts from the last write, so an export that is still receiving pieces keeps renewing
    // itself.
    if (static_cast<int64_t>(file_time_ms(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)) >= cutoff) continue;
    (void)unlinkat(dirfd(dir), e->d_name, 0);  // a file that cannot go stays for a later purge
  }
  closedir(dir);
}

std::string next_export_name() {
  static std::mutex mu;
  static std::optional<uint64_t> last;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // Whole 100-nanosecond ticks, the precision the names have always had.
  uint64_t n = ts.tv_sec < 0 ? 0
                             : static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u +
                                   static_cast<uint64_t>(ts.tv_nsec / 100) * 100u;
  {
    // Comparing with the last number and storing the new one must be one step, or two threads
    // could take the same name.
    std::lock_guard lock(mu);
    // When the clock stands still or goes back, counting continues from the last name: after 5000,
    // a reading of 5000 or 4200 gives 5100.
    if (last && n <= *last) n = *last + 100;
    last = n;
  }
  return "docx-" + std::to_string(n) + ".tmp";
}

CmdResult cmd_docx_temp_path(CallCtx&, const Args&) {
  media_server_log("DOCX temp_path called");
  auto folder = ensure_export_folder();
  if (!folder) {
    media_server_log("DOCX temp_path create_dir_all FAILED: " + folder.error().detail);
    return fail(std::move(folder.error()));
  }
  // Runs before the new name is made; whatever it fails to delete does not stop the command.
  purge_old_exports(*folder, now_ms());
  std::string path = join_path(*folder, next_export_name());
  media_server_log("DOCX temp_path OK " + path);
  return json(std::move(path));
}

CmdResult cmd_docx_append(CallCtx&, const Args& args) {
  const std::string& path = args.text("docx_path");
  // The path is checked before decoding, so a refused call has no effect on the disk.
  if (auto bad = check_docx_temp_path(path)) return fail(std::move(*bad));
  auto bytes = base64_decode(args.text("data_b64"));
  if (!bytes) return fail(app_error_new("INPUT.BAD_BASE64", bytes.error()));
  const auto offset = args.opt_u64("offset");
  auto r = append_piece(path, bytes_piece(*bytes), offset, 0600);
  if (!r) return fail(path_error("FILE.WRITE_FAILED", os_error_text(r.error()), path));
  switch (r->outcome) {
    // A piece that is already in the file answers like one just appended, so a caller may send it
    // again after a lost reply.
    case AppendOutcome::Appended:
    case AppendOutcome::AlreadyThere: return json(nullptr);
    // This case and Missing read *offset for their text, so they rely on append_piece reporting
    // them only when an offset was given.
    case AppendOutcome::Mismatch:
      return fail(path_error("FILE.WRITE_FAILED",
                             "文件已有 " + std::to_string(r->size) + " 字节，与偏移 " + std::to_string(*offset) + " 不符",
                             path));
    case AppendOutcome::Missing:
      return fail(path_error("FILE.WRITE_FAILED", "文件不存在，不能从偏移 " + std::to_string(*offset) + " 续写", path));
  }
  return json(nullptr);
}

CmdResult cmd_docx_finish(CallCtx&, const Args& args) {
  const std::string& docx = args.text("docx_path");
  const std::string& out_path = args.text("out_path");
  media_server_log("DOCX finish " + docx + " -> " + out_path);
  if (auto bad = check_docx_temp_path(docx)) return fail(std::move(*bad));
  const size_t slash = out_path.rfind('/');
  // parent keeps its slash, so parent + name is out_path again: "/a/b.docx" splits into "/a/" and
  // "b.docx", a bare "b.docx" into "" and itself.
  const std::string parent = slash == std::string::npos ? std::string() : out_path.substr(0, slash + 1);
  const std::string_view name = std::string_view(out_path).substr(parent.size());
  // An empty name means that out_path is empty or ends in a slash and so names no file.
  if (name.empty() || name == "." || name == ".." || out_path.find('\0') != std::string::npos) {
    return fail(path_error("FILE.BAD_PATH", "目标路径不合法", out_path));
  }
  struct stat st{};
  if (lstat(docx.c_str(), &st) != 0) return fail(path_error("FILE.MOVE_FAILED", os_error_text(errno), out_path));
  if (!S_ISREG(st.st_mode)) return fail(path_error("FILE.MOVE_FAILED", "临时文件不是普通文件: " + docx, out_path));
  // Compared before any folder is made or target replaced, so an export with a lost piece leaves
  // the user's files untouched. Without expected_bytes the size is not checked.
  if (const auto expected = args.opt_u64("expected_bytes"); expected && *expected != static_cast<uint64_t>(st.st_size)) {
    return fail(path_error("FILE.MOVE_FAILED",
                           "临时文件有 " + std::to_string(st.st_size) + " 字节，应为 " + std::to_string(*expected) + " 字节",
                           out_path));
  }
  // An empty parent is the current folder and "/" is the root; neither needs creating.
  if (parent.size() > 1) {
    const std::string folder = parent.substr(0, parent.size() - 1);
    if (auto r = create_dir_all(folder); !r) return fail(path_error("DIR.CREATE_FAILED", os_error_text(r.error()), folder));
  }
  auto target = choose_target(out_path, parent, name);
  if (!target) return fail(std::move(target.error()));
  // On success the temporary file is gone and the target is replaced in one step. Any failure, not
  // only a crossing of file systems, goes on to the copy, whose error is then the one reported.
  if (rename(docx.c_str(), target->c_str()) == 0) {
    media_server_log("DOCX finish OK (rename)");
    return json(std::move(*target));
  }
  // Another file system: the copy goes to a temporary file beside the target and is synced and
  // renamed over it, so the target is never missing or half-written.
  if (auto copied = copy_file_atomic(docx, *target); !copied) {
    const std::string text = os_error_text(copied.error());
    media_server_log("DOCX finish copy FAILED: " + text);
    const bool refused = copied.error() == EACCES || copied.error() == EPERM;
    return fail(path_error(refused ? "FILE.NO_PERMISSION" : "FILE.MOVE_FAILED", text, out_path));
  }
  (void)unlink(docx.c_str());  // left behind, it goes with a later purge
  media_server_log("DOCX finish OK (copy+remove)");
  return json(std::move(*target));
}

CmdResult cmd_docx_abort(CallCtx&, const Args& args) {
  const std::string& docx = args.text("docx_path");
  media_server_log("DOCX abort " + docx);
  // This check confines the deletion to paths below the export folder.
  if (auto bad = check_docx_temp_path(docx)) return fail(std::move(*bad));
  (void)unlink(docx.c_str());  // callers ignore the outcome; a missing file is no failure
  return json(nullptr);
}

CmdResult cmd_temp_file_path(CallCtx&, const Args& args) {
  const std::string& name = args.text("name");
  const auto safe = safe_file_name(name);
  if (!safe) return fail(app_error_with_params("FILE.BAD_NAME", "非法文件名", "name", name));
  const auto dir = private_temp_dir();
  if (!dir) {
    const std::string want = private_temp_dir_path();
    return fail(path_error("DIR.CREATE_FAILED", "临时文件夹不可用（须为本用户所有的文件夹）: " + want, want));
  }
  // The file belongs in the private temporary folder itself, not in the export folder, so
  // purge_old_exports does not reach it.
  return json(join_path(*dir, *safe));
}

}  // namespace qm
