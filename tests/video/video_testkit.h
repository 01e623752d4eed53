#pragma once
// Helpers of the video tests: the fake ffmpeg, the generated fixture videos, a host that
// records events.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host.h"
#include "testkit/testkit.h"

namespace qm::test {

//! The build folder: the parent of the folder of the test program.
inline std::string build_dir() {
  if (const char* b = std::getenv("QM_TEST_BUILD_DIR")) return b;
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string();
}

inline std::string source_dir() {
  if (const char* s = std::getenv("QM_SOURCE_DIR")) return s;
  // Ninja compiles from the build folder and may name this file relative to it.
  std::filesystem::path here(__FILE__);
  if (here.is_relative()) here = std::filesystem::path(build_dir()) / here;
  return std::filesystem::weakly_canonical(here).parent_path().parent_path().parent_path().string();
}

inline std::string fake_ffmpeg() { return source_dir() + "/tests/fixtures/fake_ffmpeg.sh"; }

//! The fixture videos of tests/fixtures/make_videos.sh, made once per build folder.
inline const std::string& fixture_dir() {
  static const std::string dir = [] {
    std::string d = build_dir() + "/fixtures/video";
    const std::string cmd = "bash '" + source_dir() + "/tests/fixtures/make_videos.sh' '" + d + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "fixture script failed: " << cmd;
    return d;
  }();
  return dir;
}

inline std::string fixture(const std::string& name) { return fixture_dir() + "/" + name; }

//! Calls to the fake ffmpeg, each as its list of arguments.
inline std::vector<std::vector<std::string>> fake_calls(const std::string& log) {
  std::vector<std::vector<std::string>> calls;
  for (size_t start = 0; start < log.size();) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    std::vector<std::string> args;
    // Each argument is written in brackets: "[a][b c]".
    if (line.size() >= 2) {
      line = line.substr(1, line.size() - 2);
      for (size_t s = 0;;) {
        const size_t sep = line.find("][", s);
        args.push_back(line.substr(s, sep == std::string::npos ? std::string::npos : sep - s));
        if (sep == std::string::npos) break;
        s = sep + 2;
      }
    }
    calls.push_back(std::move(args));
    start = end + 1;
  }
  return calls;
}

//! A host that keeps every event it is asked to send.
class RecordingHost : public NullHost {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(m_mu);
    m_events.push_back({std::string(event), payload});
  }
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events() {
    std::lock_guard lock(m_mu);
    return m_events;
  }

 private:
  std::mutex m_mu;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> m_events;
};

//! Names in a folder, hidden ones included.
inline std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace qm::test
