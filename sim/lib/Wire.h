// The way out to the host: the devices hand their answers here.
#pragma once

#include <string>

namespace corvsim {

class Wire {
 public:
  virtual ~Wire() = default;
  // Sends `bytes` after `deviceMs` of modelled device work (the work that produced the answer).
  virtual void Send(const std::string& bytes, double deviceMs) = 0;
};

}  // namespace corvsim
