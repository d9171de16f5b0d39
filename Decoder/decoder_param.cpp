// The decoder module's settings: the hub (decode-task settings and
// everything else handed on), the adapter's own copies, the library's
// properties, the output template built from prefix, suffix and case, the
// configuration strings of the formatting stage and the AIM override of
// the point-of-sale class. Library properties are named by number here:
// the settings' own index names share their spelling with the library's
// property names (see decoder_vzInternal.h).
#include <cstdio>
#include <cstring>

#include "Decoder/decodeNeighbours_pending.h"
#include "hal/camera.h"
#include "Decoder/decoderParams.h"
#include "Decoder/decoder_vzInternal.h"
#include "Norvane/agc/agcMode.h"
#include "Norvane/configMgr/configMgr.h"
#include "Norvane/event/event.h"
#include "Norvane/log/log.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"

// Routes each numbered setting to the place that keeps it. decoder_setParam and decoder_getParam
// first offer an index to hubSet and hubGet, which work on decode_settings; what those decline
// goes to the decoderVZ_ pair, which uses a property table, the polarity list or a switch over vz
// and the string slots. Strings reach the library through vz_handString, which queues a private
// copy for vz_flushStrings to deliver. Prefix, suffix and case are merged into one template for
// property 804. While the AIM override is active, changes to the three settings it forces are
// parked until decoder_unsetAimId.
DecodeSettings decode_settings;
// The adapter's own settings, including the AIM override's state: aimSet, the three saved values,
// and the three new values, where a negative number means that nothing was parked.
VzSettings vz;

