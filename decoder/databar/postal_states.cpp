// Postal bar states: classification from the three scan lines, the order
// in which the symbologies are tried, and the symbologies read directly
// from bar states (Postnet, Planet, Royal Mail 4-state, KIX, Japan Post).
#include <cstring>

#include "databar/postal.h"
#include "databar/postal_result.h"
#include "frame/context.h"

namespace {

// Each bit does double duty: postal_dispatch and the Postnet/Planet decoder test it in
// activeSymbologyMaskEx to see whether the symbology is enabled, and a successful decode reports
// the same bit as symbologyEx.
constexpr uint32_t kPostnetEx = 1u << 12;
constexpr uint32_t kPlanetEx = 1u << 13;
constexpr uint32_t kIntelligentMailEx = 1u << 14;
constexpr uint32_t kAustraliaPostEx = 1u << 15;
constexpr uint32_t kKixEx = 1u << 16;
constexpr uint32_t kJapanPostEx = 1u << 17;
constexpr uint32_t kRoyalMailEx = 1u << 18;
constexpr uint32_t kUpuEx = 1u << 19;
constexpr uint32_t kCanadaPostEx = 1u << 24;

// Option bits from activeSymbologyOptions. The two defaults are opposite: the Royal Mail check
// character is left out of the text unless its bit is set, while the Japan Post one is included
// unless its bit is set.
constexpr uint32_t kKeepRoyalMailCheck = 0x400000u;
constexpr uint32_t kDropJapanPostCheck = 0x4000000u;

void reverseStates(PostalBarStates &s) {
    for (int32_t i = 0, j = s.count - 1; i < j; ++i, --j) {
        const uint8_t t = s.state[i];
        s.state[i] = s.state[j];
        s.state[j] = t;
    }
}

} // namespace

// States are two-bit values: bit 0 means the bar rises (1), bit 1 means it descends (2), 0 is
// neither and 3 is both. Only 1 and 2 change places here, so a second call undoes the first. A
// symbol read upside down needs this swap as well as a reversal of the bar order.
void postal_swapAscDesc(PostalBarStates &s) {
    for (int32_t i = 0; i < s.count; ++i)
        if (s.state[i] == 1 || s.state[i] == 2)
            s.state[i] = static_cast<uint8_t>(3 - s.state[i]);
}

void postal_reverse(PostalBarStates &s) {
    reverseStates(s);
}

// Writes the shared result record. The text needs no terminator because the length is passed in. A
// negative length becomes empty and a long one is cut so that the closing zero still fits in
// r.data; dataLength holds the length after that cut.
void postal_setResult(DecoderContext *ctx, const char *text, int32_t length, uint32_t symbologyEx,
                      char modifier) {
    DecodeResult &r = ctx->result;
    if (length < 0)
        length = 0;
    if (length > RESULT_DATA_SIZE - 1)
        length = RESULT_DATA_SIZE - 1;
    std::memcpy(r.data, text, static_cast<size_t>(length));
    r.data[length] = 0;
    r.dataLength = length;
    // The postal symbologies are identified by symbologyEx alone, so the ordinary symbology field
    // is cleared to remove any earlier value.
    r.symbology = 0;
    r.symbologyEx = symbologyEx;
    r.aimSymbology = 'X';
    r.aimModifier = modifier;
}

// --- Postnet and Planet -------------------------------------------------------

