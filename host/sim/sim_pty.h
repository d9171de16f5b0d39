// A pseudo-terminal as the host end of a serial line: a person or a
// program opens its path (/dev/pts/N) like a serial port. The port is raw
// (115200 8N1, no echo, no line editing). Output reaches a client only
// while one holds the port open; otherwise, and when the client does not
// read, it is dropped, so writing never waits and a client never reads
// bytes that were meant for an earlier one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct SimPty {
    int master = -1;
    std::string path;
    bool attached = false; // a client held the port at the last check
};

bool simPty_open(SimPty *pty, std::string *error);
void simPty_close(SimPty *pty);
// Whether a client holds the port now. When the client seen before has
// gone, what it left unread is discarded.
bool simPty_checkClient(SimPty *pty);
// Bytes the client wrote (never waits); 0 when there are none.
size_t simPty_read(SimPty *pty, uint8_t *buffer, size_t max);
// Output to the client; returns how many bytes it took (never waits).
size_t simPty_write(SimPty *pty, const uint8_t *bytes, size_t n);
