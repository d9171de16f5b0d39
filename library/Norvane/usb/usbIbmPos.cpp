/*
 * Runs an IBM point-of-sale HID interface: it answers terminal commands in the USB interrupt and
 * cuts decoded data into blocks for the terminal. A command reaches terminalCommand through
 * vDev.outReport, answerCommand overwrites the buffer with the answer, and postAction passes any
 * change of settings to commandAction in an event. Those changes are configuration command texts,
 * which prepareCommands builds at open and run feeds to the command processor. The stored
 * configure bytes are shared between the interrupt, the posted action and the getters.
 * usbIbmPos_init must come before usbIbmPos_open; the report traffic itself goes through the
 * hidStream functions on vDev.
 */
#include "Norvane/usb/usbIbmPos.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Decoder/decoder.h"
#include "Decoder/decoderParams.h"
#include "Norvane/cmd/cmd.h"
#include "Norvane/configMgr/configMgr.h"
#include "Norvane/event/event.h"
#include "Norvane/feedback/feedback.h"
#include "Norvane/log/log.h"
#include "Norvane/usb/usb.h"
#include "Norvane/usb/usbHid.h"
#include "Norvane/usb/usbHidStream.h"
#include "hw_port.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

namespace {

const char kFile[] = "library/Norvane/usb/usbIbmPos";

bool init = false;
UsbHidStream vDev;
uint32_t useSerialNum = 1;
// Read when getConfig builds the device, so a value set through usbIP_setParam shows at the next
// open. It is cut to 16 bits there.
uint32_t productId = 0x8253;
uint32_t moduleNumber = 0;

// Bytes 2 to 10 of the last 0x20 command: 11 command bytes less the 2 in front leave exactly these
// 9. Written by answerCommand and read later by processConfigureReader.
uint8_t ibmConfigureData[9];
// Bytes 2 to 9 of the last 0x23 command. They are kept to be handed back by command 0x34 and the
// getter; no setting in this file depends on them.
uint8_t ibmEANJANTwoLabelFlags[8];

const usb_device_descriptor deviceDesc = {18,           usbDesc_device, 0x0200, 0, 0, 0, 64,
                                          usb_vendorId, 0x8253,         0x0000, 1, 2, 3, 1};
// The class has no qualifier of its own; a high-speed host asks for one.
const usb_qualifier_descriptor qualifierDesc = {10, usbDesc_qualifier, 0x0200, 0, 0, 0, 64, 0, 0};
usb_device_descriptor configDev;
usb_config_descriptor configDesc = {9, usbDesc_config, 0, 1, 1, 4, usbConfigAtt_one, 0xAF};
usb_interface_descriptor interfaceDesc = {9, usbDesc_interface, 0, 0, 2, 3, 0, 0, 5};
// The report descriptor's length stands here as a low byte followed by a zero high byte, so the
// descriptor must stay below 256 bytes. The length is the same constant that sizes reportDesc.
const uint8_t hidDesc[usbHid_hidDescBytes] = {
    9, usbHid_descHid, 0x11, 0x01, 0, 1, usbHid_descReport, usbIbmPos_reportDescBytes, 0};
usb_endpoint_descriptor inDesc = {7, usbDesc_endpoint, usbDir_in, usbXfer_interrupt, 64, 1};
usb_endpoint_descriptor outDesc = {7, usbDesc_endpoint, usbDir_out, usbXfer_interrupt, 64, 1};
// The bound comes from the constant, not from the bytes listed: after removing bytes, lower
// usbIbmPos_reportDescBytes too, or the array is silently filled up with zeros that the host would
// read as part of the descriptor.
const uint8_t reportDesc[usbIbmPos_reportDescBytes] = {
    0x06, 0x45, 0xFF, 0x0A, 0x00, 0x4B, 0xA1, 0x01, 0x0A, 0x01, 0x4A, 0x75, 0x08, 0x95, 0x0B,
    0x15, 0x00, 0x26, 0xFF, 0x00, 0x91, 0x02, 0x0A, 0x02, 0x4A, 0x95, 0x40, 0x81, 0x02, 0xC0};

UsbClassStrings classStrings;

usb_config ibmConfig;
config_ep *inEp = nullptr;
config_ep *outEp = nullptr;

// ---- the configuration commands the terminal's commands run -----------------------------

enum IbmCfg {
    enableBeeperCfg,
    enableBeeperLowCfg,
    enableBeeperMedCfg,
    enableBeeperHighCfg,
    disableBeeperCfg,
    enableBeeperShDurCfg,
    enableBeeperMDDurCfg,
    enableBeeperLNDurCfg,
    enableBeeperLTDurCfg,
    enableReaderCfg,
    disableReaderCfg,
    enableUpcCfg,
    disableUpcCfg,
    enableUpcSupCfg,
    disableUpcSupCfg,
    enableE8to13Cfg,
    disableE8to13Cfg,
    enableEtoACfg,
    disableEtoACfg,
    enableAto13Cfg,
    disableAto13Cfg,
    enableCo39Cfg,
    disableCo39Cfg,
    enableCo39CsCfg,
    disableCo39CsCfg,
    enableCbarCfg,
    disableCbarCfg,
    enableCo93Cfg,
    disableCo93Cfg,
    enableInt25Cfg,
    disableInt25Cfg,
    enableInt25CsCfg,
    disableInt25CsCfg,
    enableCo128Cfg,
    disableCo128Cfg,
    // Sizes both recipes and prepared, so it must remain the last enumerator.
    ibmCfgCount
};

// One setting to change: which parameter of which module, and the text to give it. The module is a
// function because its ID is asked for at open, when prepareCommands runs, and not during static
// initialization.
struct CfgRecipe {
    uint32_t (*module)();
    uint32_t index;
    const char *value;
};

// Decoder indexes of the symbology settings the terminal switches.
enum {
    idxUpcEnable = 191,
    idxUpcEtoA = 192,
    idxUpcSupplementals = 193,
    idxUpcE8to13 = 194,
    idxUpcAto13 = 195,
    idxCo39Enable = 84,
    idxCo39Check = 86,
    idxCbarEnable = 73,
    idxCo93Enable = 92,
    idxInt25Enable = 132,
    idxInt25Check = 133,
    idxCo128Enable = 67,
};

// Indexed by IbmCfg, so the rows must keep the order of that enum. A row put in the wrong place
// makes a terminal command change another setting, and a missing last row leaves a null module
// function for prepareCommands to call.
const CfgRecipe recipes[ibmCfgCount] = {
    {feedback_moduleID, feedbackParam_goodReadBeepVolume, "100"},
    {feedback_moduleID, feedbackParam_goodReadBeepVolume, "25"},
    {feedback_moduleID, feedbackParam_goodReadBeepVolume, "50"},
    {feedback_moduleID, feedbackParam_goodReadBeepVolume, "75"},
    {feedback_moduleID, feedbackParam_goodReadBeepVolume, "0"},
    {feedback_moduleID, feedbackParam_goodReadBeepOnTime, "50"},
    {feedback_moduleID, feedbackParam_goodReadBeepOnTime, "100"},
    {feedback_moduleID, feedbackParam_goodReadBeepOnTime, "150"},
    {feedback_moduleID, feedbackParam_goodReadBeepOnTime, "200"},
    {decoder_moduleID, decoderParam_decodePerRead, "1"},
    {decoder_moduleID, decoderParam_decodePerRead, "0"},
    {decoder_moduleID, idxUpcEnable, "1"},
    {decoder_moduleID, idxUpcEnable, "0"},
    {decoder_moduleID, idxUpcSupplementals, "1"},
    {decoder_moduleID, idxUpcSupplementals, "0"},
    {decoder_moduleID, idxUpcE8to13, "1"},
    {decoder_moduleID, idxUpcE8to13, "0"},
    {decoder_moduleID, idxUpcEtoA, "1"},
    {decoder_moduleID, idxUpcEtoA, "0"},
    {decoder_moduleID, idxUpcAto13, "1"},
    {decoder_moduleID, idxUpcAto13, "0"},
    {decoder_moduleID, idxCo39Enable, "1"},
    {decoder_moduleID, idxCo39Enable, "0"},
    {decoder_moduleID, idxCo39Check, "1"},
    {decoder_moduleID, idxCo39Check, "0"},
    {decoder_moduleID, idxCbarEnable, "1"},
    {decoder_moduleID, idxCbarEnable, "0"},
    {decoder_moduleID, idxCo93Enable, "1"},
    {decoder_moduleID, idxCo93Enable, "0"},
    {decoder_moduleID, idxInt25Enable, "1"},
    {decoder_moduleID, idxInt25Enable, "0"},
    {decoder_moduleID, idxInt25Check, "1"},
    {decoder_moduleID, idxInt25Check, "0"},
    {decoder_moduleID, idxCo128Enable, "1"},
    {decoder_moduleID, idxCo128Enable, "0"},
};

// The prepared command texts (empty when the parameter was not found).
char prepared[ibmCfgCount][configMgr_maxParamBufLength + 1];

// Turns each recipe into a ready command: the parameter's own text is fetched, its action is
// switched to Set_S and the recipe's value is put in. Doing this at open leaves run with nothing
// but a copy and a call.
void prepareCommands() {
    for (int i = 0; i < ibmCfgCount; ++i) {
        uint8_t *text = reinterpret_cast<uint8_t *>(prepared[i]);
        text[0] = 0;
        if (!configMgr_getParamStr(recipes[i].module(), recipes[i].index, text)) {
            // Emptied again because the failed lookup may have left something in the buffer; run
            // takes an empty text as nothing to do.
            text[0] = 0;
            continue;
        }
        configMgr_modifyAction(text, Set_S);
        configMgr_modifyParamInput(text, recipes[i].value);
    }
}

// Works on a local copy, so prepared stays intact for the next use whatever the command processor
// does with its buffer. The forced terminator bounds the strlen below.
void run(IbmCfg which) {
    char text[configMgr_maxParamBufLength + 1];
    std::memcpy(text, prepared[which], sizeof text);
    text[configMgr_maxParamBufLength] = 0;
    int n = int(std::strlen(text));
    if (n > 0)
        cmd_processCommand(text, n, 0, nullptr);
}

void enableOrDisable(bool on, IbmCfg enable, IbmCfg disable) {
    run(on ? enable : disable);
}

// The configure command's settings (bytes 0 to 3 of the stored data).
void processConfigureReader() {
    // Byte 0 here is byte 2 of the command. Each tested bit is a full on/off state, not a request
    // to change: a clear bit disables its symbology. For example, 0x05 enables UPC and Code 39 and
    // disables the other four; bits 0x02 and 0x80 are ignored.
    const uint8_t *d = ibmConfigureData;
    enableOrDisable(d[0] & 0x01, enableUpcCfg, disableUpcCfg);
    enableOrDisable(d[0] & 0x04, enableCo39Cfg, disableCo39Cfg);
    enableOrDisable(d[0] & 0x08, enableInt25Cfg, disableInt25Cfg);
    enableOrDisable(d[0] & 0x10, enableCbarCfg, disableCbarCfg);
    enableOrDisable(d[0] & 0x20, enableCo93Cfg, disableCo93Cfg);
    enableOrDisable(d[0] & 0x40, enableCo128Cfg, disableCo128Cfg);
    // A single byte governs three settings together, and any nonzero value turns them on. The next
    // byte does the same for the three expansions.
    bool checks = d[1] != 0;
    enableOrDisable(checks, enableUpcSupCfg, disableUpcSupCfg);
    enableOrDisable(checks, enableCo39CsCfg, disableCo39CsCfg);
    enableOrDisable(checks, enableInt25CsCfg, disableInt25CsCfg);
    bool expand = d[2] != 0;
    enableOrDisable(expand, enableEtoACfg, disableEtoACfg);
    enableOrDisable(expand, enableE8to13Cfg, disableE8to13Cfg);
    enableOrDisable(expand, enableAto13Cfg, disableAto13Cfg);
    static const IbmCfg volume[4] = {enableBeeperLowCfg, enableBeeperMedCfg, enableBeeperHighCfg,
                                     enableBeeperCfg};
    // Bits 1 and 2 select the volume. With d[3] = 0x24, (0x24 & 0x06) >> 1 is 2, which picks
    // enableBeeperHighCfg and so volume 75; the same byte has 0x20 in the duration bits below and
    // sets an on time of 100.
    run(volume[(d[3] & 0x06) >> 1]);
    switch (d[3] & 0x60) {
    case 0x00:
        run(enableBeeperShDurCfg);
        break;
    case 0x20:
        run(enableBeeperMDDurCfg);
        break;
    case 0x40:
        run(enableBeeperLNDurCfg);
        break;
    // Both duration bits set (0x60) leaves the on time as it was.
    default:
        break;
    }
}

// A terminal command's settings, on the main task.
void commandAction(uint64_t command) {
    switch (uint8_t(command)) {
    case 0x11:
        run(enableReaderCfg);
        break;
    case 0x12:
        run(disableReaderCfg);
        break;
    case 0x14:
        run(enableBeeperCfg);
        break;
    case 0x18:
        run(disableBeeperCfg);
        break;
    case 0x20:
    case 0x21:
        // Reads the stored bytes when the action runs, not when it was posted, so the latest 0x20
        // data applies. Command 0x21, which asks for the data back, applies it once more.
        processConfigureReader();
        break;
    default:
        break;
    }
}

void postAction(uint8_t command) {
    // The function's address travels as an integer beside the command byte, which commandAction
    // narrows back to 8 bits. No pointer to the USB buffer goes along, since the answer overwrites
    // that buffer at once.
    event_post(event_usbAction, reinterpret_cast<uintptr_t>(&commandAction), command);
}

// The status record in the trace, up to its last byte that is not zero.
void traceRecord(const uint8_t *record, uint32_t size) {
    uint32_t n = size;
    // Stops at one byte, so a record of zeros still shows a 00. The 0x18 answer, 04 00 03 followed
    // by zeros, is traced as "IbmPos status 04 00 03".
    while (n > 1 && record[n - 1] == 0)
        --n;
    char line[16 + 3 * usbHid_OutReportSize_bytes] = "IbmPos status";
    size_t at = std::strlen(line);
    // Each byte takes three characters, and the test keeps room for them and the terminator, so
    // snprintf is not cut short and the running position stays inside the line.
    for (uint32_t i = 0; i < n && at + 4 < sizeof line; ++i)
        at += size_t(std::snprintf(line + at, sizeof line - at, " %02X", record[i]));
    hw_traceLine(line);
}

uint32_t answerCommand(uint8_t *buf, uint32_t actual);

// A terminal command (in the USB interrupt): its status record replaces
// it in the buffer; its settings change on the main task. The record's
// size, 0 when nothing is answered.
uint32_t terminalCommand(uint8_t *buf, uint32_t actual) {
    uint32_t size = answerCommand(buf, actual);
    if (size)
        traceRecord(buf, size);
    return size;
}

uint32_t answerCommand(uint8_t *buf, uint32_t actual) {
    // The command is copied out first because the answers below are built in the same buffer. A
    // short command is padded with zeros, so the later bytes can be read whatever its length.
    uint8_t cmd[usbIbmPos_commandBytes] = {};
    std::memcpy(cmd, buf, actual < sizeof cmd ? actual : sizeof cmd);
    auto record = [&](std::initializer_list<uint8_t> bytes) {
        // Clears a whole output report and returns that full size, not the number of bytes given;
        // buf must therefore hold usbHid_OutReportSize_bytes even when the command was shorter.
        std::memset(buf, 0, usbHid_OutReportSize_bytes);
        uint32_t i = 0;
        for (uint8_t b : bytes)
            buf[i++] = b;
        return uint32_t(usbHid_OutReportSize_bytes);
    };
    switch (cmd[0]) {
    case 0x00:
        if (cmd[1] == 0x10)
            return record({0x04, 0x00, 0x03});
        if (cmd[1] == 0x20)
            return record({0x04, 0x10, 0x03});
        if (cmd[1] == 0x40) {
            // The main task flushes and resets.
            event_post(event_reboot, 0, 0);
            // No answer: with size 0, terminalCommand skips the trace as well.
            return 0;
        }
        // An unknown subcommand leaves the buffer untouched, so the command itself goes back as
        // the answer. The default case below does the same.
        return actual;
    case 0x11:
        postAction(0x11);
        return record({0x04, 0x10, 0x03});
    case 0x12:
        postAction(0x12);
        return record({0x04, 0x10, 0x01});
    case 0x14:
        postAction(0x14);
        return record({0x04, 0x10, 0x03});
    case 0x18:
        postAction(0x18);
        return record({0x04, 0x00, 0x03});
    case 0x20:
        // Stored before the action is posted, since the action reads its settings from this array
        // and not from the event.
        std::memcpy(ibmConfigureData, cmd + 2, sizeof ibmConfigureData);
        postAction(0x20);
        return record({0x04, 0x10, 0x01, 0x03});
    case 0x21:
        postAction(0x21);
        std::memset(buf, 0, usbHid_OutReportSize_bytes);
        std::memcpy(buf, ibmConfigureData, sizeof ibmConfigureData);
        return usbHid_OutReportSize_bytes;
    case 0x23:
        std::memcpy(ibmEANJANTwoLabelFlags, cmd + 2, sizeof ibmEANJANTwoLabelFlags);
        return record({0x04, 0x10, 0x81});
    case 0x30:
        return record({0x04, 0x00, 0x03, 0x08});
    case 0x34:
        std::memset(buf, 0, usbHid_OutReportSize_bytes);
        std::memcpy(buf, ibmEANJANTwoLabelFlags, sizeof ibmEANJANTwoLabelFlags);
        return usbHid_OutReportSize_bytes;
    default:
        return actual;
    }
}

// ---- endpoint 0 and the bus -------------------------------------------------------------

int setConfiguration(usb_config *cfg, uint16_t value) {
    // Configuration 0 takes the device back to the addressed state with its endpoints disabled.
    // The endpoint pointers are kept, so a later nonzero value can enable them again.
    if (value == 0) {
        if (inEp)
            inEp->ops->disable(inEp);
        if (outEp)
            outEp->ops->disable(outEp);
        cfg->state = udcState_addressed;
        return 0;
    }
    if (!inEp || inEp->ops->enable(inEp, &inDesc) != 0)
        return ERR_INVAL;
    cfg->in_ep = inEp;
    if (!outEp || outEp->ops->enable(outEp, &outDesc) != 0) {
        utility_printStr("!outEndpointFound");
        return ERR_INVAL;
    }
    cfg->out_ep = outEp;
    // The state and both endpoints are in place before hidStream_configure, which is given nothing
    // but vDev.
    cfg->state = udcState_configured;
    hidStream_configure(&vDev);
    return 0;
}

// Reports, idle, protocol: accepted, nothing done; the rest refused.
int classRequest(usb_config *cfg, const usb_ctrlrequest *c) {
    switch (c->bRequest) {
    case usbHidReq_getReport:
    case usbHidReq_getIdle:
    case usbHidReq_getProtocol:
        return usb_ep0Reply(cfg, nullptr, 0);
    case usbHidReq_setReport:
    case usbHidReq_setIdle:
    case usbHidReq_setProtocol:
        // The data stage that follows is received into the setup buffer, so a longer request is
        // refused here. Otherwise its length is set on the control request and the bytes are
        // accepted without being used.
        if (c->wLength > udc_setupBufferSize)
            return ERR_INVAL;
        cfg->udc->udcReq.configReq.length = c->wLength;
        return 0;
    default:
        return ERR_INVAL;
    }
}

void completeRequest(config_ep *, config_request *) {}

// Filled by position, so the entries must follow the member order of UsbHidClass. interval_us
// starts at 0 and gets its value in getConfig.
UsbHidClass hidClass = {&configDesc,
                        &qualifierDesc,
                        &interfaceDesc,
                        hidDesc,
                        &inDesc,
                        &outDesc,
                        reportDesc,
                        setConfiguration,
                        nullptr,
                        nullptr,
                        completeRequest,
                        0,
                        0,
                        0,
                        0,
                        classRequest,
                        true,
                        false,
                        false,
                        true};

int ibmSetup(usb_config *cfg, const usb_ctrlrequest *c) {
    if (!cfg || !c)
        log_assertionFailure("cfg && ctrl", kFile, __LINE__, true);
    return usbHid_setup(&hidClass, cfg, c);
}

void ibmReset(usb_config *cfg) {
    hidStream_resetEps(cfg, &inEp, &outEp);
}

// Builds the configuration afresh for each open from the current parameters, and returns null when
// the endpoints cannot be set up. The intervals and driver_data are set after
// hidStream_buildConfig, because inEp and outEp are filled in by that call.
usb_config *getConfig() {
    if (!hidStream_buildConfig(&ibmConfig, &configDev, &deviceDesc, uint16_t(productId),
                               &configDesc, ibmSetup, ibmReset, &inDesc, usbHid_InReportSize_bytes,
                               &outDesc, usbHid_OutReportSize_bytes, &inEp, &outEp))
        return nullptr;
    inDesc.bInterval = usb_getIntervalValue(1000);
    hidClass.interval_us = 1000;
    outDesc.bInterval = 1;
    inEp->driver_data = &ibmConfig;
    outEp->driver_data = &ibmConfig;
    usb_setClassStrings(&ibmConfig, &classStrings, useSerialNum != 0, "IBM Handheld",
                        "Hand-held Scanner (Usage = 4B00h, Usage Page = FF45h)", "IBM POS");
    return &ibmConfig;
}

int opsWrite(const void *bytes, size_t len) {
    return usbIbmPos_sendData(bytes, len);
}

// All three write slots lead to the same function, since this class treats the kinds of output
// alike. The last slot, which the keyboard class fills with its report sender, is null here.
const UsbOps usbIbmPosOps = {usbIbmPos_open,  usbIbmPos_close, usbIbmPos_flush, usbIbmPos_read,
                             opsWrite,        opsWrite,        opsWrite,        usbIbmPos_connected,
                             usbIbmPos_ioctl, nullptr};

UsbDriver ibmDriver;

} // namespace

