// The four-state postal symbologies protected by Reed-Solomon symbols over
// GF(64): Australia Post, Canada Post and UPU. Each symbol is three bars
// read as base-4 digits in the published bar values (0 full, 1 ascender,
// 2 descender, 3 tracker).
#include <cstdio>
#include <cstring>

#include "databar/postal.h"
#include "databar/postal_result.h"
#include "frame/context.h"
#include "frame/reedsolomon.h"

namespace {

// Each of these bits goes to postal_setResult as the symbology bit of a finished read;
// kDropAustraliaParity below is instead tested against the active symbology options.
constexpr uint32_t kAustraliaPostEx = 1u << 15;
constexpr uint32_t kUpuEx = 1u << 19;
constexpr uint32_t kCanadaPostEx = 1u << 24;
constexpr uint32_t kDropAustraliaParity = 0x800000u;

// Reader state (0 tracker, 1 ascender, 2 descender, 3 full) to the
// published value and back: trackers and full bars exchange.
inline uint8_t published(uint8_t state) {
    // The exchange is its own inverse, so the one function serves both ways: the Australia Post
    // reader uses it to make its working copy and again to write corrected bars back.
    return state == 0 ? 3 : state == 3 ? 0 : state;
}

// Converts the string in place, so a second call would undo the first. Start and stop tests
// written in reader states have to run before it, and after it the context's states stay in
// published values, also when the read then fails.
void toPublished(PostalBarStates &s) {
    for (int32_t i = 0; i < s.count; ++i)
        s.state[i] = published(s.state[i]);
}

// The first bar is the most significant base-4 digit, giving 0 to 63: bars 1, 2, 3 make 16 + 8 + 3
// = 27. writeSymbol takes the same value apart again: 27 >> 4 is 1, (27 >> 2) & 3 is 2 and 27 & 3
// is 3.
int32_t symbolValue(const uint8_t *bars) {
    return 16 * bars[0] + 4 * bars[1] + bars[2];
}

void writeSymbol(uint8_t *bars, int32_t v) {
    bars[0] = static_cast<uint8_t>((v >> 4) & 3);
    bars[1] = static_cast<uint8_t>((v >> 2) & 3);
    bars[2] = static_cast<uint8_t>(v & 3);
}

// Decodes `count` symbols of three bars from `bars` with `parity` check
// symbols: the number corrected (written back into the bars), or negative.
int32_t correctSymbols(DecoderContext *ctx, uint8_t *bars, int32_t count, int32_t parity) {
    uint8_t cw[64];
    // At least one data symbol must stand beside the check symbols, and a Reed-Solomon code over
    // GF(64) is at most 63 symbols long. The upper limit also keeps the writes inside cw.
    if (count < parity + 1 || count > 63)
        return -1;
    for (int32_t k = 0; k < count; ++k)
        cw[k] = static_cast<uint8_t>(symbolValue(bars + 3 * k));
    // No erasures are passed, so every error has to be located as well as corrected. The bars are
    // rewritten only on a positive count; with zero or a failure they stay as they were read.
    const int32_t r = rsDecodeBinary(ctx, cw, count, parity, nullptr, 0, 1, RS_FIELD_AUSPOST, true);
    if (r > 0)
        for (int32_t k = 0; k < count; ++k)
            writeSymbol(bars + 3 * k, cw[k]);
    return r;
}

// Australia Post customer information, table C, by symbol value.
constexpr char kTableC[65] = "ABC DEF#GHIabcdeJKLfMNOgPQRhijklSTUmVWXnYZ0opqrs123t456u789vwxyz";

} // namespace

