// Replacing a file's whole content so that a crash, a full disk or a failing write leaves either the
// complete old file or the complete new one in its place, never a mixture or a truncated file.
#pragma once

#include <cstdint>
#include <string>

// Which step of a durable write failed.
enum class DurableStep { kNone, kOpen, kWrite, kSync, kRename, kSyncFolder };

// Name of a step for log lines ("open", "write", ...).
const char* DurableStepName(DurableStep step);

// Writes `content` to a temporary file in the folder of `path`, flushes it to disk, renames it over
// `path` and flushes the folder. 1 on success; otherwise the platform code of the C library error
// (corv::PlatformError), with
// `failed` (when given) naming the step. When any step up to the rename fails, the temporary file
// is removed and `path` is left as it was; a failing folder flush comes after the new file is in
// place.
[[nodiscard]] int32_t WriteFileDurably(const std::string& path, const std::string& content,
                         DurableStep* failed = nullptr);

// The folder part of a path ("." for a bare file name, "/" for a file in the root folder).
std::string FolderOf(const std::string& path);

// Writes all of `length` bytes to `fd`, going on after short writes and interruptions.
// 1 on success, else the platform code of the error.
[[nodiscard]] int32_t WriteAll(int fd, const char* data, size_t length);

// Flushes a folder's entries to disk. 1 on success (also where the file system cannot sync a
// folder), else the platform code of the error.
[[nodiscard]] int32_t SyncFolder(const std::string& folder);
