#include "Simulator.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "StateFile.h"

namespace corvsim {

namespace {

using Clock = std::chrono::steady_clock;

bool Listed(const std::vector<uint64_t>& list, uint64_t number) {
  return std::find(list.begin(), list.end(), number) != list.end();
}

Clock::duration Ms(double ms) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
}

}  // namespace

Simulator::Simulator(SimConfig config) : config_(std::move(config)) {
  model_ = std::make_unique<Model>(config_);
}

Simulator::~Simulator() { Stop(); }

bool Simulator::Start(std::string* error) {
  if (running_) return true;
  if (!config_.statePath.empty()) {
    struct stat st {};
    std::lock_guard<std::mutex> lock(mutex_);
    if (::stat(config_.statePath.c_str(), &st) == 0) {
      if (!LoadStateFile(config_.statePath, *model_, error)) return false;
      savedVersion_ = model_->journal.stateVersion;
    } else {
      savedVersion_ = model_->journal.stateVersion - 1;  // nothing on disk yet: write it soon
    }
  }
  if (!pty_.Open(error)) return false;
  if (!config_.linkPath.empty()) {
    struct stat st {};
    if (::lstat(config_.linkPath.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) {
        if (error) *error = "symlink path " + config_.linkPath + " exists and is not a symlink";
        pty_.Close();
        return false;
      }
      ::unlink(config_.linkPath.c_str());
    }
    if (::symlink(pty_.devicePath().c_str(), config_.linkPath.c_str()) != 0) {
      if (error) *error = "cannot make symlink " + config_.linkPath + ": " + std::strerror(errno);
      pty_.Close();
      return false;
    }
  }
  // Opens and closes of the device end tell when a host takes and drops the line, even when it
  // closes and opens again faster than the master shows the hang-up.
  watchFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watchFd_ >= 0 &&
      ::inotify_add_watch(watchFd_, pty_.devicePath().c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    ::close(watchFd_);
    watchFd_ = -1;
  }
  holders_ = 0;
  idle_ = true;
  attached_ = false;
  stopping_ = false;
  running_ = true;
  lastActivity_ = inputClock_ = outputClock_ = Clock::now();
  thread_ = std::thread([this] { Run(); });
  return true;
}

void Simulator::Stop() {
  if (!running_) return;
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  running_ = false;
  MaybeSaveState(true);
  if (!config_.linkPath.empty()) {
    struct stat st {};
    if (::lstat(config_.linkPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(config_.linkPath.c_str());
  }
  pty_.Close();
  if (watchFd_ >= 0) ::close(watchFd_);
  watchFd_ = -1;
}

std::string Simulator::PortPath() const { return pty_.devicePath(); }

SimReport Simulator::Report() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return BuildReport(*model_, config_, pty_.devicePath());
}

std::string Simulator::ReportJson() const { return DumpJson(ReportToJson(Report()), 2) + "\n"; }

std::string Simulator::FlashTiText() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return model_->flash.ToTiText();
}

bool Simulator::SaveState(std::string* error) {
  if (config_.statePath.empty()) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!SaveStateFile(config_.statePath, *model_, error)) return false;
  savedVersion_ = model_->journal.stateVersion;
  return true;
}

void Simulator::Update(const std::function<void(SimConfig&)>& change) {
  std::lock_guard<std::mutex> lock(mutex_);
  change(config_);
}

void Simulator::WithModel(const std::function<void(Model&)>& f) {
  std::lock_guard<std::mutex> lock(mutex_);
  f(*model_);
  model_->journal.Changed();
}

void Simulator::RestoreLink() {
  std::lock_guard<std::mutex> lock(mutex_);
  model_->journal.linkCut = false;
  config_.faults.cutAfterBlocks = -1;
}

