/*
 * Boots the simulated chip, routes both serial lines into recorders that stamp each byte with its
 * time, and drains the main task's queue for the tests.
 */
#include "serial_support.h"

#include "rt/rtCircBuf.h"

namespace serialtest {

void HostEnd::take(void *ctx, const uint8_t *bytes, size_t n) {
    HostEnd *h = static_cast<HostEnd *>(ctx);
    for (size_t i = 0; i < n; ++i) {
        h->got.push_back({sim_now(), bytes[i]});
        h->rtsAtArrival.push_back(sim_uartRts(0));
    }
}

void Ports::SetUp() {
    simtest::bootWithConsole();
    event_init();
    comm_init();
    rtCircBufInit(&mainQueue, mainQueueBuf, sizeof mainQueueBuf);
    event_addQueue(1, &mainQueue);
    uart_init(0);
    sim_serialAttachHost(simLineHost, HostEnd::take, &host);
    sim_serialAttachHost(simLineConsole, HostEnd::take, &console);
}

std::vector<Event> Ports::mainEvents() {
    std::vector<Event> v;
    // Reading takes the events, so a second call returns just what was posted since the first.
    for (Event e = event_getGroup(1); e.type != event_none; e = event_getGroup(1))
        v.push_back(e);
    return v;
}

} // namespace serialtest
