// Bad input to corvbsl-cli gives a clear message and its exit status, never a crash.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "SimUpdate.h"
#include "serial/CorvSerial.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Each test gets a fresh data folder, removed in TearDown whatever the outcome; LogText reads the
// log the program keeps under that folder.
class CliErrors : public testing::Test {
 protected:
  void SetUp() override { dataHome_ = MakeTempFolder("cli"); }
  void TearDown() override { std::filesystem::remove_all(dataHome_); }
  CliResult Run(const std::vector<std::string>& args) { return RunCli(args, dataHome_); }
  std::string LogText() const {
    return ReadWholeFile(dataHome_ + "/Corvane/CorvBSL/HQ-3 Sensor Firmware Updater.errors.txt");
  }
  std::string dataHome_;
};

struct UsageCase {
  std::vector<std::string> args;
  const char* message;
};

// Every malformed command line must end with exit status 2 and its own message on standard error;
// the table also covers the short options and the --port=value form.
TEST_F(CliErrors, BadCommandLinesAreUsageErrors) {
  const UsageCase cases[] = {
      {{}, "no command given"},
      {{"frobnicate"}, "unknown command \"frobnicate\""},
      {{"update", "--port"}, "--port needs a value"},
      {{"update", "--port", "/dev/null", "--sensor-type", "HQ-99"}, "unknown sensor type \"HQ-99\""},
      {{"update", "--port", "/dev/null", "--sensor-type", "300"}, "unknown sensor type \"300\""},
      {{"update", "--port", "/dev/null", "--yes", "--no"}, "give only one of --yes and --no"},
      {{"update", "--port", "/dev/null", "--factory", "--rep"}, "give only one of --factory and --rep"},
      {{"update", "--port", "/dev/null", "--log-level", "25"}, "--log-level must be 0, 1, 10, 30 or 40"},
      {{"ports", "--port", "/dev/null"}, "not expected: /dev/null --port"},
      {{"update", "-p", "/dev/null", "-q", "-v"}, "give only one of --quiet and --verbose"},
      {{"update", "--port=/dev/null", "-t"}, "--sensor-type needs a value"},
      {{"update", "--port=/dev/null", "--bogus"}, "not expected: --bogus"},
      {{"dump-image"}, "dump-image needs the FILE to write"},
  };
  for (const UsageCase& c : cases) {
    // Labels any failing expectation with the case's message, since all cases share one test.
    SCOPED_TRACE(c.message);
    const CliResult run = Run(c.args);
    EXPECT_EQ(run.exitStatus, 2) << run.All();
    EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
  }
}