// Returns the character's place in the chosen table, or -1 for a bar pattern that is not in it;
// turning the place into text is left to the caller. Table 1 reads two bars, the others three, so
// the caller must have that many left and must step on by the same number.
int32_t decodeApCharacter(const uint8_t *bars, int32_t table) {
    // Letter table: "A"-"Z"; alphanumeric table: "0"-"9", "A"-"Z", space;
    // three published bar values each, as numbers.
    static constexpr int16_t kLetters[26] = {2,   10,  11,  12,  20,  21,  22,  1,   101,
                                             102, 110, 111, 0,   120, 121, 122, 200, 201,
                                             202, 210, 211, 212, 220, 221, 222, 100};
    static constexpr int16_t kAlnum[37] = {
        222, 300, 301, 302, 310, 311, 312, 320, 321, 322, 0,   1,   2,   10,  11,  12,  20,  21, 22,
        100, 101, 102, 110, 111, 112, 120, 121, 122, 200, 201, 202, 210, 211, 212, 220, 221, 3};
    static constexpr int16_t kN[10] = {0, 1, 2, 10, 11, 12, 20, 21, 22, 30};
    if (bars == nullptr)
        return -1;
    // Bars are packed as decimal digits to match the way the tables are written, not as base-4
    // values: bars 1, 2 give 12, the sixth entry, which is digit 5, and 3, 0 give 30, digit 9. A
    // pair such as 0, 3 is in no entry and gives -1.
    if (table == 1) {
        const int32_t v = 10 * bars[0] + bars[1];
        for (int32_t i = 0; i < 10; ++i)
            if (kN[i] == v)
                return i;
        return -1;
    }
    // The same packing over three bars: 1, 0, 2 gives 102, entry 9 of the letter table, which is
    // "J".
    const int32_t v = 100 * bars[0] + 10 * bars[1] + bars[2];
    const int16_t *t = table == 0 ? kLetters : kAlnum;
    const int32_t n = table == 0 ? 26 : 37;
    for (int32_t i = 0; i < n; ++i)
        if (t[i] == v)
            return i;
    return -1;
}

// --- Australia Post -------------------------------------------------------------

int32_t decodeAustraliaPost(DecoderContext *ctx) {
    return postal_australiaPost(ctx, false);
}

int32_t postal_australiaPost(DecoderContext *ctx, bool scanned) {
    PostalBarStates &s = ctx->postal.states;
    const int32_t n = s.count;
    if (n != 37 && n != 52 && n != 67)
        return -1;
    // Start and stop are the same pair, ascender then tracker, so a string in the opposite order
    // shows tracker then ascender at both ends. The empty branch is the string already in order.
    if (s.state[0] == 1 && s.state[1] == 0 && s.state[n - 2] == 1 && s.state[n - 1] == 0) {
    } else if (s.state[0] == 0 && s.state[1] == 1 && s.state[n - 2] == 0 && s.state[n - 1] == 1) {
        postal_reverse(s);
    } else {
        return -1;
    }
    DecodeResult &res = ctx->result;
    // The first round may correct bars and write them back; the second then reads everything
    // afresh from the corrected string and must find nothing left to correct. A string that needed
    // no correction finishes in the first round.
    for (int32_t round = 0; round < 2; ++round) {
        uint8_t pub[kPostalMaxBars];
        for (int32_t i = 0; i < n; ++i)
            pub[i] = published(s.state[i]);
        char text[64];
        int32_t length = 0;
        int32_t digits[10];
        for (int32_t k = 0; k < 10; ++k)
            digits[k] = decodeApCharacter(pub + 2 + 2 * k, 1);
        const int32_t fcc = digits[0] >= 0 && digits[1] >= 0 ? 10 * digits[0] + digits[1] : -1;
        // The delivery point identifier must be digits; the customer
        // information follows only for format control codes 59 and 62.
        bool digitsOk = fcc >= 0;
        for (int32_t k = 2; k < 10; ++k)
            digitsOk = digitsOk && digits[k] >= 0;
        // The customer characters start at bar 22, after two start bars and ten digits of two
        // bars, and must end before the last 14 bars, which are four check symbols and the stop
        // pair. With 52 bars and code 59 they end at 22 + 15 = 37, within 38; code 62 needs 52 and
        // fits only the 67-bar string, whose limit is 53.
        const int32_t customer = fcc == 59 ? 5 : fcc == 62 ? 10 : 0;
        if (22 + 3 * customer > n - 14)
            return -1;
        // Reed-Solomon over the bars between start and stop.
        const int32_t symbols = (n - 4) / 3;
        // The correction works on a copy in published values, and the result is converted back
        // into the reader states because the next round builds its bars from those.
        uint8_t work[kPostalMaxBars];
        std::memcpy(work, pub, static_cast<size_t>(n));
        const int32_t corrected = correctSymbols(ctx, work + 2, symbols, 4);
        if (corrected > 0)
            for (int32_t i = 2; i < 2 + 3 * symbols; ++i)
                s.state[i] = published(work[i]);
        if (corrected < 0 || corrected > (scanned ? 1 : 2))
            return -1;
        if (corrected > 0) {
            if (round == 1)
                return -1;
            res.quality = 100 - 50 * corrected;
            res.auxWord1 = corrected;
            continue;
        }
        // Tested only once the check symbols agree: a misread bar can leave a pair that is no
        // digit, and the correction before this point may still restore it.
        if (!digitsOk)
            return -1;
        for (int32_t k = 0; k < 10; ++k)
            text[length++] = static_cast<char>('0' + digits[k]);
        // "FF,DDDDDDDD"
        std::memmove(text + 3, text + 2, 8);
        // The eight identifier digits have just moved up one place, which frees index 2:
        // "5912345678" becomes "59,12345678", eleven characters.
        text[2] = ',';
        length = 11;
        // No range check is needed on the table: a symbol value is 0 to 63 and the table holds 64
        // characters.
        for (int32_t c = 0; c < customer; ++c)
            text[length++] = kTableC[symbolValue(pub + 22 + 3 * c)];
        // Unless the option drops them, the four check symbols follow as two decimal digits and a
        // space each, so the text then ends in a space. Values stop at 63, so two digits are
        // enough.
        if (!(ctx->active.activeSymbologyOptions & kDropAustraliaParity)) {
            text[length++] = ',';
            for (int32_t p = 0; p < 4; ++p) {
                const int32_t v = symbolValue(pub + n - 14 + 3 * p);
                text[length++] = static_cast<char>('0' + v / 10);
                text[length++] = static_cast<char>('0' + v % 10);
                text[length++] = ' ';
            }
        }
        postal_setResult(ctx, text, length, kAustraliaPostEx, 'a');
        res.quality = 100;
        res.auxWord1 = 0;
        res.auxWord2 = 0;
        return 0;
    }
    return -1;
}

