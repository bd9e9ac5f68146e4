// A serial line with faults, between the updater and the simulated communication device: the
// updater opens this line's pseudo-terminal, the line opens the simulator's, and bytes pass both
// ways until a fault is armed and its trigger comes by in what the updater sends.
//
// A host closing its end is passed on (the line closes its side of the simulator), so the device
// still sees DTR drop when the updater exits or dies.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum class LineFault {
  kNone,
  kNoAnswer,  // the answers to the trigger command (and to every repeat of it) are lost
  kGarbled,   // ... arrive with the lowest bit of every byte flipped
  kError,     // ... are replaced by the device's error answer
  kCut,       // from the trigger on nothing passes, either way, until the updater lets go
  kKill,      // the updater is killed (SIGKILL) when the trigger comes; the answer is lost
};

struct LineTrigger {
  std::string after;     // the trigger counts only once this text has been sent (empty: at once)
  std::string text;      // the command text (as sent) that triggers
  int occurrence = 1;    // the how-many-th `text` after `after`
};

class FaultLine {
 public:
  explicit FaultLine(std::string devicePath);
  ~FaultLine();
  FaultLine(const FaultLine&) = delete;
  FaultLine& operator=(const FaultLine&) = delete;

  // Opens the pseudo-terminal and starts passing bytes. False with a message on failure.
  bool Start(std::string* error);
  void Stop();
  // The port for the updater.
  const std::string& PortPath() const { return portPath_; }

  // Arms a fault for the next connection of the updater; `errorAnswer` is what kError sends,
  // `onKill` is called (on the line's thread) for kKill.
  void Arm(LineFault fault, const LineTrigger& trigger, const std::string& errorAnswer,
           std::function<void()> onKill);
  void Disarm();
  // Whether the armed fault's trigger came by.
  bool Fired() const { return fired_; }

 private:
  void Run();
  void FromHost(const char* bytes, size_t count);
  void FromDevice(char* bytes, size_t count);
  void OpenDevice();
  void CloseDevice();

  std::string devicePath_;
  std::string portPath_;
  int master_ = -1;
  int device_ = -1;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> fired_{false};

  std::mutex mutex_;
  LineFault fault_ = LineFault::kNone;
  LineTrigger trigger_;
  std::string errorAnswer_;
  std::function<void()> onKill_;
  // Matching state of the current connection.
  std::string sent_;             // what the host sent since the connection opened (tail only)
  bool afterSeen_ = false;
  int count_ = 0;
  bool awaitingCommandEnd_ = false;  // triggered; the answer window opens at the command's end
  bool answerWindow_ = false;        // device bytes are hit until the host sends again
  bool cut_ = false;
  bool connected_ = false;
};
