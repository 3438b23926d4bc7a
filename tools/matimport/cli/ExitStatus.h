// matimport's exit statuses (--help: "Exit status"); a batch exits with the highest of its
// files'.
#pragma once

// The output was written: everything listed or converted, losses printed and counted.
constexpr int kExitOk = 0;
// A conversion failed, or an error or (with --strict) a loss was reported.
constexpr int kExitFailed = 1;
// A usage error, input that cannot be read at all, output that cannot be written, or a
// worker that crashed.
constexpr int kExitUsage = 2;