// --- Canada Post ------------------------------------------------------------------

int32_t decodeCanadaPost(DecoderContext *ctx) {
    return postal_canadaPost(ctx, false);
}

int32_t postal_canadaPost(DecoderContext *ctx, bool scanned) {
    PostalBarStates &s = ctx->postal.states;
    const int32_t n = s.count;
    if (n < 10)
        return -1;
    // Both ends carry ascender then tracker. Turned upside down, the order reverses and ascenders
    // become descenders, so both ends show tracker then descender, and undoing it takes the
    // exchange as well as the reversal.
    if (s.state[0] == 1 && s.state[1] == 0) {
        if (!(s.state[n - 2] == 1 && s.state[n - 1] == 0))
            return -1;
    } else if (s.state[0] == 0 && s.state[1] == 2) {
        if (!(s.state[n - 2] == 0 && s.state[n - 1] == 2))
            return -1;
        postal_swapAscDesc(s);
        postal_reverse(s);
    } else {
        return -1;
    }
    toPublished(s);
    const bool numbered = n == 56;
    int32_t r;
    if (numbered) {
        // Six data symbols, the four bars of the number (outside the
        // code) and ten check symbols.
        uint8_t work[48];
        // Bars 2 to 19 and 24 to 53 are joined into 16 adjacent symbols, skipping the number at
        // bars 20 to 23, and are put back in the same two pieces after a correction.
        std::memcpy(work, s.state + 2, 18);
        std::memcpy(work + 18, s.state + 24, 30);
        r = correctSymbols(ctx, work, 16, 10);
        if (r > 0) {
            std::memcpy(s.state + 2, work, 18);
            std::memcpy(s.state + 24, work + 18, 30);
        }
    } else {
        // 34, 49 and 79 bars give 10, 15 and 25 symbols, corrected directly in the string. Other
        // lengths may pass here, but they get no character total below and are refused there.
        r = correctSymbols(ctx, s.state + 2, (n - 4) / 3, 4);
    }
    if (r < 0 || r > (scanned ? (numbered ? 0 : 1) : 2))
        return -1;
    const uint8_t *b = s.state;
    const int32_t first = decodeApCharacter(b + 2, 2);
    if (first < 0 || first > 36)
        return -1;
    // The first character fixes the layout, and with the bar count the length of the text. Each
    // total makes the characters end where the 12 check bars begin: letter first with 34 bars
    // takes 3 + 12 bars for the postal code and 3 for one more character, so it runs from bar 2 to
    // bar 20, which is 34 - 14.
    enum { LetterFirst, DigitFirst, Alnum, Numbered } layout;
    int32_t total = 0;
    if (first >= 10 && first <= 21) { // "A"-"L"
        layout = LetterFirst;
        total = n == 34 ? 7 : n == 49 ? 12 : n == 79 ? 22 : 0;
    } else if (first >= 1 && first <= 9) {
        layout = DigitFirst;
        total = n == 49 ? 12 : n == 79 ? 22 : 0;
    } else if (first >= 22 && first <= 30) { // "M"-"U"
        layout = Alnum;
        total = n == 34 ? 6 : n == 49 ? 11 : n == 79 ? 21 : 0;
    } else if (first >= 31 && first <= 35 && numbered) { // "V"-"Z"
        layout = Numbered;
        total = 10;
    } else {
        return -1;
    }
    if (total == 0)
        return -1;
    static constexpr char kAlnumChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ ";
    char text[32];
    int32_t length = 0;
    text[length++] = kAlnumChars[first];
    int32_t bar = 5;
    // Keeps each character clear of the two stop bars. The three readers below share `bar` and
    // `length` and move them only on success, by two bars for a digit and three for the others.
    auto need = [&](int32_t bars) { return bar + bars <= n - 2; };
    auto letter = [&]() {
        if (!need(3))
            return false;
        const int32_t v = decodeApCharacter(b + bar, 0);
        if (v < 0 || v > 25)
            return false;
        text[length++] = static_cast<char>('A' + v);
        bar += 3;
        return true;
    };
    auto digit = [&]() {
        if (!need(2))
            return false;
        const int32_t v = decodeApCharacter(b + bar, 1);
        if (v < 0)
            return false;
        text[length++] = static_cast<char>('0' + v);
        bar += 2;
        return true;
    };
    auto alnum = [&]() {
        if (!need(3))
            return false;
        const int32_t v = decodeApCharacter(b + bar, 2);
        if (v < 0 || v > 36)
            return false;
        text[length++] = kAlnumChars[v];
        bar += 3;
        return true;
    };
    if (layout == LetterFirst || layout == Numbered) {
        // The postal code alternates letter and digit; in the letter-first
        // layout its first letter is the first character.
        const int32_t codeEnd = layout == LetterFirst ? 6 : 7;
        // In the letter-first layout the first character is already in the text, so five more
        // complete the code, beginning with a digit. In the numbered layout the first character
        // stands before the code, and all six follow, beginning with a letter; this brings `bar`
        // to 20, where the number starts.
        bool wantDigit = layout == LetterFirst;
        while (length < codeEnd) {
            if (!(wantDigit ? digit() : letter()))
                return -1;
            wantDigit = !wantDigit;
        }
        if (layout == Numbered) {
            if (!need(4))
                return -1;
            // Four bars could hold up to 255, but only values up to 225 are accepted: bars 3, 2,
            // 0, 1 give 192 + 32 + 0 + 1 = 225. The number is written as three digits, which
            // completes the total of ten characters.
            const int32_t v = 64 * b[bar] + 16 * b[bar + 1] + 4 * b[bar + 2] + b[bar + 3];
            if (v > 225)
                return -1;
            text[length++] = static_cast<char>('0' + v / 100);
            text[length++] = static_cast<char>('0' + v / 10 % 10);
            text[length++] = static_cast<char>('0' + v % 10);
        }
    } else if (layout == DigitFirst) {
        for (int32_t k = 0; k < 3; ++k)
            if (!digit())
                return -1;
    }
    // Fills up to the total with alphanumeric characters. The numbered layout is already complete
    // here and skips the loop.
    while (length < total) {
        if (uiiytp00(ctx))
            return KXD_STOP;
        if (!alnum())
            return -1;
    }
    if (length < total)
        return -1;
    postal_setResult(ctx, text, total, kCanadaPostEx, 'c');
    // The corrections made count against the quality, as for the other
    // codes, so that a minimum quality can refuse corrected reads; written
    // whatever an earlier attempt on this string left there.
    DecodeResult &res = ctx->result;
    // At most two corrections get this far, so the quality is 100, 50 or 0.
    res.quality = 100 - 50 * r;
    res.auxWord1 = r;
    res.auxWord2 = 0;
    return 0;
}

