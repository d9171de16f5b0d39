/*
 * Holds seven exposure modes as static records of operation slots, with the settings functions
 * that read and change them. A capture runs through a mode's analyze slot, which chooses the image
 * field and leaves the next exposure, gain and light in the record; the sync slot then applies
 * these to the scene, sensor and light. The shared agcMode functions do most of that work, and a
 * mode has its own function only where it differs. The records are built on first use, before any
 * setting is stored, and an init must run before a sync because it supplies the camera. The
 * cell-phone mode also reads the exposure and gain the normal mode last applied.
 */
#include "Norvane/agc/agcModes.h"

#include <cstdio>
#include <cstring>

#include "Norvane/agc/agc.h"
#include "Norvane/configMgr/configMgr.h"
#include "Norvane/configMgr/configOwners.h"
#include "Norvane/log/log.h"
#include "Norvane/motion/motion.h"
#include "Norvane/periodic/periodic.h"
#include "common/controls/controls.h"
#include "hw_port.h"
#include "kxerrors.h"
#include "utils/utility.h"

namespace {

const char kFile[] = "library/Norvane/agc/agcModes";

// The cell-phone mode has no feedback: it works at one of these two percents, chosen by irFilter.
constexpr int cellDefaultPercentIR = 13;
constexpr int cellDefaultPercent = 85;
// Upper limit for the exposure the cell-phone multiplier computes; exposures mapped from the
// curves are not held to it.
constexpr int cellMaxExposure_us = 15000;

// The config mode's curves before any setting.
constexpr AgcCurve_ configFactory[maxNumberOfCurves] = {
    {{100, 1400, 3200, 5600, 7500, 9200}, {0, 20, 40, 60, 80, 100}},
    {{15, 25, 25, 25, 25, 25}, {0, 20, 40, 60, 80, 100}},
    {{1, 14, 28, 44, 62, 80}, {0, 20, 40, 60, 80, 100}},
};

// The getters hand out the addresses of these records, so a rebuild overwrites them in place and
// pointers held elsewhere stay valid.
AgcMode_ normalMode, configMode, cellphoneMode, bypassMode, fixedMode, motionMode, decPlusMode;

// The cell-phone mode's statics.
int multiplierFactor = 0;
// Set by initCellPhone from the reader's lens type; it selects both the default percent and the
// gain curve.
bool irFilter = false;

// What the normal mode last applied to the sensor.
bool normalApplied = false;
// Meaningful only while normalApplied is true; before that agcModeNormal_lastApplied works the
// pair out from the curves.
int normalExposure = 0, normalGain = 0;

// The decode-plus mode's light-off check.
Periodic_ periodFunc;

// One module ID slot per settings module, in the order normal, config, cell phone, bypass, fixed,
// motion, decode-plus; two modules must not share an index.
uint32_t ids[7];

// Only reports the failed condition. It does not leave the calling function, so every caller still
// needs its own return.
void check(bool ok, const char *expr, int line) {
    if (!ok)
        log_assertionFailure(expr, kFile, line, false);
}

// Goes through 32 bits so that a negative setting survives where a word is 64 bits wide:
// 0xFFFFFFFF comes back as -1.
int32_t asInt(uintptr_t value) {
    return int32_t(uint32_t(value));
}
// The counterpart of asInt: -1 becomes 0xFFFFFFFF with the upper half of a wider word left zero,
// not sign-extended.
uintptr_t asWord(int value) {
    return uintptr_t(uint32_t(value));
}

// Keeps the mapped light within 0 to 100 percent, whatever the curve gave: -5 becomes 0 and 120
// becomes 100.
void clampIllum(AgcMode_ *m) {
    m->nextIllum = m->nextIllum < 0 ? 0 : (m->nextIllum > 100 ? 100 : m->nextIllum);
}

// A capture in mode 1 follows the picture's field of interest, every other capture the decoder's.
int foiOf(const SceneRequest_ *scene) {
    return scene->agcCaptureMode == 1 ? scene->pictureFoi : scene->decodeFoi;
}

// Starts from an all-zero record, so a slot that buildRecords does not fill stays null and counts
// as not offered. The text is cut to fit its array: modeStr has room for two letters and the NUL.
AgcMode_ makeMode(agcMode_t id, const char *name, const char *str, int percent, bool initPhase) {
    AgcMode_ m{};
    m.modeId = id;
    std::snprintf(m.modeName, sizeof m.modeName, "%s", name);
    std::snprintf(m.modeStr, sizeof m.modeStr, "%s", str);
    m.percent = percent;
    m.initializationPhase = initPhase;
    return m;
}

// ---- normal --------------------------------------------------------------------------------

void initNormal() {
    // The curves must be in the record before the mapping at the end, which reads them to give the
    // first capture its values at percent 50. The last percent of 0 marks that no analysis has
    // moved it yet.
    AgcMode_ *m = &normalMode;
    agcMode_setCurves(m, agcMode_curvesForModel());
    m->percent = 50;
    m->lastPercent = 0;
    agcMode_prepare(m, nullptr);
    agcMode_mapCurves(m, 50);
}
int getIDNormal() {
    return agcMode_normal;
}

// ---- config ---------------------------------------------------------------------------------

void initConfig() {
    // No curve set is copied here, unlike in initNormal: the curves come from buildRecords or from
    // the settings, and a copy would wipe what the settings stored.
    AgcMode_ *m = &configMode;
    m->percent = 50;
    m->lastPercent = 0;
    agcMode_prepare(m, nullptr);
    agcMode_mapCurves(m, 50);
}
int getIDConfig() {
    return agcMode_config;
}

// ---- cell phone -------------------------------------------------------------------------------

int cellPercent() {
    // 13 percent with the IR filter, 85 without.
    return irFilter ? cellDefaultPercentIR : cellDefaultPercent;
}

// Exposure and light curves come from the cell set of the reader's model; the gain curve comes
// from the "ir" set when the lens type is "01", else from the same cell set. A set that is not
// found leaves the record's curves as they were. irFilter has to be settled first, since both the
// percent and the gain curve depend on it.
void initCellPhone() {
    AgcMode_ *m = &cellphoneMode;
    uintptr_t lens = 0;
    const char *lensType = "02";
    // A failed read, a null pointer or the no-value marker keeps the default "02", which means no
    // IR filter.
    if (owner_readerInfo.getParam(18, &lens) == 0 && lens != 0 && lens != configMgr_noValue)
        lensType = reinterpret_cast<const char *>(lens);
    irFilter = std::strcmp(lensType, "01") == 0;
    m->percent = cellPercent();
    const AgcCurve_ *set = agc_getCurve(agcMode_modelIs("KX5180") ? "cellKX5180" : "cell");
    // Either way this points at the start of a whole set, so the gain curve is at index 1 in both
    // cases.
    const AgcCurve_ *gain = irFilter ? agc_getCurve("ir") : set;
    if (set) {
        m->curve[0] = set[0];
        m->curve[2] = set[2];
    }
    if (gain)
        m->curve[1] = gain[1];
    agcMode_prepare(m, "agc Cellphone");
    agcMode_mapCurves(m, m->percent);
}
int getIDCellphone() {
    return agcMode_cellphone;
}

// A null scene is a valid call here: it puts the default percent back and reports success. With a
// scene, the multiplier decides between a multiple of the normal mode's exposure and the fixed
// percent on the curves.
int analyzeCellPhone(SceneRequest_ *scene, AgcAnalyzeType_, int) {
    AgcMode_ *m = &cellphoneMode;
    if (!scene) {
        m->percent = cellPercent();
        return 0;
    }
    int before = m->percent;
    AgcImageField_ *field = agcMode_chooseField(scene, scene->decodeFoi);
    scene->preferredField = field;
    if (multiplierFactor != 0) {
        int exposure = 0, gain = 0;
        agcModeNormal_lastApplied(&exposure, &gain);
        // The factor counts tenths: 25 with an exposure of 3000 µs gives 7500 µs, while 100 gives
        // 30000, which the next line cuts to 15000. The product is formed in 64 bits so that it
        // cannot overflow before the cut.
        int64_t e = int64_t(multiplierFactor) * exposure / 10;
        m->nextExposure = int(e < 0 ? 0 : (e > cellMaxExposure_us ? cellMaxExposure_us : e));
        m->nextGain = gain;
        // With the multiplier the light stays off and the gain is the normal mode's own. The
        // percent is set to 0 because no curve was used.
        m->nextIllum = 0;
        m->percent = m->lastPercent = 0;
    } else {
        m->percent = m->lastPercent = cellPercent();
        agcMode_mapCurves(m, m->percent);
        clampIllum(m);
    }
    // The field's results get the percent now in force, after either branch, so the log and trace
    // calls below must stay after this line.
    field->agcResults.percent = m->percent;
    m->lastQuality = field->agcResults.quality;
    agcMode_sendLogData(scene, nullptr);
    agcMode_traceAnalysis(m, scene, before);
    return 0;
}

void sendInfoCellphone(SceneRequest_ *scene, char **cursor, AGC_Info_ *info) {
    if (!scene || !scene->agcMode || !cursor || !*cursor) {
        check(false, "this->agcMode", __LINE__);
        return;
    }
    AGC_Info_ fresh{};
    // A caller may pass no snapshot or an empty one; fresh is then filled from the scene and has
    // to outlive the body writer below, as use may point to it.
    const AGC_Info_ *use = agcMode_infoOrFresh(scene, info, &fresh, agcMode_saveInfo);
    int n = std::snprintf(*cursor, agcMode_maxInfoBytes, "# \t<agcMode>%s</agcMode>\r\n",
                          scene->agcMode->modeName);
    *cursor += n > 0 ? n : 0;
    // Formatted beforehand because the body writer puts it after the quality line. With the
    // largest factor, 100, the text takes 46 characters and the NUL, so 64 are enough.
    char extra[64];
    std::snprintf(extra, sizeof extra, "# \t\t<multiplierFactor>%d</multiplierFactor>\r\n",
                  multiplierFactor);
    agcMode_writeInfoBody(scene, cursor, use, false, extra, "# \t</curve%d>\r\n");
}

void dbgSendInfoCellphone(SceneRequest_ *scene, AgcSender sender) {
    if (!scene || !sender)
        return;
    const AgcMode_ *m = &cellphoneMode;
    agcMode_dbgLine(sender, "# AGC mode cellphone  0x%lx\r\n",
                    static_cast<unsigned long>(hw_chipAddr(m)));
    agcMode_dbgValues(sender, m, scene, true, &multiplierFactor, true);
}

// ---- bypass ---------------------------------------------------------------------------------

void initBypass() {
    utility_printStr("initBypass");
    // Neither a percent nor curves are mapped: the next exposure, gain and light are the settings
    // themselves, and an init must leave them alone.
    agcMode_prepare(&bypassMode, nullptr);
}
int getIDBypass() {
    return agcMode_bypass;
}

// The image changes nothing in this mode. The analysis chooses a field for the decoder, copies the
// configured values into the scene and records the quality; a null scene is reported but still
// answers 0.
int analyzeBypass(SceneRequest_ *scene, AgcAnalyzeType_, int) {
    AgcMode_ *m = &bypassMode;
    if (!scene) {
        check(false, "this", __LINE__);
        return 0;
    }
    AgcImageField_ *field = agcMode_chooseField(scene, foiOf(scene));
    scene->preferredField = field;
    scene->illum = m->nextIllum;
    scene->exposure = m->nextExposure;
    scene->gain = m->nextGain;
    m->lastQuality = field->agcResults.quality;
    agcMode_sendLogData(scene, nullptr);
    // The percent before is passed as the current one, since bypass never moves it.
    agcMode_traceAnalysis(m, scene, m->percent);
    return 0;
}

void saveInfoBypass(SceneRequest_ *scene, AGC_Info_ *info) {
    // The shared snapshot runs first, so that the zeros below stand whatever it wrote: percents
    // and curves play no part in bypass.
    agcMode_saveInfo(scene, info);
    if (!info)
        return;
    info->percent = info->lastPercent = info->agcScalePercent = 0;
    std::memset(info->curve, 0, sizeof info->curve);
}

void sendInfoBypass(SceneRequest_ *scene, char **cursor, AGC_Info_ *info) {
    if (!scene || !scene->agcMode || !cursor || !*cursor) {
        check(false, "this->agcMode", __LINE__);
        return;
    }
    AGC_Info_ fresh{};
    // The fill function is the bypass one, so a snapshot taken here has the same cleared percents
    // and curves as one saved earlier.
    const AGC_Info_ *use = agcMode_infoOrFresh(scene, info, &fresh, saveInfoBypass);
    int n = std::snprintf(*cursor, agcMode_maxInfoBytes, "# \t<agcMode>Bypass</agcMode>\r\n");
    *cursor += n > 0 ? n : 0;
    agcMode_writeInfoBody(scene, cursor, use, true, nullptr, "");
}

void dbgsendInfoBypass(SceneRequest_ *scene, AgcSender sender) {
    if (!scene || !sender)
        return;
    const AgcMode_ *m = &bypassMode;
    agcMode_dbgLine(sender, "#   AGC mode bypass   0x%lx\r\n",
                    static_cast<unsigned long>(hw_chipAddr(m)));
    agcMode_dbgValues(sender, m, scene, false, nullptr, false);
}

// ---- fixed -----------------------------------------------------------------------------------

void initFixed() {
    AgcMode_ *m = &fixedMode;
    agcMode_setCurves(m, agcMode_curvesForModel());
    // On this model each init puts the percent back to 40, so a fixedPercent setting has to be
    // stored after the init to last. Other models keep the percent already in the record, 50 from
    // buildRecords.
    if (agcMode_modelIs("KX5180"))
        m->percent = 40;
    agcMode_prepare(m, nullptr);
    agcMode_mapCurves(m, m->percent);
}
int getIDFixed() {
    return agcMode_fixed;
}

// The percent comes from the settings or the init, never from the image; the analysis only chooses
// the field and turns a changed percent into new capture values.
int analyzeFixed(SceneRequest_ *scene, AgcAnalyzeType_, int) {
    AgcMode_ *m = &fixedMode;
    if (!scene) {
        check(false, "this", __LINE__);
        return 0;
    }
    int before = m->lastPercent;
    AgcImageField_ *field = agcMode_chooseField(scene, foiOf(scene));
    scene->preferredField = field;
    // The setter only stores the percent, so the mapping happens here. With lastPercent 50 and a
    // new setting of 60, this capture maps the curves at 60 and traces 50 to 60; later captures
    // find both equal and keep the mapped values.
    if (m->percent != m->lastPercent) {
        m->lastPercent = m->percent;
        agcMode_mapCurves(m, m->percent);
        clampIllum(m);
    }
    field->agcResults.percent = m->percent;
    m->lastQuality = field->agcResults.quality;
    agcMode_sendLogData(scene, nullptr);
    agcMode_traceAnalysis(m, scene, before);
    return 0;
}

// The snapshot of the modes whose percent is not the feedback's: the
// percents as they are, no decoder values.
void saveInfoAsIs(SceneRequest_ *scene, AGC_Info_ *info) {
    agcMode_saveInfo(scene, info);
    // The shared snapshot was called before this test, so a missing scene or mode leaves info just
    // as that call left it.
    if (!info || !scene || !scene->agcMode)
        return;
    info->percent = scene->agcMode->percent;
    info->lastPercent = scene->agcMode->lastPercent;
    info->desiredLightValue = info->resultLightValue = 0;
    info->agcRoiLeft = info->agcRoiTop = info->agcRoiWidth = info->agcRoiHeight = 0;
}

// ---- motion ----------------------------------------------------------------------------------

void initMotion() {
    AgcMode_ *m = &motionMode;
    // Starting values for the captures before the first analysis, which replaces them with the
    // chosen field's results. The mode maps no curves.
    m->nextExposure = 4000;
    m->nextGain = 0;
    m->nextIllum = 1;
    agcMode_prepare(m, nullptr);
}
int getIDMotion() {
    return agcMode_motion;
}

int analyzeMotion(SceneRequest_ *scene, AgcAnalyzeType_, int) {
    AgcMode_ *m = &motionMode;
    if (!scene) {
        check(false, "this", __LINE__);
        return 0;
    }
    // Has to run first: it is the motion step that chooses the preferred field and provides the
    // results copied into the record below.
    motion_analyze(scene);
    AgcImageField_ *field = scene->preferredField;
    // A picture names its field; "the best" (2) and "native" (3) leave the
    // motion step's choice.
    if (scene->agcCaptureMode == 1 && (scene->pictureFoi == 0 || scene->pictureFoi == 1))
        field = &scene->fields[scene->pictureFoi];
    // Without a field the previous exposure, gain and light stay in force for the next capture.
    if (!field)
        return 0;
    scene->preferredField = field;
    m->lastQuality = field->agcResults.quality;
    m->nextExposure = field->agcResults.exposure_us;
    m->nextGain = field->agcResults.gain_percent;
    m->nextIllum = field->agcResults.illum_percent;
    return 0;
}

// ---- decode-plus -------------------------------------------------------------------------------

void decPlusPeriodic(Periodic_ *item, uint32_t, uint32_t) {
    // Runs again and again until the light's timeout has passed, then ends itself. The light goes
    // off only if the trigger is released and nothing asks for it to stay on; the check is
    // unregistered in either case, and the next end-of-capture sync registers it again.
    if (!motion_exceededDecPlusIllumTimeout())
        return;
    if (!trigger_isTriggerHeld() && !illum_getLeaveIllumOn())
        illum_disableChannel(decPlusMode.illumChannel);
    periodic_unregister(item);
}

void initDecPlus() {
    AgcMode_ *m = &decPlusMode;
    agcMode_setCurves(m, agcMode_curvesForModel());
    if (agcMode_modelIs("KX5180"))
        m->percent = 40;
    agcMode_prepare(m, nullptr);
    agcMode_mapCurves(m, m->percent);
    // The item leaves the list before its function and period change, so a second init cannot
    // alter an entry still in use. This relies on ensureRecords having initialised the list node.
    periodic_unregister(&periodFunc);
    periodFunc.func = decPlusPeriodic;
    periodFunc.period_ms = 0;
}
int getIDDecPlus() {
    return agcMode_decPlus;
}

// Restarts at percent 25 and maps at once, so the next capture already uses the lower exposure
// values without waiting for an analysis. A null mode is ignored.
void resetDecPlus(AgcMode_ *mode) {
    if (!mode)
        return;
    mode->percent = mode->lastPercent = 25;
    agcMode_mapCurves(mode, 25);
}

// Leaves the light on at the end of a capture and hands its switching off to the periodic check. A
// missing scene or mode answers ERR_INVAL, a missing camera ERR_NODEV; the camera is null until
// initDecPlus has run.
int decPlusSync(SceneRequest_ *scene, int end) {
    if (!scene) {
        check(false, "this", __LINE__);
        return ERR_INVAL;
    }
    if (!scene->agcMode) {
        check(false, "this->agcMode", __LINE__);
        return ERR_INVAL;
    }
    if (!decPlusMode.camera) {
        check(false, "agcModeDecPlus.camera", __LINE__);
        return ERR_NODEV;
    }
    int r = agcMode_apply(scene->agcMode, scene, end, true);
    if (r != 0)
        return r;
    // Reached only when the values were applied. The start of a capture notifies the motion module
    // that the light is set; the end registers the check that will turn it off.
    if (end == 0)
        motion_decPlusIllumSet();
    else
        periodic_register(&periodFunc, false);
    return 0;
}

// ---- settings --------------------------------------------------------------------------------

int illumSourceGet(const AgcMode_ *m, uintptr_t *out) {
    *out = asWord(agcMode_getIllumSource(m));
    return 0;
}

// Each assignment replaces a whole record, so the camera, light channel and settings stored in it
// are lost and the mode needs a new init. Cell phone, bypass, fixed and motion get no reset, and
// no mode here gets the hint slots; code that calls a slot must test it for null.
void buildRecords() {
    normalMode = makeMode(agcMode_normal, "Normal", "NO", 50, true);
    normalMode.init = initNormal;
    normalMode.getID = getIDNormal;
    normalMode.agcAnalyze = agcMode_analyze;
    normalMode.agcSync = agcMode_sync;
    normalMode.sendInfo = agcMode_sendInfo;
    normalMode.dbgSendInfo = agcMode_dbgSendInfo;
    normalMode.saveInfo = agcMode_saveInfo;
    normalMode.reset = agcMode_reset;

    configMode = makeMode(agcMode_config, "Config", "CD", 50, false);
    // The factory curves are loaded with the record rather than in initConfig, so that they are in
    // place before the first setting and a later init does not undo one.
    std::memcpy(configMode.curve, configFactory, sizeof configMode.curve);
    configMode.init = initConfig;
    configMode.getID = getIDConfig;
    configMode.agcAnalyze = agcMode_analyze;
    configMode.agcSync = agcMode_sync;
    configMode.sendInfo = agcMode_sendInfo;
    configMode.dbgSendInfo = agcMode_dbgSendInfo;
    configMode.saveInfo = agcMode_saveInfo;
    configMode.reset = agcMode_reset;

    // The percent of 0 is only a placeholder; initCellPhone sets 13 or 85 once it knows the lens
    // type.
    cellphoneMode = makeMode(agcMode_cellphone, "Cellphone", "CE", 0, false);
    cellphoneMode.init = initCellPhone;
    cellphoneMode.getID = getIDCellphone;
    cellphoneMode.agcAnalyze = analyzeCellPhone;
    cellphoneMode.agcSync = agcMode_sync;
    cellphoneMode.sendInfo = sendInfoCellphone;
    cellphoneMode.dbgSendInfo = dbgSendInfoCellphone;
    cellphoneMode.saveInfo = agcMode_saveInfo;

    bypassMode = makeMode(agcMode_bypass, "Bypass", "BY", 0, false);
    bypassMode.nextIllum = 50; // the factory settings, until the configuration sets them
    bypassMode.nextExposure = 4000;
    bypassMode.nextGain = 0;
    bypassMode.init = initBypass;
    bypassMode.getID = getIDBypass;
    bypassMode.agcAnalyze = analyzeBypass;
    bypassMode.agcSync = agcMode_sync;
    bypassMode.sendInfo = sendInfoBypass;
    bypassMode.dbgSendInfo = dbgsendInfoBypass;
    bypassMode.saveInfo = saveInfoBypass;

    fixedMode = makeMode(agcMode_fixed, "Fixed", "FX", 50, false);
    fixedMode.init = initFixed;
    fixedMode.getID = getIDFixed;
    fixedMode.agcAnalyze = analyzeFixed;
    fixedMode.agcSync = agcMode_sync;
    fixedMode.sendInfo = agcMode_sendInfo;
    fixedMode.dbgSendInfo = agcMode_dbgSendInfo;
    fixedMode.saveInfo = saveInfoAsIs;

    motionMode = makeMode(agcMode_motion, "Motion", "MO", 50, false);
    motionMode.init = initMotion;
    motionMode.getID = getIDMotion;
    motionMode.agcAnalyze = analyzeMotion;
    motionMode.agcSync = agcMode_motionSync;
    motionMode.sendInfo = agcMode_sendInfo;
    motionMode.dbgSendInfo = agcMode_dbgSendInfo;
    motionMode.saveInfo = saveInfoAsIs;

    decPlusMode = makeMode(agcMode_decPlus, "DecPlus", "DP", 50, false);
    decPlusMode.init = initDecPlus;
    decPlusMode.getID = getIDDecPlus;
    decPlusMode.agcAnalyze = agcMode_analyze;
    decPlusMode.agcSync = decPlusSync;
    decPlusMode.sendInfo = agcMode_sendInfo;
    decPlusMode.dbgSendInfo = agcMode_dbgSendInfo;
    decPlusMode.saveInfo = agcMode_saveInfo;
    decPlusMode.reset = resetDecPlus;
}

bool recordsBuilt = false;
// Every getter and every settings function calls this first, so a setting may arrive before any
// init without being overwritten by a later build. The list node is prepared here as well, before
// initDecPlus can unregister it.
void ensureRecords() {
    if (!recordsBuilt) {
        buildRecords();
        list_init(&periodFunc.node);
        recordsBuilt = true;
    }
}

} // namespace

