// The firmware's start-up on the simulated chip: the six tasks of the task
// table, the low-level, init and open sequences, the two-phase
// synchronisation, the host packet manager and the main task's host link.
// Each boot runs in a child process (the firmware's modules initialise once
// per process, as on the chip).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "JSApp/jse.h"
#include "Norvane/cmd/cmd.h"
#include "Norvane/event/event.h"
#include "Norvane/packet/packet.h"
#include "Norvane/periodic/periodic.h"
#include "Norvane/protocol/protocol.h"
#include "Norvane/serial/serial.h"
#include "drivers/uart/uart_hv3310.h"
#include "drivers/wdt/wdt_hv3310.h"
#include "hw_access.h"
#include "kxerrors.h"
#include "common/controls/controls.h"
#include "common/debugTask/debugTask.h"
#include "common/init/initCommon.h"
#include "common/main_pending.h"
#include "common/os/osCommon.h"
#include "common/pending_calls.h"
#include "common/rtTasks/rtTasks.h"
#include "common/sceneTask/sceneTask.h"
#include "common/start.h"
#include "../sim/simtest.h"
#include "sim.h"
#include "Norvane/storage/fileSystem.h"
#include "support/flash_volume.h"
#include "sys/sys_hv3310.h"

namespace {

// Runs `body` in a child process; its failures fail the test.
template <class F> void inChild(F body) {
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        body();
        std::fflush(nullptr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the boot in the child failed";
}

// The camera layer's power-up in the low-level start-up (supplies cycled,
// 10 ms, reset released, 50 ms): the board of these tests has no sensor,
// so nothing more is spent on it.
constexpr uint32_t cameraPowerUpMs = 60;

// The scene, script and debug tasks' phases, traced like the stand-in
// tasks: a slow init (tasksPending_setInitDelay) and, once the scene task
// runs, a spin from sceneSpinAtMs for sceneSpinForMs.
uint32_t sceneSpinAtMs = 0, sceneSpinForMs = 0;
void tracedPhase(RTPriority task, const char *name, int phase) {
    static const char *const names[] = {"os_syncInit", "os_syncOpen", "task running"};
    if (phase == 0 && tasksPending_initDelay(task))
        rtSleep_(tasksPending_initDelay(task));
    pending_recordArg(names[phase], name);
}
void tracedJsePhase(int phase) {
    tracedPhase(prio_jse, "jse", phase);
}
void tracedDebugPhase(int phase) {
    tracedPhase(prio_debug, "debug", phase);
}
void tracedScenePhase(int phase) {
    tracedPhase(prio_sceneMgr, "sceneMgr", phase);
    if (phase == 2 && sceneSpinForMs) {
        uint32_t now = rtc_now_ms();
        if (sceneSpinAtMs > now)
            rtSleep_(sceneSpinAtMs - now);
        os_delay_ms(sceneSpinForMs); // busy: no task below this one runs
    }
}

// Powers on and boots the firmware; returns when the run ends (run limit,
// counted after the camera's power-up, or any other halt). `poweredOn`
// runs between power-on and reset.
void bootFirmware(uint32_t limitMs, void (*poweredOn)() = nullptr) {
    // A reader that has run before: its file system is there (a blank
    // flash would be formatted first, which takes an erase).
    flashvolume::formatModel();
    // As in a fresh process, whatever tests ran before in this one.
    simtest::resetFirmware();
    event_testReset();
    pending_clear();
    sceneTask_setPhaseHook(tracedScenePhase);
    jse_setPhaseHook(tracedJsePhase);
    debugTask_setPhaseHook(tracedDebugPhase);
    SimConfig cfg;
    cfg.echoConsole = false;
    cfg.reportHalt = false;
    cfg.runLimit = uint64_t(limitMs + cameraPowerUpMs) * SIM_CYCLES_PER_MS;
    cfg.sensor = simSensorNone;
    sim_powerOn(cfg);
    if (poweredOn)
        poweredOn();
    sim_setHaltHandler([](SimHaltCause, const char *) { rtTest_stop(); });
    start_setEntries(init_lowlevel, rtTasks_main);
    reset();
    // The run is over: a halt from here on (the run limit reached again by
    // a driver call of the test) would end the child as if it had passed.
    sim_setHaltHandler([](SimHaltCause, const char *detail) {
        ADD_FAILURE() << "halted after the boot: " << (detail ? detail : "");
        std::fflush(nullptr);
        _exit(1);
    });
}

std::string callText(const PendingCall &c) {
    return c.arg[0] ? std::string(c.name) + "(" + c.arg + ")" : std::string(c.name);
}

std::vector<std::string> callsOf(bool (*pick)(const PendingCall &)) {
    std::vector<std::string> v;
    for (uint32_t i = 0; i < pending_count(); ++i) {
        if (pick(*pending_get(i)))
            v.push_back(callText(*pending_get(i)));
    }
    return v;
}

int indexOf(const std::string &text) {
    for (uint32_t i = 0; i < pending_count(); ++i) {
        if (callText(*pending_get(i)) == text)
            return int(i);
    }
    return -1;
}

bool isSync(const PendingCall &c) {
    std::string n = c.name;
    return n == "os_syncInit" || n == "os_syncOpen" || n == "task running";
}

TEST(Startup, MainCreatesTheSixTasksOfTheTableAndCarvesDecodeLast) {
    const char *names[] = {"debug", "main", "os", "sceneMgr", "jse", "decode"};
    for (int i = 0; i < rtTaskTableSize; ++i)
        EXPECT_STREQ(rtTaskTable[i].name, names[i]);
    inChild([] {
        bootFirmware(50);
        struct Expect {
            RTPriority prio;
            const char *name;
            uint32_t words;
            RTTask *record;
        };
        const Expect tasks[] = {
            {0, "sceneMgr", 16384, task_sceneMgr},
            {1, "decode", 256, task_decode},
            {2, "main", 16384, task_main},
            {3, "jse", jseStackSize, task_jse},
            {4, "os", 4096, task_os},
            {5, "debug", 16384, task_debug},
            {7, "idle", 256, &rtTasks[7]},
        };
        for (const Expect &t : tasks) {
            RTTaskInfo info = rtGetTaskInfo(t.prio);
            EXPECT_TRUE(info.valid) << t.name;
            EXPECT_STREQ(info.name, t.name);
            EXPECT_EQ(info.stackSize, t.words) << t.name;
            EXPECT_EQ(t.record, &rtTasks[t.prio]) << t.name;
            EXPECT_EQ(info.lastCreated, t.prio == prio_decode) << t.name;
        }
        EXPECT_FALSE(rtGetTaskInfo(prio_dummy).valid);
        // Carved from the top in the order idle, debug, os, jse, main,
        // sceneMgr, and decode last, with everything that is left.
        const RTPriority carving[] = {7, 5, 4, 3, 2, 0, 1};
        for (int i = 1; i < 7; ++i)
            EXPECT_LT(rtGetTaskInfo(carving[i]).topOfStack,
                      rtGetTaskInfo(carving[i - 1]).topOfStack)
                << int(carving[i]);
        size_t areaBytes = 0;
        uint8_t *area = static_cast<uint8_t *>(hw_taskStackArea(&areaBytes));
        uint8_t *decodeTop = reinterpret_cast<uint8_t *>(rtGetTaskInfo(prio_decode).topOfStack);
        uint8_t *sceneTop = reinterpret_cast<uint8_t *>(rtGetTaskInfo(prio_sceneMgr).topOfStack);
        EXPECT_GT(size_t(decodeTop - area), size_t(sceneTop - decodeTop)); // the biggest stack
    });
}

TEST(Startup, LowLevelInitAndOpenCallsComeInTheirFixedOrder) {
    inChild([] {
        bootFirmware(100);
        std::vector<std::string> lowlevel =
            callsOf([](const PendingCall &c) { return c.task == 0xFF; });
        EXPECT_TRUE(lowlevel.empty());
        // The serial flash drivers registered in the low-level start-up and
        // the open phase found the board's Macronix chip with one id read;
        // then the partitions' state words were read and the file system
        // mounted without an erase (the board's missing sensor is logged in
        // ".error.log"). (Read from the records: the run is over, and no
        // call may take time on the bus now.)
        ASSERT_NE(spiFlash_activeDevice(), nullptr);
        const std::string log = sim_spiFlashLog();
        EXPECT_EQ(log.rfind("9f r3, 03 000000 r2, 03 200000 r2, 9f r3, 5a ", 0), 0u) << log;
        EXPECT_EQ(log.find(", d8 "), std::string::npos) << log;
        EXPECT_TRUE(fileSystem_isMounted());
        // The settings store opened on the erased parallel flash: sector 0
        // made the live one, its module registered with the storage
        // manager and serving the configuration's classes.
        EXPECT_TRUE(flashMgr_state().usable);
        EXPECT_EQ(flashMgr_state().live, 0x4000u);
        EXPECT_EQ(sim_norBytes()[0x4000], 0x00);
        EXPECT_EQ(sim_norBytes()[0x4001], 0x00);
        ASSERT_NE(storageMgr_findClass("Saved"), nullptr);
        EXPECT_EQ(storageMgr_findClass("Saved")->storage, storageMgr_findModule("FLASH"));
        // The board's outputs and inputs were set up before, and the camera
        // powered its sensor: supplies on, reset released, the trigger
        // pulled up.
        EXPECT_TRUE(sim_gpioLevel(7));  // 1.8 V supply on
        EXPECT_TRUE(sim_gpioLevel(8));  // 2.8 V supply on
        EXPECT_TRUE(sim_gpioLevel(10)); // camera out of reset
        EXPECT_TRUE(sim_gpioLevel(11)); // trigger released
        EXPECT_EQ(input_getPort(inputTrigger), 11);
        std::vector<std::string> mainTask =
            callsOf([](const PendingCall &c) { return c.task == prio_main && !isSync(c); });
        const std::vector<std::string> initAndOpen = {
            // init_init (the UART, OS layer, serial driver, periodic
            // scheduler, notifier chain, AGC, scene manager, motion,
            // picture, USB, keyboard, indication, feedback, power,
            // user-event, storage and settings-store modules are built:
            // see below)
            // init_openModules, with init_pmHost's calls in its place, is
            // built and records nothing (the legacy layer's binding and the
            // controls' chain are below)
            // the first pass of the main loop: the comm change posted while
            // the configuration opened opens the host link
            "handleCommChange(1073741824)", "comm_open(Uart0)"};
        EXPECT_EQ(mainTask, initAndOpen);
        // The legacy layer is bound to the host link with its sender.
        EXPECT_EQ(protocol_legacyOpen(pmHost, hostSender), ERR_BUSY);
        EXPECT_EQ(protocol_getLegacySender(), &hostSender);
        // The controls joined the chain in their open order; the picture
        // mode pushed at start (off) then moved the picture control to the
        // tail.
        const char *names[10] = {};
        ASSERT_EQ(controls_testNames(names, 10), 8);
        EXPECT_EQ(std::vector<std::string>(names, names + 8),
                  (std::vector<std::string>{"comm_Ctrl", "power_Ctrl", "stand_Ctrl", "trigger_Ctrl",
                                            "reader_Ctrl", "firmware_Ctrl", "upgrade_Ctrl",
                                            "picture_Ctrl"}));
        EXPECT_TRUE(os_isReady());
        // The console opened in the low-level start-up, the host port's UART
        // set up in the init phase and opened with the packet manager, the
        // watchdog running with its expiry interrupt.
        EXPECT_TRUE(uarts[1].active);
        EXPECT_TRUE(uarts[0].active);
        EXPECT_EQ(uarts[0].baudrate, 115200u);
        EXPECT_EQ(hw_read32(WDT_BASE + WDT_CONTROL) & (wdt_ctrlEnable | wdt_ctrlInterrupt),
                  uint32_t(wdt_ctrlEnable | wdt_ctrlInterrupt));
        EXPECT_EQ(wdt_getTimeout_sec(), 5);
        // The main notifier registered after notify_init: raw data reaches it.
        const uint8_t text[] = "abc";
        rtCircBufPut(&pmHost->parser.oobData, text, 3);
        uint32_t count = 0;
        notify_onRawData(pmHost);
        cmd_testRawData(&count, nullptr);
        EXPECT_EQ(count, 3u);
    });
}

struct SyncCase {
    RTPriority slowTask; // 0xFF: none
    uint32_t delayMs;
};

class Synchronisation : public ::testing::TestWithParam<SyncCase> {};

TEST_P(Synchronisation, NoModuleOpensBeforeEveryTaskInitialisedNorRunsBeforeAllOpened) {
    SyncCase c = GetParam();
    inChild([c] {
        if (c.slowTask != 0xFF)
            tasksPending_setInitDelay(c.slowTask, c.delayMs);
        bootFirmware(c.delayMs + 200);
        // The decode task is built and records nothing; every other task's
        // open waits for its init bit, so it is held to the order too.
        const char *tasks[] = {"main", "debug", "jse", "sceneMgr"};
        int lastInit = -1, lastOpen = -1, firstRunning = 1 << 30;
        for (const char *t : tasks) {
            int i = indexOf(std::string("os_syncInit(") + t + ")");
            int o = indexOf(std::string("os_syncOpen(") + t + ")");
            int r = indexOf(std::string("task running(") + t + ")");
            ASSERT_GE(i, 0) << t;
            ASSERT_GE(o, 0) << t;
            ASSERT_GE(r, 0) << t;
            lastInit = std::max(lastInit, i);
            lastOpen = std::max(lastOpen, o);
            firstRunning = std::min(firstRunning, r);
        }
        // The main task's open phase, recorded as it ends (its modules are
        // built and record nothing).
        int firstOpen = indexOf("os_syncOpen(main)");
        ASSERT_GE(firstOpen, 0);
        EXPECT_GT(firstOpen, lastInit);    // every init bit before any open
        EXPECT_GT(firstRunning, lastOpen); // every open bit before any task goes on
        // A slow init holds back every open phase.
        EXPECT_GE(pending_get(uint32_t(firstOpen))->ms, c.delayMs);
        for (uint32_t i = 0; i < pending_count(); ++i) {
            const PendingCall &call = *pending_get(i);
            std::string n = call.name;
            bool opening = n == "os_syncOpen" || n.find("_open") != std::string::npos;
            if (opening && call.task != 0xFF) { // not the low-level start-up
                EXPECT_GE(call.ms, c.delayMs) << n;
            }
        }
    });
}

INSTANTIATE_TEST_SUITE_P(SlowInit, Synchronisation,
                         ::testing::Values(SyncCase{0xFF, 0}, SyncCase{prio_jse, 300},
                                           SyncCase{prio_main, 250}, SyncCase{prio_sceneMgr, 120},
                                           SyncCase{prio_debug, 80}));

uint32_t fastJobRuns = 0;
Periodic fastJob;
void registerFastJob() {
    if (rtc_now_ms() >= 20 && fastJob.func == nullptr) {
        fastJob.func = [](Periodic *, uint32_t, uint32_t) { ++fastJobRuns; };
        fastJob.period_ms = 0;
        periodic_register(&fastJob, true);
    }
}

TEST(Startup, HostPacketManagerAndHostLinkAfterBoot) {
    inChild([] {
        mainPending_setIdleHook(registerFastJob);
        bootFirmware(100);
        ASSERT_NE(pmHost, nullptr);
        // The host port's transfer unit (the ring) and byte time at 115200.
        EXPECT_EQ(pmHost->byteRate_us, 86);
        EXPECT_EQ(pmHost->mtu, 8192);
        EXPECT_EQ(pmHost->minBufferSize, 8192);
        ASSERT_NE(uart_comm, nullptr);
        EXPECT_STREQ(uart_comm->commDriver.name, "Uart0");
        ASSERT_NE(uart_console, nullptr);
        EXPECT_STREQ(uart_console->commDriver.name, "Uart1");
        ASSERT_NE(commHost, nullptr);
        EXPECT_STREQ(commHost->name, "Uart0");
        EXPECT_EQ(commData, commHost);
        EXPECT_EQ(main_getCurrentCommMode(), uint32_t(commMode_uart));
        EXPECT_TRUE(sysSuspendEnableUart);
        EXPECT_FALSE(sysSuspendEnableUsb);
        const uint8_t frame[] = {1, 2, 3};
        EXPECT_EQ(hostSender(frame, 3), 0);
        // The 1 ms timer of the main task runs the periodic step: a fast job
        // registered at 20 ms ran at every step since.
        EXPECT_GE(fastJobRuns, 75u);
        EXPECT_LE(fastJobRuns, 80u);
        commHost = nullptr;
        EXPECT_EQ(hostSender(frame, 3), -7);
    });
}

TEST(Startup, WithoutPacketManagerNoProtocolIsOpened) {
    inChild([] {
        packet_testFailOpen(true);
        bootFirmware(60);
        EXPECT_EQ(pmHost, nullptr);
        EXPECT_NE(sim_debugOutput().find("Error trying to open PM Host Packet Manager\r\n"),
                  std::string::npos);
        EXPECT_EQ(protocol_getLegacySender(), nullptr);
        EXPECT_EQ(uart_comm, nullptr);
        // The comm change after the open phase tries again, in vain.
        EXPECT_GT(indexOf("handleCommChange(1073741824)"), indexOf("task running(main)"));
    });
}

// ---- the main task stand-in's host-link events ---------------------------

int step = 0;
void driveMainTask() {
    uint32_t now = rtc_now_ms();
    if (step == 0 && now >= 50) {
        step = 1;
        event_post(event_commSettingChange, 0, 0); // unchanged: nothing
    } else if (step == 1 && now >= 60) {
        step = 2;
        pending_recordArg("test", "settings changed");
        serial_setParam(serialParam_S0baudrate, 9600); // posts the change itself
    } else if (step == 2 && now >= 70) {
        step = 3;
        pending_recordArg("test", "rx");
        event_post(event_rxData, 0, 0);
    } else if (step == 3 && now >= 80) {
        step = 4;
        pending_recordArg("test", "reboot");
        event_post(event_reboot, 0, 0);
    }
}

TEST(Startup, MainTaskReopensTheHostPortOnChangedSettingsAndRebootsOnRequest) {
    inChild([] {
        mainPending_setIdleHook(driveMainTask);
        bootFirmware(1000);
        EXPECT_EQ(sim_lastHalt(), simHaltWatchdog);
        // The reboot waits for the console to send the debug menu (about
        // 3.5 KB at 115200 baud) first.
        EXPECT_LT(sim_now(), 450 * SIM_CYCLES_PER_MS);
        int changed = indexOf("test(settings changed)");
        ASSERT_GT(changed, 0);
        std::vector<std::string> after;
        for (uint32_t i = uint32_t(changed) + 1; i < pending_count(); ++i)
            after.push_back(callText(*pending_get(i)));
        // Only the changed settings close and reopen the port (a comm
        // change to the serial link, which is always reopened), which then
        // runs at the new rate; raw reads find nothing on a quiet line.
        EXPECT_EQ(after,
                  (std::vector<std::string>{"handleCommChange(536870912)", "comm_close(Uart0)",
                                            "comm_open(Uart0)", "test(rx)", "test(reboot)"}));
        // commChange, the line settings the database pushed at start-up, the
        // four stand changes of the stand settings at start-up, the picture
        // mode of the picture settings and the move of the picture control
        // it asks for, the test mode cleared by the focus settings, + 4 and
        // the comm change the new settings posted
        EXPECT_EQ(tasksPending_eventsTaken(prio_main), 14u);
        ASSERT_NE(commHost, nullptr);
        EXPECT_TRUE(commHost->isOpen);
        EXPECT_EQ(sim_uartSettings(0).divisor, 430u);
        bool stillChanged = true;
        EXPECT_EQ(serial_ioctl(uart_comm, commIoctl_settingsChanged, &stillChanged), 0);
        EXPECT_FALSE(stillChanged);
    });
}

// ---- the watchdog against a hung task ---------------------------------------

std::vector<std::pair<uint64_t, std::string>> consoleLines;
std::string consolePending;

void takeConsole(void *, const uint8_t *bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        consolePending += char(bytes[i]);
        if (consolePending.find("!WDT!") != std::string::npos) {
            consoleLines.push_back({sim_now(), "!WDT!"});
            consolePending.clear();
        }
    }
}

TEST(Startup, ATaskAboveMainThatHangsGetsTheWarningAndTheReset) {
    inChild([] {
        // From 500 ms the scene task spins: the main task pets no more.
        sceneSpinAtMs = 500;
        sceneSpinForMs = 60000;
        bootFirmware(20000, [] { sim_serialAttachHost(simLineConsole, takeConsole, nullptr); });
        EXPECT_EQ(sim_lastHalt(), simHaltWatchdog);
        // The last pet at 499 ms: the warning 4 s later, the reset 5 s later.
        // (Times from the end of the camera's power-up.)
        const uint64_t ms = SIM_CYCLES_PER_MS;
        const uint64_t start = cameraPowerUpMs * ms;
        EXPECT_GE(sim_now(), start + 5499 * ms);
        EXPECT_LE(sim_now(), start + 5501 * ms);
        ASSERT_EQ(consoleLines.size(), 1u);
        EXPECT_GE(consoleLines[0].first, start + 4499 * ms);
        EXPECT_LE(consoleLines[0].first, start + 4502 * ms);
    });
}

TEST(Startup, AReaderThatRunsPetsItsWatchdog) {
    inChild([] {
        bootFirmware(12000);
        EXPECT_EQ(sim_lastHalt(), simHaltPowerOff);
        EXPECT_EQ(sim_debugOutput().find("!WDT!"), std::string::npos);
    });
}

} // namespace
