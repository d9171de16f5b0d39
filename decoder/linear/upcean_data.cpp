// UPC/EAN data: check digits and parity patterns, the text of UPC-A,
// EAN-13, EAN-8 and UPC-E with their conversions, and the add-on reader.
#include <cstdint>

#include "frame/fixmath.h"
#include "frame/context.h"
#include "linear/engine.h"
#include "linear/upcean.h"

namespace {

// The kTx bits are tested against activeTransmitOptions, while kOptUpcaNoSystemZero belongs to
// activeSymbologyOptions, a separate word.
constexpr uint32_t kTxUpceAsUpca = 1u << 1;
constexpr uint32_t kTxUpcaAsEan13 = 1u << 3;
constexpr uint32_t kTxEan8AsEan13 = 1u << 4;
constexpr uint32_t kTxIsbn = 1u << 5;
constexpr uint32_t kTxIssn = 1u << 6;
constexpr uint32_t kTxUpcaNoSystem = 1u << 7;
constexpr uint32_t kTxUpceNoSystem = 1u << 8;
constexpr uint32_t kTxUpcaNoCheck = 1u << 9;
constexpr uint32_t kTxUpceNoCheck = 1u << 10;
constexpr uint32_t kTxEan13NoCheck = 1u << 11;
constexpr uint32_t kTxEan8NoCheck = 1u << 12;
constexpr uint32_t kTxAimStandard = 1u << 18;
constexpr uint32_t kOptUpcaNoSystemZero = 1u << 24;

// The longest text built here has 13 characters; anything past 20 is dropped silently. put uses
// its argument as a table index, so it must get 0 to 9.
struct Text {
    uint8_t bytes[20];
    int32_t length = 0;
    void put(int32_t digit) {
        if (length < 20)
            bytes[length++] = static_cast<uint8_t>(upcDigitChars[digit]);
    }
    void putChar(char c) {
        if (length < 20)
            bytes[length++] = static_cast<uint8_t>(c);
    }
};

void writeResult(DecoderContext *ctx, const Text &t, uint32_t symbology, int32_t modifier) {
    DecodeResult &r = ctx->result;
    for (int32_t i = 0; i < t.length; ++i)
        r.data[i] = t.bytes[i];
    // The terminator sits one past the text, so data must hold length + 1 bytes.
    r.data[t.length] = 0;
    r.dataLength = t.length;
    r.symbology = symbology;
    r.symbologyEx = 0;
    r.aimSymbology = 'E';
    r.aimModifier = modifier;
}

bool validDigits(const int32_t *values, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (values[i] < 0 || values[i] > 9)
            return false;
    return true;
}

// EAN-13 texts beginning "978" become ISBN, "977" ISSN, when asked.
void bookland(Text &t, uint32_t tx) {
    // Twelve characters suffice, because only the nine after the prefix are used and the EAN check
    // digit may be stripped already. With weights 1 to 9, 030640615 sums to 145; 145 % 11 is 2, so
    // the text becomes 0306406152.
    if ((tx & kTxIsbn) != 0 && t.length >= 12 && t.bytes[0] == '9' && t.bytes[1] == '7' &&
        t.bytes[2] == '8') {
        Text out;
        int32_t sum = 0;
        for (int32_t i = 0; i < 9; ++i) {
            const int32_t d = t.bytes[3 + i] - '0';
            sum += (i + 1) * d;
            out.put(d);
        }
        sum %= 11;
        if (sum == 10)
            out.putChar('X');
        else
            out.put(sum);
        t = out;
    } else if ((tx & kTxIssn) != 0 && t.length >= 10 && t.bytes[0] == '9' && t.bytes[1] == '7' &&
               t.bytes[2] == '7') {
        Text out;
        // Weights run from 8 down to 2: 0378595 sums to 160, 160 % 11 is 6, and the check
        // character is 11 - 6 = 5. Remainders 0 and 1 would give 11 and 10, hence their own
        // branches.
        int32_t sum = 0;
        for (int32_t i = 0; i < 7; ++i) {
            const int32_t d = t.bytes[3 + i] - '0';
            sum += (8 - i) * d;
            out.put(d);
        }
        sum %= 11;
        if (sum == 0)
            out.put(0);
        else if (sum == 1)
            out.putChar('X');
        else
            out.put(11 - sum);
        t = out;
    }
}

} // namespace

