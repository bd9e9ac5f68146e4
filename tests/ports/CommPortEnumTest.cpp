#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ChildReport.h"
#include "FakePortTree.h"
#include "common/CorvCodes.h"
#include "serial/CommPortEnum.h"
#include "serial/CommPortSources.h"
#include "serial/CorvSerial.h"

namespace {

struct Listing {
  int32_t result = 0;
  std::vector<CommPortEntry> entries;

  const CommPortEntry* Find(const std::string& portName) const {
    for (const CommPortEntry& e : entries) {
      if (e.portName == portName) return &e;
    }
    return nullptr;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const CommPortEntry& e : entries) names.push_back(e.portName);
    return names;
  }
};

Listing List(const CommPortSources& sources, uint32_t capacity = 16, bool force = false) {
  CorvSerial record;
  Listing listing;
  listing.entries.resize(capacity == 0 ? 1 : capacity);
  uint32_t count = capacity;
  listing.result = CommPortEnumFrom(sources, record, listing.entries.data(), &count, force);
  listing.entries.resize(listing.result < 0 ? 0 : count);
  return listing;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

UsbPortInfo Ftdi(const std::string& serial = "A1B2C3") {
  return {0x0403, 0x6001, "FTDI", "FT232R USB UART", serial};
}

}  // namespace

// Kernel names sort by their number within each family (not as text, which would put 12 before 3),
// families in the order ttyUSB, ttyACM, ttyS; ttys without a real port behind them are left out.
TEST(CommPortEnum, ListsRealPortsSortedByFamilyAndNumber) {
  FakePortTree tree;
  tree.AddBoardPort("ttyS0");
  tree.AddUsbPort("ttyUSB7", Ftdi());
  tree.AddUsbPort("ttyACM1", {0x2341, 0x0043, "Arduino", "Uno", "X1"});
  tree.AddUsbPort("ttyUSB3", Ftdi());
  tree.AddUsbPort("ttyUSB12", Ftdi());
  tree.AddVirtualTty("tty0");
  tree.AddEmptyUartSlot("ttyS1");
  tree.AddPortWithoutNode("ttyS2");

  Listing listing = List(tree.Sources());
  ASSERT_EQ(listing.result, 5);
  EXPECT_EQ(listing.Names(), (std::vector<std::string>{tree.DevPath("ttyUSB3"), tree.DevPath("ttyUSB7"),
                                                       tree.DevPath("ttyUSB12"), tree.DevPath("ttyACM1"),
                                                       tree.DevPath("ttyS0")}));
  EXPECT_LT(listing.entries[0].portNumber, listing.entries[1].portNumber);
  EXPECT_LT(listing.entries[1].portNumber, listing.entries[2].portNumber);
  EXPECT_STREQ(listing.entries[0].description, (tree.DevPath("ttyUSB3") + " FTDI FT232R USB UART").c_str());
  EXPECT_STREQ(listing.entries[3].description, (tree.DevPath("ttyACM1") + " Arduino Uno").c_str());
  EXPECT_STREQ(listing.entries[4].description, (tree.DevPath("ttyS0") + " Communications Port").c_str());
  for (const CommPortEntry& e : listing.entries) {
    EXPECT_EQ(e.busy, 0) << e.portName;
    EXPECT_EQ(e.direct, 1) << e.portName;
    EXPECT_EQ(e.notCableAdapter, 1) << e.portName;
  }
}

TEST(CommPortEnum, PortHeldByAnotherProgramIsMarkedBusyUntilReleased) {
  FakePortTree tree;
  FakeSerialPort& held = tree.AddUsbPort("ttyUSB0", Ftdi());
  tree.AddUsbPort("ttyUSB1", Ftdi());
  // A long product text: the busy mark must still show within the 64 characters.
  FakeSerialPort& longName = tree.AddUsbPort(
      "ttyUSB2", {0x0403, 0x6001, "Future Technology Devices International", "FT232R USB UART Cable", "Q"});
  ASSERT_TRUE(held.Hold());
  ASSERT_TRUE(longName.Hold());

  Listing listing = List(tree.Sources());
  ASSERT_EQ(listing.result, 3);
  const CommPortEntry& busy = listing.entries[0];
  EXPECT_EQ(busy.busy, 1);
  EXPECT_STREQ(busy.description, (tree.DevPath("ttyUSB0") + " FTDI FT232R USB UART (busy)").c_str());
  EXPECT_EQ(listing.entries[1].busy, 0);
  EXPECT_TRUE(EndsWith(listing.entries[1].description, "UART"));
  const std::string cut = listing.entries[2].description;
  EXPECT_EQ(listing.entries[2].busy, 1);
  EXPECT_EQ(cut.size(), 64u);
  EXPECT_TRUE(EndsWith(cut, " (busy)")) << cut;

  // The test itself leaves nothing behind: once the holder lets go the port is free again.
  held.Release();
  longName.Release();
  Listing after = List(tree.Sources());
  for (const CommPortEntry& e : after.entries) EXPECT_EQ(e.busy, 0) << e.description;
}

