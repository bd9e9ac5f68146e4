/*
 * Decides which requested faults from FaultConfig fire. Command faults match a prefix of the
 * command, are tried in list order, and each keeps a hit count with an optional limit. Frame
 * refusals match the frame number and keep no count. Each fault that fires is written to the
 * journal.
 */
#include "FaultPlan.h"

#include <algorithm>

namespace corvsim {

const char* FaultKindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::NoAnswer: return "no-answer";
    case FaultKind::ErrorAnswer: return "error-answer";
    case FaultKind::Misapply: return "misapply";
    case FaultKind::LateAnswer: return "late-answer";
    case FaultKind::RepeatAnswer: return "repeat-answer";
  }
  return "fault";
}

CommandFault* FaultPlan::Take(FaultKind kind, const std::string& role, const std::string& command) {
  for (CommandFault& fault : faults_.commands) {
    // An empty match never fires, and the first fault in list order whose match begins the command
    // wins; for example "get" takes "get -ver".
    if (fault.kind != kind || fault.match.empty()) continue;
    if (command.compare(0, fault.match.size(), fault.match) != 0) continue;
    // A times value of 0 means no limit on hits.
    if (fault.times != 0 && fault.hits >= fault.times) continue;
    ++fault.hits;
    journal_.Fault(std::string(FaultKindName(kind)) + " " + role + " " + command.substr(0, 40));
    return &fault;
  }
  return nullptr;
}

bool FaultPlan::Hits(FaultKind kind, const std::string& role, const std::string& command) {
  return Take(kind, role, command) != nullptr;
}

uint32_t FaultPlan::LateBy(const std::string& role, const std::string& command) {
  const CommandFault* fault = Take(FaultKind::LateAnswer, role, command);
  // A late-answer fault whose delayMs is 0 still counts a hit but holds nothing back.
  return fault != nullptr ? fault->delayMs : 0;
}

bool FaultPlan::RefusesFrame(uint64_t number) {
  const auto& list = faults_.refuseFrames;
  // A listed frame number fires on every call and is journalled each time.
  if (std::find(list.begin(), list.end(), number) == list.end()) return false;
  journal_.Fault("refuse-frame " + std::to_string(number));
  return true;
}

}  // namespace corvsim
