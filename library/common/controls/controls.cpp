// The controls chain and its eight controls.
#include "common/controls/controls.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Decoder/decoderParams.h"
#include "Decoder/validate.h"
#include "Norvane/comm/comm.h"
#include "Norvane/configMgr/configInternal.h"
#include "Norvane/configMgr/configMgr.h"
#include "Norvane/cycle/cycle.h"
#include "Norvane/focus/focus.h"
#include "Norvane/capture/capture.h"
#include "Norvane/decodeMgr/decodeMgr.h"
#include "Norvane/feedback/feedback.h"
#include "Norvane/indicate/indicate.h"
#include "Norvane/input/input.h"
#include "Norvane/notify/notify.h"
#include "Norvane/output/output.h"
#include "Norvane/packet/packet.h"
#include "Norvane/periodic/periodic.h"
#include "Norvane/picture/picture.h"
#include "Norvane/power/power.h"
#include "Norvane/protocol/protocol.h"
#include "Norvane/serial/serial.h"
#include "Norvane/storage/fileSystem.h"
#include "Norvane/userEvent/userEvent.h"
#include "common/decodeTask/decodeTask.h"
#include "common/init/initCommon.h"
#include "common/os/osCommon.h"
#include "common/pending_calls.h"
#include "drivers/scu/scu_hv3310.h"
#include "drivers/wdt/wdt_hv3310.h"
#include "hw_port.h"
#include "kxerrors.h"
#include "utils/utility.h"

// The host link the main task chose: its driver and the one decoded data
// goes to.
CommDriver *commHost = nullptr;
CommDriver *commData = nullptr;

