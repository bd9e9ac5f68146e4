// The sensor's bootstrap loader. Waiting, it answers a lone carriage return with "$" and "P" with
// "#"; connected, it takes checked frames: X erases a segment, @ sets the write address, W writes
// hex words (high byte first in the text, stored low byte first) and advances, V installs the 16
// vectors and restarts the sensor into its application. The top segment (vectors and the code just
// below them) is gathered in a buffer and written as a whole by V, so the loader's own reset path
// is never left without vectors. Like the receiver of a real loader it drops a frame whose bytes
// stop coming for longer than the frame gap, so a host cut off in the middle of a frame does not
// leave the next host's first carriage return ending a stale frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FaultPlan.h"
#include "Flash.h"
#include "Journal.h"
#include "LoaderFrame.h"
#include "SimConfig.h"
#include "Wire.h"

namespace corvsim {

class Loader {
 public:
  static constexpr size_t kMaxFrame = 600;

  Loader(Flash& flash, Journal& journal, FaultPlan& faults, const TimingConfig& timing);

  LoaderState state() const { return state_; }
  void SetState(LoaderState state);
  // The sensor starts its loader: waiting for a connection, top-segment buffer empty.
  void Start();

  // One byte from the line (passed through by the communication device).
  void Feed(uint8_t byte, Wire& wire);

  // Called when info memory is erased, and after V when the sensor restarts.
  std::function<void()> onInfoErased;
  std::function<void()> onRestart;
  // The loader's clock (the line's real time; tests may set their own).
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };

  // Persisted with the state file.
  uint32_t writeAddress() const { return address_; }
  void setWriteAddress(uint32_t address) { address_ = address; }
  const std::vector<uint8_t>& topBuffer() const { return top_; }
  void setTopBuffer(const std::vector<uint8_t>& bytes);

 private:
  // Drops a frame left incomplete for longer than the frame gap.
  void ForgetStaleFrame(std::chrono::steady_clock::time_point at);
  void Frame(Wire& wire);
  void Erase(const LoaderFrame& frame, Wire& wire);
  void SetAddress(const LoaderFrame& frame, Wire& wire);
  void Write(const LoaderFrame& frame, Wire& wire);
  void Vectors(const LoaderFrame& frame, Wire& wire);
  static std::string Describe(const std::string& text);

  Flash& flash_;
  Journal& journal_;
  FaultPlan& faults_;
  const TimingConfig& timing_;
  LoaderState state_ = LoaderState::Off;
  std::string buffer_;
  bool overflow_ = false;
  std::chrono::steady_clock::time_point lastByte_{};  // when the frame's latest byte came
  uint32_t address_ = 0;
  std::vector<uint8_t> top_;  // 0xFE00..0xFFFF as it will be written by V
};

}  // namespace corvsim
