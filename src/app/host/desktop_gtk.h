#pragma once
// Work handed to the GTK thread, where every window and web-view call happens.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace qm {

//! Runs fn on the GTK thread (at once when already there).
void on_gtk(std::function<void()> fn);

//! Runs fn on the GTK thread and waits for its answer within limit; none when it did not come
//! (the loop is ending or blocked).
template <class T>
std::optional<T> on_gtk_wait(std::function<T()> fn, std::chrono::milliseconds limit) {
  auto answer = std::make_shared<std::promise<T>>();
  auto future = answer->get_future();
  on_gtk([answer, fn = std::move(fn)] { answer->set_value(fn()); });
  if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return future.get();
}

}  // namespace qm
