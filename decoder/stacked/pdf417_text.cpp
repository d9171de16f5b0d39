// PDF417 high-level decoding: corrected data codewords into the result
// text, through text, byte and numeric compaction with their latches and
// shifts, the macro control block, ECI escapes (plain or in GLI form),
// reader initialisation, the two message envelopes and the Code 128
// emulation codewords.
#include <cstring>

#include "stacked/pdf417.h"

namespace {

constexpr char kGli922[] = "\\922";
constexpr char kGli923[] = "\\923";
constexpr char kGli925[] = "\\925\\";
constexpr char kGli926[] = "\\926\\";
constexpr char kGli927[] = "\\927\\";
constexpr char kGli000[] = "000";
constexpr char kGli928[] = "\\928";
constexpr char kMacroBlock[] = "\\MI";
constexpr char kMacroOptional[] = "\\MO";
constexpr char kMacroFileId[] = "\\MF";
constexpr char kMacroTerminator[] = "\\MZ";
constexpr char kMacroEnd[] = "\\MY";
// The literal is split because a hex escape takes in every hex digit that follows it: in one
// piece, the 0 and the 5 would be read as part of \x1e.
constexpr char kEnvelope916[] = "[)>\x1e"
                                "05\x1d";
constexpr char kEnvelope917[] = "[)>\x1e"
                                "06\x1d";
constexpr char kEnvelopeEnd[] = "\x1e\x04";
constexpr char kCode905Id[] = "01";
constexpr char kCode914Id[] = "10";
constexpr char kCode915Id[] = "21";
// Indexed by ModeAlpha (1) and ModeLower (2), so entry 0 is filler. Value 2 gives 65 + 2 = 67,
// 'C', in ModeAlpha and 97 + 2 = 99, 'c', in ModeLower.
constexpr int32_t kLetterBase[3] = {0, 65, 97};

constexpr char kMixed[25] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '&', '\r', '\t',
                             ',', ':', '#', '-', '.', '$', '/', '+', '%', '*', '=', '^'};
constexpr char kPunctuation[29] = {';', '<',  '>',  '@', '[', '\\', ']', '_', '`', '~',
                                   '!', '\r', '\t', ',', ':', '\n', '-', '.', '$', '/',
                                   '"', '|',  '*',  '(', ')', '?',  '{', '}', '\''};

// The four text sub-modes are consecutive because dcddgd00 recognises text compaction by the range
// ModeAlpha to ModePunct. Zero stays free so that a shift of 0 can mean none is pending.
enum Mode : int32_t {
    ModeAlpha = 1,
    ModeLower = 2,
    ModeMixed = 3,
    ModePunct = 4,
    ModeByte924 = 6,
    ModeByte901 = 7,
    ModeNumeric = 8,
};

enum : int32_t {
    kErrShiftedLatch = -1,
    kErrByteValue = -3,
    kErrReaderInit = -6,
    kErrTooShort = -7,
    kErrDesignator = -8,
    kErrEnvelope = -9,
    kErrShortGroup = -10,
    kErrOverflow = -11,
};

// Bounded output: length does not pass capacity, and a byte that finds no room is dropped and sets
// full. Filling the buffer exactly is not an overflow. No terminating zero is added, so the length
// has to travel with the buffer.
struct Writer {
    uint8_t *out;
    int32_t length;
    int32_t capacity;
    bool full;

