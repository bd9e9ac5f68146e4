// The device simulator: a communication device (NTB or DialMate) with an SDI-12 sensor and its
// bootstrap loader, answering on a pseudo-terminal from a thread of its own.
//
//   corvsim::SimConfig config;                 // defaults: NTB 1.23, HQ-3 sensor '0', version 388
//   config.faults.commands.push_back({corvsim::FaultKind::NoAnswer, "get -batt", 1});
//   corvsim::Simulator sim(config);
//   std::string error;
//   if (!sim.Start(&error)) ...;               // opens the pty, starts answering
//   DSOpen(port, sim.PortPath().c_str(), 9600); // talk to it like to a serial port
//   corvsim::SimReport report = sim.Report();  // settings, flash CRC, traffic, faults fired
//   sim.Stop();                                // also done by the destructor
//
// A host closing the port is a hang-up (DTR dropping): the communication device leaves its bridge
// and returns to command mode; the sensor's own state (its loader running, say) stays.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Model.h"
#include "Pty.h"
#include "Report.h"
#include "SimConfig.h"
#include "Wire.h"

namespace corvsim {

class Simulator : private Wire {
 public:
  explicit Simulator(SimConfig config = {});
  ~Simulator() override;
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Loads the state file (when configured and present), opens the pseudo-terminal, makes the
  // symlink (when configured) and starts answering. False with a message on any failure.
  bool Start(std::string* error = nullptr);
  // Stops answering, saves the state file, removes the symlink and closes the pseudo-terminal.
  // Safe to call more than once.
  void Stop();
  bool Running() const { return running_; }

  // The device end for the host ("/dev/pts/N"); empty before Start.
  std::string PortPath() const;

  SimReport Report() const;
  std::string ReportJson() const;
  // The flash as TI-Text (bytes that are not erased).
  std::string FlashTiText() const;
  // Writes the state file now (when one is configured). False with a message on failure.
  bool SaveState(std::string* error = nullptr);

  // Changes the configuration while running (faults, device answers, timing). The sensor's stored
  // settings and its flash are part of the model: change them through WithModel.
  void Update(const std::function<void(SimConfig&)>& change);
  // Runs `f` on the model under the simulator's lock.
  void WithModel(const std::function<void(Model&)>& f);
  // Brings back a link that was cut on request (cutAfterBlocks); clears that fault.
  void RestoreLink();

 private:
  void Run();
  // Handles the open and close events of the device end; the last close is a hang-up.
  void WatchEvents();
  // Reads waiting events into events_ without handling them.
  void CollectEvents();
  // Whether the events not yet handled end the present host's session.
  bool SessionEnded();
  void HangUp();
  // Reads what the master has; false when nothing was there.
  bool ReadLine();
  // Reads and handles exactly `count` bytes.
  void ReadOld(size_t count);
  void Process(const uint8_t* bytes, size_t count);
  void Send(const std::string& bytes, double deviceMs) override { Deliver(bytes, deviceMs, 0); }
  void SendLate(const std::string& bytes, double deviceMs, double lateMs) override {
    Deliver(bytes, deviceMs, lateMs);
  }
  // Sends an answer after the device's work, the requested slowness and `lateMs` held back.
  void Deliver(const std::string& bytes, double deviceMs, double lateMs);
  void WriteByte(uint8_t byte);
  void SleepUntil(std::chrono::steady_clock::time_point until);
  double ByteMs() const;
  void MaybeSaveState(bool force);

  SimConfig config_;
  std::unique_ptr<Model> model_;
  Pty pty_;
  mutable std::mutex mutex_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};
  int watchFd_ = -1;      // inotify on the device end: opens and closes by any process
  int holders_ = 0;       // how many have the device end open
  bool idle_ = true;      // nobody holds the device end: only wait for an open
  std::vector<uint32_t> events_;  // event masks read from the watch
  size_t eventsDone_ = 0;         // how many of them are handled
  bool discardOutput_ = false;    // answering input of a session that has ended
  bool attached_ = false; // without a watch: a host was seen since the last hang-up
  uint64_t savedVersion_ = 0;
  std::chrono::steady_clock::time_point lastActivity_;
  std::chrono::steady_clock::time_point inputClock_;   // when the last byte from the host arrived
  std::chrono::steady_clock::time_point outputClock_;  // when the last byte to the host left
  std::string stateError_;
};

}  // namespace corvsim
