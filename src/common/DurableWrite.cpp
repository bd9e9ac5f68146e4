// Temporary file, fsync, rename, fsync of the folder: the classic way to replace a file atomically.
#include "common/DurableWrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/CorvCodes.h"

namespace {

int32_t NegErrno() { return corv::PlatformError(errno); }

}  // namespace

const char* DurableStepName(DurableStep step) {
  switch (step) {
    case DurableStep::kNone: return "none";
    case DurableStep::kOpen: return "open";
    case DurableStep::kWrite: return "write";
    case DurableStep::kSync: return "sync";
    case DurableStep::kRename: return "rename";
    case DurableStep::kSyncFolder: return "sync folder";
  }
  return "unknown";
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int32_t WriteAll(int fd, const char* data, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(fd, data + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return NegErrno();
    }
    if (n == 0) return corv::PlatformError(EIO);
    done += static_cast<size_t>(n);
  }
  return 1;
}

int32_t SyncFolder(const std::string& folder) {
  const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return NegErrno();
  int32_t result = 1;
  if (::fsync(dfd) != 0 && errno != EINVAL && errno != ENOTSUP) result = NegErrno();
  ::close(dfd);
  return result;
}

int32_t WriteFileDurably(const std::string& path, const std::string& content, DurableStep* failed) {
  DurableStep step = DurableStep::kNone;
  int32_t result = 1;
  // Named per process: two programs never share a temporary file, and a leftover of a crashed run
  // with the same number is simply overwritten.
  const std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    result = NegErrno();
    step = DurableStep::kOpen;
  } else {
    result = WriteAll(fd, content.data(), content.size());
    if (result < 0) {
      step = DurableStep::kWrite;
    } else if (::fsync(fd) != 0) {
      result = NegErrno();
      step = DurableStep::kSync;
    }
    // close() reports delayed write errors of some file systems (network, FUSE).
    if (::close(fd) != 0 && result > 0) {
      result = NegErrno();
      step = DurableStep::kWrite;
    }
    if (result > 0 && ::rename(temp.c_str(), path.c_str()) != 0) {
      result = NegErrno();
      step = DurableStep::kRename;
    }
    if (result < 0) {
      ::unlink(temp.c_str());
    } else {
      result = SyncFolder(FolderOf(path));
      if (result < 0) step = DurableStep::kSyncFolder;
    }
  }
  if (failed != nullptr) *failed = step;
  return result;
}
