#include "sim_pty.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The port as a serial line at power-up: raw 8N1 at 115200 baud.
void makeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    tcsetattr(fd, TCSANOW, &t);
}

// Opens the client side for a moment to discard what the last client left
// unread (a pty keeps it for the next one otherwise).
void discardUnread(const std::string &path) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    tcflush(fd, TCIFLUSH);
    close(fd);
}

} // namespace

bool simPty_open(SimPty *pty, std::string *error) {
    int master = -1, slave = -1;
    char name[128];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        if (error)
            *error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    makeRaw(slave);
    // Without a client the master reports a hang-up: that is how the
    // port knows whether anybody listens.
    close(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, fcntl(master, F_GETFD) | FD_CLOEXEC);
    pty->master = master;
    pty->path = name;
    pty->attached = false;
    return true;
}

void simPty_close(SimPty *pty) {
    if (pty->master >= 0)
        close(pty->master);
    pty->master = -1;
    pty->attached = false;
}

bool simPty_checkClient(SimPty *pty) {
    if (pty->master < 0)
        return false;
    pollfd p{pty->master, 0, 0};
    bool now = poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP);
    if (pty->attached && !now)
        discardUnread(pty->path);
    pty->attached = now;
    return now;
}

size_t simPty_read(SimPty *pty, uint8_t *buffer, size_t max) {
    if (pty->master < 0 || max == 0)
        return 0;
    ssize_t n = read(pty->master, buffer, max);
    return n > 0 ? size_t(n) : 0;
}

size_t simPty_write(SimPty *pty, const uint8_t *bytes, size_t n) {
    if (!simPty_checkClient(pty))
        return 0;
    size_t done = 0;
    while (done < n) {
        ssize_t w = write(pty->master, bytes + done, n - done);
        if (w <= 0)
            break; // the client does not read: the rest is dropped
        done += size_t(w);
    }
    return done;
}
