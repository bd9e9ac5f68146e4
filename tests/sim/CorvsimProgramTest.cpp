// The corvsim program: its options, its help, its files, and a conversation with it as a child.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <set>

#include "FileText.h"
#include "Options.h"
#include "SimHarness.h"
#include "SimLine.h"

namespace {

// Every "--word" found in the usage text must be accepted by the parser with at least one of
// several trial values.
TEST(CorvsimOptionsTest, EveryOptionInTheHelpIsAccepted) {
  // The option words of the help text, each fed to the parser with a plausible value.
  std::string help = corvsim::UsageText();
  std::set<std::string> documented;
  // Finds each "--" in turn, resuming two characters further on, so a long option is met once at
  // its start.
  for (size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
    // A "--" preceded by anything other than a space or newline (for example "[--x" or "a--b") is
    // not taken as an option. One at position 0 is taken.
    if (at > 0 && help[at - 1] != ' ' && help[at - 1] != '\n') continue;
    size_t end = at + 2;
    while (end < help.size() && (std::isalnum(static_cast<unsigned char>(help[end])) || help[end] == '-')) ++end;
    documented.insert(help.substr(at, end - at));
  }
  // Serves as a floor on the scan, so a change to the help layout that hides most options fails
  // here.
  EXPECT_GE(documented.size(), 40u);
  for (const std::string& option : documented) {
    corvsim::CliOptions options;
    std::string error;
    // The trials stop at the first success; on failure `error` holds the message from the last
    // trial, the "loader" one.
    bool ok = corvsim::ParseOptions({option, "1"}, &options, &error) ||
              corvsim::ParseOptions({option}, &options, &error) ||
              corvsim::ParseOptions({option, "off"}, &options, &error) ||
              corvsim::ParseOptions({option, "13"}, &options, &error) ||
              corvsim::ParseOptions({option, "?X4!:2500"}, &options, &error) ||
              corvsim::ParseOptions({option, "loader"}, &options, &error);
    EXPECT_TRUE(ok) << option << ": " << error;
  }
}

TEST(CorvsimOptionsTest, BadValuesAreRefusedNamingTheOption) {
  const std::vector<std::vector<std::string>> bad = {
      {"--battery", "lots"}, {"--sensor-version", "1000"}, {"--address", "ab"}, {"--address", "!"},
      {"--loader", "sleeping"}, {"--refuse-frame", "0"}, {"--drop-in", "1,,2"}, {"--slow"},
      {"--sdi-version", "1"}, {"--frobnicate"}, {"--state"}, {"--late-answer", "?X4!"},
      {"--late-answer", ":100"}, {"--late-answer-always", "?X4!:0"}, {"--start-in-bridge", "relay"},
      {"--repeat-answer"},
  };
  for (const auto& args : bad) {
    corvsim::CliOptions options;
    std::string error;
    EXPECT_FALSE(corvsim::ParseOptions(args, &options, &error)) << args[0];
    // rfind(x, 0) == 0 is a starts-with test: each message must begin with the option word as
    // given.
    EXPECT_EQ(error.rfind(args[0], 0), 0u) << error;
  }
}

TEST(CorvsimOptionsTest, FaultOptionsFillTheConfiguration) {
  corvsim::CliOptions options;
  std::string error;
  // The plain fault options count once and the "-always" forms count every time, as the `times`
  // checks below show. "--serial" with "" sets an empty serial number.
  ASSERT_TRUE(corvsim::ParseOptions({"--no-answer", "get -batt", "--error-answer-always", "?X5",
                                     "--refuse-frame", "3,7", "--cut-after-blocks", "10", "--prompt-text",
                                     "\\r>", "--loader", "waiting", "--serial", ""},
                                    &options, &error))
      << error;
  const corvsim::SimConfig& c = options.config;
  ASSERT_EQ(c.faults.commands.size(), 2u);
  EXPECT_EQ(c.faults.commands[0].kind, corvsim::FaultKind::NoAnswer);
  EXPECT_EQ(c.faults.commands[0].times, 1u);
  EXPECT_EQ(c.faults.commands[1].kind, corvsim::FaultKind::ErrorAnswer);
  EXPECT_EQ(c.faults.commands[1].times, 0u);
  EXPECT_EQ(c.faults.refuseFrames, (std::vector<uint64_t>{3, 7}));
  EXPECT_EQ(c.faults.cutAfterBlocks, 10);
  // The value is written with a backslash and an 'r', and the parser turns that escape into a
  // carriage return.
  EXPECT_EQ(c.faults.promptOnlyText, "\r>");
  EXPECT_EQ(c.sensor.loader, corvsim::LoaderState::Waiting);
  EXPECT_EQ(c.sensor.serialNumber, "");

  corvsim::CliOptions more;
  // In "?X:4:2500" only the last colon separates the delay, so the matched text itself may contain
  // colons.
  ASSERT_TRUE(corvsim::ParseOptions({"--late-answer", "?X:4:2500", "--late-answer-always", "?I!:100",
                                     "--repeat-answer-always", "?", "--start-in-bridge", "sdi", "--ignore-dtr"},
                                    &more, &error))
      << error;
  const corvsim::SimConfig& m = more.config;
  ASSERT_EQ(m.faults.commands.size(), 3u);
  EXPECT_EQ(m.faults.commands[0].kind, corvsim::FaultKind::LateAnswer);
  EXPECT_EQ(m.faults.commands[0].match, "?X:4");  // the delay follows the last colon
  EXPECT_EQ(m.faults.commands[0].delayMs, 2500u);
  EXPECT_EQ(m.faults.commands[0].times, 1u);
  EXPECT_EQ(m.faults.commands[1].times, 0u);
  EXPECT_EQ(m.faults.commands[2].kind, corvsim::FaultKind::RepeatAnswer);
  EXPECT_EQ(m.faults.commands[2].times, 0u);
  // "sdi" as a start bridge is stored as the '[' character that selects that bridge on the line.
  EXPECT_EQ(m.device.startBridge, '[');
  EXPECT_TRUE(m.device.ignoreDtr);
}

// How values are taken from the line: also as --name=value; the word after an option is its value
// even when it starts with a dash; list options add up when repeated; stray words are refused.
TEST(CorvsimOptionsTest, ValuesAreTakenAsWrittenAndListsAddUp) {
  corvsim::CliOptions options;
  std::string error;
  // "--x4" takes "-1.0 2.0" even though it starts with a dash, and "--serial" takes "--quiet" as
  // its value, so quiet stays off.
  ASSERT_TRUE(corvsim::ParseOptions({"--battery=42", "--x4", "-1.0 2.0", "--report", "-", "--drop-in", "1,2",
                                     "--drop-in=5", "--prompt-text=\\r\\n>", "--serial", "--quiet"},
                                    &options, &error))
      << error;
  const corvsim::SimConfig& c = options.config;
  EXPECT_EQ(c.device.batteryPercent, 42);
  EXPECT_EQ(c.sensor.calibrationX4, "-1.0 2.0");
  EXPECT_EQ(options.reportPath, "-");
  EXPECT_EQ(c.faults.dropIn, (std::vector<uint64_t>{1, 2, 5}));
  EXPECT_EQ(c.faults.promptOnlyText, "\r\n>");
  EXPECT_EQ(c.sensor.serialNumber, "--quiet");
  EXPECT_FALSE(options.quiet);

  // "--name=" is an empty value, not a call for the next word.
  corvsim::CliOptions empty;
  // "--serial=" ends its own value, so "--quiet" is read as an option. "--x4" has no '=', so it
  // swallows "--xa=" as its value.
  ASSERT_TRUE(corvsim::ParseOptions({"--serial=", "--quiet", "--x4", "--xa="}, &empty, &error)) << error;
  EXPECT_EQ(empty.config.sensor.serialNumber, "");
  EXPECT_TRUE(empty.quiet);
  EXPECT_EQ(empty.config.sensor.calibrationX4, "--xa=");

  // Each with the start of its message.
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"stray"}, "stray: unknown option"},
      {{"--battery=lots"}, "--battery: needs a number"},
      {{"--help", "--battery", "lots"}, "--battery: needs a number"},
      {{"--quiet", "--no-such"}, "--no-such: unknown option"},
      {{"-x"}, "-x: unknown option"},
      {{"--state=", "s.json"}, "--state: needs a file name"},
  };
  // Each message is matched as a prefix only, so any detail after it may change.
  for (const auto& [args, message] : refused) {
    corvsim::CliOptions bad;
    EXPECT_FALSE(corvsim::ParseOptions(args, &bad, &error)) << args[0];
    EXPECT_EQ(error.rfind(message, 0), 0u) << error;
  }
  corvsim::CliOptions missing;
  // "--state" as the last word has no value to take and is refused with the full message shown.
  EXPECT_FALSE(corvsim::ParseOptions({"--quiet", "--state"}, &missing, &error));
  EXPECT_EQ(error, "--state: needs a file name");
}

