// Which programs have a device node open, found as fuser finds them: every process's open
// descriptors under /proc that lead to the same device number. A program that opened a port without
// taking its lock (screen, cat, minicom) is seen this way only.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct PortHolder {
  pid_t pid = 0;
  std::string program;  // the process's command name (/proc/<pid>/comm)
};

// The processes other than this one that hold the device node at `path` open. `procRoot` is "/proc"
// on the live system. Processes whose descriptors cannot be read (another user's) are not seen.
std::vector<PortHolder> ProcessesHoldingDevice(const std::string& path, const std::string& procRoot = "/proc");

// "screen (pid 4711)", several joined with ", ".
std::string PortHoldersText(const std::vector<PortHolder>& holders);
