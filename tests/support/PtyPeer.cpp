/*
 * Plays the master side of a pseudo-terminal for tests. The constructor opens a nonblocking master
 * and sets the slave to raw mode. Pump moves bytes from the master into pending_ and received_
 * under one mutex; ReadUntil and ReadFor consume pending_, while received_ keeps everything. Run
 * starts RunSteps on a thread, which per step waits with ReadUntil and answers with Write,
 * recording the first failure in error_; Finish joins that thread. stop_ is shared by the
 * destructor, Hangup and the script thread, so either of the first two ends a running script
 * before the master is closed.
 */
#include "PtyPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

// Uses the steady clock, so deadlines do not move when the wall clock is changed.
uint64_t NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Puts the slave side in raw mode from the start, so that answers written before the host has
// configured the port are not translated or echoed by the line discipline.
void MakeSlaveRaw(const std::string& path) {
  // The slave is opened only long enough to set its mode; O_NOCTTY keeps it from becoming this
  // process's controlling terminal, and if the open fails the slave keeps its default mode.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  termios settings{};
  if (tcgetattr(fd, &settings) == 0) {
    cfmakeraw(&settings);
    tcsetattr(fd, TCSANOW, &settings);
  }
  ::close(fd);
}

}  // namespace

// On any failure master_ stays -1, which Ok() reports and which Write, Pump, Hangup and the
// destructor check before using the descriptor.
PtyPeer::PtyPeer() {
  int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  char name[128];
  // ptsname_r writes the slave name into this buffer instead of shared static storage.
  if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof name) != 0) {
    ::close(fd);
    return;
  }
  // A nonblocking master lets Write retry on EAGAIN under its own deadline instead of blocking
  // while the host side is not reading.
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  master_ = fd;
  slavePath_ = name;
  MakeSlaveRaw(slavePath_);
}

PtyPeer::~PtyPeer() {
  stop_ = true;
  if (script_.joinable()) script_.join();
  if (master_ >= 0) ::close(master_);
}

bool PtyPeer::Write(std::string_view bytes) {
  if (master_ < 0) return false;
  size_t sent = 0;
  // Each call gets 2 s in total; partial writes advance `sent`, and a full buffer is waited out in
  // 10 ms polls until the deadline.
  uint64_t deadline = NowMs() + 2000;
  while (sent < bytes.size()) {
    ssize_t n = ::write(master_, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    // A zero return, EAGAIN and EINTR are retried; any other error ends the write at once.
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (NowMs() >= deadline) return false;
    pollfd entry{master_, POLLOUT, 0};
    ::poll(&entry, 1, 10);
  }
  return true;
}

// Does at most one read of up to 4096 bytes per call, so callers loop; waitMs is only the poll
// timeout.
void PtyPeer::Pump(uint32_t waitMs) {
  if (master_ < 0) return;
  pollfd entry{master_, POLLIN, 0};
  int ready = ::poll(&entry, 1, static_cast<int>(waitMs));
  if (ready <= 0) return;
  char chunk[4096];
  ssize_t n = ::read(master_, chunk, sizeof chunk);
  if (n > 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.append(chunk, static_cast<size_t>(n));
    received_.append(chunk, static_cast<size_t>(n));
    return;
  }
  // With no slave open the master reports a hang-up at once; wait a little instead of spinning.
  if (n < 0 && errno == EIO) ::usleep(static_cast<useconds_t>(waitMs < 5 ? waitMs : 5) * 1000);
}

// An empty needle matches as soon as anything is pending and takes all of it; otherwise the text
// through the end of the needle is taken. Example: pending "OK\r\nrest" with needle "\r\n" returns
// "OK\r\n" and leaves "rest".
std::string PtyPeer::ReadUntil(std::string_view needle, uint32_t timeoutMs) {
  uint64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      size_t at = needle.empty() ? (pending_.empty() ? std::string::npos : pending_.size())
                                 : pending_.find(needle);
      if (at != std::string::npos) {
        size_t end = needle.empty() ? at : at + needle.size();
        std::string taken = pending_.substr(0, end);
        pending_.erase(0, end);
        return taken;
      }
    }
    uint64_t now = NowMs();
    // On timeout or stop the loop falls through and returns whatever is pending, so callers must
    // look for the needle in the result themselves, as RunSteps does.
    if (now >= deadline || stop_) break;
    // Pumps in slices of at most 20 ms so stop_ and the deadline are rechecked often; with 7 ms
    // left it waits 7.
    Pump(static_cast<uint32_t>(deadline - now < 20 ? deadline - now : 20));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  std::string taken;
  taken.swap(pending_);
  return taken;
}

// Always spends the full `ms`, even after data arrives, and returns all pending text, including
// any left over by earlier ReadUntil calls.
std::string PtyPeer::ReadFor(uint32_t ms) {
  uint64_t deadline = NowMs() + ms;
  for (uint64_t now = NowMs(); now < deadline; now = NowMs()) {
    Pump(static_cast<uint32_t>(deadline - now));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  std::string taken;
  taken.swap(pending_);
  return taken;
}

// Joins a previous script first, so at most one script thread exists, and clears error_ so Error
// describes only this run; stop_ is not reset, so after Hangup a new script ends at once.
void PtyPeer::Run(std::vector<Step> steps, uint32_t stepTimeoutMs) {
  if (script_.joinable()) script_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    error_.clear();
  }
  // The thread uses this object, so the peer must outlive it; Finish, Hangup and the destructor
  // join it.
  script_ = std::thread(&PtyPeer::RunSteps, this, std::move(steps), stepTimeoutMs);
}

void PtyPeer::RunSteps(std::vector<Step> steps, uint32_t stepTimeoutMs) {
  // stop_ is checked between steps, so Hangup or destruction ends the script at the next step.
  for (size_t i = 0; i < steps.size() && !stop_; ++i) {
    const Step& step = steps[i];
    if (!step.expect.empty()) {
      std::string got = ReadUntil(step.expect, stepTimeoutMs);
      // ReadUntil also returns on timeout, so a needle missing from the result is the timeout
      // case.
      if (got.find(step.expect) == std::string::npos) {
        std::lock_guard<std::mutex> lock(mutex_);
        error_ = "step " + std::to_string(i) + ": expected \"" + step.expect + "\", got \"" + got + "\"";
        return;
      }
    }
    // delayMs is in milliseconds, while usleep takes microseconds.
    if (step.delayMs > 0) ::usleep(step.delayMs * 1000);
    if (!step.answer.empty() && !Write(step.answer)) {
      std::lock_guard<std::mutex> lock(mutex_);
      error_ = "step " + std::to_string(i) + ": could not write the answer";
      return;
    }
  }
}

// Blocks until the script ends; there is no limit beyond each step's own timeout and delay.
bool PtyPeer::Finish() {
  if (script_.joinable()) script_.join();
  return Error().empty();
}

std::string PtyPeer::Error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

std::string PtyPeer::Received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

// stop_ is set first so a script waiting in ReadUntil leaves within about 20 ms; master_ is closed
// only after the join, once the thread no longer uses it.
void PtyPeer::Hangup() {
  stop_ = true;
  if (script_.joinable()) script_.join();
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}