void Simulator::MaybeSaveState(bool force) {
  if (config_.statePath.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (model_->journal.stateVersion == savedVersion_) return;
  if (!force && Clock::now() - lastActivity_ < std::chrono::milliseconds(100)) return;
  std::string error;
  if (SaveStateFile(config_.statePath, *model_, &error)) {
    savedVersion_ = model_->journal.stateVersion;
    stateError_.clear();
  } else {
    stateError_ = error;
  }
}

double Simulator::ByteMs() const {
  // 8N1: ten bits a byte.
  return 10000.0 / static_cast<double>(model_->device.lineRate());
}

void Simulator::SleepUntil(std::chrono::steady_clock::time_point until) {
  while (!stopping_ && Clock::now() < until) {
    auto left = until - Clock::now();
    std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(20)));
  }
}

void Simulator::HangUp() {
  std::lock_guard<std::mutex> lock(mutex_);
  model_->device.HangUp();
}

bool Simulator::ReadLine() {
  uint8_t buffer[512];
  ssize_t n = ::read(pty_.fd(), buffer, sizeof buffer);
  if (n <= 0) return false;
  Process(buffer, static_cast<size_t>(n));
  return true;
}

void Simulator::ReadOld(size_t count) {
  // Answers to them would reach nobody (the port is closed) or, worse, the next host.
  discardOutput_ = true;
  uint8_t buffer[512];
  while (count > 0 && !stopping_) {
    ssize_t n = ::read(pty_.fd(), buffer, std::min(count, sizeof buffer));
    if (n <= 0) break;
    Process(buffer, static_cast<size_t>(n));
    count -= static_cast<size_t>(n);
  }
  discardOutput_ = false;
}

void Simulator::CollectEvents() {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    ssize_t n = ::read(watchFd_, buffer, sizeof buffer);
    if (n <= 0) return;
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      at += sizeof(inotify_event) + event->len;
      events_.push_back(event->mask);
    }
  }
}

bool Simulator::SessionEnded() {
  if (watchFd_ < 0) return false;
  CollectEvents();
  int holders = holders_;
  for (size_t i = eventsDone_; i < events_.size(); ++i) {
    if (events_[i] & IN_OPEN) ++holders;
    else if (holders > 0 && --holders == 0) return true;
  }
  return false;
}

void Simulator::WatchEvents() {
  CollectEvents();
  // Handling a close may read old input, whose answers look for newer events: index, not iterator.
  for (; eventsDone_ < events_.size(); ++eventsDone_) {
    uint32_t mask = events_[eventsDone_];
    if (mask & IN_OPEN) {
      ++holders_;
      idle_ = false;
    } else if ((mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) && holders_ > 0 && --holders_ == 0) {
      // Bytes counted while the device end is still closed were sent before the close and
      // belong to the old session; anything later may be the next host's.
      int pending = 0;
      if (::ioctl(pty_.fd(), FIONREAD, &pending) != 0) pending = 0;
      pollfd p{pty_.fd(), POLLIN, 0};
      if (pending > 0 && ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP)) ReadOld(static_cast<size_t>(pending));
      HangUp();
    }
  }
  events_.clear();
  eventsDone_ = 0;
}

