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

  // A new peer and port; the bridge with short waits so silent cases stay quick.
  void Reopen(uint32_t tries = 5) {
    sdi.reset();
    port.reset();
    NewPeer();
    port = std::make_unique<CorvSerial>(log.get());
    ASSERT_EQ(DSOpen(*port, peer->SlavePath().c_str(), 9600), 1);
    sdi = std::make_unique<CorvSDI12>(log.get(), port.get());
    sdi->tries = tries;
    sdi->timeoutMs = 250;
  }

  std::string Sent() {
    peer->ReadFor(60);
    return peer->Received();
  }

  std::unique_ptr<CorvSerial> port;
  std::unique_ptr<CorvSDI12> sdi;
};
