// A small stand-in for the system's sysfs tty class and device-node folder, with pseudo-terminals
// as the serial ports, so the port list can be checked without real hardware.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "serial/CommPortSources.h"
#include "serial/SysfsPorts.h"

// One pseudo-terminal whose slave side plays a serial port; the master stays open for its life.
class FakeSerialPort {
 public:
  FakeSerialPort();
  ~FakeSerialPort();
  FakeSerialPort(const FakeSerialPort&) = delete;
  FakeSerialPort& operator=(const FakeSerialPort&) = delete;

  const std::string& SlavePath() const { return slavePath_; }
  // Holds the port the way another program using the driver would (open plus lock).
  bool Hold();
  void Release();

 private:
  int master_ = -1;
  int holder_ = -1;
  std::string slavePath_;
};

class FakePortTree {
 public:
  FakePortTree();
  ~FakePortTree();

  const std::string& Root() const { return root_; }
  CommPortSources Sources() const;
  std::string DevPath(const std::string& name) const { return devRoot_ + "/" + name; }

  // A USB serial port (ttyUSB or ttyACM name) with a working device node.
  FakeSerialPort& AddUsbPort(const std::string& name, const UsbPortInfo& usb);
  // An on-board UART; uartType 0 is a slot the kernel found no chip for.
  FakeSerialPort& AddBoardPort(const std::string& name, int uartType = 4);
  // A tty with no device behind it (a virtual console).
  void AddVirtualTty(const std::string& name);
  // A tty listed in sysfs whose device node is missing.
  void AddPortWithoutNode(const std::string& name);
  // A device node only (not in sysfs), as force mode finds it.
  FakeSerialPort& AddNodeOnly(const std::string& name);
  // A plain file where a device node would be.
  void AddPlainFile(const std::string& name);
  // A legacy UART slot that the kernel found no chip for, with a device node.
  void AddEmptyUartSlot(const std::string& name);

 private:
  FakeSerialPort& NewPort();
  void LinkNode(const std::string& name, const std::string& target);
  void AddClassEntry(const std::string& name, const std::string& deviceDir);

  std::string root_;
  std::string sysRoot_;
  std::string devRoot_;
  int usbCount_ = 0;
  std::vector<std::unique_ptr<FakeSerialPort>> ports_;
};
