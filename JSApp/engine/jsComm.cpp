// The comm object: sends text, data like a decode, and messages to the
// host, and tells whether a comm driver is connected. The keyboard methods
// answer false until the USB keyboard class is built; memory is never sent
// by address.
#include <cstdio>
#include <string>

#include "JSApp/engine/jsEngineInternal.h"
#include "Norvane/comm/comm.h"
#include "Norvane/protocol/protocol.h"
#include "common/main/main.h"
#include "common/os/osCommon.h"
#include "utils/utility.h"

namespace {

// No flags and no hooks: the object carries no native data, and what connect remembers is in the
// two variables below.
const JSClass commClass = {"Comm", 0, nullptr, nullptr, nullptr, nullptr};

uint32_t lastConnectAttempt = 0;
// Tells "never tried" apart from an attempt at time 0, so that the first connect is not held back
// by the retry time.
bool connectTried = false;

// A check result of 0 means connected. As in the other natives here, the answer goes into rval,
// while the C++ return value tells the engine whether the call itself succeeded.
bool getConnected(JSContext *, unsigned argc, JS::Value *vp) {
    JS::CallArgsFromVp(argc, vp).rval().setBoolean(comm_checkConnections() == 0);
    return true;
}
// A constant answer; no connection state is consulted.
bool getBaseConnected(JSContext *, unsigned argc, JS::Value *vp) {
    JS::CallArgsFromVp(argc, vp).rval().setBoolean(true);
    return true;
}
// Serves as the setter of both properties: an assignment is accepted and dropped, so it raises no
// error even in strict mode.
bool readOnly(JSContext *, unsigned argc, JS::Value *vp) {
    JS::CallArgsFromVp(argc, vp).rval().setUndefined();
    return true;
}

// Runs comm_periodic only while unconnected and only once per retry time, so a script may call it
// in a tight loop. With a retry of 5000 and an attempt at 1000, the next one happens from 6001 on.
// The unsigned difference survives a clock wrap. The script gets no result and has to read
// isConnected.
bool commConnect(JSContext *, unsigned argc, JS::Value *vp) {
    uint32_t now = rtc_now_ms();
    if (comm_checkConnections() != 0 &&
        (!connectTried || now - lastConnectAttempt > comm_getConnectionRetry())) {
        comm_periodic();
        lastConnectAttempt = now;
        connectTried = true;
    }
    JS::CallArgsFromVp(argc, vp).rval().setUndefined();
    return true;
}

// Stands behind both disconnect and getSendStatus, which therefore change nothing and yield
// undefined.
bool commNothing(JSContext *, unsigned argc, JS::Value *vp) {
    JS::CallArgsFromVp(argc, vp).rval().setUndefined();
    return true;
}

// The text argument of a send, or false for anything else.
bool textArg(JSContext *cx, const JS::CallArgs &args, std::string *text, bool *isText) {
    *isText = args.length() >= 1 && args[0].isString();
    // Anything but a string is not converted: the number 123 leaves isText false and the call
    // still succeeds, so the senders answer false. A false return here means the conversion
    // failed, and the senders pass that on to the engine.
    return !*isText || jsEngine_stringBytes(cx, args[0].toString(), text);
}

// Takes the path of decoded data through main_sendBarcodeDataToHost, where 0 means success.
bool commSendPacket(JSContext *cx, unsigned argc, JS::Value *vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    std::string text;
    bool isText = false;
    if (!textArg(cx, args, &text, &isText))
        return false;
    bool sent = isText && main_sendBarcodeDataToHost(text.data(), int(text.size()), 'X', '0') == 0;
    args.rval().setBoolean(sent);
    return true;
}

// Writes the bytes straight to commHost, without the decode path. The null test must come before
// comm_write; a result of 0 or more counts as sent.
bool commSendText(JSContext *cx, unsigned argc, JS::Value *vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    std::string text;
    bool isText = false;
    if (!textArg(cx, args, &text, &isText))
        return false;
    bool sent = isText && commHost && comm_write(commHost, text.data(), text.size()) >= 0;
    args.rval().setBoolean(sent);
    return true;
}

// Goes through the protocol layer instead, where 0 means success.
bool commSendMessage(JSContext *cx, unsigned argc, JS::Value *vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    std::string text;
    bool isText = false;
    if (!textArg(cx, args, &text, &isText))
        return false;
    bool sent = isText && protocol_sendMessage(text.data(), uint32_t(text.size())) == 0;
    args.rval().setBoolean(sent);
    return true;
}

// Raw memory by address is never sent: a script reaches only its own data.
bool commSendData(JSContext *cx, unsigned, JS::Value *) {
    return jsEngine_notAvailable(cx, "comm.sendData");
}

// One keyboard report from eight numbers; the USB keyboard class is not
// built yet, so nothing is sent.
bool commSendUsbScanCode(JSContext *, unsigned argc, JS::Value *vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (args.length() < 8) {
        utility_printStr("comm.sendUsbScanCode needs eight numbers");
        return false;
    }
    args.rval().setBoolean(false);
    return true;
}

// The count is checked only in USB HID keyboard mode, where 16 numbers pass and 0 or 12 do not; in
// other modes any count simply answers false.
bool commSendUsbScanCodes(JSContext *, unsigned argc, JS::Value *vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (main_getCurrentCommMode() == commMode_usbHidKb &&
        (args.length() == 0 || args.length() % 8 != 0)) {
        utility_printStr("comm.sendUsbScanCodes needs groups of eight numbers");
        return false;
    }
    args.rval().setBoolean(false);
    return true;
}

// The arguments are not looked at; the script just learns that nothing was sent.
bool commSendHidReport(JSContext *, unsigned argc, JS::Value *vp) {
    JS::CallArgsFromVp(argc, vp).rval().setBoolean(false);
    return true;
}

bool commSendBtKbToggle(JSContext *cx, unsigned, JS::Value *) {
    return jsEngine_notAvailable(cx, "comm.sendBtKbToggle");
}

// The number in each row is only the function's `length` seen by scripts; the engine does not
// enforce it, so each native checks its own arguments. JS_FS_END must stay last, because
// JS_DefineFunctions reads up to it.
const JSFunctionSpec commMethods[] = {JS_FN("connect", commConnect, 1, 0),
                                      JS_FN("disconnect", commNothing, 0, 0),
                                      JS_FN("getSendStatus", commNothing, 0, 0),
                                      JS_FN("sendPacket", commSendPacket, 1, 0),
                                      JS_FN("sendText", commSendText, 1, 0),
                                      JS_FN("sendMessage", commSendMessage, 1, 0),
                                      JS_FN("sendData", commSendData, 4, 0),
                                      JS_FN("sendUsbScanCode", commSendUsbScanCode, 8, 0),
                                      JS_FN("sendUsbScanCodes", commSendUsbScanCodes, 8, 0),
                                      JS_FN("sendHidReport", commSendHidReport, 2, 0),
                                      JS_FN("sendBtKbToggle", commSendBtKbToggle, 0, 0),
                                      JS_FS_END};

} // namespace

bool jsComm_init(JSContext *cx, JS::HandleObject global) {
    // After a new init the first connect may try at once, whatever an earlier script did.
    connectTried = false;
    // Rooted because the calls below can allocate and so trigger a garbage collection. The chain
    // stops at the first step that fails, a null object included, and returns false.
    JS::RootedObject comm(cx, JS_NewObject(cx, &commClass));
    return comm && JS_DefineProperty(cx, global, "comm", comm, JSPROP_ENUMERATE) &&
           JS_DefineFunctions(cx, comm, commMethods) &&
           JS_DefineProperty(cx, comm, "isConnected", getConnected, readOnly, JSPROP_ENUMERATE) &&
           JS_DefineProperty(cx, comm, "isBaseConnected", getBaseConnected, readOnly,
                             JSPROP_ENUMERATE);
}
