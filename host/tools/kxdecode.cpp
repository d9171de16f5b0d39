// kxdecode: decode barcode symbols in image files through the KXD_ interface.
//
//   kxdecode [options] IMAGE...
//
// For each decoded symbol one line "FILE: SYMBOLOGY: TEXT", or with --json
// one JSON object per line. The text is UTF-8 of the symbol's characters
// (by its ECIs, else its symbology's character set; control characters and
// unreadable bytes escaped as \xNN, the backslash as \\); the JSON "hex"
// holds the data bytes as the library delivered them. Errors go to stderr,
// one line per file; the other files are still decoded. Exit status: 0
// something was decoded, 1 nothing was decoded, 2 a usage or file error.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "image_io.h"
#include "kxd.h"
#include "result_text.h"
#include "symbology_enables.h"

namespace {

struct Options {
    bool json = false;
    bool all = false;
    bool first = false;
    bool verbose = false;
    bool margin = true;
    bool dpm = true;
    bool analyse = false;
    int grade = 0; // --grade: the print-quality standard (property 35), 0 none
    int timeLimitMs = 0;
    int retryBudgetMs = -1; // --retry-budget: -1 from the first pass, 0 none
    std::vector<int> enableIds;
    std::vector<std::pair<int, int>> properties; // --set ID=VALUE, in order
    // --config ID=TEXT: configuration strings of the formatting stages, kept
    // here for the whole run (the library keeps only the pointer).
    std::vector<std::pair<int, std::string>> configs;
    std::vector<std::string> files;

