// Setting properties: KXD_Set, KXD_SetInt and KXD_SetCB store the caller's
// values into DecoderSettings, with the clamps and groupings of each id.
#include <cstring>

#include "frame/context.h"
#include "frame/frame_hooks.h"
#include "frame/kxd_internal.h"
#include "kxd.h"

namespace {

// Any non-zero value, negative ones included, switches the bit on. The bit number must lie in 0 to
// 31 for the shift to be defined.
void setBit(uint32_t &word, int bit, int32_t value) {
    if (value != 0)
        word |= 1u << bit;
    else
        word &= ~(1u << bit);
}

// Check-digit tri-state: 1 sets bit b and clears bit c, 2 sets both, any
// other value clears bit b (bit c keeps its state).
void setTriState(uint32_t &word, int b, int c, int32_t value) {
    // With b = 0 and c = 16, value 2 gives 0x10001. A later 0 leaves 0x10000, so bit c counts only
    // while bit b is set, and value 1 is what clears it.
    if (value == 1) {
        word |= 1u << b;
        word &= ~(1u << c);
    } else if (value == 2) {
        word |= (1u << b) | (1u << c);
    } else {
        word &= ~(1u << b);
    }
}

// Direct-part-mark type bits are exclusive when set with a positive value.
void setDpmBit(uint32_t &word, int bit, int32_t value) {
    // A positive value drops the other type bits before setting its own, so the last one set wins.
    // A negative value skips that clearing and adds its bit to those already set, which is how
    // several types can be on together.
    if (value > 0) {
        word &= ~SEARCH_DPM_MASK;
        word |= 1u << bit;
    } else if (value == 0) {
        word &= ~(1u << bit);
    } else {
        word |= 1u << bit;
    }
}

// The comparison runs on the full 32-bit value before narrowing: with limits 50 and 100, 300
// becomes 100, where a plain cast would have given 44. Both limits must themselves fit in a byte.
uint8_t clampByte(int32_t value, int32_t lo, int32_t hi) {
    if (value < lo)
        return static_cast<uint8_t>(lo);
    if (value > hi)
        return static_cast<uint8_t>(hi);
    return static_cast<uint8_t>(value);
}

// Symbology enables 100-131, 133: the SymbologyMask bit of each id.
int symbologyBitOf(int id) {
    // The bits do not follow id order throughout (110 is bit 13, 111 is bit 10), so the mapping
    // cannot be reduced to a subtraction. Ids 124 to 126 must stay out of it: they are group
    // enables with cases of their own in KXD_SetInt, and a bit returned here would catch them
    // first.
    switch (id) {
    case 100:
        return 0;
    case 101:
        return 1;
    case 102:
        return 2;
    case 103:
        return 3;
    case 104:
        return 4;
    case 105:
        return 5;
    case 106:
        return 6;
    case 107:
        return 7;
    case 108:
        return 8;
    case 109:
        return 9;
    case 110:
        return 13;
    case 111:
        return 10;
    case 112:
        return 14;
    case 113:
        return 11;
    case 114:
        return 12;
    case 115:
        return 15;
    case 116:
        return 16;
    case 117:
        return 17;
    case 118:
        return 18;
    case 119:
        return 19;
    case 120:
        return 20;
    case 121:
        return 21;
    case 122:
        return 22;
    case 123:
        return 23;
    case 127:
        return 24;
    case 128:
        return 25;
    case 129:
        return 26;
    case 130:
        return 27;
    case 131:
        return 30;
    case 133:
        return 28;
    default:
        return -1;
    }
}

// Enables 140-166: the SymbologyMaskEx bit of each id.
int symbologyExBitOf(int id) {
    // Indexed by id - 140. The order breaks after 149: 152 gives bit 21 and 156 gives bit 19. Id
    // 150 has no bit, and its -1 reads the same to the caller as an id out of range.
    static const int8_t bits[27] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  // 140-149
                                    -1, 11, 21, 12, 13, 14, 19, 15, 16, 17, // 150-159
                                    18, 20, 22, 23, 24, 25, 26};            // 160-166
    // The range test must come before the lookup, as it is what keeps the index within the 27
    // entries.
    if (id < 140 || id > 166)
        return -1;
    return bits[id - 140];
}

} // namespace