int32_t decodePostnetPlanet(DecoderContext *ctx) {
    // Works in place on the shared states. A success on the second pass leaves them reversed.
    PostalBarStates &s = ctx->postal.states;
    const int32_t n = s.count;
    // Two frame bars plus five bars per digit: 32, 52, 62 and 72 bars give 6, 10, 12 and 14
    // digits, check digit included. The largest count fits text[16].
    if (n != 32 && n != 52 && n != 62 && n != 72)
        return -1;
    // The number of tall bars in the first digit tells the two codes apart: Postnet has two per
    // digit, Planet three. Reversing a group does not change that number, so the choice also holds
    // for a symbol read from its far end.
    int32_t tall = 0;
    for (int32_t i = 1; i <= 5; ++i)
        tall += s.state[i] != 0 ? 1 : 0;
    const uint32_t maskEx = ctx->active.activeSymbologyMaskEx;
    bool planet;
    if (tall == 2 && (maskEx & kPostnetEx))
        planet = false;
    else if (tall == 3 && (maskEx & kPlanetEx))
        planet = true;
    else
        return -1;
    // Indexed by the five bars of a group taken as a binary number, first bar highest; -1 marks a
    // pattern that is no digit.
    static constexpr int8_t kPostnet[32] = {-1, -1, -1, 1,  -1, 2,  3,  -1, -1, 4, 5,
                                            -1, 6,  -1, -1, -1, -1, 7,  8,  -1, 9, -1,
                                            -1, -1, 0,  -1, -1, -1, -1, -1, -1, -1};
    static constexpr int8_t kPlanet[32] = {-1, -1, -1, -1, -1, -1, -1, 0,  -1, -1, -1,
                                           9,  -1, 8,  7,  -1, -1, -1, -1, 6,  -1, 5,
                                           4,  -1, -1, 3,  2,  -1, 1,  -1, -1, -1};
    const int32_t groups = (n - 2) / 5;
    char text[16];
    for (int32_t pass = 0; pass < 2; ++pass) {
        int32_t digits = 0, sum = 0;
        for (int32_t g = 0; g < groups; ++g) {
            int32_t v = 0;
            // Bar 0 is the frame, hence the offset of 1. Tall, tall, short, short, short gives v =
            // 24, which Postnet maps to digit 0.
            for (int32_t k = 0; k < 5; ++k)
                v = 2 * v + (s.state[1 + 5 * g + k] != 0 ? 1 : 0);
            const int32_t d = planet ? kPlanet[v] : kPostnet[v];
            if (d < 0)
                continue;
            text[digits++] = static_cast<char>('0' + d);
            sum += d;
        }
        // The check digit is part of the sum, so a good read totals a multiple of 10. It is also
        // kept in the reported text.
        if (digits == groups && sum % 10 == 0) {
            postal_setResult(ctx, text, digits, planet ? kPlanetEx : kPostnetEx,
                             planet ? 'e' : 't');
            return 0;
        }
        // A group with the wrong number of tall bars is just as wrong when reversed, so a second
        // pass could not help. Only a failed checksum leads to the reversed reading.
        if (digits < groups)
            return -1;
        reverseStates(s);
    }
    return -1;
}

// --- Royal Mail 4-state and KIX -----------------------------------------------