    // A formatting stage is chosen: a configuration string is given, or a
    // result format mode (800, 810, 811) is set to other than 0.
    bool formatting() const {
        if (!configs.empty()) {
            return true;
        }
        for (const auto &[id, value] : properties) {
            if ((id == 800 || id == 810 || id == 811) && value != 0) {
                return true;
            }
        }
        return false;
    }
};

// State the result callback writes into (the callback gets only the handle).
struct DecodeRun {
    const Options *opts = nullptr;
    const std::string *file = nullptr;
    std::chrono::steady_clock::time_point start;
    int results = 0;
    int offset = 0; // margin added around the image: corners are moved back by it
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
    int found = 0;
    symbology_forEach([&](const char *n, int id) {
        if (found == 0 && ieq(n, name)) {
            found = id;
        }
    });
    return found;
}

// The linear print-quality report of the result just delivered: the overall
// grade and, per scan line, its grade and parameters (grades in tenths,
// 40 = A, printed as 4.0).
std::string grade_1d_text(int handle, bool json) {
    struct Row {
        int id;
        const char *name;
        bool grade;
    };
    static constexpr Row kRows[] = {
        {451, "scan", true},
        {452, "decode", true},
        {459, "Rmin%", false},
        {453, "Rmin", true},
        {462, "SC%", false},
        {455, "SC", true},
        {461, "ECmin%", false},
        {454, "ECmin", true},
        {463, "MOD%", false},
        {456, "MOD", true},
        {464, "defects%", false},
        {457, "defects", true},
        {465, "decodability%", false},
        {458, "decodability", true},
        {460, "Rmax%", false},
        {466, "left quiet zone flag", false},
        {467, "right quiet zone flag", false},
    };
    int32_t overall = 0;
    KXD_Get(handle, 450, &overall);
    int32_t values[std::size(kRows)][10] = {};
    for (size_t r = 0; r < std::size(kRows); ++r) {
        KXD_Get(handle, kRows[r].id, values[r]);
    }
    const auto tenths = [](int32_t v) {
        char b[24];
        std::snprintf(b, sizeof b, "%d.%d", static_cast<int>(v / 10), static_cast<int>(v % 10));
        return std::string(b);
    };
    std::string out;
    if (json) {
        out = ",\"grade\":{\"overall\":" + std::to_string(overall);
        for (size_t r = 0; r < std::size(kRows); ++r) {
            out += ",\"" + std::to_string(kRows[r].id) + "\":[";
            for (int k = 0; k < 10; ++k) {
                if (k > 0)
                    out += ',';
                out += std::to_string(values[r][k]);
            }
            out += "]";
        }
        return out + "}";
    }
    out = "  grade " + tenths(overall) + "\n";
    for (int k = 0; k < 10; ++k) {
        out += "  scan " + std::to_string(k) + ":";
        for (size_t r = 0; r < std::size(kRows); ++r) {
            out += std::string(" ") + kRows[r].name + " " +
                   (kRows[r].grade ? tenths(values[r][k]) : std::to_string(values[r][k]));
            out += (r + 1 < std::size(kRows)) ? "," : "";
        }
        out += "\n";
    }
    return out;
}

// The 2-D print-quality report of the result just delivered (grades 4 = A
// to 0 = F, -1 not graded): the selected pass's grades and values, the
// aperture and the module size.
std::string grade_2d_text(int handle, bool json) {
    struct Row {
        int id;
        const char *name;
    };
    static constexpr Row kRows[] = {
        {470, "overall"},
        {471, "decode"},
        {473, "contrast%"},
        {472, "contrast"},
        {474, "modulation"},
        {475, "reflectance margin"},
        {476, "fixed pattern damage"},
        {478, "axial nonuniformity%"},
        {477, "axial nonuniformity"},
        {480, "grid nonuniformity%"},
        {479, "grid nonuniformity"},
        {482, "unused error correction%"},
        {481, "unused error correction"},
        {485, "print growth 0-1%"},
        {486, "print growth 0-3%"},
        {483, "aperture%"},
    };
    int32_t values[std::size(kRows)] = {};
    for (size_t r = 0; r < std::size(kRows); ++r) {
        KXD_Get(handle, kRows[r].id, &values[r]);
    }
    int32_t size = 0;
    KXD_Get(handle, 484, &size);
    const auto tenths = [](int32_t v) {
        char b[24];
        std::snprintf(b, sizeof b, "%d.%d", static_cast<int>(v / 10), static_cast<int>(v % 10));
        return std::string(b);
    };
    const std::string module = tenths(size & 0xFFFF) + "x" + tenths((size >> 16) & 0xFFFF);
    std::string out;
    if (json) {
        out = ",\"grade\":{";
        for (size_t r = 0; r < std::size(kRows); ++r) {
            out += '"';
            out += std::to_string(kRows[r].id);
            out += "\":";
            out += std::to_string(values[r]);
            out += ',';
        }
        return out + "\"484\":" + std::to_string(size) + "}";
    }
    if (values[1] < 0) {
        return "  grade: not graded\n";
    }
    static constexpr char kLetters[] = "FDCBA";
    out = "  grade " + std::string(1, values[0] >= 0 && values[0] <= 4 ? kLetters[values[0]] : '-');
    for (size_t r = 0; r < std::size(kRows); ++r) {
        out += std::string(r == 0 ? ": " : ", ") + kRows[r].name + " " + std::to_string(values[r]);
    }
    return out + ", module " + module + " px\n";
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
    if (KXD_Get(handle, decoderParam_resultLength, &length) != KXD_OK || length < 0) {
        return;
    }
    // The library's data buffer holds 7,100 bytes: a larger length is not to be trusted.
    if (length > 7100) {
        std::fprintf(stderr, "kxdecode: %s: result length %d out of range, result skipped\n",
                     run->file->c_str(), static_cast<int>(length));
        return;
    }
    std::vector<uint8_t> data(static_cast<size_t>(length) + 1, 0);
    if (length > 0 && KXD_Get(handle, decoderParam_resultData, data.data()) != KXD_OK) {
        return;
    }
    data.resize(static_cast<size_t>(length));
    uint32_t symbology = 0, symbologyEx = 0;
    int32_t aimModifier = 0, aimSymbology = 0;
    int32_t corners[8] = {0};
    KXD_Get(handle, decoderParam_resultSymbology, &symbology);
    KXD_Get(handle, decoderParam_resultSymbologyEx, &symbologyEx);
    KXD_Get(handle, decoderParam_resultAimModifier, &aimModifier);
    KXD_Get(handle, decoderParam_resultAimSymbology, &aimSymbology);
    KXD_Get(handle, decoderParam_resultCorners, corners);
    for (int32_t &c : corners) {
        c -= run->offset;
    }
    std::string name = result_symbology_name(symbology, symbologyEx);
    std::string aim;
    if (aimSymbology > 0x20 && aimSymbology < 0x7F) {
        aim = "]";
        aim += static_cast<char>(aimSymbology);
        if (aimModifier >= 0x20 && aimModifier < 0x7F) {
            aim += static_cast<char>(aimModifier);
        }
    }
    const std::string &file = *run->file;
    const std::vector<TextChar> text = result_characters(data, aimSymbology, aimModifier);
    // With configuration strings: the delivered text and the formatting
    // statuses (result properties 437, 420 and 419).
    const bool formatted = run->opts->formatting();
    std::vector<TextChar> deliveredText;
    int32_t status = 0, stageReturn = 0;
    if (formatted) {
        int32_t deliveredLength = 0;
        KXD_Get(handle, 438, &deliveredLength);
        if (deliveredLength < 0 || deliveredLength > 2 * 7100 + 100) {
            deliveredLength = 0;
        }
        std::vector<uint8_t> delivered(static_cast<size_t>(deliveredLength) + 1, 0);
        if (deliveredLength > 0 && KXD_Get(handle, 437, delivered.data()) != KXD_OK) {
            deliveredLength = 0;
        }
        delivered.resize(static_cast<size_t>(deliveredLength));
        deliveredText = result_characters(delivered, 0, 0);
        KXD_Get(handle, 420, &status);
        KXD_Get(handle, 419, &stageReturn);
    }
    const std::string grade = run->opts->grade == 3   ? grade_1d_text(handle, run->opts->json)
                              : run->opts->grade != 0 ? grade_2d_text(handle, run->opts->json)
                                                      : "";
    if (run->opts->json) {
        std::string extra = grade;
        if (formatted) {
            extra += ",\"delivered\":\"" + result_json_text(deliveredText) +
                     "\",\"status\":" + std::to_string(status) +
                     ",\"stage\":" + std::to_string(stageReturn);
        }
        std::printf(
            "{\"file\":\"%s\",\"symbology\":\"%s\",\"aim\":\"%s\",\"text\":\"%s\",\"hex\":\"%s\","
            "\"corners\":[[%d,%d],[%d,%d],[%d,%d],[%d,%d]],\"ms\":%.3f%s}\n",
            result_json_string(file).c_str(), result_json_string(name).c_str(),
            result_json_string(aim).c_str(), result_json_text(text).c_str(),
            result_hex(data).c_str(), corners[0], corners[1], corners[2], corners[3], corners[4],
            corners[5], corners[6], corners[7], ms, extra.c_str());
    } else if (formatted) {
        std::printf("%s: %s: %s [status %d, stage %d]\n", file.c_str(), name.c_str(),
                    result_terminal_text(deliveredText).c_str(), static_cast<int>(status),
                    static_cast<int>(stageReturn));
    } else {
        std::printf("%s: %s: %s\n", file.c_str(), name.c_str(), result_terminal_text(text).c_str());
    }
    if (!run->opts->json && !grade.empty()) {
        std::fputs(grade.c_str(), stdout);
    }
    std::fflush(stdout);
    ++run->results;
    if (run->opts->first) {
        KXD_SetInt(handle, decoderParam_stop, 1);
    }
}

void usage(FILE *f) {
    std::fputs("usage: kxdecode [options] IMAGE...\n"
               "Decodes the barcode symbols in image files (PNG, JPEG, PGM or PPM; colour is\n"
               "read as grey) and prints one line per symbol: FILE: SYMBOLOGY: TEXT.\n"
               "\n"
               "Options:\n"
               "  --json              one JSON object per symbol (file, symbology, aim, text,\n"
               "                      hex, corners, ms)\n"
               "  --enable LIST       only these symbologies (comma-separated names of --list)\n"
               "  --all               every symbology\n"
               "  --list              print the symbology names and exit\n"
               "  --first             stop after the first symbol of each image\n"
               "  --time-limit MS     give up on an image after MS ms (1 to 30000; default none)\n"
               "  --retry-budget MS   the retries' time together (0 to 30000; 0 no limit;\n"
               "                      default three times the first pass, at least 120)\n"
               "  --no-margin         no second try inside a light margin\n"
               "  --no-dpm            no last try with the passes for direct part marks\n"
               "  --set ID=VALUE      set decoder property ID (100 to 999, not 505); repeatable\n"
               "  --config ID=TEXT    set a formatting string (803 to 809, 812); repeatable;\n"
               "                      lines then show the delivered text and [status S, stage R]\n"
               "  --grade 1d|iso|dpm  grade print quality: linear symbols on ten scan lines, or\n"
               "                      QR Code and Data Matrix after ISO/IEC 15415 or AIM DPM\n"
               "  --analyse           print the image analyses (properties 21-29, 39, 48, 407,\n"
               "                      499) instead of decoding\n"
               "  -v, --verbose       name the images without a result on stderr, with the\n"
               "                      times of the first pass and the retries\n"
               "  -h, --help          print this help and exit\n"
               "\n"
               "Text is UTF-8, read by the symbol's ECIs or its symbology's character set;\n"
               "control characters show as \\xNN. JSON \"hex\" holds the bytes as decoded.\n"
               "Exit status: 0 something decoded (or analysed), 1 nothing decoded,\n"
               "2 usage or file error.\n"
               "Manual: doc/kxdecode.md\n",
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
            symbology_forEach([](const char *name, int) { std::printf("%s\n", name); });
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
        } else if (a == "--no-margin") {
            o.margin = false;
        } else if (a == "--no-dpm") {
            o.dpm = false;
        } else if (a == "--analyse" || a == "--analyze") {
            o.analyse = true;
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
        } else if (a == "--set") {
            if (!need()) {
                return false;
            }
            const size_t eq = val.find('=');
            char *end1 = nullptr, *end2 = nullptr;
            const std::string idText = val.substr(0, eq == std::string::npos ? val.size() : eq);
            const std::string valueText = eq == std::string::npos ? "" : val.substr(eq + 1);
            const long id = std::strtol(idText.c_str(), &end1, 10);
            const long long value = std::strtoll(valueText.c_str(), &end2, 0);
            // Properties below 100 describe the image, which kxdecode sets
            // itself; 505 is a buffer pointer.
            if (eq == std::string::npos || idText.empty() || *end1 != '\0' || valueText.empty() ||
                *end2 != '\0' || id < 100 || id > 999 || id == 505 || value < INT32_MIN ||
                value > INT32_MAX) {
                std::fprintf(stderr,
                             "kxdecode: --set wants ID=VALUE with a property ID from 100 to 999 "
                             "(not 505) and a 32-bit value\n");
                return false;
            }
            o.properties.emplace_back(static_cast<int>(id), static_cast<int>(value));
        } else if (a == "--config") {
            if (!need()) {
                return false;
            }
            const size_t eq = val.find('=');
            const std::string idText = val.substr(0, eq == std::string::npos ? val.size() : eq);
            char *end = nullptr;
            const long id = std::strtol(idText.c_str(), &end, 10);
            if (eq == std::string::npos || idText.empty() || *end != '\0' || id < 803 || id > 812 ||
                id == 810 || id == 811) {
                std::fprintf(stderr, "kxdecode: --config wants ID=TEXT with a configuration "
                                     "string ID from 803 to 809 or 812\n");
                return false;
            }
            o.configs.emplace_back(static_cast<int>(id), val.substr(eq + 1));
        } else if (a == "--grade") {
            if (!need()) {
                return false;
            }
            if (val == "1d") {
                o.grade = 3;
            } else if (val == "iso") {
                o.grade = 1;
            } else if (val == "dpm") {
                o.grade = 2;
            } else {
                std::fprintf(stderr, "kxdecode: --grade wants iso, dpm or 1d\n");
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
        } else if (a == "--retry-budget") {
            if (!need()) {
                return false;
            }
            char *end = nullptr;
            long v = std::strtol(val.c_str(), &end, 10);
            if (val.empty() || *end != '\0' || v < 0 || v > 30000) {
                std::fprintf(stderr,
                             "kxdecode: --retry-budget wants milliseconds from 0 to 30000\n");
                return false;
            }
            o.retryBudgetMs = static_cast<int>(v);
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

// Applies the symbology choice, the time limit and the properties to a new
// context; false when the library refuses a property.
bool configure(int handle, const Options &o) {
    KXD_SetCB(handle, decoderParam_resultCallback, on_result);
    if (o.all) {
        symbology_enableEvery(handle);
    } else if (!o.enableIds.empty()) {
        KXD_SetInt(handle, decoderParam_enableAll, 0);
        KXD_SetInt(handle, decoderParam_enableExGroup, 0);
        symbology_forEach([&](const char *, int id) { KXD_SetInt(handle, id, 0); });
        for (int id : o.enableIds) {
            KXD_SetInt(handle, id, 1);
        }
    }
    if (o.timeLimitMs > 0) {
        KXD_SetInt(handle, decoderParam_setGiveUpTime, o.timeLimitMs);
    }
    if (o.grade != 0) {
        KXD_SetInt(handle, 35, o.grade);
    }
    if (o.grade == 1 || o.grade == 2) {
        // 2-D grading: the verifier's buffers for the largest symbols and a
        // grading request in the search options.
        if (KXD_InitVerifier(handle, 0, 0, 177, 177) != 0) {
            std::fprintf(stderr, "kxdecode: no memory for the 2-D grading\n");
        }
        KXD_SetInt(handle, 359, 1);
    }
    // With the AIM identifier on, the data of a symbol that uses ECIs
    // carries their designators ("\nnnnnn"), by which its text is read.
    // Formatting runs leave it to the caller, so that the delivered text is
    // what the formatting stage wrote.
    if (!o.formatting()) {
        KXD_SetInt(handle, decoderParam_prefixAimId, 1);
    }
    for (const auto &[id, text] : o.configs) {
        KXD_Set(handle, id, reinterpret_cast<intptr_t>(text.c_str()));
    }
    for (const auto &[id, value] : o.properties) {
        const int rc = KXD_SetInt(handle, id, value);
        if (rc != KXD_OK) {
            std::fprintf(stderr, "kxdecode: property %d refused the value %d (error %d)\n", id,
                         value, rc);
            return false;
        }
    }
    return true;
}

// One decode of an image through the result callback.
// Prints the analyses of one image, one line (or JSON object) per image.
void analyse_image(int handle, const GreyImage &img, const std::string &file, bool json) {
    KXD_Set(handle, decoderParam_imagePointer, reinterpret_cast<intptr_t>(img.pixels.data()));
    KXD_SetInt(handle, decoderParam_imageWidth, img.width);
    KXD_SetInt(handle, decoderParam_imageHeight, img.height);
    KXD_SetInt(handle, decoderParam_imageLineDelta, img.width);
    // Read in this order: 22 before its quality words, 28 before 29.
    const int ids[] = {21, 22, 407, 499, 24, 25, 26, 27, 28, 29, 39, 48};
    std::string line;
    for (int id : ids) {
        int32_t v = 0;
        KXD_Get(handle, id, &v);
        char item[48];
        if (json)
            std::snprintf(item, sizeof item, ",\"%d\":%ld", id, static_cast<long>(v));
        else if (id == 48 || id == 499)
            std::snprintf(item, sizeof item, " %d=0x%08lx", id,
                          static_cast<unsigned long>(static_cast<uint32_t>(v)));
        else
            std::snprintf(item, sizeof item, " %d=%ld", id, static_cast<long>(v));
        line += item;
    }
    KXD_Set(handle, decoderParam_imagePointer, 0);
    if (json)
        std::printf("{\"file\":\"%s\"%s}\n", result_json_string(file).c_str(), line.c_str());
    else
        std::printf("%s:%s\n", file.c_str(), line.c_str());
}

int decode_image(int handle, const GreyImage &img, DecodeRun &run) {
    g_run = &run;
    KXD_Set(handle, decoderParam_imagePointer, reinterpret_cast<intptr_t>(img.pixels.data()));
    KXD_SetInt(handle, decoderParam_imageWidth, img.width);
    KXD_SetInt(handle, decoderParam_imageHeight, img.height);
    KXD_SetInt(handle, decoderParam_imageLineDelta, img.width);
    KXD_SetInt(handle, decoderParam_colourFormat, 0);
    const int rc = KXD_Decode(handle);
    g_run = nullptr;
    // Drop the pointer before the pixels go away.
    KXD_Set(handle, decoderParam_imagePointer, 0);
    return rc;
}

// Grey levels at the 5th and 95th percentiles of the image.
void grey_range(const GreyImage &img, int *dark, int *light) {
    std::array<size_t, 256> histogram{};
    for (uint8_t p : img.pixels) {
        ++histogram[p];
    }
    const size_t low = img.pixels.size() * 5 / 100, high = img.pixels.size() * 95 / 100;
    size_t seen = 0;
    *dark = -1;
    *light = 255;
    for (int v = 0; v < 256; ++v) {
        seen += histogram[static_cast<size_t>(v)];
        if (*dark < 0 && seen > low) {
            *dark = v;
        }
        if (seen > high) {
            *light = v;
            break;
        }
    }
}

// Properties of the mark types (direct part marks): each selects a schedule
// of filtered search passes.
constexpr int kMarkTypeProperties[] = {351, 352, 358, 359, 360, 361, 362, 365, 370, 371};
// The retry without a result: the etched-mark schedule (361), whose
// smoothed and half-size passes search either polarity; it reads dot-peened
// marks on light and on dark ground and ink-jet dots as well, at a third of
// the time of running their own schedules in turn.
constexpr int kRetryMarkTypes[] = {361};

// The retries' budget: together at most kRetryFactor times the first
// pass's time, and no less than kRetryLeastMs (a small image's first pass
// takes a few milliseconds, its mark passes some tens); within the
// caller's --time-limit when one is set. A budget the caller gives
// (--retry-budget) takes its place; 0 is none.
constexpr int kRetryFactor = 3;
constexpr int kRetryLeastMs = 120;
// A retry starts only with this much of the budget left.
constexpr int kRetryLeastLeftMs = 10;

// The mark passes look for dots, etching and ink jet, and read Data Matrix
// and QR Code marks: they run when the first pass saw a symbol's worth of
// dots, at least kMarkClusterDots small isolated marks of one polarity in
// one squarish group of cells clear of the image's edge that holds most of
// the marks of the image's groups (a dot-matrix display or a
// halftone screen fills the frame to its edge, a line of text is long and
// narrow, turned fabric and wood scatter their blobs over many small
// groups), or kMarkNearMisses blocks of Data Matrix or
// QR Code codewords that could not be mended (a few such blocks come from
// texture taken for a symbol). A scene of lines, grain or weave, or a
// plain frame, gives them no reason. A small image (a crop of one symbol,
// as for the zoom) gets them whatever the first pass met: they cost little
// there.
// (Data Matrix of dots 4 to 8 pixels a module, with texture, jitter, blur
// or noise, in 480 x 480 to 800 x 600 frames give groups of 13 to 46
// marks; 136 scenes of display, halftone, text, fabric and wood, straight
// and turned, at most 8.)
// Near misses do not count where the marks of one polarity crowd
// kMarkScreenCover percent of the image's cells or more: a screen of dots
// (a turned display, a halftone picture) or a page of text, whose lattices
// and letters Data Matrix takes for symbols by the dozen (a symbol of dots
// in a frame covered at most 7 %, text 18 to 35 %).
constexpr int kMarkClusterDots = 12;
constexpr int kMarkNearMisses = 8;
constexpr int kMarkScreenCover = 10;
// With near misses alone for a reason (a straight display's rows of dots
// make Data Matrix near misses by the dozen and no isolated dots) the mark
// passes get at most kMarkNearMissFactor times the first pass's time (no
// less than kRetryLeastMs) of what the budget left them.
constexpr int kMarkNearMissFactor = 1;

enum class MarkReason { None, Dots, NearMisses };

// The grey-level readers of small candidates read bar regions of small
// modules that the edge readers could not: they run when the first pass
// met such regions, at least one for every kSmallRegionsPer candidates (a
// scene of print, a halftone or a turned display meets a few among tens of
// thousands of candidates), or the image is small.
constexpr int kSmallRegionsPer = 200;

bool low_res_worth_trying(const KXD_SearchReasons &r) {
    return r.smallModuleRegions > 0 &&
           static_cast<int64_t>(r.smallModuleRegions) * kSmallRegionsPer >= r.candidates;
}

MarkReason mark_reason(const KXD_SearchReasons &r) {
    if (r.dotCluster >= kMarkClusterDots) {
        return MarkReason::Dots;
    }
    return r.matrixNearMisses >= kMarkNearMisses && r.dotCover < kMarkScreenCover
               ? MarkReason::NearMisses
               : MarkReason::None;
}

int retry_budget_ms(int firstMs, int timeLimitMs, int givenMs) {
    if (givenMs == 0) {
        return timeLimitMs > 0 ? timeLimitMs : 0;
    }
    int budget = givenMs > 0 ? givenMs : std::max(kRetryLeastMs, kRetryFactor * firstMs);
    if (timeLimitMs > 0) {
        budget = std::min(budget, timeLimitMs);
    }
    return std::max(1, budget);
}

int elapsed_ms(std::chrono::steady_clock::time_point since) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - since)
                                .count());
}

std::string try_time(int ms) {
    return ms < 0 ? std::string("not run") : std::to_string(ms) + " ms";
}

// Properties that choose a filter of the image before the search (the
// zoom retry would undo them).
constexpr int kFilterProperties[] = {31, 35, 43, 363, 364, 371, 372, 374, 595, 601, 602};

// Property 602's value for the grey-level readers of small candidates.
constexpr int kLowResSmallCandidates = 2;

// Images up to this size get the zoom retry (twice it fits the work image).
constexpr int kZoomLargestSide = 320;

bool chose_filter(const Options &o) {
    for (const auto &[id, value] : o.properties) {
        for (int f : kFilterProperties) {
            if (id == f) {
                return true;
            }
        }
    }
    return false;
}

// Whether a symbology that the grey-level readers read is enabled: Code
// 128, Code 39, Code 93, Interleaved 2 of 5, Codabar, UPC/EAN or MSI.
bool low_res_symbology_enabled(int handle) {
    constexpr int kEnables[] = {decoderParam_C128enable,     decoderParam_CO39enable,
                                decoderParam_CO93enable,     decoderParam_I2O5enable,
                                decoderParam_CBARenable,     decoderParam_UPC0enableUPCA,
                                decoderParam_UPC0enableUPCE, decoderParam_UPC0enableEAN13,
                                decoderParam_UPC0enableEAN8, decoderParam_MSIPenable};
    for (int id : kEnables) {
        int value = 0;
        if (KXD_Get(handle, id, &value) == 0 && value != 0) {
            return true;
        }
    }
    return false;
}

// The symbologies a bar region read by the grey-level readers can give:
// their own (Code 128, Code 39, Code 93, Interleaved 2 of 5, Codabar,
// UPC/EAN, MSI), the forms read through them (Code 32, Trioptic, TLC39)
// and the composite components above them (with PDF417 and MicroPDF417,
// whose rows they are); and those whose routes also hand the grey-level
// readers their bars: GS1 DataBar and Code 49 (the two-line walk) and
// DotCode together with them (a plain Code 128 of 1.1 pixels a module
// reads only with both on). Every other symbology searched the same image
// in the try before with the same settings: the grey-level retry leaves
// them off rather than repeat that search.
constexpr int kLowResKeep[] = {
    decoderParam_C128enable,     decoderParam_CO39enable,      decoderParam_CO93enable,
    decoderParam_I2O5enable,     decoderParam_CBARenable,      decoderParam_UPC0enableUPCA,
    decoderParam_UPC0enableUPCE, decoderParam_UPC0enableEAN13, decoderParam_UPC0enableEAN8,
    decoderParam_MSIPenable,     decoderParam_CO32enable,      decoderParam_TRIOenable,
    decoderParam_TLC39enable,    decoderParam_COMPenableCCA,   decoderParam_COMPenableCCB,
    decoderParam_COMPenableCCC,  decoderParam_P417enable,      decoderParam_P417MicroPDF417,
    decoderParam_DTCOenable,     decoderParam_GS1Denable,      decoderParam_GS1Dstacked,
    decoderParam_GS1Dlimited,    decoderParam_GS1Dexpanded,    decoderParam_GS1DExpandedStack,
    decoderParam_CO49enable,
};

// Turns off every enabled symbology the grey-level retry does not read;
// the enables turned off with their values, to be set again after it.
std::vector<std::pair<int, int>> low_res_only(int handle) {
    std::vector<std::pair<int, int>> off;
    symbology_forEach([&](const char *, int id) {
        if (std::find(std::begin(kLowResKeep), std::end(kLowResKeep), id) !=
            std::end(kLowResKeep)) {
            return;
        }
        int value = 0;
        if (KXD_Get(handle, id, &value) == 0 && value != 0 && KXD_SetInt(handle, id, 0) == 0) {
            off.emplace_back(id, value);
        }
    });
    return off;
}

bool chose_mark_type(const Options &o) {
    for (const auto &[id, value] : o.properties) {
        for (int m : kMarkTypeProperties) {
            if (id == m && value != 0) {
                return true;
            }
        }
    }
    return false;
}

// What the band along the image's edge (kEdgeBand pixels deep) shows of a
// symbol cut by the edge: the side of a bar, a finder or a solid border
// lying on it is a straight dark stretch along the side, and a finder or
// an L-shaped border in a corner darkens the row and the column that meet
// there. Texture that reaches the edge (print, weave, grain, a display)
// crosses it in short pieces.
constexpr int kEdgeBand = 10;

struct EdgeBand {
    int darkLevel = 0; // the image's dark and light levels
    int light = 255;
    int mid = 0;         // the dark/light threshold: half way between them
    size_t pixels = 0;   // pixels in the band
    size_t dark = 0;     // of them dark
    int stretch = 0;     // longest stretch dark in two neighbouring lines along a side
    int stretchSide = 1; // the length of that side
    int corner = 0;      // longest run dark from a corner along both its row and column
};

// A stretch along a side counts from this length and half the side; a dark
// corner from this length. (Dark print, grain and a halftone's merged dots
// give stretches of up to a quarter of the side and corners of up to 4
// pixels; the bars of a cropped linear symbol, a stacked symbol's start
// pattern and a Data Matrix border span nearly the whole side, and a QR
// Code finder or a Data Matrix border fills a corner.)
constexpr int kCutStretchLeast = 8;
constexpr int kCutStretchPerSide = 2;
constexpr int kCutCornerLeast = 8;

EdgeBand edge_band(const GreyImage &img) {
    EdgeBand e;
    grey_range(img, &e.darkLevel, &e.light);
    e.mid = (e.darkLevel + e.light) / 2;
    const int w = img.width, h = img.height;
    const auto dark = [&](int x, int y) {
        return img.pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + x] < e.mid;
    };
    for (int y = 0; y < h; ++y) {
        const bool wholeRow = y < kEdgeBand || y >= h - kEdgeBand;
        for (int x = 0; x < w; ++x) {
            if (!wholeRow && x == kEdgeBand && w - kEdgeBand > x) {
                x = w - kEdgeBand - 1; // skip to the right band
                continue;
            }
            ++e.pixels;
            e.dark += dark(x, y) ? 1 : 0;
        }
    }
    // Along each side, each pair of neighbouring lines within the band.
    for (int side = 0; side < 4; ++side) {
        const bool rows = side < 2; // top and bottom: stretches along rows
        const int length = rows ? w : h, across = rows ? h : w;
        for (int d = 0; d + 1 < std::min(kEdgeBand, across); ++d) {
            const int line = side % 2 == 0 ? d : across - 1 - d;
            const int next = side % 2 == 0 ? line + 1 : line - 1;
            int run = 0;
            for (int i = 0; i < length; ++i) {
                const bool both =
                    rows ? dark(i, line) && dark(i, next) : dark(line, i) && dark(next, i);
                run = both ? run + 1 : 0;
                if (static_cast<int64_t>(run) * e.stretchSide >
                    static_cast<int64_t>(e.stretch) * length) {
                    e.stretch = run;
                    e.stretchSide = length;
                }
            }
        }
    }
    // From each corner along its row and its column, two lines deep.
    for (int c = 0; c < 4; ++c) {
        const int x0 = c % 2 == 0 ? 0 : w - 1, y0 = c < 2 ? 0 : h - 1;
        const int dx = c % 2 == 0 ? 1 : -1, dy = c < 2 ? 1 : -1;
        int k = 0;
        while (k < w - 1 && k < h - 1 && dark(x0 + k * dx, y0) && dark(x0 + k * dx, y0 + dy) &&
               dark(x0, y0 + k * dy) && dark(x0 + dx, y0 + k * dy)) {
            ++k;
        }
        e.corner = std::max(e.corner, k);
    }
    return e;
}

