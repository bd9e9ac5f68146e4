// A serial line with faults, between the updater and the simulated communication device: the
// updater opens this line's pseudo-terminal, the line opens the simulator's, and bytes pass both
// ways until a fault is armed and its trigger comes by: a command text in what the updater sends,
// the updater's n-th byte, or a moment after the updater's first byte.
//
// A host closing its end is passed on (the line closes its side of the simulator), so the device
// still sees DTR drop when the updater exits or dies.
#pragma once

#include <atomic>
#include <chrono>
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
  kLate,      // ... arrive, whole, `lateMs` after their first byte: past the updater's wait
  kRepeated,  // ... pass, and come once more when the answer has gone quiet
  kSignal,    // `onKill` is called when the trigger comes (to signal the updater); bytes pass
};

struct LineTrigger {
  std::string after;     // the trigger counts only once this text has been sent (empty: at once)
  std::string text;      // the command text (as sent) that triggers
  int occurrence = 1;    // the how-many-th `text` after `after`
  // A moment instead of a text: the host's byte number `atByte` (from 1), or `atMs` milliseconds
  // after the host's first byte, both counted over every connection since Arm. A moment strikes
  // once; an answer fault then takes the answer to the command that byte belongs to (or that is
  // under way at that time). `after` and `text` are not used then.
  uint64_t atByte = 0;   // 0: not a byte trigger
  int64_t atMs = -1;     // below 0: not a time trigger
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
  // `onKill` is called (on the line's thread) for kKill and kSignal, `lateMs` is kLate's delay.
  void Arm(LineFault fault, const LineTrigger& trigger, const std::string& errorAnswer,
           std::function<void()> onKill, uint32_t lateMs = 2500);
  void Disarm();
  // Whether the armed fault's trigger came by.
  bool Fired() const { return fired_; }
  // Where it struck: the host's byte number, the time since its first byte and the text it had
  // just sent (escaped); empty before it fired.
  std::string FiredWhere() const;
  // How many bytes the host sent since Arm.
  uint64_t HostBytes() const { return hostBytes_; }

 private:
  void Run();
  void FromHost(const char* bytes, size_t count);
  void FromDevice(char* bytes, size_t count);
  void OpenDevice();
  void CloseDevice();
  // Whether a moment trigger comes with this host byte (or, for `byte` 0, with the clock).
  bool MomentDue(bool byteArrived);
  void NoteFired();
  // Writes the held answers whose time has come.
  void FlushDue();

  // How long an answer must be quiet before kRepeated sends it again.
  static constexpr int kRepeatQuietMs = 40;
  // Device bytes held back (kLate) or kept to be sent again (kRepeated).
  struct Held {
    std::chrono::steady_clock::time_point due;
    std::string bytes;
    bool open = true;    // still collecting the answer
    bool slide = false;  // `due` moves with every byte (kRepeated: sent once the answer is quiet)
  };

  std::string devicePath_;
  std::string portPath_;
  int master_ = -1;
  int device_ = -1;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> fired_{false};

  mutable std::mutex mutex_;
  LineFault fault_ = LineFault::kNone;
  LineTrigger trigger_;
  std::string errorAnswer_;
  std::function<void()> onKill_;
  uint32_t lateMs_ = 2500;
  bool momentTaken_ = false;         // a moment trigger strikes once per Arm
  std::atomic<uint64_t> hostBytes_{0};
  bool clockStarted_ = false;
  char lastHostByte_ = 0;
  std::chrono::steady_clock::time_point firstByte_;
  std::string firedWhere_;
  std::vector<Held> held_;
  // Matching state of the current connection.
  std::string sent_;             // what the host sent since the connection opened (tail only)
  bool afterSeen_ = false;
  int count_ = 0;
  bool awaitingCommandEnd_ = false;  // triggered; the answer window opens at the command's end
  bool answerWindow_ = false;        // device bytes are hit until the host sends again
  bool cut_ = false;
  bool connected_ = false;
};