AgcMode_ *agcMode_getNormalMode() {
    ensureRecords();
    return &normalMode;
}
AgcMode_ *agcMode_getConfigMode() {
    ensureRecords();
    return &configMode;
}
AgcMode_ *agcMode_getCellphoneMode() {
    ensureRecords();
    return &cellphoneMode;
}
AgcMode_ *agcMode_getBypassMode() {
    ensureRecords();
    return &bypassMode;
}
AgcMode_ *agcMode_getFixedMode() {
    ensureRecords();
    return &fixedMode;
}
AgcMode_ *agcMode_getMotionMode() {
    ensureRecords();
    return &motionMode;
}
AgcMode_ *agcMode_getDecPlusMode() {
    ensureRecords();
    return &decPlusMode;
}

// The base of the cell-phone multiplier. Until the normal mode has applied values of its own, the
// answer is what its model curves give at percent 50, the percent it starts with.
void agcModeNormal_lastApplied(int *exposure_us, int *gain_percent) {
    if (normalApplied) {
        *exposure_us = normalExposure;
        *gain_percent = normalGain;
        return;
    }
    // The outputs are zeroed first because there may be no curve set, and because the mapping
    // leaves its output untouched when it finds no value.
    const AgcCurve_ *set = agcMode_curvesForModel();
    *exposure_us = 0;
    *gain_percent = 0;
    if (set) {
        agc_mapCurve(&set[0], 50, exposure_us);
        agc_mapCurve(&set[1], 50, gain_percent);
    }
}