namespace {

// Four states per character, first bar first, for "0"-"9" and "A"-"Z".
constexpr char kRoyalMailPatterns[36][5] = {
    "0033", "0213", "0231", "2013", "2031", "2211", "0123", "0303", "0321", "2103", "2121", "2301",
    "0132", "0312", "0330", "2112", "2130", "2310", "1023", "1203", "1221", "3003", "3021", "3201",
    "1032", "1212", "1230", "3012", "3030", "3210", "1122", "1302", "1320", "3102", "3120", "3300"};

// Finds the character value 0-35 for four bars, or -1 if no pattern fits. With backward set the
// bars are taken last to first; the caller must already have swapped ascenders and descenders, as
// only the order is handled here.
int32_t royalMailValue(const uint8_t *states, bool backward) {
    for (int32_t v = 0; v < 36; ++v) {
        bool match = true;
        for (int32_t k = 0; k < 4 && match; ++k) {
            const uint8_t st = backward ? states[3 - k] : states[k];
            match = st == kRoyalMailPatterns[v][k] - '0';
        }
        if (match)
            return v;
    }
    return -1;
}

char royalMailChar(int32_t v) {
    return static_cast<char>(v < 10 ? '0' + v : 'A' + (v - 10));
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isLetter(char c) {
    return c >= 'A' && c <= 'Z';
}

// A KIX text must be a Dutch postcode with an optional house number and
// extension after an "X".
bool kixTextValid(const char *t, int32_t n) {
    // The first six characters are four digits and two letters, for example 1234AB, and may stand
    // alone.
    if (n < 6)
        return false;
    for (int32_t i = 0; i < 4; ++i)
        if (!isDigit(t[i]))
            return false;
    if (!isLetter(t[4]) || !isLetter(t[5]))
        return false;
    if (n == 6)
        return true;
    // An "X" directly after the postcode means there is no house number. The "X" and what follows
    // may take at most 7 characters.
    if (t[6] == 'X')
        return n - 6 <= 7;
    // With a house number, the "X" may come no later than index 11, leaving at most five
    // characters before it. In 1234AB12XA it is at index 8 and n - i is 2, so the text passes.
    // Without an "X" the whole text is limited to 11 characters.
    for (int32_t i = 7; i < n; ++i)
        if (t[i] == 'X')
            return i <= 11 && n - i <= 7;
    return n <= 11;
}

// Reads the string in its present order. No check character is verified, so the valid patterns and
// the postcode format are all that separate a KIX code from a chance match.
int32_t readKix(DecoderContext *ctx, PostalBarStates &s) {
    const int32_t chars = s.count / 4;
    char text[kPostalMaxBars / 4 + 1];
    for (int32_t c = 0; c < chars; ++c) {
        const int32_t v = royalMailValue(&s.state[4 * c], false);
        if (v < 0)
            return -1;
        text[c] = royalMailChar(v);
    }
    if (!kixTextValid(text, chars))
        return -1;
    postal_setResult(ctx, text, chars, kKixEx, 'd');
    return 0;
}

} // namespace

// Variant 0 reads KIX, which has no start or stop bar and so needs a multiple of four bars; any
// other variant reads Royal Mail, whose two frame bars make the count two more than a multiple of
// four. No bar count suits both. The states may be left changed, and postal_dispatch restores them
// after a failure.
int32_t decodeRoyalMailKix(DecoderContext *ctx, int32_t variant) {
    PostalBarStates &s = ctx->postal.states;
    const int32_t n = s.count;
    if (variant == 0) {
        if (n % 4 != 0 || n / 4 < 6)
            return -1;
        if (readKix(ctx, s) == 0)
            return 0;
        // Nothing in KIX marks the direction, so the symbol is turned by 180 degrees, order and
        // bar ends alike, and read again.
        reverseStates(s);
        postal_swapAscDesc(s);
        return readKix(ctx, s);
    }
    if (n < 6 || (n - 2) % 4 != 0)
        return -1;
    bool backward = false;
    // The start bar is an ascender and the stop bar a full bar. Upside down, the stop bar comes
    // first and the start bar comes last as a descender; the swap turns that 2 into 1, while a
    // last bar that was 1 becomes 2 and is rejected.
    if (s.state[0] == 1 && s.state[n - 1] == 3) {
        backward = false;
    } else if (s.state[0] == 3 && (s.state[n - 1] == 1 || s.state[n - 1] == 2)) {
        postal_swapAscDesc(s);
        if (s.state[n - 1] != 1)
            return -1;
        backward = true;
    } else {
        return -1;
    }
    const int32_t chars = (n - 2) / 4;
    int32_t values[kPostalMaxBars / 4];
    for (int32_t c = 0; c < chars; ++c) {
        const int32_t v = royalMailValue(&s.state[1 + 4 * c], backward);
        if (v < 0)
            return -1;
        // In the backward case the array keeps its order, so characters are met last to first and
        // are stored from the end. From here on values is in reading order, with the check
        // character last.
        values[backward ? chars - 1 - c : c] = v;
    }
    // Check character: sums of the ascender and descender weights of the
    // first three bars of every data character, modulo 6.
    int32_t A = 0, D = 0;
    for (int32_t c = 0; c + 1 < chars; ++c) {
        const char *p = kRoyalMailPatterns[values[c]];
        int32_t a = 0, d = 0;
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t st = p[k] - '0';
            // The three bars weigh 4, 2 and 1, separately for ascenders and descenders. "0" (0033)
            // gives a = 1, d = 1 and "1" (0213) gives a = 1, d = 2.
            a = 2 * a + (st & 1);
            d = 2 * d + ((st >> 1) & 1);
        }
        A += a;
        D += d;
    }
    A %= 6;
    D %= 6;
    // A remainder of 0 counts as 6, which keeps both sums in 1-6 and the check value in 0-35. For
    // the text "01", A = 2 and D = 3, so the check value is 6 * 1 + 2 = 8, the character "8".
    if (A == 0)
        A = 6;
    if (D == 0)
        D = 6;
    if (values[chars - 1] != 6 * (A - 1) + (D - 1))
        return -1;
    const bool keep = (ctx->active.activeSymbologyOptions & kKeepRoyalMailCheck) != 0;
    char text[kPostalMaxBars / 4 + 1];
    const int32_t length = keep ? chars : chars - 1;
    for (int32_t c = 0; c < length; ++c)
        text[c] = royalMailChar(values[c]);
    postal_setResult(ctx, text, length, kRoyalMailEx, 'r');
    return 0;
}