// count includes the parity pattern stored after the digits, so it is 13 or 9. Returns 1 once the
// result is written; on 0 the result is untouched.
int32_t cducgt00(DecoderContext *ctx, int32_t *values, int32_t *, int32_t count) {
    const int32_t n = count - 1;
    if (values == nullptr || (n != 12 && n != 8) || !validDigits(values, n))
        return 0;
    const int32_t P = values[n];
    const uint32_t mask = ctx->active.activeSymbologyMask;
    const uint32_t tx = ctx->active.activeTransmitOptions;
    const bool aimStd = (tx & kTxAimStandard) != 0;
    int32_t r = 0;
    // The weights start at 3 because the leading EAN-13 digit, with weight 1, is not among the
    // values.
    for (int32_t i = 0; i < n; ++i)
        r += (i % 2 == 0 ? 3 : 1) * values[i];
    r %= 10;

    Text t;
    if (n == 8) {
        if (P != 0xF || r != 0 || (mask & kUpcSymEan8) == 0)
            return 0;
        int32_t digits = 8;
        bool strip = (tx & kTxEan8NoCheck) != 0;
        // Five zeros in front add nothing to the weighted sum, so the check digit stays valid. The
        // EAN-13 option now decides whether it is sent, yet the symbology is still reported as
        // EAN-8.
        if ((tx & kTxEan8AsEan13) != 0) {
            for (int32_t i = 0; i < 5; ++i)
                t.put(0);
            strip = (tx & kTxEan13NoCheck) != 0;
        }
        if (strip)
            --digits;
        for (int32_t i = 0; i < digits; ++i)
            t.put(values[i]);
        writeResult(ctx, t, kUpcSymEan8, aimStd ? '4' : 'D');
        return 1;
    }

    int32_t d = 0;
    if (P == 0x3F) {
        if (r != 0)
            return 0;
    } else {
        // A remainder of 0 would make d 10, which is no digit. Otherwise d tops the sum up to a
        // multiple of 10, so a remainder of 3 gives 7, and the parity pattern must confirm it. The
        // -1 that marks incomplete parity matches no masked entry.
        if (r == 0)
            return 0;
        d = 10 - r;
        if (P != ((~upcEParity[d]) & 0x3F))
            return 0;
    }

    // Which type the symbol is delivered as. A leading 0 is UPC-A only while
    // UPC-A is enabled; otherwise it stays an EAN-13 (when that is enabled).
    const bool ean13On = (mask & kUpcSymEan13) != 0;
    const bool upcaOn = (mask & kUpcSymUpcA) != 0;
    bool asUpca = false;
    bool leadingZero = false; // UPC-A sent with its leading 0 as 13 digits
    if (ean13On) {
        // While EAN-13 is enabled, kTxUpcaAsEan13 sends a leading 0 as a true EAN-13; with UPC-A
        // alone the same 13 digits go out labelled UPC-A.
        asUpca = d == 0 && (tx & kTxUpcaAsEan13) == 0 && upcaOn;
    } else {
        if (!upcaOn || d != 0)
            return 0;
        asUpca = true;
        leadingZero = (tx & kTxUpcaAsEan13) != 0;
    }

    if (asUpca) {
        if (leadingZero) {
            t.put(0);
            const int32_t digits = (tx & kTxEan13NoCheck) != 0 ? 11 : 12;
            for (int32_t i = 0; i < digits; ++i)
                t.put(values[i]);
        } else {
            const bool noSystem =
                (tx & kTxUpcaNoSystem) != 0 ||
                ((ctx->active.activeSymbologyOptions & kOptUpcaNoSystemZero) != 0 &&
                 values[0] == 0);
            const int32_t last = (tx & kTxUpcaNoCheck) != 0 ? 11 : 12;
            for (int32_t i = noSystem ? 1 : 0; i < last; ++i)
                t.put(values[i]);
        }
        writeResult(ctx, t, kUpcSymUpcA, aimStd ? '0' : 'A');
        return 1;
    }
    t.put(d);
    const int32_t digits = (tx & kTxEan13NoCheck) != 0 ? 11 : 12;
    for (int32_t i = 0; i < digits; ++i)
        t.put(values[i]);
    // Must come after the digits are put, since the prefix includes the derived leading digit.
    bookland(t, tx);
    writeResult(ctx, t, kUpcSymEan13, aimStd ? '0' : 'E');
    return 1;
}

