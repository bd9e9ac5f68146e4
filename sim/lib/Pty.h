// The simulator's pseudo-terminal. It keeps only the master end: the device end is left to the host,
// so that a host closing its port shows here as a hang-up.
#pragma once

#include <string>

namespace corvsim {

class Pty {
 public:
  Pty() = default;
  ~Pty() { Close(); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // Creates the pair, puts the device end in raw 8N1 at 9600 baud (a host's settings replace it),
  // and makes the master non-blocking.
  bool Open(std::string* error);
  void Close();

  int fd() const { return fd_; }
  const std::string& devicePath() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace corvsim
