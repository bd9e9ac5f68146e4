// corvsim: the device simulator as a program. Prints the pseudo-terminal's path, answers until
// SIGINT/SIGTERM, then writes its report (and the flash, when asked).
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "Options.h"
#include "Simulator.h"

namespace {

// Writes `text` to the file at `path`, truncating it first, or to standard output when `path` is
// "-". The stream is checked only after the flush, so a file that could not be opened and a write
// that failed both land in the same error.
bool WriteText(const std::string& path, const std::string& text, std::string* error) {
  if (path == "-") {
    std::cout << text << std::flush;
    return true;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.flush();
  if (!out) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Skips argv[0], so only the real arguments reach ParseOptions.
  std::vector<std::string> args(argv + 1, argv + argc);
  corvsim::CliOptions options;
  std::string error;
  if (!corvsim::ParseOptions(args, &options, &error)) {
    std::cerr << "corvsim: " << error << "\n";
    // Status 2 is for a bad command line; a failed start or failed output below gives 1.
    return 2;
  }
  if (options.help) {
    std::cout << corvsim::UsageText();
    return 0;
  }

  // The signals are taken by sigwait below; the simulator's thread must not receive them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  // The mask must be set before the Simulator exists, because threads it creates later inherit it.
  // The signals then stay pending for sigwait. SIGHUP is in the set, so a closed terminal also
  // runs the save and the reports.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  corvsim::Simulator sim(options.config);
  if (!sim.Start(&error)) {
    std::cerr << "corvsim: " << error << "\n";
    return 1;
  }
  // Only the port path goes to standard output, flushed by endl; every other message goes to
  // stderr. A script reading stdout therefore gets the path alone.
  std::cout << sim.PortPath() << std::endl;
  if (!options.quiet) {
    const corvsim::SimConfig& c = options.config;
    std::cerr << "corvsim: " << c.device.versionText << " with sensor '" << c.sensor.address << "' type '"
              << c.sensor.type << "' version " << c.sensor.version << " on " << sim.PortPath();
    if (!c.linkPath.empty()) std::cerr << " (" << c.linkPath << ")";
    std::cerr << "; Ctrl-C stops" << std::endl;
  }

  int received = 0;
  // Blocks until one of the three signals arrives; which one arrived is not used.
  sigwait(&signals, &received);
  sim.Stop();

  // Each failing output step sets status 1, but the steps after it still run.
  int status = 0;
  if (!sim.SaveState(&error)) {
    std::cerr << "corvsim: " << error << "\n";
    status = 1;
  }
  if (!options.dumpFlashPath.empty() && !WriteText(options.dumpFlashPath, sim.FlashTiText(), &error)) {
    std::cerr << "corvsim: " << error << "\n";
    status = 1;
  }
  if (!options.reportPath.empty() && !WriteText(options.reportPath, sim.ReportJson(), &error)) {
    std::cerr << "corvsim: " << error << "\n";
    status = 1;
  }
  return status;
}