// values needs eight entries: the number system, six digits, and room for the check digit at entry
// 7. The symbol has no check character, so the digit is computed from the expanded number and
// proved by the parity pattern.
int32_t buildUpceText(DecoderContext *ctx, int32_t *values, int32_t checkIndex, int32_t parity) {
    if (values == nullptr || checkIndex != 7 || !validDigits(values, 7) || values[0] > 1)
        return 0;
    const int32_t ns = values[0];
    const int32_t *e = values + 1; // six digits
    int32_t a[10];                 // the ten UPC-A digits after the number system
    const int32_t last = e[5];
    // The last digit tells where zeros were left out. After 12345, a 2 expands to 1220000345, a 3
    // to 1230000045, a 4 to 1234000005 and a 5 to 1234500005.
    if (last <= 2) {
        const int32_t x[10] = {e[0], e[1], last, 0, 0, 0, 0, e[2], e[3], e[4]};
        for (int32_t i = 0; i < 10; ++i)
            a[i] = x[i];
    } else if (last == 3) {
        const int32_t x[10] = {e[0], e[1], e[2], 0, 0, 0, 0, 0, e[3], e[4]};
        for (int32_t i = 0; i < 10; ++i)
            a[i] = x[i];
    } else if (last == 4) {
        const int32_t x[10] = {e[0], e[1], e[2], e[3], 0, 0, 0, 0, 0, e[4]};
        for (int32_t i = 0; i < 10; ++i)
            a[i] = x[i];
    } else {
        const int32_t x[10] = {e[0], e[1], e[2], e[3], e[4], 0, 0, 0, 0, last};
        for (int32_t i = 0; i < 10; ++i)
            a[i] = x[i];
    }
    // For system 0 and 1234500005 the sum is 42, so c is 8. The outer % 10 turns a 10 into 0.
    int32_t sum = 3 * ns;
    for (int32_t i = 0; i < 10; ++i)
        sum += (i % 2 == 0 ? 1 : 3) * a[i];
    const int32_t c = (10 - sum % 10) % 10;
    // System 1 inverts the pattern of system 0.
    const int32_t expect = ns == 1 ? (~upcEParity[c]) & 0x3F : upcEParity[c];
    if ((parity & 0x3F) != expect || (parity & ~0x3F) != 0)
        return 0;
    values[checkIndex] = c;

    const uint32_t tx = ctx->active.activeTransmitOptions;
    Text t;
    if ((tx & kTxUpceAsUpca) != 0) {
        int32_t full[12];
        full[0] = ns;
        for (int32_t i = 0; i < 10; ++i)
            full[1 + i] = a[i];
        full[11] = c;
        if ((tx & kTxUpcaAsEan13) != 0) {
            t.put(0);
            const int32_t n = (tx & kTxEan13NoCheck) != 0 ? 11 : 12;
            for (int32_t i = 0; i < n; ++i)
                t.put(full[i]);
        } else {
            const int32_t first = (tx & kTxUpcaNoSystem) != 0 ? 1 : 0;
            const int32_t end = (tx & kTxUpcaNoCheck) != 0 ? 11 : 12;
            for (int32_t i = first; i < end; ++i)
                t.put(full[i]);
        }
    } else {
        if ((tx & kTxUpceNoSystem) == 0)
            t.put(ns);
        for (int32_t i = 0; i < 6; ++i)
            t.put(e[i]);
        if ((tx & kTxUpceNoCheck) == 0)
            t.put(c);
    }
    const int32_t modifier = (tx & kTxAimStandard) != 0 ? '0' : (ns == 0 ? 'B' : 'C');
    writeResult(ctx, t, kUpcSymUpcE, modifier);
    return 1;
}

int32_t cducgt01(DecoderContext *ctx, int32_t *values, int32_t *, int32_t count) {
    if (values == nullptr || count != 7)
        return 0;
    // Entry 7 arrives holding the parity pattern. It is passed by value because buildUpceText
    // overwrites the entry with the check digit.
    return buildUpceText(ctx, values, count, values[count]);
}