namespace {

// Points at itself, an empty chain. The order of the nodes is the order in which controls are
// offered an event.
list_head chain = {&chain, &chain};

// Static storage: the chain links the nodes inside these objects and never frees them.
Controls commCtl, powerCtl, standCtl, triggerCtl, readerCtl, firmwareCtl, pictureCtl, upgradeCtl;

// Busy waits of the reboot and ISP paths: one step is about 10 ms of the
// chip's loop; the simulated chip's clock runs on in the wait.
void busyStep(uint32_t iterations) {
    // Being volatile keeps the compiler from removing a loop that has no other effect.
    volatile uint32_t spin = 0;
    for (uint32_t i = 0; i < iterations; ++i)
        spin = i;
    (void)spin;
}
// The loops of one step, about 10 ms: the 10 steps before ISP take about 100 ms, the 25 at most
// before a reboot about 250 ms.
constexpr uint32_t rebootStepLoops = 1760000;

// Points the node at itself, so it must not be called for a control that is still linked: a walk
// of the chain would be caught at that node.
void fill(Controls *ctl, const char *name, int (*handler)(Event)) {
    ctl->name = name;
    list_init(&ctl->node);
    ctl->eventHandler = handler;
}

// The move goes through the event queue, so the chain is not relinked inside the handler that asks
// for it. controls_eventHandler carries it out when the event comes round: 1 moves the control to
// the head, 0 to the tail.
void postPriority(Controls *ctl, uint64_t toHead) {
    event_post(event_setPriority, reinterpret_cast<uintptr_t>(ctl), toHead);
}

bool isButton(EventType t) {
    return t == event_buttonPress || t == event_buttonHold || t == event_buttonRelease;
}

// ---- trigger -------------------------------------------------------------------

bool triggerPressed = false, triggerHeld = false;
// At power-on only the first trigger may start decoding; the other two wait for their parameters.
bool triggerOneEn = true, triggerTwoEn = false, triggerThreeEn = false;
uint32_t triggerModuleID = 0;

void traceButton(const char *what, uint16_t port) {
    char line[48];
    std::snprintf(line, sizeof line, "button %s port %u", what, unsigned(port));
    hw_traceLine(line);
}

// Offers each button event to notify_onTrigger first. ERR_NOTHANDLED means nobody there took it,
// and decoding is started or stopped here at once; with another answer it is left to
// triggerCtrl_onTriggerComplete, which ends in the same decodeModePosted.
int triggerHandler(Event e) {
    // Events posted by user event 5 carry lParam 1 and are passed on, so they do not start or stop
    // the trigger decode here.
    if (e.lParam != 0)
        return event_notHandled;
    uint16_t port = uint16_t(e.wParam & 0xFFFF);
    if (e.type == event_buttonPress)
        traceButton("press", port);
    else if (e.type == event_buttonHold)
        traceButton("hold", port);
    else if (e.type == event_buttonRelease)
        traceButton("release", port);
    switch (e.type) {
    case event_buttonPress:
        // A known port counts as handled even when its trigger is disabled; only an unknown port
        // lets the event go on down the chain.
        if (notify_onTrigger(port, buttonAction_press) == ERR_NOTHANDLED)
            return decodeModePosted(port, false) ? event_handled : event_notHandled;
        return event_handled;
    case event_buttonHold:
        // The held state follows the inputTrigger port alone and is set before the notification,
        // so trigger_isTriggerHeld already answers true during it.
        if (port == input_getPort(inputTrigger))
            triggerHeld = true;
        // The answer is not needed: a hold neither starts nor stops decoding.
        notify_onTrigger(port, buttonAction_hold);
        return event_handled;
    case event_buttonRelease:
        if (port == input_getPort(inputTrigger))
            triggerHeld = false;
        if (notify_onTrigger(port, buttonAction_release) == ERR_NOTHANDLED)
            return decodeModePosted(port, true) ? event_handled : event_notHandled;
        return event_handled;
    default:
        return event_notHandled;
    }
}

// ---- comm ------------------------------------------------------------------------

uint32_t commChangeDeadline = 0;

// Prints the low byte as two hex digits: 0x160 gives "LSR: 60".
void printLsr(uint64_t lParam) {
    char line[16];
    std::snprintf(line, sizeof line, "LSR: %02x", unsigned(lParam & 0xFF));
    utility_printStr(line);
}

int commHandler(Event e) {
    switch (e.type) {
    case event_rxData: {
        // A wParam of 1 brings a status value in lParam and no data to read.
        if (e.wParam == 1) {
            printLsr(e.lParam);
            return event_handled;
        }
        if (!uart_comm)
            return event_handled;
        uint8_t bytes[512];
        int remaining = 0;
        // Takes at most 512 bytes per event. Without a packet manager the bytes are still read,
        // and dropped.
        int n = serial_readBytes(uart_comm, bytes, int(sizeof bytes), &remaining);
        if (n > 0 && pmHost)
            packet_parseBuffer(pmHost, bytes, uint32_t(n));
        // The rest is fetched by a new event, so a long input lets other queued events run in
        // between.
        if (remaining > 0)
            event_post(event_rxData, 0, 0);
        return event_handled;
    }
    case event_rxUsbData: {
        if (e.wParam == 1) {
            printLsr(e.lParam);
            return event_handled;
        }
        if (!commHost)
            return event_handled;
        uint8_t bytes[512];
        int n = comm_read(commHost, bytes, sizeof bytes);
        if (n > 0 && pmHost)
            packet_parseBuffer(pmHost, bytes, uint32_t(n));
        return event_handled;
    }
    case event_enterISP:
        if (commHost)
            comm_writeString(commHost, "Entering ISP mode\n\r");
        // The text gets about 100 ms to leave before scu_enterISP is called.
        for (int i = 0; i < 10; ++i)
            busyStep(rebootStepLoops);
        scu_enterISP();
        return event_handled;
    case event_protocol:
        // A lost or cancelled connection is turned into an upgrade exit, which the stand and
        // upgrade controls act on. While the upgrade control is at the head of the chain it takes
        // this event itself, and it does not come here.
        if (e.wParam == protocol_connectionTimeout || e.wParam == protocol_connectionTxCancelled)
            event_post(event_upgrade, reader_exitUpgrade, 0);
        return event_handled;
    case event_commReconnect:
        // A driver that can reconnect ends the event here. Without a host link, or with
        // ERR_NOTSUPP, the event is treated like a change of link.
        if (commHost && comm_connect(commHost) != ERR_NOTSUPP)
            return event_handled;
        [[fallthrough]];
    case event_commChange: {
        // Host packets still wait for their acknowledgement: the change
        // waits up to 1000 ms for them, then drops them.
        if (!commHost || !pmHost || packet_resendListEmpty(pmHost))
            return event_notHandled;
        uint32_t now = rtc_now_ms();
        // The signed difference stays right when the millisecond clock wraps: with a deadline of
        // 0xFFFFFFF0 and a clock of 0x10 it is 32, so the time is over.
        if (commChangeDeadline != 0 && int32_t(now - commChangeDeadline) > 0) {
            packet_flush(pmHost);
            commChangeDeadline = 0;
            return event_notHandled;
        }
        // 0 stands for "no deadline", so a sum that wraps to exactly 0 is stored as 1. A clock of
        // 5000 gives 6000.
        if (commChangeDeadline == 0)
            commChangeDeadline = now + 1000 ? now + 1000 : 1;
        // Posting the same event again is the wait: the main task goes on with other events, among
        // them those that bring the acknowledgements, and the check is repeated on the next round.
        event_post(e.type, e.wParam, e.lParam);
        return event_handled;
    }
    default:
        return event_notHandled;
    }
}

// ---- power ------------------------------------------------------------------------

int powerHandler(Event e) {
    switch (e.type) {
    case event_buttonPress:
    case event_rxData:
    case event_rawData:
    case event_protocol:
    case event_userCommand:
    case event_rxUsbData:
        power_pet();
        return event_notHandled;
    // The wake event ends here; unlike the activity events above it is not passed on.
    case event_wake:
        output_setOutput(outputRedLed, 0, 2730, 35);
        power_pet();
        return event_handled;
    default:
        return event_notHandled;
    }
}

// ---- stand -------------------------------------------------------------------------

uint32_t standDetectEnable = 1;
uint32_t standModuleID = 0;

// Decoding under the "stand" source runs with the stand's own duplicate blocking, which is
// switched on before the start so that it holds from the first decode.
void setupInStand() {
    validate_useStandDupBlock(true);
    decodeMgr_startDecoding("stand", false);
}

// Brings decoding in line with the stand input as it reads now, not with the event that led here,
// so repeated calls do no harm. With detection off it changes nothing and answers ERR_INVAL.
int setupStand() {
    if (!standDetectEnable)
        return ERR_INVAL;
    if (standCtrl_inStand()) {
        setupInStand();
    } else {
        decodeMgr_stopDecoding("stand", decodeMgr_stopOnTrig);
        validate_useStandDupBlock(false);
    }
    return 0;
}

int standHandler(Event e) {
    // Passed on after use, so that other controls can react to the same change.
    if (e.type == event_standChange) {
        setupStand();
        return event_notHandled;
    }
    if (e.type == event_upgrade) {
        // Decoding by the stand is taken up again after an upgrade.
        if (e.wParam == reader_exitUpgrade)
            setupStand();
        return event_notHandled;
    }
    // The stand input arrives as button events on its own port: a hold means the reader is in the
    // stand, a release that it was lifted out.
    if (!isButton(e.type) || e.wParam != input_getPort(inputStand))
        return event_notHandled;
    // The hold itself proves the stand, so the input is not read again; setupStand on release does
    // read it.
    if (e.type == event_buttonHold && standDetectEnable)
        setupInStand();
    else if (e.type == event_buttonRelease)
        setupStand();
    // A scripted event (lParam not 0) has acted on the stand above but still travels on down the
    // chain.
    return e.lParam == 0 ? event_handled : event_notHandled;
}

// ---- reader ------------------------------------------------------------------------

bool s_coprocessorReady = false;

int readerHandler(Event e) {
    switch (e.type) {
    case event_userCommand:
        // The pointer is checked against the waiting items there, so an item already carried out
        // is ignored.
        userEvent_postEvent(reinterpret_cast<WorkerItem *>(e.wParam));
        return event_handled;
    case event_reboot:
        // Output still buffered for the host and the console is sent first, as the reset would
        // lose it.
        if (commHost && commHost->isOpen)
            comm_flush(commHost);
        if (uart_console)
            serial_flushSendBuf(uart_console);
        // Lets a running indication finish, but for about 250 ms at most, so a stuck one cannot
        // hold up the reboot.
        for (int i = 0; i < 25 && indicate_isBusy(); ++i)
            busyStep(rebootStepLoops);
        wdt_reset();
    case event_processCmd:
        // wParam is the address of the command's bytes and lParam their number; the bytes must
        // stay valid until this event is carried out.
        if (e.wParam)
            processCmd(nullptr, configMgr_getConfigMgr(), reinterpret_cast<uint8_t *>(e.wParam),
                       int(e.lParam), 0);
        return event_handled;
    case event_usbAction:
        // wParam is the address of a function, which is called here with lParam. This lets other
        // code hand work to the task that runs the controls.
        if (e.wParam)
            reinterpret_cast<void (*)(uint64_t)>(e.wParam)(e.lParam);
        return event_handled;
    case event_coprocessorReady:
        s_coprocessorReady = true;
        return event_notHandled;
    default:
        return event_notHandled;
    }
}

// ---- firmware ----------------------------------------------------------------------

void (*decodeResultsHandler)(Decoder_Decodes_ *) = nullptr;
// Set while the cleanliness test runs; the handler then owns the capture requests it is given.
void (*decodeHandler)(CaptureRequest_ *) = nullptr;

// Takes the hooks out and switches the decoder's focus measurement off, whichever test was
// running, so it may be called with none active.
void endTests() {
    decoder_setParam(decoderParam_focusQualEn, focusDecode_off);
    decodeResultsHandler = nullptr;
    decodeHandler = nullptr;
    // A cleanliness test ended from outside gives its window and field back.
    focus_endTest();
}

int firmwareHandler(Event e) {
    switch (e.type) {
    case event_focusTest:
    // Both events choose a test by wParam. While the upgrade control is at the head of the chain
    // it takes event_changeMode first, so no test is started by that event then.
    case event_changeMode:
        switch (e.wParam) {
        case focusTest_focusQuality:
            decoder_setParam(decoderParam_focusQualEn, focusDecode_on);
            // From here on each event_decodeResults is handed to this function until endTests
            // clears the hook.
            decodeResultsHandler = focus_processFinalQualBitCode;
            break;
        case focusTest_focusIllumQuality:
            // lParam chooses on or off. User event 6 sends its P1 sign-extended, so a negative
            // value counts as on too.
            if (focus_illumQualityTest(e.lParam != 0) != 0)
                feedback_error();
            break;
        case focusTest_spotQuality:
            break;
        case focusTest_cleanliness:
            decoder_setParam(decoderParam_focusQualEn, focusDecode_cleanliness);
            decodeHandler = focus_cleanlinessTest;
            break;
        case focusTest_cycle:
            cycle_startTest();
            decodeResultsHandler = cycle_handleDecodeResults;
            break;
        // The cycle test is ended before endTests takes away the hook through which it gets its
        // results.
        case focusTest_done:
            cycle_endTest();
            endTests();
            break;
        // A number that names no test also stops the running one.
        default:
            endTests();
            break;
        }
        return event_handled;
    case event_decodeResults:
        if (decodeResultsHandler)
            decodeResultsHandler(reinterpret_cast<Decoder_Decodes_ *>(e.wParam));
        // Passed on, since the results also concern controls further down the chain.
        return event_notHandled;
    case event_firmwareTest:
        // A wParam of 0 waits for nothing when there is no open host link; the event is handled
        // either way.
        if (e.wParam == 0 && commHost && commHost->isOpen)
            comm_flush(commHost);
        return event_handled;
    case event_decode: {
        // From the decode task during the cleanliness test: the request is
        // the hook's (and without a hook nobody's but ours) from here on.
        CaptureRequest_ *request = reinterpret_cast<CaptureRequest_ *>(e.wParam);
        if (decodeHandler)
            decodeHandler(request);
        else if (request)
            capture_freeRequest(request);
        return event_handled;
    }
    case event_cycleLogRecord:
        cycle_writeRecord(e.lParam);
        return event_handled;
    default:
        return event_notHandled;
    }
}

// ---- picture ------------------------------------------------------------------------

bool pictureMode = false;

// The wake and stand inputs are left out, so in picture mode their events still reach the stand
// and trigger controls.
bool isTriggerPort(uintptr_t port) {
    return port == input_getPort(inputTrigger) || port == input_getPort(inputExtTrigger) ||
           port == input_getPort(inputMainTrigger) || port == input_getPort(inputSecTrigger);
}

void takePicture() {
    picture_takePicture(true);
}

int pictureHandler(Event e) {
    switch (e.type) {
    case event_buttonPress:
        // Works only from a place ahead of the trigger control, which would otherwise take the
        // press and start decoding. Picture mode therefore moves this control to the head of the
        // chain.
        if (pictureMode && isTriggerPort(e.wParam)) {
            takePicture();
            return event_handled;
        }
        return event_notHandled;
    // The press was taken by this control, so the rest of it is swallowed too and the trigger
    // control does not see a release without its press.
    case event_buttonHold:
    case event_buttonRelease:
        return pictureMode && isTriggerPort(e.wParam) ? event_handled : event_notHandled;
    case event_takePicture:
        // A wParam of 0 takes one picture now and leaves the mode as it is; 1 switches the mode by
        // lParam.
        if (e.wParam == 0)
            takePicture();
        else if (e.wParam == 1)
            pictureMode = e.lParam != 0;
        // The move is queued, so button events already waiting in front of it still meet the old
        // order.
        postPriority(&pictureCtl, pictureMode ? 1 : 0);
        return event_handled;
    case event_pictureSceneChange:
        picture_sceneChange();
        return event_handled;
    default:
        return event_notHandled;
    }
}

// ---- upgrade ------------------------------------------------------------------------

int upgrading = 0;

// Undoes the upgrade state: the flag goes first, so button events pass this control even before
// the queued move to the tail is done. The closing stand change makes the stand control set up its
// decoding again.
void endUpgrade() {
    upgrading = 0;
    utility_enableDebug();
    power_resume();
    postPriority(&upgradeCtl, 0);
    decoder_resumeVidazeRazu();
    event_post(event_decodeSetState, 0, 0);
    event_post(event_standChange, 2, 0);
}

int upgradeHandler(Event e) {
    switch (e.type) {
    // During an upgrade the head position makes this control see the buttons first, and swallowing
    // them keeps triggers from starting a decode.
    case event_buttonPress:
    case event_buttonHold:
    case event_buttonRelease:
        return upgrading == 1 ? event_handled : event_notHandled;
    case event_changeMode:
        return event_handled;
    // Reached first while at the head of the chain, so a lost connection ends the upgrade
    // directly; otherwise the comm control takes the event and posts the exit.
    case event_protocol:
        if (e.wParam == protocol_connectionTimeout || e.wParam == protocol_connectionTxCancelled)
            endUpgrade();
        return event_handled;
    case event_upgrade:
        if (e.wParam == reader_enterUpgrade) {
            upgrading = 1;
            // From the head, buttons, mode changes and protocol events come here before the
            // controls that act on them otherwise.
            postPriority(&upgradeCtl, 1);
        } else if (e.wParam == reader_exitUpgrade) {
            endUpgrade();
        }
        event_post(event_jseUpgrade, e.wParam, 0);
        // Passed on so that the stand control behind it sees the exit as well.
        return event_notHandled;
    default:
        return event_notHandled;
    }
}

// Compares the text of the names, not their addresses. A null name matches nothing.
Controls *findByName(const char *name) {
    for (list_head *n = chain.next; n != &chain; n = n->next) {
        Controls *c = list_entry(n, Controls, node);
        if (name && c->name && std::strcmp(c->name, name) == 0)
            return c;
    }
    return nullptr;
}

} // namespace

