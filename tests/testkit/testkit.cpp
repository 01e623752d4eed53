/*
 * Gives tests a private place to work and a direct way to call commands. Guards change
 * process-wide state (environment variables, the file size limit) when built and put the saved
 * values back when destroyed, so nested ones must end in reverse order. Command calls funnel into
 * one `send`, which ties a future to the message's responder before dispatching it; `call` adds a
 * bounded wait on top. The remaining helpers poll, handle files and check error replies, reporting
 * some failures through gtest rather than by throwing.
 */
#include "testkit/testkit.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ipc/dispatcher.h"
#include "app/builtin.h"

namespace qm::test {

TempDir::TempDir() {
  // mkdtemp replaces the six X's in place, so it needs a writable string, which then holds the
  // real path.
  std::string tmpl = (std::filesystem::temp_directory_path() / "qmtest-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  m_path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Runs before the iterator moves on, so a locked folder is opened up before the walk descends
    // into it.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(m_path, ec);
}

EnvGuard::EnvGuard(const char* name, const std::string& value) : m_name(name) {
  // Copied before setenv, which may invalidate getenv's pointer. A variable that was unset leaves
  // m_old empty and is unset again at the end.
  if (const char* old = std::getenv(name)) m_old = old;
  setenv(name, value.c_str(), 1);
}

EnvGuard::~EnvGuard() {
  if (m_old) {
    setenv(m_name.c_str(), m_old->c_str(), 1);
  } else {
    unsetenv(m_name.c_str());
  }
}

namespace {
std::string make_dir(const std::string& p) {
  std::filesystem::create_directories(p);
  return p;
}
}  // namespace

// Members are built in declaration order: m_dir picks its folder before TMPDIR changes, and is
// removed only after the variables are restored.
IsolatedHome::IsolatedHome()
    : m_home("HOME", make_dir(m_dir.path() + "/home")),
      m_data("XDG_DATA_HOME", m_dir.path() + "/home/.local/share"),
      m_cache("XDG_CACHE_HOME", m_dir.path() + "/home/.cache"),
      m_config("XDG_CONFIG_HOME", m_dir.path() + "/home/.config"),
      m_tmp("TMPDIR", make_dir(m_dir.path() + "/tmp")),
      m_runtime("XDG_RUNTIME_DIR", make_dir(m_dir.path() + "/run")) {
  std::filesystem::permissions(m_dir.path() + "/run", std::filesystem::perms::owner_all);
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Asked before the deadline is checked, so even a zero timeout asks once.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::future<Reply> send(App& app, InvokeMessage msg) {
  // Shared with the responder's lambda, so the promise outlives this function when the answer
  // comes later.
  auto done = std::make_shared<std::promise<Reply>>();
  auto fut = done->get_future();
  msg.responder = Responder([done](Reply r) { done->set_value(std::move(r)); });
  if (!dispatch_command(app, msg)) msg.responder.send(Reply{false, unknown_command_text(msg.cmd)});
  return fut;
}

std::future<Reply> send(App& app, const std::string& cmd, json args) {
  InvokeMessage msg;
  msg.cmd = cmd;
  msg.payload = std::move(args);
  return send(app, std::move(msg));
}

Reply call(App& app, const std::string& cmd, json args, const std::string& label, std::chrono::seconds timeout) {
  InvokeMessage msg;
  msg.cmd = cmd;
  msg.payload = std::move(args);
  msg.window_label = label;
  auto fut = send(app, std::move(msg));
  // Giving up is harmless to a late answer: the lambda still owns the promise.
  if (fut.wait_for(timeout) != std::future_status::ready) {
    ADD_FAILURE() << "no answer from " << cmd;
    return Reply{false, "no answer"};
  }
  return fut.get();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (!d) {
    ADD_FAILURE() << "cannot list " << dir;
    return out;
  }
  while (const dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") out.push_back(n);
  }
  closedir(d);
  return out;
}

std::string read_file_or_empty(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
  // The signal's default action would kill the process before a write could return EFBIG.
  signal(SIGXFSZ, SIG_IGN);
  rlimit lim{};
  getrlimit(RLIMIT_FSIZE, &lim);
  m_old_cur = lim.rlim_cur;
  // Only the soft limit drops; the untouched hard limit lets the destructor raise it again. With
  // 4096, a 200-byte write at offset 4000 stores 96 bytes and the next one fails.
  lim.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &lim);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit lim{};
  getrlimit(RLIMIT_FSIZE, &lim);
  lim.rlim_cur = m_old_cur;
  setrlimit(RLIMIT_FSIZE, &lim);
}

void expect_app_error(const Reply& r, const std::string& code, const json& params) {
  ASSERT_FALSE(r.ok) << r.value;
  // value() below throws on anything but an object, so this check must end the function first.
  ASSERT_TRUE(r.value.is_object()) << r.value;
  EXPECT_EQ(r.value.value("code", ""), code) << r.value;
  // Absent params read as null, so a null expectation matches both a missing and a null field.
  EXPECT_EQ(r.value.value("params", json(nullptr)), params) << r.value;
}

}  // namespace qm::test
