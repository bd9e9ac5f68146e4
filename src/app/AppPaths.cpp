/*
 * Works out the folders and file names where the updater keeps its log and settings.
 * ApplicationFolder prefers a per-user data folder, built from $XDG_DATA_HOME, $HOME or the
 * password database, and creates it. When that fails it falls back to the running program's
 * folder, then to the current folder. The settings helpers build names from a folder, a device
 * name and an optional tag. RunSettingsFilePath chooses between the tagged and the plain file by
 * checking which one exists on disk.
 */
#include "app/AppPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The per-user data folder; empty when neither the environment nor the password database names one.
std::string UserDataFolder() {
  // The base directory rules ask to ignore a relative $XDG_DATA_HOME.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  // A relative $HOME is ignored as well, and only then is the password database asked.
  std::string homeDir = (home != nullptr && home[0] == '/') ? home : "";
  if (homeDir.empty()) {
    const passwd* entry = getpwuid(getuid());
    if (entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') homeDir = entry->pw_dir;
  }
  if (homeDir.empty()) return {};
  return homeDir + "/.local/share";
}

}  // namespace

std::string ExecutableFolder() {
  std::error_code error;
  // /proc/self/exe is the running program's own path; without it, or when it has no parent, the
  // current folder is used, and "." when even that fails.
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (!error && exe.has_parent_path()) return exe.parent_path().string();
  const fs::path current = fs::current_path(error);
  return error ? std::string(".") : current.string();
}

std::string UserApplicationFolder() {
  const std::string base = UserDataFolder();
  return base.empty() ? std::string() : base + "/Corvane/CorvBSL";
}

std::string ApplicationFolder() {
  const std::string folder = UserApplicationFolder();
  if (!folder.empty()) {
    std::error_code error;
    fs::create_directories(folder, error);
    // create_directories reports no error for a folder that already exists. is_directory also
    // rejects a path that exists as a plain file, which then falls through to the program's
    // folder.
    if (!error && fs::is_directory(folder, error)) return folder;
  }
  return ExecutableFolder();
}

std::string ErrorFilePath(const std::string& folder, const std::string& caption) {
  return folder + "/" + caption + ".errors.txt";
}

std::string SettingsFilePath(const std::string& folder, const std::string& deviceName,
                             const std::string& tag) {
  if (tag.empty()) return folder + "/" + deviceName + ".settings.txt";
  return folder + "/" + deviceName + " (" + tag + ").settings.txt";
}

std::string PortFileTag(const std::string& port) {
  std::string trimmed = port;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  std::string name = fs::path(trimmed).filename().string();
  // The tag stands inside a file name: no folder separators, no hidden or parent names.
  for (char& c : name) {
    if (c == '/' || c == '\0') c = '_';
  }
  // Empty, "." and ".." all become "port"; for example "/" yields an empty filename and so the tag
  // "port".
  if (name.empty() || name == "." || name == "..") name = "port";
  return name;
}

std::string RunSettingsFilePath(const std::string& folder, const std::string& deviceName,
                                const std::string& port, const std::string& tag) {
  if (!tag.empty()) return SettingsFilePath(folder, deviceName, tag);
  if (!port.empty()) {
    const std::string portFile = SettingsFilePath(folder, deviceName, PortFileTag(port));
    std::error_code error;
    // An error from exists counts as "not there", so the plain file is used.
    if (fs::exists(portFile, error)) return portFile;
  }
  return SettingsFilePath(folder, deviceName);
}