// ---- the chain ------------------------------------------------------------------------

void controls_init() {
    list_init(&chain);
    struct Named {
        const char *name;
        OutputIndicator led;
    };
    const Named tests[] = {{"testStart", ioLedAmber},
                           {"testPass", ioLedGreen},
                           {"testFail", ioLedRed},
                           {"purpleTestFail", ioLedPurple}};
    for (const Named &t : tests) {
        if (!indicate_allocIndication(t.name, false))
            continue;
        if (IndicateAction *a = indicate_attachIndicateAction(t.name, t.led)) {
            a->onTime_ms = 5000;
            a->dutyCycle = 100;
        }
    }
}

// A null control, a name already in the chain or a node already linked is ignored, also with the
// answer 0, so opening the controls twice adds nothing. New controls go to the tail.
int controls_register(Controls *ctl) {
    if (!ctl || findByName(ctl->name) || list_contains(&chain, &ctl->node))
        return 0;
    list_addTail(&ctl->node, &chain);
    return 0;
}

// Offers the event to each control from the head until one answers event_handled. The next node is
// read before the call, so the walk goes on even if the handler unlinks its own node.
int controls_eventHandler(const Event &event) {
    for (list_head *n = chain.next; n != &chain;) {
        list_head *next = n->next;
        Controls *c = list_entry(n, Controls, node);
        if (c->eventHandler && c->eventHandler(event) == event_handled)
            return event_handled;
        n = next;
    }
    // Reached when no control took the event. The control is looked up again by name, so one that
    // is not in the chain is not moved.
    if (event.type == event_setPriority && event.wParam) {
        const Controls *wanted = reinterpret_cast<const Controls *>(event.wParam);
        Controls *c = findByName(wanted->name);
        // lParam 0 moves to the tail and 1 to the head; another value leaves the chain as it is
        // and the event unhandled.
        if (c && (event.lParam == 0 || event.lParam == 1)) {
            list_del(&c->node);
            if (event.lParam == 0)
                list_addTail(&c->node, &chain);
            else
                list_addHead(&c->node, &chain);
            return event_handled;
        }
    }
    return event_notHandled;
}

