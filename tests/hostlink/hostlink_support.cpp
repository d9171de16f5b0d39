/*
 * Sets up and takes down the simulated reader that the host-link tests run on. SetUp starts the
 * services in turn and opens a link that writes through sender. Frames, trace lines and raw data
 * then gather in static vectors, since the callbacks receive no fixture object. Tests advance time
 * with runMs and drain the frames with takeSent.
 */
#include "hostlink_support.h"

#include "kxerrors.h"
#include "rt/rtCircBuf.h"

namespace hostlinktest {

void Link::collectTrace(void *, const char *text) {
    trace.emplace_back(text);
}

int Link::sender(const uint8_t *bytes, uint32_t count) {
    sent.emplace_back(bytes, bytes + count);
    return 0;
}

void Link::SetUp() {
    simtest::bootWithConsole();
    event_init();
    rtCircBufInit(&mainQueue, mainQueueBuf, sizeof mainQueueBuf);
    event_addQueue(1, &mainQueue);
    periodic_init();
    notify_testReset();
    notify_init();
    notifier = Notifier{};
    notifier.priority = notify_priorityMain;
    notifier.notify[notify_rawData] = [](NotificationParams p) -> int32_t {
        // Copied by the length in param2, so zero bytes inside the data survive.
        rawData.emplace_back(reinterpret_cast<const char *>(p.param1), size_t(p.param2));
        return ERR_NOTHANDLED;
    };
    notify_registerNotifier(&notifier);
    comm_init();
    comm_setParam(commParam_connectionRetry, 5000);
    packet_testReset();
    protocol_testReset();
    packet_init();
    protocol_init();
    link = packet_open();
    ASSERT_NE(link, nullptr);
    ASSERT_EQ(protocol_open(protocolType_connection, link, sender), 0);
    // The vectors are static and outlive each test, so leftovers must go here.
    sent.clear();
    trace.clear();
    rawData.clear();
    sim_setTraceSink(collectTrace, nullptr);
}

void Link::TearDown() {
    sim_setTraceSink(nullptr, nullptr);
    packet_testReset();
    protocol_testReset();
    notify_testReset();
}

void Link::runMs(uint32_t ms) {
    // Steps one millisecond at a time: runMs(40) gives the scheduler 40 turns, not one late turn.
    for (uint32_t i = 0; i < ms; ++i) {
        sim_advanceTo(sim_now() + SIM_CYCLES_PER_MS);
        periodic_execute();
    }
}

std::vector<Event> Link::mainEvents() {
    std::vector<Event> v;
    for (Event e = event_getGroup(1); e.type != event_none; e = event_getGroup(1))
        v.push_back(e);
    return v;
}

std::vector<hvframe::Frame> Link::takeSent() {
    // One reader takes every write, so a frame split over several writes is still joined.
    hvframe::Reader r;
    for (const Bytes &b : sent)
        r.feed(b.data(), b.size());
    sent.clear();
    std::vector<hvframe::Frame> frames;
    for (const hvframe::Item &it : r.take()) {
        // Stray bytes fail the test but do not stop the loop.
        EXPECT_TRUE(it.isFrame);
        if (it.isFrame)
            frames.push_back(it.frame);
    }
    return frames;
}

size_t Link::count(const std::vector<std::string> &lines, const std::string &line) {
    size_t n = 0;
    for (const std::string &l : lines)
        n += l == line;
    return n;
}

} // namespace hostlinktest
