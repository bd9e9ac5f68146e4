// A log file per test and a scripted peer on a pseudo-terminal, shared by the protocol tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FileText.h"
#include "PtyPeer.h"
#include "log/CorvLog.h"

class ProtocolFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    // The process id keeps parallel runs of the same test (other builds on this machine) apart.
    logPath = std::filesystem::path(::testing::TempDir()) /
              ("corv-proto-" + std::to_string(::getpid()) + "-" + name + ".log");
    std::filesystem::remove(logPath);
    log = std::make_unique<CorvLog>(logPath.string().c_str(), kLogSerial);
    NewPeer();
  }

  // A fresh peer (a new pseudo-terminal) with nothing received yet.
  void NewPeer() {
    peer.reset();
    peer = std::make_unique<PtyPeer>();
    ASSERT_TRUE(peer->Ok());
  }

  void TearDown() override { std::filesystem::remove(logPath); }

  std::string LogText() const { return ReadWholeFile(logPath); }

  // Runs a script and fails the test when the host did not send what it expected.
  void ExpectScriptMet() {
    EXPECT_TRUE(peer->Finish()) << peer->Error();
  }

  std::filesystem::path logPath;
  std::unique_ptr<CorvLog> log;
  std::unique_ptr<PtyPeer> peer;
};

// Added to a channel's answer windows where a scripted peer answers. The peer is a thread on a
// shared machine: under load its answer can reach the host later than a real device's would, and a
// missed window turns an answer into silence (the retry's purge then throws the late answer away).
// These tests check how answers are taken, not how long the device may take; a window ends at its
// terminator, so the slack costs nothing there. Windows that must run out (silence, an answer
// without terminator) are longer by it.
inline constexpr int32_t kPeerSlackMs = 2000;

// The slack for a script of answers: none when the peer never says anything, as silence cannot
// come late and the slack would only lengthen every wait.
inline int32_t PeerSlackFor(const std::vector<std::string>& answers) {
  for (const auto& a : answers) {
    if (!a.empty()) return kPeerSlackMs;
  }
  return 0;
}

// Counts the non-overlapping occurrences of `needle` in `text`.
inline int Count(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}