// Must run before controls_openAll: it empties the chain and gives each control the name and
// handler that registration and dispatch use.
void controls_initAll() {
    controls_init();
    triggerCtrl_init();
    commCtrl_init();
    powerCtrl_init();
    pictureCtrl_init();
    readerCtrl_init();
    firmwareCtrl_init();
    standCtrl_init();
    upgradeCtrl_init();
}

// The order of these calls is the order of the chain at the start. The stand comes before the
// trigger, so events of the stand's port are taken before the trigger control could see them.
void controls_openAll() {
    commCtrl_open();
    powerCtrl_open();
    standCtrl_open();
    triggerCtrl_open();
    readerCtrl_open();
    firmwareCtrl_open();
    pictureCtrl_open();
    upgradeCtrl_open();
}

void triggerCtrl_init() {
    fill(&triggerCtl, "trigger_Ctrl", triggerHandler);
}
void triggerCtrl_open() {
    controls_register(&triggerCtl);
}
void commCtrl_init() {
    fill(&commCtl, "comm_Ctrl", commHandler);
}
void commCtrl_open() {
    controls_register(&commCtl);
}
void powerCtrl_init() {
    fill(&powerCtl, "power_Ctrl", powerHandler);
}
void powerCtrl_open() {
    controls_register(&powerCtl);
}
void pictureCtrl_init() {
    fill(&pictureCtl, "picture_Ctrl", pictureHandler);
}
void pictureCtrl_open() {
    controls_register(&pictureCtl);
}
void readerCtrl_init() {
    fill(&readerCtl, "reader_Ctrl", readerHandler);
}
void readerCtrl_open() {
    controls_register(&readerCtl);
}
void standCtrl_init() {
    fill(&standCtl, "stand_Ctrl", standHandler);
}
void standCtrl_open() {
    controls_register(&standCtl);
}
void firmwareCtrl_init() {
    fill(&firmwareCtl, "firmware_Ctrl", firmwareHandler);
}
void firmwareCtrl_open() {
    controls_register(&firmwareCtl);
}
void upgradeCtrl_init() {
    fill(&upgradeCtl, "upgrade_Ctrl", upgradeHandler);
}
void upgradeCtrl_open() {
    controls_register(&upgradeCtl);
}