// The maker's cable adapter is known by its product id together with the mark in its serial text;
// the radio modems by their names, which give way to the maker's own name for them.
TEST(CommPortEnum, RecognisesCableAdapterAndRadioModems) {
  struct Case {
    const char* port;
    UsbPortInfo usb;
    const char* description;  // after the port name and a blank
    uint8_t direct;
    uint8_t notCableAdapter;
  };
  const std::vector<Case> cases = {
      {"ttyUSB0", {0x0403, 0x8414, "Corvane", "Corvane USB Serial", "CORVANE_PLV[HQ-3 probe]"},
       "Corvane PLV [HQ-3 probe]", 1, 0},
      {"ttyUSB1", {0x0403, 0x8414, "Corvane", "Corvane USB Serial", "FT7QCORVANE_PLV"}, "Corvane PLV", 1, 0},
      {"ttyUSB2", {0x0403, 0x8414, "Corvane", "Corvane USB Serial", "FT7Q1234"}, "Corvane USB Serial", 1, 1},
      {"ttyUSB3", {0x0403, 0x6001, "FTDI", "FT232R USB UART", "CORVANE_PLV[x]"}, "FTDI FT232R USB UART", 1, 1},
      {"ttyUSB4", {0x0403, 0x6001, "Digi", "PKG-U", "D1"}, "Corvane USB Xr4", 0, 1},
      {"ttyUSB5", {0x0403, 0x6001, "MaxStream", "PKG-U", "M1"}, "Corvane USB Xr4", 0, 1},
  };
  FakePortTree tree;
  for (const Case& c : cases) tree.AddUsbPort(c.port, c.usb);

  Listing listing = List(tree.Sources());
  ASSERT_EQ(listing.result, static_cast<int32_t>(cases.size()));
  for (const Case& c : cases) {
    const CommPortEntry* e = listing.Find(tree.DevPath(c.port));
    ASSERT_NE(e, nullptr) << c.port;
    EXPECT_EQ(std::string(e->description), tree.DevPath(c.port) + " " + c.description) << c.port;
    EXPECT_EQ(e->direct, c.direct) << c.port;
    EXPECT_EQ(e->notCableAdapter, c.notCableAdapter) << c.port;
    EXPECT_EQ(e->busy, 0) << c.port;
  }
}

TEST(CommPortEnum, BusyRadioModemKeepsItsBusyMark) {
  FakePortTree tree;
  FakeSerialPort& modem = tree.AddUsbPort("ttyUSB4", {0x0403, 0x6001, "Digi", "PKG-U", "D1"});
  ASSERT_TRUE(modem.Hold());
  Listing listing = List(tree.Sources());
  ASSERT_EQ(listing.result, 1);
  EXPECT_STREQ(listing.entries[0].description, (tree.DevPath("ttyUSB4") + " Corvane USB Xr4 (busy)").c_str());
  EXPECT_EQ(listing.entries[0].busy, 1);
  EXPECT_EQ(listing.entries[0].direct, 0);
}

// Force mode probes the usual nodes the system did not list and adds those that exist after the
// sorted ones; nodes that are no terminal or that the kernel says have no UART stay out.
TEST(CommPortEnum, ForceModeAddsExistingNodes) {
  FakePortTree tree;
  tree.AddUsbPort("ttyUSB3", Ftdi());
  tree.AddNodeOnly("ttyACM5");
  FakeSerialPort& held = tree.AddNodeOnly("ttyS9");
  tree.AddEmptyUartSlot("ttyS1");
  tree.AddPlainFile("ttyUSB2");
  tree.AddNodeOnly("ttyS20");  // beyond the probed numbers
  ASSERT_TRUE(held.Hold());

  Listing plain = List(tree.Sources());
  EXPECT_EQ(plain.Names(), std::vector<std::string>{tree.DevPath("ttyUSB3")});

  Listing forced = List(tree.Sources(), 16, true);
  ASSERT_EQ(forced.result, 3);
  EXPECT_EQ(forced.Names(), (std::vector<std::string>{tree.DevPath("ttyUSB3"), tree.DevPath("ttyACM5"),
                                                      tree.DevPath("ttyS9")}));
  EXPECT_STREQ(forced.entries[1].description, (tree.DevPath("ttyACM5") + " Communications Port").c_str());
  EXPECT_EQ(forced.entries[1].busy, 0);
  EXPECT_STREQ(forced.entries[2].description, (tree.DevPath("ttyS9") + " Communications Port (busy)").c_str());
  EXPECT_EQ(forced.entries[2].busy, 1);
}