namespace {

// The library's result code that libraryResult, setGroup and setFormatOptions turn into
// ERR_NOTSUPP.
constexpr int kxdUnsupported = 902;

// Indexes that are one library property each.
struct Mapped {
    int16_t index;
    int16_t property;
};
// The order of the entries does not matter, but an index listed twice would keep its last
// property. Two indexes may share one property: CODAenable and CODFenable both write 151, so
// setting one changes what the other reads back.
constexpr Mapped mappedList[] = {
    {decoderParam_setTimeoutFactor, 312},
    {decoderParam_setGiveUpTime, 310},
    {decoderParam_setLocateTime, 318},
    {decoderParam_ensureROI, 350},
    {decoderParam_roiLeft, 306},
    {decoderParam_roiTop, 307},
    {decoderParam_roiWidth, 308},
    {decoderParam_roiHeight, 309},
    {decoderParam_lowContrast, 355},
    {decoderParam_zoomROI, 363},
    {decoderParam_enhanceContrast, 364},
    {decoderParam_noKX6600Speedup, 367},
    {decoderParam_preprocessFilter, 43},
    {decoderParam_cellImage, 353},
    {decoderParam_securityLevel, 311},
    {decoderParam_agcDesiredLight, 30},
    {decoderParam_highResSingleLens, 372},
    {decoderParam_DPMbasicEtch, 351},
    {decoderParam_DPMbasicDots, 352},
    {decoderParam_DPMdotPeenDL, 359},
    {decoderParam_DPMdotPeenLD, 360},
    {decoderParam_DPMlaserChem, 361},
    {decoderParam_DPMdotPeen2LD, 362},
    {decoderParam_DPMbasicInkjet, 370},
    {decoderParam_DPMbasicHandheld, 371},
    {decoderParam_DPMsmallMirrored, 365},
    {decoderParam_AUPOenable, 157},
    {decoderParam_AZTCenable, 103},
    {decoderParam_B412enable, 165},
    {decoderParam_C128enable, 110},
    {decoderParam_CAPOenable, 164},
    {decoderParam_CBARenable, 114},
    {decoderParam_CO11enable, 140},
    {decoderParam_CO32enable, 141},
    {decoderParam_CO39enable, 111},
    {decoderParam_CO49enable, 149},
    {decoderParam_CO93enable, 112},
    {decoderParam_CODAenable, 151},
    {decoderParam_CODFenable, 151},
    {decoderParam_DATMenable, 101},
    {decoderParam_DTCOenable, 133},
    {decoderParam_GDMXenable, 130},
    {decoderParam_TRMKenable, 100},
    {decoderParam_GS1Denable, 119},
    {decoderParam_GS1Dstacked, 120},
    {decoderParam_GS1Dexpanded, 122},
    {decoderParam_GS1DExpandedStack, 123},
    {decoderParam_GS1Dlimited, 121},
    {decoderParam_H2O5enable, 152},
    {decoderParam_HAXNenable, 127},
    {decoderParam_I2O5enable, 113},
    {decoderParam_A2O5enable, 163},
    {decoderParam_JAPOenable, 159},
    {decoderParam_KIX0enable, 158},
    {decoderParam_KOPOenable, 161},
    {decoderParam_M2O5enable, 147},
    {decoderParam_MAXCenable, 104},
    {decoderParam_MSIPenable, 143},
    {decoderParam_MSIPenablePLE, 142},
    {decoderParam_N2O5enable, 162},
    {decoderParam_P417enable, 105},
    {decoderParam_P417MicroPDF417, 106},
    {decoderParam_PHCOenable, 146},
    {decoderParam_QRCOenable, 102},
    {decoderParam_QRCOMicroQR, 128},
    {decoderParam_QRCOMode1QR, 129},
    {decoderParam_QRCOcustomQR, 131},
    {decoderParam_S2O5enable, 148},
    {decoderParam_TELPenable, 144},
    {decoderParam_TRIOenable, 145},
    {decoderParam_UKROenable, 160},
    {decoderParam_UPUIenable, 156},
    {decoderParam_USIMenable, 155},
    {decoderParam_USPLenable, 154},
    {decoderParam_USPOenable, 153},
    {decoderParam_AUPOstripCheck, 273},
    {decoderParam_AZTCmirror, 219},
    {decoderParam_AZTCultraSmall, 678},
    {decoderParam_B412revDec, 271},
    {decoderParam_C128minimumLength, 502},
    {decoderParam_C128enhanceMethod2, 674},
    {decoderParam_CBARchecksum, 202},
    {decoderParam_CBARstartStopChar, 260},
    {decoderParam_CBARminimumLength, 501},
    {decoderParam_CO11checksum, 239},
    {decoderParam_CO11stripCheck, 249},
    {decoderParam_CO39ExtendedASCII, 203},
    {decoderParam_CO39checksum, 200},
    {decoderParam_CO39Startstop, 261},
    {decoderParam_CO39minimumLength, 500},
    {decoderParam_CO93minimumLength, 503},
    {decoderParam_DATMmirror, 217},
    {decoderParam_DATMrectangle, 205},
    {decoderParam_DATMrectExtend, 225},
    {decoderParam_DATMfocusQuality, 263},
    {decoderParam_DATMhighDensity, 683},
    {decoderParam_DTCOmirror, 223},
    {decoderParam_GDMXmirror, 222},
    {decoderParam_TRMKmirror, 220},
    {decoderParam_I2O5checksum, 201},
    {decoderParam_I2O5lengths, 204},
    {decoderParam_A2O5checksum, 515},
    {decoderParam_A2O5minimumLength, 510},
    {decoderParam_MSIPchecksum, 241},
    {decoderParam_MSIPstripCheck, 242},
    {decoderParam_MSIPminimumLength, 511},
    {decoderParam_N2O5checksum, 240},
    {decoderParam_PHCOColorBars, 248},
    {decoderParam_PHCOBarCountMin, 243},
    {decoderParam_PHCOBarCountMax, 244},
    {decoderParam_PHCOMinValue, 245},
    {decoderParam_PHCOMaxValue, 246},
    {decoderParam_PHCOreverse, 247},
    {decoderParam_QRCOmirror, 218},
    {decoderParam_QRCOultraSmall, 680},
    {decoderParam_QRCOhighDensity, 684},
    {decoderParam_S2O5checksum, 514},
    {decoderParam_TELPOutputASCII, 269},
    {decoderParam_TRIOreverse, 267},
    {decoderParam_TRIOStartstop, 262},
    {decoderParam_UKROcheckChar, 272},
    {decoderParam_UPC0UPCEtoUPCA, 207},
    {decoderParam_UPC0SupplimEnable, 206},
    {decoderParam_UPC0ExpandEAN8to13, 251},
    {decoderParam_UPC0ExpandEANAto13, 250},
    {decoderParam_UPC0BooklandEAN13toISBN, 252},
    {decoderParam_UPC0BooklandEAN13toISSN, 253},
    {decoderParam_UPC0UPCAStripCheck, 256},
    {decoderParam_UPC0UPCAStripNumberSys, 254},
    {decoderParam_UPC0UPCAStripNumberSys0, 295},
    {decoderParam_UPC0UPCEStripCheck, 257},
    {decoderParam_UPC0UPCEStripNumberSys, 255},
    {decoderParam_UPC0UPC13StripCheck, 258},
    {decoderParam_UPC0UPC8StripCheck, 259},
    {decoderParam_UPC0sendAIMmodifier, 270},
    {decoderParam_Verifone, 274},
    {decoderParam_gilbarco, 275},
    {decoderParam_ncr, 276},
    {decoderParam_wincnix, 277},
    {decoderParam_ncr2, 600},
};

// Marks an index without a one-to-one property. Zero could not be told apart from a
// value-initialised entry, so makeTable writes this marker into every slot before it fills in the
// mapped ones.
constexpr int16_t noProperty = -1;
struct PropertyTable {
    int16_t of[decoderParam_numParams];
};
// Turns the pair list into an array indexed by setting, so that a lookup is one array access. It
// runs at compile time through propertyOf, where an index outside the array would stop the build
// instead of writing out of bounds.
constexpr PropertyTable makeTable() {
    PropertyTable t{};
    for (int16_t &p : t.of)
        p = noProperty;
    for (const Mapped &m : mappedList)
        t.of[m.index] = m.property;
    return t;
}
constexpr PropertyTable propertyOf = makeTable();

// Polarity settings: index and property.
constexpr Mapped polarities[] = {
    {decoderParam_AZTCpolarity, 211}, {decoderParam_DATMpolarity, 209},
    {decoderParam_DTCOpolarity, 215}, {decoderParam_GDMXpolarity, 214},
    {decoderParam_QRCOpolarity, 210},
};
// The composite and UPC groups are written as a whole by setGroup. Their order matters when
// reading: the getter reports the last property it could read, normally 109 for composites and 116
// for UPC.
constexpr int compositeProperties[] = {107, 108, 109};
constexpr int upcProperties[] = {115, 117, 118, 116};

// Equal to the template built for case 0 without prefix and suffix. A DL-parse string with exactly
// this text counts as no user string in setupFormatDataConfig and setFormatOptions.
constexpr const char defaultTemplate[] = "000000000000!,,";
// Indexed by dataFormat, so the row order is the meaning of the formatCase values 0 to 3. Each row
// is twelve characters and a terminator; the buffer sizes in setupFormatDataConfig and
// giveDefaultTemplate count on that length.
constexpr const char caseHeaders[4][13] = {"000000000000", "020000000000", "030000000000",
                                           "010000000000"};

// ---- strings ----------------------------------------------------------------------

// Adapter copies (null: none).
char *decodePrefix, *decodeSuffix, *decodePrefix_int, *decodeSuffix_int;
// formatDataConfig is the adapter's copy of the template last given to 804, whether built or
// supplied; dataFormatString is the user's own template and, while set, keeps the built one from
// being made.
char *formatDataConfig, *dataFormatString;
// The parse strings of 803, 805, 806, 807, 808, 809 in that order.
char *parseStrings[6];
// Must stay parallel to parseStrings. Property 804 is left out because the output template belongs
// to formatDataConfig.
constexpr int parseProperty[6] = {803, 805, 806, 807, 808, 809};
uint32_t dataFormat = normalFormat;
// Besides being reported back, this chooses which parse string decoderParam_configDLparse writes
// to.
uint32_t formatOptions = 0;
// One buffer shared by the text answers of hubGet. The pointer handed out stays valid, but the
// next text query overwrites what it shows.
char lastReadText[80];

// What the library holds of 803 to 809, and what waits to be handed over.
struct LibraryString {
    // held is the copy whose pointer the library was last given and must outlive that use; waiting
    // is the next one. pending is a separate flag because a null waiting is a real request, namely
    // to take the string away from the library.
    char *held;
    char *waiting;
    bool pending;
};
// Slot i belongs to property 803 + i, so 804 is slot 1.
LibraryString libraryStrings[7];

// The caller owns the copy and releases it with freeWrap. Null means out of memory; text itself
// must not be null.
char *copyText(const char *text) {
    size_t n = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(mallocWrap(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

void freeText(char **slot) {
    freeWrap(*slot);
    *slot = nullptr;
}

// The outcome of a string set: what the slot now holds was changed
// (replaced, cleared or the default asked for).
enum StringSet { setUnchanged, setNewText, setCleared, setDefault, setNoMemory };

// Interprets a string setting's value: configMgr_noValue asks for the default, 0 clears, and
// anything else is a pointer to text that is copied. The first two both leave the slot null and
// differ just in the outcome reported.
StringSet setString(char **slot, intptr_t value) {
    if (uintptr_t(value) == configMgr_noValue) {
        freeText(slot);
        return setDefault;
    }
    if (value == 0) {
        freeText(slot);
        return setCleared;
    }
    const char *text = reinterpret_cast<const char *>(value);
    // A getter hands out the slot's own pointer, so a caller may pass it straight back. Nothing
    // has to be copied or handed to the library then.
    if (text == *slot)
        return setUnchanged;
    // The copy is made before the old text is freed, so running out of memory leaves the previous
    // setting in place.
    char *copy = copyText(text);
    if (!copy)
        return setNoMemory;
    freeWrap(*slot);
    *slot = copy;
    return setNewText;
}

// The reverse of setString for an empty slot: a null slot reads as configMgr_noValue, and writing
// that value back leaves the slot null. Otherwise the result is the slot's own pointer, good until
// the slot is next changed.
intptr_t stringValue(const char *slot) {
    return slot ? reinterpret_cast<intptr_t>(slot) : intptr_t(configMgr_noValue);
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool isAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Template text of a prefix or suffix: the data placeholder "!,," and
// "/hh" escapes as they stand, letters and digits copied, every other byte
// as '/' and two upper-case hexadecimal digits. With a null `out` only the
// length is counted.
size_t convertTemplate(const char *text, char *out) {
    static const char digits[] = "0123456789ABCDEF";
    size_t n = 0;
    for (size_t i = 0; text[i];) {
        // Neither test reads past the end: strncmp stops at the terminator, and the terminator is
        // no hexadecimal digit, so the second digit is looked at just when the first one exists.
        if (std::strncmp(text + i, "!,,", 3) == 0 ||
            (text[i] == '/' && isHex(text[i + 1]) && isHex(text[i + 2]))) {
            if (out)
                std::memcpy(out + n, text + i, 3);
            n += 3;
            i += 3;
        } else if (isAlnum(text[i])) {
            if (out)
                out[n] = text[i];
            ++n;
            ++i;
        } else {
            // The unsigned conversion keeps bytes from 0x80 up from giving a negative index into
            // digits.
            auto c = uint8_t(text[i]);
            if (out) {
                out[n] = '/';
                out[n + 1] = digits[c >> 4];
                out[n + 2] = digits[c & 15];
            }
            n += 3;
            ++i;
        }
    }
    if (out)
        out[n] = 0;
    return n;
}

// A converted copy into *slot (null text: none). false when out of memory.
bool convertInto(char **slot, const char *text) {
    // The old conversion goes first, so after a failed allocation the slot is null and not stale.
    freeText(slot);
    if (!text)
        return true;
    // The measuring pass gives the exact size; the extra byte is for the terminator written by the
    // second pass.
    auto *out = static_cast<char *>(mallocWrap(convertTemplate(text, nullptr) + 1));
    if (!out)
        return false;
    convertTemplate(text, out);
    *slot = out;
    return true;
}

// Builds the format-data template from case, prefix and suffix and hands
// it to the library (property 804), unless a DL-parse string other than
// the default or a user template takes its place.
int setupFormatDataConfig() {
    const char *dl = parseStrings[0];
    // While one of these strings is in force, a new prefix, suffix or case is stored but not sent.
    // Clearing the user template calls this function again and so brings the stored values into
    // effect.
    if ((dl && std::strcmp(dl, defaultTemplate) != 0) || dataFormatString)
        return 0;
    if (!convertInto(&decodePrefix_int, decodePrefix) ||
        !convertInto(&decodeSuffix_int, decodeSuffix))
        return ERR_NOMEM;
    size_t p = decodePrefix_int ? std::strlen(decodePrefix_int) : 0;
    size_t s = decodeSuffix_int ? std::strlen(decodeSuffix_int) : 0;
    // The 16 covers the twelve header characters, the three of the placeholder and the terminator.
    // With case 0, prefix A and a carriage return as suffix, p is 1 and s is 3, and the 20 bytes
    // hold 000000000000A!,,/0D exactly.
    auto *text = static_cast<char *>(mallocWrap(p + s + 16));
    if (!text)
        return ERR_NOMEM;
    std::snprintf(text, p + s + 16, "%s%s!,,%s", caseHeaders[dataFormat & 3],
                  decodePrefix_int ? decodePrefix_int : "",
                  decodeSuffix_int ? decodeSuffix_int : "");
    // The previous template can be freed here because vz_handString gave the library a separate
    // copy of it.
    freeWrap(formatDataConfig);
    formatDataConfig = text;
    return vz_handString(804, formatDataConfig);
}

// The default template of a parse string: the current case's header and
// the data placeholder.
bool giveDefaultTemplate(char **slot) {
    // Exactly twelve header characters, three for the placeholder and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%s!,,", caseHeaders[dataFormat & 3]);
    char *copy = copyText(text);
    if (!copy)
        return false;
    freeWrap(*slot);
    *slot = copy;
    return true;
}

// Stores parse string k (0 DL parse, 1 match, 2 GS1, 3 UDI, 4 ISO, 5 ISO
// with 15418) and hands it to its property.
int setParseString(int k, intptr_t value) {
    StringSet r = setString(&parseStrings[k], value);
    if (r == setNoMemory)
        return ERR_NOMEM;
    if (r == setUnchanged)
        return 0;
    // An empty text means the default template and is replaced before the handover; a null slot,
    // from clearing or from asking for the default, is passed on as null and takes the string away
    // from the library.
    if (parseStrings[k] && parseStrings[k][0] == 0 && !giveDefaultTemplate(&parseStrings[k]))
        return ERR_NOMEM;
    return vz_handString(parseProperty[k], parseStrings[k]);
}

// The parse string of a format option (0 for the DL-parse string).
int parseStringOfOption(uint32_t option) {
    uint32_t o = option > 10 ? option - 10 : option;
    return o >= 2 && o <= 6 ? int(o) - 1 : 0;
}

// Without a validation the output template (804: prefix, suffix, case or
// the user's template) is the formatting: the library runs it as its own
// stage (result format mode 0x100).
void runTemplateAlone() {
    int32_t mode = 0;
    // The mode is touched just when its low twelve bits are all clear, so a stage already selected
    // there stays. Bit 0x1000 is carried over: 0x1000 becomes 0x1100, and 0 becomes 0x100.
    if (vz_getProperty(800, &mode) == 0 && (uint32_t(mode) & 0xFFFu) == 0)
        vz_setProperty(800, intptr_t((uint32_t(mode) & 0x1000u) | 0x100u));
}

// Turns one option number into a validation type for 811, a switch for the template in 810 and the
// parse string the validation needs. The option is remembered first, so it is what the getter
// reports even if a later step fails.
int setFormatOptions(uint32_t option) {
    formatOptions = option;
    // Option 11 is just remembered; no string or property changes.
    if (option == 11)
        return 0;
    // Indexed by the option after its tens offset is removed. Option 3 gives type 5 with the
    // template off; option 13 gives the same type with the template on. Options above 20 are
    // treated as 0.
    static const int8_t types[11] = {0, 0, 4, 5, 6, 7, 8, 3, 3, 1, 2};
    bool both = option >= 12 && option <= 20;
    uint32_t o = option > 20 ? 0 : (option > 10 ? option - 10 : option);
    int type = types[o];
    bool templateRuns = both || option == 1;
    int k = parseStringOfOption(option);
    if (type == 0) {
        // No validation: the DL-parse string is dropped, because a string other than the default
        // would keep setupFormatDataConfig from sending its template.
        setParseString(0, 0);
    } else if (k > 0) {
        char **own = &parseStrings[k];
        // The chosen validation has no string of its own yet. A DL-parse string that differs from
        // the default is taken over; otherwise the slot gets the default template, so the library
        // is not left without one.
        if (!*own || (*own)[0] == 0) {
            if (parseStrings[0] && std::strcmp(parseStrings[0], defaultTemplate) != 0) {
                // Ownership moves from slot 0 to this slot without a copy. Slot 0 must be set to
                // null, or both slots would free the same memory later, and 803 is then told that
                // its string is gone.
                freeWrap(*own);
                *own = parseStrings[0];
                parseStrings[0] = nullptr;
                vz_handString(803, nullptr);
            } else if (!giveDefaultTemplate(own)) {
                return ERR_NOMEM;
            }
        }
        vz_handString(parseProperty[k], *own);
    }
    // 810 is on for option 1 and for 12 to 20, where validation and template both run.
    vz_setProperty(810, templateRuns ? 1 : 0);
    if (vz_setProperty(811, type) == kxdUnsupported)
        return ERR_NOTSUPP;
    runTemplateAlone();
    return 0;
}

// Translates the one code callers must recognise as an unsupported setting; zero and other library
// errors pass through as they are.
int libraryResult(int r) {
    return r == kxdUnsupported ? ERR_NOTSUPP : r;
}

// Settings are 32-bit, so the value is cut to int32_t and sign-extended again. A negative number
// therefore reaches the library as the same negative number.
int setMapped(int property, intptr_t value) {
    return libraryResult(vz_setProperty(property, intptr_t(int32_t(value))));
}

// On failure *value is left as the caller had it, which the group getters rely on to keep the last
// value read successfully.
int getMapped(int property, intptr_t *value) {
    int32_t v = 0;
    int r = vz_getProperty(property, &v);
    if (r == 0)
        *value = v;
    return libraryResult(r);
}

// The setting counts 0, 1, 2 where the library uses 1, -1, 0. The unsigned comparison refuses
// negative input together with values above 2.
int setPolarity(int property, intptr_t value) {
    static const int32_t toLibrary[3] = {1, -1, 0};
    uint32_t v = uint32_t(value);
    if (v > 2)
        return ERR_NOTSUPP;
    return setMapped(property, toLibrary[v]);
}

int getPolarity(int property, intptr_t *value) {
    int r = getMapped(property, value);
    if (r == 0) {
        // The inverse of toLibrary in setPolarity, so 1, -1 and 0 read back as 0, 1 and 2. A
        // library value outside these three is passed on unchanged.
        int32_t v = int32_t(*value);
        *value = v == 1 ? 0 : v == -1 ? 1 : v == 0 ? 2 : v;
    }
    return r;
}

// Writes the same value to each property in turn. An unsupported property ends the loop at once,
// and the properties before it keep the new value.
int setGroup(const int *properties, int count, intptr_t value) {
    for (int i = 0; i < count; ++i) {
        int r = vz_setProperty(properties[i], intptr_t(int32_t(value)));
        if (r == kxdUnsupported)
            return ERR_NOTSUPP;
    }
    return 0;
}

const Mapped *polarityOf(int index) {
    for (const Mapped &m : polarities) {
        if (m.index == index)
            return &m;
    }
    return nullptr;
}

// Whether an index has no handling at all: the allow-config settings, the
// custom decodes, and the battery and image-save group.
bool unsupported(int index) {
    switch (index) {
    case decoderParam_allowConfig:
    case decoderParam_customDecodeCorvello:
    case decoderParam_customDecodeQuorvex:
    case decoderParam_GS1DOminiTrunc:
    case decoderParam_DPMallowConfig:
        return true;
    default:
        // A range test on the enumeration: a setting inserted between these two names becomes
        // unsupported too.
        return index >= decoderParam_batteryTest && index <= decoderParam_imageSaveDeleteImages;
    }
}

uint32_t mirrorOrBin(intptr_t value) {
    return uint32_t(value);
}

} // namespace

// Restores the power-on values: both records are cleared and then the defaults other than zero are
// filled in. The string slots and the library's properties are not touched;
// decoder_clearInternalCopies and vz_forgetStrings deal with the strings.
void vz_resetSettings() {
    vz = VzSettings{};
    vz.positionedAimIdentifier = 1;
    vz.horizontalBinning = vz.bidirectionalBinning = 0xFFFFFFFFu;
    vz.decPlusWindowX = 420;
    vz.decPlusWindowY = 320;
    vz.decPlusCornerX = 430;
    vz.decPlusCornerY = 320;
    vz.pickListTargetTolerance = 150;
    // -1 stands for no value parked during the AIM override, since parked values count from 0 up.
    vz.newAimSetting = vz.newPosSetting = vz.newUPCSetting = -1;
    dataFormat = normalFormat;
    formatOptions = 0;
    decode_settings = DecodeSettings{};
    decode_settings.maxDecodes = 1;
    decode_settings.targetTime = 1000;
    decode_settings.targetOnMotionDetected = true;
    decode_settings.continuousDelay = 100;
    decode_settings.quickDecodeDelay = 600;
    decode_settings.preferredFoi = decode_foiBest;
    decode_settings.enableCellphone = cellphoneModeNormal;
    decode_settings.fileDecodeWidth = 1280;
    decode_settings.fileDecodeHeight = 960;
    decode_settings.sensorWidth = 1280;
    decode_settings.sensorHeight = 960;
    decodeNeighbours_testReset();
}

// ---- the library's strings ----------------------------------------------------------

int vz_handString(int property, const char *text) {
    if (property < 803 || property > 809)
        return ERR_INVAL;
    LibraryString &s = libraryStrings[property - 803];
    char *copy = nullptr;
    // Copying comes before any change to the slot, so a failed allocation leaves an earlier
    // waiting string in the queue.
    if (text) {
        copy = copyText(text);
        if (!copy)
            return ERR_NOMEM;
    }
    // A string still waiting has not been given to the library and can be freed. Of two sets
    // before a flush, just the later one is delivered.
    freeWrap(s.waiting);
    s.waiting = copy;
    s.pending = true;
    if (vz_tryLock()) {
        vz_flushStrings();
        vz_unlock();
    }
    return 0;
}

// Must be called with the lock held, as vz_handString does. Going through the slots by number
// means that strings are delivered in property order, not in the order they were set.
void vz_flushStrings() {
    for (int i = 0; i < 7; ++i) {
        LibraryString &s = libraryStrings[i];
        if (!s.pending)
            continue;
        // The library gets its new pointer before the old text is freed, because until this call
        // it may still use held. Swapping these steps would leave it pointing at released memory.
        vz_setProperty(803 + i, reinterpret_cast<intptr_t>(s.waiting));
        freeWrap(s.held);
        s.held = s.waiting;
        s.waiting = nullptr;
        s.pending = false;
    }
}

// Frees the copies without telling the library, so it belongs after the library has gone. While
// the library is still open, decoder_clearInternalCopies is the way to take the strings back.
void vz_forgetStrings() {
    for (LibraryString &s : libraryStrings) {
        freeWrap(s.held);
        freeWrap(s.waiting);
        s = LibraryString{};
    }
}

void decoder_clearInternalCopies() {
    char **copies[] = {&decodePrefix_int, &decodeSuffix_int, &formatDataConfig,
                       &dataFormatString, &decodePrefix,     &decodeSuffix};
    for (char **c : copies)
        freeText(c);
    // The adapter's slots can go before the library is told, because the library was given
    // separate copies kept in libraryStrings. The case and the format option keep their values.
    for (char *&p : parseStrings)
        freeText(&p);
    // The library gets null in place of every string it holds; its own
    // copies go once it has let them go.
    for (int p = 803; p <= 809; ++p)
        vz_handString(p, nullptr);
}

// ---- the AIM override ---------------------------------------------------------------

void decoder_setAimId() {
    int32_t pos = 0, upc = 0;
    vz_getProperty(601, &pos);
    vz_getProperty(270, &upc);
    // The prefix identifier is saved from the adapter's copy, while the other two come from the
    // library and count as 0 if they cannot be read.
    vz.aimSetting = uint32_t(vz.prefixAimIdentifier);
    vz.posSetting = uint32_t(pos);
    vz.upcSetting = uint32_t(upc);
    // The forced state is prefix identifier on, positioned identifier off and UPC modifier on.
    // These go straight to the library; vz.prefixAimIdentifier keeps the user's value.
    vz_setProperty(264, 1);
    vz_setProperty(601, 0);
    vz_setProperty(270, 1);
    vz.aimSet = true;
    // Forgets values parked during an earlier override, which would otherwise win when this one
    // ends.
    vz.newAimSetting = vz.newPosSetting = vz.newUPCSetting = -1;
}

void decoder_unsetAimId() {
    vz.aimSet = false;
    // A value parked during the override wins over the saved one. With a saved 0 and a host that
    // set 1 meanwhile, newAimSetting is 1 and 264 receives 1; with nothing parked it is -1 and 264
    // goes back to 0.
    int32_t aim = vz.newAimSetting >= 0 ? vz.newAimSetting : int32_t(vz.aimSetting);
    int32_t pos = vz.newPosSetting >= 0 ? vz.newPosSetting : int32_t(vz.posSetting);
    int32_t upc = vz.newUPCSetting >= 0 ? vz.newUPCSetting : int32_t(vz.upcSetting);
    vz.prefixAimIdentifier = aim;
    vz_setProperty(264, aim);
    vz.positionedAimIdentifier = uint32_t(pos);
    vz_setProperty(601, pos);
    vz_setProperty(270, upc);
}

// A save while the override is active (CFS, or a setting stored by a host)
// must keep the user's values: the forced ones would become the user's own
// and stay after the point-of-sale class has closed.
int decoder_getStoredParam(int index, intptr_t *value) {
    if (vz.aimSet) {
        // These cases make the same choice between parked and saved value as decoder_unsetAimId,
        // and the two must be changed together.
        switch (index) {
        case decoderParam_sendAimSymbId:
            *value = vz.newAimSetting >= 0 ? vz.newAimSetting : int32_t(vz.aimSetting);
            return 0;
        case decoderParam_positionedAimId:
            *value = vz.newPosSetting >= 0 ? vz.newPosSetting : int32_t(vz.posSetting);
            return 0;
        case decoderParam_UPC0sendAIMmodifier:
            *value = vz.newUPCSetting >= 0 ? vz.newUPCSetting : int32_t(vz.upcSetting);
            return 0;
        default:
            break;
        }
    }
    return decoder_getParam(index, value);
}

// ---- the adapter's pair -------------------------------------------------------------

int decoderVZ_setParam(int index, intptr_t value) {
    // The range check must come first, because index is used directly as a subscript into the
    // property table below.
    if (index < 0 || index >= decoderParam_numParams || unsupported(index))
        return ERR_NOTSUPP;
    auto v = int32_t(value);
    if (propertyOf.of[index] != noProperty) {
        if (index == decoderParam_UPC0sendAIMmodifier) {
            // Held back while the AIM override forces it on.
            if (vz.aimSet) {
                vz.newUPCSetting = v;
                return 0;
            }
        }
        // From here the table has the last word: a case in the switch below for a mapped index
        // would not be reached.
        return setMapped(propertyOf.of[index], v);
    }
    if (const Mapped *m = polarityOf(index))
        return setPolarity(m->property, value);
    switch (index) {
    case decoderParam_stopOnDuplicate:
        vz.stopDecodeOnDuplicateBarcode = v;
        return 0;
    case decoderParam_sendAimSymbId:
        // Under the override the request is parked and reported as done. Outside it, this index
        // and prefixAimId are one setting and share the code below.
        if (vz.aimSet) {
            vz.newAimSetting = v;
            return 0;
        }
        [[fallthrough]];
    case decoderParam_prefixAimId:
        vz.prefixAimIdentifier = v;
        return setMapped(264, v);
    case decoderParam_positionedAimId:
        if (vz.aimSet) {
            vz.newPosSetting = v;
            return 0;
        }
        vz.positionedAimIdentifier = uint32_t(v);
        return setMapped(601, v);
    // Accepted without effect: no property is written and nothing is stored.
    case decoderParam_HAXNpolarity:
    case decoderParam_HAXNmirror:
        return 0;
    case decoderParam_COMPenable:
        return setGroup(compositeProperties, 3, v);
    case decoderParam_UPC0enable:
        return setGroup(upcProperties, 4, v);
    case decoderParam_focusQualEn:
        vz.focusTestEn = uint32_t(v);
        // Spot and cleanliness are remembered by the adapter alone, and 263 keeps the value it
        // had. Off and on are also written to 263, the property that DATMfocusQuality uses as
        // well.
        if (v == focusDecode_spot || v == focusDecode_cleanliness)
            return 0;
        return setMapped(263, v);
    case decoderParam_formatPrefix:
    case decoderParam_formatSuffix: {
        char **slot = index == decoderParam_formatPrefix ? &decodePrefix : &decodeSuffix;
        StringSet r = setString(slot, value);
        if (r == setNoMemory)
            return ERR_NOMEM;
        // Clearing the text also rebuilds the template, so that the library loses the old prefix
        // or suffix.
        return r == setUnchanged ? 0 : setupFormatDataConfig();
    }
    case decoderParam_formatCase:
        // Unsigned, so negative values are refused too. The limit is the number of rows in
        // caseHeaders.
        if (uint32_t(v) > 3)
            return ERR_INVAL;
        dataFormat = uint32_t(v);
        return setupFormatDataConfig();
    case decoderParam_formatOptions:
        return setFormatOptions(uint32_t(v));
    case decoderParam_dataValidationEnable:
    case decoderParam_dataFormattingEnable: {
        // Writing 810 or 811 directly replaces whatever option was chosen before. With the option
        // back at 0, decoderParam_configDLparse addresses the DL-parse string again.
        formatOptions = 0;
        int r = setMapped(index == decoderParam_dataValidationEnable ? 811 : 810, v);
        runTemplateAlone();
        return r;
    }
    case decoderParam_formatData: {
        StringSet r = setString(&dataFormatString, value);
        if (r == setNoMemory)
            return ERR_NOMEM;
        // A user template goes to 804 as it stands, without prefix, suffix, case or escape
        // conversion. It stays in force until this setting is cleared, which falls through to
        // rebuilding the template from those parts.
        if (r == setNewText) {
            char *copy = copyText(dataFormatString);
            if (!copy)
                return ERR_NOMEM;
            freeWrap(formatDataConfig);
            formatDataConfig = copy;
            return vz_handString(804, formatDataConfig);
        }
        return r == setUnchanged ? 0 : setupFormatDataConfig();
    }
    case decoderParam_configDLparse:
        // The target follows the current format option: under option 3 or 13 the text is stored as
        // the GS1 string and handed to 806, not 803. The option therefore has to be set before the
        // string.
        return setParseString(parseStringOfOption(formatOptions), value);
    case decoderParam_configStringMatch:
    case decoderParam_configGS1Parse:
    case decoderParam_configUDIParse:
    case decoderParam_configISOParse:
    case decoderParam_configISO1Parse:
        // The distance from configDLparse is the slot number, so these indexes must stay
        // consecutive and in the order of parseStrings.
        return setParseString(index - decoderParam_configDLparse, value);
    case decoderParam_successAndRaw:
        vz.successAndRaw = v;
        return 0;
    case decoderParam_skipNXMLOnlyFormatting:
        vz.skipNXMLOnlyFormatting = v != 0;
        return 0;
    case decoderParam_mirrorHorizontally:
        // The mirror, binning, window and tolerance settings are just stored in vz here; no
        // library property is written.
        vz.horizontalMirroring = mirrorOrBin(value);
        return 0;
    case decoderParam_mirrorVertically:
        vz.verticalMirroring = mirrorOrBin(value);
        return 0;
    case decoderParam_binnHorizontally:
        vz.horizontalBinning = mirrorOrBin(value);
        return 0;
    case decoderParam_binnBidirectionally:
        vz.bidirectionalBinning = mirrorOrBin(value);
        return 0;
    case decoderParam_decPlusWindowX:
        vz.decPlusWindowX = v;
        return 0;
    case decoderParam_decPlusWindowY:
        vz.decPlusWindowY = v;
        return 0;
    case decoderParam_decPlusCornerX:
        vz.decPlusCornerX = v;
        return 0;
    case decoderParam_decPlusCornerY:
        vz.decPlusCornerY = v;
        return 0;
    case decoderParam_pickListTargetTolerance:
        vz.pickListTargetTolerance = uint32_t(v);
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

// Follows the same order as decoderVZ_setParam: refusal, table, polarity, switch. While the AIM
// override is active it answers the forced values; decoder_getStoredParam is the one that answers
// the user's.
int decoderVZ_getParam(int index, intptr_t *value) {
    if (index < 0 || index >= decoderParam_numParams || unsupported(index))
        return ERR_NOTSUPP;
    if (propertyOf.of[index] != noProperty) {
        if (index == decoderParam_UPC0sendAIMmodifier && vz.aimSet) {
            *value = 1;
            return 0;
        }
        return getMapped(propertyOf.of[index], value);
    }
    if (const Mapped *m = polarityOf(index))
        return getPolarity(m->property, value);
    switch (index) {
    case decoderParam_stopOnDuplicate:
        *value = vz.stopDecodeOnDuplicateBarcode;
        return 0;
    case decoderParam_sendAimSymbId:
        *value = vz.aimSet ? 1 : vz.prefixAimIdentifier;
        return 0;
    case decoderParam_prefixAimId:
        *value = vz.prefixAimIdentifier;
        return 0;
    case decoderParam_positionedAimId: {
        if (vz.aimSet) {
            *value = 0;
            return 0;
        }
        // The library holds the current value, and a successful read refreshes the adapter's copy.
        int r = getMapped(601, value);
        if (r == 0)
            vz.positionedAimIdentifier = uint32_t(*value);
        return r;
    }
    case decoderParam_HAXNpolarity:
    case decoderParam_HAXNmirror:
        return 0;
    case decoderParam_COMPenable: {
        intptr_t v = 0;
        int r = 0;
        // The last composite property decides the result code. The value is the last one read
        // successfully, or 0 if none was.
        for (int p : compositeProperties)
            r = getMapped(p, &v);
        *value = v;
        return r;
    }
    case decoderParam_UPC0enable: {
        intptr_t v = 0;
        int r = 0;
        for (int p : upcProperties)
            r |= getMapped(p, &v);
        *value = v;
        return r;
    }
    // Answered from the adapter, because 263 does not receive the spot and cleanliness modes and
    // could not report them.
    case decoderParam_focusQualEn:
        *value = intptr_t(vz.focusTestEn);
        return 0;
    case decoderParam_formatPrefix:
        *value = stringValue(decodePrefix);
        return 0;
    case decoderParam_formatSuffix:
        *value = stringValue(decodeSuffix);
        return 0;
    case decoderParam_formatCase:
        *value = intptr_t(dataFormat);
        return 0;
    case decoderParam_formatOptions:
        *value = intptr_t(formatOptions);
        return 0;
    case decoderParam_dataValidationEnable:
        return getMapped(811, value);
    case decoderParam_dataFormattingEnable:
        return getMapped(810, value);
    case decoderParam_formatData:
        *value = stringValue(dataFormatString);
        return 0;
    case decoderParam_configDLparse:
    case decoderParam_configStringMatch:
    case decoderParam_configGS1Parse:
    case decoderParam_configUDIParse:
    case decoderParam_configISOParse:
    case decoderParam_configISO1Parse:
        *value = stringValue(parseStrings[index - decoderParam_configDLparse]);
        return 0;
    case decoderParam_successAndRaw:
        *value = vz.successAndRaw;
        return 0;
    case decoderParam_skipNXMLOnlyFormatting:
        *value = vz.skipNXMLOnlyFormatting;
        return 0;
    case decoderParam_mirrorHorizontally:
        *value = intptr_t(vz.horizontalMirroring);
        return 0;
    case decoderParam_mirrorVertically:
        *value = intptr_t(vz.verticalMirroring);
        return 0;
    case decoderParam_binnHorizontally:
        *value = intptr_t(vz.horizontalBinning);
        return 0;
    case decoderParam_binnBidirectionally:
        *value = intptr_t(vz.bidirectionalBinning);
        return 0;
    case decoderParam_decPlusWindowX:
        *value = vz.decPlusWindowX;
        return 0;
    case decoderParam_decPlusWindowY:
        *value = vz.decPlusWindowY;
        return 0;
    case decoderParam_decPlusCornerX:
        *value = vz.decPlusCornerX;
        return 0;
    case decoderParam_decPlusCornerY:
        *value = vz.decPlusCornerY;
        return 0;
    case decoderParam_pickListTargetTolerance:
        *value = intptr_t(vz.pickListTargetTolerance);
        return 0;
    // hubGet refuses the indexes from resultStatus to agcRoiHeight before they get here, so they
    // are read by calling this function directly and not through decoder_getParam.
    case decoderParam_resultStatus:
        return getMapped(420, value);
    case decoderParam_decodeTime:
        return getMapped(411, value);
    case decoderParam_agcLightValue:
        return getMapped(432, value);
    case decoderParam_agcRoiLeft:
    case decoderParam_agcRoiTop:
    case decoderParam_agcRoiWidth:
    case decoderParam_agcRoiHeight:
        // The four window values are consecutive properties from 302, so the four indexes must be
        // consecutive as well: the left edge reads 302 and the height 305.
        return getMapped(302 + (index - decoderParam_agcRoiLeft), value);
    default:
        return ERR_NOTSUPP;
    }
}

// ---- the hub ------------------------------------------------------------------------

namespace {

// Handed by address to configMgr_handleModuleID, which decoder_moduleID calls.
uint32_t moduleID = 0;

// The DPM slice window cut to the sensor.
void clampSlice() {
    DecodeSettings &s = decode_settings;
    // The origin is corrected first because the size limits below are measured from it. A sliceX
    // of 1300 on 1280 pixels becomes 1279, which leaves a width of at most 1.
    if (s.sliceX < 0 || s.sliceX >= s.sensorWidth)
        s.sliceX = s.sliceX < 0 ? 0 : s.sensorWidth - 1;
    if (s.sliceY < 0 || s.sliceY >= s.sensorHeight)
        s.sliceY = s.sliceY < 0 ? 0 : s.sensorHeight - 1;
    if (s.sliceWidth < 0)
        s.sliceWidth = 0;
    if (s.sliceHeight < 0)
        s.sliceHeight = 0;
    if (s.sliceWidth > s.sensorWidth - s.sliceX)
        s.sliceWidth = s.sensorWidth - s.sliceX;
    if (s.sliceHeight > s.sensorHeight - s.sliceY)
        s.sliceHeight = s.sensorHeight - s.sliceY;
}

// Decode-task settings: 1 when the hub answered (result in *r).
bool hubSet(int index, intptr_t value, int *r) {
    DecodeSettings &s = decode_settings;
    auto v = int32_t(value);
    *r = 0;
    switch (index) {
    case decoderParam_enableCellphone:
        s.enableCellphone = uint32_t(v);
        break;
    case decoderParam_decodePerRead:
        // The upper limit is the number of entries in Decoder_Decodes, so a read cannot be asked
        // for more results than one buffer holds.
        if (v < 1 || v > decoder_maxDecodes)
            *r = ERR_INVAL;
        else
            s.maxDecodes = uint32_t(v);
        break;
    case decoderParam_attemptTime:
        // Writes the timeout to all modes, whereas hubGet reports that of the trigger mode. The
        // mode is reset afterwards, as it is for the capture delays.
        decodeMgr_setAttemptTimeoutAll(uint32_t(v));
        *r = decodeMgr_resetDecodeMode();
        break;
    case decoderParam_targetTime:
        s.targetTime = uint32_t(v);
        break;
    case decoderParam_targetOnMotionDetected:
        s.targetOnMotionDetected = v != 0;
        break;
    case decoderParam_enDecimate:
        s.includeDecimate = v != 0;
        break;
    case decoderParam_enMedian:
        s.includeMedian = v != 0;
        break;
    case decoderParam_maxDecodeRate:
        *r = event_post(event_setTestMode, testMode_setDecodeRate, uint32_t(v));
        // event_post may answer with a positive number, which counts as success here; just
        // negative results are passed on as errors.
        if (*r > 0)
            *r = 0;
        break;
    case decoderParam_enableDpmMode:
        s.enableDpmMode = v != 0;
        break;
    case decoderParam_manageDpm:
        s.manageDpm = v != 0;
        break;
    case decoderParam_enableSliceTaking:
        s.enableSliceTaking = v != 0;
        break;
    case decoderParam_dpmRepeatSource:
        s.dpmRepeatSource = v != 0;
        break;
    case decoderParam_sliceX:
        s.sliceX = v;
        clampSlice();
        break;
    case decoderParam_sliceY:
        s.sliceY = v;
        clampSlice();
        break;
    case decoderParam_sliceWidth:
        s.sliceWidth = v;
        clampSlice();
        break;
    case decoderParam_sliceHeight:
        s.sliceHeight = v;
        clampSlice();
        break;
    case decoderParam_enableBrightField:
        s.enableBrightField = v != 0;
        break;
    case decoderParam_enableDarkField:
        s.enableDarkField = v != 0;
        break;
    case decoderParam_enableDirectField:
        s.enableDirectField = v != 0;
        break;
    case decoderParam_dpmMaxAnalysisCaptures:
        s.dpmMaxAnalysisCaptures = uint32_t(v);
        break;
    case decoderParam_dpmMaxFailedAttempts:
        s.dpmMaxFailedAttempts = uint32_t(v);
        break;
    case decoderParam_targetOnTrigger:
        break;
    case decoderParam_useTargetLed:
        // Stored inverted: a setting of 0 gives disableTargetLed 1, and anything else gives 0.
        // hubGet turns it round again.
        s.disableTargetLed = v == 0 ? 1 : 0;
        break;
    case decoderParam_decodeMode:
        *r = decodeMgr_setMode("default", decoder_configToMode(uint32_t(v)));
        decodeMgr_resetDecodeMode();
        break;
    case decoderParam_dumpImages:
        // One switch for the lowest three dump bits together; the other bits keep their state. It
        // reads back as on when at least one of the three is set.
        s.dumpImages = v ? (s.dumpImages | 7u) : (s.dumpImages & ~7u);
        break;
    case decoderParam_triggerDelay:
    case decoderParam_continuousDelay:
    case decoderParam_quickDecodeDelay: {
        // The pointers are in the order of the three indexes from triggerDelay, which must stay
        // consecutive for the subscript below to pick the right one.
        uint32_t *delay[] = {&s.captureDelay, &s.continuousDelay, &s.quickDecodeDelay};
        *delay[index - decoderParam_triggerDelay] = uint32_t(v);
        *r = decodeMgr_resetDecodeMode();
        break;
    }
    case decoderParam_lastReadDetail:
        break;
    case decoderParam_lastReadPosition:
    case decoderParam_lastReadWidth:
    case decoderParam_lastReadHeight:
    case decoderParam_testGetDetails:
        *r = ERR_NOTSUPP;
        break;
    case decoderParam_preferredFoi:
        // With fewer than two camera fields there is nothing to prefer, so the request is replaced
        // by decode_foiBest and still reported as done.
        s.preferredFoi = camera_getNumFields() < 2 ? int32_t(decode_foiBest) : v;
        break;
    case decoderParam_agcLogMode:
        agcMode_setLogMode(uint32_t(v));
        s.agcLogMode = uint32_t(v);
        break;
    case decoderParam_decodeImageFromFileSystem:
        *r = ERR_NOTSUPP;
        break; // handled apart
    case decoderParam_fileDecodeWidth:
        s.fileDecodeWidth = uint32_t(v);
        break;
    case decoderParam_fileDecodeHeight:
        s.fileDecodeHeight = uint32_t(v);
        break;
    default:
        if (index >= decoderParam_dumpDI && index <= decoderParam_dumpDF) {
            // Each dump index owns the bit at its distance from dumpDI. The last one takes a
            // nonzero value as on, while the others look at the lowest bit: a value of 2 switches
            // dumpDF on but another one off.
            uint32_t bit = 1u << (index - decoderParam_dumpDI);
            bool on = index == decoderParam_dumpDF ? v != 0 : (v & 1) != 0;
            s.dumpImages = on ? (s.dumpImages | bit) : (s.dumpImages & ~bit);
            break;
        }
        // These are results, not settings. They are refused here, so a write does not go on to the
        // adapter.
        if (index >= decoderParam_resultStatus && index <= decoderParam_agcRoiHeight) {
            *r = ERR_NOTSUPP;
            break;
        }
        return false;
    }
    return true;
}

// The counterpart of hubSet with the same meaning of the return value: false passes the index to
// decoderVZ_getParam, true ends the search with the outcome in *r.
bool hubGet(int index, intptr_t *value, int *r) {
    DecodeSettings &s = decode_settings;
    *r = 0;
    switch (index) {
    case decoderParam_enableCellphone:
        *value = intptr_t(s.enableCellphone);
        break;
    case decoderParam_decodePerRead:
        *value = intptr_t(s.maxDecodes);
        break;
    case decoderParam_attemptTime:
        *value = intptr_t(decodeMgr_getAttemptTimeout("trigger"));
        break;
    case decoderParam_targetTime:
        *value = intptr_t(s.targetTime);
        break;
    case decoderParam_targetOnMotionDetected:
        *value = s.targetOnMotionDetected;
        break;
    case decoderParam_enDecimate:
        *value = s.includeDecimate;
        break;
    case decoderParam_enMedian:
        *value = s.includeMedian;
        break;
    case decoderParam_maxDecodeRate:
        *value = intptr_t(s.maxDecodeRate);
        break;
    case decoderParam_enableDpmMode:
        *value = s.enableDpmMode;
        break;
    case decoderParam_manageDpm:
        *value = s.manageDpm;
        break;
    case decoderParam_enableSliceTaking:
        *value = s.enableSliceTaking;
        break;
    case decoderParam_dpmRepeatSource:
        *value = s.dpmRepeatSource;
        break;
    case decoderParam_sliceX:
        *value = s.sliceX;
        break;
    case decoderParam_sliceY:
        *value = s.sliceY;
        break;
    case decoderParam_sliceWidth:
        *value = s.sliceWidth;
        break;
    case decoderParam_sliceHeight:
        *value = s.sliceHeight;
        break;
    case decoderParam_enableBrightField:
        *value = s.enableBrightField;
        break;
    case decoderParam_enableDarkField:
        *value = s.enableDarkField;
        break;
    case decoderParam_enableDirectField:
        *value = s.enableDirectField;
        break;
    case decoderParam_dpmMaxAnalysisCaptures:
        *value = intptr_t(s.dpmMaxAnalysisCaptures);
        break;
    case decoderParam_dpmMaxFailedAttempts:
        *value = intptr_t(s.dpmMaxFailedAttempts);
        break;
    case decoderParam_targetOnTrigger:
        break;
    case decoderParam_useTargetLed:
        *value = s.disableTargetLed ? 0 : 1;
        break;
    case decoderParam_decodeMode:
        *value = intptr_t(decoder_modeToConfig(decodeMgr_getMode("default")));
        break;
    case decoderParam_dumpImages:
        *value = (s.dumpImages & 7u) != 0;
        break;
    case decoderParam_triggerDelay:
        *value = intptr_t(s.captureDelay);
        break;
    case decoderParam_continuousDelay:
        *value = intptr_t(s.continuousDelay);
        break;
    case decoderParam_quickDecodeDelay:
        *value = intptr_t(s.quickDecodeDelay);
        break;
    case decoderParam_lastReadDetail:
        // The text is the frame count in decimal, placed in the shared lastReadText buffer.
        std::snprintf(lastReadText, sizeof lastReadText, "%ld", long(s.frameCount));
        *value = reinterpret_cast<intptr_t>(lastReadText);
        break;
    case decoderParam_lastReadPosition: {
        const int32_t(*b)[2] = s.lastReadBounds;
        // Prints the four corners of the last read as x and y pairs. snprintf cuts the text at 79
        // characters, so very long coordinates shorten the answer but do not overrun the buffer.
        std::snprintf(lastReadText, sizeof lastReadText, "(%d, %d)(%d, %d)(%d, %d)(%d, %d)",
                      int(b[0][0]), int(b[0][1]), int(b[1][0]), int(b[1][1]), int(b[2][0]),
                      int(b[2][1]), int(b[3][0]), int(b[3][1]));
        *value = reinterpret_cast<intptr_t>(lastReadText);
        break;
    }
    case decoderParam_lastReadWidth:
        *value = s.lastReadWidth;
        break;
    case decoderParam_lastReadHeight:
        *value = s.lastReadHeight;
        break;
    case decoderParam_testGetDetails: {
        // A null text is shown empty.
        if (int32_t(*value) < 0)
            break;
        char line[256];
        std::snprintf(line, sizeof line, "<PXInt %s/><SXInt %s/><FDInt %s/>",
                      decodePrefix_int ? decodePrefix_int : "",
                      decodeSuffix_int ? decodeSuffix_int : "",
                      formatDataConfig ? formatDataConfig : "");
        log_writeMessage(line);
        lastReadText[0] = 0;
        *value = reinterpret_cast<intptr_t>(lastReadText);
        break;
    }
    case decoderParam_preferredFoi:
        *value = s.preferredFoi;
        break;
    case decoderParam_agcLogMode:
        *value = intptr_t(s.agcLogMode);
        break;
    case decoderParam_decodeImageFromFileSystem:
        *r = ERR_NOTSUPP;
        break;
    case decoderParam_fileDecodeWidth:
        *value = intptr_t(s.fileDecodeWidth);
        break;
    case decoderParam_fileDecodeHeight:
        *value = intptr_t(s.fileDecodeHeight);
        break;
    default:
        if (index >= decoderParam_dumpDI && index <= decoderParam_dumpDF) {
            *value = (s.dumpImages >> (index - decoderParam_dumpDI)) & 1u;
            break;
        }
        if (index >= decoderParam_resultStatus && index <= decoderParam_agcRoiHeight) {
            *r = ERR_NOTSUPP;
            break;
        }
        return false;
    }
    return true;
}

} // namespace

uint32_t decoder_moduleID() {
    return configMgr_handleModuleID(&moduleID);
}

// The result passes through unchanged, here and in decoder_getParamComplete; both are the last
// step of decoder_setParam and decoder_getParam for a request that was not rejected early.
int decoder_setParamComplete(int, intptr_t, int result) {
    return result;
}

int decoder_getParamComplete(int, intptr_t *, int result) {
    return result;
}

int decoder_setParam(int index, intptr_t value) {
    int r = ERR_NOTSUPP;
    if (index == decoderParam_decodeImageFromFileSystem) {
        // While the configuration is being opened, a stored file name is acknowledged without
        // starting a decode.
        if (configMgr_isOpening())
            return decoder_setParamComplete(index, value, 0);
        const char *name = reinterpret_cast<const char *>(value);
        // The two special values are tested before strlen, since neither points to text. The limit
        // is 63 characters, 64 bytes with the terminator that the copy below includes.
        if (value == 0 || uintptr_t(value) == configMgr_noValue || std::strlen(name) > 63)
            return ERR_INVAL;
        std::memcpy(decode_settings.fileNameToDecode, name, std::strlen(name) + 1);
        // The name must be in place before the event is posted, because the event itself carries
        // just a 0 and no name.
        r = event_post(event_setTestMode, testMode_decodeFile, 0);
        return decoder_setParamComplete(index, value, r > 0 ? 0 : r);
    }
    // An index out of range skips both layers and keeps the initial ERR_NOTSUPP. Otherwise the hub
    // is asked first, and the adapter is tried just for what the hub does not know.
    if (index >= 0 && index < decoderParam_numParams && !hubSet(index, value, &r))
        r = decoderVZ_setParam(index, value);
    return decoder_setParamComplete(index, value, r);
}

int decoder_getParam(int index, intptr_t *value) {
    int r = ERR_NOTSUPP;
    // Reads take the same two steps as writes, so a setting is looked up in the layer that stored
    // it.
    if (index >= 0 && index < decoderParam_numParams && !hubGet(index, value, &r))
        r = decoderVZ_getParam(index, value);
    return decoder_getParamComplete(index, value, r);
}
