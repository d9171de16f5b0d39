// The owners of the settings: each module serves its own rows, some through
// the small adapters below.
#include "Norvane/configMgr/configOwners.h"

#include <cstring>

#include "Decoder/decoderParams.h"
#include "Decoder/validate.h"
#include "Norvane/agc/agc.h"
#include "Norvane/agc/agcModes.h"
#include "Norvane/sceneMgr/sceneMgr.h"
#include "JSApp/jse.h"
#include "Norvane/cmd/cmd.h"
#include "Norvane/configMgr/configResponse.h"
#include "Norvane/comm/comm.h"
#include "Norvane/configMgr/configTables.h"
#include "Norvane/storage/fileCommands.h"
#include "Norvane/input/input.h"
#include "Norvane/encoder/encoder.h"
#include "Norvane/motion/motion.h"
#include "Norvane/picture/picture.h"
#include "Norvane/output/output.h"
#include "Norvane/packet/packet.h"
#include "Norvane/protocol/protocol.h"
#include "Norvane/qualData/qualData.h"
#include "Norvane/readerInfo/readerInfo.h"
#include "Norvane/focus/focus.h"
#include "Norvane/cycle/cycle.h"
#include "Norvane/serial/serial.h"
#include "Norvane/usb/usb.h"
#include "Norvane/usb/usbCdc.h"
#include "Norvane/usb/usbVcom.h"
#include "Norvane/usb/usbKb.h"
#include "Norvane/usb/usbIbmPos.h"
#include "Norvane/usb/usbPos.h"
#include "Norvane/usb/usbVendor.h"
#include "Norvane/keyboard/hidKb.h"
#include "Norvane/keyboard/language.h"
#include "common/controls/controls.h"
#include "common/main_pending.h"
#include "Norvane/feedback/feedback.h"
#include "Norvane/power/power.h"
#include "Norvane/userEvent/userEvent.h"
#include "drivers/mipi/mipiDeserializer.h"
#include "drivers/wdt/wdt_hv3310.h"
#include "hal/camera.h"
#include "Norvane/capture/capture.h"
#include "Norvane/target/target.h"
#include "common/illum/illum.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"

