// Text forms of decoder results.
#include "result_text.h"

#include <cerrno>
#include <cstdio>

#include <iconv.h>

const char *const kResultSymbologyNames[32] = {
    "Trelmark",
    "DataMatrix",
    "QRCode",
    "Aztec",
    "MaxiCode",
    "PDF417",
    "MicroPDF",
    "CCA",
    "CCB",
    "CCC",
    "Code39",
    "I2of5",
    "Codabar",
    "Code128",
    "Code93",
    "UPC-A",
    "UPC-E",
    "EAN-13",
    "EAN-8",
    "DataBar",
    "DataBarStacked",
    "DataBarLimited",
    "DataBarExpanded",
    "DataBarExpandedStacked",
    "HanXinCode",
    "MicroQR",
    "QRModel1",
    "GridMatrix",
    "DotCode",
    "Reserved2",
    "Reserved3",
    "Reserved4",
};

const char *const kResultSymbologyNamesEx[32] = {
    "Code11",     "Code32",     "Plessey",         "MSI",           "Telepen",   "Trioptic",
    "Pharmacode", "Matrix2of5", "Stright2of5",     "Code49",        "Code16K",   "Codablock",
    "Postnet",    "Planet",     "IntelligentMail", "AustraliaPost", "DutchPost", "JapanPost",
    "RoyalMail",  "UPU",        "KoreaPost",       "HongKong2of5",  "NEC2of5",   "IATA2of5",
    "CanadaPost", "BC412",      "TLC39",           "Reserved1",     "Reserved2", "Reserved3",
    "Reserved4",  "Reserved5",
};

namespace {
int lowest_bit(uint32_t w) {
    for (int b = 0; b < 32; ++b) {
        if (w & (1u << b)) {
            return b;
        }
    }
    return -1;
}
} // namespace

std::string result_symbology_name(uint32_t symbology, uint32_t symbologyEx) {
    const uint32_t composite = 0x380;
    int main = lowest_bit(symbology & ~composite);
    int cc = lowest_bit(symbology & composite);
    if (main >= 0) {
        std::string s = kResultSymbologyNames[main];
        if (cc >= 0) {
            s += std::string("+") + kResultSymbologyNames[cc];
        }
        return s;
    }
    if (cc >= 0) {
        return kResultSymbologyNames[cc];
    }
    int ex = lowest_bit(symbologyEx);
    return ex >= 0 ? kResultSymbologyNamesEx[ex] : "unknown";
}

