/*
 * Forks a child that runs the check and writes its returned text into a pipe, while the parent
 * reads that pipe to end of file and then reaps the child with waitpid.
 */
#include "ChildReport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string ReportFromChild(const std::function<std::string()>& body) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  const pid_t child = fork();
  if (child < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    close(pipeFds[0]);
    close(pipeFds[1]);
    return {};
  }
  if (child == 0) {
    close(pipeFds[0]);
    const std::string report = body();
    (void)!write(pipeFds[1], report.data(), report.size());
    _exit(0);
  }
  // The parent must close its copy of the write end, or read would never return zero after the
  // child exits and the loop below would block.
  close(pipeFds[1]);
  std::string report;
  char buffer[512];
  ssize_t got;
  while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<size_t>(got));
  close(pipeFds[0]);
  waitpid(child, nullptr, 0);
  return report;
}
