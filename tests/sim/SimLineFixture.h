// A simulator in this process and the tests' side of its line, restarted by Start with the
// configuration a test needs.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "SimHarness.h"
#include "SimLine.h"

class SimLineFixture : public ::testing::Test {
 protected:
  void Start(const corvsim::SimConfig& config) {
    line_.reset();
    sim_ = simharness::StartSimulator(config);
    ASSERT_NE(sim_, nullptr);
    line_ = std::make_unique<SimLine>(sim_->PortPath());
    ASSERT_TRUE(line_->ok());
  }
  SimLine& line() { return *line_; }

  // Declared first so the line closes before the simulator goes.
  std::unique_ptr<corvsim::Simulator> sim_;
  std::unique_ptr<SimLine> line_;
};
