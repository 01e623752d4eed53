/*
 * Reads a few small system text files, cuts single values out of them with string parsers and
 * keeps the first stored result for the life of the process. The command looks in the cache under
 * its mutex, otherwise posts the gathering to the blocking pool and waits on a future with the
 * mutex released. Two early callers may therefore both gather, and the first to store decides what
 * later calls see. A fact that can't be read becomes an empty string, 0 or a fixed fallback, so
 * one absent file does not spoil the rest.
 */
#include "diagnostics/system_info.h"

#include <future>
#include <mutex>
#include <optional>

#include "ipc/app_state.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace qm {

namespace {

std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\v\f";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  // A non-blank character exists here, so the backward search can't fail either.
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// A fact file's text, trimmed; empty when it is missing or not UTF-8.
std::string read_fact(const std::string& path) {
  auto text = read_file(path);
  if (!text || to_valid_utf8(*text) != *text) return {};
  return std::string(trim(*text));
}

const char* build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

std::string cpu_model(std::string_view cpuinfo) {
  size_t at = 0;
  while (at < cpuinfo.size()) {
    // The last line may lack a newline: npos is then clamped to the text's size, and the step to
    // end + 1 finishes the loop.
    const size_t end = std::min(cpuinfo.find('\n', at), cpuinfo.size());
    const std::string_view line = cpuinfo.substr(at, end - at);
    const size_t colon = line.find(':');
    // The key must match exactly once trimmed, so "model name\t: X" yields "X". The first such
    // line wins, and later processors are not looked at.
    if (colon != std::string_view::npos && trim(line.substr(0, colon)) == "model name") {
      return std::string(trim(line.substr(colon + 1)));
    }
    at = end + 1;
  }
  return {};
}

std::mutex g_cache_mu;
std::optional<DiagEnv> g_cache;  // first facts stored stay for the process

}  // namespace

json diag_env_json(const DiagEnv& env) {
  return json{{"os", env.os},
              {"arch", env.arch},
              {"deviceModel", env.device_model},
              {"cpu", env.cpu},
              {"memoryMb", env.memory_mb}};
}

uint64_t parse_u64_or_zero(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return 0;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so v never wraps. With v = 1844674407370955161, a next digit of 5
    // just reaches UINT64_MAX, while 6 lowers the limit to 1844674407370955160 and gives 0.
    if (v > (UINT64_MAX - d) / 10) return 0;
    v = v * 10 + d;
  }
  return v;
}

uint64_t mem_total_mb(std::string_view meminfo) {
  // "MemTotal:       16318480 kB"
  const size_t at = meminfo.find("MemTotal:");
  // Accepts the label only at the start of the text or of a line.
  if (at == std::string_view::npos || (at > 0 && meminfo[at - 1] != '\n')) return 0;
  std::string_view line = meminfo.substr(at + 9);
  line = trim(line.substr(0, line.find('\n')));
  if (!line.ends_with("kB")) return 0;
  // kibibytes to mebibytes, the remainder dropped
  return parse_u64_or_zero(trim(line.substr(0, line.size() - 2))) >> 10;
}

std::string os_release_value(std::string_view text, std::string_view key) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = trim(text.substr(at, end - at));
    at = end + 1;
    // The size test must come before the index. Requiring '=' right after the key stops a longer
    // key with the same beginning from matching.
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') continue;
    std::string_view v = line.substr(key.size() + 1);
    // Two characters are the minimum, or a lone quote would count as both opening and closing.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
      const char quote = v.front();
      v = v.substr(1, v.size() - 2);
      std::string out;
      for (size_t i = 0; i < v.size(); ++i) {
        // Inside double quotes a backslash is dropped and the next character kept, so a\"b becomes
        // a"b. Single-quoted text keeps its backslashes.
        if (quote == '"' && v[i] == '\\' && i + 1 < v.size()) ++i;
        out += v[i];
      }
      return out;
    }
    return std::string(v);
  }
  return {};
}

DiagEnv collect_system_info(const std::string& root) {
  DiagEnv env;
  std::string release = read_fact(root + "/etc/os-release");
  if (release.empty()) release = read_fact(root + "/usr/lib/os-release");
  env.os = os_release_value(release, "PRETTY_NAME");
  if (env.os.empty()) env.os = os_release_value(release, "NAME");
  if (env.os.empty()) env.os = "Linux";
  env.arch = build_arch();
  env.device_model = read_fact(root + "/sys/class/dmi/id/product_name");
  env.cpu = cpu_model(read_fact(root + "/proc/cpuinfo"));
  env.memory_mb = mem_total_mb(read_fact(root + "/proc/meminfo"));
  return env;
}

CmdResult cmd_diag_env(CallCtx& ctx, const Args&) {
  {
    std::lock_guard lock(g_cache_mu);
    if (g_cache) return diag_env_json(*g_cache);
  }
  // Gathered on the blocking pool; if that job is dropped unrun (shutting down), here instead.
  auto done = std::make_shared<std::promise<DiagEnv>>();
  // Must be taken before done is moved into the job, which leaves this pointer null.
  auto result = done->get_future();
  // The job holds the only reference: dropped unrun, it breaks the promise.
  ctx.app.runtime.post_blocking([done = std::move(done)] { done->set_value(collect_system_info()); });
  DiagEnv env;
  try {
    env = result.get();
  } catch (const std::future_error&) {
    env = collect_system_info();
  }
  std::lock_guard lock(g_cache_mu);
  if (!g_cache) g_cache = env;
  return diag_env_json(env);
}

}  // namespace qm
