#include "serial/CorvSerial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "serial/Timing.h"

using namespace corv;

namespace {

constexpr const char* kDriverSource = "CorvSerial";
// Room kept for the terminating zero of the gathered text.
constexpr uint32_t kGatherLimit = kSerialBufferSize - 1;
// From this empty read on, a long wait pauses between reads.
constexpr int kEmptyReadsBeforePause = 6;
constexpr uint32_t kPauseAboveTimeoutMs = 400;
constexpr uint32_t kPauseMs = 200;
// A write of n bytes may take 10 ms per byte plus 100 ms.
constexpr uint32_t kWriteMsPerByte = 10;
constexpr uint32_t kWriteConstantMs = 100;

int32_t NegatedErrno(int error) { return error != 0 ? PlatformError(error) : kErrRefused; }

const char* PortSource(const CorvSerial& port) { return port.portName.c_str(); }

// Maps a rate in baud to its termios speed; false when the terminal interface has no such rate.
bool SpeedFor(uint32_t baud, speed_t* speed) {
  switch (baud) {
    case 1200: *speed = B1200; return true;
    case 1800: *speed = B1800; return true;
    case 2400: *speed = B2400; return true;
    case 4800: *speed = B4800; return true;
    case 9600: *speed = B9600; return true;
    case 19200: *speed = B19200; return true;
    case 38400: *speed = B38400; return true;
    case 57600: *speed = B57600; return true;
    case 115200: *speed = B115200; return true;
    case 230400: *speed = B230400; return true;
    case 460800: *speed = B460800; return true;
    default: return false;
  }
}

// Sets the rate in `settings`; false with errno EINVAL for a rate the port cannot take.
bool SetSpeed(termios& settings, uint32_t baud) {
  speed_t speed;
  if (!SpeedFor(baud, &speed)) {
    errno = EINVAL;
    return false;
  }
  return cfsetispeed(&settings, speed) == 0 && cfsetospeed(&settings, speed) == 0;
}

// Applies `settings` and checks that the rate took: tcsetattr succeeds when any part of a change
// was accepted, so a refused rate only shows when read back.
bool ApplySettings(int fd, const termios& settings) {
  if (tcsetattr(fd, TCSANOW, &settings) != 0) return false;
  termios actual{};
  if (tcgetattr(fd, &actual) != 0) return false;
  if (cfgetospeed(&actual) != cfgetospeed(&settings)) {
    errno = EINVAL;
    return false;
  }
  return true;
}

// 8 data bits, no parity, one stop bit, raw bytes, no flow control, modem status ignored.
void SetFraming(termios& settings) {
  settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                             ICRNL | IXON | IXOFF | IXANY | INPCK);
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  settings.c_cflag |= CS8 | CREAD | CLOCAL;
}

// Raises or drops DTR and RTS. A port without modem-control lines (a pseudo-terminal) is noted at
// the serial detail level: it is not an error.
void SetModemLines(CorvSerial& port, bool raise) {
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (ioctl(port.fd, raise ? TIOCMBIS : TIOCMBIC, &lines) == 0) return;
  int error = errno;
  uint32_t level = (error == ENOTTY || error == EINVAL) ? kLogSerial : kLogError;
  CORV_LOG(port.log, level, PortSource(port), "%s could not %s DTR and RTS (error %d)",
           raise ? "DSOpen" : "DSClose", raise ? "raise" : "drop", error);
}

// Reads the port's settings, sets the rate (9600 for 0), the framing and the 100 ms read, and applies
// them. Returns 1 or the negated platform code of the step that failed (logged); the port then stays
// open in the record until the next DSOpen or DSClose.
int32_t ConfigurePort(CorvSerial& port, uint32_t baud) {
  termios settings{};
  if (tcgetattr(port.fd, &settings) != 0) {
    int error = errno;
    CORV_LOG(port.log, kLogError, PortSource(port),
             "DSOpen failed to retreive DCB on comm port (error %d)", error);
    return NegatedErrno(error);
  }
  port.baud = baud != 0 ? baud : kDefaultBaud;
  SetFraming(settings);
  if (!SetSpeed(settings, port.baud) || !ApplySettings(port.fd, settings)) {
    int error = errno;
    CORV_LOG(port.log, kLogError, PortSource(port),
             "DSOpen failed to apply DCB on comm port (error %d)", error);
    return NegatedErrno(error);
  }
  // A read returns what has arrived, or waits up to 100 ms for the first byte.
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 1;
  if (tcsetattr(port.fd, TCSANOW, &settings) != 0) {
    int error = errno;
    CORV_LOG(port.log, kLogError, PortSource(port),
             "DSOpen failed to set timeouts on comm port (error %d)", error);
    return NegatedErrno(error);
  }
  return kOk;
}

