// corvbsl-cli as a technician in the field uses it: finding the device, reading it without changing
// it, a progress bar that fits the terminal, and the command line typed in its short forms.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "SimUpdate.h"

extern char** environ;

namespace {

// Substring test used by every assertion below; an empty `part` always matches.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// What a terminal of `columns` shows: each carriage return starts its line again, each line feed
// ends it. Returns the longest line the program drew and the screen's lines.
struct Screen {
  size_t widest = 0;
  std::vector<std::string> lines;
};

// The longest line is measured before each carriage return as well, so every redraw of a progress
// bar counts toward it, while `lines` keeps only the text drawn after a line's last carriage
// return. Example: "[ 10%]\r[ 20%]\n" gives widest 6 and the one line "[ 20%]".
Screen Render(const std::string& output) {
  Screen screen;
  std::string line;
  // Closes the current line: it counts toward the widest and is kept as a screen line.
  auto end = [&]() {
    screen.widest = std::max(screen.widest, line.size());
    screen.lines.push_back(line);
    line.clear();
  };
  for (size_t i = 0; i < output.size(); ++i) {
    const char c = output[i];
    // Escape sequences take no columns, so they are skipped rather than added to the line.
    if (c == '\033') {
      // "\033[K": erase to the end of the line.
      while (i < output.size() && !std::isalpha(static_cast<unsigned char>(output[i]))) ++i;
      // The inner loop stops on the sequence's final letter, and the for loop's increment steps
      // past it. For "\033[K", ESC and '[' are skipped and 'K' ends the sequence.
      continue;
    }
    if (c == '\r') {
      screen.widest = std::max(screen.widest, line.size());
      line.clear();
    } else if (c == '\n') {
      end();
    } else {
      line += c;
    }
  }
  // Output that ends without a line feed still counts as a last line; an empty tail adds nothing.
  if (!line.empty()) end();
  return screen;
}

struct TerminalRun {
  // Stays -1 when the pipe or the fork fails, or when the child did not end with a normal exit.
  int exitStatus = -1;
  std::string terminal;  // what the terminal showed
  std::string piped;     // standard output, when it went into a pipe
};

// Runs corvbsl-cli on a pseudo-terminal of `columns` columns, as a person at a terminal would. With
// `pipeOutput` its standard output goes into a pipe instead (as with "| tee"), while the terminal
// stays its controlling terminal. `reply` is typed when the terminal shows `prompt`.
TerminalRun RunOnTerminal(const std::vector<std::string>& args, const std::string& dataHome, int columns,
                          bool pipeOutput = false, const std::string& prompt = {},
                          const std::string& reply = {}) {
  TerminalRun run;
  int outPipe[2] = {-1, -1};
  if (pipeOutput && pipe(outPipe) != 0) return run;
  winsize size{};
  size.ws_row = 40;
  // The size is set on the pseudo-terminal itself, so the program can read its width from the
  // terminal.
  size.ws_col = static_cast<unsigned short>(columns);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return run;
  if (pid == 0) {
    if (pipeOutput) {
      // Only standard output is redirected; standard error and standard input stay on the
      // pseudo-terminal, which is where questions are answered.
      dup2(outPipe[1], 1);
      close(outPipe[0]);
      close(outPipe[1]);
    }
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    // Without this, an inherited COLUMNS could give the program a width other than `columns`.
    unsetenv("COLUMNS");
    // The arguments live in `store`, so the pointers in argv stay valid up to execve.
    std::vector<std::string> store{CliProgramPath()};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    execve(argv[0], argv.data(), environ);
    // Reached only if execve failed; _exit ends the forked copy without running the parent's
    // cleanup.
    _exit(127);
  }
  // The parent must drop its write end, or the pipe would never report end of file after the child
  // exits.
  if (pipeOutput) close(outPipe[1]);
  // With no prompt given, nothing is ever typed.
  bool replied = prompt.empty();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  for (;;) {
    // A negative descriptor is ignored by poll, so once the pipe has closed only the terminal is
    // watched.
    pollfd fds[2] = {{master, POLLIN, 0}, {pipeOutput ? outPipe[0] : -1, POLLIN, 0}};
    // A 200 ms timeout lets the three-minute deadline be checked even when the program prints
    // nothing.
    if (poll(fds, 2, 200) < 0 || std::chrono::steady_clock::now() > deadline) break;
    char buffer[4096];
    if (fds[1].fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP)) != 0) {
      const ssize_t n = read(outPipe[0], buffer, sizeof buffer);
      if (n > 0) {
        run.piped.append(buffer, static_cast<size_t>(n));
      } else {
        close(outPipe[0]);
        outPipe[0] = -1;
        pipeOutput = false;
      }
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // the child closed the terminal: it ended
      run.terminal.append(buffer, static_cast<size_t>(n));
      // The whole output so far is searched, so a prompt split across two reads is still found;
      // the reply is typed only once.
      if (!replied && Contains(run.terminal, prompt)) {
        replied = true;
        (void)!write(master, reply.data(), reply.size());
      }
    }
  }
  // Whatever the program wrote to the pipe before the terminal ended is collected here.
  if (outPipe[0] >= 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(outPipe[0], buffer, sizeof buffer)) > 0) run.piped.append(buffer, static_cast<size_t>(n));
    close(outPipe[0]);
  }
  close(master);
  int status = 0;
  // Waiting after closing the master reaps the child, so it does not linger for the next test.
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  return run;
}

