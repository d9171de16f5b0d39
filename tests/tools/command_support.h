// Runs a shell command for the tool tests and captures what it prints.
#pragma once

#include <string>

// stdout of the command; status gets its exit code, -1 when it did not run
// or did not exit normally.
std::string runCommandOutput(const std::string &cmd, int *status);
// The four corners of the first JSON result in kxdecode's output `out`
// (x0, y0, ... x3, y3); false when it has none.
bool cornersOf(const std::string &out, int c[8]);
