// A small scripted far end on a pseudo-terminal. The code under test opens SlavePath() as its
// port; the test reads what the host wrote and writes answers on the master side, by hand or from a
// script of expect/answer steps that runs on its own thread.
//
// The peer never holds the slave open, so the host's exclusive open works and the host's close
// shows on the master as a hang-up, as DTR dropping would on a real line.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class PtyPeer {
 public:
  struct Step {
    std::string expect;    // wait until the host has written this (empty: do not wait)
    std::string answer;    // then write this (may be empty)
    uint32_t delayMs = 0;  // pause between the match and the answer
  };

  PtyPeer();
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  bool Ok() const { return master_ >= 0; }
  const std::string& SlavePath() const { return slavePath_; }
  int MasterFd() const { return master_; }

  // Writes bytes towards the host; false when the master is closed or the write fails.
  bool Write(std::string_view bytes);

  // Waits until the host has written `needle` (or, with an empty needle, anything), at most
  // `timeoutMs`, and returns everything read up to the end of the match (or all that came).
  // The rest stays pending for the next call.
  std::string ReadUntil(std::string_view needle, uint32_t timeoutMs);
  // Collects what the host writes during `ms`.
  std::string ReadFor(uint32_t ms);

  // Runs the steps on a thread; each expectation waits at most `stepTimeoutMs`. The limit only
  // ends a script whose host never sends; a loaded machine can stretch the host's own waits far.
  void Run(std::vector<Step> steps, uint32_t stepTimeoutMs = 30000);
  // Waits for the script to end; true when every expectation was met.
  bool Finish();
  // What went wrong in the script, empty when nothing did.
  std::string Error() const;

  // Everything the host has written since the start (by hand or script).
  std::string Received() const;

  // Closes the master: the host sees the line drop.
  void Hangup();

 private:
  // Reads whatever the master has within `waitMs`; appends it to the pending and received text.
  void Pump(uint32_t waitMs);
  void RunSteps(std::vector<Step> steps, uint32_t stepTimeoutMs);

  int master_ = -1;
  std::string slavePath_;
  mutable std::mutex mutex_;
  std::string pending_;   // read but not yet consumed by a match
  std::string received_;  // everything read
  std::string error_;
  std::thread script_;
  std::atomic<bool> stop_{false};
};
