/*
 * Runs a command through popen, reading its stdout to the end before pclose collects the exit
 * status, and picks corner coordinates out of printed JSON.
 */
#include "command_support.h"

#include <cstdio>
#include <sys/wait.h>

std::string runCommandOutput(const std::string &cmd, int *status) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        *status = -1;
        return out;
    }
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int st = pclose(p);
    *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

bool cornersOf(const std::string &out, int c[8]) {
    const size_t at = out.find("\"corners\":");
    // sscanf stops at the first mismatch, so on false c may be partly overwritten.
    return at != std::string::npos &&
           std::sscanf(out.c_str() + at, "\"corners\":[[%d,%d],[%d,%d],[%d,%d],[%d,%d]]", &c[0],
                       &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]) == 8;
}
