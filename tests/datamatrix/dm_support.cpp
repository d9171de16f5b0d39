#include "dm_support.h"

#include <algorithm>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs argv without a shell and collects stdout.
int runCommand(const std::vector<std::string> &argv, std::string &out) {
    int fds[2];
    if (pipe(fds) != 0) {
        return -1;
    }
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        std::vector<char *> args;
        for (const std::string &a : argv) {
            args.push_back(const_cast<char *>(a.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) {
        out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

bool dmParseDump(const std::string &text, DmGrid &grid) {
    std::vector<std::vector<uint8_t>> rows;
    size_t pos = 0;
    int widest = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        std::vector<uint8_t> bits;
        bool ok = !line.empty();
        for (char ch : line) {
            int v;
            if (ch >= '0' && ch <= '9') {
                v = ch - '0';
            } else if (ch >= 'A' && ch <= 'F') {
                v = ch - 'A' + 10;
            } else if (ch == ' ' || ch == '\r') {
                continue;
            } else {
                ok = false;
                break;
            }
            for (int b = 3; b >= 0; --b) {
                bits.push_back(static_cast<uint8_t>((v >> b) & 1));
            }
        }
        if (!ok) {
            continue; // not a dump line (a message)
        }
        for (int c = static_cast<int>(bits.size()) - 1; c >= 0; --c) {
            if (bits[c]) {
                widest = std::max(widest, c + 1);
                break;
            }
        }
        rows.push_back(bits);
    }
    if (rows.empty() || widest == 0) {
        return false;
    }
    grid.rows = static_cast<int>(rows.size());
    grid.columns = widest;
    grid.modules.assign(static_cast<size_t>(grid.rows) * widest, 0);
    for (int r = 0; r < grid.rows; ++r) {
        for (int c = 0; c < widest && c < static_cast<int>(rows[r].size()); ++c) {
            grid.modules[static_cast<size_t>(r) * widest + c] = rows[r][c];
        }
    }
    return true;
}

bool dmZint(const std::vector<std::string> &args, const std::string &data, DmGrid &grid,
            std::string &err) {
    std::vector<std::string> argv = {"zint", "-b", "71", "--dump"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("-d");
    argv.push_back(data);
    std::string out;
    int rc = runCommand(argv, out);
    if (rc != 0) {
        err = "zint failed (" + std::to_string(rc) + "): " + out;
        return false;
    }
    if (!dmParseDump(out, grid)) {
        err = "unreadable dump: " + out;
        return false;
    }
    return true;
}
