/*
 * Starts the device simulator in two ways. StartSimulator builds an in-process Simulator and turns
 * a start failure into a test failure. SimProcess forks the simulator program found by
 * CorvsimPath, adding a report file in a fresh temporary directory, and reads the child's stdout
 * through a pipe until the first line, the port path, arrives. Stop signals and reaps the child,
 * reads and removes the report, and parses it into a SimReport when one is asked for; the
 * destructor calls Stop for a child still running.
 */
#include "SimHarness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "FileText.h"
#include "JsonBytes.h"

namespace simharness {

// ADD_FAILURE is nonfatal, so callers must still check for nullptr.
std::unique_ptr<corvsim::Simulator> StartSimulator(const corvsim::SimConfig& config) {
  auto sim = std::make_unique<corvsim::Simulator>(config);
  std::string error;
  if (!sim->Start(&error)) {
    ADD_FAILURE() << "simulator did not start: " << error;
    return nullptr;
  }
  return sim;
}

std::string CorvsimPath() {
  // CORV_BINARY_DIR, when set and not empty, takes precedence over the executable's location.
  if (const char* dir = std::getenv("CORV_BINARY_DIR"); dir && *dir) return std::string(dir) + "/sim/corvsim";
  // Run by hand: the test binary sits in <build>/tests.
  char exe[4096];
  // One byte is left for the terminating zero, which readlink does not write.
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "corvsim";
  exe[n] = '\0';
  std::string path(exe);
  // Two cuts at '/' go from /a/build/tests/unit to /a/build, giving /a/build/sim/corvsim.
  path = path.substr(0, path.rfind('/'));
  return path.substr(0, path.rfind('/')) + "/sim/corvsim";
}

SimProcess::~SimProcess() {
  if (pid_ > 0) Stop();
}

bool SimProcess::Start(const std::vector<std::string>& args, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what;
    return false;
  };
  // A second Start while a child is running is refused.
  if (pid_ > 0) return fail("already started");
  // mkdtemp replaces the X's in this array in place, so the array must be writable.
  char dirTemplate[] = "/tmp/corvsim-XXXXXX";
  if (!::mkdtemp(dirTemplate)) return fail(std::string("mkdtemp: ") + std::strerror(errno));
  dir_ = dirTemplate;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return fail(std::string("pipe: ") + std::strerror(errno));

  // The report flag comes before the caller's arguments, which are appended last.
  std::vector<std::string> argv = {CorvsimPath(), "--quiet", "--report", dir_ + "/report.json"};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = ::fork();
  if (pid_ < 0) return fail(std::string("fork: ") + std::strerror(errno));
  // In the child, stdout becomes the pipe's write end; _Exit(127) marks a failed exec without
  // running the parent's exit handlers or test teardown.
  if (pid_ == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    std::vector<char*> cargs;
    for (auto& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    ::execv(cargs[0], cargs.data());
    std::_Exit(127);
  }
  ::close(pipeFds[1]);
  // The parent closes its write end so that read returns 0 once the child closes stdout or dies.
  stdoutFd_ = pipeFds[0];

  // The first line of its output is the port path.
  std::string line;
  // One 5 s budget covers all reads together, not each read.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{stdoutFd_, POLLIN, 0};
    // A poll timeout, end of file or a read error all stop the wait early.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[256];
    ssize_t n = ::read(stdoutFd_, buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  size_t nl = line.find('\n');
  if (nl == std::string::npos) {
    // Stop reaps the child and removes the temporary directory even on this path.
    Stop();
    return fail("corvsim (" + argv[0] + ") printed no port path");
  }
  // Anything after the first newline in the same read is discarded.
  portPath_ = line.substr(0, nl);
  return true;
}

bool SimProcess::Stop(corvsim::SimReport* report, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what;
    return false;
  };
  if (pid_ <= 0) return fail("not running");
  ::kill(pid_, SIGTERM);
  int status = 0;
  bool ended = false;
  // Up to 500 checks 10 ms apart, about 5 s, before SIGKILL.
  for (int i = 0; i < 500 && !ended; ++i) {
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) ended = true;
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  if (stdoutFd_ >= 0) ::close(stdoutFd_);
  stdoutFd_ = -1;

  // The report is read before the exit status is judged, so ReportText holds it even when Stop
  // fails.
  reportText_ = ReadWholeFile(dir_ + "/report.json");
  ::unlink((dir_ + "/report.json").c_str());
  ::rmdir(dir_.c_str());

  // A killed child or a nonzero exit counts as failure even though the report text was kept.
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return fail("corvsim did not end cleanly (status " + std::to_string(status) + ")");
  }
  // The JSON is parsed only when the caller asks for a report.
  if (report) {
    corvsim::JsonValue json;
    std::string parseError;
    if (!corvsim::ParseJson(reportText_, &json, &parseError)) return fail("report unreadable: " + parseError);
    if (!corvsim::ReportFromJson(json, report)) return fail("report lacks its sections");
  }
  return true;
}

}  // namespace simharness
