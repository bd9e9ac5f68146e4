// Runs a check in a forked child, for checks that must run as another user or hold a port in
// another process, and hands back the text the child reported.
#pragma once

#include <functional>
#include <string>

// Forks, runs `body` in the child and returns what it returned, read until the child ends.
// Empty (with a test failure) when the child cannot be started.
std::string ReportFromChild(const std::function<std::string()>& body);
