// A port that another program opened without taking its lock is found through /proc, as fuser
// finds it, and the port list marks it busy with that program's name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "serial/CommPortEnum.h"
#include "serial/CommPortSources.h"
#include "serial/CorvSerial.h"
#include "serial/PortHolders.h"

namespace {

class Holder {
 public:
  // A child that opens `path` plainly (no lock, no exclusive mode) and sleeps.
  explicit Holder(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
      (void)!write(ready[1], fd >= 0 ? "y" : "n", 1);
      pause();
      _exit(0);
    }
    char answer = 'n';
    (void)!read(ready[0], &answer, 1);
    opened_ = answer == 'y';
    close(ready[0]);
    close(ready[1]);
  }
  ~Holder() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t Pid() const { return pid_; }
  bool Opened() const { return opened_; }

 private:
  pid_t pid_ = -1;
  bool opened_ = false;
};

struct Pty {
  Pty() {
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
      char name[64];
      if (ttyname_r(slave, name, sizeof name) == 0) path = name;
      close(slave);
    }
  }
  ~Pty() { close(master); }
  int master = -1;
  std::string path;
};

TEST(PortHolders, AProgramHoldingThePortWithoutItsLockIsNamed) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  EXPECT_TRUE(ProcessesHoldingDevice(pty.path).empty()) << "this process itself is never listed";

  Holder holder(pty.path);
  ASSERT_TRUE(holder.Opened());
  const std::vector<PortHolder> holders = ProcessesHoldingDevice(pty.path);
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0].pid, holder.Pid());
  EXPECT_EQ(PortHoldersText(holders), holders[0].program + " (pid " + std::to_string(holder.Pid()) + ")");

  // The list marks it busy and names the holder, though the lock is free.
  CommPortSources sources;
  sources.sysfsRoot = "/nonexistent";
  sources.extraPorts = pty.path;
  CorvSerial record;
  CommPortEntry entries[4];
  uint32_t count = 4;
  ASSERT_GE(CommPortEnumFrom(sources, record, entries, &count, false), 0);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(entries[0].busy, 1);
  EXPECT_EQ(entries[0].heldBy, PortHoldersText(holders));
  EXPECT_NE(std::string(entries[0].description).find("(busy)"), std::string::npos);
}

TEST(PortHolders, NodesThatAreNoTerminalAreNotPorts) {
  Pty pty;
  CommPortSources sources;
  sources.sysfsRoot = "/nonexistent";
  sources.extraPorts = "/dev/null:/dev/zero:" + pty.path;
  CorvSerial record;
  CommPortEntry entries[4];
  uint32_t count = 4;
  ASSERT_GE(CommPortEnumFrom(sources, record, entries, &count, false), 0);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(entries[0].portName, pty.path);
  EXPECT_EQ(entries[0].busy, 0);
  EXPECT_TRUE(ProcessesHoldingDevice("/nonexistent/tty").empty());
}

}  // namespace
