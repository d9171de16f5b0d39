/*
 * Builds a simulated reader for the service tests and gives them its two outer ends, the commands
 * going in and the host text coming out. The boot routine resets and starts the modules on the
 * simulated sensor, hangs a main-task queue on event group 1 and registers a fake driver as host
 * and data channel. Events posted to that queue wait until a test drains it, so nothing reaches
 * the main task's handler by itself. What the driver is given to send gathers in one file-wide
 * string, and command answers in another, so both outlast the call that filled them.
 */
#include "service_support.h"

#include "../sim/simtest.h"

#include "Decoder/decoder.h"
#include "Norvane/capture/capture.h"
#include "Norvane/cmd/cmd.h"
#include "Norvane/comm/comm.h"
#include "Norvane/configMgr/configInternal.h"
#include "Norvane/configMgr/configOwners.h"
#include "Norvane/cycle/cycle.h"
#include "Norvane/decodeMgr/decodeMgr.h"
#include "Norvane/feedback/feedback.h"
#include "Norvane/focus/focus.h"
#include "Norvane/indicate/indicate.h"
#include "Norvane/input/input.h"
#include "Norvane/notify/notify.h"
#include "Norvane/packet/packet.h"
#include "Norvane/protocol/protocol.h"
#include "Norvane/qualData/qualData.h"
#include "Norvane/userEvent/userEvent.h"
#include "capture_support.h"
#include "common/controls/controls.h"
#include "common/decodeTask/decodeTask.h"
#include "common/main/main.h"
#include "kxerrors.h"
#include "rt/rtCircBuf.h"

namespace servicetest {

std::string answer;

namespace {

RTCircBuf mainRing;
Event mainStorage[maxQueuedEvents];
std::string sent;

int fakeOpen(CommDriver *, RxHandler, void *) {
    return 0;
}
int fakeClose(CommDriver *) {
    return 0;
}
int fakeFlush(CommDriver *) {
    return 0;
}
// Appends by length, so zero bytes are kept and successive sends join into one text until it is
// cleared.
int fakeSend(CommDriver *, const void *data, size_t len) {
    sent.append(static_cast<const char *>(data), len);
    return 0;
}
int fakeConnected(CommDriver *) {
    return 1;
}
int fakeIoctl(CommDriver *, int, void *) {
    return 0;
}
const commOps fakeOps = {fakeOpen, fakeClose,     fakeFlush, nullptr,   fakeSend, fakeSend,
                         fakeSend, fakeConnected, nullptr,   fakeIoctl, nullptr,  nullptr};
CommDriver hostDriver;

void collect(const char *text, int len) {
    answer.append(text, size_t(len));
}

} // namespace

void boot() {
    configMgr_testReset(); // frees its texts before the heap starts again
    captest::boot(simSensorAr0130);
    rtCircBufInit(&mainRing, mainStorage, sizeof mainStorage);
    event_addQueue(1, &mainRing);
    capture_open(nullptr, nullptr);
    input_testReset();
    input_init();
    indicate_testReset();
    indicate_init();
    feedback_testReset();
    feedback_init();
    feedback_open();
    userEvent_init();
    decodeMgr_testReset();
    main_testReset();
    packet_testReset();
    protocol_testReset();
    comm_init();
    // The assignment wipes what the last test left, the list links included, so list_init has to
    // follow it and come before the registration.
    hostDriver = CommDriver{};
    hostDriver.name = "Uart0";
    hostDriver.mode = commMode_uart;
    hostDriver.ops = &fakeOps;
    hostDriver.isOpen = true;
    hostDriver.isConnected = true;
    list_init(&hostDriver.entry);
    comm_registerDriver(&hostDriver);
    notify_testReset();
    notify_init();
    notify_registerNotifier(&mainNotifier);
    controls_testReset();
    controls_initAll();
    controls_openAll();
    decodeTask_testReset();
    focus_testReset();
    cycle_testReset();
    qualData_testReset();
    cmd_testReset();
    simtest::openSettingsStore();
    readerEmitter_init();
    configMgr_init();
    configMgr_open(configMgr_normal);
    commHost = commData = &hostDriver;
    // Start-up output and events are dropped here, so a test sees only what it causes itself.
    sent.clear();
    mainEvents();
}

std::vector<Event> mainEvents() {
    std::vector<Event> v;
    for (Event e = event_getGroup(1); e.type != event_none; e = event_getGroup(1))
        v.push_back(e);
    return v;
}

// Takes the events in batches: one posted by a handler waits for the next pass, after the rest of
// its batch. A handler that posted a new event every time would keep this from returning.
void runMain() {
    for (std::vector<Event> events = mainEvents(); !events.empty(); events = mainEvents()) {
        for (const Event &e : events)
            main_handleEvent(e);
    }
}

const std::string &host() {
    return sent;
}

void clearHost() {
    sent.clear();
}

int command(const std::string &text) {
    answer.clear();
    // The command processor gets a writable buffer, so it works on a copy and the caller's text
    // stays as it was.
    std::string copy = text;
    return cmd_processCommand(copy.data(), int(copy.size()), 2, collect);
}

// Pixels lie row by row: a square at x 8, y 2 starts at index 2 * 1280 + 8 = 2568. Squares must
// lie wholly inside the frame, as nothing clips them; with side 8 the corner is at most 1272, 952.
SimImage greyFrame(uint8_t grey, const std::vector<Square> &squares, int side, uint8_t dark) {
    SimImage img;
    img.width = 1280;
    img.height = 960;
    img.pixels.assign(size_t(img.width) * size_t(img.height), grey);
    for (const Square &s : squares)
        for (int y = s.y; y < s.y + side; ++y)
            for (int x = s.x; x < s.x + side; ++x)
                img.pixels[size_t(y) * size_t(img.width) + size_t(x)] = dark;
    return img;
}

} // namespace servicetest