// Compares the address with the normal record, so values applied by another mode cannot become the
// base of the cell-phone multiplier.
void agcModeNormal_noteApplied(const AgcMode_ *mode) {
    if (mode != &normalMode)
        return;
    normalApplied = true;
    normalExposure = mode->nextExposure;
    normalGain = mode->nextGain;
}

// ---- the settings modules -----------------------------------------------------------------------

uint32_t agcModeNormal_moduleID() {
    return configMgr_handleModuleID(&ids[0]);
}
// The settings functions share one pattern: build the records if needed, then handle the known
// indexes. An unknown index answers ERR_NOTSUPP and leaves *out untouched.
int agcModeNormal_getParam(int index, uintptr_t *out) {
    ensureRecords();
    if (index != agcModeNormalParam_illumSource)
        return ERR_NOTSUPP;
    return illumSourceGet(&normalMode, out);
}
int agcModeNormal_setParam(int index, uintptr_t value) {
    ensureRecords();
    if (index != agcModeNormalParam_illumSource)
        return ERR_NOTSUPP;
    return agcMode_setIllumSource(&normalMode, asInt(value));
}

uint32_t agcMode_config_moduleID() {
    return configMgr_handleModuleID(&ids[1]);
}
int agcMode_config_getParam(int index, uintptr_t *out) {
    ensureRecords();
    if (index == agcMode_configParam_illumSource)
        return illumSourceGet(&configMode, out);
    if (index < agcMode_configParam_exposureP1 || index >= agcMode_configParam_illumSource)
        return ERR_NOTSUPP;
    // The point settings are numbered without gaps, exposure first, then gain, then light. With
    // six values per curve, k = 8 is curve 1 (gain), value 2, the third gain point. Only values
    // can be reached this way, not the percents of the break points.
    int k = index - agcMode_configParam_exposureP1;
    *out = asWord(configMode.curve[k / maxValuesPerCurve].values[k % maxValuesPerCurve]);
    return 0;
}
int agcMode_config_setParam(int index, uintptr_t value) {
    ensureRecords();
    if (index == agcMode_configParam_illumSource)
        return agcMode_setIllumSource(&configMode, asInt(value));
    if (index < agcMode_configParam_exposureP1 || index >= agcMode_configParam_illumSource)
        return ERR_NOTSUPP;
    int k = index - agcMode_configParam_exposureP1;
    configMode.curve[k / maxValuesPerCurve].values[k % maxValuesPerCurve] = asInt(value);
    // The percent reached with the old curve no longer suits the new one, so the feedback is made
    // to start over. The values already mapped stay until then.
    configMode.curveChanged = true;
    return 0;
}