// --- Japan Post ---------------------------------------------------------------

namespace {

// States of the three bars of values 0-18 ("0"-"9", "-", CC1-CC8).
constexpr char kJapanPatterns[19][4] = {"300", "330", "312", "132", "321", "303", "123",
                                        "231", "213", "033", "030", "120", "102", "210",
                                        "012", "201", "021", "003", "333"};

// Reads 21 values of three bars each, after two frame bars. The sum over all 21, check value
// included, must be a multiple of 19. It returns -2 for an unknown pattern and -1 for other
// failures; decodeJapanPost treats both alike.
int32_t readJapanPost(DecoderContext *ctx, const PostalBarStates &s) {
    int32_t values[21];
    int32_t sum = 0;
    for (int32_t c = 0; c < 21; ++c) {
        const uint8_t *b = &s.state[2 + 3 * c];
        int32_t v = -1;
        for (int32_t k = 0; k < 19 && v < 0; ++k)
            if (b[0] == kJapanPatterns[k][0] - '0' && b[1] == kJapanPatterns[k][1] - '0' &&
                b[2] == kJapanPatterns[k][2] - '0')
                v = k;
        if (v < 0)
            return -2;
        values[c] = v;
        sum += v;
    }
    if (sum % 19 != 0)
        return -1;
    char text[24];
    int32_t length = 0;
    bool filler = false;
    for (int32_t c = 0; c < 20; ++c) {
        const int32_t v = values[c];
        if (v <= 10) {
            // Values 14-18 are filler. Once one appears, only filler may follow among the 20 data
            // values.
            if (filler)
                return -1;
            text[length++] = static_cast<char>(v == 10 ? '-' : '0' + v);
        } else if (v <= 13) {
            // CC1-CC3 shift the next digit to a letter.
            if (filler || c + 1 >= 20 || values[c + 1] > 9)
                return -1;
            // Value 12 followed by 3 gives "K" + 3 = "N". Value 13 reaches "Z" with 5, so a
            // following 6-9 is refused below.
            const char letter = static_cast<char>("AKU"[v - 11] + values[c + 1]);
            if (letter > 'Z')
                return -1;
            text[length++] = letter;
            // Skips the digit that was just used up by the letter.
            ++c;
        } else {
            filler = true;
        }
    }
    if (!(ctx->active.activeSymbologyOptions & kDropJapanPostCheck)) {
        const int32_t v = values[20];
        // The check value is a number 0-18, written as "0"-"9", "-" or "A"-"H". With it the text
        // has at most 21 characters, within text[24].
        text[length++] = static_cast<char>(v < 10 ? '0' + v : v == 10 ? '-' : 'A' + (v - 11));
    }
    postal_setResult(ctx, text, length, kJapanPostEx, 'j');
    return 0;
}

} // namespace

int32_t decodeJapanPost(DecoderContext *ctx) {
    PostalBarStates &s = ctx->postal.states;
    // Two frame bars at each end plus 21 values of three bars make 67.
    if (s.count != 67)
        return -1;
    // Descenders beside both outer bars mean the bar ends are upside down. They are put right once
    // here, so the later reversal must not swap them again.
    if (s.state[1] == 2 && s.state[65] == 2)
        postal_swapAscDesc(s);
    if (s.state[0] != 3 || s.state[66] != 3 || s.state[1] == 3 || s.state[65] == 3)
        return -1;
    if (readJapanPost(ctx, s) == 0)
        return 0;
    // The frame looks the same from both ends and gives no direction, so the other order is tried
    // when the first reading fails.
    reverseStates(s);
    return readJapanPost(ctx, s) == 0 ? 0 : -1;
}

