/*
 * Starts child processes with fork and exec and collects their end with waitpid. docs_run does it
 * all in one call, reading the child's stdout through a pipe until it closes. docs_startShell
 * returns at once with a pid, which the caller hands to docs_waitEnd or docs_stop; both poll
 * through waitFor, so a hanging child costs no more than the given patience before they give up or
 * kill it.
 */
#include "process_support.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Waits for `pid` with WNOHANG checks; true with its status when it ended.
bool waitFor(pid_t pid, int patienceMs, int *status) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    for (;;) {
        pid_t w = waitpid(pid, status, WNOHANG);
        if (w == pid)
            return true;
        if (w < 0 && errno != EINTR)
            return false;
        // Checked after waitpid, so even a patience of 0 looks at the child once.
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

int docs_run(const std::vector<std::string> &argv, std::string *out) {
    int fds[2];
    if (argv.empty() || pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // The parent must drop its own write end, or read would never see the end of the output.
    // Reading comes before waitpid because a child that fills the pipe blocks until someone
    // empties it.
    close(fds[1]);
    out->clear();
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out->append(buffer, size_t(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t docs_startShell(const std::string &commands, const std::string &dir,
                      const std::string &output, int *keyboard) {
    int keys[2] = {-1, -1};
    if (keyboard && pipe(keys) != 0)
        return -1;
    std::string path = std::string(KX_TOOLS_DIR) + ":" +
                       (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        int in = keyboard ? keys[0] : open("/dev/null", O_RDONLY);
        // Opened before chdir, so a relative `output` is resolved in the caller's directory, not
        // in `dir`.
        int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        if (in < 0 || out < 0 || chdir(dir.c_str()) != 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        // While the shell itself held a write end, its stdin would never reach end of file, even
        // after the caller closes *keyboard.
        if (keyboard)
            close(keys[1]);
        setenv("PATH", path.c_str(), 1);
        execl("/bin/bash", "bash", "-e", "-c", commands.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    if (pid > 0)
        setpgid(pid, pid); // also here: the group exists before anyone signals it
    if (keyboard) {
        close(keys[0]);
        if (pid > 0) {
            *keyboard = keys[1];
        } else {
            close(keys[1]);
            *keyboard = -1;
        }
    }
    return pid;
}

int docs_waitEnd(pid_t pid, int patienceMs) {
    int status = 0;
    if (!waitFor(pid, patienceMs, &status))
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void docs_stop(pid_t pid, int patienceMs) {
    // Negating 0 or -1 below would signal the test's own group or process 1.
    if (pid <= 0)
        return;
    kill(-pid, SIGTERM);
    int status = 0;
    if (!waitFor(pid, patienceMs, &status)) {
        // SIGKILL cannot be caught, so the wait without a time limit can follow.
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
}
