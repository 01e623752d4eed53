/*
 * Works out the per-user folders from the environment, falling back to the home folder and then to
 * the password database. Results are not cached, so a changed variable counts from the next call.
 * An empty string means that no home folder was found, and it is passed up before anything is
 * joined to it. Of these functions only private_temp_dir creates or changes something on disk.
 */
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace qm {

namespace {

// An unset variable and an empty one are the same to the callers.
std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : std::string();
}

// Only absolute values of XDG variables count; relative ones are to be ignored.
std::string xdg_base(const char* var, const char* home_rel) {
  std::string v = env_or_empty(var);
  if (!v.empty() && v[0] == '/') return v;
  const std::string home = home_dir();
  return home.empty() ? std::string() : join_path(home, home_rel);
}

}  // namespace

std::string home_dir() {
  std::string h = env_or_empty("HOME");
  if (!h.empty()) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

std::string app_data_dir() {
  const std::string base = xdg_base("XDG_DATA_HOME", ".local/share");
  return base.empty() ? std::string() : join_path(base, kAppIdentifier);
}

std::string app_local_data_dir() {
  const std::string base = xdg_base("XDG_CACHE_HOME", ".cache");
  return base.empty() ? std::string() : join_path(base, kAppIdentifier);
}

std::string xdg_user_dir(const std::string& name, const std::string& fallback) {
  const std::string home = home_dir();
  if (home.empty()) return {};
  // user-dirs.dirs holds lines like XDG_DOCUMENTS_DIR="$HOME/Documents".
  const std::string config = xdg_base("XDG_CONFIG_HOME", ".config");
  std::istringstream in(read_file(join_path(config, "user-dirs.dirs")).value_or(""));
  const std::string key = "XDG_" + name + "_DIR=";
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with(key)) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // Five is the length of "$HOME": with the home /home/a, "$HOME/Docs" becomes /home/a/Docs.
    if (v.starts_with("$HOME")) v = home + v.substr(5);
    // An entry naming the home folder itself marks the folder as disabled, so it is passed over
    // like a relative one; the first usable line wins.
    if (!v.empty() && v[0] == '/' && v != home) return v;
  }
  return join_path(home, fallback);
}

std::string documents_dir() { return xdg_user_dir("DOCUMENTS", "Documents"); }

std::string private_temp_dir_path() {
  // Resolved on each use so a changed TMPDIR takes effect.
  std::string base = env_or_empty("TMPDIR");
  if (base.empty() || base[0] != '/') base = "/tmp";
  return join_path(base, std::string(kAppIdentifier) + "-" + std::to_string(getuid()));
}

std::optional<std::string> private_temp_dir() {
  const std::string dir = private_temp_dir_path();
  // An existing entry is no failure yet: the checks below decide whether it can be used.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat st{};
  // lstat: a link planted under the shared /tmp name must not be followed.
  if (lstat(dir.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) return std::nullopt;
  // Runs after the owner check. A folder found as 0755 is tightened to 0700, and refused if that
  // fails.
  if ((st.st_mode & 0077) != 0 && chmod(dir.c_str(), 0700) != 0) return std::nullopt;
  return dir;
}

}  // namespace qm