// --- Dispatch -------------------------------------------------------------------

int32_t postal_dispatchStates(DecoderContext *ctx, int32_t twoState) {
    return postal_dispatch(ctx, twoState, false);
}

// Tries the enabled symbologies that suit the bar count, in a fixed order, and stops at the first
// success or stop code. It returns the last decoder's code when all fail, or -1 when none was
// tried. The scanned flag matters only to the Australia Post and Canada Post decoders, which
// receive it.
int32_t postal_dispatch(DecoderContext *ctx, int32_t twoState, bool scanned) {
    if (twoState)
        return decodePostnetPlanet(ctx);
    PostalBarStates &s = ctx->postal.states;
    const uint32_t maskEx = ctx->active.activeSymbologyMaskEx;
    const int32_t n = s.count;
    // Each decoder may reverse or swap the string: every attempt starts
    // from the string as it was built.
    PostalBarStates built = s;
    auto restore = [&]() { s = built; };
    int32_t r = -1;
    // A stop code ends the search just as a success does and is passed up to the caller. In both
    // cases the states stay as that decoder left them.
    auto done = [&](int32_t v) { return v == 0 || v == KXD_STOP_CODE; };
    if (n == 67 && (maskEx & kJapanPostEx)) {
        r = decodeJapanPost(ctx);
        if (done(r))
            return r;
        restore();
    }
    // 67 bars is also the Japan Post length and 52 may also be KIX, so a failure here goes on to
    // the later attempts.
    if ((n == 37 || n == 52 || n == 67) && (maskEx & kAustraliaPostEx)) {
        r = postal_australiaPost(ctx, scanned);
        if (done(r))
            return r;
        restore();
        // The second attempt takes the built string with ascenders and descenders exchanged, in
        // the same bar order.
        postal_swapAscDesc(s);
        r = postal_australiaPost(ctx, scanned);
        if (done(r))
            return r;
        restore();
    }
    if (n == 65 && (maskEx & kIntelligentMailEx)) {
        r = decodeIntelligentMail(ctx);
        if (done(r))
            return r;
        restore();
    }
    if ((n == 75 || n == 57) && (maskEx & kUpuEx)) {
        r = decodeUpu(ctx);
        if (done(r))
            return r;
        restore();
    }
    if (n % 2 == 0 && (maskEx & (kKixEx | kRoyalMailEx))) {
        if (maskEx & kKixEx) {
            r = decodeRoyalMailKix(ctx, 0);
            if (done(r))
                return r;
            restore();
        }
        if (maskEx & kRoyalMailEx) {
            r = decodeRoyalMailKix(ctx, 1);
            if (done(r))
                return r;
            restore();
        }
    }
    if (maskEx & kCanadaPostEx) {
        r = postal_canadaPost(ctx, scanned);
        if (done(r))
            return r;
        restore();
    }
    return r;
}

// --- Bar states from the scan lines ---------------------------------------------

namespace {

// The slot's count is used as the index of its last edge, so the number of edges is one more; -1
// means none. The result is clamped to the array size, so loops bounded by it stay inside edges.
int32_t edgeCount(const ProbeEdgeSlot &s) {
    const int32_t e = s.count + 1;
    return e < 0 ? 0 : (e > kSlotMaxEdges ? kSlotMaxEdges : e);
}

} // namespace

int32_t psacdc00(DecoderContext *ctx, int32_t comparison, int32_t base, int32_t mode,
                 int32_t reuse) {
    return postal_decodeStates(ctx, comparison, base, mode, reuse, false);
}

