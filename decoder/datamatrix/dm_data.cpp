// Data Matrix ECC 200 data codewords to text: ASCII, C40, Text, X12,
// EDIFACT and Base 256 with the function codewords.
#include "datamatrix/dm_decode.h"

namespace {

// The decoder is a state machine in which enc names the current encodation and one pass of the
// main loop consumes a single codeword in ASCII, a pair in C40, Text and X12, or a triplet in
// EDIFACT. ASCII is the hub: latches leave from it, the function codewords and Base 256 are
// handled inside it, and the other modes fall back to it. When too few codewords are left for a
// pair or triplet, the current one is handed back to ASCII through reuse. DmWriter collects the
// bytes within the buffer's capacity. A failure code ends the loop, yet the length written so far
// is still reported.
enum DmEncodation { ENC_ASCII = 1, ENC_C40 = 2, ENC_TEXT = 3, ENC_X12 = 4, ENC_EDIFACT = 5 };

// Two ways in: raw() for bytes the decoder itself adds (separators, macro header and trailer, ECI
// designators) and data() for decoded characters, which are subject to backslash doubling.
struct DmWriter {
    uint8_t *out;
    int capacity;
    int length;
    bool doubleBackslash; // after an ECI designator every data backslash is doubled
    bool overflow;

    void raw(uint8_t b) {
        // A full buffer drops the byte and sets a flag instead of stopping, so decoding goes on
        // and a later format error is still found. length never passes capacity.
        if (length >= capacity) {
            overflow = true;
            return;
        }
        out[length++] = b;
    }
    void data(uint8_t b) {
        raw(b);
        if (doubleBackslash && b == 0x5C) {
            raw(b);
        }
    }
};

// The two headers differ in the sixth byte alone. The copying loop has the length 7 written out,
// so a change of size here must be made there too.
constexpr uint8_t kMacro05[7] = {0x5B, 0x29, 0x3E, 0x1E, 0x30, 0x35, 0x1D};
constexpr uint8_t kMacro06[7] = {0x5B, 0x29, 0x3E, 0x1E, 0x30, 0x36, 0x1D};

} // namespace

