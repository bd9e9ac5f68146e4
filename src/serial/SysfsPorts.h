// Finds the serial devices the system has by walking the sysfs tty class, and what their USB
// descriptors (or the hardware database) say about them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct UsbPortInfo {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  std::string manufacturer;
  std::string product;
  std::string serial;
};

struct SysfsTty {
  std::string name;   // kernel name such as ttyUSB0
  bool usb = false;   // a USB device stands behind it
  UsbPortInfo info;
};

// The tty devices under <sysfsRoot>/class/tty that have a device behind them. A legacy UART slot
// that the kernel found no chip for (its "type" reads 0) is left out.
std::vector<SysfsTty> ListSysfsTtys(const std::string& sysfsRoot);

// True when <sysfsRoot>/class/tty/<name> says that no UART sits in this slot.
bool SysfsSaysNoUart(const std::string& sysfsRoot, const std::string& name);

// Order number of a kernel tty name: each family sorts by its own number, families in the order
// ttyUSB, ttyACM, ttyS, then any other name.
int32_t LinuxPortNumber(const std::string& ttyName);

// "Manufacturer Product", or what there is of it; empty when the device says nothing.
std::string UsbDescriptionText(const UsbPortInfo& info);
