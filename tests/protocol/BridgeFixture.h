// An SDI-12 bridge on a port opened on a fresh scripted peer.
#pragma once

#include <memory>

#include "ProtocolFixture.h"
#include "sdi/CorvSDI12.h"
#include "serial/CorvSerial.h"

class BridgeFixture : public ProtocolFixture {
 protected:
  void SetUp() override {
    ProtocolFixture::SetUp();
    Reopen();
  }

  // A new peer and port; the bridge with waits short enough that silent cases stay quick, yet
  // long enough for a peer thread that a loaded machine lets answer late (at a quarter second a
  // late answer turned into silence and sent the bridge into its recovery). The recovery's own
  // wait is the bridge's and stays as it is.
  void Reopen(uint32_t tries = 5) {
    sdi.reset();
    port.reset();
    NewPeer();
    port = std::make_unique<CorvSerial>(log.get());
    ASSERT_EQ(DSOpen(*port, peer->SlavePath().c_str(), 9600), 1);
    sdi = std::make_unique<CorvSDI12>(log.get(), port.get());
    sdi->tries = tries;
    sdi->timeoutMs = 1000;
  }

  std::string Sent() {
    peer->ReadFor(60);
    return peer->Received();
  }

  std::unique_ptr<CorvSerial> port;
  std::unique_ptr<CorvSDI12> sdi;
};
