#include "commands/files/write_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ipc/app_state.h"
#include "lib/base64.h"
#include "lib/text.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace qm {

namespace {

AppError os_failure(std::string code, int err, std::string subject) {
  return app_error_with_params(std::move(code), os_error_text(err), "path", std::move(subject));
}

AppError bad_name(const std::string& name) {
  return app_error_with_params("FILE.BAD_NAME", "非法文件名", "name", name);
}

AppError outside(const std::string& cdir) {
  return app_error_with_params("FILE.PATH_OUTSIDE", "目标目录不在案件目录内: " + cdir, "path", cdir);
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

CmdResult cmd_save_bytes(CallCtx&, const Args& args) {
  const std::string& path = args.text("path");
  auto bytes = base64_decode(trim_unicode_space(args.text("data_b64")));
  if (!bytes) return fail(app_error_new("INPUT.BAD_BASE64", bytes.error()));
  if (auto parent = parent_path(path); parent && !parent->empty()) {
    if (auto r = create_dir_all(*parent); !r) return fail(os_failure("DIR.CREATE_FAILED", r.error(), *parent));
  }
  // A temporary file renamed over the target: a failed write leaves the old file whole, and a
  // link at the target is replaced rather than written through.
  if (auto r = write_file_atomic(path, *bytes); !r) return fail(os_failure("FILE.WRITE_FAILED", r.error(), path));
  return json{{"ok", true}, {"path", path}, {"bytes", bytes->size()}};
}

CmdResult cmd_save_screenshot(CallCtx&, const Args& args) {
  const std::string& dir = args.text("dir");
  const std::string& name = args.text("name");
  const std::string& src = args.text("src_path");
  if (auto r = create_dir_all(dir); !r) return fail(os_failure("DIR.CREATE_FAILED", r.error(), dir));
  const auto n = safe_file_name(name);
  if (!n) return fail(bad_name(name));
  const std::string target = join_path(dir, *n);
  // Copying a file onto itself and then deleting the "source" would lose it.
  if (same_file(src, target)) return json(target);
  if (auto r = copy_file_atomic(src, target); !r) return fail(os_failure("FILE.WRITE_FAILED", r.error(), target));
  (void)unlink(src.c_str());
  return json(target);
}

CmdResult cmd_shot_write_target(CallCtx& ctx, const Args& args) {
  const std::string& dir = args.text("dir");
  const std::string& name = args.text("name");
  auto case_dir = ctx.app.case_db->current_case_dir();
  if (!case_dir) return fail(app_error_new("CASE.NOT_OPEN", case_dir.error().detail));
  // A case folder that no longer resolves contains nothing. Containment is decided before
  // anything is created, so a refused folder never appears.
  const auto ccase = canonicalize(*case_dir);
  const auto planned = canonicalize_for_create(dir);
  if (!ccase || !planned || !path_within(*planned, *ccase)) return fail(outside(planned.value_or(dir)));
  if (auto r = create_dir_all(dir); !r) return fail(os_failure("DIR.CREATE_FAILED", r.error(), dir));
  const auto n = safe_file_name(name);
  if (!n) return fail(bad_name(name));
  const auto cdir = canonicalize(dir);
  if (!cdir) return fail(os_failure("DIR.CREATE_FAILED", errno, dir));
  // Checked again on the real folder: a link may have appeared while it was being created.
  if (!path_within(*cdir, *ccase)) return fail(outside(*cdir));
  return json(join_path(*cdir, *n));
}

}  // namespace qm
