/*
 * Finds the processes that hold a character device open by walking each numeric entry under
 * procRoot and stat-ing every descriptor link in its fd folder. Each link's device number is
 * compared with the node's, and the matches are then formatted for display. Only process folders
 * this program may read are searched.
 */
#include "serial/PortHolders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>

namespace {

bool AllDigits(const char* text) {
  // Empty text is no number, and names such as . and .. fail the digit test, so only process and
  // descriptor entries pass.
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
  }
  return true;
}

std::string CommandName(const std::string& procRoot, const std::string& pid) {
  std::ifstream in(procRoot + "/" + pid + "/comm");
  std::string name;
  std::getline(in, name);
  // An unreadable or empty comm file falls back to the pid, giving for example pid 42.
  return name.empty() ? "pid " + pid : name;
}

bool HoldsDevice(const std::string& fdFolder, dev_t device) {
  DIR* dir = opendir(fdFolder.c_str());
  if (dir == nullptr) return false;
  bool holds = false;
  while (const dirent* entry = readdir(dir)) {
    if (!AllDigits(entry->d_name)) continue;
    struct stat info {};
    // stat follows the descriptor's link to what it has open.
    if (stat((fdFolder + "/" + entry->d_name).c_str(), &info) == 0 && S_ISCHR(info.st_mode) &&
        info.st_rdev == device) {
      holds = true;
      break;
    }
  }
  closedir(dir);
  return holds;
}

}  // namespace

std::vector<PortHolder> ProcessesHoldingDevice(const std::string& path, const std::string& procRoot) {
  std::vector<PortHolder> holders;
  struct stat node {};
  // A path that is missing or is no character device has no device number to match, so the list
  // stays empty.
  if (stat(path.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return holders;
  DIR* proc = opendir(procRoot.c_str());
  if (proc == nullptr) return holders;
  const std::string self = std::to_string(getpid());
  while (const dirent* entry = readdir(proc)) {
    // This process is skipped, so a port it opened itself is not listed as held by another
    // program.
    if (!AllDigits(entry->d_name) || self == entry->d_name) continue;
    if (!HoldsDevice(procRoot + "/" + entry->d_name + "/fd", node.st_rdev)) continue;
    holders.push_back({static_cast<pid_t>(std::atol(entry->d_name)), CommandName(procRoot, entry->d_name)});
  }
  closedir(proc);
  return holders;
}

std::string PortHoldersText(const std::vector<PortHolder>& holders) {
  std::string text;
  for (const PortHolder& holder : holders) {
    if (!text.empty()) text += ", ";
    // Two holders give screen (pid 7), cat (pid 9).
    text += holder.program + " (pid " + std::to_string(holder.pid) + ")";
  }
  return text;
}