// Whether the band shows a symbol cut by the image's edge.
bool edge_cut(const EdgeBand &e) {
    const bool stretch = e.stretch >= kCutStretchLeast &&
                         static_cast<int64_t>(e.stretch) * kCutStretchPerSide >= e.stretchSide;
    return stretch || e.corner >= kCutCornerLeast;
}

// Images of at most this many pixels get the margin whenever anything dark
// lies near their edge.
constexpr int64_t kMarginCropPixels = int64_t{kZoomLargestSide} * kZoomLargestSide;

// The image inside a margin of its own light level, an eighth of its
// longer side wide (16 to 64 pixels); an empty image when a margin cannot
// help or has no reason: the band along the edge shows no symbol cut by it
// (or, in an image of at most kMarginCropPixels, holds nothing dark),
// or the band is mostly dark (a dark ground, which the margin would only
// frame).
GreyImage with_margin(const GreyImage &img, const EdgeBand &e, int *margin) {
    GreyImage out;
    if (img.width <= 0 || img.height <= 0 ||
        img.pixels.size() != static_cast<size_t>(img.width) * img.height) {
        return out;
    }
    const int lightLevel = e.light;
    if (lightLevel - e.darkLevel < 20) {
        return out;
    }
    // An image narrower than 70 pixels leaves the search no room; in one
    // of at most kMarginCropPixels (a crop of one symbol, a strip of a
    // postal code) anything dark near the edge will do, since the retry
    // costs little there; a larger one needs a cut symbol.
    const bool small = img.width < 70 || img.height < 70;
    const bool crop = static_cast<int64_t>(img.width) * img.height <= kMarginCropPixels;
    const bool reason = small || (crop ? e.dark > 0 : edge_cut(e));
    if (!reason || 4 * e.dark > 3 * e.pixels) {
        return out;
    }
    const int m = std::min(64, std::max(16, std::max(img.width, img.height) / 8));
    out.width = img.width + 2 * m;
    out.height = img.height + 2 * m;
    out.pixels.assign(static_cast<size_t>(out.width) * out.height,
                      static_cast<uint8_t>(lightLevel));
    for (int y = 0; y < img.height; ++y) {
        std::copy_n(img.pixels.begin() + static_cast<std::ptrdiff_t>(y) * img.width, img.width,
                    out.pixels.begin() + static_cast<std::ptrdiff_t>(y + m) * out.width + m);
    }
    *margin = m;
    return out;
}