TEST_F(CliErrors, HelpAndVersion) {
  const CliResult help = Run({"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_TRUE(Contains(help.out, "corvbsl-cli update [-p PATH]"));
  EXPECT_TRUE(Contains(help.out, "Exit status:\n  0   the sensor was updated"));
  const CliResult version = Run({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  // The version line is compared whole, newline included.
  EXPECT_EQ(version.out, "corvbsl-cli 1.15.0.45\n");
}

// Ports that cannot be opened as serial ports end with exit status 3, a missing path with the
// "isn't available" text and a plain file or a device such as /dev/null with "is not a serial Comm
// Port".
TEST_F(CliErrors, PortsThatCannotBeUsedAreConnectionErrors) {
  const std::string plainFile = dataHome_ + "/not-a-port";
  std::ofstream(plainFile) << "text";
  struct PortCase {
    std::string port;
    const char* text;
  };
  const PortCase cases[] = {
      {dataHome_ + "/no-such-tty", "\" isn't available.\n  Please choose a new Comm Port to use."},
      {plainFile, "\" is not a serial Comm Port."},
      {"/dev/null", "\" is not a serial Comm Port."},
  };
  for (const PortCase& c : cases) {
    SCOPED_TRACE(c.port);
    const CliResult run = Run({"update", "--port", c.port});
    EXPECT_EQ(run.exitStatus, 3) << run.All();
    EXPECT_TRUE(Contains(run.err, "Error: Connection Error")) << run.err;
    EXPECT_TRUE(Contains(run.err, "\"" + c.port + c.text)) << run.err;
    // The same message also reaches the log, not only the console.
    EXPECT_TRUE(Contains(LogText(), "ErrorOK Told User:: ")) << LogText();
  }
}

TEST_F(CliErrors, AFolderThatCannotBeMadeIsNamedWithWhereTheFilesGoInstead) {
  // A plain file where the data folder should be: the folder cannot be created.
  const std::string blocker = dataHome_ + "/blocker";
  std::ofstream(blocker) << "text";
  // The data home lies under a plain file, so the program's folder beneath it cannot be created
  // and it must fall back to the folder that holds the program itself.
  const CliResult run = RunCli({"update", "--port", dataHome_ + "/no-such-tty"}, blocker + "/data");
  EXPECT_EQ(run.exitStatus, 3) << run.All();
  const std::string cliFolder = std::filesystem::path(CliProgramPath()).parent_path().string();
  EXPECT_TRUE(Contains(run.err, "cannot use the folder " + blocker + "/data/Corvane/CorvBSL; the log and settings "
                                "files are kept in " + cliFolder + "\n"))
      << run.err;
  EXPECT_TRUE(Contains(run.out, "Log: " + cliFolder + "/")) << run.out;
  // The fallback log sits beside the program, outside the temporary folder, so it is removed here
  // by hand.
  std::filesystem::remove(cliFolder + "/HQ-3 Sensor Firmware Updater.errors.txt");

  // The usual folder gives no such notice.
  EXPECT_FALSE(Contains(Run({"update", "--port", dataHome_ + "/no-such-tty"}).err, "cannot use the folder"));
}

// While the test holds the simulator's port open, the program must report it as in use with exit
// status 3.
TEST_F(CliErrors, ABusyPortIsReportedAsInUse) {
  corvsim::Simulator sim;
  std::string error;
  ASSERT_TRUE(sim.Start(&error)) << error;
  CorvSerial holder;
  ASSERT_GE(DSOpen(holder, sim.PortPath().c_str(), 9600), 0);
  const CliResult run = Run({"update", "--port", sim.PortPath()});
  // Cleanup only: the test has its verdict.
  (void)DSClose(holder);
  EXPECT_EQ(run.exitStatus, 3) << run.All();
  EXPECT_TRUE(Contains(run.err, "is already in use by another application.")) << run.err;
}

TEST_F(CliErrors, PortsListsTheSimulatedPortAndMarksItBusyWhileHeld) {
  corvsim::Simulator sim;
  std::string error;
  ASSERT_TRUE(sim.Start(&error)) << error;
  // Passed through the environment so the listing includes the simulator's pseudo-terminal, whose
  // path a default listing would not show.
  const std::vector<std::string> env{"CORVBSL_EXTRA_PORTS=" + sim.PortPath()};
  const CliResult free = RunCli({"ports"}, dataHome_, env);
  EXPECT_EQ(free.exitStatus, 0) << free.All();
  const std::string line = sim.PortPath() + "\tCommunications Port\n";
  EXPECT_TRUE(Contains(free.out, line)) << free.out;

  CorvSerial holder;
  ASSERT_GE(DSOpen(holder, sim.PortPath().c_str(), 9600), 0);
  // With --all the held port is still listed, marked busy, and the command still exits 0.
  const CliResult busy = RunCli({"ports", "--all"}, dataHome_, env);
  // Cleanup only: the test has its verdict.
  (void)DSClose(holder);
  EXPECT_EQ(busy.exitStatus, 0) << busy.All();
  EXPECT_TRUE(Contains(busy.out, sim.PortPath() + "\tCommunications Port (busy)\n")) << busy.out;
}

// A firmware file error ends with exit status 8 before any port is opened: the port here does not
// exist, yet no connection error may appear.
TEST_F(CliErrors, ABadFirmwareFileIsRefusedBeforeThePortIsTouched) {
  const std::string file = dataHome_ + "/HQ-3 9-99.txt";
  std::ofstream(file) << "this is not TI-Text\n";
  const CliResult run = Run({"update", "--port", dataHome_ + "/no-such-tty", "--firmware", file});
  EXPECT_EQ(run.exitStatus, 8) << run.All();
  EXPECT_TRUE(Contains(run.err, "Error: File Error")) << run.err;
  EXPECT_TRUE(Contains(run.err, "The file \"HQ-3 9-99.txt\" is not a valid firmware file.")) << run.err;
  EXPECT_FALSE(Contains(run.All(), "Connection Error"));

  // dump-image with a firmware file that does not exist fails the same way.
  const CliResult missing = Run({"dump-image", dataHome_ + "/out.txt", "--firmware", dataHome_ + "/none.txt"});
  EXPECT_EQ(missing.exitStatus, 8) << missing.All();
  EXPECT_TRUE(Contains(missing.err, "Error: File Error")) << missing.err;
}

// Every kind of damaged or foreign firmware file is refused with its reason, before the port is
// touched: the window's text stays as documented and the reason follows it.
TEST_F(CliErrors, DamagedFirmwareFilesAreRefusedWithTheirReason) {
  // A vector segment and end mark appended to some cases so that each fails only on the fault it
  // is meant to show.
  const std::string vectors = "@FFFE\n00 80\nq\n";
  struct Case {
    const char* what;
    std::string content;  // written as "7QA 9-99.txt"; empty with `folder` set: a folder of that name
    bool folder;
    const char* reason;
  };
  const Case cases[] = {
      {"empty", "", false, "Reason: the file is empty."},
      {"a folder", "", true, "Reason: it is a folder, not a file."},
      {"Intel HEX", ":020000040000FA\n:10800000000102030405060708090A0B0C0D0E0F78\n", false, "an Intel HEX file"},
      {"S-records", "S00600004844521B\nS1130000285F245F2212226A000424290008237C2A\n", false, "a Motorola S-record file"},
      {"binary", std::string("\x7F" "ELF\x02\x01\x01\0\0\0\0", 11), false, "a binary file"},
      {"no end mark", "@8000\n0F 12\n@FFFE\n00 80\n", false, "no end mark (\"q\")"},
      {"no vector segment", "@8000\n0F 12\nq\n", false, "no interrupt vector segment"},
      {"a bad line", "@8000\n0F 12\n0F 1Z\n" + vectors, false, "line 3: \"0F 1Z\" holds \"Z\""},
      {"outside the flash", "@1FA00\n0F 12\n" + vectors, false, "the segment at @1FA00 writes address 1FA00"},
      {"overlap", "@8000\n0F 12\n@8000\n34 56\n" + vectors, false, "overlaps the segment at @08000 (line 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = dataHome_ + "/7QA 9-99.txt";
    // The previous case may have left a file or a folder at this path, so whatever is there is
    // removed first.
    std::filesystem::remove_all(file);
    if (c.folder) {
      std::filesystem::create_directory(file);
    } else {
      // Binary mode writes the content byte for byte, including the zero bytes the binary case
      // carries through its explicit length.
      std::ofstream(file, std::ios::binary) << c.content;
    }
    const CliResult run = Run({"update", "--port", dataHome_ + "/no-such-tty", "--firmware", file});
    EXPECT_EQ(run.exitStatus, 8) << run.All();
    EXPECT_TRUE(Contains(run.err, "The file \"7QA 9-99.txt\" is not a valid firmware file.\n"
                                  "  Please choose a new firmware file to open.\n"))
        << run.err;
    EXPECT_TRUE(Contains(run.err, c.reason)) << run.err;
    EXPECT_FALSE(Contains(run.All(), "Connection Error"));
  }
}

TEST_F(CliErrors, DumpImageWritesTheBuiltInImage) {
  const std::string file = dataHome_ + "/image.txt";
  const CliResult run = Run({"dump-image", file});
  ASSERT_EQ(run.exitStatus, 0) << run.All();
  const std::string text = ReadWholeFile(file);
  // rfind with position 0 checks only the start, so the image must begin with its @8000 segment.
  EXPECT_EQ(text.rfind("@8000\n", 0), 0u) << text.substr(0, 40);
  EXPECT_TRUE(Contains(text, "\n@FFE0\n"));

  // A path inside folders that do not exist cannot be written, which gives exit status 8 and a
  // negative code after the message.
  const CliResult unwritable = Run({"dump-image", dataHome_ + "/no/such/folder/image.txt"});
  EXPECT_EQ(unwritable.exitStatus, 8) << unwritable.All();
  EXPECT_TRUE(Contains(unwritable.err, "Error saving firmware image: -")) << unwritable.err;
}

}  // namespace
