// Programs and shell blocks run by the documentation tests.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Runs `argv` (no shell) with nothing on stdin; its stdout into `out`.
// The exit status, or -1 when it did not run or did not exit normally.
int docs_run(const std::vector<std::string> &argv, std::string *out);

// A shell block started with bash -e in `dir`, the built programs first on
// its PATH, stdout and stderr together into `output` (a file). With
// `keyboard` its stdin is a pipe the caller writes to (*keyboard), else
// /dev/null. It runs in a process group of its own.
pid_t docs_startShell(const std::string &commands, const std::string &dir,
                      const std::string &output, int *keyboard);

// Waits for the process started by docs_startShell to end: its exit status
// (128 + signal when killed), or -1 when it did not end within `patienceMs`.
int docs_waitEnd(pid_t pid, int patienceMs);

// Ends the process group of a shell the test started (SIGTERM, then
// SIGKILL when it does not end within `patienceMs`).
void docs_stop(pid_t pid, int patienceMs);
