// The diagnostics log: one text line per event, the file opened, appended to and closed for every
// line so it can be read or copied at any time and survives a crash.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>

// Log levels used by the callers.
inline constexpr uint32_t kLogOff = 0;
inline constexpr uint32_t kLogError = 1;
inline constexpr uint32_t kLogMilestone = 10;
inline constexpr uint32_t kLogProtocol = 30;
inline constexpr uint32_t kLogSerial = 40;

class CorvLog {
 public:
  // Supplies the local time for the line stamp; replaceable so tests can fix the time.
  using Clock = std::function<std::tm()>;

  // A null or empty name means "error.txt" in the current directory. A level other than
  // 0, 1, 10, 30 or 40 becomes 1.
  explicit CorvLog(const char* fileName = nullptr, uint32_t level = kLogError);

  bool SetLevel(uint32_t level);
  uint32_t Level() const { return level_; }
  const std::string& FileName() const { return fileName_; }

  // Returns the number of characters written, 0 when filtered out or the file cannot be opened.
  int Print(uint32_t level, const char* source, const char* format, ...)
      __attribute__((format(printf, 4, 5)));

  // File size in bytes, or the negated errno when the file cannot be opened.
  long GetSize() const;

  // Cuts the file to at most its last `count` bytes, starting at a line boundary.
  bool KeepTail(long count);

  void SetClock(Clock clock);
  // Receives every line that passes the level, without its time stamp ("source: message"), as it is
  // written; for a front end that shows the log as it grows.
  using Echo = std::function<void(const std::string& line)>;
  void SetEcho(Echo echo) { echo_ = std::move(echo); }

  // A tag put in front of every line's source ("[ttyUSB3] CorvSerial"), so that the lines of
  // several runs sharing one file (a bench of ports) can be told apart. Empty: no tag.
  void SetTag(const std::string& tag) { tag_ = tag; }

 private:
  std::string fileName_;
  std::string tag_;
  uint32_t level_;
  Clock clock_;
  Echo echo_;
  std::mutex fileMutex_;  // Print and KeepTail may come from two threads (window and update run)
};

// Logs through a pointer that may be null (a context without a log logs nothing).
#define CORV_LOG(logPtr, level, source, ...)                         \
  do {                                                                \
    if ((logPtr) != nullptr) (logPtr)->Print((level), (source), __VA_ARGS__); \
  } while (0)