TEST(CorvsimProgramTest, ChildAnswersAndReportsWhatItSaw) {
  char dir[] = "/tmp/corvsim-prog-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  std::string link = std::string(dir) + "/port";
  std::string dump = std::string(dir) + "/flash.txt";

  simharness::SimProcess child;
  std::string error;
  // "--link" makes a symbolic link at `link` pointing to the child's port, which the readlink
  // check below confirms.
  ASSERT_TRUE(child.Start({"--link", link, "--dump-flash", dump, "--device-version", "JD 1.30", "--battery",
                           "42", "--address", "4"},
                          &error))
      << error;
  char target[256] = {};
  // readlink writes no terminator; the zeroed buffer and the size minus one leave room for one.
  ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), child.PortPath());
  {
    SimLine line(link);
    ASSERT_TRUE(line.ok());
    // The version answer is framed by CR LF, while the battery answer starts with a bare CR; both
    // end at the '>' prompt.
    EXPECT_EQ(line.Ask("get -ver\r", '>'), "\r\nJD 1.30\r\n>");
    EXPECT_EQ(line.Ask("get -batt\r", '>'), "\r42\r\n>");
    // '[' switches the child into its SDI bridge, where "?!" is answered by the configured address
    // alone.
    line.Send("[");
    EXPECT_EQ(line.Ask("?!", '\r'), "4\r");
  }
  corvsim::SimReport report;
  ASSERT_TRUE(child.Stop(&report, &error)) << error;
  EXPECT_EQ(report.address, '4');
  EXPECT_TRUE(report.crcMatches);
  // Index 1 (the battery query) is not checked. Index 2 records the bridge switch and index 3 the
  // SDI command it carried.
  EXPECT_EQ(report.commands.at(0), "cmd get -ver");
  EXPECT_EQ(report.commands.at(2), "mode [");
  EXPECT_EQ(report.commands.at(3), "sdi ?!");

  struct stat st {};
  EXPECT_NE(::lstat(link.c_str(), &st), 0) << "the symlink is removed at exit";
  std::string flash = ReadWholeFile(dump);
  // The dump starts with the row at 8000, holds a row at FE00 and ends with the "q" line that
  // closes TI-TXT.
  EXPECT_EQ(flash.rfind("@8000\n", 0), 0u);
  EXPECT_NE(flash.find("\n@FE00\n"), std::string::npos);
  EXPECT_EQ(flash.substr(flash.size() - 2), "q\n");
  std::remove(dump.c_str());
  ::rmdir(dir);
}

// Help exits with status 0; a bad value exits with 2, its message sent to stderr and discarded
// here.
TEST(CorvsimProgramTest, HelpAndBadOptionsExitStatus) {
  std::string program = simharness::CorvsimPath();
  std::string help = program + " --help > /dev/null";
  EXPECT_EQ(WEXITSTATUS(std::system(help.c_str())), 0);
  std::string bad = program + " --battery lots 2> /dev/null";
  EXPECT_EQ(WEXITSTATUS(std::system(bad.c_str())), 2);
}

}  // namespace
