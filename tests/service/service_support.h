// The reader as the service tests meet it: the AR0130 on the capture path
// of the capture tests (capture module open), the parameter database built
// as at start-up, the controls chain and the main notifier, a queue for the
// main task's events and a host driver that keeps what is sent, in raw
// protocol mode.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Norvane/event/event.h"
#include "sim.h"

namespace servicetest {

void boot();
// The events posted to the main task since the last call, taken.
std::vector<Event> mainEvents();
// The main task's work: every waiting main event through the controls
// chain and the main switch, until none is left.
void runMain();
// What the host driver received since the last clearHost.
const std::string &host();
void clearHost();
// Runs a configuration command; its answer text in `answer`.
int command(const std::string &text);
extern std::string answer;
// A frame of the sensor (1280 x 960) of one grey, with dark squares of
// `side` pixels and grey `dark` whose top-left corners are given.
struct Square {
    int x, y;
};
SimImage greyFrame(uint8_t grey, const std::vector<Square> &squares = {}, int side = 8,
                   uint8_t dark = 60);

} // namespace servicetest