void Simulator::Run() {
  while (!stopping_) {
    pollfd fds[2] = {{pty_.fd(), POLLIN, 0}, {watchFd_, POLLIN, 0}};
    pollfd* first = fds;
    nfds_t count = 2;
    if (watchFd_ < 0) {
      count = 1;
    } else if (idle_) {
      first = fds + 1;  // the master only shows a hang-up now: wait for someone to open the port
      count = 1;
    }
    // Events already read (while answering) are handled without waiting.
    int r = ::poll(first, count, events_.empty() ? 50 : 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watchFd_ >= 0 && ((fds[1].revents & POLLIN) || !events_.empty())) WatchEvents();
    if (first != fds) {
      MaybeSaveState(false);
      continue;
    }
    bool hungUp = (fds[0].revents & (POLLHUP | POLLERR)) != 0;
    if ((fds[0].revents & POLLIN) && ReadLine()) {
      attached_ = true;
      continue;
    }
    if (hungUp) {
      if (watchFd_ >= 0) {
        idle_ = holders_ == 0;
        // Events lost to an overflowing queue: do not spin on the hang-up meanwhile.
        if (!idle_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      } else {
        // No watch: the hang-up on the master is all there is to go by.
        if (attached_) HangUp();
        attached_ = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    } else if (r == 0) {
      attached_ = true;
    }
    MaybeSaveState(false);
  }
}

void Simulator::Process(const uint8_t* bytes, size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  Journal& journal = model_->journal;
  // The bytes of one read were queued together: on the line each follows the one before without a
  // gap, so arrival times count on from the line clock, and a late wake-up of this thread does not
  // stretch the line.
  inputClock_ = std::max(inputClock_, Clock::now());
  for (size_t i = 0; i < count && !stopping_; ++i) {
    uint8_t byte = bytes[i];
    ++journal.bytesIn;
    double byteMs = ByteMs();
    journal.lineMs += byteMs;
    if (config_.timing.baudPacing) {
      // The byte cannot have arrived before the line carried it.
      inputClock_ += Ms(byteMs);
      std::this_thread::sleep_until(inputClock_);
    }
    if (journal.linkCut) continue;
    if (Listed(config_.faults.dropIn, journal.bytesIn)) {
      journal.Fault("drop-in byte " + std::to_string(journal.bytesIn));
      continue;
    }
    if (Listed(config_.faults.garbleIn, journal.bytesIn)) {
      journal.Fault("garble-in byte " + std::to_string(journal.bytesIn));
      byte ^= 0x01;
    }
    model_->device.Feed(byte, *this);
  }
  lastActivity_ = Clock::now();
}

void Simulator::Deliver(const std::string& bytes, double deviceMs, double lateMs) {
  Journal& journal = model_->journal;
  if (journal.linkCut) return;
  journal.deviceMs += deviceMs;
  // The device starts on a command when its last byte has arrived: on a paced line that is the line
  // clock, so this thread waking late does not add to the device's time.
  Clock::time_point ready = Clock::now();
  if (config_.timing.baudPacing) ready = std::min(ready, inputClock_);
  if (config_.timing.deviceTimes) ready += Ms(deviceMs);
  if (config_.faults.slowAnswerMs) ready += Ms(config_.faults.slowAnswerMs);
  // Held back on the device's side: the bytes that come in meanwhile wait their turn.
  if (lateMs > 0) ready += Ms(lateMs);
  SleepUntil(ready);
  // The host that asked has closed the port meanwhile (DTR dropped): the answer goes nowhere.
  if (discardOutput_ || SessionEnded()) {
    journal.Fault("answer lost: the host closed the port");
    return;
  }
  // As on input: the answer's bytes leave back to back from when the line is free.
  outputClock_ = std::max(outputClock_, ready);
  for (char c : bytes) {
    uint8_t byte = static_cast<uint8_t>(c);
    ++journal.bytesOut;
    double byteMs = ByteMs();
    journal.lineMs += byteMs;
    if (config_.timing.baudPacing) {
      outputClock_ += Ms(byteMs);
      std::this_thread::sleep_until(outputClock_);
    }
    if (Listed(config_.faults.dropOut, journal.bytesOut)) {
      journal.Fault("drop-out byte " + std::to_string(journal.bytesOut));
      continue;
    }
    if (Listed(config_.faults.garbleOut, journal.bytesOut)) {
      journal.Fault("garble-out byte " + std::to_string(journal.bytesOut));
      byte ^= 0x01;
    }
    WriteByte(byte);
  }
}

void Simulator::WriteByte(uint8_t byte) {
  // A host that stops reading must not hang the simulator: give up on the byte after a second.
  auto deadline = Clock::now() + std::chrono::seconds(1);
  while (!stopping_) {
    ssize_t n = ::write(pty_.fd(), &byte, 1);
    if (n == 1) return;
    if (n < 0 && errno != EAGAIN && errno != EINTR) return;  // no host: the byte is lost on the line
    if (Clock::now() > deadline) return;
    pollfd p{pty_.fd(), POLLOUT, 0};
    ::poll(&p, 1, 20);
  }
}

}  // namespace corvsim