// A run decodes image after image, each allocating and freeing buffers of
// about its own size. By default the C library gives large blocks back to
// the system when they are freed and maps fresh ones for the next image, and
// every fresh page costs a page fault (on a virtual machine a fault costs
// as much as decoding thousands of pixels). Keeping freed memory in the
// process lets the next image reuse pages already touched.
void keep_freed_memory() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 32 << 20);  // blocks up to 32 MB from the heap
    mallopt(M_TRIM_THRESHOLD, 256 << 20); // and the heap's free top kept
#endif
}

// Room reserved for the pixels of the images of a run (address space only:
// pages are touched as images need them). One block serves every image up
// to this size, so the loader does not move to a fresh block each time an
// image is larger than all before it.
constexpr size_t kImageReserveBytes = size_t{4} << 20;

} // namespace

int main(int argc, char **argv) {
    keep_freed_memory();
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
    if (handle != 1) {
        std::fprintf(stderr, "kxdecode: cannot create the decoder (KXD_Create returned %d)\n",
                     handle);
        return 2;
    }
    if (!configure(handle, opts)) {
        KXD_Destroy(handle);
        return 2;
    }
    bool fileError = false;
    int decoded = 0;
    // One image for the whole run: each file is loaded into the storage the
    // previous one left.
    GreyImage img;
    img.pixels.reserve(kImageReserveBytes);
    bool used = false;
    for (const std::string &file : opts.files) {
        std::string err;
        if (!image_load(file, img, err)) {
            std::fprintf(stderr, "kxdecode: %s: %s\n", file.c_str(), err.c_str());
            fileError = true;
            continue;
        }
        // Each file is an image of its own: a fresh decoder, so that
        // nothing one image left for the next frame of a stream (a
        // PDF417's codewords, found symbols) changes another file's result.
        if (used) {
            KXD_Destroy(handle);
            handle = KXD_Create();
            if (handle != 1 || !configure(handle, opts)) {
                std::fprintf(stderr, "kxdecode: cannot create the decoder again\n");
                if (handle == 1)
                    KXD_Destroy(handle);
                return 2;
            }
        }
        used = true;
        if (opts.analyse) {
            analyse_image(handle, img, file, opts.json);
            decoded++;
            continue;
        }
        DecodeRun run;
        run.opts = &opts;
        run.file = &file;
        run.start = std::chrono::steady_clock::now();
        int rc = decode_image(handle, img, run);
        const int firstMs = elapsed_ms(run.start);
        KXD_SearchReasons reasons{};
        KXD_GetSearchReasons(handle, &reasons);
        // The retries below search the whole image again with other
        // passes. On a scene without a symbol (a display, print, fabric)
        // they found nothing for many times the first pass's time: together
        // they get a budget tied to it, so that an image costs a bounded
        // multiple of its first pass.
        const auto retryStart = std::chrono::steady_clock::now();
        const int budgetMs = retry_budget_ms(firstMs, opts.timeLimitMs, opts.retryBudgetMs);
        int marginMs = -1, zoomMs = -1, markMs = -1;
        // A symbol cropped to the edge of the image lacks its quiet zone (or
        // the search lacks room for its probes): when the band along the
        // edge shows a symbol cut by it (or the image is small), try once
        // more inside a light margin, which serves the later tries as well.
        // (A light symbol cropped on a dark ground the library frames in
        // dark itself.)
        GreyImage framed;
        EdgeBand edge;
        bool edgeMeasured = false;
        if (run.results == 0 && opts.margin && rc < 900 && img.width > 0 && img.height > 0) {
            edge = edge_band(img);
            edgeMeasured = true;
            int margin = 0;
            GreyImage next = with_margin(img, edge, &margin);
            if (next.width > 0) {
                const auto t = std::chrono::steady_clock::now();
                framed = std::move(next);
                run.offset = margin;
                KXD_SetInt(handle, decoderParam_setGiveUpTime, budgetMs);
                rc = decode_image(handle, framed, run);
                marginMs = elapsed_ms(t);
            }
        }
        // A small image (a crop of one small symbol) may hold modules too
        // small for the finders' size floors: a try on the library's own
        // 2x up-sampled window (the zoom of property 363), unless the
        // caller chose a filter of the image.
        const GreyImage *tried = run.offset > 0 ? &framed : &img;
        if (run.results == 0 && rc < 900 && tried->width <= kZoomLargestSide &&
            tried->height <= kZoomLargestSide && !chose_filter(opts)) {
            const auto t = std::chrono::steady_clock::now();
            KXD_SetInt(handle, decoderParam_zoomROI, 1);
            KXD_SetInt(handle, decoderParam_setGiveUpTime, budgetMs);
            rc = decode_image(handle, *tried, run);
            KXD_SetInt(handle, decoderParam_zoomROI, 0);
            zoomMs = elapsed_ms(t);
        }
        // Bars of about one pixel a module blur into each other beyond what
        // the edge readers measure: when the first pass met bar regions of
        // small modules it could not read (or the image is small), a try
        // with the grey-level readers of small candidates (property 602 at
        // 2), unless the caller chose a filter of the image or a grading
        // (whose passes this try does not take), or enabled none of their
        // symbologies, within the budget.
        int lowResMs = -1;
        size_t lowResLeftOut = 0;
        {
            const int left = budgetMs > 0 ? budgetMs - elapsed_ms(retryStart) : 0;
            const bool reason = low_res_worth_trying(reasons) ||
                                (img.width <= kZoomLargestSide && img.height <= kZoomLargestSide);
            if (run.results == 0 && rc < 900 && !chose_filter(opts) && opts.grade == 0 && reason &&
                low_res_symbology_enabled(handle) && (budgetMs == 0 || left >= kRetryLeastLeftMs)) {
                const GreyImage *last = run.offset > 0 ? &framed : &img;
                const auto t = std::chrono::steady_clock::now();
                const std::vector<std::pair<int, int>> off = low_res_only(handle);
                KXD_SetInt(handle, decoderParam_filter602, kLowResSmallCandidates);
                KXD_SetInt(handle, decoderParam_setGiveUpTime, left);
                rc = decode_image(handle, *last, run);
                KXD_SetInt(handle, decoderParam_filter602, 0);
                for (const auto &[id, value] : off) {
                    KXD_SetInt(handle, id, value);
                }
                lowResLeftOut = off.size();
                lowResMs = elapsed_ms(t);
            }
        }
        // Direct part marks (dots, etching, ink jet) need the filtered
        // passes of the mark-type schedules: a last try with them, unless
        // the caller chose a mark type already, within what is left of the
        // budget.
        // A budget of 0 is none: the passes run to their end.
        const MarkReason markReason =
            img.width <= kZoomLargestSide && img.height <= kZoomLargestSide ? MarkReason::Dots
                                                                            : mark_reason(reasons);
        int leftMs = budgetMs > 0 ? budgetMs - elapsed_ms(retryStart) : 0;
        if (budgetMs > 0 && markReason == MarkReason::NearMisses) {
            leftMs = std::min(leftMs, std::max(kRetryLeastMs, kMarkNearMissFactor * firstMs));
        }
        if (run.results == 0 && opts.dpm && rc < 900 && !chose_mark_type(opts) &&
            markReason != MarkReason::None && (budgetMs == 0 || leftMs >= kRetryLeastLeftMs)) {
            const GreyImage *last = run.offset > 0 ? &framed : &img;
            const auto t = std::chrono::steady_clock::now();
            for (int markType : kRetryMarkTypes) {
                if (run.results > 0 || rc >= 900)
                    break;
                KXD_SetInt(handle, markType, 1);
                KXD_SetInt(handle, decoderParam_setGiveUpTime, leftMs);
                rc = decode_image(handle, *last, run);
                KXD_SetInt(handle, markType, 0);
            }
            markMs = elapsed_ms(t);
        }
        KXD_SetInt(handle, decoderParam_setGiveUpTime, opts.timeLimitMs);
        if (opts.verbose) {
            std::string lowRes = try_time(lowResMs);
            if (lowResLeftOut > 0) {
                lowRes += " (" + std::to_string(lowResLeftOut) +
                          (lowResLeftOut == 1 ? " symbology" : " symbologies") + " left out)";
            }
            std::fprintf(stderr,
                         "kxdecode: %s: first pass %d ms, margin %s, zoom %s, low resolution %s, "
                         "mark passes %s\n",
                         file.c_str(), firstMs, try_time(marginMs).c_str(),
                         try_time(zoomMs).c_str(), lowRes.c_str(), try_time(markMs).c_str());
            std::fprintf(stderr,
                         "kxdecode: %s: first pass met %d candidates, %d near misses, %d dark "
                         "and %d light dots, %d small finders, %d regions of small modules\n",
                         file.c_str(), reasons.candidates, reasons.nearMisses, reasons.darkDots,
                         reasons.lightDots, reasons.smallFinders, reasons.smallModuleRegions);
            std::fprintf(stderr,
                         "kxdecode: %s: first pass met %d Data Matrix and QR Code near misses, "
                         "%d dots in a group, dots dense in %d%% of the image\n",
                         file.c_str(), reasons.matrixNearMisses, reasons.dotCluster,
                         reasons.dotCover);
            if (edgeMeasured) {
                std::fprintf(stderr,
                             "kxdecode: %s: edge band %d%% dark, longest dark stretch %d of %d "
                             "px, dark corner %d px\n",
                             file.c_str(),
                             edge.pixels > 0 ? static_cast<int>(100 * edge.dark / edge.pixels) : 0,
                             edge.stretch, edge.stretchSide, edge.corner);
            }
        }
        if (rc >= 900 && rc < 999) {
            std::fprintf(stderr, "kxdecode: %s: decoder error %d\n", file.c_str(), rc);
            fileError = true;
        } else if (run.results == 0 && opts.verbose) {
            std::fprintf(stderr, "kxdecode: %s: nothing decoded\n", file.c_str());
        }
        decoded += run.results;
    }
    KXD_Destroy(handle);
    if (fileError) {
        return 2;
    }
    return decoded > 0 ? 0 : 1;
}