uint32_t agcModeCellPhone_moduleID() {
    return configMgr_handleModuleID(&ids[2]);
}
int agcModeCellPhone_getParam(int index, uintptr_t *out) {
    ensureRecords();
    switch (index) {
    case agcModeCellPhoneParam_multiplierFactor:
        *out = asWord(multiplierFactor);
        return 0;
    case agcModeCellPhoneParam_illumSource:
        return illumSourceGet(&cellphoneMode, out);
    default:
        return ERR_NOTSUPP;
    }
}
int agcModeCellPhone_setParam(int index, uintptr_t value) {
    ensureRecords();
    switch (index) {
    case agcModeCellPhoneParam_multiplierFactor: {
        int32_t v = asInt(value);
        // 0 turns the multiplier off, 10 repeats the normal mode's exposure and 100 asks for ten
        // times as much. A value outside 0 to 100 gets the same code as an unknown index and
        // leaves the old factor in place.
        if (v < 0 || v > 100)
            return ERR_NOTSUPP;
        multiplierFactor = v;
        return 0;
    }
    case agcModeCellPhoneParam_illumSource:
        return agcMode_setIllumSource(&cellphoneMode, asInt(value));
    default:
        return ERR_NOTSUPP;
    }
}

uint32_t agcModeBypass_moduleID() {
    return configMgr_handleModuleID(&ids[3]);
}
int agcModeBypass_getParam(int index, uintptr_t *out) {
    ensureRecords();
    switch (index) {
    case agcModeBypassParam_bypassIllumination:
        *out = asWord(bypassMode.nextIllum);
        return 0;
    case agcModeBypassParam_bypassExposure:
        *out = asWord(bypassMode.nextExposure);
        return 0;
    case agcModeBypassParam_bypassGain:
        *out = asWord(bypassMode.nextGain);
        return 0;
    case agcModeBypassParam_illumSource:
        return illumSourceGet(&bypassMode, out);
    default:
        return ERR_NOTSUPP;
    }
}
// Writes straight into the record's next values; analyzeBypass copies them to the scene, and no
// curve or mapping comes between.
int agcModeBypass_setParam(int index, uintptr_t value) {
    ensureRecords();
    switch (index) {
    case agcModeBypassParam_bypassIllumination:
        bypassMode.nextIllum = asInt(value);
        return 0;
    case agcModeBypassParam_bypassExposure:
        bypassMode.nextExposure = asInt(value);
        return 0;
    case agcModeBypassParam_bypassGain:
        bypassMode.nextGain = asInt(value);
        return 0;
    case agcModeBypassParam_illumSource:
        return agcMode_setIllumSource(&bypassMode, asInt(value));
    default:
        return ERR_NOTSUPP;
    }
}

