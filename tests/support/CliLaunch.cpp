#include "CliLaunch.h"

#include <fcntl.h>
#include <spawn.h>

#include <cstdlib>

extern char** environ;

std::string CliProgramPath() {
  const char* dir = std::getenv("CORV_BINARY_DIR");
  return std::string(dir != nullptr ? dir : CORV_BINARY_DIR) + "/src/corvbsl-cli";
}

namespace {

// Null-terminated pointers into `strings`, as exec wants them.
std::vector<char*> PointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

pid_t SpawnCli(const CliLaunch& launch) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("XDG_DATA_HOME=", 0) != 0) env.emplace_back(*e);
  }
  env.push_back("XDG_DATA_HOME=" + launch.dataHome);
  env.insert(env.end(), launch.extraEnv.begin(), launch.extraEnv.end());
  std::vector<std::string> argvStore{launch.program};
  argvStore.insert(argvStore.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> envp = PointersTo(env);
  std::vector<char*> argv = PointersTo(argvStore);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, launch.outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, launch.errFd, 2);
  for (int fd : launch.closeInChild) posix_spawn_file_actions_addclose(&actions, fd);
  // A session of its own: the child has no controlling terminal, so a question it would ask on
  // /dev/tty never waits for the person running the tests.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}
