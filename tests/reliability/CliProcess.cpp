#include "CliProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

extern char** environ;

std::string CliProgramPath() {
  const char* dir = std::getenv("CORV_BINARY_DIR");
  return std::string(dir != nullptr ? dir : CORV_BINARY_DIR) + "/src/corvbsl-cli";
}

CliOutcome CliProcess::Run(const std::vector<std::string>& args, const std::string& dataHome,
                           const std::vector<std::string>& extraEnv, uint64_t fileSizeLimit) {
  CliOutcome outcome;
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("XDG_DATA_HOME=", 0) != 0) env.emplace_back(*e);
  }
  env.push_back("XDG_DATA_HOME=" + dataHome);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> argvStore{program_.empty() ? CliProgramPath() : program_};
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  char outPath[] = "/tmp/corvcli-out-XXXXXX";
  const int outFd = mkstemp(outPath);
  if (outFd < 0) return outcome;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, outFd, 2);
  pid_t pid = -1;
  // The child takes the limit and the ignored signal from this process at the spawn.
  static std::mutex spawnLock;
  int spawned = 0;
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
    spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    if (fileSizeLimit > 0) {
      setrlimit(RLIMIT_FSIZE, &before);
      sigaction(SIGXFSZ, &oldAction, nullptr);
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  close(outFd);
  if (spawned == 0) {
    pid_ = pid;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
    outcome.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }
  std::ifstream in(outPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  outcome.output = spawned == 0 ? text.str() : "cannot start " + argvStore[0];
  unlink(outPath);
  return outcome;
}

void CliProcess::Kill() {
  const pid_t pid = pid_;
  if (pid > 0) kill(pid, SIGKILL);
}
