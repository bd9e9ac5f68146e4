#include "Pty.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace corvsim {

bool Pty::Open(std::string* error) {
  auto fail = [&](const char* step) {
    if (error) *error = std::string(step) + " failed: " + std::strerror(errno);
    Close();
    return false;
  };
  // Close-on-exec: a program the host process starts must not hold either end, or the device end's
  // closes no longer tell when the host hangs up.
  fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return fail("posix_openpt");
  if (grantpt(fd_) != 0) return fail("grantpt");
  if (unlockpt(fd_) != 0) return fail("unlockpt");
  char name[128];
  if (ptsname_r(fd_, name, sizeof name) != 0) return fail("ptsname");
  path_ = name;

  // A fresh device end echoes and translates line ends; make it raw once, then let go of it.
  int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return fail("opening the device end");
  termios tio{};
  if (tcgetattr(slave, &tio) == 0) {
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 1;
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    tcsetattr(slave, TCSANOW, &tio);
  }
  ::close(slave);

  int flags = fcntl(fd_, F_GETFL);
  if (flags < 0 || fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) return fail("fcntl");
  return true;
}

void Pty::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace corvsim
