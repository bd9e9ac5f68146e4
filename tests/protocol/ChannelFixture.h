// A command channel opened on a fresh scripted peer.
#pragma once

#include <memory>

#include "ProtocolFixture.h"
#include "protocol/AQUEL_Protocol.h"

class ChannelFixture : public ProtocolFixture {
 protected:
  void SetUp() override {
    ProtocolFixture::SetUp();
    port = std::make_unique<CorvSerial>(log.get());
    channel = std::make_unique<AQUEL_Protocol>(log.get(), *port);
    Reopen();
  }

  // A new peer, the channel's port opened on it, and the channel's identity as after a connect.
  // The answer windows carry the peer's slack; a test of silence alone takes it away.
  void Reopen(uint32_t tries = 1) {
    NewPeer();
    ASSERT_EQ(DSOpen(*port, peer->SlavePath().c_str(), 9600), 1);
    channel->identity = ChannelIdentity{};
    channel->tries = tries;
    channel->settings.extraTimeout = kPeerSlackMs;
  }

  // Everything the host sent to the peer so far (including what the script did not consume).
  std::string Sent() {
    peer->ReadFor(60);
    return peer->Received();
  }

  std::unique_ptr<CorvSerial> port;
  std::unique_ptr<AQUEL_Protocol> channel;
};
