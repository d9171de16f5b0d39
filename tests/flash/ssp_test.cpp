// The SSP controller driver over its model: set-up and the registers it
// writes, requests and their actions on the serial flash behind it,
// refused and closed cases, the status poll's time limit with the
// watchdog fed, and a controller that never moves a word.
#include "support/flash_board.h"

#include <cstring>

#include "hw_access.h"
#include "kxerrors.h"

namespace {

using flashtest::FlashBoard;
using flashtest::ms;

class Ssp : public FlashBoard {
  protected:
    void SetUp() override {
        FlashBoard::SetUp();
        ASSERT_EQ(ssp_open(nullptr, nullptr), 0);
    }
    SPI_Action action(SPI_ActionType type, const uint8_t *wr, uint32_t wrSize,
                      uint8_t *rd = nullptr, uint32_t rdSize = 0) {
        SPI_Action a{};
        a.actionHandler = ssp_getActionHandler(type);
        a.wrData = wr;
        a.wrSize = wrSize;
        a.rdData = rd;
        a.rdSize = rdSize;
        list_init(&a.entry);
        return a;
    }
    // A request of the given actions, run; its completion is counted.
    int run(std::vector<SPI_Action *> actions) {
        SPI_Request *req = ssp_allocRequest();
        EXPECT_NE(req, nullptr);
        if (!req)
            return ERR_NOMEM;
        for (SPI_Action *a : actions)
            list_addTail(&a->entry, &req->actions);
        req->complete = [](SPI_Request *r) {
            ++completions;
            ssp_freeRequest(r);
        };
        return ssp_queueRequest(req);
    }
    static inline int completions = 0;
};

TEST_F(Ssp, SetUpTakesOnlySpiFramesAndOpenWritesTheConfiguration) {
    EXPECT_EQ(ssp_setup(ssp_frameFormat_SSP, ssp_opMode_master, 0, 8, true, 0, true), ERR_NOTSUPP);
    EXPECT_EQ(ssp_setup(ssp_frameFormat_I2S, ssp_opMode_master, 0, 8, true, 0, true), ERR_NOTSUPP);
    EXPECT_EQ(ssp_open(nullptr, nullptr), ERR_BUSY); // open already
    // As the flash layer set it up: SPI frames (field value 1), master,
    // SPI-flash mode; divider 0 and 8-bit words.
    uint32_t c0 = hw_read32(SSP_BASE + SSP_CONTROL0);
    EXPECT_EQ(c0 & (7u << 12), 1u << 12);
    EXPECT_TRUE(c0 & (1u << 3));
    EXPECT_TRUE(c0 & (1u << 11));
    EXPECT_EQ(hw_read32(SSP_BASE + SSP_CONTROL1), 7u << 16);
    EXPECT_EQ(sim_sspSckHz(), 33000000u);
    // The SPI pins were selected at init.
    EXPECT_EQ(hw_read32(SCU_BASE + SCU_PINSTATUS) & 0xF, 0xFu);
    EXPECT_TRUE(interrupt_isRegistered(intSrc_SPI_IRQ));
}

TEST_F(Ssp, ActionHandlersByType) {
    EXPECT_NE(ssp_getActionHandler(SPI_ActionType_txQData), nullptr);
    EXPECT_NE(ssp_getActionHandler(SPI_ActionType_read), nullptr);
    EXPECT_NE(ssp_getActionHandler(SPI_ActionType_matchVal), nullptr);
    EXPECT_NE(ssp_getActionHandler(SPI_ActionType_write), nullptr);
    EXPECT_NE(ssp_getActionHandler(0), ssp_getActionHandler(3));
    EXPECT_EQ(ssp_getActionHandler(4), nullptr);
    EXPECT_EQ(ssp_getActionHandler(-1), nullptr);
}

TEST_F(Ssp, AReadSendsItsCommandAndTakesTheAnswerInOneFrame) {
    const uint8_t cmd[1] = {0x9F};
    uint8_t id[3] = {};
    SPI_Action a = action(SPI_ActionType_read, cmd, 1, id, 3);
    completions = 0;
    uint64_t t0 = now();
    EXPECT_EQ(run({&a}), 0);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(id[0], 0xC2);
    EXPECT_EQ(id[1], 0x26);
    EXPECT_EQ(id[2], 0x18);
    EXPECT_EQ(sim_spiFlashLog(), "9f r3");
    // Four bytes at 33 MHz take 4 x 16 bus cycles at least.
    EXPECT_GE(now() - t0, 64u);
    // The frame is over: the chip select is released.
    EXPECT_TRUE(hw_read32(SSP_BASE + SSP_CONTROL2) & (1u << 9));
    EXPECT_FALSE(hw_read32(SSP_BASE + SSP_CONTROL2) & 1u);
}

TEST_F(Ssp, QueuedBytesGoOutWithTheNextWriteInTheSameFrame) {
    // Write enable, then a sector erase as queued command and address
    // followed by an empty write: one frame "20 001000".
    const uint8_t we[1] = {0x06};
    const uint8_t erase[4] = {0x20, 0x00, 0x10, 0x00};
    SPI_Action w = action(SPI_ActionType_write, we, 1);
    SPI_Action q = action(SPI_ActionType_txQData, erase, 4);
    SPI_Action e = action(SPI_ActionType_write, nullptr, 0);
    EXPECT_EQ(run({&w, &q, &e}), 0);
    EXPECT_EQ(sim_spiFlashLog(), "06, 20 001000");
    EXPECT_EQ(sim_flashOps(simFlashSpi), 1u);
}

TEST_F(Ssp, ARequestOnAClosedDriverDoesNothing) {
    ssp_close();
    const uint8_t cmd[1] = {0x9F};
    uint8_t id[3] = {};
    SPI_Action a = action(SPI_ActionType_read, cmd, 1, id, 3);
    completions = 0;
    SPI_Request *req = ssp_allocRequest();
    ASSERT_NE(req, nullptr);
    list_addTail(&a.entry, &req->actions);
    EXPECT_EQ(ssp_queueRequest(req), 0);
    EXPECT_EQ(sim_spiFlashLog(), "");
    EXPECT_EQ(ssp_queueRequest(nullptr), ERR_NODATA);
    EXPECT_EQ(ssp_freeRequest(nullptr), ERR_INVAL);
}

TEST_F(Ssp, ARequestWhileAnotherExecutesIsSetAsideAsBusy) {
    static SPI_Request *second;
    static int nested;
    second = ssp_allocRequest();
    ASSERT_NE(second, nullptr);
    second->complete = [](SPI_Request *) { ++completions; };
    SPI_Action a{};
    a.actionHandler = [](SPI_Action *) {
        nested = ssp_queueRequest(second);
        return 0;
    };
    list_init(&a.entry);
    completions = 0;
    EXPECT_EQ(run({&a}), 0);
    EXPECT_EQ(nested, ERR_BUSY);
    EXPECT_EQ(completions, 1); // the first one's; the refused one never ran
    EXPECT_TRUE(list_contains(&ssp_driver()->activeReq, &second->node));
}

TEST_F(Ssp, TheFirstFailingActionGivesTheRequestsResult) {
    // -20 | -35 would be -3: the first failure stands and every action
    // still runs.
    static int ran;
    ran = 0;
    SPI_Action a{}, b{}, c{};
    a.actionHandler = [](SPI_Action *) { return ++ran, int(ERR_TIMEDOUT); };
    b.actionHandler = [](SPI_Action *) { return ++ran, int(ERR_FLASHLOCKED); };
    c.actionHandler = [](SPI_Action *) { return ++ran, 0; };
    list_init(&a.entry);
    list_init(&b.entry);
    list_init(&c.entry);
    EXPECT_EQ(run({&a, &b, &c}), ERR_TIMEDOUT);
    EXPECT_EQ(ran, 3);
}

TEST_F(Ssp, RequestsAreReusedAndTheirMemoryIsBounded) {
    SPI_Request *a = ssp_allocRequest();
    ASSERT_NE(a, nullptr);
    ssp_freeRequest(a);
    EXPECT_EQ(ssp_allocRequest(), a);
    // Up to 1 MB of requests, then none (and none again).
    size_t made = 1;
    while (ssp_allocRequest())
        ++made;
    EXPECT_EQ(made, 0xFFFFF / sizeof(SPI_Request));
    EXPECT_EQ(ssp_allocRequest(), nullptr);
    // A freed one is still handed out again.
    ssp_freeRequest(a);
    EXPECT_EQ(ssp_allocRequest(), a);
}

TEST_F(Ssp, AStatusThatNeverMatchesTimesOutWithTheWatchdogFed) {
    static int logs;
    logs = 0;
    wdt_open(
        [](const char *function, uint32_t, void *) {
            if (function && std::strcmp(function, "performMatchValAction") == 0)
                ++logs;
        },
        nullptr);
    // Bit 7 (status register write protect) is never set on the model.
    const uint8_t cmd[1] = {0x05};
    uint8_t status = 0;
    SPI_Action a = action(SPI_ActionType_matchVal, cmd, 1, &status, 1);
    a.matchValMask = 0x80;
    a.matchVal = 0x80;
    a.timeout_ms = 12000; // longer than the watchdog's 5 s
    uint64_t t0 = now();
    flashtest::Halt halt;
    int r = 0;
    EXPECT_FALSE(halts([&] { r = run({&a}); }, &halt)) << halt.detail;
    EXPECT_EQ(r, ERR_TIMEDOUT);
    EXPECT_GE(now() - t0, 12000 * ms);
    EXPECT_LT(now() - t0, 12100 * ms);
    EXPECT_GT(logs, 1000);
}

TEST_F(Ssp, ASilentControllerEndsTheFrameAfter100Ms) {
    const uint8_t cmd[1] = {0x9F};
    uint8_t id[3] = {};
    sim_sspHold(true);
    for (SPI_ActionType type : {SPI_ActionType_read, SPI_ActionType_write}) {
        SPI_Action a = action(type, cmd, 1, id, 3);
        uint64_t t0 = now();
        EXPECT_EQ(run({&a}), ERR_TIMEDOUT) << type;
        EXPECT_GE(now() - t0, 100 * ms);
        EXPECT_LT(now() - t0, 102 * ms);
        EXPECT_TRUE(hw_read32(SSP_BASE + SSP_CONTROL2) & (1u << 9)); // frame ended
        EXPECT_FALSE(hw_read32(SSP_BASE + SSP_CONTROL2) & 1u);
    }
    // Through the flash layer: the probe's read fails the same way.
    EXPECT_EQ(spiFlash_open(), ERR_NODEV);
    sim_sspHold(false);
    uint32_t id32 = 0;
    EXPECT_EQ(spiFlash_open(), 0);
    EXPECT_EQ(spiFlash_getDeviceID(&id32), 0);
    EXPECT_EQ(id32, 0xC22618u);
}

TEST_F(Ssp, StandAloneReadAndWrite) {
    // A write frame of READ ID leaves the answer unread; a plain write
    // frame and then reads of what the controller clocks in.
    const uint8_t we[1] = {0x06};
    EXPECT_EQ(ssp_write(we, 1), 0);
    EXPECT_EQ(sim_spiFlashLog(), "06");
    EXPECT_TRUE(sim_spiFlashStatus() & 0x02);
    sim_sspHold(true);
    uint8_t b[2];
    uint64_t t0 = now();
    EXPECT_EQ(ssp_read(b, 2), ERR_TIMEDOUT);
    EXPECT_GE(now() - t0, 100 * ms);
    sim_sspHold(false);
    EXPECT_EQ(ssp_write_9bit(true, we, 1), 0);
    EXPECT_EQ(hw_read32(SSP_BASE + SSP_CONTROL1), 7u << 16); // 8-bit words again
}

} // namespace