// Shared with KXD_Get: the bit behind each plain bit property, or null.
struct BitProperty {
    int id;
    // An index instead of a pointer lets one constant table serve whichever context is passed in;
    // optionWord turns it into an address.
    int word; // index into the option words below
    int bit;
};

// The values serve only as labels between the table and optionWord, so their order carries no
// meaning.
enum {
    W_CHECK,
    W_TRANSMIT,
    W_SYMBOLOGY,
    W_OPT606,
    W_MIRROR,
    W_SEARCH,
    W_GENERAL,
    W_ENHANCE,
    W_OPT508,
    W_FORMAT
};

// An id listed here never reaches the switch in KXD_SetInt, because the table is searched first.
// Several of these bits are also written in bulk there: 206 switches the bits of 278 to 285
// together, 606 replaces the word holding bit 607, and 88 clears the word behind 97, 98 and the
// other W_GENERAL ids.
static const BitProperty bitProperties[] = {
    {97, W_GENERAL, 1},     {98, W_GENERAL, 0},     {203, W_TRANSMIT, 0},   {205, W_SEARCH, 0},
    {207, W_TRANSMIT, 1},   {217, W_MIRROR, 0},     {218, W_MIRROR, 1},     {219, W_MIRROR, 2},
    {220, W_MIRROR, 3},     {221, W_MIRROR, 4},     {222, W_MIRROR, 5},     {223, W_MIRROR, 6},
    {225, W_SEARCH, 7},     {242, W_CHECK, 20},     {249, W_CHECK, 23},     {250, W_TRANSMIT, 3},
    {251, W_TRANSMIT, 4},   {252, W_TRANSMIT, 5},   {253, W_TRANSMIT, 6},   {254, W_TRANSMIT, 7},
    {255, W_TRANSMIT, 8},   {256, W_TRANSMIT, 9},   {257, W_TRANSMIT, 10},  {258, W_TRANSMIT, 11},
    {259, W_TRANSMIT, 12},  {260, W_TRANSMIT, 13},  {261, W_TRANSMIT, 14},  {262, W_TRANSMIT, 15},
    {263, W_TRANSMIT, 2},   {264, W_TRANSMIT, 16},  {265, W_SYMBOLOGY, 17}, {266, W_SYMBOLOGY, 18},
    {267, W_SYMBOLOGY, 19}, {268, W_TRANSMIT, 17},  {269, W_SYMBOLOGY, 20}, {270, W_TRANSMIT, 18},
    {271, W_SYMBOLOGY, 21}, {272, W_SYMBOLOGY, 22}, {273, W_SYMBOLOGY, 23}, {274, W_TRANSMIT, 19},
    {275, W_TRANSMIT, 20},  {276, W_TRANSMIT, 21},  {277, W_TRANSMIT, 22},  {278, W_SYMBOLOGY, 0},
    {279, W_SYMBOLOGY, 1},  {280, W_SYMBOLOGY, 2},  {281, W_SYMBOLOGY, 3},  {282, W_SYMBOLOGY, 4},
    {283, W_SYMBOLOGY, 5},  {284, W_SYMBOLOGY, 6},  {285, W_SYMBOLOGY, 7},  {286, W_SYMBOLOGY, 8},
    {287, W_SYMBOLOGY, 9},  {288, W_SYMBOLOGY, 10}, {289, W_SYMBOLOGY, 11}, {290, W_SYMBOLOGY, 12},
    {291, W_SYMBOLOGY, 13}, {292, W_SYMBOLOGY, 14}, {293, W_SYMBOLOGY, 15}, {294, W_SYMBOLOGY, 16},
    {295, W_SYMBOLOGY, 24}, {296, W_SYMBOLOGY, 25}, {297, W_SYMBOLOGY, 26}, {298, W_SYMBOLOGY, 27},
    {350, W_SEARCH, 1},     {353, W_SEARCH, 4},     {355, W_SEARCH, 6},     {356, W_SEARCH, 30},
    {358, W_SEARCH, 29},    {366, W_SEARCH, 28},    {367, W_SEARCH, 27},    {368, W_SEARCH, 26},
    {373, W_SEARCH, 22},    {508, W_OPT508, 12},    {600, W_TRANSMIT, 23},  {607, W_OPT606, 0},
    {608, W_GENERAL, 3},    {611, W_GENERAL, 4},    {613, W_SYMBOLOGY, 28}, {614, W_SYMBOLOGY, 29},
    {615, W_GENERAL, 6},    {616, W_GENERAL, 7},    {617, W_GENERAL, 8},    {619, W_GENERAL, 9},
    {670, W_ENHANCE, 0},    {671, W_ENHANCE, 1},    {672, W_ENHANCE, 2},    {673, W_ENHANCE, 3},
    {674, W_ENHANCE, 4},    {678, W_ENHANCE, 8},    {679, W_ENHANCE, 9},    {680, W_ENHANCE, 10},
    {682, W_ENHANCE, 12},   {683, W_ENHANCE, 13},   {684, W_ENHANCE, 14},   {810, W_FORMAT, 12},
};