// Safe to repeat: a second call returns before it can reset vDev under an open connection or
// register the class twice. vDev gets its name, command length and handler before registration
// makes it reachable.
void usbIbmPos_init() {
    if (init)
        return;
    hidStream_init(&vDev);
    vDev.name = "IbmPos";
    vDev.countByte = false;
    vDev.cycleOnSent = false;
    vDev.outLength = usbIbmPos_commandBytes;
    vDev.outReport = terminalCommand;
    std::memset(ibmConfigureData, 0, sizeof ibmConfigureData);
    std::memset(ibmEANJANTwoLabelFlags, 0, sizeof ibmEANJANTwoLabelFlags);
    init = true;
    usb_registerClass(&ibmDriver, "IbmPos", usbDevType_ibmPos, commMode_usbIbmPos, &usbIbmPosOps,
                      &vDev);
}

// Builds the configuration, starts the controller, then ties the stream to the receiver. When the
// controller fails to open, both endpoints are released so that a later open can claim them again.
usb_config *usbIbmPos_open(RxHandler rx, void *pData) {
    if (!init)
        log_assertionFailure("init", kFile, __LINE__, true);
    usb_config *cfg = getConfig();
    if (!cfg) {
        utility_printStr("*** Invalid ibmPos Configuration ***");
        return nullptr;
    }
    if (usb_openController(cfg) != 0) {
        hidStream_releaseEp(inEp);
        hidStream_releaseEp(outEp);
        return nullptr;
    }
    hidStream_opened(&vDev, cfg, rx, pData);
    comm_setIbmPosMode(true);
    // Done at each open, so the texts are rebuilt from the parameters as the configuration manager
    // then knows them. Before the first open they are empty and run does nothing.
    prepareCommands();
    return cfg;
}