// count is the index of the last edge. Guard, digits and separators take 3 + 8 + 2 = 13 elements
// for two digits or 3 + 20 + 8 = 31 for five, so 13 to 30 elements are read as two digits. text
// and length are written only on success, without a terminator.
int32_t upcean_readAddOn(DecoderContext *ctx, const int32_t *edges, const int32_t *, int32_t count,
                         uint8_t *text, int32_t *length, int32_t pass, int32_t securityLevel) {
    if (count < 13)
        return -1;
    const int32_t digits = count < 31 ? 2 : 5;
    const int32_t need = 3 + digits * 4 + (digits - 1) * 2;
    if (count < need)
        return -1;
    int32_t w[48];
    for (int32_t i = 0; i < need; ++i) {
        w[i] = edges[i + 1] - edges[i];
        if (w[i] <= 0)
            return -2;
    }
    const int64_t h = w[0], s = w[1], bar2 = w[2];
    if (!(200 * bar2 > 180 * h && 100 * bar2 < 360 * h) || !withinPercent(s, h, 220))
        return -2;
    const LinearState &lin = ctx->linear;
    if (lin.barModuleEstimate > 0 && !withinPercent(h, lin.barModuleEstimate, 140))
        return -2;
    if (lin.spaceModuleEstimate > 0 && !withinPercent(s, lin.spaceModuleEstimate, 220))
        return -2;
    // Bar and space are summed before comparing, because ink spread adds to one what it takes from
    // the other.
    const int64_t G = h + s;
    const int64_t C1 = w[3] + w[4] + w[5] + w[6];
    int64_t barSum = h, spaceSum = s;
    for (int32_t k = 1; k < digits; ++k) {
        const int32_t sep = 3 + 4 * k + 2 * (k - 1);
        if (!withinPercent(w[sep] + w[sep + 1], G, 160))
            return -3;
        const int32_t ch = sep + 2;
        if (!withinPercent(w[ch] + w[ch + 1] + w[ch + 2] + w[ch + 3], C1, 160))
            return -3;
        spaceSum += w[sep];
        barSum += w[sep + 1];
    }
    // The guard and the digits - 1 separators supply one bar and one space each, which makes
    // exactly digits terms.
    const int32_t barModule = static_cast<int32_t>(barSum / digits);
    const int32_t spaceModule = static_cast<int32_t>(spaceSum / digits);
    ctx->linear.upcBoundaryWidth = w[2];
    ctx->linear.upcBoundaryModules = 2;
    int32_t d[5] = {};
    int32_t bits = 0;
    for (int32_t k = 0; k < digits; ++k) {
        const int32_t at = 3 + 6 * k;
        if (k > 0) {
            if (w[at - 2] > 2 * spaceModule || w[at - 1] > 2 * barModule)
                return -4;
            ctx->linear.upcBoundaryWidth = w[at - 1];
            ctx->linear.upcBoundaryModules = 1;
        }
        int32_t parity = -1;
        d[k] = decodeUpcChar(ctx, edges + at, w + at, UpcSetLG, &parity, barModule, spaceModule, 1,
                             securityLevel, pass, 0);
        if (d[k] < 0)
            return -4;
        bits = bits << 1 | parity;
    }
    if (digits == 2) {
        // For 53 the remainder is 1, so bits must be 2: first digit odd, second even.
        if ((10 * d[0] + d[1]) % 4 + bits != 3)
            return -5;
    } else {
        // 51299 gives 16 * 3 + 10 * 9 = 138, so c is 8 and the parities must match entry 8.
        const int32_t c = ((d[0] + d[2] + d[4]) * 3 + (d[1] + d[3]) * 9) % 10;
        if (upcEParity[c] != bits)
            return -5;
    }
    for (int32_t k = 0; k < digits; ++k)
        text[k] = static_cast<uint8_t>(upcDigitChars[d[k]]);
    *length = digits;
    return 0;
}

int32_t decodeAddOnLine(DecoderContext *ctx, uint8_t *text, int32_t *length, int32_t buffer,
                        int32_t securityLevel) {
    if (buffer < 0 || buffer > 1)
        return -1;
    const ProbeEdgeSlot &sl = ctx->toolbox.slots[buffer];
    // The clamp keeps edges[count] inside the slot.
    const int32_t count = sl.count < kSlotMaxEdges ? sl.count : kSlotMaxEdges - 1;
    return upcean_readAddOn(ctx, sl.edges, sl.widths, count, text, length, buffer, securityLevel);
}
