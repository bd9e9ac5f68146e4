#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "ChildReport.h"
#include "FakePortTree.h"
#include "serial/CommPortEnum.h"
#include "serial/CommPortSources.h"
#include "serial/CorvSerial.h"

// A port the driver has closed is free again for an ordinary user: listed as not busy and open
// once more. (A pseudo-terminal, such as the simulator's, keeps its exclusive flag after a close
// for as long as its other end stays open, and only the superuser gets past that flag.)
TEST(PortReopen, ClosedPortIsFreeForAnOrdinaryUser) {
  FakePortTree tree;
  FakeSerialPort& port = tree.AddUsbPort("ttyUSB0", {0x0403, 0x6001, "FTDI", "FT232R USB UART", "A1"});
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(port.SlavePath().c_str(), 0666), 0);
  }

  const std::string report = ReportFromChild([&tree] {
    std::string result = "no user switch";
    // The superuser gets past the exclusive flag, so it steps down to nobody first.
    if (geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0)) {
      CorvSerial serial;
      const int32_t first = DSOpen(serial, tree.DevPath("ttyUSB0").c_str(), 9600);
      const int32_t closed = DSClose(serial);
      CommPortEntry entries[4];
      uint32_t count = 4;
      CommPortEnumFrom(tree.Sources(), serial, entries, &count, false);
      const int32_t second = DSOpen(serial, tree.DevPath("ttyUSB0").c_str(), 9600);
      // Cleanup only: the test has its verdict.
      (void)DSClose(serial);
      result = std::to_string(first) + " " + std::to_string(closed) + " " +
               (count == 1 ? std::to_string(entries[0].busy) : "none") + " " + std::to_string(second);
    }
    return result;
  });
  // open, close, listed not busy, open again
  EXPECT_EQ(report, "1 1 0 1");
}
