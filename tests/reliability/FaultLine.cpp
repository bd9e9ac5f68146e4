/*
 * Sits between a pseudo-terminal that the updater opens as its port and a real device, relaying
 * bytes in both directions on a background thread. The test thread arms one fault with a trigger:
 * a text after an optional prefix, a host byte count, or a time since the first host byte. When
 * the trigger fires, the answer window that follows is cut, lost, garbled, delayed, repeated or
 * replaced by an error text, or a callback is run. State shared by both threads is kept under
 * mutex_. The device is opened on the first host byte and closed when the host hangs up, so the
 * device sees each hang-up as its own.
 */
#include "FaultLine.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>

// Only the path is stored; nothing is opened until Start and the first host byte.
FaultLine::FaultLine(std::string devicePath) : devicePath_(std::move(devicePath)) {}

FaultLine::~FaultLine() { Stop(); }

// error must point to a string; it receives the reason whenever false is returned. The thread is
// started last, once portPath_ is set.
bool FaultLine::Start(std::string* error) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    *error = std::string("no pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) {
    *error = "ptsname failed";
    return false;
  }
  portPath_ = name;
  // Raw from the start; the updater's own settings replace these when it opens the port.
  int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave >= 0) {
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    close(slave);  // the line must not hold the updater's end: its closing is the hang-up
  }
  thread_ = std::thread([this] { Run(); });
  return true;
}

// Run sees stopping_ within one 20 ms poll. The join comes before closing, so the thread never
// uses a closed descriptor; a second call finds nothing left to do.
void FaultLine::Stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  CloseDevice();
  if (master_ >= 0) close(master_);
  master_ = -1;
}

// Resets trigger progress and the byte count and clock. The text-trigger state (afterSeen_,
// count_) and cut_ are reset only when the host next connects in Run, so a text trigger counts
// from that point.
void FaultLine::Arm(LineFault fault, const LineTrigger& trigger, const std::string& errorAnswer,
                    std::function<void()> onKill, uint32_t lateMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  fault_ = fault;
  trigger_ = trigger;
  errorAnswer_ = errorAnswer;
  onKill_ = std::move(onKill);
  lateMs_ = lateMs;
  fired_ = false;
  momentTaken_ = false;
  hostBytes_ = 0;
  clockStarted_ = false;
  firedWhere_.clear();
}

// Held answers are dropped too and never delivered; cut_ stays as it is until the next connection.
void FaultLine::Disarm() {
  std::lock_guard<std::mutex> lock(mutex_);
  fault_ = LineFault::kNone;
  onKill_ = nullptr;
  held_.clear();
}

std::string FaultLine::FiredWhere() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return firedWhere_;
}

