// The exit statuses of corvbsl-cli, one per class of failure, so scripts can tell them apart.
#pragma once

#include "app/RunOutcome.h"
#include "app/UpdateOutcome.h"

// The exit status of an update run from its outcome.
int UpdateExitStatus(const UpdateOutcome& outcome);

// The table printed by --help.
const char* ExitStatusHelp();