// The result points into the settings passed in, so writing through it changes them directly.
// W_FORMAT is served by the default branch; a new word index therefore needs its own case, or its
// bits would land in resultFormatMode.
static uint32_t *optionWord(DecoderSettings &s, int word) {
    switch (word) {
    case W_CHECK:
        return &s.checkDigitOptions;
    case W_TRANSMIT:
        return &s.transmitOptions;
    case W_SYMBOLOGY:
        return &s.symbologyOptions;
    case W_OPT606:
        return &s.option606;
    case W_MIRROR:
        return &s.mirrorOptions;
    case W_SEARCH:
        return &s.searchOptions;
    case W_GENERAL:
        return &s.generalOptions;
    case W_ENHANCE:
        return &s.enhanceOptions;
    case W_OPT508:
        return &s.option508;
    default:
        return &s.resultFormatMode;
    }
}

// The bit of a plain bit property: word pointer and bit, or null.
uint32_t *kxd_bitProperty(DecoderContext *ctx, int id, int *bit) {
    // The explicit table is tried first, then the two symbology masks. The bit number is written
    // only on a match, so a caller must test the returned pointer before using it.
    for (const BitProperty &p : bitProperties) {
        if (p.id == id) {
            *bit = p.bit;
            return optionWord(ctx->settings, p.word);
        }
    }
    int b = symbologyBitOf(id);
    if (b >= 0) {
        *bit = b;
        return &ctx->settings.symbologyMask;
    }
    b = symbologyExBitOf(id);
    if (b >= 0) {
        *bit = b;
        return &ctx->settings.symbologyMaskEx;
    }
    return nullptr;
}

// Property 811: the caller's validation type as the ResultFormatMode selector.
static uint32_t validationSelector(int32_t type) {
    // Types 1 to 3 use the low bits, while types 4 to 9 put type - 2 in the bits from 8 up: type 6
    // gives 4 << 8 = 0x400. No selector touches bit 12, which property 811 relies on when it
    // merges the result.
    switch (type) {
    case 1:
        return 0x1;
    case 2:
        return 0x3;
    case 3:
        return 0x9;
    case 4:
        return 0x200;
    case 5:
        return 0x300;
    case 6:
        return 0x400;
    case 7:
        return 0x500;
    case 8:
        return 0x600;
    case 9:
        return 0x700;
    default:
        return 0;
    }
}

