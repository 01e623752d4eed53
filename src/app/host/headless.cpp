#include "app/host/headless.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "ipc/dispatcher.h"
#include "ipc/json_repeats.h"
#include "ipc/app_state.h"
#include "platform/page_files.h"
#include "platform/bridge.h"
#include "platform/http.h"
#include "platform/random.h"

namespace qm {

namespace {
constexpr size_t kMaxBody = 512u * 1024 * 1024;  // Base64 uploads of whole files pass here
constexpr int kSendTimeoutSecs = 10;

void set_send_timeout(int fd, int secs) {
  timeval tv{secs, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}
}  // namespace

struct HeadlessHost::SseClient {
  int fd;
  std::mutex mu;
  bool dead = false;
};

HeadlessHost::HeadlessHost() : m_key(random_hex(16)) {}

HeadlessHost::~HeadlessHost() {
  if (m_listen_fd >= 0) close(m_listen_fd);
}

std::string HeadlessHost::origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

bool HeadlessHost::listen(int port) {
  m_listen_fd = listen_loopback(port, m_port);
  return m_listen_fd >= 0;
}

void HeadlessHost::serve(App& app) {
  m_app = &app;
  std::thread([this] { accept_loop(); }).detach();
}

void HeadlessHost::accept_loop() {
  for (;;) {
    const int fd = accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
        if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      return;
    }
    set_send_timeout(fd, kSendTimeoutSecs);
    std::thread([this, fd] { serve_connection(fd); }).detach();
  }
}

void HeadlessHost::serve_connection(int fd) {
  std::string buffer;
  for (;;) {
    HttpRequest req;
    const ReadStatus st = read_http_request(fd, buffer, req, kMaxBody);
    if (st == ReadStatus::Closed) break;
    if (st != ReadStatus::Ok) {
      const int code = st == ReadStatus::TooLarge ? 413 : 400;
      send_all(fd, http_response(code, code == 413 ? "Payload Too Large" : "Bad Request",
                                 "text/plain; charset=utf-8", "bad request", false));
      break;
    }
    if (!handle_request(fd, req) || !req.keep_alive()) break;
  }
  close(fd);
}

bool HeadlessHost::handle_request(int fd, const HttpRequest& req) {
  const bool keep = req.keep_alive();
  const auto refuse = [&](int code, std::string_view reason) {
    return send_all(fd, http_response(code, reason, "text/plain; charset=utf-8", reason, keep));
  };
  // Only this listener's own loopback address may be named: a page served from elsewhere that
  // rebinds a host name to 127.0.0.1 is refused.
  if (req.header("host") != "127.0.0.1:" + std::to_string(m_port)) return refuse(403, "Forbidden");
  const std::string prefix = "/" + m_key;
  const std::string_view target = req.target;
  if (!(target.starts_with(prefix) && (target.size() == prefix.size() || target[prefix.size()] == '/' ||
                                       target[prefix.size()] == '?'))) {
    return refuse(403, "Forbidden");
  }
  std::string_view rest = target.substr(prefix.size());
  if (rest.starts_with("/ipc/")) {
    if (req.method != "POST") return refuse(405, "Method Not Allowed");
    InvokeMessage msg;
    msg.cmd = percent_decode(rest.substr(5, rest.find('?') == std::string_view::npos ? std::string_view::npos
                                                                                      : rest.find('?') - 5));
    const auto label = req.header("x-quillmark-window");
    msg.window_label = label == "viewer" ? "viewer" : "main";
    if (req.body.empty()) {
      msg.payload = json::object();
    } else {
      auto reading = read_json_noting_repeats(req.body);
      if (!reading) return refuse(400, "Bad Request");
      msg.payload = std::move(reading->value);
      msg.repeated_key = std::move(reading->repeated);
    }
    std::promise<Reply> done;
    auto fut = done.get_future();
    msg.responder = Responder([&done](Reply r) { done.set_value(std::move(r)); });
    invoke(std::move(msg));
    Reply reply = fut.get();
    json body = json::object();
    body[reply.ok ? "ok" : "error"] = std::move(reply.value);
    return send_all(fd, http_response(200, "OK", "application/json",
                                      body.dump(-1, ' ', false, json::error_handler_t::replace), keep));
  }
  if (rest == "/events" || rest.starts_with("/events?")) {
    if (req.method != "GET") return refuse(405, "Method Not Allowed");
    serve_events(fd);
    return false;
  }
  if (req.method != "GET" && req.method != "HEAD") return refuse(405, "Method Not Allowed");
  if (rest.empty()) rest = "/";
  auto page = lookup_page_file(rest);
  if (!page) return refuse(404, "Not Found");
  if (page->key == "/index.html") {
    const std::string script = "<script>" + headless_bridge_script(prefix) + "</script>";
    const auto head = page->body.find("<head>");
    page->body.insert(head == std::string::npos ? 0 : head + 6, script);
  }
  std::string resp = http_response(200, "OK", page->content_type, page->body, keep);
  if (req.method == "HEAD") resp.resize(resp.size() - page->body.size());
  return send_all(fd, resp);
}

void HeadlessHost::serve_events(int fd) {
  auto client = std::make_shared<SseClient>();
  client->fd = fd;
  {
    std::lock_guard lock(client->mu);
    if (!send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
                      "Connection: keep-alive\r\n\r\n: connected\n\n")) {
      return;
    }
  }
  {
    std::lock_guard lock(m_sse_mu);
    m_sse.push_back(client);
  }
  // Hold the connection until the peer goes away; a comment now and then finds dead peers.
  for (;;) {
    timeval tv{15, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[512];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
    std::lock_guard lock(client->mu);
    if (client->dead || !send_all(fd, ": ping\n\n")) break;
  }
  {
    std::lock_guard lock(client->mu);
    client->dead = true;
  }
  std::lock_guard lock(m_sse_mu);
  std::erase(m_sse, client);
}

void HeadlessHost::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  const std::string frame = "event: " + std::string(event) + "\ndata: " +
                            payload.dump(-1, ' ', false, json::error_handler_t::replace) + "\n\n";
  std::vector<std::shared_ptr<SseClient>> clients;
  {
    std::lock_guard lock(m_sse_mu);
    clients = m_sse;
  }
  for (const auto& c : clients) {
    std::lock_guard lock(c->mu);
    if (!c->dead && !send_all(c->fd, frame)) c->dead = true;
  }
}

