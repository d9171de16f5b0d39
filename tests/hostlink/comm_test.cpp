// The comm switch: driver list, open and close, chunked writes that wait
// out a full driver (and give up), the connection check with its beep and
// reconnect requests, and its settings.
#include "hostlink_support.h"

#include <cstring>

#include "common/main/main.h"
#include "drivers/wdt/wdt_hv3310.h"
#include "kxerrors.h"

namespace hostlinktest {
namespace {

// A driver whose slots the tests steer.
struct FakeDriver {
    CommDriver driver{};
    commOps ops{};
    int opens = 0;
    bool connected = true;
    bool full = false;  // write answers ERR_NOMEM
    int32_t mtu = 4096; // 0: no ioctl slot
    // Length of each accepted write, in order; a write refused because the driver is full leaves
    // no entry.
    std::vector<size_t> chunks;

    // The slots are plain function pointers and cannot capture, so they find their object through
    // driver.context. That pointer and driver.ops refer into this object, which therefore must not
    // be copied or moved after construction.
    explicit FakeDriver(const char *name) {
        ops.open = [](CommDriver *d, RxHandler, void *) {
            ++self(d)->opens;
            return 0;
        };
        ops.close = [](CommDriver *) { return 0; };
        ops.connected = [](CommDriver *d) { return self(d)->connected ? 1 : 0; };
        ops.write = [](CommDriver *d, const void *, size_t len) {
            if (self(d)->full)
                return int(ERR_NOMEM);
            self(d)->chunks.push_back(len);
            return 0;
        };
        ops.send = ops.write;
        ops.ioctl = [](CommDriver *d, int request, void *data) {
            if (request == commIoctl_mtu)
                *static_cast<int32_t *>(data) = self(d)->mtu;
            return 0;
        };
        driver.name = name;
        driver.mode = commMode_uart;
        driver.ops = &ops;
        driver.context = this;
    }
    static FakeDriver *self(CommDriver *d) { return static_cast<FakeDriver *>(d->context); }
};

using CommSwitch = Link;

TEST_F(CommSwitch, DriversAreListedOnceAndOpenedOnce) {
    // The twin shares its name with a, so registering it must not replace a: opening by name still
    // gives a, and the second open returns it without calling its open slot again.
    FakeDriver a("Fake0"), twin("Fake0"), b("Fake1");
    comm_registerDriver(&a.driver);
    comm_registerDriver(&twin.driver);
    comm_registerDriver(&b.driver);
    EXPECT_EQ(comm_open("Fake0", nullptr, nullptr), &a.driver);
    EXPECT_EQ(comm_open("Fake0", nullptr, nullptr), &a.driver);
    EXPECT_EQ(a.opens, 1);
    EXPECT_EQ(twin.opens, 0);
    EXPECT_EQ(comm_open("Nope", nullptr, nullptr), nullptr);
    // Closed: reads give 0, flush and ioctl ERR_INVAL; an open driver
    // without a connect slot answers ERR_NOTSUPP.
    EXPECT_EQ(comm_read(&b.driver, nullptr, 0), 0);
    EXPECT_EQ(comm_flush(&b.driver), ERR_INVAL);
    EXPECT_EQ(comm_connect(&a.driver), ERR_NOTSUPP);
    // A closed driver counts as busy.
    EXPECT_EQ(comm_isBusy(&b.driver), 1);
}

TEST_F(CommSwitch, LargeWritesLeaveInChunksOfTheTransferUnit) {
    struct Case {
        int32_t mtu;
        std::vector<size_t> chunks;
    } cases[] = {
        {4096, {4096, 4096, 1808}}, {0, {4096, 4096, 1808}}, {3000, {3000, 3000, 3000, 1000}}};
    std::vector<uint8_t> bytes(10000, 'x');
    for (const Case &c : cases) {
        // Each case needs its own name, because a name already in the driver list is not taken
        // again.
        FakeDriver d(c.mtu == 4096 ? "A" : c.mtu == 0 ? "B" : "C");
        d.mtu = c.mtu;
        if (c.mtu == 0)
            d.ops.ioctl = nullptr;
        comm_registerDriver(&d.driver);
        ASSERT_EQ(comm_open(d.driver.name, nullptr, nullptr), &d.driver);
        EXPECT_EQ(comm_write(&d.driver, bytes.data(), bytes.size()), 0);
        EXPECT_EQ(d.chunks, c.chunks) << c.mtu;
        EXPECT_EQ(comm_write(&d.driver, bytes.data(), 0), ERR_NODATA);
        // The switch learns of the lost link through the connection check, after which even a
        // one-byte send is refused.
        d.connected = false;
        comm_checkConnection(&d.driver);
        EXPECT_EQ(comm_send(&d.driver, bytes.data(), 1), ERR_NOTCONNECTED);
        comm_close(&d.driver);
    }
}

int wdtLogs = 0;
void countLogs(const char *function, uint32_t, void *) {
    // Only log entries from the write's wait loop count; petting done elsewhere would distort the
    // number. The name may be null, so it is tested first.
    if (function && std::strcmp(function, "blockingWrite") == 0)
        ++wdtLogs;
}

TEST_F(CommSwitch, AFullDriverIsWaitedOutUntilTheRetryTimeThenGivenUp) {
    FakeDriver d("Full");
    comm_registerDriver(&d.driver);
    ASSERT_NE(comm_open("Full", nullptr, nullptr), nullptr);
    wdt_open(countLogs, nullptr);
    wdtLogs = 0;
    d.full = true;
    uint8_t byte = 1;
    // Simulated time is counted in cycles and divided down to milliseconds below, so the limits do
    // not depend on the speed of the host.
    uint64_t start = sim_now();
    EXPECT_EQ(comm_write(&d.driver, &byte, 1), ERR_TIMEDOUT);
    uint64_t ms = (sim_now() - start) / SIM_CYCLES_PER_MS;
    EXPECT_GE(ms, 5000u);
    // The wait may overrun the 5000 ms retry time by 20 ms at most.
    EXPECT_LE(ms, 5020u);
    // The watchdog was petted on every wait: the reader was not reset.
    EXPECT_NEAR(wdtLogs, 500, 5);
    EXPECT_NE(sim_lastHalt(), simHaltWatchdog);
    // A shorter retry time gives up sooner; a driver that frees up in time
    // takes everything.
    comm_setParam(commParam_connectionRetry, 200);
    start = sim_now();
    EXPECT_EQ(comm_write(&d.driver, &byte, 1), ERR_TIMEDOUT);
    EXPECT_LE((sim_now() - start) / SIM_CYCLES_PER_MS, 220u);
    d.full = false;
    EXPECT_EQ(comm_write(&d.driver, &byte, 1), 0);
    wdt_close();
}

TEST_F(CommSwitch, OneBeepPerConnectionAndReconnectRequestsWhileDown) {
    FakeDriver d("Link");
    comm_registerDriver(&d.driver);
    ASSERT_NE(comm_open("Link", nullptr, nullptr), nullptr);
    // The beep comes from periodic work, so time has to pass before it can be counted.
    runMs(100);
    EXPECT_EQ(count(trace, "indicate comm"), 1u);
    // Down for 12 s: a request about every 5 s, for the current comm mode.
    d.connected = false;
    // Empties the queue, so only events from the time without a link are counted below.
    mainEvents();
    runMs(12000);
    std::vector<Event> events = mainEvents();
    size_t reconnects = 0;
    for (const Event &e : events) {
        if (e.type == event_commReconnect) {
            ++reconnects;
            EXPECT_EQ(e.wParam, uintptr_t(main_getCurrentCommMode()));
        }
    }
    // In 12 s, requests due near 5 s and 10 s fit; a third would come only near 15 s.
    EXPECT_EQ(reconnects, 2u);
    // Up again: one more beep; closing re-arms it.
    d.connected = true;
    runMs(100);
    EXPECT_EQ(count(trace, "indicate comm"), 2u);
    comm_close(&d.driver);
    ASSERT_NE(comm_open("Link", nullptr, nullptr), nullptr);
    runMs(100);
    EXPECT_EQ(count(trace, "indicate comm"), 3u);
}

TEST_F(CommSwitch, SettingsKeepTheirValues) {
    struct Case {
        int index;
        uintptr_t set, read;
    } cases[] = {{commParam_connectionRetry, 7000, 7000}, {commParam_commBeepFreq, 3000, 3000},
                 {commParam_commBeepVolume, 150, 100},    {commParam_commBeepOnTime, 50, 50},
                 {commParam_commBeepOffTime, 60, 60},     {commParam_commBeepNum, 2, 2}};
    for (const Case &c : cases) {
        EXPECT_EQ(comm_setParam(c.index, c.set), 0);
        // Cleared for each case so that a getter which stores nothing cannot pass with the
        // previous value.
        uintptr_t v = 0;
        EXPECT_EQ(comm_getParam(c.index, &v), 0);
        EXPECT_EQ(v, c.read) << c.index;
    }
    EXPECT_EQ(comm_getConnectionRetry(), 7000u);
    // This setting can be written but not read back, unlike the unknown index 99, which is refused
    // on writing.
    EXPECT_EQ(comm_setParam(commParam_btCommClose, 1), 0);
    uintptr_t v;
    EXPECT_EQ(comm_getParam(commParam_btCommClose, &v), ERR_NOTSUPP);
    EXPECT_EQ(comm_setParam(99, 1), ERR_NOTSUPP);
    // Puts back the 5000 ms retry time that the full-driver test counts on.
    comm_setParam(commParam_connectionRetry, 5000);
}

} // namespace
} // namespace hostlinktest
