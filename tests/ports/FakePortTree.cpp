/*
 * Builds a throwaway folder tree under /tmp that imitates the sysfs tty class and a device-node
 * folder, with each serial port played by a pseudo-terminal. Each Add method writes a class/tty
 * entry under the "s" folder (a device link plus attribute files), a symlink under the "d" folder
 * that points at a pseudo-terminal slave, or both. The tree owns every FakeSerialPort, and
 * Sources() hands both roots to the enumerator under test. The destructor body deletes the
 * folders, then member destruction closes each pseudo-terminal. Hold imitates another program by
 * opening the slave and taking an exclusive flock.
 */
#include "FakePortTree.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Parent folders are created first, so a caller can write attributes into a device folder that
// does not exist yet. Every file gets a trailing newline.
void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text << "\n";
}

// Always four lowercase, zero-padded digits, because a uint16_t never exceeds ffff: 0x403 gives
// "0403". The buffer holds those four plus the terminator.
std::string Hex4(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value);
  return text;
}

}  // namespace

// The slave can be opened only after grantpt and unlockpt, so any failure throws, and a
// constructed port always has a slave path. ptsname's text is copied into the string at once.
FakeSerialPort::FakeSerialPort() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  slavePath_ = ptsname(master_);
}

// The holder descriptor is closed before the master.
FakeSerialPort::~FakeSerialPort() {
  Release();
  if (master_ >= 0) close(master_);
}

// Any earlier hold is dropped first, so repeated calls never pile up descriptors. O_NONBLOCK keeps
// the open from waiting, and the result is true only when both the open and the non-blocking
// exclusive lock succeed.
bool FakeSerialPort::Hold() {
  Release();
  holder_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  return holder_ >= 0 && flock(holder_, LOCK_EX | LOCK_NB) == 0;
}

// Resetting to -1 makes a second call, and the destructor's call, do nothing.
void FakeSerialPort::Release() {
  if (holder_ >= 0) close(holder_);
  holder_ = -1;
}

// mkdtemp rewrites the XXXXXX in place, so afterwards pattern holds the real folder path.
FakePortTree::FakePortTree() {
  // Short names keep the device paths well inside a description's 64 characters.
  char pattern[] = "/tmp/cpXXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary folder");
  root_ = pattern;
  // Readable by all, so a test may list it as an unprivileged user too.
  chmod(root_.c_str(), 0755);
  // One-letter subfolders of the root, one for the sysfs-like tree and one for the device nodes.
  sysRoot_ = root_ + "/s";
  devRoot_ = root_ + "/d";
  fs::create_directories(sysRoot_ + "/class/tty");
  fs::create_directories(sysRoot_ + "/devices");
  fs::create_directories(devRoot_);
  // create_directories follows the umask, so each level is opened up explicitly for traversal by
  // other users.
  for (const auto& dir : {sysRoot_, sysRoot_ + "/class", sysRoot_ + "/class/tty", sysRoot_ + "/devices", devRoot_}) {
    chmod(dir.c_str(), 0755);
  }
}

// The error_code overload keeps the destructor from throwing when removal fails.
FakePortTree::~FakePortTree() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

CommPortSources FakePortTree::Sources() const {
  CommPortSources sources;
  sources.sysfsRoot = sysRoot_;
  sources.devRoot = devRoot_;
  return sources;
}

// Each port sits behind its own unique_ptr, so a later push_back that reallocates the vector
// leaves earlier references valid.
FakeSerialPort& FakePortTree::NewPort() {
  ports_.push_back(std::make_unique<FakeSerialPort>());
  return *ports_.back();
}

// create_symlink throws if the name already exists, so each node name can be linked only once per
// tree.
void FakePortTree::LinkNode(const std::string& name, const std::string& target) {
  fs::create_symlink(target, devRoot_ + "/" + name);
}

// An empty deviceDir leaves out the device link, as for a virtual console. Every entry gets the
// same fixed dev text.
void FakePortTree::AddClassEntry(const std::string& name, const std::string& deviceDir) {
  fs::path entry = fs::path(sysRoot_) / "class" / "tty" / name;
  fs::create_directories(entry);
  if (!deviceDir.empty()) {
    fs::create_directories(deviceDir);
    fs::create_directory_symlink(deviceDir, entry / "device");
  }
  WriteFile(entry / "dev", "188:0");
}

// usbCount_ is incremented before use, so the first port is "1-1" and its interface is "1-1:1.0".
// A name starting with ttyACM links to the interface folder itself; any other name links to a
// folder named after the port inside it. Optional strings are written only when they are not
// empty.
FakeSerialPort& FakePortTree::AddUsbPort(const std::string& name, const UsbPortInfo& usb) {
  // Laid out as the kernel does: bus / device / interface / port.
  const std::string busPort = "1-" + std::to_string(++usbCount_);
  const fs::path device = fs::path(sysRoot_) / "devices" / "usb1" / busPort;
  WriteFile(device / "idVendor", Hex4(usb.vendorId));
  WriteFile(device / "idProduct", Hex4(usb.productId));
  if (!usb.manufacturer.empty()) WriteFile(device / "manufacturer", usb.manufacturer);
  if (!usb.product.empty()) WriteFile(device / "product", usb.product);
  if (!usb.serial.empty()) WriteFile(device / "serial", usb.serial);
  fs::path interface = device / (busPort + ":1.0");
  AddClassEntry(name, (name.rfind("ttyACM", 0) == 0 ? interface : interface / name).string());
  FakeSerialPort& port = NewPort();
  LinkNode(name, port.SlavePath());
  return port;
}

FakeSerialPort& FakePortTree::AddBoardPort(const std::string& name, int uartType) {
  AddClassEntry(name, sysRoot_ + "/devices/platform/serial8250/" + name);
  WriteFile(fs::path(sysRoot_) / "class" / "tty" / name / "type", std::to_string(uartType));
  FakeSerialPort& port = NewPort();
  LinkNode(name, port.SlavePath());
  return port;
}

// A class entry with no device link, but with a working node.
void FakePortTree::AddVirtualTty(const std::string& name) {
  AddClassEntry(name, "");
  LinkNode(name, NewPort().SlavePath());
}

// Only the sysfs side exists: no pseudo-terminal is made and no node is linked.
void FakePortTree::AddPortWithoutNode(const std::string& name) {
  AddClassEntry(name, sysRoot_ + "/devices/platform/serial8250/" + name);
  WriteFile(fs::path(sysRoot_) / "class" / "tty" / name / "type", "4");
}

FakeSerialPort& FakePortTree::AddNodeOnly(const std::string& name) {
  FakeSerialPort& port = NewPort();
  LinkNode(name, port.SlavePath());
  return port;
}

// A regular file, so a check for a character device or terminal can reject it.
void FakePortTree::AddPlainFile(const std::string& name) { WriteFile(fs::path(devRoot_) / name, "x"); }

void FakePortTree::AddEmptyUartSlot(const std::string& name) {
  AddClassEntry(name, sysRoot_ + "/devices/platform/serial8250/" + name);
  WriteFile(fs::path(sysRoot_) / "class" / "tty" / name / "type", "0");
  // The node works here, so only the slot's own word keeps it off the list.
  LinkNode(name, NewPort().SlavePath());
}