// Works in two stages: plain bit properties are handled through kxd_bitProperty, and every other
// id through the switch. A return of 0 means the id was accepted, not that the value was stored as
// given, since some cases clamp, replace or ignore values out of range.
extern "C" int KXD_SetInt(int handle, int id, int32_t value) {
    if (cdnrck00(handle) != 0)
        return KXD_ERR_HANDLE;
    DecoderContext *ctx = kxd_context();
    DecoderSettings &s = ctx->settings;
    // Holds the low eight bits for the byte-sized settings: 256 becomes 0 and -1 becomes 255.
    // Cases that need a range check must test value, not this copy.
    const auto byte = static_cast<uint8_t>(value);

    int bit = 0;
    if (uint32_t *word = kxd_bitProperty(ctx, id, &bit)) {
        setBit(*word, bit, value);
        return 0;
    }

    switch (id) {
    case 1:
        s.image.width = value;
        return 0;
    case 2:
        s.image.height = value;
        return 0;
    case 3:
        s.image.lineDelta = value;
        return 0;
    case 4:
        s.colourFormat = byte;
        return 0;
    case 30:
        s.agcDesiredLight = byte;
        return 0;
    case 31:
        s.spare31 = value;
        return 0;
    case 35:
        s.verifyStandard = byte;
        return 0;
    case 43:
        s.preprocessFilter = byte;
        return 0;
    case 44:
        s.quickAgcDesiredLight = byte;
        return 0;
    case 45:
        s.motionMode = byte;
        return 0;
    case 46:
        s.captureMode = byte;
        return 0;
    case 47:
        s.firstImage = byte;
        return 0;
    case 49:
        // Anything outside 1 to 5 falls back to 3 and is not clamped to the nearer end, so both 0
        // and 9 give 3.
        s.motionLevel = (value >= 1 && value <= 5) ? byte : 3;
        return 0;
    case 51:
        s.image.analysisWord51 = value;
        return 0;
    case 52:
        s.image.analysisWord52 = value;
        return 0;
    case 53:
        s.image.analysisLineDelta = value;
        return 0;
    case 54:
        ctx->tuning.option54 = byte;
        return 0;
    case 87:
        // Keeps bit 0, the one property 205 controls, and clears the rest of the word, including
        // the type bits set through 351 and 352.
        s.searchOptions &= 1u;
        return 0;
    case 88:
        s.generalOptions = 0;
        return 0;
    case 89:
        s.symbologyOptions = 0;
        return 0;

    // Group enables: turning a group off clears only that group's bits.
    case 124:
        if (value != 0)
            s.symbologyMask |= SYM_GROUP_LINEAR;
        else
            s.symbologyMask &= ~SYM_GROUP_LINEAR;
        return 0;
    case 125:
        if (value != 0)
            s.symbologyMask |= SYM_GROUP_MATRIX;
        else
            s.symbologyMask &= ~SYM_GROUP_MATRIX;
        return 0;
    case 126:
        // Assigns the whole mask, unlike the group cases above, so earlier single enables are
        // lost. The constant covers bits 1 to 28; bit 0 (id 100) and bit 30 (id 131) end up clear
        // for either value.
        s.symbologyMask = (value != 0) ? 0x1FFFFFFEu : 0u;
        return 0;
    case 134:
        if (value != 0)
            s.symbologyMaskEx |= SYMX_GROUP;
        else
            s.symbologyMaskEx &= ~SYMX_GROUP;
        return 0;

    case 200:
        setTriState(s.checkDigitOptions, 0, 16, value);
        return 0;
    case 201:
        setTriState(s.checkDigitOptions, 1, 17, value);
        return 0;
    case 202: {
        // Indexed by the value. Bits 2 and 3 pair with bits 18 and 19, the same distance of 16
        // that setTriState is given for 200 and 201. Value 4 sets bits 3 and 19; value 6 sets all
        // four.
        static const uint32_t modes[7] = {0,
                                          1u << 2,
                                          (1u << 2) | (1u << 18),
                                          1u << 3,
                                          (1u << 3) | (1u << 19),
                                          (1u << 2) | (1u << 3),
                                          (1u << 2) | (1u << 3) | (1u << 18) | (1u << 19)};
        // All four bits are cleared first so that a new mode replaces the old one. Value 0 or one
        // above 6 then simply leaves them off.
        s.checkDigitOptions &= ~((1u << 2) | (1u << 3) | (1u << 18) | (1u << 19));
        if (value >= 1 && value <= 6)
            s.checkDigitOptions |= modes[value];
        return 0;
    }
    case 204:
        s.i2of5Lengths = byte;
        return 0;
    case 206:
        if (value != 0)
            s.symbologyOptions |= 0xFFu;
        else
            s.symbologyOptions &= ~0xFFu;
        return 0;
    case 209:
    case 210:
    case 211:
    case 212:
    case 213:
    case 214:
    case 215:
        // The case labels bound the index: 209 gives element 0 and 215 gives element 6.
        s.polarities[id - 209] = value;
        return 0;
    case 239:
        // The two bits exclude each other: both are cleared, then at most one is set. Values other
        // than 1 and 2 leave both off.
        s.checkDigitOptions &= ~((1u << 6) | (1u << 7));
        if (value == 1)
            s.checkDigitOptions |= 1u << 6;
        else if (value == 2)
            s.checkDigitOptions |= 1u << 7;
        return 0;
    case 240:
        // The tri-state rule applied to five bits at once: bits 8 to 12 with partners 24 to 28,
        // the pairs that 514 to 518 set singly. Value 2 sets 0x1F001F00, and a following 0 leaves
        // 0x1F000000.
        if (value == 1) {
            s.checkDigitOptions |= 0x1Fu << 8;
            s.checkDigitOptions &= ~(0x1Fu << 24);
        } else if (value == 2) {
            s.checkDigitOptions |= (0x1Fu << 8) | (0x1Fu << 24);
        } else {
            s.checkDigitOptions &= ~(0x1Fu << 8);
        }
        return 0;
    case 241:
        // A two-bit field in bits 4 and 5 holding the value itself: 3 gives 0x30, and anything
        // outside 1 to 3 leaves the field 0.
        s.checkDigitOptions &= ~(3u << 4);
        if (value >= 1 && value <= 3)
            s.checkDigitOptions |= static_cast<uint32_t>(value) << 4;
        return 0;
    case 243:
        // The pharmacode words pack three fields: a flag in bit 0 (247, 248), this small number in
        // bits 1 to 5 and a larger one in bits 6 to 22. The range test keeps the shifted value
        // inside its field: 16 << 1 is 0x20, within 0x3E. A value out of range changes nothing,
        // yet the call still returns 0.
        if (value >= 3 && value <= 16)
            s.pharmacodeMinWord =
                (s.pharmacodeMinWord & ~0x3Eu) | (static_cast<uint32_t>(value) << 1);
        return 0;
    case 244:
        if (value >= 3 && value <= 16)
            s.pharmacodeMaxWord =
                (s.pharmacodeMaxWord & ~0x3Eu) | (static_cast<uint32_t>(value) << 1);
        return 0;
    case 245:
        // The upper limit 131070 is below 2^17, so the shifted value fits the 17 bits of mask
        // 0x7FFFC0 and cannot spill past bit 22.
        if (value >= 7 && value <= 131070)
            s.pharmacodeMinWord =
                (s.pharmacodeMinWord & ~0x7FFFC0u) | (static_cast<uint32_t>(value) << 6);
        return 0;
    case 246:
        if (value >= 7 && value <= 131070)
            s.pharmacodeMaxWord =
                (s.pharmacodeMaxWord & ~0x7FFFC0u) | (static_cast<uint32_t>(value) << 6);
        return 0;
    case 247:
        // Touches only the flag, so it can be set before or after the two numbers in the same
        // word.
        setBit(s.pharmacodeMinWord, 0, value);
        return 0;
    case 248:
        setBit(s.pharmacodeMaxWord, 0, value);
        return 0;

    case 300:
        s.operationMode = value;
        return 0;
    case 301:
        s.stopFlag = byte;
        return 0;
    case 302:
        s.agcWindow.left = value;
        return 0;
    case 303:
        s.agcWindow.top = value;
        return 0;
    case 304:
        s.agcWindow.width = value;
        return 0;
    case 305:
        s.agcWindow.height = value;
        return 0;
    case 306:
        s.searchWindow.left = value;
        return 0;
    case 307:
        s.searchWindow.top = value;
        return 0;
    case 308:
        s.searchWindow.width = value;
        return 0;
    case 309:
        s.searchWindow.height = value;
        return 0;
    case 310:
        // timeLimits holds two 16-bit halves. A value below 65536 replaces the lower half and
        // keeps the upper; a larger one replaces both: 70000 is 0x11170, giving 1 above and 0x1170
        // below. Such a large value overwrites an upper half set earlier through 318.
        if (value < 65536)
            s.timeLimits = (s.timeLimits & 0xFFFF0000u) | (static_cast<uint32_t>(value) & 0xFFFFu);
        else
            s.timeLimits = static_cast<uint32_t>(value);
        return 0;
    case 311:
        s.securityLevel = byte;
        return 0;
    case 312:
        s.timeoutFactor = value;
        return 0;
    case 313:
        s.targetTolerance = value;
        return 0;
    case 314:
        s.aimingPoint = static_cast<uint32_t>(value);
        return 0;
    case 315:
        s.edgeThresholdLevel = byte;
        return 0;
    case 316:
        s.dpmCentreWindow = byte;
        return 0;
    case 317:
        // A new quick-pass time starts the stacked locators' retries afresh.
        s.quickPassTime = value;
        // This state belongs to the context, not to the settings, and is reset even when the same
        // time is stored again.
        ctx->stacked.failureCounter = 0;
        std::memset(ctx->stacked.retryWords, 0, sizeof ctx->stacked.retryWords);
        return 0;
    case 318:
        // Only the low 16 bits of the value survive the shift, and the lower half written by 310
        // is kept.
        s.timeLimits = (s.timeLimits & 0xFFFFu) | (static_cast<uint32_t>(value) << 16);
        return 0;
    case 319:
        // The one case that refuses a value with an error; the slot chosen before stays selected.
        if (value < 0 || value > 3)
            return KXD_ERR_VALUE;
        s.indexedSlot = value;
        return 0;
    case 320:
        // Writes the slot last chosen through 319. The slot does not advance, so filling several
        // takes a 319 call before each 320 call. The mask keeps the index within 0 to 3.
        s.indexedValues[s.indexedSlot & 3] = value;
        return 0;

    case 351:
        setDpmBit(s.searchOptions, 2, value);
        return 0;
    case 352:
        setDpmBit(s.searchOptions, 3, value);
        return 0;
    case 354:
        // Properties 354, 372 and 375 share this one field, so the last call wins: switching 354
        // off also drops a method chosen through 372.
        s.preprocessMethod = (value > 0) ? 2 : 0;
        return 0;
    case 359:
        setDpmBit(s.searchOptions, 8, value);
        return 0;
    case 360:
        setDpmBit(s.searchOptions, 9, value);
        return 0;
    case 361:
        setDpmBit(s.searchOptions, 10, value);
        return 0;
    case 362:
        setDpmBit(s.searchOptions, 11, value);
        return 0;
    case 363:
    case 364:
        // These two types are expressed as a filter number instead of a search bit, so a positive
        // value clears the type bits itself. Zero or a negative value resets the filter whatever
        // set it, be it 43, 374 or 602.
        if (value > 0) {
            s.searchOptions &= ~SEARCH_DPM_MASK;
            s.preprocessFilter = (id == 363) ? 7 : 12;
        } else {
            s.preprocessFilter = 0;
        }
        return 0;
    case 365:
        setDpmBit(s.searchOptions, 24, value);
        return 0;
    case 370:
        setDpmBit(s.searchOptions, 14, value);
        return 0;
    case 371:
        setDpmBit(s.searchOptions, 15, value);
        return 0;
    case 372:
        s.preprocessMethod = (value > 0) ? 1 : 0;
        return 0;
    case 374:
        s.preprocessFilter = (value > 0) ? 8 : 0;
        return 0;
    case 375:
        s.preprocessMethod = value;
        return 0;
    case 376:
        // Values outside the range move to the nearer end: 0 becomes 1 and 9 becomes 4.
        s.scanDensity = clampByte(value, 1, 4);
        return 0;

    case 500:
    case 501:
    case 502:
    case 503:
        s.minimumLengths[id - 500] = byte;
        return 0;
    case 507:
        s.image.convolutionType = value;
        return 0;
    case 509:
        s.option509 = byte;
        return 0;
    case 510:
        s.minimumLengths[MINLEN_IATA2OF5] = byte;
        return 0;
    case 511:
        s.minimumLengths[MINLEN_MSI] = byte;
        return 0;
    case 512:
        s.orientationFilter = static_cast<uint32_t>(value);
        return 0;
    case 513:
        s.minimumQuality = byte;
        return 0;
    case 514:
    case 515:
    case 516:
    case 517:
    case 518:
        // Id 516, for example, works on bits 10 and 26. Property 240 writes the same five pairs
        // together, so whichever call comes later decides.
        setTriState(s.checkDigitOptions, 8 + (id - 514), 24 + (id - 514), value);
        return 0;
    case 519:
    case 520:
    case 521:
    case 522:
    case 523:
    case 524:
    case 525:
        s.maximumLengths[id - 519] = byte;
        return 0;
    case 540:
        ctx->tuning.tuning540 = byte;
        return 0;
    case 541:
    case 542:
    case 543:
    case 544:
    case 545:
    case 546:
    case 547:
    case 548:
        // Ids 541 to 548 map to elements 0 to 7. Like 54 and 540, these values go into the
        // context's tuning block and not into DecoderSettings.
        ctx->tuning.tuning[id - 541] = value;
        return 0;

    case 590:
    case 591:
    case 592:
    case 593:
    case 594:
    case 595:
        s.percentages[id - 590] = clampByte(value, 50, 100);
        return 0;
    case 601:
        s.positionedAimId = byte;
        return 0;
    case 602:
        // Filters 5 and 6 belong to this property. Any other value clears the filter only if it is
        // one of those two, so a filter chosen through another id survives switching this one off.
        if (value == 1)
            s.preprocessFilter = 5;
        else if (value == 2)
            s.preprocessFilter = 6;
        else if (s.preprocessFilter == 5 || s.preprocessFilter == 6)
            s.preprocessFilter = 0;
        return 0;
    case 606:
        // Replaces the whole word, including bit 0, which property 607 sets alone. Set 606 first
        // when both are used.
        s.option606 = static_cast<uint32_t>(value);
        return 0;
    case 609:
        s.duplicateDistance = value;
        return 0;
    case 610:
        s.option610 = value;
        return 0;

    case 800:
        s.resultFormatMode = static_cast<uint32_t>(value);
        return 0;
    case 811:
        // Bit 12 (0x1000) is the flag of property 810 and is kept; all other bits give way to the
        // new selector. With the flag on, type 3 gives 0x1009. Property 800, by contrast,
        // overwrites the flag too.
        s.resultFormatMode = (s.resultFormatMode & 0x1000u) | validationSelector(value);
        return 0;
    default:
        return KXD_ERR_UNSUPPORTED;
    }
}

