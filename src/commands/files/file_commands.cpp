/*
 * Carries out single file operations on paths the page gives: opening through the desktop,
 * trashing, deleting, moving, copying, querying and creating folders. The handlers do not depend
 * on one another; each turns its arguments into a few platform calls and answers null, a value or
 * a coded error that names the path or link. Moving, copying and the write probe create the folder
 * they need first. Only folder deletion consults the application's state, to protect the open
 * case.
 */
#include "commands/files/file_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "ipc/app_state.h"
#include "platform/desktop_shell.h"
#include "platform/dirs.h"
#include "platform/free_name.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace qm {

namespace {

AppError os_failure(std::string code, int err, std::string_view key, std::string subject) {
  return app_error_with_params(std::move(code), os_error_text(err), key, std::move(subject));
}

// Changes A to Z only and ignores the locale; the bytes of other UTF-8 characters stay as they
// are.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

CmdResult cmd_open_in_folder(CallCtx&, const Args& args) {
  const std::string p = normalize_shell_path(args.text("path"));
  DesktopShell& shell = desktop_shell();
  std::expected<void, std::string> r;
  if (is_dir(p)) {
    r = shell.open_uri(file_uri(p));
  } else {
    // Without a file manager that can select the item, its folder is the next best thing.
    r = shell.show_item(file_uri(p));
    if (!r) {
      // A path without a parent stands for itself, and an empty parent for the current folder.
      std::string folder = parent_path(p).value_or(p);
      r = shell.open_uri(file_uri(folder.empty() ? "." : folder));
    }
  }
  // If both attempts failed, r holds the error of the second, opening the folder.
  if (!r) return fail(app_error_with_params("SYS.OPEN_FAILED", "打开所在文件夹失败 (" + r.error() + ")", "path", p));
  return json(nullptr);
}

CmdResult cmd_open_file(CallCtx&, const Args& args) {
  const std::string p = normalize_shell_path(args.text("path"));
  if (auto r = desktop_shell().open_uri(file_uri(p)); !r) {
    return fail(app_error_with_params("SYS.OPEN_FAILED", "打开文件失败 (" + r.error() + ")", "path", p));
  }
  return json(nullptr);
}

CmdResult cmd_open_url(CallCtx&, const Args& args) {
  const std::string& url = args.text("url");
  if (url.find('"') != std::string::npos) {
    return fail(app_error_with_params("INPUT.BAD_URL", "链接含非法字符", "url", url));
  }
  const std::string lower = ascii_lower(url);
  if (!lower.starts_with("http://") && !lower.starts_with("https://") && !lower.starts_with("mailto:")) {
    return fail(app_error_with_params("INPUT.BAD_URL", "仅支持 http/https/mailto 链接", "url", url));
  }
  if (auto r = desktop_shell().open_uri(url); !r) {
    return fail(app_error_with_params("SYS.OPEN_FAILED", "打开链接失败 (" + r.error() + ")", "url", url));
  }
  return json(nullptr);
}

CmdResult cmd_trash_file(CallCtx&, const Args& args) {
  const std::string& path = args.text("path");
  // An empty path is answered here as a missing file and does not reach the trash.
  if (path.empty()) return fail(app_error_with_params("FILE.TRASH_FAILED", os_error_text(ENOENT), "path", path));
  if (auto r = move_to_trash(path); !r)
    return fail(app_error_with_params("FILE.TRASH_FAILED", r.error(), "path", path));
  return json(nullptr);
}

CmdResult cmd_remove_file(CallCtx&, const Args& args) {
  const std::string& path = args.text("path");
  // ENOTDIR means that a part of the path is itself a file, so nothing can exist below it; like
  // ENOENT it counts as already deleted. A folder is not removed by unlink and ends in the error.
  if (unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
    return fail(os_failure("FILE.REMOVE_FAILED", errno, "path", path));
  }
  return json(nullptr);
}

namespace {

// A folder whose removal would take the system, the user's files or the open case with it.
std::optional<std::string_view> protected_folder(CallCtx& ctx, const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;  // a link goes alone
  // Links and ".." are resolved first, so another spelling of a protected folder is still
  // recognised.
  const auto real = canonicalize(path);
  if (!real) return std::nullopt;
  if (*real == "/") return "拒绝删除文件系统的根目录";
  // The argument order matters: the question is whether the home folder lies within the one to be
  // deleted. With the home folder "/home/u", "/home" is refused and "/home/u/docs" is not.
  if (const auto home = canonicalize(home_dir()); home && path_within(*home, *real)) return "拒绝删除用户主目录";
  // The same direction as for the home folder: a folder above the open case would take the case
  // with it. With no case open there is nothing to compare.
  if (auto open = ctx.app.case_db->current_case_dir()) {
    if (const auto real_case = canonicalize(*open); real_case && path_within(*real_case, *real)) {
      return "拒绝删除包含已打开案件的目录";
    }
  }
  return std::nullopt;
}

}  // namespace

CmdResult cmd_remove_dir(CallCtx& ctx, const Args& args) {
  const std::string& path = args.text("path");
  // Must come before remove_tree, which cannot be undone.
  if (auto why = protected_folder(ctx, path)) {
    return fail(app_error_with_params("DIR.REMOVE_FAILED", std::string(*why), "path", path));
  }
  if (auto r = remove_tree(path); !r) return fail(os_failure("DIR.REMOVE_FAILED", r.error(), "path", path));
  return json(nullptr);
}

CmdResult cmd_move_file(CallCtx&, const Args& args) {
  const std::string& src = args.text("src");
  const std::string& dst = args.text("dst");
  // rename and the copy both need the target's folder to exist.
  if (auto parent = parent_path(dst); parent && !parent->empty()) {
    if (auto r = create_dir_all(*parent); !r) return fail(os_failure("DIR.CREATE_FAILED", r.error(), "path", *parent));
  }
  // rename replaces a link at dst rather than writing through it.
  if (rename(src.c_str(), dst.c_str()) == 0) return json(nullptr);
  // Reached after any failed rename, not just one across file systems. The source is deleted only
  // once the copy has succeeded, and a failed copy leaves it in place.
  if (auto r = copy_file_atomic(src, dst); !r) return fail(os_failure("FILE.MOVE_FAILED", r.error(), "path", dst));
  (void)unlink(src.c_str());  // both copies then exist; nothing is lost
  return json(nullptr);
}

CmdResult cmd_file_exists(CallCtx&, const Args& args) {
  struct stat st {};
  // Folders count as existing too. stat follows links, so a dangling link answers false.
  return json(stat(args.text("path").c_str(), &st) == 0);
}

CmdResult cmd_is_file(CallCtx&, const Args& args) { return json(is_regular_file(args.text("path"))); }

CmdResult cmd_file_times(CallCtx&, const Args& args) {
  json out = json::object();
  for (const std::string& p : args.texts("paths")) {
    struct stat st {};
    // A path that cannot be read gets no entry, so the caller must expect missing keys.
    if (stat(p.c_str(), &st) != 0) continue;
    out[p] = {{"createdMs", file_birth_ms(p)}, {"modifiedMs", file_time_ms(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)}};
  }
  return out;
}

CmdResult cmd_create_dir(CallCtx&, const Args& args) {
  const std::string& path = args.text("path");
  if (auto r = create_dir_all(path); !r) return fail(os_failure("DIR.CREATE_FAILED", r.error(), "path", path));
  return json(nullptr);
}

CmdResult cmd_check_dir_writable(CallCtx&, const Args& args) {
  const std::string& path = args.text("path");
  if (auto r = create_dir_all(path); !r) return fail(os_failure("DIR.CREATE_FAILED", r.error(), "path", path));
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Process id and time make a clash of probe names unlikely, and O_EXCL below turns one into an
  // error instead of opening a file that is already there.
  const std::string probe =
      join_path(path, ".write-probe-" + std::to_string(getpid()) + "-" + std::to_string(ns < 0 ? 0 : ns));
  // A real write shows what permission bits do not, such as a read-only mount or a full disk.
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  int err = fd < 0 ? errno : 0;
  if (fd >= 0) {
    // A short write need not set errno; EIO then keeps err from staying 0 and passing for success.
    if (write(fd, "ok", 2) != 2) err = errno == 0 ? EIO : errno;
    // Some file systems report a failed write only on close. An earlier write error takes
    // precedence.
    if (close(fd) != 0 && err == 0) err = errno;
    (void)unlink(probe.c_str());
  }
  if (err != 0) return fail(os_failure("DIR.NOT_WRITABLE", err, "path", path));
  return json(nullptr);
}

CmdResult cmd_copy_file_to_dir(CallCtx&, const Args& args) {
  const std::string& src = args.text("src");
  const std::string& dir = args.text("dir");
  // Tested before the folder is created, so a missing source leaves no new empty folder behind.
  if (!is_regular_file(src)) {
    return fail(app_error_with_params("FILE.NOT_FOUND", "源文件不存在: " + src, "path", src));
  }
  if (auto r = create_dir_all(dir); !r) return fail(os_failure("DIR.CREATE_FAILED", r.error(), "path", dir));
  const std::string name = last_component(src).value_or("image.bin");
  auto copied = copy_to_free_name(src, dir, name);
  if (!copied) return fail(os_failure("FILE.COPY_FAILED", copied.error().err, "path", copied.error().path));
  return json(*copied);
}

}  // namespace qm