// Closes the descriptor without logging; used where the log may already be gone. The exclusive
// flag goes first, as in DSClose: a pseudo-terminal would keep it and shut the next user out.
void ReleasePort(CorvSerial& port) {
  if (port.fd >= 0) {
    ioctl(port.fd, TIOCNXCL);
    ::close(port.fd);
    port.fd = -1;
  }
}

// Opens the device node exclusively: TIOCEXCL keeps other openers out (though not a privileged
// one), the advisory lock refuses any second holder. Returns the descriptor or a platform code.
int OpenExclusive(const char* path) {
  int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return NegatedErrno(errno);
  if (!isatty(fd)) {
    ::close(fd);
    return kErrNotATty;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    ::close(fd);
    return NegatedErrno(error);  // EWOULDBLOCK from the lock reads as busy
  }
  if (ioctl(fd, TIOCEXCL) != 0) {
    int error = errno;
    ::close(fd);
    return NegatedErrno(error);
  }
  // Reads wait by VMIN/VTIME from here on.
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    int error = errno;
    ::close(fd);
    return NegatedErrno(error);
  }
  return fd;
}

// One read from the port: what has arrived, or up to 100 ms for the first byte. Returns the byte
// count or a platform code. A hung-up line (the far end gone) reads as an error, not as silence.
int ReadPort(int fd, char* dest, uint32_t capacity) {
  if (capacity == 0) return 0;
  for (;;) {
    ssize_t got = ::read(fd, dest, capacity);
    if (got > 0) return static_cast<int>(got);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return 0;
      return PlatformError(errno);
    }
    // A hung-up terminal reads as end of file at once and polls as hung up.
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR))) return PlatformError(EIO);
    return 0;
  }
}

// Waits until the bytes queued for sending have left, at most until `deadline` (a tick).
void DrainUntil(int fd, uint32_t start, uint32_t limitMs) {
  for (;;) {
    int queued = 0;
    if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0) break;
    if (TickMs() - start >= limitMs) return;
    usleep(1000);
  }
  // The driver queue is empty: the last bytes are in the transmitter, which takes a character time.
  if (TickMs() - start < limitMs) tcdrain(fd);
}

}  // namespace

CorvSerial::~CorvSerial() { ReleasePort(*this); }

int32_t DSOpen(CorvSerial& port, const char* portName, uint32_t baud) {
  if (port.IsOpen()) {
    CORV_LOG(port.log, kLogSerial, kDriverSource, "DSOpen found port \"%d\" already open", port.fd);
    // The stale descriptor is dropped for the new one whatever close reports.
    (void)DSClose(port);
    DelayMs(100);
  }
  if (portName == nullptr) {
    CORV_LOG(port.log, kLogError, kDriverSource, "DSOpen was given no port name");
    return kErrMissingArgument;
  }
  port.portName = std::string(portName);

  int fd = OpenExclusive(port.portName.c_str());
  if (fd < 0) {
    CORV_LOG(port.log, kLogError, PortSource(port), "DSOpen failed to open comm port (error %d)", -fd);
    return fd;
  }
  port.fd = fd;
  const int32_t configured = ConfigurePort(port, baud);
  if (configured < 0) return configured;

  SetModemLines(port, true);

  if (port.readBuffer == nullptr) {
    port.readBuffer.reset(new (std::nothrow) char[kSerialBufferSize]);
    if (port.readBuffer == nullptr) {
      CORV_LOG(port.log, kLogError, PortSource(port), "DSOpen could not allocate gReadBuffer");
      return kErrNoMemory;
    }
  }
  std::memset(port.readBuffer.get(), 0, kSerialBufferSize);
  port.answerPending = false;

  CORV_LOG(port.log, kLogProtocol, PortSource(port),
           "DSOpen successfully opened and configured comm port at %d baud", static_cast<int>(port.baud));
  return kOk;
}