// ---- trigger ------------------------------------------------------------------------------

bool trigger_isTriggerPressed() {
    return triggerPressed;
}

bool trigger_isTriggerHeld() {
    return triggerHeld;
}

// Finishes a button action that triggerHandler left to notify_onTrigger: a press starts and a
// release stops decoding, just as without that detour.
void triggerCtrl_onTriggerComplete(uint16_t port, uint32_t buttonAction) {
    switch (buttonAction) {
    case buttonAction_press:
        decodeModePosted(port, false);
        break;
    case buttonAction_hold:
        break;
    case buttonAction_release:
        decodeModePosted(port, true);
        break;
    default: {
        char line[64];
        std::snprintf(line, sizeof line, "onTriggerComplete: invalid button action %lu",
                      static_cast<unsigned long>(buttonAction));
        utility_printStr(line);
        break;
    }
    }
}

// Starts or stops the "trigger" source for a port and answers whether the port is one of the known
// inputs, not whether decoding began. The inputs are compared in this order, so the first match
// decides which enable flag counts.
bool decodeModePosted(uint16_t port, bool stop) {
    bool known = true, enabled = false;
    if (port == input_getPort(inputExtTrigger) || port == input_getPort(inputMainTrigger))
        enabled = triggerTwoEn;
    else if (port == input_getPort(inputSecTrigger))
        enabled = triggerThreeEn;
    else if (port == input_getPort(inputTrigger))
        enabled = triggerOneEn;
    else if (port == input_getPort(inputWakeup))
        enabled = !stop;
    else
        known = false;
    // A stop does not look at the enable flags or at the port. A trigger disabled between press
    // and release therefore still ends the decode it began.
    if (stop) {
        triggerPressed = false;
        hw_traceLine("trigger decoding stop");
        // The flag is cleared before the stop, so code called from it already sees the trigger as
        // released.
        decodeMgr_stopDecoding("trigger", decodeMgr_stopOnTrig);
    } else if (known && enabled) {
        triggerPressed = true;
        hw_traceLine("trigger decoding start");
        decodeMgr_startDecoding("trigger", true);
    }
    return known;
}