    void byte(int32_t b) {
        if (length >= capacity) {
            full = true;
            return;
        }
        out[length++] = static_cast<uint8_t>(b);
    }
    void text(const char *s) {
        for (; *s != '\0'; ++s)
            byte(static_cast<uint8_t>(*s));
    }
    void text(const char *s, int32_t n) {
        for (int32_t i = 0; i < n; ++i)
            byte(static_cast<uint8_t>(s[i]));
    }
    // Writes exactly n digits from the right, so a small value gets leading zeros and a large one
    // loses its upper digits: 7 with n = 3 gives 007. n must fit the 24 bytes of buf and v must
    // not be negative.
    void digits(int64_t v, int32_t n) {
        char buf[24];
        for (int32_t i = n - 1; i >= 0; --i) {
            buf[i] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        text(buf, n);
    }
};

// The state outlives a codeword: a shift set by the second value of one codeword applies to the
// first value of the next.
struct TextState {
    int32_t mode = ModeAlpha;
    int32_t shift = 0; // pending sub-mode for one character, 0 none
};

// One text value in the current (or shifted) sub-mode.
int32_t textValue(TextState &st, int32_t v, Writer &w) {
    const bool shifted = st.shift != 0;
    const int32_t sub = shifted ? st.shift : st.mode;
    // Cleared before the value is examined, so a shift covers exactly one value; shiftTo may then
    // set a new one for the next.
    st.shift = 0;
    auto latch = [&](int32_t m) -> int32_t {
        if (shifted)
            return kErrShiftedLatch;
        st.mode = m;
        return 0;
    };
    auto shiftTo = [&](int32_t m) -> int32_t {
        if (shifted)
            return kErrShiftedLatch;
        st.shift = m;
        return 0;
    };
    switch (sub) {
    case ModeAlpha:
    case ModeLower:
        if (v < 26) {
            w.byte(kLetterBase[sub] + v);
            return 0;
        }
        if (v == 26) {
            w.byte(' ');
            return 0;
        }
        // The same value latches from ModeAlpha to ModeLower but only shifts from ModeLower to
        // ModeAlpha, for a single capital.
        if (v == 27)
            return sub == ModeAlpha ? latch(ModeLower) : shiftTo(ModeAlpha);
        if (v == 28)
            return latch(ModeMixed);
        return shiftTo(ModePunct);
    case ModeMixed:
        if (v < 25) {
            w.byte(kMixed[v]);
            return 0;
        }
        if (v == 25)
            return latch(ModePunct);
        if (v == 26) {
            w.byte(' ');
            return 0;
        }
        if (v == 27)
            return latch(ModeLower);
        if (v == 28)
            return latch(ModeAlpha);
        return shiftTo(ModePunct);
    default: // punctuation
        if (v < 29) {
            w.byte(kPunctuation[v]);
            return 0;
        }
        // Value 29 goes back to ModeAlpha whether punctuation was latched or shifted to; it does
        // not pass through latch, so it gives no error under a shift.
        st.mode = ModeAlpha;
        return 0;
    }
}

// Digits of sum c(i) x 900^(n-1-i), most significant first; returns how
// many (at most 45 for 15 codewords).
int32_t numericDigits(const int32_t *c, int32_t n, uint8_t digits[48]) {
    uint8_t rev[48] = {}; // least significant first
    int32_t len = 1;
    for (int32_t i = 0; i < n; ++i) {
        int32_t carry = c[i];
        for (int32_t k = 0; k < len; ++k) {
            // With a digit of at most 9 and a carry of at most 899, v stays at or below 8999, so
            // the next carry is again at most 899.
            const int32_t v = rev[k] * 900 + carry;
            rev[k] = static_cast<uint8_t>(v % 10);
            carry = v / 10;
        }
        while (carry > 0 && len < 48) {
            rev[len++] = static_cast<uint8_t>(carry % 10);
            carry /= 10;
        }
    }
    while (len > 1 && rev[len - 1] == 0)
        --len;
    for (int32_t k = 0; k < len; ++k)
        digits[k] = rev[len - 1 - k];
    return len;
}

// Six bytes of five base-900 codewords.
void byteGroup(const int32_t *c, Writer &w) {
    uint64_t v = 0;
    for (int32_t k = 0; k < 5; ++k)
        v = v * 900 + static_cast<uint64_t>(c[k]);
    for (int32_t k = 5; k >= 0; --k)
        w.byte(static_cast<int32_t>((v >> (8 * k)) & 0xFF));
}

// 913 is left out of the range because it is the one-byte shift, handled in the switch of
// dcddgd00.
bool isCode128Emulation(int32_t c) {
    return (c >= 903 && c <= 912) || c == 914 || c == 915;
}

} // namespace