// Flags are added to info->flags rather than cleared first, except at a structured-append header.
// The test for a 232 in second place reads DM_FLAG_FNC1_FIRST back from there, so the caller has
// to pass flags that hold nothing from an earlier symbol.
int dmDecodeDataCodewords(const uint8_t *cw, int nData, DataMatrixDecodeInfo *info,
                          uint32_t transmitOptions, uint8_t *out, int capacity, int *outLength,
                          uint32_t *saWord) {
    DmWriter w{out, capacity < 0 ? 0 : capacity, 0, false, false};
    int enc = ENC_ASCII;
    int p = 0;              // position (from 1) of the codeword just read
    int upper = 0;          // upper-shift offset U
    int shift = 0;          // C40/Text shift set
    bool reuse = false;     // use the current codeword again (in ASCII)
    bool macro = false;     // a macro header was written
    bool saSeen = false;    // structured-append header occupies positions 1 to 4
    int result = ENC_ASCII; // encodation of the last latch read in ASCII
    int code = 0;           // failure code, 0 while decoding
    int c = 0;

    // Reads the codeword after the current one; false when none is left.
    auto next = [&](int *value) -> bool {
        // p is the index of the next codeword and, once a read has advanced it, also the position
        // from 1 of the codeword just read. The Base 256 arithmetic and the position tests rely on
        // this double meaning.
        if (p >= nData) {
            return false;
        }
        *value = cw[p];
        ++p;
        return true;
    };

    while (code == 0) {
        // With reuse set, c and p both stay as they are, so the codeword is interpreted again
        // under its own position.
        if (!reuse) {
            if (p >= nData) {
                break;
            }
            c = cw[p];
            ++p;
        }
        reuse = false;

        if (enc == ENC_ASCII) {
            if (c == 0 || c >= 242) {
                code = DM_ERR_ASCII;
            } else if (c <= 128) {
                // ASCII codewords are the character plus one: 66 gives 65, 'A'. After an upper
                // shift (235) the same 66 gives 193. The largest case, 127 + 128 = 255, still fits
                // a byte.
                w.data(static_cast<uint8_t>(c - 1 + upper));
                upper = 0;
            } else if (c == 129) {
                // This leaves the main loop with code still 0, so a macro trailer is still written
                // and the call succeeds.
                break; // pad: the data end here
            } else if (c <= 229) {
                // Digit pairs: 130 stands for "00", 142 for "12" and 229 for "99".
                int v = c - 130;
                w.data(static_cast<uint8_t>('0' + v / 10));
                w.data(static_cast<uint8_t>('0' + v % 10));
            } else if (c == 230 || c == 239) {
                enc = c == 230 ? ENC_C40 : ENC_TEXT;
                result = enc;
                // Returning to ASCII does not clear shift, so a shift value that merely filled up
                // the last triplet of an earlier run would otherwise act on the first value of
                // this one.
                shift = 0;
                upper = 0;
            } else if (c == 231) {
                // Base 256 has no enumerator because the whole field is consumed in this branch:
                // enc stays ASCII and result alone records the 6.
                result = 6;
                // Base 256: field length, then the bytes, each unrandomised
                // with its own position.
                auto unrandomise = [](int value, int pos) {
                    // Takes off a position-dependent offset of 1 to 255 and wraps to a byte. At
                    // position 2 the offset is 298 % 255 + 1 = 44, so 47 becomes 3 and 10 becomes
                    // -34, then 222. The added 256 is needed because % keeps the sign in C++.
                    int r = value - ((149 * pos) % 255) - 1;
                    return ((r % 256) + 256) % 256;
                };
                int v;
                if (!next(&v)) {
                    code = DM_ERR_TRUNCATED;
                    break;
                }
                int d1 = unrandomise(v, p);
                int length;
                // A length of 0 means that the field runs to the last data codeword.
                if (d1 == 0) {
                    length = nData - p;
                } else if (d1 <= 249) {
                    length = d1;
                } else {
                    if (!next(&v)) {
                        code = DM_ERR_TRUNCATED;
                        break;
                    }
                    // Lengths from 250 up take two codewords: 250 followed by 10 gives 1 * 250 +
                    // 10 = 260.
                    length = (d1 - 249) * 250 + unrandomise(v, p);
                }
                // A length beyond the data ends the copy at nData without a failure code. The loop
                // condition guarantees that next() succeeds, so its result is not looked at.
                for (int k = 0; k < length && p < nData; ++k) {
                    next(&v);
                    w.data(static_cast<uint8_t>(unrandomise(v, p)));
                }
            } else if (c == 232) {
                result = ENC_ASCII;
                // A structured-append header shifts the two special FNC1 places from positions 1
                // and 2 to 5 and 6. Elsewhere the codeword is a separator, 0x1D.
                int base = saSeen ? 4 : 0;
                if (p == base + 1) {
                    info->flags |= DM_FLAG_FNC1_FIRST;
                } else if (p == base + 2) {
                    if (info->flags & DM_FLAG_FNC1_FIRST) {
                        w.raw(0x1D);
                    } else {
                        info->flags |= DM_FLAG_FNC1_SECOND;
                    }
                } else {
                    w.raw(0x1D);
                }
            } else if (c == 233) {
                result = ENC_ASCII;
                if (p != 1) {
                    code = DM_ERR_SA_POS;
                    break;
                }
                int s;
                int id1;
                int id2;
                if (!next(&s) || !next(&id1) || !next(&id2)) {
                    code = DM_ERR_TRUNCATED;
                    break;
                }
                // The high nibble is the position less one, the low nibble 17 less the total. 0x1C
                // is symbol 2 of 5. A low nibble of 0 would mean 17 symbols and is refused, which
                // leaves totals of 2 to 16.
                int position = (s >> 4) + 1;
                int total = 17 - (s & 15);
                if ((s & 15) == 0 || position > total) {
                    code = DM_ERR_SA_INDICATOR;
                    break;
                }
                info->flags = DM_FLAG_STRUCTAPP;
                info->saPosition = position;
                info->saTotal = total;
                info->saFileId = id1 * 256 + id2;
                // The word holds position - 1 from bit 12, total - 1 from bit 8 and the second
                // file id codeword in the low byte: symbol 2 of 5 with id2 = 7 gives 0x1407. The
                // first id codeword is found only in saFileId.
                if (saWord != nullptr) {
                    *saWord = static_cast<uint32_t>(((position - 1) << 12) | ((total - 1) << 8) |
                                                    (id2 & 0xFF));
                }
                saSeen = true;
            } else if (c == 234) {
                result = ENC_ASCII;
                if (p != 1) {
                    code = DM_ERR_PROG_POS;
                    break;
                }
                info->flags |= DM_FLAG_READER_PROG;
            } else if (c == 235) {
                result = ENC_ASCII;
                upper = 128;
            } else if (c == 236 || c == 237) {
                result = ENC_ASCII;
                if (p != 1) {
                    code = DM_ERR_MACRO_POS;
                    break;
                }
                const uint8_t *h = c == 236 ? kMacro05 : kMacro06;
                for (int k = 0; k < 7; ++k) {
                    w.raw(h[k]);
                }
                macro = true;
            } else if (c == 238) {
                enc = ENC_X12;
                result = enc;
            } else if (c == 240) {
                enc = ENC_EDIFACT;
                result = enc;
            } else { // 241: ECI designator
                result = ENC_ASCII;
                int c1;
                if (!next(&c1)) {
                    code = DM_ERR_TRUNCATED;
                    break;
                }
                if (c1 < 2 || c1 > 207) {
                    code = DM_ERR_ECI;
                    break;
                }
                int32_t value;
                if (c1 <= 127) {
                    value = c1 - 1;
                } else if (c1 <= 191) {
                    int c2;
                    if (!next(&c2)) {
                        code = DM_ERR_TRUNCATED;
                        break;
                    }
                    if (c2 < 2 || c2 == 255) {
                        code = DM_ERR_ECI;
                        break;
                    }
                    value = (c1 - 128) * 254 + (c2 - 1) + 127;
                } else {
                    int c2;
                    int c3;
                    if (!next(&c2) || !next(&c3)) {
                        code = DM_ERR_TRUNCATED;
                        break;
                    }
                    if (c2 < 2 || c2 == 255 || c3 < 2 || c3 == 255) {
                        code = DM_ERR_ECI;
                        break;
                    }
                    value = (c1 - 192) * 64516 + (c2 - 1) * 254 + (c3 - 1) + 16383;
                }
                info->flags |= DM_FLAG_ECI;
                if (transmitOptions & 0x10000u) {
                    w.raw('\\');
                    // Three-codeword values can reach 1048638, so the remainder keeps the
                    // designator at six digits. A value of 26 is written as \000026, and raw()
                    // leaves its backslash single.
                    int32_t digits = value % 1000000;
                    int32_t div = 100000;
                    for (int k = 0; k < 6; ++k) {
                        w.raw(static_cast<uint8_t>('0' + (digits / div) % 10));
                        div /= 10;
                    }
                }
                w.doubleBackslash = true;
            }
            continue;
        }

        if (enc == ENC_C40 || enc == ENC_TEXT || enc == ENC_X12) {
            if (c == 254) {
                enc = ENC_ASCII;
                continue;
            }
            // A single codeword left over cannot form a pair and is read as ASCII.
            if (p >= nData) {
                enc = ENC_ASCII;
                reuse = true;
                continue;
            }
            int c2 = cw[p];
            ++p;
            // A pair packs three values as 1600 * a + 40 * b + c + 1. Codewords 91 and 11 give
            // 23306, so 14, 22 and 26, which is "AIM" in C40. Two zero codewords give -1 and are
            // refused below.
            int v = c * 256 + c2 - 1;
            int values[3] = {v / 1600, (v % 1600) / 40, v % 40};
            if (v < 0) {
                code = enc == ENC_X12 ? DM_ERR_X12 : DM_ERR_C40;
                break;
            }
            for (int k = 0; k < 3 && code == 0; ++k) {
                int x = values[k];
                if (enc == ENC_X12) {
                    // Just the first value of a pair can exceed 39, once v reaches 64000:
                    // codewords 250 and 1 give 40.
                    if (x > 39) {
                        code = DM_ERR_X12;
                    } else if (x == 0) {
                        w.data(13);
                    } else if (x == 1) {
                        w.data('*');
                    } else if (x == 2) {
                        w.data('>');
                    } else if (x == 3) {
                        w.data(' ');
                    } else if (x <= 13) {
                        w.data(static_cast<uint8_t>(x + 44));
                    } else {
                        w.data(static_cast<uint8_t>(x + 51));
                    }
                    continue;
                }
                // -1 means that this value yields no character. shift and upper outlive the pair,
                // because a shift may be its last value and apply to the first value of the next
                // pair.
                int ch = -1;
                switch (shift) {
                case 0:
                    if (x <= 2) {
                        shift = x + 1;
                    } else if (x == 3) {
                        ch = ' ' + upper;
                    } else if (x <= 13) {
                        ch = x + 44 + upper;
                    } else if (x <= 39) {
                        ch = x - 14 + upper + (enc == ENC_C40 ? 'A' : 'a');
                    } else {
                        code = DM_ERR_C40;
                    }
                    break;
                case 1:
                    if (x > 31) {
                        code = DM_ERR_SHIFT1;
                    } else {
                        ch = x + upper;
                    }
                    break;
                case 2:
                    if (x <= 14) {
                        ch = x + 33 + upper;
                    } else if (x <= 21) {
                        ch = x + 43 + upper;
                    } else if (x <= 26) {
                        ch = x + 69 + upper;
                    } else if (x == 27) {
                        ch = 0x1D; // FNC1
                    } else if (x == 30) {
                        upper = 128;
                        shift = 0;
                    } else {
                        code = DM_ERR_SHIFT2;
                    }
                    break;
                default:
                    // Shift set 3 is where C40 and Text part: C40 reaches 96 to 127, while Text
                    // has the capitals at 1 to 26 and keeps 96 and 123 to 127 for the rest.
                    if (x > 31) {
                        code = DM_ERR_SHIFT3;
                    } else if (enc == ENC_C40) {
                        ch = x + 96 + upper;
                    } else if (x == 0) {
                        ch = 96 + upper;
                    } else if (x <= 26) {
                        ch = x + 64 + upper;
                    } else {
                        ch = x + 96 + upper;
                    }
                    break;
                }
                if (ch >= 0) {
                    w.data(static_cast<uint8_t>(ch));
                    upper = 0;
                    shift = 0;
                }
            }
            continue;
        }

        // EDIFACT
        if (nData - (p - 1) < 3) {
            enc = ENC_ASCII;
            reuse = true;
            continue;
        }
        {
            const int start = p - 1; // index of c1
            int c2 = cw[p];
            int c3 = cw[p + 1];
            p += 2;
            // Three codewords hold four 6-bit values: 0x04, 0x20, 0xC4 split into 1, 2, 3, 4,
            // which become "ABCD".
            int values[4] = {c >> 2, ((c & 3) << 4) | (c2 >> 4), ((c2 & 15) << 2) | (c3 >> 6),
                             c3 & 63};
            for (int k = 0; k < 4; ++k) {
                int x = values[k];
                if (x == 31) {
                    enc = ENC_ASCII;
                    // Reading resumes after the codeword in which the unlatch value ends: value 0
                    // ends in the first, value 1 in the second, values 2 and 3 in the third.
                    // Without stepping back, ASCII codewords already fetched would be lost.
                    p = start + (k == 0 ? 1 : k == 1 ? 2 : 3);
                    break;
                }
                w.data(static_cast<uint8_t>(x <= 30 ? x + 64 : x));
            }
        }
    }

    // The trailer follows whenever the header was written, after a failure as well, and it can
    // itself cause the overflow tested below.
    if (macro) {
        w.raw(0x1E);
        w.raw(0x04);
    }
    *outLength = w.length;
    // A format error takes precedence over a full buffer.
    if (code == 0 && w.overflow) {
        code = DM_ERR_OVERFLOW;
    }
    return code != 0 ? code : result;
}
