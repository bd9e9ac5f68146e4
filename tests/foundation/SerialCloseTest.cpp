// Closing a port: the last bytes written reach the device, and a port that takes nothing more
// cannot hold the close.
#include <gtest/gtest.h>

#include <string>

#include "PtyPeer.h"
#include "common/CorvCodes.h"
#include "serial/CorvSerial.h"

namespace {

TEST(SerialClose, TheLastByteWrittenBeforeTheCloseReachesTheDevice) {
  // The updater's last word to the device before it closes is a single character that takes the
  // device out of its bridge; a close that discards it leaves the device in the bridge.
  for (int round = 0; round < 5; ++round) {
    PtyPeer peer;
    ASSERT_TRUE(peer.Ok());
    CorvSerial port;
    ASSERT_EQ(DSOpen(port, peer.SlavePath().c_str(), 9600), corv::kOk);
    uint32_t written = 0;
    ASSERT_EQ(DSWrite(port, "`", 1, &written), 1);
    EXPECT_EQ(DSClose(port), corv::kOk);
    EXPECT_EQ(peer.ReadFor(300), "`") << "round " << round;
  }
}

TEST(SerialClose, APortThatTakesNothingMoreStillCloses) {
  PtyPeer peer;
  ASSERT_TRUE(peer.Ok());
  CorvSerial port;
  ASSERT_EQ(DSOpen(port, peer.SlavePath().c_str(), 9600), corv::kOk);
  // The peer never reads: the line's buffers fill and the rest of the write is given up.
  const std::string block(256, 'x');
  for (int i = 0; i < 4096; ++i) {
    uint32_t written = 0;
    if (DSWrite(port, block.data(), static_cast<uint32_t>(block.size()), &written) < static_cast<int32_t>(block.size())) break;
  }
  EXPECT_EQ(DSClose(port), corv::kOk);
  EXPECT_FALSE(port.IsOpen());
}

}  // namespace
