#include "commands/video/transcode_cache.h"

#include <dirent.h>
#include <unistd.h>

#include <functional>

#include "commands/video/transcode.h"
#include "platform/paths.h"

namespace qm::video {

namespace {

// Calls fn with the name of each entry of dir (in listing order) that is a copy of source, as
// text (invalid UTF-8 replaced) and as it is on disk; fn returns false to stop.
void for_each_copy(const std::string& dir, const std::string& source,
                   const std::function<bool(const std::string& text, const char* raw)>& fn) {
  const auto prefix = transcode_cache_prefix(source);
  if (!prefix) return;
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string name = to_valid_utf8(e->d_name);
    if (!name.starts_with(*prefix) || !name.ends_with(".mp4")) continue;
    if (!fn(name, e->d_name)) break;
  }
  closedir(d);
}

}  // namespace

CmdResult cmd_find_transcode_cache(CallCtx&, const Args& args) {
  const std::string& dir = args.text("cache_dir");
  std::optional<std::string> first, current;
  for_each_copy(dir, args.text("video_path"), [&](const std::string& name, const char*) {
    if (name.ends_with(kCopyGeneration)) {
      current = name;
      return false;
    }
    if (!first) first = name;
    return true;
  });
  if (current) return json(join_path(dir, *current));
  if (first) return json(join_path(dir, *first));
  return json(nullptr);
}

CmdResult cmd_remove_transcode_caches(CallCtx&, const Args& args) {
  const std::string& dir = args.text("cache_dir");
  int64_t removed = 0;
  for_each_copy(dir, args.text("video_path"), [&](const std::string&, const char* raw) {
    if (unlink(join_path(dir, raw).c_str()) == 0) ++removed;
    return true;
  });
  return json(removed);
}

CmdResult cmd_transcode_default_preset(CallCtx&, const Args&) { return json("medium"); }

CmdResult cmd_cancel_transcode(CallCtx&, const Args&) {
  cancel_running_transcodes();
  return json(nullptr);
}

}  // namespace qm::video