// Needs one codeword after the escape, or two after 926, which the caller has to check. Returns
// the number of bytes written, at most 12, without a terminating zero.
int32_t writeEciEscape(const int32_t *codewords, uint8_t *output, PdfTextFlags *flags) {
    const int32_t kind = codewords[0], c1 = codewords[1];
    const bool gli = (flags->options & kPdfOptionGli) != 0;
    Writer w{output, 0, 16, false};
    flags->flagsOut |= kPdfFlagEci;
    if (!gli) {
        // The three escapes cover adjoining ranges: 927 gives 0 to 899, 926 gives 900 (0, 0) to
        // 810899 (899, 899), and 925 starts at 810900. Codewords 926, 0, 5 give 1 x 900 + 5,
        // written as \000905.
        int64_t number = c1;
        if (kind == 926)
            number = (int64_t{c1} + 1) * 900 + codewords[2];
        else if (kind == 925)
            number = 810900 + int64_t{c1};
        w.byte('\\');
        w.digits(number, 6);
        return w.length;
    }
    // The GLI form keeps the codewords themselves instead of the number they stand for: 926, 0, 5
    // becomes \926\000\005.
    w.text(kind == 925 ? kGli925 : kind == 926 ? kGli926 : kGli927);
    w.digits(c1, 3);
    if (kind == 926) {
        w.byte('\\');
        w.digits(codewords[2], 3);
    }
    return w.length;
}