class Field : public SimUpdateTest {
 protected:
  // Each run gets the fixture's data folder, so the settings, backups and logs it finds are this
  // test's own.
  CliResult Cli(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    return RunCli(args, dataHome_, env);
  }
};

TEST_F(Field, InfoReadsTheDeviceAndTheSensorAndChangesNothing) {
  config.device.versionText = "NTB 2.10";
  config.device.hardwareRevision = "C";
  config.device.batteryPercent = 64;
  config.sensor.address = '3';
  StartSim();
  // Taken before the command so the check at the end can show that the flash was left unchanged.
  const uint16_t crcBefore = Report().crcComputed;
  // A backup of this sensor and a settings file of another.
  std::filesystem::create_directories(appFolder_ + "/backups");
  // Only a backup is laid down, so info must list one backup and still report that there is no
  // settings file.
  std::ofstream(appFolder_ + "/backups/HQ3-104711-20240102-030405.settings.txt") << "x";

  const CliResult run = Cli({"info", "-p", sim_->PortPath()});
  ASSERT_EQ(run.exitStatus, 0) << run.All();
  EXPECT_TRUE(Contains(run.out, "Port:                  " + sim_->PortPath() + "\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "Communication device:  NTB, version NTB 2.10, hardware revision C, battery 64 %\n"))
      << run.out;
  EXPECT_TRUE(Contains(run.out, "Sensor:                address 3, ")) << run.out;
  EXPECT_TRUE(Contains(run.out, "serial number HQ3-104711, firmware 3.88\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "Loader active:         no\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "Settings file:         none in " + appFolder_ + "\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "Backups:               1 in " + appFolder_ +
                                    "/backups, the newest HQ3-104711-20240102-030405.settings.txt\n"))
      << run.out;

  // Only reads went to the sensor, nothing was erased and the device is back in command mode.
  const std::vector<std::string> sdi = Commands("sdi");
  EXPECT_FALSE(sdi.empty());
  for (const std::string& command : sdi) {
    // Each command must be an identification or an X read, at the sensor's address or at "?".
    EXPECT_TRUE(command == "?I!" || command == "3I!" || command.rfind("3X", 0) == 0 || command.rfind("?X", 0) == 0)
        << command;
    EXPECT_EQ(command.find("X5"), std::string::npos) << command;
    EXPECT_EQ(command.find("X9"), std::string::npos) << command;
    EXPECT_EQ(command.find("B!"), std::string::npos) << command;
  }
  const corvsim::SimReport report = Report();
  EXPECT_EQ(report.segmentsErased, 0u);
  EXPECT_EQ(report.loaderStarts, 0u);
  EXPECT_EQ(report.crcComputed, crcBefore);
  EXPECT_EQ(report.mode, "command");
  EXPECT_FALSE(SettingsFileExists());
}

TEST_F(Field, InfoAfterACutUpdateFindsTheLoaderAndTheSettingsFile) {
  // The link is cut after ten blocks, which leaves the sensor in its loader; the update then ends
  // with status 7.
  config.faults.cutAfterBlocks = 10;
  StartSim();
  ASSERT_EQ(Update().exitStatus, 7);
  // Brings the link back, so info can reach the loader that is left running.
  sim_->RestoreLink();
  const CliResult run = Cli({"info", "--port=" + sim_->PortPath()});
  ASSERT_EQ(run.exitStatus, 0) << run.All();
  EXPECT_TRUE(Contains(run.out, "Loader active:         yes, connected: run update to finish the sensor\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "Settings file:         " + settingsPath_ + " (serial HQ3-104711)\n")) << run.out;
  // The next update still finishes the sensor.
  ASSERT_EQ(Update().exitStatus, 0);
  EXPECT_TRUE(Report().crcMatches);
}

TEST_F(Field, UpdateWithoutAPortUsesTheOnePortWhereADeviceAnswers) {
  StartSim();
  corvsim::Simulator second;
  std::string error;
  ASSERT_TRUE(second.Start(&error)) << error;
  // A pseudo-terminal where nobody answers.
  int master = -1, slave = -1;
  // The master is kept open until the test ends, so the silent terminal stays in place while the
  // commands run.
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  char silentName[64];
  ASSERT_EQ(ttyname_r(slave, silentName, sizeof silentName), 0);
  close(slave);
  const std::string silent = silentName;

  // CORVBSL_EXTRA_PORTS holds colon-separated paths. With one silent port and one answering port,
  // the answering port is chosen without asking.
  const CliResult one = Cli({"update", "-y"}, {"CORVBSL_EXTRA_PORTS=" + silent + ":" + sim_->PortPath()});
  EXPECT_EQ(one.exitStatus, 0) << one.All();
  EXPECT_TRUE(Contains(one.out, "Using " + sim_->PortPath() + ": NTB")) << one.out;
  EXPECT_TRUE(Report().crcMatches);

  const CliResult two =
      Cli({"update"}, {"CORVBSL_EXTRA_PORTS=" + sim_->PortPath() + ":" + second.PortPath()});
  EXPECT_EQ(two.exitStatus, 3) << two.All();
  EXPECT_TRUE(Contains(two.err, "a device answers on more than one port")) << two.err;
  EXPECT_TRUE(Contains(two.err, "  " + sim_->PortPath() + "\t")) << two.err;
  EXPECT_TRUE(Contains(two.err, "  " + second.PortPath() + "\t")) << two.err;
  EXPECT_EQ(second.Report().segmentsErased, 0u);

  // With only the silent port, nothing answers: status 3, the port is listed, and advice follows.
  const CliResult none = Cli({"info"}, {"CORVBSL_EXTRA_PORTS=" + silent});
  EXPECT_EQ(none.exitStatus, 3) << none.All();
  EXPECT_TRUE(Contains(none.err, "no NTB or DialMate answers on any free port")) << none.err;
  EXPECT_TRUE(Contains(none.err, "  " + silent + "\n")) << none.err;
  EXPECT_TRUE(Contains(none.err, "What to do: ")) << none.err;
  close(master);
}

TEST_F(Field, PortsProbeMarksWhereADeviceAnswersAndNamesWhoHoldsAPort) {
  StartSim();
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  char silentName[64];
  ASSERT_EQ(ttyname_r(slave, silentName, sizeof silentName), 0);
  close(slave);
  const std::string silent = silentName;
  // /dev/null is listed among the ports to show that anything that is not a terminal is left out.
  const std::vector<std::string> env{"CORVBSL_EXTRA_PORTS=/dev/null:" + silent + ":" + sim_->PortPath()};

  const CliResult probed = Cli({"ports", "--probe"}, env);
  ASSERT_EQ(probed.exitStatus, 0) << probed.All();
  EXPECT_TRUE(Contains(probed.out, sim_->PortPath() + "\tCommunications Port - NTB (NTB 1.23) answers\n")) << probed.out;
  EXPECT_TRUE(Contains(probed.out, silent + "\tCommunications Port - no answer\n")) << probed.out;
  // /dev/null is a character device but no terminal: never a port.
  EXPECT_FALSE(Contains(probed.out, "/dev/null")) << probed.out;
  // Probing must leave the simulated device in command mode.
  EXPECT_EQ(Report().mode, "command");

  // A program that opened the port without its lock, as screen or cat do.
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // The descriptor survives the exec, so the sleep process holds the silent port open for up to
    // 30 s.
    const int fd = open(silent.c_str(), O_RDWR | O_NOCTTY);
    if (fd >= 0) execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(1);
  }
  std::string busyLine;
  // The child needs time to open the port, so the listing is retried for up to about 5 s.
  for (int i = 0; i < 50 && busyLine.empty(); ++i) {
    usleep(100 * 1000);
    const CliResult listed = Cli({"ports"}, env);
    if (Contains(listed.out, "(busy: sleep (pid " + std::to_string(holder) + "))")) busyLine = listed.out;
  }
  // The holder is ended and reaped whether it was found or not.
  kill(holder, SIGTERM);
  waitpid(holder, nullptr, 0);
  EXPECT_FALSE(busyLine.empty()) << "the holding program was not named";
  close(master);
}

TEST_F(Field, TheBarFitsTheTerminalAndTheSummaryEndsTheRun) {
  StartSim();
  // Two widths show that the bar adapts to the terminal and is not drawn at a fixed size.
  for (int columns : {80, 50}) {
    SCOPED_TRACE(columns);
    const TerminalRun run = RunOnTerminal({"update", "--port", sim_->PortPath(), "-y"}, dataHome_, columns);
    ASSERT_EQ(run.exitStatus, 0) << run.terminal;
    const Screen screen = Render(run.terminal);
    // The bar is redrawn in place: never as wide as the terminal, so it never wraps into stray lines.
    size_t barLines = 0;
    for (const std::string& line : screen.lines) {
      // A bar line starts with '[' and holds a percent sign.
      if (line.rfind("[", 0) == 0 && Contains(line, "%")) {
        ++barLines;
        EXPECT_LT(line.size(), static_cast<size_t>(columns)) << line;
      }
    }
    // Each redraw returns to the start of its own line, so only a few bar lines remain on the
    // screen.
    EXPECT_LE(barLines, 3u) << run.terminal;
    EXPECT_TRUE(Contains(run.terminal, "/63.4 kB, 0:")) << "bytes written of the total and the time";
    EXPECT_TRUE(Contains(run.terminal, " left")) << "an estimate of what is left";
    EXPECT_TRUE(Contains(run.terminal, "Updated:    HQ-3 Sensor, serial number HQ3-104711, address 3")) << run.terminal;
    EXPECT_TRUE(Contains(run.terminal, "Settings:   restored and confirmed by the sensor")) << run.terminal;
  }
}

TEST_F(Field, QuestionsGoToTheTerminalWhenOutputIsPiped) {
  // Here the updater asks a question, and the answer is typed into the terminal.
  config.sensor.version = 399;  // newer than the image: the updater asks
  StartSim();
  // Standard output goes to the pipe, so the question has to reach the person through the
  // terminal. The answer "ok\n" is typed once "[ok/cancel] " is shown.
  const TerminalRun run = RunOnTerminal({"update", "--port", sim_->PortPath()}, dataHome_, 80, true,
                                        "[ok/cancel] ", "ok\n");
  EXPECT_EQ(run.exitStatus, 0) << run.terminal << run.piped;
  EXPECT_TRUE(Contains(run.terminal, "Question: Newer Firmware")) << run.terminal;
  // The piped copy records the question and the answer that was given.
  EXPECT_TRUE(Contains(run.piped, "Question: Newer Firmware\n  -> OK\n")) << run.piped;
  EXPECT_TRUE(Report().crcMatches);
}

TEST_F(Field, QuietAndVerbose) {
  StartSim();
  // In quiet mode, progress, the log path and the result line are dropped, but the summary of the
  // update is kept.
  const CliResult quiet = Update({"-q"});
  ASSERT_EQ(quiet.exitStatus, 0) << quiet.All();
  EXPECT_FALSE(Contains(quiet.out, "[  0%]")) << quiet.out;
  EXPECT_FALSE(Contains(quiet.out, "Log: ")) << quiet.out;
  EXPECT_TRUE(Contains(quiet.out, "Updated:    HQ-3 Sensor")) << quiet.out;
  EXPECT_FALSE(Contains(quiet.out, "Result: ")) << quiet.out;

  const CliResult verbose = Update({"--verbose"});
  ASSERT_EQ(verbose.exitStatus, 0) << verbose.All();
  EXPECT_TRUE(Contains(verbose.out, "\nlog: CorvBSL Host: Finished updating device in ")) << verbose.out;
  EXPECT_TRUE(Contains(verbose.out, "\nResult: 1\n")) << verbose.out;

  // A log that is not written is not named.
  const CliResult unlogged = Update({"--log-level", "0"});
  ASSERT_EQ(unlogged.exitStatus, 0) << unlogged.All();
  EXPECT_FALSE(Contains(unlogged.out, "Log: ")) << unlogged.out;
  // A run with default options names its log at the fixture's log path.
  EXPECT_TRUE(Contains(Update().out, "Log: " + logPath_ + "\n"));
}

TEST_F(Field, ShortFormsAndTheSensorTypeList) {
  // "list" given as the sensor type prints the known types and their numbers, with no device
  // needed.
  const CliResult list = Cli({"update", "-t", "list"});
  EXPECT_EQ(list.exitStatus, 0) << list.All();
  EXPECT_TRUE(Contains(list.out, "  HQ-3                         112\n")) << list.out;
  EXPECT_TRUE(Contains(list.out, "  KLT-2 & KLT-6                261\n")) << list.out;
  const CliResult help = Cli({"update", "--help"});
  EXPECT_EQ(help.exitStatus, 0);
  for (const char* form : {"-p,--port PATH", "-f,--firmware FILE", "-t,--sensor-type", "-y,--yes", "-n,--no",
                           "-q,--quiet", "-v,--verbose", "Exit status:"}) {
    EXPECT_TRUE(Contains(help.out, form)) << form << "\n" << help.out;
  }
  // Every form of the port reaches the update (here: a path that is no serial port).
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"update", "--port=/dev/null"}, {"update", "-p", "/dev/null"}, {"update", "-p/dev/null"}}) {
    const CliResult run = Cli(args);
    // /dev/null is not a serial port, so each form ends with status 3 and the same message.
    EXPECT_EQ(run.exitStatus, 3) << run.All();
    EXPECT_TRUE(Contains(run.err, "\"/dev/null\" is not a serial Comm Port.")) << run.err;
  }
}

