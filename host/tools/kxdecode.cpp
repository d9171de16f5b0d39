// kxdecode: decode barcode symbols in image files through the KXD_ interface.
//
//   kxdecode [options] IMAGE...
//
// For each decoded symbol one line "FILE: SYMBOLOGY: TEXT" (bytes outside
// printable ASCII escaped as \xNN, the backslash as \\), or with --json one
// JSON object per line. Errors go to stderr, one line per file; the other
// files are still decoded. Exit status: 0 something was decoded, 1 nothing
// was decoded, 2 a usage or file error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image_io.h"
#include "kxd.h"

namespace {

// Property identifiers of the decoder interface used here.
namespace kxp {
constexpr int imagePointer = 0;
constexpr int imageWidth = 1;
constexpr int imageHeight = 2;
constexpr int imageLineDelta = 3;
constexpr int colourFormat = 4;
constexpr int resultCallback = 10;
constexpr int enableAll = 126;
constexpr int enableExGroup = 134;
constexpr int B412enable = 165;
constexpr int TLC39enable = 166;
constexpr int stopFlag = 301;
constexpr int timeLimit = 310;
constexpr int resultCorners = 400;
constexpr int resultSymbology = 402;
constexpr int resultLength = 403;
constexpr int resultData = 404;
constexpr int resultAimModifier = 405;
constexpr int resultSymbologyEx = 412;
constexpr int resultAimSymbology = 441;
} // namespace kxp

// The library's symbology names (bit number = index) with the enable
// property of each; 0 where a bit has no enable of its own.
struct SymbologyEntry {
    const char *name;
    int enableId;
};

constexpr SymbologyEntry kSymbologies[32] = {
    {"Trelmark", 100},
    {"DataMatrix", 101},
    {"QRCode", 102},
    {"Aztec", 103},
    {"MaxiCode", 104},
    {"PDF417", 105},
    {"MicroPDF", 106},
    {"CCA", 107},
    {"CCB", 108},
    {"CCC", 109},
    {"Code39", 111},
    {"I2of5", 113},
    {"Codabar", 114},
    {"Code128", 110},
    {"Code93", 112},
    {"UPC-A", 115},
    {"UPC-E", 116},
    {"EAN-13", 117},
    {"EAN-8", 118},
    {"DataBar", 119},
    {"DataBarStacked", 120},
    {"DataBarLimited", 121},
    {"DataBarExpanded", 122},
    {"DataBarExpandedStacked", 123},
    {"HanXinCode", 127},
    {"MicroQR", 128},
    {"QRModel1", 129},
    {"GridMatrix", 130},
    {"DotCode", 133},
    {"Reserved2", 0},
    {"Reserved3", 131},
    {"Reserved4", 0},
};

constexpr SymbologyEntry kSymbologiesEx[32] = {
    {"Code11", 140},      {"Code32", 141},       {"Plessey", 142},         {"MSI", 143},
    {"Telepen", 144},     {"Trioptic", 145},     {"Pharmacode", 146},      {"Matrix2of5", 147},
    {"Stright2of5", 148}, {"Code49", 149},       {"Code16K", 0},           {"Codablock", 151},
    {"Postnet", 153},     {"Planet", 154},       {"IntelligentMail", 155}, {"AustraliaPost", 157},
    {"DutchPost", 158},   {"JapanPost", 159},    {"RoyalMail", 160},       {"UPU", 156},
    {"KoreaPost", 161},   {"HongKong2of5", 152}, {"NEC2of5", 162},         {"IATA2of5", 163},
    {"CanadaPost", 164},  {"BC412", 165},        {"TLC39", 166},           {"Reserved1", 0},
    {"Reserved2", 0},     {"Reserved3", 0},      {"Reserved4", 0},         {"Reserved5", 0},
};

struct Options {
    bool json = false;
    bool all = false;
    bool first = false;
    bool verbose = false;
    int timeLimitMs = 0;
    std::vector<int> enableIds;
    std::vector<std::string> files;
};

// State the result callback writes into (the callback gets only the handle).
struct DecodeRun {
    const Options *opts = nullptr;
    const std::string *file = nullptr;
    std::chrono::steady_clock::time_point start;
    int results = 0;
};
DecodeRun *g_run = nullptr;

bool ieq(const char *a, const std::string &b) {
    size_t n = std::strlen(a);
    if (n != b.size()) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

int enable_id_of(const std::string &name) {
    for (const auto *table : {kSymbologies, kSymbologiesEx}) {
        for (int i = 0; i < 32; ++i) {
            if (table[i].enableId != 0 && std::strncmp(table[i].name, "Reserved", 8) != 0 &&
                ieq(table[i].name, name)) {
                return table[i].enableId;
            }
        }
    }
    return 0;
}

int lowest_bit(uint32_t w) {
    for (int b = 0; b < 32; ++b) {
        if (w & (1u << b)) {
            return b;
        }
    }
    return -1;
}

// The symbology name of a result: the main symbology's name, a composite
// component appended as "+CCA".
std::string symbology_name(uint32_t symbology, uint32_t symbologyEx) {
    const uint32_t composite = 0x380;
    int main = lowest_bit(symbology & ~composite);
    int cc = lowest_bit(symbology & composite);
    if (main >= 0) {
        std::string s = kSymbologies[main].name;
        if (cc >= 0) {
            s += std::string("+") + kSymbologies[cc].name;
        }
        return s;
    }
    if (cc >= 0) {
        return kSymbologies[cc].name;
    }
    int ex = lowest_bit(symbologyEx);
    return ex >= 0 ? kSymbologiesEx[ex].name : "unknown";
}

std::string escape_text(const std::vector<uint8_t> &d) {
    std::string s;
    char buf[8];
    for (uint8_t c : d) {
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

// JSON string contents; bytes above 0x7E are taken as Latin-1 code points.
std::string json_string(const std::string &in) {
    std::string s;
    char buf[8];
    for (unsigned char c : in) {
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

void on_result(int handle) {
    DecodeRun *run = g_run;
    if (!run) {
        return;
    }
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - run->start)
            .count();
    int32_t length = 0;
    if (KXD_Get(handle, kxp::resultLength, &length) != KXD_OK || length < 0) {
        return;
    }
    // The data buffer of the library holds 7,100 bytes; never trust a larger length.
    if (length > 7100) {
        length = 7100;
    }
    std::vector<uint8_t> data(static_cast<size_t>(length) + 1, 0);
    if (length > 0 && KXD_Get(handle, kxp::resultData, data.data()) != KXD_OK) {
        return;
    }
    data.resize(static_cast<size_t>(length));
    uint32_t symbology = 0, symbologyEx = 0;
    int32_t aimModifier = 0, aimSymbology = 0;
    int32_t corners[8] = {0};
    KXD_Get(handle, kxp::resultSymbology, &symbology);
    KXD_Get(handle, kxp::resultSymbologyEx, &symbologyEx);
    KXD_Get(handle, kxp::resultAimModifier, &aimModifier);
    KXD_Get(handle, kxp::resultAimSymbology, &aimSymbology);
    KXD_Get(handle, kxp::resultCorners, corners);
    std::string name = symbology_name(symbology, symbologyEx);
    std::string aim;
    if (aimSymbology > 0x20 && aimSymbology < 0x7F) {
        aim = "]";
        aim += static_cast<char>(aimSymbology);
        if (aimModifier >= 0x20 && aimModifier < 0x7F) {
            aim += static_cast<char>(aimModifier);
        }
    }
    const std::string &file = *run->file;
    if (run->opts->json) {
        std::string hex;
        char buf[4];
        for (uint8_t c : data) {
            std::snprintf(buf, sizeof buf, "%02X", c);
            hex += buf;
        }
        std::string text(data.begin(), data.end());
        std::printf(
            "{\"file\":\"%s\",\"symbology\":\"%s\",\"aim\":\"%s\",\"text\":\"%s\",\"hex\":\"%s\","
            "\"corners\":[[%d,%d],[%d,%d],[%d,%d],[%d,%d]],\"ms\":%.3f}\n",
            json_string(file).c_str(), json_string(name).c_str(), json_string(aim).c_str(),
            json_string(text).c_str(), hex.c_str(), corners[0], corners[1], corners[2], corners[3],
            corners[4], corners[5], corners[6], corners[7], ms);
    } else {
        std::printf("%s: %s: %s\n", file.c_str(), name.c_str(), escape_text(data).c_str());
    }
    std::fflush(stdout);
    ++run->results;
    if (run->opts->first) {
        KXD_SetInt(handle, kxp::stopFlag, 1);
    }
}

void usage(FILE *f) {
    std::fputs(
        "usage: kxdecode [options] IMAGE...\n"
        "  --json            one JSON object per decoded symbol\n"
        "  --enable LIST     decode only these symbologies (comma-separated names, see --list)\n"
        "  --all             enable every symbology\n"
        "  --time-limit MS   give up on an image after MS milliseconds (1..30000)\n"
        "  --first           stop after the first symbol of each image\n"
        "  --list            print the symbology names and exit\n"
        "  -v, --verbose     report images without a result on stderr\n"
        "images: PNG, JPEG, PGM or PPM; colour converts to grey.\n"
        "exit status: 0 decoded, 1 nothing decoded, 2 usage or file error\n",
        f);
}

// Parses the command line; false on a usage error (message printed).
bool parse_args(int argc, char **argv, Options &o, bool &exitNow) {
    exitNow = false;
    bool endOfOptions = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (endOfOptions || a.empty() || a[0] != '-' || a == "-") {
            o.files.push_back(a);
            continue;
        }
        std::string val;
        bool hasInline = false;
        if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
            val = a.substr(a.find('=') + 1);
            a = a.substr(0, a.find('='));
            hasInline = true;
        }
        auto need = [&]() {
            if (hasInline) {
                return true;
            }
            if (i + 1 >= argc) {
                std::fprintf(stderr, "kxdecode: %s needs a value\n", a.c_str());
                return false;
            }
            val = argv[++i];
            return true;
        };
        if (a == "--") {
            endOfOptions = true;
        } else if (a == "-h" || a == "--help") {
            usage(stdout);
            exitNow = true;
            return true;
        } else if (a == "--list") {
            for (const auto *table : {kSymbologies, kSymbologiesEx}) {
                for (int b = 0; b < 32; ++b) {
                    if (table[b].enableId != 0 && std::strncmp(table[b].name, "Reserved", 8) != 0) {
                        std::printf("%s\n", table[b].name);
                    }
                }
            }
            exitNow = true;
            return true;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--all") {
            o.all = true;
        } else if (a == "--first") {
            o.first = true;
        } else if (a == "-v" || a == "--verbose") {
            o.verbose = true;
        } else if (a == "--enable") {
            if (!need()) {
                return false;
            }
            size_t pos = 0;
            while (pos <= val.size()) {
                size_t comma = val.find(',', pos);
                if (comma == std::string::npos) {
                    comma = val.size();
                }
                std::string name = val.substr(pos, comma - pos);
                pos = comma + 1;
                if (name.empty()) {
                    continue;
                }
                int id = enable_id_of(name);
                if (id == 0) {
                    std::fprintf(stderr, "kxdecode: unknown symbology '%s' (see --list)\n",
                                 name.c_str());
                    return false;
                }
                o.enableIds.push_back(id);
            }
            if (o.enableIds.empty()) {
                std::fprintf(stderr, "kxdecode: --enable needs at least one symbology\n");
                return false;
            }
        } else if (a == "--time-limit") {
            if (!need()) {
                return false;
            }
            char *end = nullptr;
            long v = std::strtol(val.c_str(), &end, 10);
            if (val.empty() || *end != '\0' || v < 1 || v > 30000) {
                std::fprintf(stderr, "kxdecode: --time-limit wants milliseconds from 1 to 30000\n");
                return false;
            }
            o.timeLimitMs = static_cast<int>(v);
        } else {
            std::fprintf(stderr, "kxdecode: unknown option %s\n", a.c_str());
            return false;
        }
    }
    if (o.files.empty()) {
        std::fprintf(stderr, "kxdecode: no image given\n");
        return false;
    }
    if (o.all && !o.enableIds.empty()) {
        std::fprintf(stderr, "kxdecode: --all and --enable exclude each other\n");
        return false;
    }
    return true;
}

// Applies the symbology choice and the time limit to a new context.
void configure(int handle, const Options &o) {
    KXD_SetCB(handle, kxp::resultCallback, on_result);
    if (o.all) {
        KXD_SetInt(handle, kxp::enableAll, 1);
        KXD_SetInt(handle, kxp::enableExGroup, 1);
        KXD_SetInt(handle, kxp::B412enable, 1);
        KXD_SetInt(handle, kxp::TLC39enable, 1);
        for (int b = 0; b < 32; ++b) {
            if (kSymbologies[b].enableId != 0) {
                KXD_SetInt(handle, kSymbologies[b].enableId, 1);
            }
        }
    } else if (!o.enableIds.empty()) {
        KXD_SetInt(handle, kxp::enableAll, 0);
        KXD_SetInt(handle, kxp::enableExGroup, 0);
        for (int b = 0; b < 32; ++b) {
            if (kSymbologiesEx[b].enableId != 0) {
                KXD_SetInt(handle, kSymbologiesEx[b].enableId, 0);
            }
        }
        for (int id : o.enableIds) {
            KXD_SetInt(handle, id, 1);
        }
    }
    if (o.timeLimitMs > 0) {
        KXD_SetInt(handle, kxp::timeLimit, o.timeLimitMs);
    }
}

} // namespace

int main(int argc, char **argv) {
    Options opts;
    bool exitNow = false;
    if (!parse_args(argc, argv, opts, exitNow)) {
        usage(stderr);
        return 2;
    }
    if (exitNow) {
        return 0;
    }
    int handle = KXD_Create();
    bool haveDecoder = handle == 1;
    if (!haveDecoder && opts.verbose) {
        std::fprintf(stderr, "kxdecode: decoder library unavailable (KXD_Create returned %d)\n",
                     handle);
    }
    if (haveDecoder) {
        configure(handle, opts);
    }
    bool fileError = false;
    int decoded = 0;
    for (const std::string &file : opts.files) {
        GreyImage img;
        std::string err;
        if (!image_load(file, img, err)) {
            std::fprintf(stderr, "kxdecode: %s: %s\n", file.c_str(), err.c_str());
            fileError = true;
            continue;
        }
        if (!haveDecoder) {
            continue;
        }
        DecodeRun run;
        run.opts = &opts;
        run.file = &file;
        g_run = &run;
        KXD_Set(handle, kxp::imagePointer, reinterpret_cast<intptr_t>(img.pixels.data()));
        KXD_SetInt(handle, kxp::imageWidth, img.width);
        KXD_SetInt(handle, kxp::imageHeight, img.height);
        KXD_SetInt(handle, kxp::imageLineDelta, img.width);
        KXD_SetInt(handle, kxp::colourFormat, 0);
        run.start = std::chrono::steady_clock::now();
        int rc = KXD_Decode(handle);
        g_run = nullptr;
        // Drop the pointer before the pixels go away.
        KXD_Set(handle, kxp::imagePointer, 0);
        if (rc >= 900 && rc < 999) {
            std::fprintf(stderr, "kxdecode: %s: decoder error %d\n", file.c_str(), rc);
            fileError = true;
        } else if (run.results == 0 && opts.verbose) {
            std::fprintf(stderr, "kxdecode: %s: nothing decoded\n", file.c_str());
        }
        decoded += run.results;
    }
    if (haveDecoder) {
        KXD_Destroy(handle);
    }
    if (fileError) {
        return 2;
    }
    return decoded > 0 ? 0 : 1;
}