int32_t DSClose(CorvSerial& port) {
  if (!port.IsOpen()) return kNothing;
  // The last bytes written (the device's bridge exit) go out before the hang-up; whatever is still
  // queued after a short wait is given up, so that a stuck port cannot hold the close. Only the
  // driver's own queue is flushed: on a pseudo-terminal that flush would also discard what the far
  // end has not read yet.
  DrainUntil(port.fd, TickMs(), kWriteConstantMs);
  int queued = 0;
  if (ioctl(port.fd, TIOCOUTQ, &queued) != 0 || queued > 0) tcflush(port.fd, TCOFLUSH);
  tcflush(port.fd, TCIFLUSH);
  SetModemLines(port, false);
  // A pseudo-terminal keeps the exclusive flag after the close while its other end is open, which
  // would shut an ordinary user out of the port from then on.
  ioctl(port.fd, TIOCNXCL);
  int result = ::close(port.fd);
  int error = errno;
  port.fd = -1;
  port.answerPending = false;
  port.readBuffer.reset();
  if (result != 0) {
    CORV_LOG(port.log, kLogError, PortSource(port), "DSClose failed to close comm port (error %d)", error);
    return NegatedErrno(error);
  }
  CORV_LOG(port.log, kLogProtocol, PortSource(port), "DSClose closed comm port");
  return kOk;
}

int32_t DSRead(CorvSerial& port, char* dest, uint32_t capacity, uint32_t* count) {
  if (count != nullptr) *count = 0;
  if (port.readBuffer == nullptr) {
    if (!port.IsOpen()) {
      CORV_LOG(port.log, kLogError, kDriverSource, "DSRead tried to read from a closed port");
      return kErrNoAnswer;
    }
    return kErrNoMemory;
  }
  if (dest == nullptr && capacity > 0) return kErrMissingArgument;

  uint32_t copied = 0;
  size_t held = strnlen(port.readBuffer.get(), kSerialBufferSize);
  if (held > 0) {
    copied = held < capacity ? static_cast<uint32_t>(held) : capacity;
    if (copied < held) port.answerPending = true;  // cut: the port is not read behind a cut text
    if (copied > 0) std::memcpy(dest, port.readBuffer.get(), copied);
    port.readBuffer[0] = '\0';
    CORV_LOG(port.log, kLogSerial, PortSource(port), "DSRead read %d bytes from gReadBuffer",
             static_cast<int>(copied));
  }
  if (count != nullptr) *count = copied;

  // An answer that DSWait found is delivered as gathered, without touching the port.
  if (port.answerPending) {
    port.answerPending = false;
    return static_cast<int32_t>(copied);
  }
  if (!port.IsOpen()) {
    CORV_LOG(port.log, kLogError, kDriverSource, "DSRead tried to read from a closed port");
    return kErrNoAnswer;
  }
  int got = ReadPort(port.fd, dest + copied, capacity - copied);
  if (got < 0) {
    CORV_LOG(port.log, kLogError, PortSource(port), "DSRead ReadFile failed (error %d)", -got);
    return kErrNoAnswer;
  }
  copied += static_cast<uint32_t>(got);
  if (count != nullptr) *count = copied;
  CORV_LOG(port.log, kLogSerial, PortSource(port), "DSRead read %d btyes", got);
  return static_cast<int32_t>(copied);
}

