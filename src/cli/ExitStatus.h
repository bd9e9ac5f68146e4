// The exit statuses of corvbsl-cli, one per class of failure, so scripts can tell them apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/RunOutcome.h"

// The exit status of an update run from its result, the titles of the messages it showed and
// whether a question was answered Cancel.
int UpdateExitStatus(int32_t result, const std::vector<std::string>& titles, bool cancelled);

// The table printed by --help.
const char* ExitStatusHelp();
