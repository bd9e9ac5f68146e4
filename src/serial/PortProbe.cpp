#include "serial/PortProbe.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

int ProbeExclusiveOpen(const std::string& path) {
  // Non-blocking, so a modem port without carrier cannot hang the list.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  int result = 0;
  if (!isatty(fd)) {
    result = ENOTTY;
  } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // The driver locks every port it opens; a lock held elsewhere means another program has it.
    result = (errno == EWOULDBLOCK) ? EBUSY : errno;
  }
  // No TIOCEXCL here: the flag sticks to the terminal after close (a pseudo-terminal keeps it while
  // its other end is open), and clearing it again could drop another program's exclusive hold. A
  // port that someone else opened exclusively already fails the open above with EBUSY, so the
  // verdict is the one the driver's own open would reach.
  close(fd);
  return result;
}

bool ErrnoMeansPortExists(int err) {
  switch (err) {
    case EACCES:  // no permission (not in the dialout group)
    case EPERM:
    case EBUSY:   // held by another program, exclusively or by its lock
    case EWOULDBLOCK:
    case EIO:     // present but not working
    case ETIMEDOUT:
      return true;
    default:
      return false;
  }
}
