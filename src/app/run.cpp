#include "app/run.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ipc/command.h"
#include "ipc/app_state.h"
#include "app/setup.h"
#include "app/host/desktop.h"
#include "app/host/headless.h"
#include "lib/threads.h"
#include "platform/scoped_bookmarks.h"
#include "stream/media_server.h"

namespace qm {

namespace {

struct Options {
  bool headless = false;
  bool watchdog = false;
  int port = 0;
};

Options parse(int argc, char** argv) {
  Options o;
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  o.headless = !((display && *display) || (wayland && *wayland));
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--headless") {
      o.headless = true;
    } else if (a == "--watchdog") {
      o.watchdog = true;
    } else if (a == "--port" && i + 1 < argc) {
      o.port = std::atoi(argv[++i]);
    }
  }
  return o;
}

// The static configuration (command table, grants, page files) is built once, before the
// window opens, on a thread of its own with an 8 MiB stack; later calls only read it.
void build_configuration() {
  start_thread("configuration", [] { (void)command_table(); }, 8u * 1024 * 1024).join();
}

// Every connection the media server and the command port hold while its request arrives is a
// descriptor, and a page (or anything else on this machine) may keep thousands of them open;
// the usual soft limit of 1024 would then leave the servers unable to accept, so it is raised
// to the hard limit at start. 65536 is plenty for that and keeps children (ffmpeg) from
// inheriting an enormous limit.
void raise_open_file_limit() {
  constexpr rlim_t kWanted = 65536;
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
  const rlim_t want = lim.rlim_max == RLIM_INFINITY ? kWanted : std::min(lim.rlim_max, kWanted);
  if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < want) {
    lim.rlim_cur = want;
    (void)setrlimit(RLIMIT_NOFILE, &lim);  // a refusal leaves the old limit, which still works
  }
}

int run_headless(const Options& o) {
  // SIGINT and SIGTERM are taken by sigwait below, on this thread only.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  static HeadlessHost host;
  if (!host.listen(o.port)) {
    std::fprintf(stderr, "fatal: cannot listen on 127.0.0.1:%d\n", o.port);
    std::abort();
  }
  static App app(host);
  setup_app(app, o.watchdog);
  host.serve(app);
  nlohmann::ordered_json ready = {{"page", host.page_url()}, {"ipc", host.ipc_url()}, {"events", host.events_url()},
                {"media", start_media_server()}};
  std::printf("QUILLMARK_READY %s\n", ready.dump().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  std::fflush(nullptr);
  // Threads are still serving; leave without running static destructors under them.
  _exit(0);
}

}  // namespace

int run(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  raise_open_file_limit();
  const Options o = parse(argc, argv);
  build_configuration();
  ScopedBookmarks::instance().load();
  if (o.headless) return run_headless(o);
  return run_desktop(argc, argv);
}

}  // namespace qm
