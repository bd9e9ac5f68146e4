// Decides which requested faults fire. Command faults are matched by the start of the command and
// count down their hits; frame refusals are matched by the frame's number.
#pragma once

#include <string>

#include "Journal.h"
#include "SimConfig.h"

namespace corvsim {

class FaultPlan {
 public:
  FaultPlan(FaultConfig& faults, Journal& journal) : faults_(faults), journal_(journal) {}

  // The fault of `kind` that takes this command, if any (its hit is counted and journalled).
  bool Hits(FaultKind kind, const std::string& role, const std::string& command);
  // How long the answer to this command is held back (0: not at all); counts as a hit.
  uint32_t LateBy(const std::string& role, const std::string& command);
  // Whether loader frame number `number` (from 1) is to be refused.
  bool RefusesFrame(uint64_t number);

  const FaultConfig& config() const { return faults_; }

 private:
  CommandFault* Take(FaultKind kind, const std::string& role, const std::string& command);

  FaultConfig& faults_;
  Journal& journal_;
};

}  // namespace corvsim