namespace {

// Numbers reach the existing drivers as signed 32-bit values.
intptr_t asInt(uintptr_t value) {
    // Keeps the low 32 bits and sign-extends them: the word 0xFFFFFFFF becomes -1. On a 64-bit
    // host the all-ones configMgr_noValue also becomes -1, so an owner behind this conversion
    // cannot tell "no value" from a typed -1.
    return intptr_t(int32_t(uint32_t(value)));
}

// Only the value is converted; the index and the driver's result code pass through as they are.
// The input, output, wdt, validate and agc setters follow the same pattern.
int serialSet(int index, uintptr_t value) {
    return serial_setParam(index, asInt(value));
}
int serialGet(int index, uintptr_t *out) {
    // Starting from 0 gives a defined answer if the driver returns an error without writing v,
    // because the adapter stores v in the caller's word whatever the result is. Callers must
    // therefore judge the result code, not the word.
    intptr_t v = 0;
    int r = serial_getParam(index, &v);
    *out = uintptr_t(uint32_t(v));
    // The value has gone out through uint32_t, which keeps the upper half of the word clear: a
    // driver's -1 reads as 0xFFFFFFFF. Widening the signed value directly would give all ones on a
    // 64-bit host, which compares equal to configMgr_noValue.
    return r;
}
int inputSet(int index, uintptr_t value) {
    return input_setParam(index, asInt(value));
}
int inputGet(int index, uintptr_t *out) {
    intptr_t v = 0;
    int r = input_getParam(index, &v);
    *out = uintptr_t(uint32_t(v));
    return r;
}
int outputSet(int index, uintptr_t value) {
    return output_setParam(index, asInt(value));
}
int outputGet(int index, uintptr_t *out) {
    intptr_t v = 0;
    int r = output_getParam(index, &v);
    *out = uintptr_t(uint32_t(v));
    return r;
}
int wdtSet(int index, uintptr_t value) {
    return wdt_setParam(index, asInt(value));
}
int wdtGet(int index, uintptr_t *out) {
    intptr_t v = 0;
    int r = wdt_getParam(index, &v);
    *out = uintptr_t(uint32_t(v));
    return r;
}

// The decoder module and validation take numbers and text pointers in a
// pointer-wide word as they come.
int decoderSet(int index, uintptr_t value) {
    // The whole word is passed on, without asInt, because some decoder settings are texts: cutting
    // the word to 32 bits would destroy a pointer on a 64-bit host. configMgr_noValue also arrives
    // intact this way.
    return decoder_setParam(index, intptr_t(value));
}
int decoderGet(int index, uintptr_t *out) {
    // Unlike the number adapters, this one starts from the caller's word, so that word must be
    // initialised before the call, as emitAttribute does with 0. If the decoder leaves v
    // untouched, the caller gets its own word back.
    intptr_t v = intptr_t(*out);
    int r = decoder_getParam(index, &v);
    *out = uintptr_t(v);
    return r;
}
// Handles the word as decoderGet does but asks for the value to be stored instead of the one in
// force. It is not in the owner record, since ConfigOwner has a single get; configMgr_getStored
// calls it directly.
int decoderGetStored(int index, uintptr_t *out) {
    intptr_t v = intptr_t(*out);
    int r = decoder_getStoredParam(index, &v);
    *out = uintptr_t(v);
    return r;
}
int validateSet(int index, uintptr_t value) {
    // Values go through asInt here, as for the serial port, and reach validation as signed 32-bit
    // numbers.
    return validate_setParam(index, asInt(value));
}
int validateGet(int index, uintptr_t *out) {
    intptr_t v = 0;
    int r = validate_getParam(index, &v);
    *out = uintptr_t(uint32_t(v));
    return r;
}

// The packet layer reads its legacy envelope switch to a legacy host as 1
// (off) or 2 (on); the configuration reads it as its set takes it, 0 or 1,
// so that a stored or saved value replays to the same switch.
int packetGet(int index, uintptr_t *out) {
    int r = packet_getParam(index, out);
    // The value is translated only after a successful read, so on an error the word is left as the
    // packet layer left it. A switch that is on reads 2 and becomes 1; one that is off reads 1 and
    // becomes 0. Other indexes are not touched.
    if (r == 0 && index == packetParam_legacyPacketMode)
        *out = *out == 2 ? 1 : 0;
    return r;
}

} // namespace

// Each record is filled by position: name, set, get, module number. Set and get both take an int
// index first, so keep the order of ConfigOwner. The extern declarations made by CONFIG_OWNERS in
// the header give these constants external linkage; a const record defined without an entry in
// that list would be local to this file.
const ConfigOwner owner_readerInfo = {"readerInfo", readerInfo_setParam, readerInfo_getParam,
                                      readerInfo_moduleID};
const ConfigOwner owner_fileCommands = {"fileCommands", fileCommands_setParam,
                                        fileCommands_getParam, fileCommands_moduleID};
const ConfigOwner owner_serial = {"serial", serialSet, serialGet, serial_moduleID};
const ConfigOwner owner_wdt = {"wdt", wdtSet, wdtGet, wdt_moduleID};
const ConfigOwner owner_input = {"input", inputSet, inputGet, input_moduleID};
const ConfigOwner owner_output = {"output", outputSet, outputGet, output_moduleID};
const ConfigOwner owner_configMgr = {"configMgr", configMgr_setParam, configMgr_getParam,
                                     configMgr_moduleID};
const ConfigOwner owner_readerEmitter = {"readerEmitter", readerEmitter_setParam,
                                         readerEmitter_getParam, readerEmitter_moduleID};
