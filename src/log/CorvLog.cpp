#include "log/CorvLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

bool IsKnownLevel(uint32_t level) {
  return level == kLogOff || level == kLogError || level == kLogMilestone || level == kLogProtocol ||
         level == kLogSerial;
}

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

const char* MonthName(int month) {
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return (month >= 0 && month < 12) ? kMonths[month] : "???";
}

// Formats printf-style arguments into a string of any length.
std::string FormatMessage(const char* format, va_list args) {
  if (format == nullptr) return std::string();
  va_list probe;
  va_copy(probe, args);
  int needed = std::vsnprintf(nullptr, 0, format, probe);
  va_end(probe);
  if (needed <= 0) return std::string();
  std::vector<char> text(static_cast<size_t>(needed) + 1);
  std::vsnprintf(text.data(), text.size(), format, args);
  return std::string(text.data(), static_cast<size_t>(needed));
}

enum class CutStart { kFailed, kNothingToCut, kPositioned };

// Puts `log` at the start of its last `count` bytes, past the partial line there so that the kept
// part begins with a whole line. A log shorter than that has nothing to cut.
CutStart SeekToCut(std::FILE* log, long count) {
  if (std::fseek(log, 0, SEEK_END) != 0) return CutStart::kFailed;
  const long size = std::ftell(log);
  if (size < 0) return CutStart::kFailed;
  if (size < count) return CutStart::kNothingToCut;
  if (std::fseek(log, size - count, SEEK_SET) != 0) return CutStart::kFailed;
  for (int c = std::fgetc(log); c != EOF && c != '\n'; c = std::fgetc(log)) {
  }
  return CutStart::kPositioned;
}

// Copies what follows `from`'s position, `count` bytes at most, into `to`. False on a read or
// write error.
bool CopyBytes(std::FILE* from, std::FILE* to, long count) {
  std::vector<char> chunk(65536);
  long left = count;
  while (left > 0) {
    size_t want = static_cast<size_t>(left) < chunk.size() ? static_cast<size_t>(left) : chunk.size();
    size_t got = std::fread(chunk.data(), 1, want, from);
    if (got == 0) break;
    if (std::fwrite(chunk.data(), 1, got, to) != got) return false;
    left -= static_cast<long>(got);
  }
  return !std::ferror(from);
}

}  // namespace

CorvLog::CorvLog(const char* fileName, uint32_t level)
    : fileName_((fileName != nullptr && fileName[0] != '\0') ? fileName : "error.txt"),
      level_(IsKnownLevel(level) ? level : kLogError),
      clock_(LocalNow) {}

bool CorvLog::SetLevel(uint32_t level) {
  if (!IsKnownLevel(level)) return false;
  level_ = level;
  return true;
}

void CorvLog::SetClock(Clock clock) { clock_ = clock ? std::move(clock) : Clock(LocalNow); }

int CorvLog::Print(uint32_t level, const char* source, const char* format, ...) {
  // Level 0 silences everything, including lines that claim level 0.
  if (level_ == kLogOff || level_ < level) return 0;

  // Format before opening so the file is held open as briefly as possible.
  va_list args;
  va_start(args, format);
  std::string message = FormatMessage(format, args);
  va_end(args);

  std::tm now = clock_();
  char stamp[96];
  int stampLength = std::snprintf(stamp, sizeof stamp, "%d %s %d %d:%02d:%02d", now.tm_mday,
                                  MonthName(now.tm_mon), now.tm_year + 1900, now.tm_hour,
                                  now.tm_min, now.tm_sec);
  if (stampLength < 0) return 0;
  if (echo_) echo_(std::string(source != nullptr ? source : "") + ": " + message);

  std::string line = std::string(stamp) + " - ";
  if (!tag_.empty()) line += "[" + tag_ + "] ";
  line += std::string(source != nullptr ? source : "") + ": " + message + "\r\n";
  // One line at a time: an update run and the window may log at once, and a cut of the log
  // (KeepTail) must not lose a line written meanwhile.
  std::lock_guard<std::mutex> lock(fileMutex_);

  // One write of the whole line to a file opened for appending: lines of other runs writing the
  // same log at the same time (a bench of ports, another program) never cut into it.
  const int fd = ::open(fileName_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return 0;
  ssize_t written = -1;
  do {
    written = ::write(fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  if (::close(fd) != 0 || written != static_cast<ssize_t>(line.size())) return 0;
  return static_cast<int>(written);
}

long CorvLog::GetSize() const {
  std::FILE* file = std::fopen(fileName_.c_str(), "rb");
  if (file == nullptr) return errno != 0 ? -errno : -1;
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  int error = errno;
  std::fclose(file);
  if (size < 0) return error != 0 ? -error : -1;
  return size;
}

bool CorvLog::KeepTail(long count) {
  if (count < 0) return false;
  // A line logged during the cut would be lost with the old file.
  std::lock_guard<std::mutex> lock(fileMutex_);
  std::FILE* log = std::fopen(fileName_.c_str(), "rb");
  if (log == nullptr) return false;
  const CutStart start = SeekToCut(log, count);
  if (start != CutStart::kPositioned) {
    std::fclose(log);
    return start == CutStart::kNothingToCut;
  }

  // A leftover temporary file from an interrupted cut is emptied, never appended to.
  std::string tempName = fileName_ + ".temp";
  std::FILE* temp = std::fopen(tempName.c_str(), "wb");
  if (temp == nullptr) {
    std::fclose(log);
    return false;
  }
  bool ok = CopyBytes(log, temp, count);
  std::fclose(log);
  if (std::fclose(temp) != 0) ok = false;

  // The log is replaced in one step only once the tail is safely written, so a failed cut never
  // loses the log.
  if (!ok || std::rename(tempName.c_str(), fileName_.c_str()) != 0) {
    std::remove(tempName.c_str());
    return false;
  }
  return true;
}
