#pragma once
// Headless mode: no window; the page and the command channel are served on loopback.
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/builtin.h"
#include "platform/host.h"

namespace qm {

struct App;

class HeadlessHost : public Host, public WindowOps {
 public:
  HeadlessHost();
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
  void accept_loop();
  void serve_connection(int fd);
  bool handle_request(int fd, const struct HttpRequest& req);
  void serve_events(int fd);

  App* m_app = nullptr;
  int m_listen_fd = -1;
  int m_port = 0;
  std::string m_key;
  std::mutex m_dialog_mu;
  std::deque<nlohmann::ordered_json> m_dialog_answers;
  std::mutex m_sse_mu;
  std::vector<std::shared_ptr<SseClient>> m_sse;
};

}  // namespace qm
