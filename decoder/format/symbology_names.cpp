// Symbology names and identifier prefixes of a delivered result: the AIM
// symbology identifier or the code of one of five point-of-sale schemes.
#include <string.h>

#include "format/format_job.h"
#include "frame/settings.h" // symbologyName, symbologyNameEx

namespace {

enum PrefixScheme {
    schemeAim,
    schemeVerifone,
    schemeGilbarco,
    schemeNcr,
    schemeWincnix,
    schemeNcr2
};

// Identifier prefixes by SymbologyMask bit, one column per scheme.
const char *const idPrefixPrimary[32][6] = {
    {"]X", "", "", "", "M", "B3"},       // Trelmark
    {"]d", "", "", "", "R", "B3"},       // DataMatrix
    {"]Q", "P01", "", "", "U", "B3"},    // QRCode
    {"]z", "", "", "", "V", "B3"},       // Aztec
    {"]U", "", "", "", "T", "B3"},       // MaxiCode
    {"]L", "X", "", "", "Q", "B3"},      // PDF417
    {"]L", "", "", "", "S", "B3"},       // MicroPDF
    {"]e", "", "", "", "M", ""},         // CCA
    {"]e", "", "", "", "", ""},          // CCB
    {"]e", "", "", "", "", ""},          // CCC
    {"]A", "B", "", "a", "M", "B1"},     // Code39
    {"]I", "G", "", "b", "I", "B2"},     // I2of5
    {"]F", "C", "", "N", "N", "B3"},     // Codabar
    {"]C", "D", "", "f", "K", "B3"},     // Code128
    {"]G", "", "", "", "L", "B3"},       // Code93
    {"]E", "A", "A", "A", "A0", "A"},    // UPC-A
    {"]E", "E", "E0", "E0", "C", "E0"},  // UPC-E
    {"]E", "F", "F", "F", "A", "F"},     // EAN-13
    {"]E", "FF", "FF", "FF", "B", "FF"}, // EAN-8
    {"]e", "R", "", "r", "E", "B3"},     // DataBar
    {"]e", "R", "", "r", "E", "B3"},     // DataBarStacked
    {"]e", "", "", "", "M", "B3"},       // DataBarLimited
    {"]e", "R", "", "r", "M", "B3"},     // DataBarExpanded
    {"]e", "R", "", "r", "M", "B3"},     // DataBarExpandedStacked
    {"]h", "", "", "", "M", "B3"},       // HanXinCode
    {"]Q", "P01", "", "", "U", "B3"},    // MicroQR
    {"]Q", "P01", "", "", "U", "B3"},    // QRModel1
    {"]X", "", "", "", "M", "B3"},       // GridMatrix
    {"]J", "", "", "", "", ""},          // DotCode
    {"", "", "", "", "", ""},
    {"", "", "", "", "", ""},
    {"", "", "", "", "", ""},
};

// Identifier prefixes by SymbologyMaskEx bit.
const char *const idPrefixExtended[32][6] = {
    {"]H", "", "", "", "M", "B3"},  // Code11
    {"]X", "", "", "a", "M", "B3"}, // Code32
    {"]P", "", "", "", "O", "B3"},  // Plessey
    {"]M", "", "", "", "M", "B3"},  // MSI
    {"]B", "", "", "", "M", "B3"},  // Telepen
    {"]X", "", "", "", "M", "B3"},  // Trioptic
    {"]X", "", "", "", "M", "B3"},  // Pharmacode
    {"]X", "", "", "", "M", "B3"},  // Matrix2of5
    {"]S", "", "", "", "H", "B3"},  // Stright2of5
    {"]T", "", "", "", "M", "B3"},  // Code49
    {"]K", "", "", "", "M", "B3"},  // Code16K
    {"]O", "", "", "", "M", "B3"},  // Codablock
    {"]X", "", "", "", "M", "B3"},  // Postnet
    {"]X", "", "", "", "M", "B3"},  // Planet
    {"]X", "", "", "", "M", "B3"},  // IntelligentMail
    {"]X", "", "", "", "M", "B3"},  // AustraliaPost
    {"]X", "", "", "", "M", "B3"},  // DutchPost
    {"]X", "", "", "", "M", "B3"},  // JapanPost
    {"]X", "", "", "", "M", "B3"},  // RoyalMail
    {"]X", "", "", "", "M", "B3"},  // UPU
    {"]X", "", "", "", "M", "B3"},  // KoreaPost
    {"]X", "", "", "", "M", "B3"},  // HongKong2of5
    {"]X", "", "", "", "M", "B3"},  // NEC2of5
    {"]R", "", "", "", "H", "B3"},  // IATA2of5
    {"]X", "", "", "", "M", "B3"},  // CanadaPost
    {"]X", "", "", "", "M", "B3"},  // BC412
    {"]X", "", "", "", "M", "B3"},  // TLC39
    {"", "", "", "", "", ""},       {"", "", "", "", "", ""}, {"", "", "", "", "", ""},
    {"", "", "", "", "", ""},       {"", "", "", "", "", ""},
};

constexpr uint32_t kCompositeBits = 0x380;
constexpr int kBitUpcA = 15;
constexpr int kBitUpcE = 16;
constexpr int kBitEan13 = 17;
constexpr int kBitEan8 = 18;
constexpr int kBitCode128 = 13;

// Bit number of a single-bit value, -1 for none or several.
int singleBit(uint32_t value) {
    if (value == 0 || (value & (value - 1)) != 0) {
        return -1;
    }
    int n = 0;
    while ((value >> n) != 1) {
        n++;
    }
    return n;
}

// Chooses the table (primary true/false) and the index for the result; -1 when
// the result has no single symbology bit.
int chooseIndex(FormatJob &job, bool &primary) {
    uint32_t value;
    if (job.symbology != 0) {
        primary = true;
        value = job.symbology;
        if ((value & kCompositeBits) != 0) {
            if ((job.transmitOptions & kTxPrefixPos) == 0) {
                value &= kCompositeBits;
                job.aimModifier = '0';
            } else {
                value &= ~kCompositeBits;
            }
        }
    } else {
        primary = false;
        value = job.symbologyEx;
    }
    int index = singleBit(value);
    if (index < 0) {
        return -1;
    }
    if (primary && (job.transmitOptions & kTxPrefixAny) != 0) {
        if (index == kBitUpcE && (job.transmitOptions & kTxUpceAsUpca) != 0) {
            index = kBitUpcA;
        } else if (index == kBitUpcA && (job.transmitOptions & kTxUpcaAsEan13) != 0) {
            index = kBitEan13;
        } else if (index == kBitEan8 && (job.transmitOptions & kTxEan8AsEan13) != 0) {
            index = kBitEan13;
        }
    }
    return index;
}

} // namespace