// The function is stored as given and replaces the earlier one for that id; the three slots are
// independent.
extern "C" int KXD_SetCB(int handle, int id, KXD_Callback function) {
    if (cdnrck00(handle) != 0)
        return KXD_ERR_HANDLE;
    KxdCallbacks &cb = kxd_context()->settings.callbacks;
    switch (id) {
    case 10:
        cb.result = function;
        return 0;
    case 11:
        cb.progress = function;
        return 0;
    case 12:
        cb.status = function;
        return 0;
    default:
        return KXD_ERR_UNSUPPORTED;
    }
}

// The entry point that takes any id: the value is pointer-sized so that addresses fit. Pointer ids
// are stored here, callback ids go to KXD_SetCB and the rest to KXD_SetInt. The pointer ids have
// no case in KXD_SetInt, so passing one there directly returns KXD_ERR_UNSUPPORTED.
extern "C" int KXD_Set(int handle, int id, intptr_t value) {
    if (cdnrck00(handle) != 0)
        return KXD_ERR_HANDLE;
    DecoderContext *ctx = kxd_context();
    DecoderSettings &s = ctx->settings;
    // Converted for every id but used only by the buffer cases; for integer ids it is just an
    // unused reinterpretation and is never dereferenced here.
    auto *pointer = reinterpret_cast<uint8_t *>(value);
    switch (id) {
    case 0:
        s.image.pixels = pointer;
        // The image address is handed to the toolbox as well as the settings, so both must be
        // updated together whenever the image changes.
        toolbox_setOriginalImagePointer(ctx, pointer);
        return 0;
    case 5:
        s.image.greyBuffer = pointer;
        return 0;
    case 13:
        s.callbacks.altResult = reinterpret_cast<KXD_AltCallback>(value);
        return 0;
    case 14:
        s.callbacks.altUserWord = value;
        return 0;
    case 50:
        s.image.analysisImage = pointer;
        return 0;
    case 505:
        s.image.decimatedBuffer = pointer;
        return 0;
    case 506:
        s.image.convolutionImage = pointer;
        return 0;
    case 803:
    case 804:
    case 805:
    case 806:
    case 807:
    case 808:
    case 809:
        // Ids 803 to 809 map to elements 0 to 6; the case labels are the only bound on the index.
        s.configStrings[id - 803] = reinterpret_cast<const char *>(value);
        return 0;
    case 812:
        s.uidConfigString = reinterpret_cast<const char *>(value);
        return 0;
    case 10:
    case 11:
    case 12:
        return KXD_SetCB(handle, id, reinterpret_cast<KXD_Callback>(value));
    default:
        // The value is narrowed to 32 bits here. On a 64-bit platform the upper half is dropped,
        // so integer properties must fit int32_t. Unknown ids also end up here and get their error
        // from KXD_SetInt.
        return KXD_SetInt(handle, id, static_cast<int32_t>(value));
    }
}