uint32_t agcModeFixed_moduleID() {
    return configMgr_handleModuleID(&ids[4]);
}
int agcModeFixed_getParam(int index, uintptr_t *out) {
    ensureRecords();
    switch (index) {
    case agcModeFixedParam_fixedPercent:
        *out = asWord(fixedMode.percent);
        return 0;
    case agcModeFixedParam_illumSource:
        return illumSourceGet(&fixedMode, out);
    default:
        return ERR_NOTSUPP;
    }
}
int agcModeFixed_setParam(int index, uintptr_t value) {
    ensureRecords();
    switch (index) {
    case agcModeFixedParam_fixedPercent: {
        // The curves end at percent 100: a larger one has no value to map.
        int32_t v = asInt(value);
        if (v < 0 || v > 100)
            return ERR_INVAL;
        // Stored only; the exposure, gain and light follow when analyzeFixed sees that the percent
        // differs from the last one.
        fixedMode.percent = v;
        return 0;
    }
    case agcModeFixedParam_illumSource:
        return agcMode_setIllumSource(&fixedMode, asInt(value));
    default:
        return ERR_NOTSUPP;
    }
}

uint32_t agcModeMotion_moduleID() {
    return configMgr_handleModuleID(&ids[5]);
}
int agcModeMotion_getParam(int index, uintptr_t *out) {
    ensureRecords();
    if (index != agcModeMotionParam_illumSource)
        return ERR_NOTSUPP;
    return illumSourceGet(&motionMode, out);
}
int agcModeMotion_setParam(int index, uintptr_t value) {
    ensureRecords();
    if (index != agcModeMotionParam_illumSource)
        return ERR_NOTSUPP;
    return agcMode_setIllumSource(&motionMode, asInt(value));
}