void HeadlessHost::show_message(const std::string& title, const std::string& text) {
  std::fprintf(stderr, "%s\n%s\n", title.c_str(), text.c_str());
}

void HeadlessHost::invoke(InvokeMessage msg) {
  if (msg.cmd == "__test_queue_dialog") {
    {
      std::lock_guard lock(m_dialog_mu);
      m_dialog_answers.push_back(msg.payload.value("answer", json(nullptr)));
    }
    msg.responder.resolve(nullptr);
    return;
  }
  if (is_builtin_command(msg.cmd)) {
    handle_builtin(*m_app, *this, std::move(msg));
    return;
  }
  if (!dispatch_command(*m_app, msg)) msg.responder.reject(CmdError::text(unknown_command_text(msg.cmd)));
}

void HeadlessHost::window_command(const std::string& label, std::string_view cmd, const nlohmann::ordered_json&,
                                  Responder r) {
  // A window that is always shown, focused, never minimised or maximised, at its first size.
  if (cmd.starts_with("is_")) {
    const bool yes = cmd == "is_visible" || cmd == "is_focused" || cmd == "is_enabled" || cmd == "is_resizable" ||
                     cmd == "is_closable" || cmd == "is_maximizable" || cmd == "is_minimizable";
    return r.resolve(yes);
  }
  if (cmd == "scale_factor") return r.resolve(1.0);
  if (cmd == "inner_size" || cmd == "outer_size" || cmd == "webview_size") {
    return r.resolve({{"width", 1280}, {"height", 820}});
  }
  if (cmd == "inner_position" || cmd == "outer_position" || cmd == "webview_position") {
    return r.resolve({{"x", 0}, {"y", 0}});
  }
  if (cmd == "title") return r.resolve("Quillmark");
  if (cmd == "theme") return r.resolve("light");
  if (cmd == "get_all_windows" || cmd == "get_all_webviews") return r.resolve(json::array({label}));
  r.resolve(nullptr);  // minimize, toggle_maximize, close, start_dragging, set_focus, zoom: no window
}

void HeadlessHost::dialog_command(const std::string&, std::string_view cmd, const nlohmann::ordered_json&, Responder r) {
  if (cmd == "message") return r.resolve("Ok");  // a message box takes no queued answer
  json answer = nullptr;
  {
    std::lock_guard lock(m_dialog_mu);
    if (!m_dialog_answers.empty()) {
      answer = std::move(m_dialog_answers.front());
      m_dialog_answers.pop_front();
    }
  }
  if (cmd == "confirm" || cmd == "ask") return r.resolve(answer.is_boolean() ? answer : json(false));
  r.resolve(answer);  // open/save: a path, a list of paths, or null for cancelled
}

}  // namespace qm
