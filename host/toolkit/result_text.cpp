// Text forms of decoder results.
#include "result_text.h"

#include <cstdio>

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

std::string result_escape_text(const std::vector<uint8_t> &data) {
    std::string s;
    char buf[8];
    for (uint8_t c : data) {
        if (c == '\\') {
            s += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            s += static_cast<char>(c);
        } else {
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            s += buf;
        }
    }
    return s;
}

std::string result_json_string(const std::string &text) {
    std::string s;
    char buf[8];
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            s += '\\';
            s += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            s += static_cast<char>(c);
        } else {
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            s += buf;
        }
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