TEST(CommPortEnum, ArgumentsAndCapacity) {
  FakePortTree tree;
  tree.AddUsbPort("ttyUSB7", Ftdi());
  tree.AddUsbPort("ttyUSB3", Ftdi());
  tree.AddUsbPort("ttyUSB12", Ftdi());
  tree.AddNodeOnly("ttyACM0");
  CorvSerial record;
  CommPortEntry entries[4];
  uint32_t count = 4;

  EXPECT_EQ(CommPortEnumFrom(tree.Sources(), record, nullptr, &count, false), corv::kErrMissingArgument);
  EXPECT_EQ(CommPortEnumFrom(tree.Sources(), record, entries, nullptr, false), corv::kErrMissingArgument);
  count = 0;
  EXPECT_EQ(CommPortEnumFrom(tree.Sources(), record, entries, &count, false), corv::kErrOutOfRange);
  EXPECT_EQ(count, 0u);

  // A table smaller than what was found keeps the lowest numbers, and force mode finds no room.
  Listing two = List(tree.Sources(), 2, true);
  ASSERT_EQ(two.result, 2);
  EXPECT_EQ(two.Names(), (std::vector<std::string>{tree.DevPath("ttyUSB3"), tree.DevPath("ttyUSB7")}));
  // One slot left after the system's ports: force mode fills it and stops.
  Listing four = List(tree.Sources(), 4, true);
  ASSERT_EQ(four.result, 4);
  EXPECT_EQ(four.entries[3].portName, tree.DevPath("ttyACM0"));
}

// Extra ports (such as a simulator's pseudo-terminal) come last, in the order given; names that do
// not lead to a serial device, and names already listed, are left out.
TEST(CommPortEnum, ExtraPortsFollowTheSystemPorts) {
  FakePortTree tree;
  tree.AddUsbPort("ttyUSB0", Ftdi());
  FakeSerialPort first;
  FakeSerialPort second;
  ASSERT_TRUE(second.Hold());
  CommPortSources sources = tree.Sources();
  sources.extraPorts = first.SlavePath() + "::" + tree.Root() + "/missing:" + tree.DevPath("ttyUSB0") + ":" +
                       tree.Root() + ":" + second.SlavePath();

  Listing listing = List(sources);
  ASSERT_EQ(listing.result, 3);
  EXPECT_EQ(listing.Names(), (std::vector<std::string>{tree.DevPath("ttyUSB0"), first.SlavePath(),
                                                       second.SlavePath()}));
  EXPECT_STREQ(listing.entries[1].description, (first.SlavePath() + " Communications Port").c_str());
  EXPECT_EQ(listing.entries[1].busy, 0);
  EXPECT_EQ(listing.entries[2].busy, 1);
  EXPECT_TRUE(EndsWith(listing.entries[2].description, " (busy)"));

  // The plain entry point takes them from the environment.
  ASSERT_EQ(setenv(kExtraPortsVariable, first.SlavePath().c_str(), 1), 0);
  EXPECT_EQ(SystemCommPortSources().extraPorts, first.SlavePath());
  CorvSerial record;
  CommPortEntry entries[16];
  uint32_t count = 16;
  int32_t result = CommPortEnum(record, entries, &count, false);
  unsetenv(kExtraPortsVariable);
  ASSERT_GE(result, 1);
  ASSERT_EQ(static_cast<uint32_t>(result), count);
  EXPECT_EQ(entries[count - 1].portName, first.SlavePath());
}

// A port the user may not open counts as busy, and its description says why in plain words.
TEST(CommPortEnum, PortWithoutPermissionSaysSo) {
  FakePortTree tree;
  FakeSerialPort& port = tree.AddUsbPort("ttyUSB0", Ftdi());
  tree.AddNodeOnly("ttyACM3");

  const std::string report = ReportFromChild([&tree, &port] {
    // The superuser may open anything, so the listing runs as nobody; an ordinary user shuts
    // the port to themselves instead.
    bool dropped = geteuid() == 0 ? (setgid(65534) == 0 && setuid(65534) == 0)
                                  : (chmod(port.SlavePath().c_str(), 0) == 0);
    std::string lines;
    if (dropped) {
      Listing listing = List(tree.Sources(), 16, true);
      for (const CommPortEntry& e : listing.entries) {
        lines += std::string(e.description) + "|" + std::to_string(e.busy) + "\n";
      }
    }
    return lines;
  });

  // Each line: description|busy. The fake tree's long paths leave less room for the device text.
  auto lineFor = [&report](const std::string& portName) {
    size_t start = report.find(portName + " ");
    if (start == std::string::npos) return std::string();
    return report.substr(start, report.find('\n', start) - start);
  };
  EXPECT_TRUE(EndsWith(lineFor(tree.DevPath("ttyUSB0")), " (no permission) (busy)|1")) << report;
  EXPECT_EQ(lineFor(tree.DevPath("ttyUSB0")).size(), 64u + 2u) << report;
  if (geteuid() == 0) {
    EXPECT_TRUE(EndsWith(lineFor(tree.DevPath("ttyACM3")), " (no permission) (busy)|1")) << report;
  }
}
