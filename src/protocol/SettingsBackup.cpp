// Backup copies of settings files: never overwritten, flushed to disk like the file itself.
#include "protocol/SettingsBackup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/CorvCodes.h"
#include "common/DurableWrite.h"

namespace {

// Longest sanitised serial number kept in a copy's name; two serials alike in their first 32
// characters share a stem and differ only by time stamp and numeric suffix.
constexpr size_t kMaxNamePart = 32;
// Bounds the search for a free name: the first copy in a second takes the plain name, later ones
// "-2" up to "-1000", after which WriteSettingsBackup returns EEXIST.
constexpr int kMaxCopiesPerSecond = 1000;

// '/' is never kept, so a sanitised part cannot add a path component; every other byte, including
// non-ASCII ones, becomes '_'.
bool FileNameSafe(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
         c == '_' || c == '.';
}

// A serial number comes from the sensor: keep it readable but never let it name another folder
// ("/", "..") or a hidden file.
std::string SanitisedPart(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (out.size() >= kMaxNamePart) break;
    out += FileNameSafe(c) ? c : '_';
  }
  // Replacing only the first character is enough: serial "../x" becomes ".._x" in the loop, then
  // "_._x", neither hidden nor a parent folder.
  if (!out.empty() && out[0] == '.') out[0] = '_';
  return out;
}

}  // namespace

std::string SettingsBackupName(const char* serialNumber, char address, const std::tm& when) {
  std::string who = SanitisedPart(serialNumber != nullptr ? serialNumber : "");
  // Every input character maps to one output character, so this is empty only for a null or empty
  // serial. Address 'A' gives "address-A"; address '?' gives its code, "address-63".
  if (who.empty()) {
    const bool plain = (address >= '0' && address <= '9') || (address >= 'A' && address <= 'Z') ||
                       (address >= 'a' && address <= 'z');
    who = plain ? std::string("address-") + address
                : "address-" + std::to_string(static_cast<unsigned char>(address));
  }
  // With a four-digit year the stamp is 15 characters; snprintf truncates rather than overflows
  // for out-of-range fields.
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", when.tm_year + 1900,
                when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
  return who + "-" + stamp + ".settings.txt";
}

std::string SettingsBackupFolder(const std::string& settingsPath) {
  const std::string folder = FolderOf(settingsPath);
  // Avoids "//backups" when the settings file sits in the root folder.
  return folder == "/" ? "/backups" : folder + "/backups";
}

int32_t WriteSettingsBackup(const std::string& settingsPath, const std::string& content,
                            const char* serialNumber, char address, std::string* written) {
  const std::string folder = SettingsBackupFolder(settingsPath);
  // An existing folder is accepted; a new one gets 0777 narrowed by the process umask.
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return corv::PlatformError(errno);

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string name = SettingsBackupName(serialNumber, address, local);
  // Numbered copies put "-N" between this stem and ".settings.txt".
  const std::string stem = name.substr(0, name.size() - std::string(".settings.txt").size());

  // O_EXCL makes create-if-absent one atomic step, so two writers cannot claim the same name.
  for (int copy = 1; copy <= kMaxCopiesPerSecond; ++copy) {
    const std::string path = folder + "/" +
                             (copy == 1 ? name : stem + "-" + std::to_string(copy) + ".settings.txt");
    // O_EXCL: an existing copy is never touched.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return corv::PlatformError(errno);
    }
    int32_t result = WriteAll(fd, content.data(), content.size());
    // fsync runs only after a full write, and a failing close also counts, since write errors may
    // first surface there.
    if (result > 0 && ::fsync(fd) != 0) result = corv::PlatformError(errno);
    if (::close(fd) != 0 && result > 0) result = corv::PlatformError(errno);
    if (result < 0) {
      // A partial copy is worse than none: it could be mistaken for a good one.
      ::unlink(path.c_str());
      return result;
    }
    // Makes the new directory entry durable; on failure the complete copy stays on disk but an
    // error is returned.
    result = SyncFolder(folder);
    if (result < 0) return result;
    if (written != nullptr) *written = path;
    return 1;
  }
  return corv::PlatformError(EEXIST);
}
