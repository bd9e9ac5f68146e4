// The way out to the host: the devices hand their answers here.
#pragma once

#include <string>

namespace corvsim {

class Wire {
 public:
  virtual ~Wire() = default;
  // Sends `bytes` after `deviceMs` of modelled device work (the work that produced the answer).
  virtual void Send(const std::string& bytes, double deviceMs) = 0;
  // As Send, but the answer leaves only `lateMs` of real time later, whatever the timing options.
  // The line keeps its order: what the devices answer meanwhile follows the late answer.
  virtual void SendLate(const std::string& bytes, double deviceMs, double lateMs) {
    (void)lateMs;
    Send(bytes, deviceMs);
  }
};

}  // namespace corvsim
