// What a matimport run does once its command line is read: several files go to a batch of
// workers, one file to its command.
#pragma once

#include "cli/CommandLine.h"

// Runs the command on the inputs of options and returns the exit status. Standard output
// is checked once at the end: a full disk or a closed pipe shows there.
int Dispatch(const Options& options);