// Walks the codewords with one text state; each branch moves i past what it used, and the first
// error or a full writer ends the loop. Data codewords are read by the current mode, while control
// codewords change the mode or write markers. Returns 0 or a negative error; the text decoded
// before an error stays in output and is counted in *length.
int32_t dcddgd00(uint8_t *output, const int32_t *codewords, int32_t *length, PdfTextFlags *flags,
                 int32_t count, int32_t *aimModifier, int32_t capacity) {
    Writer w{output, 0, capacity < 0 ? 0 : capacity, false};
    const bool gli = (flags->options & kPdfOptionGli) != 0;
    TextState text;
    // With this option, symbols that open with a control codeword start in byte compaction, which
    // matters when that codeword sets no mode of its own.
    if ((flags->options & kPdfOptionMicro) != 0 && count > 0 && codewords[0] >= 900)
        text.mode = ModeByte901;
    // The first two are remembered for the closing markers after the loop. armed905 stays set
    // until the next numeric group uses and clears it.
    bool macroOpen = false, envelope = false, armed905 = false;
    int32_t error = 0;
    int32_t i = 0;
    while (i < count && error == 0 && !w.full) {
        const int32_t c = codewords[i];
        if (c < 0 || c > 928) {
            error = kErrByteValue;
            break;
        }
        if (c < 900) {
            const int32_t m = text.mode;
            if (m >= ModeAlpha && m <= ModePunct) {
                // Each codeword holds two text values: 63 = 2 x 30 + 3 gives 2 and 3, which are C
                // and D in ModeAlpha. The second is not decoded if the first fails.
                error = textValue(text, c / 30, w);
                if (error == 0)
                    error = textValue(text, c % 30, w);
                ++i;
            } else if (m == ModeNumeric) {
                int32_t n = 0;
                // A numeric group ends after 15 codewords, at a control codeword or at the end of
                // the data, and each group is converted on its own.
                while (n < 15 && i + n < count && codewords[i + n] < 900)
                    ++n;
                uint8_t digits[48];
                const int32_t len = numericDigits(codewords + i, n, digits);
                int32_t lowSum = 0;
                // Starts at 1 because the first digit is a marker that protects leading zeros: the
                // group {1, 624} converts to 1524 and writes 524.
                for (int32_t k = 1; k < len; ++k) {
                    w.byte('0' + digits[k]);
                    if (len - k <= 14)
                        lowSum += digits[k];
                }
                if (armed905) {
                    w.byte('0' + lowSum % 10);
                    armed905 = false;
                }
                i += n;
            } else if (m == ModeByte924) {
                int32_t n = 0;
                while (n < 5 && i + n < count && codewords[i + n] < 900)
                    ++n;
                // In this mode the data must come in full groups of five; a shorter rest is an
                // error, not single bytes.
                if (n < 5) {
                    error = kErrShortGroup;
                    break;
                }
                byteGroup(codewords + i, w);
                i += 5;
            } else { // byte compaction 901
                int32_t run = 0;
                while (run < 5 && i + run < count && codewords[i + run] < 900)
                    ++run;
                // Five codewords are packed only if a sixth data codeword follows, so the last one
                // to five stand for one byte each. Ten codewords give 6 + 5 = 11 bytes.
                const bool group = run == 5 && i + 5 < count && codewords[i + 5] < 900;
                if (group) {
                    byteGroup(codewords + i, w);
                    i += 5;
                } else {
                    for (int32_t k = 0; k < run; ++k) {
                        if (codewords[i + k] > 255) {
                            error = kErrByteValue;
                            break;
                        }
                        w.byte(codewords[i + k]);
                    }
                    // The break above leaves only the inner loop; this one leaves the decoding
                    // loop.
                    if (error != 0)
                        break;
                    i += run;
                }
            }
            continue;
        }
        // Control codewords.
        if ((c == 900 || c == 901 || c == 902) && i > 0 && codewords[i - 1] == c) {
            ++i;
            continue;
        }
        if (isCode128Emulation(c)) {
            // Without the option, the modifier changes only for a codeword in first position. 906,
            // 907, 912, 914 and 915 leave the caller's value as it is in either case.
            if ((flags->options & kPdfOptionEmulationAnywhere) != 0 || (i == 0 && c <= 911)) {
                if (c >= 903 && c <= 905)
                    *aimModifier = '3';
                else if (c == 908 || c == 909)
                    *aimModifier = '4';
                else if (c == 910 || c == 911)
                    *aimModifier = '5';
            }
            if (c == 905)
                armed905 = true;
            if (c >= 903 && c <= 905) {
                if (i > 0) {
                    // A codeword next to its own twin, on either side, writes no group separator
                    // (0x1D), so a doubled one leaves no mark.
                    const bool repeated =
                        codewords[i - 1] == c || (i + 1 < count && codewords[i + 1] == c);
                    if (!repeated)
                        w.byte(0x1D);
                    text.shift = 0;
                    if (c == 903) {
                        text.mode = ModeAlpha;
                    } else if (c == 904) {
                        text.mode = ModeMixed;
                    } else {
                        w.text(kCode905Id);
                        text.mode = ModeNumeric;
                    }
                }
            } else {
                text.shift = 0;
                if (c == 907 || c == 909 || c == 911 || c == 912) {
                    text.mode = ModeNumeric;
                } else if (c == 914 || c == 915) {
                    w.text(c == 914 ? kCode914Id : kCode915Id);
                    text.mode = ModeNumeric;
                } else {
                    text.mode = ModeAlpha;
                }
            }
            ++i;
            continue;
        }
        switch (c) {
        case 900:
            text.mode = ModeAlpha;
            text.shift = 0;
            ++i;
            break;
        case 901:
            text.mode = ModeByte901;
            ++i;
            break;
        case 902:
            text.mode = ModeNumeric;
            ++i;
            break;
        case 913:
            // Takes one byte and leaves the mode as it was. As the very last codeword it has no
            // operand: nothing is written, no error is set, and i passes count to end the loop.
            if (i + 1 < count) {
                if (codewords[i + 1] > 255) {
                    error = kErrByteValue;
                    break;
                }
                w.byte(codewords[i + 1]);
                text.shift = 0;
            }
            i += 2;
            break;
        case 916:
        case 917:
            // The header belongs at the start of the text, so these two are accepted only as the
            // first codeword. The matching trailer follows after the loop.
            if (i != 0) {
                error = kErrEnvelope;
                break;
            }
            w.text(c == 916 ? kEnvelope916 : kEnvelope917);
            envelope = true;
            text.mode = c == 916 ? ModeNumeric : ModeMixed;
            ++i;
            break;
        case 921:
            if (i != 0) {
                error = kErrReaderInit;
                break;
            }
            flags->flagsOut |= kPdfFlagReaderInit;
            ++i;
            break;
        case 922:
            w.text(gli ? kGli922 : kMacroTerminator);
            ++i;
            break;
        case 923: {
            // A field needs its designator and at least one codeword of content.
            if (i + 2 >= count) {
                error = kErrTooShort;
                break;
            }
            const int32_t d = codewords[i + 1];
            const bool textField =
                d == 0 || d == 3 || d == 4 || (d >= 7 && d <= 9) || (d >= 65 && d <= 90);
            const bool numericField = d == 1 || d == 2 || d == 5 || d == 6;
            if (!textField && !numericField) {
                error = kErrDesignator;
                break;
            }
            w.text(gli ? kGli923 : kMacroOptional);
            w.byte(d + 48);
            if (gli)
                w.byte('\\');
            // Only the designator is consumed here; the content is decoded by the main loop in the
            // mode set now.
            text.mode = textField ? ModeAlpha : ModeNumeric;
            text.shift = 0;
            i += 2;
            break;
        }
        case 924:
            text.mode = ModeByte924;
            ++i;
            break;
        case 925:
        case 926:
        case 927: {
            const int32_t need = c == 926 ? 2 : 1;
            if (i + need >= count) {
                error = kErrTooShort;
                break;
            }
            // Built in a local buffer because writeEciEscape knows nothing of the room left in
            // output; copying it through w applies the capacity.
            uint8_t escape[16];
            const int32_t n = writeEciEscape(codewords + i, escape, flags);
            w.text(reinterpret_cast<const char *>(escape), n);
            i += 1 + need;
            break;
        }
        case 928: {
            // Three codewords have to follow: two for the segment index and at least one of the
            // file id.
            if (count - i - 1 <= 2) {
                error = kErrTooShort;
                break;
            }
            flags->flagsOut |= kPdfFlagMacro;
            macroOpen = true;
            w.text(gli ? kGli928 : kMacroBlock);
            // The segment index is numeric compaction of 100000 + index;
            // its last five digits are written.
            const int64_t index = int64_t{codewords[i + 1]} * 900 + codewords[i + 2];
            flags->segmentIndex = static_cast<int32_t>(index % 100000);
            w.digits(index % 100000, 5);
            if (!gli)
                w.text(kMacroFileId);
            i += 3;
            // The file id runs up to the next control codeword, three digits per codeword.
            // flags->fileId is overwritten each time and ends with the last one's digits.
            while (i < count && codewords[i] < 900) {
                const int32_t id = codewords[i];
                if (gli)
                    w.byte('\\');
                w.digits(id, 3);
                flags->fileId[0] = static_cast<uint8_t>('0' + id / 100);
                flags->fileId[1] = static_cast<uint8_t>('0' + id / 10 % 10);
                flags->fileId[2] = static_cast<uint8_t>('0' + id % 10);
                ++i;
            }
            break;
        }
        default: // 918, 919, 920
            ++i;
            break;
        }
    }
    // The closing markers are written after an error too, as far as capacity allows. The macro
    // marker goes first, so that the envelope encloses it.
    if (macroOpen) {
        if (gli) {
            w.text(kGli927);
            w.text(kGli000);
        } else {
            w.text(kMacroEnd);
        }
    }
    if (envelope)
        w.text(kEnvelopeEnd);
    *length = w.length;
    // Tested after the closing markers, which can themselves fill the buffer. An earlier decoding
    // error is kept in preference to the overflow.
    if (error == 0 && w.full)
        error = kErrOverflow;
    return error;
}