int usbIbmPos_close() {
    if (!vDev.inUse)
        return 0;
    // The stream is told before the controller stops, and inUse is cleared after that, so a second
    // close returns at the top.
    hidStream_closing(&vDev);
    udc_close();
    vDev.inUse = false;
    comm_setIbmPosMode(false);
    return 0;
}

int usbIbmPos_flush() {
    return hidStream_flush(&vDev);
}

int usbIbmPos_read(void *buf, size_t len) {
    return hidStream_read(&vDev, buf, len);
}

int usbIbmPos_sendData(const void *data, size_t len) {
    return hidStream_write(&vDev, data, len);
}

int usbIbmPos_connected() {
    return hidStream_connected(&vDev);
}

int usbIbmPos_ioctl(int request, void *data) {
    return hidStream_ioctl(request, data);
}

uint32_t usbIbmPos_lostReports() {
    return vDev.lostReports;
}

const uint8_t *usbIbmPos_configureData() {
    return ibmConfigureData;
}

const uint8_t *usbIbmPos_twoLabelFlags() {
    return ibmEANJANTwoLabelFlags;
}

int usbIbmPos_setIbmPosSymbologySuffix(char *out, uint32_t symbology, int modifier) {
    // Stands in for a null out, so a caller can ask for the length alone; three bytes is the
    // longest suffix.
    char scratch[3];
    char *o = out ? out : scratch;
    auto one = [&](uint8_t b) {
        o[0] = char(b);
        return 1;
    };
    // The long form puts the label byte between 0x00 and 0x0B; the short form is the label byte
    // alone.
    auto three = [&](uint8_t b) {
        o[0] = 0x00;
        o[1] = char(b);
        o[2] = 0x0B;
        return 3;
    };
    auto bit = [&](int n) { return (symbology & (1u << n)) != 0; };
    // The first matching bit wins, so the order matters if more than one is set. The modifier is
    // compared as a character: bit 1 with '2' gives 00 36 0B, with anything else 00 32 0B.
    if (bit(15))
        return one(0x0D);
    if (bit(16))
        return one(0x0A);
    if (bit(17))
        return one(0x16);
    if (bit(18))
        return one(0x0C);
    if (bit(1))
        return three(modifier == '2' ? 0x36 : 0x32);
    if (bit(2) || bit(25) || bit(26))
        return three(0x33);
    if (bit(10))
        return three(0x0A);
    if (bit(11))
        return three(0x0D);
    if (bit(12))
        return three(0x0E);
    if (bit(13))
        return three(modifier == '1' ? 0x25 : 0x18);
    if (bit(14))
        return three(0x19);
    if (bit(19) || bit(20) || bit(21))
        return three(0x2A);
    if (bit(22) || bit(23))
        return three(0x2B);
    return three(0xFF);
}

