/*
 * Runs the command-line program as a child process, with its standard output and error captured in
 * one temporary file. Run waits for the child and turns its wait status into a CliOutcome. While a
 * run is under way its pid is kept in pid_, so Kill and Signal, called from another thread, reach
 * that child; before and after a run, they do nothing.
 */
#include "CliProcess.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "FileText.h"

CliOutcome CliProcess::Run(const std::vector<std::string>& args, const std::string& dataHome,
                           const std::vector<std::string>& extraEnv, uint64_t fileSizeLimit) {
  CliOutcome outcome;
  char outPath[] = "/tmp/corvcli-out-XXXXXX";
  const int outFd = mkstemp(outPath);
  if (outFd < 0) return outcome;
  CliLaunch launch;
  launch.program = program_.empty() ? CliProgramPath() : program_;
  launch.args = args;
  launch.dataHome = dataHome;
  launch.extraEnv = extraEnv;
  launch.outFd = outFd;
  launch.errFd = outFd;
  pid_t pid = -1;
  // The child takes the limit and the ignored signal from this process at the spawn.
  static std::mutex spawnLock;
  {
    std::lock_guard<std::mutex> lock(spawnLock);
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    struct sigaction oldAction{};
    if (fileSizeLimit > 0) {
      rlimit limited = before;
      limited.rlim_cur = fileSizeLimit;
      setrlimit(RLIMIT_FSIZE, &limited);
      struct sigaction ignore{};
      ignore.sa_handler = SIG_IGN;
      sigaction(SIGXFSZ, &ignore, &oldAction);
    }
    pid = SpawnCli(launch);
    if (fileSizeLimit > 0) {
      setrlimit(RLIMIT_FSIZE, &before);
      sigaction(SIGXFSZ, &oldAction, nullptr);
    }
  }
  close(outFd);
  if (pid > 0) {
    pid_ = pid;
    int status = 0;
    // Waits again whenever a signal interrupts waitpid.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Cleared before the status is read, so a late Kill cannot reach a reused pid.
    pid_ = -1;
    if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
    outcome.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  outcome.output = pid > 0 ? ReadWholeFile(outPath) : "cannot start " + launch.program;
  unlink(outPath);
  return outcome;
}

void CliProcess::Kill() { Signal(SIGKILL); }

void CliProcess::Signal(int signal) {
  const pid_t pid = pid_;
  if (pid > 0) kill(pid, signal);
}
