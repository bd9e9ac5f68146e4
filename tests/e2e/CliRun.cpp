/*
 * Spawns corvbsl-cli through SpawnCli with its standard output and standard error sent into two
 * pipes, then drains both pipes with poll until each reaches end of file, so a child that fills
 * one pipe is never blocked while the parent waits on the other. Only after both are closed does
 * it reap the child and record its exit status. MakeTempFolder makes each folder name distinct by
 * process id and a counter shared by all calls.
 */
#include "CliRun.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "CliLaunch.h"

namespace fs = std::filesystem;

std::string MakeTempFolder(const std::string& stem) {
  static std::atomic<int> counter{0};
  const fs::path path = fs::path(testing::TempDir()) / (stem + "_" + std::to_string(getpid()) + "_" +
                                                        std::to_string(counter++));
  fs::remove_all(path);
  fs::create_directories(path);
  return path.string();
}

CliResult RunCli(const std::vector<std::string>& args, const std::string& dataHome,
                 const std::vector<std::string>& extraEnv) {
  return RunCli(args, dataHome, extraEnv, CliWatch{});
}

CliResult RunCli(const std::vector<std::string>& args, const std::string& dataHome,
                 const std::vector<std::string>& extraEnv, const CliWatch& watch) {
  CliResult result;
  int outPipe[2], errPipe[2];
  // If a pipe cannot be made, the result keeps its defaults: exit status -1 and no text.
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return result;

  CliLaunch launch;
  launch.program = CliProgramPath();
  launch.args = args;
  launch.dataHome = dataHome;
  launch.extraEnv = extraEnv;
  launch.outFd = outPipe[1];
  launch.errFd = errPipe[1];
  launch.closeInChild = {outPipe[0], errPipe[0]};
  const pid_t pid = SpawnCli(launch);
  // The parent must drop its copies of the write ends, or read would never return 0 after the
  // child exits and the loop below would not end.
  close(outPipe[1]);
  close(errPipe[1]);
  if (pid < 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    result.err = "cannot start " + launch.program;
    return result;
  }

  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
        if (watch.onOutput) watch.onOutput(pid, result);
        // Closing the read end early leaves the child writing into a pipe nobody reads, as with a
        // pipeline cut short by head -1; the child is still waited for below.
        if (i == 0 && watch.closeOutAfterFirstRead) {
          close(fds[i].fd);
          fds[i].fd = -1;
          --open;
        }
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal leaves exitStatus at -1.
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  return result;
}
