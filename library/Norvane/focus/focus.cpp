// The optical self-tests (see focus.h).
#include "Norvane/focus/focus.h"

#include <cstdio>
#include <cstring>

#include "Decoder/decoder.h"
#include "Decoder/decoderParams.h"
#include "Norvane/capture/capture.h"
#include "Norvane/cmd/cmd.h"
#include "Norvane/configMgr/configMgr.h"
#include "Norvane/event/event.h"
#include "Norvane/indicate/indicate.h"
#include "Norvane/log/log.h"
#include "Norvane/protocol/image.h"
#include "Norvane/protocol/protocol.h"
#include "Norvane/qualData/qualData.h"
#include "Norvane/sceneMgr/sceneMgr.h"
#include "common/decodeTask/decodeTask.h"
#include "Norvane/feedback/feedback.h"
#include "hal/camera.h"
#include "kxerrors.h"
#include "utils/utility.h"

namespace {

// The offset packs three margins, read back by analysisWindow: 0x204020 gives x 0x20 = 32, y 0x40
// = 64 and a baffle margin of 0x20 = 32. The defect word 0xF0A holds the minimum area 0x0A = 10 in
// its low byte and the edge strength 0x0F = 15 in the next one.
constexpr uint32_t factoryRoiOffset = 0x204020, factoryMinDefect = 0xF0A;
constexpr int factoryBrightnessFactor = 100, factoryMaxScore = 100;
// Percentages, compared with the mean of the values focus_analyzeCleanliness returns, not with raw
// grey levels.
constexpr uint32_t factoryMaxBrightness = 90, factoryMinBrightness = 22;
constexpr int illumSceneMode = 12; // the configured AGC mode
constexpr int illumAgcLine = 800;  // the capture line of the AGC analysis
constexpr uint32_t resultRoom = decoder_maxResultStringLength;

// The limits have no initializer of their own. They are zero because st has static storage and
// because focus_testReset assigns State{}. All eight at zero matters:
// focus_processFinalQualBitCode then stops after appending the quality.
struct Settings {
    uint32_t limits[8]; // indexes 2 to 9
    uint32_t defectRoiOffset = factoryRoiOffset;
    uint32_t minDefect = factoryMinDefect;
    int32_t brightnessFactor = factoryBrightnessFactor;
    int32_t maxMfgTestScore = factoryMaxScore;
    uint32_t illumQualityFoi = 0;
    bool setSpotDetectQual = false;
    uint32_t maxBrightness = factoryMaxBrightness;
    uint32_t minBrightness = factoryMinBrightness;
    int32_t testVerbosity = 0;
};

// testModeString points only at string literals, so nothing is ever freed and focus_getParam can
// hand the pointer out. savedPreferredField is meaningful only while cleanlinessActive is true.
struct State {
    Settings s;
    const char *testModeString = nullptr; // one of the mode texts, or none
    bool testModeEnabled = false;
    int focusCountTotal = 0;
    int cleanlinessBuf[focus_cleanlinessFrames] = {};
    int brightnessBuf[focus_cleanlinessFrames] = {};
    SpotResults spots{};
    int cleanlinessQualityFoi = 0;
    intptr_t savedPreferredField = 0;
    bool cleanlinessActive = false; // a window and a preferred field to give back
};
State st;

uint32_t moduleNumber = 0;

// The eight limit parameters are consecutive, so the first one's index is the base of the array.
// The index must be one of those eight; it is not checked here.
uint32_t limit(int index) {
    return st.s.limits[index - focusParam_focusMinNear1];
}

bool twoFields() {
    return camera_getNumFields() >= 2;
}

// The whole sensor window, as the decode task's raw descriptor starts.
void wholeWindow(int *width, int *height) {
    // The window's end coordinates are inclusive, hence the added one: an end.x of 1279 is a width
    // of 1280.
    Window win{};
    camera_getMaxWindow(&win);
    *width = win.end.x + 1;
    *height = win.end.y + 1;
}

// Only the prefix is compared, so "FQ" followed by more text still matches, while a text shorter
// than the prefix fails at its terminator.
bool startsWith(const char *text, const char *prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// ---- selecting a test -------------------------------------------------------------

int selectCleanliness(int field) {
    // A count of zero is taken as one field, which also keeps the division of the width below
    // valid.
    int fields = camera_getNumFields() > 0 ? camera_getNumFields() : 1;
    if (field == 1 && fields < 2)
        return ERR_INVAL;
    int width = 0, height = 0;
    wholeWindow(&width, &height);
    // The fields lie side by side: with two fields a width of 1280 is split into 640 and 640, and
    // field 1 starts at column 640. The frames that arrive later therefore hold one field only,
    // and the analysis counts columns from that field's own left edge.
    int fieldWidth = width / fields;
    decoder_modifyCaptureWOI(field == 1 ? fieldWidth : 0, 0, fieldWidth, height);
    st.cleanlinessQualityFoi = field;
    // A second selection keeps the field saved by the first.
    if (!st.cleanlinessActive)
        decoder_getParam(decoderParam_preferredFoi, &st.savedPreferredField);
    // The capture window already picks the field, so the preferred field is 0 for both tests. The
    // save above must come first, or this 0 would be what endCleanliness gives back.
    decoder_setParam(decoderParam_preferredFoi, 0);
    st.cleanlinessActive = true;
    st.testModeString = field == 1 ? "C1" : "C0";
    event_post(event_changeMode, focusTest_cleanliness, 0);
    return 0;
}

// The value is a text pointer passed as an integer. A null, the configuration manager's no-value
// marker and a text starting with "NO" all deselect the test. A text that matches nothing changes
// nothing and still returns 0.
int selectTest(uintptr_t value) {
    const char *text =
        value && value != configMgr_noValue ? reinterpret_cast<const char *>(value) : nullptr;
    if (!text || startsWith(text, "NO")) {
        st.testModeString = nullptr;
        event_post(event_changeMode, focusTest_none, 0);
        configMgr_exitLogging(false);
        return 0;
    }
    if (startsWith(text, "FQ")) {
        st.testModeString = "FQ";
        event_post(event_changeMode, focusTest_focusQuality, 0);
    } else if (startsWith(text, "MO")) {
        st.testModeString = "MO";
        event_post(event_changeMode, focusTest_spotQuality, 0);
    } else if (startsWith(text, "CT")) {
        st.testModeString = "CT";
        event_post(event_changeMode, focusTest_cycle, 0);
    } else if (startsWith(text, "EL")) {
        // "EL" is no test mode, so it clears the mode text and posts no mode change.
        st.testModeString = nullptr;
        configMgr_exitLogging(true);
    } else if (startsWith(text, "C0")) {
        return selectCleanliness(0);
    } else if (startsWith(text, "C1")) {
        return selectCleanliness(1);
    }
    return 0;
}

// ---- qualification codes -------------------------------------------------------------

constexpr char soh = 0x01, stx = 0x02, etx = 0x03, eot = 0x04, gs = 0x1D;

// The length is kept beside the bytes because the matching is done with memcmp on decoded data,
// which is bounded by its own length and not by a terminator.
struct Prefix {
    const char *bytes;
    uint32_t length;
};
// 1: SOH X GS STX O; 2: ... CO; 3: ... CQ (results cleared, not set).
const Prefix prefixes[3] = {{"\x01X\x1D\x02O", 5},
                            {"\x01X\x1D\x02"
                             "CO",
                             6},
                            {"\x01X\x1D\x02"
                             "CQ",
                             6}};
// Characters skipped after a prefix to reach the next slot. With a five-character prefix at 0 the
// content starts at 5 and the next slot at 12: "(201)1" fills 5 to 10 and one more character is
// passed over. A "(202)" segment fills 5 to 17, so slot 12 finds no prefix and the one after it
// starts at 19.
constexpr int segmentStep = 7;

// The position is checked before the subtraction, since both are unsigned and length - at would
// wrap to a huge number if the position lay past the end.
bool prefixAt(const char *text, uint32_t length, uint32_t at, const Prefix &p) {
    return at <= length && length - at >= p.length &&
           std::memcmp(text + at, p.bytes, p.length) == 0;
}

// Looks at every position, not just at the slot starts, because the answer decides how many slots
// are walked at all.
bool containsPrefix3(const char *text, uint32_t length) {
    for (uint32_t at = 0; at < length; ++at) {
        if (prefixAt(text, length, at, prefixes[2]))
            return true;
    }
    return false;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Two hex digits as a byte; -1 when either is none.
int hexByte(const char *at) {
    // "1F" gives 1 * 16 + 15 = 31. Both characters are read, so the caller must have made sure
    // that two are there.
    int hi = hexDigit(at[0]), lo = hexDigit(at[1]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// The configuration text being built: commands, each ended by ETX.
struct Output {
    // The text is not terminated; length alone says where it ends. The longest code fits: a header
    // of 4, four segments of four ten-character commands (160), the ten-character quality report
    // and the two closing characters make 176.
    char text[256];
    uint32_t length = 0;
    void add(const char *s) {
        uint32_t n = uint32_t(std::strlen(s));
        // A piece that does not fit is dropped whole and never cut, and the strict comparison
        // leaves at least one character of the buffer unused.
        if (length + n < sizeof text) {
            std::memcpy(text + length, s, n);
            length += n;
        }
    }
    void command(const char *s) {
        add(s);
        add("\x03");
    }
};

// Digits 1 and 2 are checked against the field 0 limits, 4 and 8 against those of field 1. Both
// ends are inclusive. On a sensor with one field digits 1 and 2 fail whatever the quality is.
bool withinLimits(int digit, int quality) {
    struct Range {
        int digit;
        int minIndex, maxIndex;
        bool fieldZero;
    };
    static const Range ranges[] = {
        {1, focusParam_focusMinNear0, focusParam_focusMaxNear0, true},
        {2, focusParam_focusMinFar0, focusParam_focusMaxFar0, true},
        {4, focusParam_focusMinNear1, focusParam_focusMaxNear1, false},
        {8, focusParam_focusMinFar1, focusParam_focusMaxFar1, false},
    };
    for (const Range &r : ranges) {
        if (r.digit != digit)
            continue;
        if (r.fieldZero && !twoFields())
            return false;
        // Compared in 64 bits because the limits are unsigned: in 32 bits a negative quality would
        // turn into a very large one and could pass the minimum.
        int64_t q = quality;
        return q >= int64_t(limit(r.minIndex)) && q <= int64_t(limit(r.maxIndex));
    }
    return false;
}

void emptyResult(Decoder_DecodeBuffer &d) {
    d.string[0] = 0;
    d.stringLength = 0;
}

// One segment's commands: false when a bad quality stops the code.
bool segmentCommands(const char *text, uint32_t length, uint32_t at, bool clears, int quality,
                     Output &out) {
    // This cannot wrap: the content position comes from a prefix that prefixAt found to lie wholly
    // within the length.
    uint32_t left = length - at;
    const char *c = text + at;
    if (left >= 5 && std::memcmp(c, "(200)", 5) == 0) {
        out.command("RDQDSS01");
        return true;
    }
    // Six characters are asked for, since the one after "(201)" selects both the command and the
    // limits to test.
    if (left >= 6 && std::memcmp(c, "(201)", 5) == 0) {
        const char *command = nullptr;
        switch (c[5]) {
        case '1':
            command = "RDQDSN01";
            break;
        case '2':
            command = "RDQDSL01";
            break;
        case '4':
            command = "RDQDSN11";
            break;
        case '8':
            command = "RDQDSL11";
            break;
        default:
            break;
        }
        // A clearing segment skips the limits, as taking a result back needs no good quality. An
        // unknown digit stops the whole code even when clearing.
        if (!command || (!clears && !withinLimits(c[5] - '0', quality)))
            return false;
        // Nine bytes are the eight characters and the terminator. Clearing turns the last
        // character into 0, so "RDQDSN11" becomes "RDQDSN10".
        char text9[9];
        std::memcpy(text9, command, sizeof text9);
        if (clears)
            text9[7] = '0';
        out.command(text9);
        return true;
    }
    // Thirteen is the five-character tag plus eight hex digits, in the order P1, P0, F1, F0. For
    // "(202)1F001200" P1 is 1F and F1 is 12, which gives "RDQDSP11F" and "RDQDSF112"; P0 is zero,
    // so field 0 gets no command. Neither the quality limits nor the clearing flag play a part
    // here.
    if (left >= 13 && std::memcmp(c, "(202)", 5) == 0) {
        int p1 = hexByte(c + 5), p0 = hexByte(c + 7), f1 = hexByte(c + 9), f0 = hexByte(c + 11);
        if (p1 < 0 || p0 < 0 || f1 < 0 || f0 < 0)
            return true; // no eight hex digits: nothing
        char command[16];
        if (p1 != 0) {
            std::snprintf(command, sizeof command, "RDQDSP1%02X", unsigned(p1));
            out.command(command);
            std::snprintf(command, sizeof command, "RDQDSF1%02X", unsigned(f1));
            out.command(command);
        }
        if (p0 != 0) {
            std::snprintf(command, sizeof command, "RDQDSP0%02X", unsigned(p0));
            out.command(command);
            std::snprintf(command, sizeof command, "RDQDSF0%02X", unsigned(f0));
            out.command(command);
        }
    }
    // An unknown tag or a segment that is too short adds nothing but lets the other segments go
    // on.
    return true;
}

// Zero in all eight limits means the check is not configured. On a one-field sensor the field 0
// limits are stored as zero, so the four of field 1 decide.
bool allLimitsZero() {
    for (uint32_t v : st.s.limits) {
        if (v != 0)
            return false;
    }
    return true;
}

// ---- cleanliness ------------------------------------------------------------------------

struct Candidate {
    // A dark streak followed down the image. The three sums carry one share for each row from
    // firstRow to lastRow, bridged rows included, so dividing by the height gives a mean.
    int firstRow, lastRow;
    int centre;
    int64_t centreSum, widthSum, greySum;
};

// The window is empty when left exceeds right or top exceeds bottom, which large margins on a
// small image can produce; the caller has to test for it.
struct Area {
    int left, right, top, bottom; // inclusive
};

// The analysis window of `field` in an image of width x height.
Area analysisWindow(uint32_t width, uint32_t height, int field) {
    // With the factory offset, a 640 x 480 image and field 1, the window runs from 32 + 32 = 64 to
    // 607 across and from 64 to 415 down. For field 0 the baffle margin is left out and the window
    // starts at column 32.
    uint32_t roi = st.s.defectRoiOffset;
    int baffle = field == 1 ? int(roi & 0xFF) : 0;
    int y = int((roi >> 8) & 0xFF), x = int((roi >> 16) & 0xFF);
    return Area{baffle + x, int(width) - x - 1, y, int(height) - y - 1};
}

// The height h must be at least 1, as it divides the sums. The area is the sum of the row widths,
// and the vertical centre rounds up: rows 10 to 13 give 24 / 2 = 12.
void addSpot(SpotResults *out, const Candidate &c, int h) {
    SpotResult &s = out->spots[out->count++];
    s.centerX = int(c.centreSum / h);
    s.centerY = (c.firstRow + c.lastRow + 1) / 2;
    s.width = int(c.widthSum / h);
    s.height = h;
    s.area = int(c.widthSum);
    s.gray = int(c.greySum / h);
    out->totalDefectArea += s.area;
}

// Does nothing unless a cleanliness test is active, so a second call, for instance from
// focus_endTest after finishCleanliness, is harmless. Resetting the frame count is enough to start
// afresh: the next run overwrites both frame buffers from index 0.
void endCleanliness() {
    if (!st.cleanlinessActive)
        return;
    decoder_setParam(decoderParam_preferredFoi, st.savedPreferredField);
    int width = 0, height = 0;
    wholeWindow(&width, &height);
    decoder_modifyCaptureWOI(0, 0, width, height);
    st.focusCountTotal = 0;
    st.cleanlinessActive = false;
}

// The window and the preferred field are restored before the done event is posted.
void finishCleanliness() {
    endCleanliness();
    event_post(event_focusTest, focusTest_done, 0);
}

// The field's cleanliness bit through the RD QD command, as a host sets it.
void storeCleanlinessBit(bool passed) {
    uint8_t command[configMgr_maxParamBufLength + 1];
    // The bit belongs to the field that selectCleanliness recorded, so this must run before
    // another test is selected.
    int index = st.cleanlinessQualityFoi == 1 ? qualDataParam_foi1CleanlinessTest
                                              : qualDataParam_foi0CleanlinessTest;
    if (!configMgr_getParamStr(qualData_moduleID(), uint32_t(index), command))
        return;
    // The command is first fetched as text, then turned into a set command and given its value,
    // and only then executed. When no text can be fetched, no bit is written.
    configMgr_modifyAction(command, Set_S);
    char value[12];
    int n = std::snprintf(value, sizeof value, "%1u", passed ? 1u : 0u);
    if (n > 1) {
        utility_printDecimal(n, "Cleanliness Qual Bit Write Error: ");
        return;
    }
    configMgr_modifyParamInput(command, value);
    char *text = reinterpret_cast<char *>(command);
    cmd_processCommand(text, int(std::strlen(text)), 0, nullptr);
}

// The verdict of twenty frames into `report`.
void judgeCleanliness(char *report, size_t room) {
    // Whole-number means over all frames: areas that add up to 130 give 130 / 20 = 6, so single
    // small spots can vanish in the rounding.
    int brightness = 0, area = 0;
    for (int i = 0; i < focus_cleanlinessFrames; ++i) {
        brightness += st.brightnessBuf[i];
        area += st.cleanlinessBuf[i];
    }
    brightness /= focus_cleanlinessFrames;
    area /= focus_cleanlinessFrames;
    bool passed = false;
    // Brightness is judged before the area because an image that is too bright or too dark shows
    // no reliable spots. The thresholds themselves are accepted: with the factory values 22 and 90
    // both go on to the area check.
    if (brightness > int(st.s.maxBrightness)) {
        std::snprintf(report, room,
                      "*****Failed Cleanliness Test: Image brightness too high to detect spots: "
                      "Brightness(%d)>Threshold(%d)*****",
                      brightness, int(st.s.maxBrightness));
    } else if (brightness < int(st.s.minBrightness)) {
        std::snprintf(report, room,
                      "*****Failed Cleanliness Test: Image brightness too low to detect spots: "
                      "Brightness(%d)<Threshold(%d)*****",
                      brightness, int(st.s.minBrightness));
    } else if (area > st.s.maxMfgTestScore) {
        std::snprintf(report, room, "*****Failed Cleanliness Test (%05d > %05d)*****", area,
                      int(st.s.maxMfgTestScore));
    } else {
        std::snprintf(report, room, "*****Passed Cleanliness Test (%05d <= %05d)*****", area,
                      int(st.s.maxMfgTestScore));
        // A negative argument takes the default, so this is one standard beep and a green blink
        // held on for 3000 ms.
        feedback_beep(-1, -1, -1, -1, -1, -1);
        feedback_blink(-1, -1, 3000, -1, -1);
        passed = true;
    }
    // Written on failure too, so that a failed run replaces a pass stored earlier.
    storeCleanlinessBit(passed);
}

void sendReport(const char *report) {
    // An empty report sends nothing; focus_cleanlinessTest relies on this for the frames before
    // the verdict.
    size_t n = std::strlen(report);
    if (n)
        protocolConn_sendData(reinterpret_cast<const uint8_t *>(report), uint32_t(n));
}

void releaseImage(CaptureImage_ *img) {
    // Counterpart of the locking loop in focus_illumQualityTest. The buffers are unlocked first,
    // because the list that links them hangs on the image whose request is freed next.
    for (list_head *p = img->images.next; p != &img->images; p = p->next)
        capture_unlockBuffer(list_entry(p, CaptureBuffer_, node));
    capture_freeRequestFromImg(img);
}

} // namespace

// ---- settings -------------------------------------------------------------------------------

uint32_t focus_moduleID() {
    return configMgr_handleModuleID(&moduleNumber);
}

int focus_setParam(int index, uintptr_t value) {
    // Numeric settings use the low 32 bits, signed or unsigned. The test mode below gets the full
    // value, as it is a pointer.
    uint32_t u = uint32_t(value);
    int32_t i = int32_t(u);
    switch (index) {
    case focusParam_testMode:
        return selectTest(value);
    case focusParam_enable:
        st.testModeEnabled = u != 0;
        // Switching off ends the test, but not while the configuration is being opened, when the
        // parameter is merely given its stored value. Switching on starts something only if "FQ"
        // was selected before, so the mode has to be set first.
        if (u == 0) {
            if (!configMgr_isOpening()) {
                configMgr_exitLogging(false);
                event_post(event_focusTest, focusTest_done, 0);
            }
        } else if (st.testModeString && std::strcmp(st.testModeString, "FQ") == 0) {
            capture_setParam(captureParam_testImager, 1);
            event_post(event_focusTest, focusTest_focusQuality, 0);
        }
        return 0;
    case focusParam_focusMinNear1:
    case focusParam_focusMaxNear1:
    case focusParam_focusMinFar1:
    case focusParam_focusMaxFar1:
        st.s.limits[index - focusParam_focusMinNear1] = u;
        return 0;
    case focusParam_focusMinNear0:
    case focusParam_focusMaxNear0:
    case focusParam_focusMinFar0:
    case focusParam_focusMaxFar0:
        // Without a second field the value is dropped and zero is stored. A host reading it back
        // sees 0, and allLimitsZero is not upset by it.
        st.s.limits[index - focusParam_focusMinNear1] = twoFields() ? u : 0;
        return 0;
    case focusParam_defectRoiOffset:
        st.s.defectRoiOffset = u;
        return 0;
    case focusParam_minDefect:
        st.s.minDefect = u;
        return 0;
    case focusParam_brightnessFactor:
        st.s.brightnessFactor = i;
        return 0;
    case focusParam_maxMfgTestScore:
        st.s.maxMfgTestScore = i;
        return 0;
    case focusParam_illumQualityFoi:
        st.s.illumQualityFoi = u;
        return 0;
    case focusParam_setSpotDetectQual:
        st.s.setSpotDetectQual = u != 0;
        return 0;
    case focusParam_maxBrightness:
        st.s.maxBrightness = u;
        return 0;
    case focusParam_minBrightness:
        st.s.minBrightness = u;
        return 0;
    case focusParam_testVerbosity:
        st.s.testVerbosity = i;
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

// The output is written only for a known index; with ERR_NOTSUPP it is left as it was.
int focus_getParam(int index, uintptr_t *out) {
    switch (index) {
    case focusParam_testMode:
        *out = reinterpret_cast<uintptr_t>(st.testModeString);
        return 0;
    case focusParam_enable:
        *out = st.testModeEnabled ? 1 : 0;
        return 0;
    case focusParam_focusMinNear1:
    case focusParam_focusMaxNear1:
    case focusParam_focusMinFar1:
    case focusParam_focusMaxFar1:
    case focusParam_focusMinNear0:
    case focusParam_focusMaxNear0:
    case focusParam_focusMinFar0:
    case focusParam_focusMaxFar0:
        *out = limit(index);
        return 0;
    case focusParam_defectRoiOffset:
        *out = st.s.defectRoiOffset;
        return 0;
    case focusParam_minDefect:
        *out = st.s.minDefect;
        return 0;
    // Signed settings go out through uint32_t, so -1 reads back as 0xFFFFFFFF and is not widened
    // with its sign when uintptr_t has 64 bits.
    case focusParam_brightnessFactor:
        *out = uint32_t(st.s.brightnessFactor);
        return 0;
    case focusParam_maxMfgTestScore:
        *out = uint32_t(st.s.maxMfgTestScore);
        return 0;
    case focusParam_illumQualityFoi:
        *out = st.s.illumQualityFoi;
        return 0;
    case focusParam_setSpotDetectQual:
        *out = st.s.setSpotDetectQual ? 1 : 0;
        return 0;
    case focusParam_maxBrightness:
        *out = st.s.maxBrightness;
        return 0;
    case focusParam_minBrightness:
        *out = st.s.minBrightness;
        return 0;
    case focusParam_testVerbosity:
        *out = uint32_t(st.s.testVerbosity);
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

// ---- the focus-quality test ----------------------------------------------------------------

void focus_processFinalQualBitCode(Decoder_Decodes_ *decodes) {
    // Appends the quality to the decoded text, then, if limits are set, translates the code's
    // segments into configuration commands that replace the text. The commands are gathered in a
    // separate buffer, since the segments still point into the text being replaced.
    if (!decodes)
        return;
    uint32_t count = decodes->count;
    if (count > uint32_t(decoder_maxDecodes))
        count = uint32_t(decoder_maxDecodes);
    if (count > 1) {
        // All results are looked at before one is emptied, so that a single configuration code
        // among them leaves the whole batch untouched.
        for (uint32_t i = 0; i < count; ++i) {
            if (decodes->decodeBuffer[i].isConfig)
                return;
        }
        for (uint32_t i = 0; i < count; ++i)
            emptyResult(decodes->decodeBuffer[i]);
        decodes->count = 0;
    }
    Decoder_DecodeBuffer &first = decodes->decodeBuffer[0];
    if (first.isConfig)
        return;
    // A negative length counts as empty, and a length beyond the result's room is cut, so the
    // copies below start from a valid position.
    uint32_t length = first.stringLength < 0 ? 0 : uint32_t(first.stringLength);
    if (length > resultRoom)
        length = resultRoom;
    int quality = first.symbolQuality_percent;
    // The quality after the data, while it fits the result's text.
    char tail[24];
    int n = std::snprintf(tail, sizeof tail, " %03d\r\n", quality);
    // "ABC" with a quality of 87 becomes "ABC 087" and a line end, growing from 3 to 9 characters.
    // If the addition does not fit, the text stays as it is and the quality is still used below.
    if (n > 0 && length + uint32_t(n) <= resultRoom) {
        std::memcpy(first.string + length, tail, size_t(n));
        length += uint32_t(n);
        first.string[length] = 0;
        first.stringLength = int(length);
    }
    if (allLimitsZero())
        return;

    // The segment slots: a segment starts with one of the prefixes; the
    // next slot begins seven characters after the prefix (or after the
    // position when none starts there).
    const char *text = first.string;
    // The clearing prefix anywhere in the text doubles the number of slots from two to four.
    int slots = containsPrefix3(text, length) ? 4 : 2;
    struct Segment {
        bool filled;
        bool clears;
        uint32_t content;
    } segments[4] = {};
    // A slot without a prefix stays unfilled but still uses up one of the slots.
    uint32_t at = 0;
    for (int slot = 0; slot < slots && at < length; ++slot) {
        for (int p = 0; p < 3; ++p) {
            if (prefixAt(text, length, at, prefixes[p])) {
                segments[slot] = Segment{true, p == 2, at + prefixes[p].length};
                at += prefixes[p].length;
                break;
            }
        }
        at += segmentStep;
    }

    Output out;
    const char header[] = {soh, 'Y', gs, stx, 0};
    out.add(header);
    for (int slot = 0; slot < slots; ++slot) {
        const Segment &s = segments[slot];
        if (!s.filled)
            continue;
        // One bad segment discards the whole code, including commands already gathered from
        // earlier segments, so a code is applied in full or not at all.
        if (!segmentCommands(text, length, s.content, s.clears, quality, out)) {
            char line[40];
            std::snprintf(line, sizeof line, "BAD QUALITY: %03d\r\n", quality);
            utility_printStrNoCR(line);
            emptyResult(first);
            decodes->count = 0;
            return;
        }
    }
    char report[24];
    std::snprintf(report, sizeof report, "RDCMXBD%03d", quality);
    out.add(report);
    const char end[] = {etx, eot, 0};
    out.add(end);
    std::memcpy(first.string, out.text, out.length);
    first.string[out.length] = 0;
    first.stringLength = int(out.length);
    // Marks the text as commands. It also makes a second pass over the same result return at the
    // check near the top.
    first.isConfig = true;
}

// ---- the cleanliness test ------------------------------------------------------------------

int focus_analyzeCleanliness(const uint8_t *pixels, uint32_t width, uint32_t height, int field,
                             SpotResults *out) {
    *out = SpotResults{};
    Area w = analysisWindow(width, height, field);
    // No usable window gives the lowest percentage and no spots.
    if (!pixels || w.left > w.right || w.top > w.bottom)
        return 1;

    // Brightness: the window's mean grey.
    uint64_t sum = 0;
    for (int y = w.top; y <= w.bottom; ++y) {
        const uint8_t *row = pixels + size_t(y) * width;
        for (int x = w.left; x <= w.right; ++x)
            sum += row[x];
    }
    uint64_t count = uint64_t(w.right - w.left + 1) * uint64_t(w.bottom - w.top + 1);
    int mean = int(sum / count);
    out->imageBrightness = mean;
    // A mean of 128 gives 50. The result is kept within 1 to 100, so a black image still reports
    // 1.
    int percent = mean * 100 / 256;
    percent = percent < 1 ? 1 : percent > 100 ? 100 : percent;
    // With a factor of 100 a spot only has to be darker than the mean; a factor of 80 and a mean
    // of 120 put the limit at 96.
    int64_t darkLimit = int64_t(st.s.brightnessFactor) * mean / 100;
    int minArea = int(st.s.minDefect & 0xFF);
    int minStrength = int((st.s.minDefect >> 8) & 0xFF);
    if (minStrength < 5)
        minStrength = 5;
    // The strength is meant per pixel, while g(x) adds up six pixel differences: 15 becomes 90.
    // The floor of 5 keeps the threshold at 30 or more, so that a setting of zero does not turn
    // noise into edges.
    const int32_t threshold = 6 * minStrength;

    // g(x), the six pixels right of x less the six left of it, is read at
    // x - 1 to x + 1: the scan keeps seven pixels inside the line.
    int xFirst = w.left + 1 > 7 ? w.left + 1 : 7;
    // At x = 7 the neighbour g(x - 1) reads prefix[0], and at x = width - 8 the neighbour g(x + 1)
    // reads prefix[width], the last entry. Loosening either bound by one reads outside the array.
    int xLast = w.right - 1 < int(width) - 8 ? w.right - 1 : int(width) - 8;
    // Running sums of one line (lines of up to 4096 pixels: the widest
    // sensor has 1920).
    static int32_t prefix[4096 + 1];
    // A wider line would overrun the running sums, so only the brightness is returned. The array
    // is static and shared by all calls, which means the analysis must not run in two tasks at
    // once.
    if (width > 4096)
        return percent;

    Candidate cand[focus_maxSpots];
    int candidates = 0;
    bool full = false;
    for (int y = w.top; y <= w.bottom && !full; ++y) {
        const uint8_t *row = pixels + size_t(y) * width;
        prefix[0] = 0;
        for (uint32_t x = 0; x < width; ++x)
            prefix[x + 1] = prefix[x] + row[x];
        // prefix[n] is the sum of the first n pixels, so each six-pixel sum costs one subtraction,
        // and pixel x itself belongs to neither side. Going from grey 100 to 60 gives 360 - 600 =
        // -240, well below -90: a falling edge.
        auto g = [&](int x) {
            return (prefix[x + 7] - prefix[x + 1]) - (prefix[x] - prefix[x - 6]);
        };
        // Starts anew on each line, so an edge pair never spans two lines.
        bool lookingForRise = false;
        int leftEdge = 0;
        for (int x = xFirst; x <= xLast; ++x) {
            int32_t gx = g(x);
            if (!lookingForRise) {
                // The steepest point of a fall is the left edge. The comparison is strict on the
                // left and lenient on the right, so a flat stretch of equal values yields its
                // first pixel alone. Further falls are ignored until a rise closes the pair.
                if (gx < -threshold && gx < g(x - 1) && g(x + 1) >= gx) {
                    leftEdge = x;
                    lookingForRise = true;
                }
                continue;
            }
            if (!(gx > threshold && gx > g(x - 1) && gx >= g(x + 1)))
                continue;
            lookingForRise = false;
            int spotWidth = x - leftEdge;
            // Too wide a pair is a shadow or a gradient rather than a spot; the search goes on
            // with the next fall.
            if (spotWidth > focus_maxSpotWidth)
                continue;
            int c = (leftEdge + x) / 2;
            Candidate *match = nullptr;
            for (int k = 0; k < candidates; ++k) {
                int dc = cand[k].centre - c;
                // Joins the pair to a candidate last seen at most four rows up, so up to three
                // rows without edges are bridged, and whose centre is within 20 columns. The first
                // candidate that fits wins, not the nearest.
                if (y - cand[k].lastRow <= 4 && dc <= 20 && dc >= -20) {
                    match = &cand[k];
                    break;
                }
            }
            if (match) {
                // Bridged rows count as if they had the present width: from row 10 to row 13 a
                // width of 8 adds 24. A second match on the same row gives zero rows and moves
                // only the centre.
                int rows = y - match->lastRow;
                match->centre = c;
                match->widthSum += int64_t(spotWidth) * rows;
                match->centreSum += int64_t(c) * rows;
                for (int r = match->lastRow + 1; r <= y; ++r)
                    match->greySum += pixels[size_t(r) * width + size_t(c)];
                match->lastRow = y;
            } else {
                cand[candidates++] = Candidate{y, y, c, c, spotWidth, row[c]};
                // When the table is full the scan stops for the whole image, and the candidates
                // found so far are still judged.
                if (candidates == focus_maxSpots) {
                    full = true;
                    break;
                }
            }
        }
    }

    // The candidates that are spots.
    for (int k = 0; k < candidates; ++k) {
        const Candidate &c = cand[k];
        int h = c.lastRow - c.firstRow + 1;
        int64_t meanWidth = c.widthSum / h, meanGrey = c.greySum / h;
        // One or two rows must not be too flat: a single row may be 3 wide, two rows 6. From three
        // rows on the width does not matter here.
        bool shaped = h > 2 || meanWidth <= 3 * h;
        // Wide marks, 51 columns or more, must also be at most 80 percent of the mean grey: 96 for
        // a mean of 120. This keeps broad, faint shading out of the result.
        bool dark = meanGrey < darkLimit &&
                    (meanWidth < 51 || meanGrey * 100 <= 80 * int64_t(out->imageBrightness));
        // The area has to exceed the minimum: with the factory value 10 is dropped and 11 is kept.
        if (shaped && c.widthSum > minArea && dark)
            addSpot(out, c, h);
    }
    return percent;
}

void focus_cleanlinessTest(CaptureRequest_ *request) {
    // Takes over the request: any request that is not null is freed here, whether or not its image
    // could be analysed.
    if (!request)
        return;
    CaptureImage_ *img = request->img;
    CaptureBuffer_ *buffer = img ? capture_firstBuffer(img) : nullptr;
    bool analysed = false;
    int percent = 0;
    if (buffer && buffer->camImage && img->capture.woi.width > 0 && img->capture.woi.height > 0) {
        uint32_t width = uint32_t(img->capture.woi.width),
                 height = uint32_t(img->capture.woi.height);
        // The product is formed in 64 bits and held against the real buffer size, as the analysis
        // trusts width and height and reads without further checks.
        if (uint64_t(width) * height <= buffer->camImage->pixels.size) {
            capture_lockBuffer(buffer);
            percent = focus_analyzeCleanliness(buffer->camImage->pixels.buf, width, height,
                                               st.cleanlinessQualityFoi, &st.spots);
            capture_unlockBuffer(buffer);
            analysed = true;
        }
    }
    // The image must not be touched after this; everything needed later is already in st.spots and
    // percent.
    capture_freeRequest(request);
    // A frame that arrives after the test has ended is freed but not counted or reported.
    if (!analysed || !st.cleanlinessActive)
        return;

    char report[160] = "";
    // A maximum score below 1 turns the test into a plain measurement: the first analysed frame
    // reports its defect area and ends the run, with no verdict and no stored bit.
    if (st.s.maxMfgTestScore < 1) {
        std::snprintf(report, sizeof report, "Test Cleanliness: %04d\n", st.spots.totalDefectArea);
        finishCleanliness();
    } else {
        if (st.focusCountTotal < focus_cleanlinessFrames) {
            st.cleanlinessBuf[st.focusCountTotal] = st.spots.totalDefectArea;
            st.brightnessBuf[st.focusCountTotal] = percent;
            ++st.focusCountTotal;
        }
        if (st.s.testVerbosity)
            std::snprintf(report, sizeof report, "Frames Captured: %d Frames Requires: %d",
                          st.focusCountTotal, int(focus_cleanlinessFrames));
        // The verdict overwrites the progress text of the last frame, so the host gets one report
        // per frame at most.
        if (st.focusCountTotal >= focus_cleanlinessFrames) {
            judgeCleanliness(report, sizeof report);
            finishCleanliness();
        }
    }
    sendReport(report);
}

void focus_endTest() {
    endCleanliness();
}

// ---- the illumination test -------------------------------------------------------------------

int focus_illumQualityTest(bool uploadImage) {
    SceneRequest_ *scene = sceneMgr_allocRequest(illumSceneMode, 0);
    if (!scene) {
        utility_printStrNoCR("Scene Request Failed\r\n");
        return ERR_INVAL;
    }
    int fields = camera_getNumFields() > 0 ? camera_getNumFields() : 1;
    // A setting beyond the last field is brought back to it: 3 on a sensor with two fields becomes
    // 1.
    int foi = int(st.s.illumQualityFoi) < fields ? int(st.s.illumQualityFoi) : fields - 1;
    scene->decodeFoi = foi;
    CaptureDescriptor_ raw{};
    CaptureForm_ form{};
    capture_initCaptureDescriptor(&raw, capture_typeRaw_bit, capture_Both_Fields);
    capture_initCaptureForm(&form, &raw, illumAgcLine);
    CaptureImage_ *img = capture_getImage(&form, scene, true);
    if (!img) {
        // The scene has not been given back yet on this path, so it is freed here; no image exists
        // to release.
        sceneMgr_freeRequest(scene);
        return ERR_INVAL;
    }
    // The buffers stay locked through the measurement and the upload, until releaseImage undoes
    // this.
    for (list_head *p = img->images.next; p != &img->images; p = p->next)
        capture_lockBuffer(list_entry(p, CaptureBuffer_, node));

    // The preferred field of the scene (the configured one while the scene
    // names none).
    const ImageField *field = scene->preferredField && scene->preferredField->region
                                  ? scene->preferredField->region
                                  : camera_getField(foi);
    int fieldNumber = field == camera_getField(1) && fields > 1 ? 1 : 0;
    uint32_t roi = st.s.defectRoiOffset;
    int baffle = st.s.illumQualityFoi != 0 ? int(roi & 0xFF) : 0;
    int marginY = int((roi >> 8) & 0xFF), marginX = int((roi >> 16) & 0xFF);
    CaptureBuffer_ *buffer = capture_firstBuffer(img);
    int stride = img->capture.woi.width;
    int mean = 0;
    if (field && buffer && buffer->camImage && stride > 0) {
        // The window, kept inside the captured lines.
        int lines = int(buffer->camImage->pixels.size / uint32_t(stride));
        // The number of lines comes from the buffer's real size and is then limited to the capture
        // height, so a partial capture is measured only as far as it goes.
        if (lines > img->capture.woi.height)
            lines = img->capture.woi.height;
        // The margins are counted from the field's own edges, because this image holds the whole
        // sensor and not a single field as in the cleanliness test. The clamping that follows
        // keeps every pixel read inside the image.
        int left = int(field->x) + marginX + baffle;
        int right = int(field->x + field->width) - marginX - 1;
        int top = int(field->y) + marginY, bottom = int(field->y + field->height) - marginY - 1;
        left = left < 0 ? 0 : left;
        top = top < 0 ? 0 : top;
        right = right < stride - 1 ? right : stride - 1;
        bottom = bottom < lines - 1 ? bottom : lines - 1;
        uint64_t sum = 0, count = 0;
        // The test of left against right belongs here: with an empty window, right - left + 1
        // could be negative and would turn into a huge unsigned count. The count then stays zero
        // and the mean is reported as 0.
        for (int y = top; y <= bottom && left <= right; ++y) {
            const uint8_t *row = buffer->camImage->pixels.buf + size_t(y) * size_t(stride);
            for (int x = left; x <= right; ++x)
                sum += row[x];
            count += uint64_t(right - left + 1);
        }
        mean = count ? int(sum / count) : 0;
    }
    feedback_goodRead();
    char xml[96];
    // With a one-digit field and a mean of at most 255 the text has 67 characters, so it fits and
    // n is the number of bytes to send.
    int n =
        std::snprintf(xml, sizeof xml,
                      "<IllumTest><TestLED Field=\"%d\" BrightnessQuality=\"%03d\"/></IllumTest>",
                      fieldNumber, mean);
    protocolConn_sendData(reinterpret_cast<const uint8_t *>(xml), uint32_t(n));
    // The upload reads the image, so it has to come before releaseImage.
    if (uploadImage) {
        protocol_sendImage(img, nullptr, false);
        indicate_indicate("picture", false);
    }
    releaseImage(img);
    // The scene goes back to the scene manager after the run.
    sceneMgr_freeRequest(scene);
    return 0;
}

// ---- the spot-quality mode -------------------------------------------------------------------

void focus_detectSpots(CaptureRequest_ *request) {
    if (request)
        capture_freeRequest(request);
    char text[48];
    std::snprintf(text, sizeof text, "Spot detection failed to run! ret: %d\r\n", ERR_INVAL);
    log_writeMessage(text);
    event_post(event_focusTest, focusTest_done, 0);
}

// ---- test hooks ----------------------------------------------------------------------------

const SpotResults *focus_testLastSpots() {
    // Points into the module's state: the next analysed frame or a reset changes what the caller
    // sees.
    return &st.spots;
}

int focus_testFrameCount() {
    return st.focusCountTotal;
}

void focus_testReset() {
    // Forgets an active cleanliness test without giving back the window or the preferred field in
    // the decoder. The module number is kept, as it lies outside the state.
    st = State{};
}