const ConfigOwner owner_cmd = {"cmd", cmd_setParam, cmd_getParam, cmd_moduleID};
const ConfigOwner owner_main = {"main", main_setParam, main_getParam, main_moduleID};
const ConfigOwner owner_stand = {"stand", stand_setParam, stand_getParam, stand_moduleID};
const ConfigOwner owner_triggerCtrl = {"triggerCtrl", triggerCtrl_setParam, triggerCtrl_getParam,
                                       triggerCtrl_moduleID};
// The get given here answers the value in force. Code that saves settings has to go through
// configMgr_getStored to reach the other reading.
const ConfigOwner owner_decoder = {"decoder", decoderSet, decoderGet, decoder_moduleID};
const ConfigOwner owner_validate = {"validate", validateSet, validateGet, validate_moduleID};
const ConfigOwner owner_comm = {"comm", comm_setParam, comm_getParam, comm_moduleID};
const ConfigOwner owner_usb = {"usb", usb_setParam, usb_getParam, usb_moduleID};
const ConfigOwner owner_hid = {"hid", hid_setParam, hid_getParam, hid_moduleID};
const ConfigOwner owner_language = {"language", language_setParam, language_getParam,
                                    language_moduleID};
const ConfigOwner owner_usbUK = {"usbUK", usbUK_setParam, usbUK_getParam, usbUK_moduleID};
const ConfigOwner owner_usbUN = {"usbUN", usbUN_setParam, usbUN_getParam, usbUN_moduleID};
const ConfigOwner owner_usbUP = {"usbUP", usbUP_setParam, usbUP_getParam, usbUP_moduleID};
const ConfigOwner owner_usbIP = {"usbIP", usbIP_setParam, usbIP_getParam, usbIP_moduleID};
const ConfigOwner owner_usbUV = {"usbUV", usbUV_setParam, usbUV_getParam, usbUV_moduleID};
const ConfigOwner owner_usbUC = {"usbUC", usbUC_setParam, usbUC_getParam, usbUC_moduleID};
// Only the get is wrapped: the set already takes the switch as 0 or 1, the form that packetGet
// answers.
const ConfigOwner owner_packet = {"packet", packet_setParam, packetGet, packet_moduleID};
const ConfigOwner owner_protocol = {"protocol", protocol_setParam, protocol_getParam,
                                    protocol_moduleID};
const ConfigOwner owner_userEvent = {"userEvent", userEvent_setParam, userEvent_getParam,
                                     userEvent_moduleID};
const ConfigOwner owner_motion = {"motion", motion_setParam, motion_getParam, motion_moduleID};
const ConfigOwner owner_encoder = {"encoder", encoder_setParam, encoder_getParam, encoder_moduleID};
const ConfigOwner owner_picture = {"picture", picture_setParam, picture_getParam, picture_moduleID};
const ConfigOwner owner_feedback = {"feedback", feedback_setParam, feedback_getParam,
                                    feedback_moduleID};
const ConfigOwner owner_power = {"power", power_setParam, power_getParam, power_moduleID};
const ConfigOwner owner_jse = {"jse", jse_setParam, jse_getParam, jse_moduleID};
const ConfigOwner owner_qualData = {"qualData", qualData_setParam, qualData_getParam,
                                    qualData_moduleID};
const ConfigOwner owner_focus = {"focus", focus_setParam, focus_getParam, focus_moduleID};
const ConfigOwner owner_cycle = {"cycle", cycle_setParam, cycle_getParam, cycle_moduleID};

// Resets these three owners only. The line end kept by the reader emitter is not among them;
// readerEmitter_testReset clears that one.
void configOwners_testReset() {
    // The decoder module keeps texts of its own: a reset owner holds none.
    decoder_clearInternalCopies();
    qualData_testReset();
    readerInfo_testReset();
}

