#include "app/run.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ipc/command.h"
#include "ipc/app_state.h"
#include "app/setup.h"
#include "app/host/desktop.h"
#include "app/host/headless.h"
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
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024 * 1024);
  pthread_t th;
  const auto body = [](void*) -> void* {
    (void)command_table();
    return nullptr;
  };
  if (pthread_create(&th, &attr, body, nullptr) != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::abort();
  }
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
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
  const Options o = parse(argc, argv);
  build_configuration();
  ScopedBookmarks::instance().load();
  if (o.headless) return run_headless(o);
  return run_desktop(argc, argv);
}

}  // namespace qm
