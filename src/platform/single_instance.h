#pragma once
// One running program per user: a second start hands over to the first and ends.
#include <functional>
#include <string>

namespace qm {

class SingleInstance {
 public:
  //! Uses a socket named after the application identifier in dir (empty: $XDG_RUNTIME_DIR
  //! when it is a private folder of this user, else the private temporary folder).
  explicit SingleInstance(std::string dir = {});
  ~SingleInstance();

  //! Tries to hand this start over to a running instance (its arguments and working
  //! directory); true when one took it, and this process should end with status 0.
  bool hand_over(int argc, char** argv);
  //! Becomes the instance that takes hand-overs: on_second runs on a thread of its own for
  //! each accepted hand-over from a peer of the same user. False when the socket cannot be held.
  bool listen(std::function<void()> on_second);
  const std::string& socket_path() const { return m_path; }

 private:
  std::string m_path;
  int m_fd = -1;
};

}  // namespace qm