uint32_t agcModeDecPlus_moduleID() {
    return configMgr_handleModuleID(&ids[6]);
}
int agcModeDecPlus_getParam(int index, uintptr_t *out) {
    ensureRecords();
    if (index != agcModeDecPlusParam_illumSource)
        return ERR_NOTSUPP;
    return illumSourceGet(&decPlusMode, out);
}
int agcModeDecPlus_setParam(int index, uintptr_t value) {
    ensureRecords();
    if (index != agcModeDecPlusParam_illumSource)
        return ERR_NOTSUPP;
    return agcMode_setIllumSource(&decPlusMode, asInt(value));
}

// Goes through each module's setter so that the channel gets the same checks as a single setting.
// A negative channel, meaning the default, survives the trip: -1 travels as 0xFFFFFFFF and asInt
// turns it back into -1.
void agcModes_setIllumSourceAll(int32_t channel) {
    const uintptr_t v = asWord(channel);
    agcModeBypass_setParam(agcModeBypassParam_illumSource, v);
    agcModeFixed_setParam(agcModeFixedParam_illumSource, v);
    agcModeCellPhone_setParam(agcModeCellPhoneParam_illumSource, v);
    agcModeDecPlus_setParam(agcModeDecPlusParam_illumSource, v);
    agcModeNormal_setParam(agcModeNormalParam_illumSource, v);
    agcModeMotion_setParam(agcModeMotionParam_illumSource, v);
    agcMode_config_setParam(agcMode_configParam_illumSource, v);
}

void agcModes_testReset() {
    // The check must leave the periodic list before its item is cleared, or the list would keep a
    // link to a zeroed node. Before the first build the node was never initialised, so there is
    // nothing to unregister.
    if (recordsBuilt)
        periodic_unregister(&periodFunc);
    periodFunc = Periodic_{};
    list_init(&periodFunc.node);
    // The records come back without a camera or channel, so each mode needs its init again. The
    // module IDs are left as they are.
    buildRecords();
    recordsBuilt = true;
    multiplierFactor = 0;
    irFilter = false;
    normalApplied = false;
    normalExposure = normalGain = 0;
}
