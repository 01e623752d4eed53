#pragma once
// Headless mode: no window; the page and the command channel are served on loopback.
#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/builtin.h"
#include "platform/host.h"

namespace asio {
class thread_pool;
}

namespace qm {

struct App;
struct HttpRequest;

//! How long the command port waits for its peers.
struct HeadlessLimits {
  int head_ms = 10000;   //!< a request head, from its first byte (a new connection: from its accept)
  int idle_ms = 60000;   //!< a kept-alive connection between requests
  int body_window_ms = 10000;  //!< a request body must bring body_window_bytes in each such window
  uint64_t body_window_bytes = 8192;
};

class HeadlessHost : public Host, public WindowOps {
 public:
  explicit HeadlessHost(const HeadlessLimits& limits = {});
  ~HeadlessHost() override;

  //! Binds the loopback listener (port 0: any free port); false when it cannot.
  bool listen(int port);
  //! Starts serving; app must outlive the host's threads.
  void serve(App& app);
  int port() const { return m_port; }
  const std::string& key() const { return m_key; }
  std::string origin() const;
  std::string page_url() const { return origin() + "/" + m_key + "/"; }
  std::string ipc_url() const { return origin() + "/" + m_key + "/ipc"; }
  std::string events_url() const { return origin() + "/" + m_key + "/events"; }

  //! Routes one call (built-in, test-only, or application command) and answers it.
  void invoke(InvokeMessage msg);

  // Host
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  void show_message(const std::string& title, const std::string& text) override;
  void focus_main() override {}
  bool open_devtools(const std::string&) override { return false; }
  bool headless() const override { return true; }

  // WindowOps
  void window_command(const std::string& label, std::string_view cmd, const nlohmann::ordered_json& args,
                      Responder r) override;
  void dialog_command(const std::string& label, std::string_view cmd, const nlohmann::ordered_json& args,
                      Responder r) override;

 private:
  struct SseClient;
  struct Link;
  enum class Route { Ipc, Events, Page };
  struct Waiting;
  // Requests are read on the accept thread, head and body, for every waiting connection at
  // once; only a whole request whose head passed the checks goes to a worker, which serves it.
  void accept_loop();
  //! Moves a waiting connection on with the bytes it has: to the body once its head is whole and
  //! checked, to a worker once its body is whole. True when it left the waiting list (handed on
  //! or refused).
  bool take_request(Waiting& w);
  //! The route of a request, or the status and reason of its refusal.
  std::expected<Route, std::pair<int, std::string_view>> check(const HttpRequest& req) const;
  void serve_request(int fd, std::string buffer, HttpRequest req, Route route);
  void serve_ipc(int fd, std::string buffer, HttpRequest req);
  void serve_page(int fd, std::string buffer, const HttpRequest& req);
  void serve_events(int fd);
  //! A connection whose request is answered: kept for its next request, or closed.
  void finish(int fd, std::string buffer, bool keep);

  const HeadlessLimits m_limits;
  App* m_app = nullptr;
  int m_listen_fd = -1;
  int m_port = 0;
  std::string m_key;
  std::mutex m_dialog_mu;
  std::deque<nlohmann::ordered_json> m_dialog_answers;
  std::mutex m_sse_mu;
  std::vector<std::shared_ptr<SseClient>> m_sse;
  std::atomic<int> m_streams{0};
  std::unique_ptr<asio::thread_pool> m_workers;
  int m_wake_fd = -1;  //!< wakes the accept thread when connections come back
  std::mutex m_back_mu;
  std::vector<std::pair<int, std::string>> m_back;  //!< kept connections and their unread bytes
};

}  // namespace qm