// --- UPU 4-state ------------------------------------------------------------------

namespace {

// Lays the bars into a full 63-symbol codeword, with zeros in the places that have no bars: data
// in 38 to 50, check symbols from 51 on. The last nine bars are data although they stand after the
// check bars. Returns the correction count, or -1; the bars may have been rewritten even when it
// returns -1.
int32_t upuCorrect(DecoderContext *ctx, PostalBarStates &s) {
    const int32_t n = s.count;
    uint8_t cw[63];
    std::memset(cw, 0, sizeof cw);
    const uint8_t *b = s.state;
    for (int32_t k = 0; k < 10; ++k)
        cw[38 + k] = static_cast<uint8_t>(symbolValue(b + 3 * k));
    for (int32_t k = 0; k < 3; ++k)
        cw[48 + k] = static_cast<uint8_t>(symbolValue(b + n - 9 + 3 * k));
    for (int32_t k = 0; k < 6; ++k)
        cw[51 + k] = static_cast<uint8_t>(symbolValue(b + 30 + 3 * k));
    if (n == 75)
        for (int32_t k = 0; k < 6; ++k)
            cw[57 + k] = static_cast<uint8_t>(symbolValue(b + 48 + 3 * k));
    // These six of the twelve check places are declared erased. decodeUpu counts six corrections
    // for them, so the limit of 8 leaves room for two more.
    static constexpr int32_t kErased[6] = {57, 58, 59, 60, 61, 62};
    const int32_t r = rsDecodeBinary(ctx, cw, 63, 12, kErased, 6, 1, RS_FIELD_AUSPOST, true);
    if (r < 0 || r > 8)
        return -1;
    uint8_t *w = s.state;
    for (int32_t k = 0; k < 10; ++k)
        writeSymbol(w + 3 * k, cw[38 + k]);
    for (int32_t k = 0; k < 3; ++k)
        writeSymbol(w + n - 9 + 3 * k, cw[48 + k]);
    for (int32_t k = 0; k < 6; ++k)
        writeSymbol(w + 30 + 3 * k, cw[51 + k]);
    if (n == 75)
        for (int32_t k = 0; k < 6; ++k)
            writeSymbol(w + 48 + 3 * k, cw[57 + k]);
    // Two symbols must hold fixed values: bars 6 to 8 and the first three of the last nine.
    // decodeUpu never turns them into text, so a codeword that is consistent but differs here is
    // refused at this point only.
    if (cw[40] != 22 || cw[48] != 38)
        return -1;
    return r;
}

void swapPublished(PostalBarStates &s) {
    postal_swapAscDesc(s); // ascender 1 and descender 2 are the same in both
}

// Appends two bits a bar to `v`, which lets a call continue a field whose bars lie in two separate
// places. The longest field joined this way has 15 bars, 30 bits, and fits the 32-bit result.
uint32_t barBits(const uint8_t *b, int32_t from, int32_t to, uint32_t v = 0) {
    for (int32_t i = from; i <= to; ++i)
        v = (v << 2) | b[i];
    return v;
}

} // namespace