int cdnrgsJob(FormatJob &job, char *name) {
    bool primary = true;
    int index = chooseIndex(job, primary);
    if (index < 0) {
        return -1;
    }
    const char *text = primary ? symbologyName[index] : symbologyNameEx[index];
    memcpy(name, text, strlen(text) + 1);
    return 0;
}

int cdnrgoJob(FormatJob &job) {
    job.identifierPrefix[0] = '\0';
    job.identifierPrefixLength = 0;
    bool primary = true;
    int index = chooseIndex(job, primary);
    if (index < 0) {
        return -1;
    }
    static const uint32_t order[6] = {kTxPrefixAim, kTxPrefixVerifone, kTxPrefixGilbarco,
                                      kTxPrefixNcr, kTxPrefixWincnix,  kTxPrefixNcr2};
    int scheme = -1;
    for (int i = 0; i < 6; i++) {
        if ((job.transmitOptions & order[i]) != 0) {
            scheme = i;
            break;
        }
    }
    if (scheme < 0) {
        return -2;
    }
    const char *text = primary ? idPrefixPrimary[index][scheme] : idPrefixExtended[index][scheme];
    if (primary && index == kBitCode128 && job.aimModifier == '1') {
        if (scheme == schemeVerifone) {
            text = "K";
        } else if (scheme == schemeNcr) {
            text = "";
        } else if (scheme == schemeWincnix) {
            text = "P";
        }
    }
    size_t length = strlen(text);
    memcpy(job.identifierPrefix, text, length + 1);
    if (scheme == schemeAim && length > 0) {
        job.identifierPrefix[length] = static_cast<char>(job.aimModifier);
        job.identifierPrefix[length + 1] = '\0';
        length = strlen(job.identifierPrefix);
    }
    job.identifierPrefixLength = static_cast<int32_t>(length);
    return 0;
}
