/*
 * Serves the page, its command calls and event streams over HTTP on loopback. One accept thread
 * polls the listener, a wake descriptor and the connections whose request is still incomplete; a
 * whole request goes to the worker pool together with its descriptor. After the answer, finish
 * closes the connection or returns it through m_back and wakes the accept thread, so a descriptor
 * has one owner at a time. Event streams leave this cycle for threads of their own, and emit
 * writes to them through m_sse. listen has to succeed before serve starts the threads.
 */
#include "app/host/headless.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <system_error>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "ipc/dispatcher.h"
#include "ipc/json_repeats.h"
#include "ipc/app_state.h"
#include "lib/threads.h"
#include "platform/page_files.h"
#include "platform/bridge.h"
#include "platform/http.h"
#include "platform/random.h"

namespace qm {

namespace {
using Clock = std::chrono::steady_clock;

constexpr size_t kMaxBody = 512u * 1024 * 1024;  // Base64 uploads of whole files pass here
constexpr int kSendTimeoutSecs = 10;
constexpr size_t kMaxWaiting = 512;           // connections waiting for a request; the oldest goes
constexpr size_t kHeadRecv = 16384;
constexpr size_t kBodyRecv = 1024 * 1024;
constexpr size_t kRoundBytes = 4 * kBodyRecv;  // per connection and round, so that one large body
                                               // does not keep the others waiting
constexpr unsigned kWorkers = 8;              // threads that serve whole requests
constexpr int kMaxStreams = 16;               // event streams at once

void set_timeout(int fd, int opt, int secs) {
  timeval tv{secs, 0};
  setsockopt(fd, SOL_SOCKET, opt, &tv, sizeof tv);
}

// A refusal sent before anything of the body was read; the connection ends with it. The
// answer is a few bytes, so a peer that reads nothing cannot hold the accept thread.
void refuse_and_close(int fd, int code, std::string_view reason) {
  const std::string resp = http_response(code, reason, "text/plain; charset=utf-8", reason, false);
  (void)send(fd, resp.data(), resp.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  shutdown(fd, SHUT_WR);
  close(fd);
}

}  // namespace

// A connection whose request is being read.
struct HeadlessHost::Waiting {
  // A plain number that is not closed with the struct: whoever takes an entry off the list must
  // close it or have passed it on.
  int fd;
  std::string buffer;
  // Means in turn the end of the idle time, of the time for the head, and of the current body
  // window.
  Clock::time_point deadline;
  bool begun = false;  //!< bytes of a head have arrived
  // Once the head is whole and checked: the request, its route and the pace its body must keep.
  std::optional<HttpRequest> req;
  Route route = Route::Page;
  size_t body_length = 0;
  // Stays empty when the whole body came along with the head.
  std::optional<MinRate> pace;
};

// Shared by the stream's thread and emit. mu keeps their writes from mixing, and dead is set under
// it before the descriptor is closed, so emit cannot write to a number that has since been reused.
struct HeadlessHost::SseClient {
  int fd;
  std::mutex mu;
  bool dead = false;
};

// A connection while its command runs; closed with this unless it was handed on.
struct HeadlessHost::Link {
  // Not copyable, since two copies would close the same descriptor. Whoever passes fd to finish
  // must first set it to -1 here.
  Link(HeadlessHost* h, int f, std::string b, bool k) : host(h), fd(f), buffer(std::move(b)), keep(k) {}
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
  HeadlessHost* host;
  int fd;
  std::string buffer;
  bool keep;
  ~Link() {
    if (fd >= 0) close(fd);
  }
};

HeadlessHost::HeadlessHost(const HeadlessLimits& limits) : m_limits(limits), m_key(random_hex(16)) {}

HeadlessHost::~HeadlessHost() {
  if (m_listen_fd >= 0) close(m_listen_fd);
  if (m_wake_fd >= 0) close(m_wake_fd);
}

std::string HeadlessHost::origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

bool HeadlessHost::listen(int port) {
  m_listen_fd = listen_loopback(port, m_port);
  return m_listen_fd >= 0;
}

void HeadlessHost::serve(App& app) {
  // Everything the accept thread uses is set before that thread starts, as these members have no
  // lock.
  m_app = &app;
  m_wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_wake_fd < 0) {
    std::perror("fatal: eventfd");
    std::abort();
  }
  m_workers = std::make_unique<asio::thread_pool>(kWorkers);
  start_thread("ipc accept", [this] { accept_loop(); }).detach();
}

// Called again after each read: without a request it looks for the end of the head, with one it
// only compares the body's size.
bool HeadlessHost::take_request(Waiting& w) {
  if (!w.req) {
    const auto end = w.buffer.find("\r\n\r\n");
    if (end == std::string::npos) {
      // The limit applies only while the end of the head has not been found; up to it, the
      // connection goes on waiting.
      if (w.buffer.size() <= kMaxHttpHead) return false;
      refuse_and_close(w.fd, 431, "Request Header Fields Too Large");
      return true;
    }
    HttpRequest req;
    size_t body_length = 0;
    const ReadStatus st = parse_http_head(std::string_view(w.buffer).substr(0, end), req, kMaxBody, body_length);
    // Removes the head and its four end bytes, so that the buffer starts at the first body byte
    // and its size compares directly with body_length.
    w.buffer.erase(0, end + 4);
    if (st != ReadStatus::Ok) {
      refuse_and_close(w.fd, st == ReadStatus::TooLarge ? 413 : 400,
                       st == ReadStatus::TooLarge ? "Payload Too Large" : "Bad Request");
      return true;
    }
    // Done before more of the body is read, so a wrong key or method costs no upload.
    auto route = check(req);
    if (!route) {
      refuse_and_close(w.fd, route.error().first, route.error().second);
      return true;
    }
    w.req = std::move(req);
    w.route = *route;
    w.body_length = body_length;
    // The pace counts only bytes read from here on, not those that came with the head. By default
    // 8192 bytes are due in each window of 10 seconds.
    if (w.buffer.size() < body_length) {
      w.pace.emplace(std::chrono::milliseconds(m_limits.body_window_ms), m_limits.body_window_bytes);
      w.deadline = w.pace->window_end();
    }
  }
  if (w.buffer.size() < w.body_length) return false;
  HttpRequest req = std::move(*w.req);
  // An exact fit is moved, which spares copying a large body. Otherwise the surplus begins the
  // next request: with body_length 10 and 14 bytes held, 10 become the body and 4 travel on with
  // the descriptor.
  if (w.buffer.size() == w.body_length) {
    req.body = std::move(w.buffer);
    w.buffer.clear();
  } else {
    req.body = w.buffer.substr(0, w.body_length);
    w.buffer.erase(0, w.body_length);
  }
  // From here the descriptor belongs to the worker; the caller must erase the entry without
  // closing it.
  asio::post(*m_workers, [this, fd = w.fd, buffer = std::move(w.buffer), req = std::move(req), r = w.route]() mutable {
    serve_request(fd, std::move(buffer), std::move(req), r);
  });
  return true;
}

// Each round takes back returned connections, ends the overdue ones, polls, reads and finally
// accepts. The list is local to this thread and needs no lock.
void HeadlessHost::accept_loop() {
  const auto head_time = std::chrono::milliseconds(m_limits.head_ms);
  const auto idle_time = std::chrono::milliseconds(m_limits.idle_ms);
  (void)fcntl(m_listen_fd, F_SETFL, fcntl(m_listen_fd, F_GETFL) | O_NONBLOCK);
  std::vector<Waiting> waiting;
  std::vector<pollfd> polled;
  // One buffer serves all connections, as this thread reads from one at a time.
  const auto chunk = std::make_unique<char[]>(kBodyRecv);
  const auto drop = [&](size_t i) {
    close(waiting[i].fd);
    waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
  };
  for (;;) {
    const auto now = Clock::now();
    {
      std::vector<std::pair<int, std::string>> back;
      {
        // Only the swap is done under the lock, so workers in finish do not wait while requests
        // are parsed.
        std::lock_guard lock(m_back_mu);
        back.swap(m_back);
      }
      for (auto& [fd, buffer] : back) {
        Waiting w{fd, std::move(buffer), now + idle_time};
        // Bytes of the next request may have come with the last one.
        if (!w.buffer.empty()) {
          w.begun = true;
          w.deadline = now + head_time;
          // These bytes have already left the socket, so poll would not report them; a complete
          // request must be taken here or it would sit until its deadline.
          if (take_request(w)) continue;
        }
        waiting.push_back(std::move(w));
      }
    }
    // A head that is late, or a body that fell behind its pace, ends its connection.
    for (size_t i = 0; i < waiting.size();) {
      Waiting& w = waiting[i];
      if (w.deadline > now) {
        ++i;
      } else if (w.pace && w.pace->keeps_up(now)) {
        w.deadline = w.pace->window_end();
        ++i;
      } else {
        // No step forward here, because the erase moves the next entry to index i.
        drop(i);
      }
    }
    // Sleeps until the earliest deadline, at most one second. Rounding up keeps a deadline 0.4 ms
    // away from becoming a wait of 0 and a busy loop.
    auto next = now + std::chrono::seconds(1);
    for (const auto& w : waiting) next = std::min(next, w.deadline);
    // Fixed layout: the listener is 0, the wake descriptor 1, and waiting[i] is entry i + 2.
    polled.assign({{m_listen_fd, POLLIN, 0}, {m_wake_fd, POLLIN, 0}});
    for (const auto& w : waiting) polled.push_back({w.fd, POLLIN, 0});
    const auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    const int n = poll(polled.data(), polled.size(), static_cast<int>(std::max<int64_t>(wait_ms, 0)));
    if (n < 0) {
      if (errno == EINTR || errno == ENOMEM) continue;
      std::perror("fatal: poll");
      std::abort();
    }
    if (polled[1].revents) {
      // One read resets the counter however many connections came back, and the descriptor is
      // non-blocking, so this cannot hang.
      uint64_t count = 0;
      (void)!read(m_wake_fd, &count, sizeof count);
    }
    // Requests first, then new connections: the list and the polled entries line up until then.
    const auto heard = Clock::now();
    // Runs backwards, because erasing entry i shifts only entries already visited; the lower ones
    // still match their poll results.
    for (size_t i = waiting.size(); i-- > 0;) {
      if (!polled[i + 2].revents) continue;
      Waiting& w = waiting[i];
      bool left = false;
      bool ended = false;
      for (size_t taken = 0; taken < kRoundBytes && !left;) {
        // A body read stops at the body's end, so the next request stays in the socket. want is
        // never 0, since a complete body has already left the list; a 0 would make recv look like
        // a closed peer.
        const size_t want = w.req ? std::min(w.body_length - w.buffer.size(), kBodyRecv) : kHeadRecv;
        const ssize_t got = recv(w.fd, chunk.get(), want, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
        // The peer closed or the socket failed; an unfinished request is thrown away.
        if (got <= 0) {
          ended = true;
          break;
        }
        w.buffer.append(chunk.get(), static_cast<size_t>(got));
        taken += static_cast<size_t>(got);
        if (w.pace) w.pace->add(static_cast<uint64_t>(got));
        if (!w.begun) {
          w.begun = true;
          // The minimum only shortens the wait: a kept connection with 60 seconds of idle time
          // gets 10 from its first byte, while a new one keeps the deadline set at its accept.
          w.deadline = std::min(w.deadline, heard + head_time);
        }
        left = take_request(w);
        if (static_cast<size_t>(got) < want) break;  // nothing more for now
      }
      if (ended) {
        drop(i);
      } else if (left) {
        // Erased without closing: the descriptor is now a worker's, or the refusal has already
        // closed it.
        waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    if (polled[0].revents) {
      for (;;) {
        const int fd = accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
          if (errno == EMFILE || errno == ENFILE) {
            // Out of descriptors: the oldest waiting connection makes room, else wait a moment.
            if (!waiting.empty()) {
              // The freed descriptor is used in the next round, when poll reports the listener as
              // ready again.
              drop(0);
            } else {
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
          }
          break;
        }
        // Accepted sockets stay blocking. Reads on this thread pass MSG_DONTWAIT, and a worker's
        // send to a peer that does not read gives up after this time.
        set_timeout(fd, SO_SNDTIMEO, kSendTimeoutSecs);
        // Entries are added at the end, so index 0 has been on the list longest.
        if (waiting.size() >= kMaxWaiting) drop(0);
        waiting.push_back(Waiting{fd, {}, heard + head_time});
      }
    }
  }
}

std::expected<HeadlessHost::Route, std::pair<int, std::string_view>> HeadlessHost::check(const HttpRequest& req) const {
  const auto refuse = [](int code, std::string_view reason) { return std::unexpected(std::pair{code, reason}); };
  // Only this listener's own loopback address may be named: a page served from elsewhere that
  // rebinds a host name to 127.0.0.1 is refused.
  if (req.header("host") != "127.0.0.1:" + std::to_string(m_port)) return refuse(403, "Forbidden");
  const std::string prefix = "/" + m_key;
  const std::string_view target = req.target;
  // The key must be a whole path segment, so the key with further characters attached does not
  // pass.
  if (!(target.starts_with(prefix) && (target.size() == prefix.size() || target[prefix.size()] == '/' ||
                                       target[prefix.size()] == '?'))) {
    return refuse(403, "Forbidden");
  }
  const std::string_view rest = target.substr(prefix.size());
  // Needs the second slash: a bare "/ipc" falls through to the page route.
  if (rest.starts_with("/ipc/")) {
    if (req.method != "POST") return refuse(405, "Method Not Allowed");
    return Route::Ipc;
  }
  if (rest == "/events" || rest.starts_with("/events?")) {
    if (req.method != "GET") return refuse(405, "Method Not Allowed");
    return Route::Events;
  }
  if (req.method != "GET" && req.method != "HEAD") return refuse(405, "Method Not Allowed");
  return Route::Page;
}

void HeadlessHost::serve_request(int fd, std::string buffer, HttpRequest req, Route route) {
  switch (route) {
    case Route::Ipc: return serve_ipc(fd, std::move(buffer), std::move(req));
    case Route::Page: return serve_page(fd, std::move(buffer), req);
    case Route::Events:
      // fetch_add returns the count before this stream, so the 17th sees 16, takes its own count
      // back and is refused. Adding first keeps two workers from both taking the last place.
      if (m_streams.fetch_add(1) >= kMaxStreams) {
        m_streams.fetch_sub(1);
        (void)send_all(fd, http_response(503, "Service Unavailable", "text/plain; charset=utf-8",
                                         "too many event streams", false));
        close(fd);
        return;
      }
      // A stream lasts until its peer leaves and would hold one of the eight workers all that
      // time, so it gets its own thread.
      start_thread("event stream", [this, fd] {
        serve_events(fd);
        close(fd);
        m_streams.fetch_sub(1);
      }).detach();
      return;
  }
}

void HeadlessHost::serve_ipc(int fd, std::string buffer, HttpRequest req) {
  const bool keep = req.keep_alive();
  auto link = std::make_shared<Link>(this, fd, std::move(buffer), keep);
  const std::string_view rest = std::string_view(req.target).substr(m_key.size() + 1);
  InvokeMessage msg;
  // For "/ipc/ping?t=1" the question mark is at 9, and 9 - 5 leaves the four letters "ping". The
  // query is cut before decoding, so an encoded question mark stays in the name.
  msg.cmd = percent_decode(rest.substr(5, rest.find('?') == std::string_view::npos ? std::string_view::npos
                                                                                    : rest.find('?') - 5));
  const auto label = req.header("x-quillmark-window");
  // Any other label, or none, counts as the main window.
  msg.window_label = label == "viewer" ? "viewer" : "main";
  if (req.body.empty()) {
    msg.payload = json::object();
  } else {
    auto reading = read_headless_call(req.body);
    if (!reading) {
      const bool sent = send_all(fd, http_response(400, "Bad Request", "text/plain; charset=utf-8", "Bad Request", keep));
      // Takes the descriptor from the link before finish gets it, or the link's destructor would
      // close it a second time. The body was read in full, so the connection can still be kept.
      link->fd = -1;
      return finish(fd, std::move(link->buffer), sent && keep);
    }
    msg.payload = std::move(reading->message);
    msg.repeated_key = std::move(reading->repeated);
    msg.deep_arg = std::move(reading->deep_arg);
  }
  // The answer may come on any thread; it is written by a worker, never by the command thread.
  msg.responder = Responder([link](Reply reply) {
    // The captured link keeps the connection open until the answer is written. If the responder
    // goes away unanswered, the last reference closes it.
    asio::post(*link->host->m_workers, [link, reply = std::move(reply)]() mutable {
      json body = json::object();
      // A rejected command also travels as status 200; the page tells the two apart by the key,
      // "ok" or "error".
      body[reply.ok ? "ok" : "error"] = std::move(reply.value);
      const bool sent = send_all(link->fd, http_response(200, "OK", "application/json",
                                                         body.dump(-1, ' ', false, json::error_handler_t::replace),
                                                         link->keep));
      const int fd = std::exchange(link->fd, -1);
      link->host->finish(fd, std::move(link->buffer), sent && link->keep);
    });
  });
  invoke(std::move(msg));
}

void HeadlessHost::serve_page(int fd, std::string buffer, const HttpRequest& req) {
  const bool keep = req.keep_alive();
  const std::string prefix = "/" + m_key;
  std::string_view rest = std::string_view(req.target).substr(prefix.size());
  if (rest.empty()) rest = "/";
  auto page = lookup_page_file(rest);
  bool sent;
  if (!page) {
    sent = send_all(fd, http_response(404, "Not Found", "text/plain; charset=utf-8", "Not Found", keep));
  } else {
    if (page->key == "/index.html") {
      const std::string script = "<script>" + headless_bridge_script(prefix) + "</script>";
      const auto head = page->body.find("<head>");
      // Right behind the six characters of the tag, so the bridge runs before the page's own
      // scripts: with "<html><head>" the tag is found at 6 and the script goes in at 12. Without a
      // tag it goes first.
      page->body.insert(head == std::string::npos ? 0 : head + 6, script);
    }
    std::string resp = http_response(200, "OK", page->content_type, page->body, keep);
    // The answer is built as for GET, so the headers are the same, and then loses its body.
    if (req.method == "HEAD") resp.resize(resp.size() - page->body.size());
    sent = send_all(fd, resp);
  }
  finish(fd, std::move(buffer), sent && keep);
}

void HeadlessHost::finish(int fd, std::string buffer, bool keep) {
  if (!keep) {
    close(fd);
    return;
  }
  {
    std::lock_guard lock(m_back_mu);
    m_back.emplace_back(fd, std::move(buffer));
  }
  // Written after the entry is in the list, so the woken thread finds it. Without this the
  // connection could wait out the rest of a poll, up to a second.
  const uint64_t one = 1;
  (void)!write(m_wake_fd, &one, sizeof one);
}

void HeadlessHost::serve_events(int fd) {
  auto client = std::make_shared<SseClient>();
  client->fd = fd;
  {
    std::lock_guard lock(client->mu);
    // Sent before the client joins m_sse, so no event can get ahead of the response head.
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
    // After 15 seconds of silence recv fails with EAGAIN, which is not an end but the cue for a
    // ping; bytes the peer sends are ignored and also lead to one.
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
    // Must come before the caller closes the descriptor: emit may still hold a copy of this client
    // and checks the flag under the same lock.
    client->dead = true;
  }
  std::lock_guard lock(m_sse_mu);
  std::erase(m_sse, client);
}

void HeadlessHost::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  // The dump is a single line, with line breaks inside strings escaped, so one data field holds
  // the whole payload.
  const std::string frame = "event: " + std::string(event) + "\ndata: " +
                            payload.dump(-1, ' ', false, json::error_handler_t::replace) + "\n\n";
  std::vector<std::shared_ptr<SseClient>> clients;
  {
    std::lock_guard lock(m_sse_mu);
    // Copied so that m_sse_mu is not held during sends, which may block; streams can come and go
    // meanwhile.
    clients = m_sse;
  }
  for (const auto& c : clients) {
    std::lock_guard lock(c->mu);
    // A failed client is only marked; its own thread removes it when it next wakes.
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
      // Answers are used in the order queued. A call without "answer" queues null, which reads as
      // a cancelled dialog.
      m_dialog_answers.push_back(msg.payload.value("answer", json(nullptr)));
    }
    msg.responder.resolve(nullptr);
    return;
  }
  if (is_builtin_command(msg.cmd)) {
    handle_builtin(*m_app, *this, std::move(msg));
    return;
  }
  // Passed without a move, because on false the message is still needed here for the rejection.
  if (!dispatch_command(*m_app, msg)) msg.responder.reject(CmdError::text(unknown_command_text(msg.cmd)));
}

void HeadlessHost::window_command(const std::string& label, std::string_view cmd, const nlohmann::ordered_json&,
                                  Responder r) {
  // A window that is always shown, focused, never minimised or maximised, at its first size.
  if (cmd.starts_with("is_")) {
    // Other is_ names, such as is_maximized or is_decorated, answer false.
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
    // Held only to take the answer out, not while the responder runs.
    std::lock_guard lock(m_dialog_mu);
    if (!m_dialog_answers.empty()) {
      answer = std::move(m_dialog_answers.front());
      m_dialog_answers.pop_front();
    }
  }
  // Anything but a boolean, including an empty queue, counts as "no"; a queued answer of the wrong
  // type is used up all the same.
  if (cmd == "confirm" || cmd == "ask") return r.resolve(answer.is_boolean() ? answer : json(false));
  r.resolve(answer);  // open/save: a path, a list of paths, or null for cancelled
}

}  // namespace qm
