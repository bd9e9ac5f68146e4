#include "FaultLine.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

FaultLine::FaultLine(std::string devicePath) : devicePath_(std::move(devicePath)) {}

FaultLine::~FaultLine() { Stop(); }

bool FaultLine::Start(std::string* error) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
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
  int slave = open(name, O_RDWR | O_NOCTTY);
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

void FaultLine::Stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  CloseDevice();
  if (master_ >= 0) close(master_);
  master_ = -1;
}

void FaultLine::Arm(LineFault fault, const LineTrigger& trigger, const std::string& errorAnswer,
                    std::function<void()> onKill) {
  std::lock_guard<std::mutex> lock(mutex_);
  fault_ = fault;
  trigger_ = trigger;
  errorAnswer_ = errorAnswer;
  onKill_ = std::move(onKill);
  fired_ = false;
}

void FaultLine::Disarm() {
  std::lock_guard<std::mutex> lock(mutex_);
  fault_ = LineFault::kNone;
  onKill_ = nullptr;
}

void FaultLine::OpenDevice() {
  if (device_ >= 0) return;
  device_ = open(devicePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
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

void FaultLine::FromHost(const char* bytes, size_t count) {
  std::function<void()> kill;
  std::string inject;
  std::string pass;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < count; ++i) {
      const char c = bytes[i];
      answerWindow_ = false;  // the host speaks again: the last answer is over
      if (cut_) continue;
      sent_ += c;
      if (sent_.size() > 4096) sent_.erase(0, sent_.size() - 256);
      bool triggered = false;
      if (fault_ != LineFault::kNone) {
        const LineTrigger& t = trigger_;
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
        fired_ = true;
        if (fault_ == LineFault::kCut) {
          cut_ = true;
          pass.pop_back();
          continue;
        }
        if (fault_ == LineFault::kKill) kill = onKill_;
        awaitingCommandEnd_ = true;
      }
      // The answer window opens where the command ends: its carriage return (device commands and
      // loader frames), its '!' (SDI-12), or at once for a single character (a loader handshake).
      if (awaitingCommandEnd_ && (c == '\r' || c == '!' || (triggered && trigger_.text.size() == 1))) {
        awaitingCommandEnd_ = false;
        answerWindow_ = true;
        if (fault_ == LineFault::kError) inject += errorAnswer_;
      }
    }
  }
  if (device_ >= 0 && !pass.empty()) WriteAll(device_, pass.data(), pass.size());
  if (!inject.empty()) WriteAll(master_, inject.data(), inject.size());
  if (kill) kill();
}

void FaultLine::FromDevice(char* bytes, size_t count) {
  std::string pass;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cut_) return;
    for (size_t i = 0; i < count; ++i) {
      if (answerWindow_ || awaitingCommandEnd_) {
        if (fault_ == LineFault::kGarbled) pass += static_cast<char>(bytes[i] ^ 0x01);
        continue;  // lost (kNoAnswer, kError, kKill)
      }
      pass += bytes[i];
    }
  }
  if (!pass.empty()) WriteAll(master_, pass.data(), pass.size());
}

void FaultLine::Run() {
  char buffer[1024];
  while (!stopping_) {
    pollfd fds[2] = {{master_, POLLIN, 0}, {device_, POLLIN, 0}};
    const int n = poll(fds, device_ >= 0 ? 2 : 1, 20);
    if (n < 0 && errno != EINTR) break;
    if (n <= 0) continue;
    bool hungUp = (fds[0].revents & (POLLHUP | POLLERR)) != 0;
    if (fds[0].revents & POLLIN) {
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got > 0) {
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
      }
      usleep(10000);
      continue;
    }
    if (device_ >= 0 && (fds[1].revents & POLLIN)) {
      const ssize_t got = read(device_, buffer, sizeof buffer);
      if (got > 0) FromDevice(buffer, static_cast<size_t>(got));
    }
  }
}