namespace {

// Length of the well-formed UTF-8 sequence at data[i] (1 to 4), and its
// character; 0 when the bytes there are not one.
size_t utf8At(const uint8_t *data, size_t n, size_t i, uint32_t *code) {
    const uint8_t b = data[i];
    if (b < 0x80) {
        *code = b;
        return 1;
    }
    size_t len;
    uint32_t c, min;
    if ((b & 0xE0) == 0xC0) {
        len = 2, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, c = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > n)
        return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((data[i + k] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (data[i + k] & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    *code = c;
    return len;
}

// Characters of well-formed UTF-8 with something beyond ASCII; false when
// the bytes are not that.
bool readUtf8(const uint8_t *data, size_t n, std::vector<TextChar> *out) {
    std::vector<TextChar> chars;
    bool beyondAscii = false;
    for (size_t i = 0; i < n;) {
        uint32_t c = 0;
        const size_t len = utf8At(data, n, i, &c);
        if (len == 0)
            return false;
        beyondAscii = beyondAscii || len > 1;
        chars.push_back({c, false});
        i += len;
    }
    if (!beyondAscii)
        return false;
    // A byte order mark at the start is not part of the text.
    size_t from = !chars.empty() && chars[0].code == 0xFEFF ? 1 : 0;
    out->insert(out->end(), chars.begin() + static_cast<long>(from), chars.end());
    return true;
}

// The bytes read through iconv from `charset`. A byte that cannot be read
// becomes an unreadable byte and reading goes on after it; `strict` gives up
// instead (false, nothing written). `doubleBytes` counts characters made
// of more than one byte.
bool readCharset(const char *charset, const uint8_t *data, size_t n, std::vector<TextChar> *out,
                 bool strict, size_t *doubleBytes = nullptr) {
    iconv_t cd = iconv_open("UTF-32LE", charset);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::vector<TextChar> chars;
    size_t multi = 0;
    size_t i = 0;
    bool ok = true;
    while (i < n) {
        // One character at a time, so that each knows its bytes.
        char buf[16];
        size_t take = 1, produced = 0;
        for (; take <= 4 && i + take <= n; ++take) {
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            char *in = reinterpret_cast<char *>(const_cast<uint8_t *>(data + i));
            size_t inLeft = take, outLeft = sizeof buf;
            char *o = buf;
            if (iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1) && inLeft == 0) {
                produced = sizeof buf - outLeft;
                break;
            }
            if (errno != EINVAL)
                break; // not the start of a character
        }
        if (produced == 0 || take > 4 || i + take > n) {
            if (strict) {
                ok = false;
                break;
            }
            chars.push_back({data[i], true});
            ++i;
            continue;
        }
        for (size_t k = 0; k + 4 <= produced; k += 4) {
            const uint32_t c = static_cast<uint32_t>(static_cast<uint8_t>(buf[k])) |
                               static_cast<uint32_t>(static_cast<uint8_t>(buf[k + 1])) << 8 |
                               static_cast<uint32_t>(static_cast<uint8_t>(buf[k + 2])) << 16 |
                               static_cast<uint32_t>(static_cast<uint8_t>(buf[k + 3])) << 24;
            chars.push_back({c, false});
        }
        multi += take > 1 ? 1 : 0;
        i += take;
    }
    iconv_close(cd);
    if (!ok)
        return false;
    if (doubleBytes != nullptr)
        *doubleBytes = multi;
    out->insert(out->end(), chars.begin(), chars.end());
    return true;
}

// Bytes without an ECI of their own: UTF-8 or (QR Code) Shift JIS when they
// are plainly that, else ISO-8859-1.
void readDefault(const uint8_t *data, size_t n, bool qr, std::vector<TextChar> *out) {
    if (readUtf8(data, n, out))
        return;
    if (qr) {
        // Shift JIS when its reading is well formed and ISO-8859-1 would be
        // implausible: a byte in 0x80-0x9F (C1 controls there) with a
        // double-byte character, or every byte above 0x7F standing in a run
        // of two or more (half-width katakana words, kanji whose both bytes
        // lie above 0x9F); an ISO-8859-1 text's accented letters mostly
        // stand alone between ASCII letters ("Bär", "café").
        bool c1 = false, runs = false, single = false;
        for (size_t i = 0; i < n; ++i) {
            c1 = c1 || (data[i] >= 0x80 && data[i] <= 0x9F);
            if (data[i] < 0x80)
                continue;
            const bool before = i > 0 && data[i - 1] >= 0x80;
            const bool after = i + 1 < n && data[i + 1] >= 0x80;
            runs = runs || before || after;
            single = single || (!before && !after);
        }
        std::vector<TextChar> sjis;
        size_t doubleBytes = 0;
        // CP932 keeps 0x5C and 0x7E the ASCII backslash and tilde.
        const bool grouped = runs && !single;
        if ((c1 || grouped) && readCharset("CP932", data, n, &sjis, true, &doubleBytes) &&
            (grouped || doubleBytes > 0)) {
            out->insert(out->end(), sjis.begin(), sjis.end());
            return;
        }
    }
    for (size_t i = 0; i < n; ++i)
        out->push_back({data[i], false});
}

// The character set of an ECI assignment; nullptr when it has none here.
const char *eciCharset(int eci) {
    switch (eci) {
    case 0:
    case 2:
        return "CP437";
    case 1:
    case 3:
        return "ISO-8859-1";
    case 4:
        return "ISO-8859-2";
    case 5:
        return "ISO-8859-3";
    case 6:
        return "ISO-8859-4";
    case 7:
        return "ISO-8859-5";
    case 8:
        return "ISO-8859-6";
    case 9:
        return "ISO-8859-7";
    case 10:
        return "ISO-8859-8";
    case 11:
        return "ISO-8859-9";
    case 12:
        return "ISO-8859-10";
    case 13:
        return "ISO-8859-11";
    case 15:
        return "ISO-8859-13";
    case 16:
        return "ISO-8859-14";
    case 17:
        return "ISO-8859-15";
    case 18:
        return "ISO-8859-16";
    case 20:
        return "SHIFT_JIS";
    case 21:
        return "CP1250";
    case 22:
        return "CP1251";
    case 23:
        return "CP1252";
    case 24:
        return "CP1256";
    case 25:
        return "UTF-16BE";
    case 26:
        return "UTF-8";
    case 27:
    case 170:
        return "ASCII";
    case 28:
        return "BIG5";
    case 29:
        return "GB18030";
    case 30:
        return "EUC-KR";
    case 31:
        return "GBK";
    case 32:
        return "GB18030";
    case 33:
        return "UTF-16LE";
    case 34:
        return "UTF-32BE";
    case 35:
        return "UTF-32LE";
    default:
        return nullptr;
    }
}

// Whether the AIM identifier says the data follows the ECI protocol.
bool eciProtocol(int aimSymbology, int aimModifier) {
    if (aimSymbology == 'Q')
        return aimModifier == '2' || aimModifier == '4' || aimModifier == '6';
    if (aimSymbology == 'd')
        return aimModifier == '4' || aimModifier == '5' || aimModifier == '6';
    return false;
}

// PDF417 and MicroPDF417 ("]L") write an ECI as its designator "\nnnnnn"
// before the bytes it governs, without doubling the data's backslashes.
bool eciDesignatorsOnly(int aimSymbology) {
    return aimSymbology == 'L';
}

void appendUtf8(std::string &s, uint32_t c) {
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isControl(uint32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

std::vector<TextChar> result_characters(const std::vector<uint8_t> &data, int aimSymbology,
                                        int aimModifier) {
    std::vector<TextChar> out;
    const bool qr = aimSymbology == 'Q';
    const bool designatorsOnly = eciDesignatorsOnly(aimSymbology);
    if (!eciProtocol(aimSymbology, aimModifier) && !designatorsOnly) {
        readDefault(data.data(), data.size(), qr, &out);
        return out;
    }
    // Parts between ECI designators; "\\" stands for one backslash.
    std::vector<uint8_t> part;
    int eci = -1; // the symbology's default until a designator
    auto flush = [&]() {
        const char *charset = eci < 0 ? nullptr : eciCharset(eci);
        if (charset == nullptr || !readCharset(charset, part.data(), part.size(), &out, false))
            readDefault(part.data(), part.size(), qr, &out);
        part.clear();
    };
    const size_t n = data.size();
    for (size_t i = 0; i < n; ++i) {
        if (!designatorsOnly && data[i] == '\\' && i + 1 < n && data[i + 1] == '\\') {
            part.push_back('\\');
            ++i;
            continue;
        }
        if (data[i] == '\\' && i + 6 < n) {
            bool digits = true;
            int value = 0;
            for (size_t k = 1; k <= 6; ++k) {
                digits = digits && data[i + k] >= '0' && data[i + k] <= '9';
                value = value * 10 + (data[i + k] - '0');
            }
            if (digits) {
                flush();
                eci = value;
                i += 6;
                continue;
            }
        }
        part.push_back(data[i]);
    }
    flush();
    return out;
}

std::string result_terminal_text(const std::vector<TextChar> &text) {
    std::string s;
    char buf[8];
    for (const TextChar &t : text) {
        if (t.unreadable || isControl(t.code)) {
            std::snprintf(buf, sizeof buf, "\\x%02X", t.code & 0xFF);
            s += buf;
        } else if (t.code == '\\') {
            s += "\\\\";
        } else {
            appendUtf8(s, t.code);
        }
    }
    return s;
}

std::string result_json_text(const std::vector<TextChar> &text) {
    std::string s;
    char buf[8];
    for (const TextChar &t : text) {
        if (t.unreadable) {
            s += "\\uFFFD";
        } else if (t.code == '"' || t.code == '\\') {
            s += '\\';
            s += static_cast<char>(t.code);
        } else if (isControl(t.code)) {
            std::snprintf(buf, sizeof buf, "\\u%04X", t.code);
            s += buf;
        } else {
            appendUtf8(s, t.code);
        }
    }
    return s;
}

std::string result_json_string(const std::string &text) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(text.data());
    std::string s;
    char buf[8];
    for (size_t i = 0; i < text.size();) {
        uint32_t c = 0;
        const size_t len = utf8At(bytes, text.size(), i, &c);
        if (len == 0 || isControl(c)) {
            // A control character, or a byte that is not UTF-8 (as Latin-1).
            std::snprintf(buf, sizeof buf, "\\u%04X", len == 0 ? bytes[i] : c);
            s += buf;
        } else if (c == '"' || c == '\\') {
            s += '\\';
            s += static_cast<char>(c);
        } else {
            s.append(text, i, len);
        }
        i += len == 0 ? 1 : len;
    }
    return s;
}

std::string result_hex(const std::vector<uint8_t> &data) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t c : data) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}
