#include "FaultPlan.h"

#include <algorithm>

namespace corvsim {

bool FaultPlan::Hits(FaultKind kind, const std::string& role, const std::string& command) {
  for (CommandFault& fault : faults_.commands) {
    if (fault.kind != kind || fault.match.empty()) continue;
    if (command.compare(0, fault.match.size(), fault.match) != 0) continue;
    if (fault.times != 0 && fault.hits >= fault.times) continue;
    ++fault.hits;
    journal_.Fault(std::string(kind == FaultKind::NoAnswer     ? "no-answer "
                                 : kind == FaultKind::Misapply ? "misapply "
                                                               : "error-answer ") + role +
                   " " + command.substr(0, 40));
    return true;
  }
  return false;
}

bool FaultPlan::RefusesFrame(uint64_t number) {
  const auto& list = faults_.refuseFrames;
  if (std::find(list.begin(), list.end(), number) == list.end()) return false;
  journal_.Fault("refuse-frame " + std::to_string(number));
  return true;
}

}  // namespace corvsim
