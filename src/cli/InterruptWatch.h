// Ctrl-C, SIGTERM or a closed terminal (SIGHUP) during an update: the first asks the run to stop
// at its next safe point (before the sensor is touched the run ends leaving it as it was; an erase
// or write ends with "cancelled"; either way the port is given back and the next update finishes
// the sensor), the second ends the program at once. The signals are taken by a thread of their own, so
// no wait of the serial driver is ever interrupted.
#pragma once

#include <atomic>
#include <thread>

class InterruptWatch {
 public:
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // True once the user asked to stop.
  bool Requested() const { return requested_; }

 private:
  void Watch();

  std::atomic<bool> requested_{false};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};