int32_t decodeUpu(DecoderContext *ctx) {
    PostalBarStates &s = ctx->postal.states;
    const int32_t n = s.count;
    if (n != 57 && n != 75)
        return -1;
    toPublished(s);
    int32_t corrected;
    auto flip = [&]() {
        postal_reverse(s);
        swapPublished(s);
    };
    // In published values an upright string starts with a full bar and then a descender or a
    // tracker. Upside down that second bar shows as an ascender or a tracker next to the far end,
    // hence 1 or 3 in the second test.
    if (s.state[0] == 0 && (s.state[1] == 2 || s.state[1] == 3)) {
        corrected = upuCorrect(ctx, s);
    } else if (s.state[n - 1] == 0 && (s.state[n - 2] == 1 || s.state[n - 2] == 3)) {
        flip();
        corrected = upuCorrect(ctx, s);
    } else {
        // Neither end shows the direction, so both are tried. The copy is needed because a failed
        // attempt may already have rewritten the bars.
        const PostalBarStates keep = s;
        corrected = upuCorrect(ctx, s);
        if (corrected < 0) {
            s = keep;
            flip();
            corrected = upuCorrect(ctx, s);
        }
    }
    if (corrected < 0)
        return -1;
    if (uiiytp00(ctx))
        return KXD_STOP;
    uint8_t *b = s.state;
    // The accepted openings give 2 for bars 0, 2 and 3 for bars 0, 3; these select the fields read
    // below.
    const int32_t format = 4 * b[0] + b[1];
    // The last nine bars (data) are read in place of bars 30-38.
    std::memmove(b + 30, b + n - 9, 9);
    static constexpr char kAlphabet[] = "ZYXWVUTSRQPONMLKJIHGFEDCBA9876543210";
    char text[32];
    int32_t length = 0;
    text[length++] = 'J';
    text[length++] = '1';
    text[length++] = '8';
    if (format == 2)
        text[length++] = 'C';
    else if (format == 3)
        text[length++] = 'D';
    // Eight bars from two places make one 16-bit number holding three base-40 digits: 1683 is 1 *
    // 1600 + 2 * 40 + 3 and reads "YXW". A 16-bit value can exceed three base-40 digits; its first
    // part is then 40 and is refused with the others past the alphabet.
    const uint32_t v = barBits(b, 9, 12, barBits(b, 2, 5));
    const uint32_t parts[3] = {v / 1600, (v % 1600) / 40, v % 40};
    for (uint32_t p : parts) {
        // Base-40 values past the 36-letter alphabet are not valid.
        if (p >= 36)
            return -1;
        text[length++] = kAlphabet[p];
    }
    const uint32_t hex = barBits(b, 13, 18);
    static constexpr char kHex[] = "0123456789ABCDEF";
    text[length++] = kHex[(hex >> 8) & 15];
    text[length++] = kHex[(hex >> 4) & 15];
    text[length++] = kHex[hex & 15];
    text[length++] = "NLHU"[b[19] & 3];
    if (format == 2) {
        // The fields share one 16-bit number, and the first counts from one: 10749 gives 10749 /
        // 5120 + 1 = 3, then 509 / 160 = 3, then 29 / 6 = 4, written as "03", "03", "04".
        const uint32_t w = barBits(b, 20, 27);
        const uint32_t fields[3] = {w / 5120 + 1, (w % 5120) / 160, (w % 160) / 6};
        for (uint32_t f : fields) {
            text[length++] = static_cast<char>('0' + f / 10 % 10);
            text[length++] = static_cast<char>('0' + f % 10);
        }
        text[length++] = static_cast<char>('0' + w % 6);
        // Seven bars hold 14 bits, at most 16383, so the value always fills exactly the five
        // characters copied. In the other format 15 bars hold 30 bits, at most ten digits, padded
        // with zeros to twelve.
        const uint32_t serial = barBits(b, 34, 38, barBits(b, 28, 29));
        char buf[16];
        std::snprintf(buf, sizeof buf, "%05lu", static_cast<unsigned long>(serial & 0x3FFF));
        std::memcpy(text + length, buf, 5);
        length += 5;
    } else if (format == 3) {
        const uint32_t serial = barBits(b, 34, 38, barBits(b, 20, 29));
        char buf[16];
        std::snprintf(buf, sizeof buf, "%012lu", static_cast<unsigned long>(serial & 0x3FFFFFFF));
        std::memcpy(text + length, buf, 12);
        length += 12;
    }
    text[length++] = "TFDN"[b[33] & 3];
    DecodeResult &res = ctx->result;
    // The six erased places are always charged, even when fewer symbols changed: a count of 6
    // gives quality 100 - 600 / 12 = 50, 7 gives 34 and 8 gives 17. auxWord1 holds only the
    // corrections beyond those six.
    const int32_t c = corrected < 6 ? 6 : corrected;
    res.auxWord2 = 6;
    res.auxWord1 = c - 6;
    res.quality = 100 - (200 * c - 600) / 12;
    postal_setResult(ctx, text, length, kUpuEx, 'u');
    return 0;
}