TEST_F(Field, DumpImageWritesTiTextThatReadsBack) {
  const std::string first = dataHome_ + "/image.txt";
  ASSERT_EQ(Cli({"dump-image", first}).exitStatus, 0);
  const std::string text = ReadWholeFile(first);
  // rfind with a start position of 0 tests for a prefix: the file must begin with the @8000
  // address line.
  EXPECT_EQ(text.rfind("@8000\n", 0), 0u) << text.substr(0, 80);
  EXPECT_TRUE(Contains(text, "\n@FFE0\n"));
  // The file must end with the closing "q" line.
  EXPECT_EQ(text.substr(text.size() - 2), "q\n");
  // This program reads it back and writes the same file again.
  const std::string second = dataHome_ + "/again.txt";
  // The first dump is read back as the firmware and written out again; the second file must match
  // it byte for byte.
  const CliResult again = Cli({"dump-image", second, "-f", first});
  ASSERT_EQ(again.exitStatus, 0) << again.All();
  EXPECT_EQ(ReadWholeFile(second), text);
  // And so does srec_cat.
  const std::string command = "srec_cat '" + first + "' -TI_Text -o '" + dataHome_ + "/image.srec' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_TRUE(Contains(ReadWholeFile(dataHome_ + "/image.srec"), "S1"));
}

}  // namespace