uint32_t triggerCtrl_moduleID() {
    return configMgr_handleModuleID(&triggerModuleID);
}

int triggerCtrl_setParam(int index, uintptr_t value) {
    switch (index) {
    case triggerCtrlParam_triggerMode:
        // Only the low 8 bits are used: 256 sets mode 0.
        return decodeMgr_setMode("trigger", uint8_t(value));
    case triggerCtrlParam_triggerOneEnable:
        // Takes effect at the next press; a decode already running goes on until its stop.
        triggerOneEn = value != 0;
        return 0;
    case triggerCtrlParam_triggerTwoEnable:
        triggerTwoEn = value != 0;
        return 0;
    case triggerCtrlParam_triggerThreeEnable:
        triggerThreeEn = value != 0;
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

int triggerCtrl_getParam(int index, uintptr_t *out) {
    switch (index) {
    case triggerCtrlParam_triggerMode:
        *out = decodeMgr_getMode("trigger");
        return 0;
    case triggerCtrlParam_triggerOneEnable:
        *out = triggerOneEn;
        return 0;
    case triggerCtrlParam_triggerTwoEnable:
        *out = triggerTwoEn;
        return 0;
    case triggerCtrlParam_triggerThreeEnable:
        *out = triggerThreeEn;
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

// ---- stand ----------------------------------------------------------------------------------

bool standCtrl_inStand() {
    return input_getStatus(inputStand) == inputHeld;
}

// Vibration is switched off only while detection is on and the reader is in the stand; the answer
// is that of the notification.
int standCtrl_handleStandChange() {
    feedback_setVibrate(!standDetectEnable || !standCtrl_inStand());
    return notify_onStandChange();
}

uint32_t stand_moduleID() {
    return configMgr_handleModuleID(&standModuleID);
}

int stand_setParam(int index, uintptr_t value) {
    switch (index) {
    case standParam_standDetectEnable:
        standDetectEnable = uint32_t(value);
        // The change is applied through the queue: the stand control runs setupStand when the
        // event comes round.
        event_post(event_standChange, 2, 0);
        return 0;
    case standParam_inStandBehavior:
    case standParam_onTablePresentationMode: {
        // Both parameters set the same mode of the "stand" source, so the later one wins. Only
        // standParam_inStandBehavior reports a refused mode; the other answers 0.
        int r = decodeMgr_setMode("stand", uint8_t(decoder_configToMode(uint32_t(value))));
        event_post(event_standChange, 2, 0);
        return index == standParam_inStandBehavior ? r : 0;
    }
    case standParam_offTablePresentationMode:
        return decoder_setParam(decoderParam_decodeMode, intptr_t(value));
    case standParam_onTableDuplicateDelayTimeMs:
        return decoder_setParam(decoderParam_quickDecodeDelay, intptr_t(value));
    case standParam_offTableDuplicateDelayTimeMs:
        return decoder_setParam(decoderParam_triggerDelay, intptr_t(value));
    default:
        return ERR_INVAL;
    }
}

int stand_getParam(int index, uintptr_t *out) {
    // Starts at 0, so out gets a defined value even if the decoder call fails without storing one;
    // the call's error is still returned.
    intptr_t v = 0;
    int r = 0;
    switch (index) {
    case standParam_standDetectEnable:
        *out = standDetectEnable;
        return 0;
    case standParam_inStandBehavior:
    case standParam_onTablePresentationMode:
        *out = decoder_modeToConfig(decodeMgr_getMode("stand"));
        return 0;
    case standParam_offTablePresentationMode:
        r = decoder_getParam(decoderParam_decodeMode, &v);
        break;
    case standParam_onTableDuplicateDelayTimeMs:
        r = decoder_getParam(decoderParam_quickDecodeDelay, &v);
        break;
    case standParam_offTableDuplicateDelayTimeMs:
        r = decoder_getParam(decoderParam_triggerDelay, &v);
        break;
    default:
        return ERR_INVAL;
    }
    *out = uintptr_t(v);
    return r;
}

// ---- reader -----------------------------------------------------------------------------------

int readerCtrl_upgradeRadio() {
    return 0;
}

// The radio's new firmware file takes the place of the step-one file that
// the radio upgrade picks up; the answer is the rename's.
int readerCtrl_markRadioFileForUpgrade() {
    // Removes an older step-one file first, so that the name is free for the rename.
    fileSystem_eraseFile(".radio.step1");
    int r = fileSystem_renameFile(".radio.kxvfw", ".radio.step1");
    fileSystem_eraseFile(".radio.kxvfw");
    return r;
}

// Matches the name the file has after readerCtrl_markRadioFileForUpgrade, not the one it arrived
// with; null gives false.
bool readerCtrl_isRadioFile(const char *name) {
    return name && std::strcmp(name, ".radio.step1") == 0;
}

// ---- upgrade ------------------------------------------------------------------------------------

bool upgradeCtrl_isUpgrading() {
    return upgrading == 1;
}

// ---- test hooks
// -----------------------------------------------------------------------------------

int controls_testNames(const char **names, int max) {
    int n = 0;
    for (list_head *p = chain.next; p != &chain; p = p->next, ++n) {
        if (n < max)
            names[n] = list_entry(p, Controls, node)->name;
    }
    return n;
}

// Sets the flag alone; the control keeps its place in the chain and no event is posted.
void upgradeCtrl_testSetUpgrading(bool on) {
    upgrading = on ? 1 : 0;
}

bool pictureCtrl_testPictureMode() {
    return pictureMode;
}

// The nodes are pointed at themselves as well, since emptying the chain leaves their old links
// standing. Names and handlers stay, so the controls can be registered again without a new init.
void controls_testReset() {
    list_init(&chain);
    for (Controls *c : {&commCtl, &powerCtl, &standCtl, &triggerCtl, &readerCtl, &firmwareCtl,
                        &pictureCtl, &upgradeCtl})
        list_init(&c->node);
    triggerPressed = triggerHeld = false;
    triggerOneEn = true;
    triggerTwoEn = triggerThreeEn = false;
    commChangeDeadline = 0;
    standDetectEnable = 1;
    s_coprocessorReady = false;
    decodeResultsHandler = nullptr;
    decodeHandler = nullptr;
    pictureMode = false;
    upgrading = 0;
}