int32_t DSWrite(CorvSerial& port, const void* bytes, uint32_t length, uint32_t* written) {
  if (written != nullptr) *written = 0;
  if (!port.IsOpen()) {
    CORV_LOG(port.log, kLogError, kDriverSource, "DSWrite tried to write to a closed port");
    return kErrNoAnswer;
  }
  if (bytes == nullptr && length > 0) return kErrMissingArgument;

  const uint32_t start = TickMs();
  const uint32_t limitMs = kWriteMsPerByte * length + kWriteConstantMs;
  const char* next = static_cast<const char*>(bytes);
  uint32_t sent = 0;
  int error = 0;

  // Non-blocking while queueing so a port that takes nothing cannot hold the write past its time.
  int flags = fcntl(port.fd, F_GETFL);
  if (flags < 0 || fcntl(port.fd, F_SETFL, flags | O_NONBLOCK) != 0) error = errno;
  while (error == 0 && sent < length) {
    ssize_t n = ::write(port.fd, next + sent, length - sent);
    if (n > 0) {
      sent += static_cast<uint32_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      error = errno;
      break;
    }
    uint32_t elapsed = TickMs() - start;
    if (elapsed >= limitMs) break;
    pollfd entry{port.fd, POLLOUT, 0};
    ::poll(&entry, 1, static_cast<int>(limitMs - elapsed));
  }
  if (flags >= 0) fcntl(port.fd, F_SETFL, flags & ~O_NONBLOCK);

  if (error != 0) {
    CORV_LOG(port.log, kLogError, PortSource(port), "DSWrite WriteFile failed (error %d)", error);
    return kErrNoAnswer;
  }
  // The protocol timing counts from the moment the bytes have left the host.
  DrainUntil(port.fd, start, limitMs);
  if (written != nullptr) *written = sent;
  CORV_LOG(port.log, kLogSerial, PortSource(port), "DSWrite wrote %d bytes", static_cast<int>(sent));
  return static_cast<int32_t>(sent);
}

int32_t DSWait(CorvSerial& port, uint32_t timeoutMs, char terminator) {
  if (!port.IsOpen()) {
    CORV_LOG(port.log, kLogError, kDriverSource, "DSWait tried to operate on a closed port");
    return kErrNoAnswer;
  }
  if (port.readBuffer == nullptr) return kErrNoMemory;

  const uint32_t start = TickMs();
  char* buffer = port.readBuffer.get();
  uint32_t gathered = 0;
  int emptyReads = 0;
  buffer[0] = '\0';
  port.answerPending = false;

  for (;;) {
    int got = 0;
    if (gathered < kGatherLimit) {
      got = ReadPort(port.fd, buffer + gathered, kGatherLimit - gathered);
      if (got < 0) {
        CORV_LOG(port.log, kLogError, PortSource(port), "DSWait ReadFile failed (error %d)", -got);
        return kErrNoAnswer;
      }
    }
    if (got > 0) {
      gathered += static_cast<uint32_t>(got);
      buffer[gathered] = '\0';
      // The search runs over the text, which ends at its first zero byte.
      bool found = terminator != '\0' ? std::strchr(buffer, terminator) != nullptr
                                      : std::strlen(buffer) < gathered;
      if (found) {
        port.answerPending = true;
        CORV_LOG(port.log, kLogSerial, PortSource(port), "DSWait found '%c' in %d ms", terminator,
                 static_cast<int>(TickMs() - start));
        return static_cast<unsigned char>(terminator);
      }
      continue;
    }

    uint32_t elapsed = TickMs() - start;
    // A full buffer can gather nothing more, so waiting on would only spin until the timeout.
    if (elapsed > timeoutMs || gathered >= kGatherLimit) {
      CORV_LOG(port.log, kLogSerial, PortSource(port), "DSWait read %d bytes, but never found '%c' in %d ms",
               static_cast<int>(gathered), terminator, static_cast<int>(elapsed));
      return kNothing;
    }
    ++emptyReads;
    if (emptyReads >= kEmptyReadsBeforePause && timeoutMs > kPauseAboveTimeoutMs) {
      // Keeps the window responsive on long waits, and ends as soon as the port has data.
      WaitForInput(port.fd, kPauseMs);
    }
  }
}

int32_t DSPurge(CorvSerial& port, int mode) {
  if (mode == 1 && port.IsOpen()) tcflush(port.fd, TCIFLUSH);
  if (port.readBuffer != nullptr) port.readBuffer[0] = '\0';
  port.answerPending = false;
  return kNothing;
}

int32_t DSHostBaud(CorvSerial& port, uint32_t baud) {
  if (baud == port.baud) return kNothing;
  if (port.portName.empty()) return kErrNeverOpened;

  termios settings{};
  if (tcgetattr(port.fd, &settings) != 0 || !SetSpeed(settings, baud) || !ApplySettings(port.fd, settings)) {
    int error = errno;
    CORV_LOG(port.log, kLogError, PortSource(port),
             "DSHostBaud failed to apply new baud rate \"%d\" (error %d)", static_cast<int>(baud), error);
    return NegatedErrno(error);
  }
  port.baud = baud;
  return kOk;
}
