/*
 * Finds image files for the page and reads them: the images of one folder, the subfolders of a
 * root that hold images, and one image's bytes with its pixel size. Both listings get the names
 * from list_names and then test entry by entry, using the raw name on disk and its UTF-8 form for
 * the extension test and the answer. A starting path that is not a folder gives an empty list.
 */
#include "commands/files/image_commands.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "image/image_files.h"
#include "ipc/record_write.h"
#include "lib/base64.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace qm {

namespace {

// stat follows links, so a link counts as what it leads to; a path that cannot be examined counts
// as neither type.
bool stat_is(const std::string& p, mode_t type) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}


// The entry names of a folder, one level deep, without "." and "..". The error is errno.
[[nodiscard]] std::expected<std::vector<std::string>, int> list_names(const std::string& dir) {
  DirHandle d(opendir(dir.c_str()));
  if (!d) return std::unexpected(errno);
  std::vector<std::string> names;
  for (;;) {
    // Cleared before each call, since a null result means the end of the folder when errno is
    // still 0 and a failure otherwise.
    errno = 0;
    const dirent* e = readdir(d.get());
    if (!e) {
      if (errno != 0) return std::unexpected(errno);
      return names;
    }
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
}

AppError read_failed(std::string code, int err) { return app_error_new(std::move(code), os_error_text(err)); }

}  // namespace

CmdResult cmd_list_images(CallCtx&, const Args& args) {
  const std::string& dir = args.text("dir");
  if (!stat_is(dir, S_IFDIR)) return json::array();
  auto names = list_names(dir);
  if (!names) return fail(read_failed("DIR.READ_FAILED", names.error()));
  // Folder listings on Linux come in no useful order; name order is what a user expects
  // and what a document built from the folder should follow.
  std::sort(names->begin(), names->end());
  std::vector<ImageFile> out;
  for (const std::string& raw : *names) {
    const std::string path = join_path(dir, raw);
    // Drops folders, even those whose name ends like an image.
    if (!stat_is(path, S_IFREG)) continue;
    std::string name = to_valid_utf8(raw);
    if (!is_image_ext(name)) continue;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return fail(read_failed("FILE.READ_FAILED", errno));
    out.push_back({std::move(name), to_valid_utf8(path), file_birth_ms(path),
                   file_time_ms(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)});
  }
  return rec::list_to_json(out);
}

CmdResult cmd_list_screenshot_dirs(CallCtx&, const Args& args) {
  const std::string& root = args.text("root");
  if (!stat_is(root, S_IFDIR)) return json::array();
  auto names = list_names(root);
  if (!names) return fail(read_failed("DIR.READ_FAILED", names.error()));
  std::vector<ScreenshotDir> found;
  for (const std::string& raw : *names) {
    const std::string path = join_path(root, raw);
    if (!stat_is(path, S_IFDIR)) continue;
    std::string name = to_valid_utf8(raw);
    if (name.starts_with(".")) continue;
    auto inner = list_names(path);
    // An unreadable subfolder is passed over, whereas an unreadable root above fails the command.
    if (!inner) continue;
    uint64_t count = 0;
    for (const std::string& f : *inner) {
      // The extension is tested first, which spares a stat for other files. Images deeper down are
      // not counted.
      if (is_image_ext(to_valid_utf8(f)) && stat_is(join_path(path, f), S_IFREG)) ++count;
    }
    if (count > 0) found.push_back({std::move(name), to_valid_utf8(path), count});
  }
  // list_names returns names in folder order, so they are sorted here. Different raw names can
  // turn into the same UTF-8 text; the stable sort keeps such folders in the order found.
  std::stable_sort(found.begin(), found.end(),
                   [](const ScreenshotDir& a, const ScreenshotDir& b) { return a.name < b.name; });
  return rec::list_to_json(found);
}

CmdResult cmd_read_image(CallCtx&, const Args& args) {
  const std::string& path = args.text("path");
  auto bytes = read_file(path);
  if (!bytes) {
    const int err = bytes.error();
    // ENOTDIR means that a part of the path is a file, so the image cannot exist either.
    const bool missing = err == ENOENT || err == ENOTDIR;
    return fail(
        app_error_with_params(missing ? "FILE.NOT_FOUND" : "FILE.READ_FAILED", os_error_text(err), "path", path));
  }
  // The content decides here, not the extension, and a file without a recognised image header is
  // refused before it is encoded.
  auto size = image_size_from_header(*bytes);
  if (!size) return fail(app_error_with_params("FILE.NOT_IMAGE", size.error(), "path", path));
  // A backslash separates too: "C:\a\b.png" gives "b.png". Without any separator the whole path is
  // the name.
  const auto sep = path.find_last_of("/\\");
  const std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  return rec::to_json_of(ImageData{name, base64_encode(*bytes), size->width, size->height});
}

}  // namespace qm