// The camera, imager-timing and MIPI-bridge settings.
namespace {
// The six getters of this group hand the caller's word straight to the module, with no local copy
// and no cut to 32 bits. What the module writes is what the caller sees, and the word is not
// preset for a failed read.
int cameraGet(int index, uintptr_t *out) {
    return camera_getParam(index, out);
}
int firmwareGet(int index, uintptr_t *out) {
    return firmware_getParam(index, out);
}
int tc35874xGet(int index, uintptr_t *out) {
    return tc35874x_getParam(index, out);
}
int captureGet(int index, uintptr_t *out) {
    return capture_getParam(index, out);
}
int illumGet(int index, uintptr_t *out) {
    return illum_getParam(index, out);
}
int targetGet(int index, uintptr_t *out) {
    return target_getParam(index, out);
}
} // namespace
const ConfigOwner owner_camera = {"camera", camera_setParam, cameraGet, camera_moduleID};
const ConfigOwner owner_firmware = {"firmware", firmware_setParam, firmwareGet, firmware_moduleID};
const ConfigOwner owner_tc35874x = {"tc35874x", tc35874x_setParam, tc35874xGet, tc35874x_moduleID};
const ConfigOwner owner_capture = {"capture", capture_setParam, captureGet, capture_moduleID};
const ConfigOwner owner_illum = {"illum", illum_setParam, illumGet, illum_moduleID};
const ConfigOwner owner_target = {"target", target_setParam, targetGet, target_moduleID};

// The AGC, its modes and the scenes.
namespace {
// The AGC itself works with signed values and needs the same conversion in both directions as the
// serial port.
int agcSet(int index, uintptr_t value) {
    return agc_setParam(index, asInt(value));
}
int agcGet(int index, uintptr_t *out) {
    // Preset and widened as in serialGet: an AGC value of -5 leaves as 0xFFFFFFFB, with the upper
    // half of the word clear.
    intptr_t v = 0;
    int r = agc_getParam(index, &v);
    *out = uintptr_t(uint32_t(v));
    return r;
}
} // namespace
const ConfigOwner owner_agc = {"agc", agcSet, agcGet, agc_moduleID};
// The AGC modes and the scene manager plug in without adapters: their operations already take and
// fill pointer-wide words, so nothing here narrows or presets their values.
const ConfigOwner owner_agcModeBypass = {"agcModeBypass", agcModeBypass_setParam,
                                         agcModeBypass_getParam, agcModeBypass_moduleID};
const ConfigOwner owner_agcModeCellPhone = {"agcModeCellPhone", agcModeCellPhone_setParam,
                                            agcModeCellPhone_getParam, agcModeCellPhone_moduleID};
const ConfigOwner owner_agcModeDecPlus = {"agcModeDecPlus", agcModeDecPlus_setParam,
                                          agcModeDecPlus_getParam, agcModeDecPlus_moduleID};
const ConfigOwner owner_agcModeFixed = {"agcModeFixed", agcModeFixed_setParam,
                                        agcModeFixed_getParam, agcModeFixed_moduleID};
const ConfigOwner owner_agcModeMotion = {"agcModeMotion", agcModeMotion_setParam,
                                         agcModeMotion_getParam, agcModeMotion_moduleID};
const ConfigOwner owner_agcModeNormal = {"agcModeNormal", agcModeNormal_setParam,
                                         agcModeNormal_getParam, agcModeNormal_moduleID};
const ConfigOwner owner_agcMode_config = {"agcMode_config", agcMode_config_setParam,
                                          agcMode_config_getParam, agcMode_config_moduleID};
const ConfigOwner owner_sceneMgr = {"sceneMgr", sceneMgr_setParam, sceneMgr_getParam,
                                    sceneMgr_moduleID};

// The parameter needs a get accessor, since it is called without a null test. The caller should
// also initialise the word, because the decoder's route reads it before asking the decoder.
int configMgr_getStored(Parameter *p, uintptr_t *out) {
    // Both tests matter. The owner is recognised by the address of its record, and the shortcut is
    // taken only for a parameter using the standard accessor; a decoder parameter with an accessor
    // of its own keeps it, since going straight to the owner would skip whatever that accessor
    // does.
    if (p->owner == &owner_decoder && p->get == configMgr_stdGet)
        return decoderGetStored(int(p->enumVal), out);
    return p->get(p, out);
}