// The buffer must have room for the longer result, up to usbIbmPos_maxFormatted bytes. Each return
// of 0 happens before the buffer is written, so the data is then unchanged.
int usbIbmPos_format(char *buffer, uint32_t symbology, int modifier, int length) {
    if (!buffer || length <= 0)
        return 0;
    char suffix[3];
    int s = usbIbmPos_setIbmPosSymbologySuffix(suffix, symbology, modifier);
    // Data bytes per block: 64 - 4 - 3 = 57 with a long suffix, 59 with a short one.
    int piece = usbIbmPos_blockBytes - 4 - s;
    // Rounded up. For 100 bytes and a long suffix, (100 + 56) / 57 gives 2 blocks, and the new
    // length is 100 + 2 * 7 = 114: one block of 64 bytes and one of 50. By the same sum 6,323
    // bytes is the most that fits with a long suffix, giving exactly 7,100.
    int pieces = (length + piece - 1) / piece;
    int newLength = length + pieces * (s + 4);
    if (newLength > usbIbmPos_maxFormatted) {
        log_writeError("Decode too big for IBM POS");
        return 0;
    }
    auto *work = static_cast<char *>(mallocWrap(usbIbmPos_maxFormatted));
    if (!work) {
        log_writeError("Cannot malloc buf for IBM POS");
        return 0;
    }
    // A separate buffer is needed because each block grows by its header and suffix and would
    // overwrite data not yet copied.
    std::memset(work, 0, usbIbmPos_maxFormatted);
    for (int i = 0, at = 0; i < pieces; ++i, at += piece) {
        int n = length - at < piece ? length - at : piece;
        char *block = work + i * usbIbmPos_blockBytes;
        // The block's own length, counting header and suffix: 64 for a full block, 50 for the
        // second one in the example above. Blocks before the last are full, so starting each at a
        // multiple of 64 leaves no gaps.
        block[0] = char(4 + n + s);
        block[1] = 0x10;
        block[2] = 0x03;
        block[3] = 0x00;
        std::memcpy(block + 4, buffer + at, size_t(n));
        std::memcpy(block + 4 + n, suffix, size_t(s));
    }
    std::memcpy(buffer, work, size_t(newLength));
    freeWrap(work);
    return newLength;
}

uint32_t usbIP_moduleID() {
    return configMgr_handleModuleID(&moduleNumber);
}

// Stores the value without checking it; both parameters are read in getConfig and so take effect
// at the next open.
int usbIP_setParam(int index, uintptr_t value) {
    switch (index) {
    case usbIPParam_useSerialNum:
        useSerialNum = uint32_t(value);
        return 0;
    case usbIPParam_productId:
        productId = uint32_t(value);
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

int usbIP_getParam(int index, uintptr_t *out) {
    if (!out)
        return ERR_INVAL;
    switch (index) {
    case usbIPParam_useSerialNum:
        *out = useSerialNum;
        return 0;
    case usbIPParam_productId:
        *out = productId;
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

// Clearing init lets usbIbmPos_init run in full again, which resets vDev and the stored terminal
// data. The prepared texts stay until the next open rebuilds them.
void usbIbmPos_testReset() {
    init = false;
    useSerialNum = 1;
    productId = 0x8253;
    inEp = outEp = nullptr;
}