namespace {

// Makes the sent tail printable for FiredWhere: '\r' becomes \r, and a newline, a quote or a
// backslash becomes \x0A, \x22 or \x5C.
std::string Escaped(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

long long MsSince(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace

// Does nothing if the device is already open. When the open fails, device_ stays -1, host bytes
// are not passed on, and the next host read tries again.
void FaultLine::OpenDevice() {
  if (device_ >= 0) return;
  // Close-on-exec, here and for the line's own ends: an updater started meanwhile by another trial
  // must not hold them, or the device never sees this host hang up.
  device_ = open(devicePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (device_ < 0) return;
  termios t{};
  tcgetattr(device_, &t);
  cfmakeraw(&t);
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  tcsetattr(device_, TCSANOW, &t);
}

void FaultLine::CloseDevice() {
  if (device_ >= 0) close(device_);  // the device sees its host hang up: DTR dropped
  device_ = -1;
}

// Partial writes go on from where they stopped. EAGAIN and EINTR are retried up to 2000 times with
// 500 µs sleeps, about a second; any other error, or running out of retries, ends the write
// silently.
static void WriteAll(int fd, const char* bytes, size_t count) {
  size_t done = 0;
  int spins = 0;
  while (done < count && spins < 2000) {
    ssize_t n = write(fd, bytes + done, count - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      ++spins;
      usleep(500);
    } else {
      return;
    }
  }
}

// The caller holds mutex_. It records the host byte count, the ms since the first host byte, and
// up to the last 24 bytes the host sent.
void FaultLine::NoteFired() {
  fired_ = true;
  const size_t tail = sent_.size() < 24 ? sent_.size() : 24;
  firedWhere_ = "host byte " + std::to_string(hostBytes_.load()) + ", " +
                std::to_string(clockStarted_ ? MsSince(firstByte_) : 0) + " ms, after \"" +
                Escaped(sent_.substr(sent_.size() - tail)) + "\"";
}

// atByte takes precedence over atMs. A byte trigger can fire only as a byte arrives (byteArrived
// from FromHost), while a time trigger is also checked from FlushDue. momentTaken_ lets it fire
// once per Arm, and hostBytes_ counts across connections, since only Arm resets it.
bool FaultLine::MomentDue(bool byteArrived) {
  if (fault_ == LineFault::kNone || momentTaken_) return false;
  bool due = false;
  if (trigger_.atByte > 0) {
    due = byteArrived && hostBytes_ == trigger_.atByte;
  } else if (trigger_.atMs >= 0) {
    due = clockStarted_ && MsSince(firstByte_) >= trigger_.atMs;
  }
  if (due) momentTaken_ = true;
  return due;
}

// Decides under the lock what to pass, inject and call, then writes and runs the callback after
// releasing it. This way a callback that kills the updater never runs with mutex_ held.
void FaultLine::FromHost(const char* bytes, size_t count) {
  std::function<void()> call;
  std::string inject;
  std::string pass;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool moment = trigger_.atByte > 0 || trigger_.atMs >= 0;
    for (size_t i = 0; i < count; ++i) {
      const char c = bytes[i];
      ++hostBytes_;
      if (!clockStarted_) {
        clockStarted_ = true;
        firstByte_ = std::chrono::steady_clock::now();
      }
      // A new host byte also closes the last held group, so later answer bytes start a new group.
      answerWindow_ = false;  // the host speaks again: the last answer is over
      if (!held_.empty()) held_.back().open = false;
      if (cut_) continue;
      lastHostByte_ = c;
      sent_ += c;
      // Past 4096 bytes, only the last 256 are kept, which is enough for any suffix match below.
      if (sent_.size() > 4096) sent_.erase(0, sent_.size() - 256);
      bool triggered = false;
      if (moment) {
        triggered = MomentDue(true);
      } else if (fault_ != LineFault::kNone) {
        const LineTrigger& t = trigger_;
        // The text trigger first waits for the after suffix and then clears sent_, so text is
        // matched only after it. It fires at the occurrence-th match, for example the first
        // "X8000" when after is empty.
        if (!afterSeen_) {
          if (sent_.size() >= t.after.size() &&
              sent_.compare(sent_.size() - t.after.size(), t.after.size(), t.after) == 0) {
            afterSeen_ = true;
            sent_.clear();
          }
        } else if (sent_.size() >= t.text.size() &&
                   sent_.compare(sent_.size() - t.text.size(), t.text.size(), t.text) == 0) {
          triggered = ++count_ >= t.occurrence;
        }
      }
      pass += c;
      if (triggered) {
        NoteFired();
        // On a cut, the triggering byte itself is withheld, and every later host byte is dropped.
        if (fault_ == LineFault::kCut) {
          cut_ = true;
          pass.pop_back();
          continue;
        }
        if (fault_ == LineFault::kKill || fault_ == LineFault::kSignal) call = onKill_;
        // A signal passes the byte on but opens no answer window.
        if (fault_ == LineFault::kSignal) continue;
        awaitingCommandEnd_ = true;
      }
      // The answer window opens where the command ends: its carriage return (device commands and
      // loader frames), its '!' (SDI-12), or at once for a single character (a loader handshake).
      if (awaitingCommandEnd_ &&
          (c == '\r' || c == '!' || (triggered && !moment && trigger_.text.size() == 1))) {
        awaitingCommandEnd_ = false;
        answerWindow_ = true;
        // The error text is injected once, as the window opens, and the device's own answer in
        // that window is dropped.
        if (fault_ == LineFault::kError) inject += errorAnswer_;
      }
    }
  }
  if (device_ >= 0 && !pass.empty()) WriteAll(device_, pass.data(), pass.size());
  if (!inject.empty()) WriteAll(master_, inject.data(), inject.size());
  if (call) call();
}

// Bytes outside an answer window, and outside a command still awaiting its end, pass unchanged;
// inside, the armed fault decides.
void FaultLine::FromDevice(char* bytes, size_t count) {
  std::string pass;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cut_) return;
    const auto now = std::chrono::steady_clock::now();
    for (size_t i = 0; i < count; ++i) {
      if (!answerWindow_ && !awaitingCommandEnd_) {
        pass += bytes[i];
        continue;
      }
      switch (fault_) {
        case LineFault::kGarbled:
          // Flips the lowest bit, so 'A' (0x41) arrives as '@' (0x40).
          pass += static_cast<char>(bytes[i] ^ 0x01);
          break;
        case LineFault::kLate:
        case LineFault::kRepeated: {
          const bool repeat = fault_ == LineFault::kRepeated;
          // Late keeps the whole answer in one group, released lateMs_ after its first byte.
          // Repeated passes every byte at once and also keeps a copy, due kRepeatQuietMs after the
          // last byte, so the answer arrives twice.
          if (held_.empty() || !held_.back().open) {
            Held h;
            h.due = now + std::chrono::milliseconds(repeat ? kRepeatQuietMs : lateMs_);
            h.slide = repeat;
            held_.push_back(h);
          }
          held_.back().bytes += bytes[i];
          if (repeat) {
            held_.back().due = now + std::chrono::milliseconds(kRepeatQuietMs);
            pass += bytes[i];
          }
          break;
        }
        default:
          break;  // lost (kNoAnswer, kError, kKill)
      }
    }
  }
  if (!pass.empty()) WriteAll(master_, pass.data(), pass.size());
}

// Runs on every poll pass, at most 20 ms apart, so a time trigger fires even while no byte flows.
// Due held groups are then released in order.
void FaultLine::FlushDue() {
  std::string out;
  std::string inject;
  std::function<void()> call;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (MomentDue(false)) {
      // A time trigger: a command under way (or the next one) has its answer hit.
      NoteFired();
      if (fault_ == LineFault::kCut) {
        cut_ = true;
      } else if (fault_ == LineFault::kKill || fault_ == LineFault::kSignal) {
        call = onKill_;
      }
      if (fault_ != LineFault::kCut && fault_ != LineFault::kSignal) {
        // A host waiting for an answer has it hit; one in the middle of a command, the answer to it.
        if (lastHostByte_ == '\r' || lastHostByte_ == '!') {
          answerWindow_ = true;
          if (fault_ == LineFault::kError) inject = errorAnswer_;
        } else {
          awaitingCommandEnd_ = true;
        }
      }
    }
    const auto now = std::chrono::steady_clock::now();
    for (auto it = held_.begin(); it != held_.end();) {
      if (it->due <= now) {
        // After a cut, due groups are discarded instead of sent.
        if (!cut_) out += it->bytes;
        it = held_.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (!inject.empty()) WriteAll(master_, inject.data(), inject.size());
  if (!out.empty()) WriteAll(master_, out.data(), out.size());
  if (call) call();
}

void FaultLine::Run() {
  char buffer[1024];
  while (!stopping_) {
    pollfd fds[2] = {{master_, POLLIN, 0}, {device_, POLLIN, 0}};
    // The device descriptor is polled only while it is open; the 20 ms timeout paces FlushDue.
    const int n = poll(fds, device_ >= 0 ? 2 : 1, 20);
    // A poll failure other than EINTR ends the thread.
    if (n < 0 && errno != EINTR) break;
    FlushDue();
    if (n <= 0) continue;
    bool hungUp = (fds[0].revents & (POLLHUP | POLLERR)) != 0;
    if (fds[0].revents & POLLIN) {
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got > 0) {
        // The first data after a hang-up counts as a new connection: text-trigger progress, the
        // cut and both windows start again.
        if (!connected_) {
          std::lock_guard<std::mutex> lock(mutex_);
          connected_ = true;
          sent_.clear();
          afterSeen_ = trigger_.after.empty();
          count_ = 0;
          cut_ = false;
          awaitingCommandEnd_ = answerWindow_ = false;
        }
        OpenDevice();
        FromHost(buffer, static_cast<size_t>(got));
        continue;
      }
      // EIO on the master means no process holds the port end, which is treated as a hang-up.
      if (got < 0 && errno == EIO) hungUp = true;
    }
    if (hungUp) {
      if (connected_) {
        // Let the last bytes reach the device before it sees the hang-up.
        usleep(20000);
        if (device_ >= 0) {
          ssize_t got = 0;
          while ((got = read(device_, buffer, sizeof buffer)) > 0) {
          }
        }
        CloseDevice();
        connected_ = false;
        // What the device says while nobody holds the port is lost, as on a real line.
        std::lock_guard<std::mutex> lock(mutex_);
        held_.clear();
      }
      // Keeps the loop from spinning while the master goes on reporting a hang-up with nobody on
      // the port.
      usleep(10000);
      continue;
    }
    if (device_ >= 0 && (fds[1].revents & POLLIN)) {
      // Device bytes are read only after host input has been handled in this pass.
      const ssize_t got = read(device_, buffer, sizeof buffer);
      if (got > 0) FromDevice(buffer, static_cast<size_t>(got));
    }
  }
}