int32_t postal_decodeStates(DecoderContext *ctx, int32_t comparison, int32_t base, int32_t mode,
                            int32_t reuse, bool scanned) {
    PostalState &ps = ctx->postal;
    // Mode 3 or a nonzero reuse skips the building step and ignores comparison and base. The
    // two-state flag comes from the earlier build, since the mode of this call no longer tells it.
    if (mode == 3 || reuse != 0) {
        // Only states built from the lines of this read may be used again.
        if (ps.statesValid == 0)
            return -1;
        return postal_dispatch(ctx, ps.statesTwoState, scanned);
    }
    if (postal_buildStates(ctx, comparison, base, mode) < 0)
        return -1;
    return postal_dispatch(ctx, ps.statesTwoState, scanned);
}

// Turns edge positions into one state per bar. Modes 0 and 1 compare two lines and give short or
// tall (0 or 1); mode 2 takes the bars from slot 0 and adds bit 1 for a hit in slot 1 and bit 2
// for a hit in slot 2. Every failure leaves statesValid at 0, so a later reuse call is refused.
int32_t postal_buildStates(DecoderContext *ctx, int32_t comparison, int32_t base, int32_t mode) {
    PostalState &ps = ctx->postal;
    PostalBarStates &s = ps.states;
    // A new string replaces the states of this read, whatever comes of it.
    ps.statesValid = 0;
    if (mode < 0 || mode > 2 || base < 0 || base > 2 || comparison < 0 || comparison > 2)
        return -1;
    const ProbeEdgeSlot *slots = ctx->toolbox.slots;
    if (mode == 2)
        base = 0;
    const ProbeEdgeSlot &b = slots[base];
    const int32_t E = edgeCount(b);
    if (E < 2)
        return -1;
    // Even edge indices begin a bar and odd ones end it. Both 7 and 8 edges give 4 bars; with 7
    // the last bar has no trailing edge.
    const int32_t bars = (E - 1) / 2 + 1;
    if (bars > kPostalMaxBars)
        return -1;
    // At least 1, since a tolerance of 0 would let no comparison edge match, not even one at the
    // same position.
    const int32_t barWidth = ctx->linear.barModuleEstimate > 0 ? ctx->linear.barModuleEstimate : 1;
    if (mode != 2) {
        const ProbeEdgeSlot &c = slots[comparison];
        const int32_t Ec = edgeCount(c);
        int32_t next = 0;
        for (int32_t k = 0; k < bars; ++k) {
            const int32_t L = b.edges[2 * k];
            // Comparison edges well before this bar belong to nothing.
            while (next < Ec && c.edges[next] <= L - barWidth)
                next += 2;
            uint8_t st = 0;
            if (next < Ec) {
                const int32_t d = c.edges[next] - L;
                // The match is strict and uses up the edge pair. With a bar width of 4 and a bar
                // at 100, an edge at 97 or 103 matches, 96 has been skipped, and 104 is left for
                // the next bar while this one stays short.
                if ((d < 0 ? -d : d) < barWidth) {
                    st = 1;
                    next += 2;
                }
            }
            s.state[k] = st;
        }
    } else {
        // Each outer line keeps its own position, because a bar may reach one line and not the
        // other. The tolerance is this bar's own width rather than the estimate for the whole
        // symbol.
        int32_t next[3] = {0, 0, 0};
        for (int32_t k = 0; k < bars; ++k) {
            const int32_t L = b.edges[2 * k];
            // A last bar without its trailing edge takes the bar width.
            int32_t W = 2 * k + 1 < E ? b.edges[2 * k + 1] - L : barWidth;
            if (W < 0)
                W = -W;
            uint8_t st = 0;
            for (int32_t i = 1; i <= 2; ++i) {
                const ProbeEdgeSlot &c = slots[i];
                const int32_t Ec = edgeCount(c);
                while (next[i] < Ec && c.edges[next[i]] <= L - W)
                    next[i] += 2;
                if (next[i] < Ec) {
                    const int32_t d = c.edges[next[i]] - L;
                    if ((d < 0 ? -d : d) < W) {
                        st = static_cast<uint8_t>(st | i);
                        next[i] += 2;
                    }
                }
            }
            s.state[k] = st;
        }
    }
    // Count and flags are set only after every state is written, so statesValid = 1 always goes
    // with a complete string.
    s.count = bars;
    ps.statesValid = 1;
    ps.statesTwoState = mode != 2 ? 1 : 0;
    return 0;
}
