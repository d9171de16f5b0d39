// A result, an output buffer and the formatting work areas for one test.
#pragma once

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "format/format_job.h"

struct FormatFixture {
    std::unique_ptr<FormatState> ws = std::make_unique<FormatState>();
    std::vector<uint8_t> out = std::vector<uint8_t>(kFormatDataMax);
    char prefix[kFormatPrefixMax] = {};
    std::string data;
    std::string config;
    FormatJob job{};

    // Sets up a result with data, symbology word and AIM modifier, status 100.
    FormatJob &make(const std::string &d, uint32_t symbology, int modifier,
                    const char *cfg = nullptr) {
        data = d;
        job = FormatJob{};
        job.data = reinterpret_cast<const uint8_t *>(data.data());
        job.dataLength = static_cast<int32_t>(data.size());
        job.symbology = symbology;
        job.aimModifier = modifier;
        job.identifierPrefix = prefix;
        prefix[0] = '\0';
        job.formattedData = out.data();
        job.formattedCapacity = kFormatDataMax;
        job.decodeStatus = FmtStatusDecodeSuccess;
        setConfig(cfg);
        return job;
    }
    void setConfig(const char *cfg) {
        if (cfg == nullptr) {
            job.config = nullptr;
        } else {
            config = cfg;
            job.config = config.c_str();
        }
    }
    std::string output() const {
        return std::string(reinterpret_cast<const char *>(out.data()),
                           static_cast<size_t>(job.formattedLength));
    }
};

// Symbology bits used by the tests.
inline constexpr uint32_t kSymDataMatrix = 1u << 1;
inline constexpr uint32_t kSymQr = 1u << 2;
inline constexpr uint32_t kSymPdf417 = 1u << 5;
inline constexpr uint32_t kSymCca = 1u << 7;
inline constexpr uint32_t kSymCode39 = 1u << 10;
inline constexpr uint32_t kSymI2of5 = 1u << 11;
inline constexpr uint32_t kSymCode128 = 1u << 13;
inline constexpr uint32_t kSymUpcA = 1u << 15;
inline constexpr uint32_t kSymUpcE = 1u << 16;
inline constexpr uint32_t kSymEan13 = 1u << 17;
inline constexpr uint32_t kSymEan8 = 1u << 18;
inline constexpr uint32_t kSymDataBar = 1u << 19;
inline constexpr uint32_t kSymDataBarExpanded = 1u << 22;
inline constexpr uint32_t kSymDotCode = 1u << 28;

// The selector of every symbology.
inline const std::string kAllSymbologies = "0000000000";

// A selector naming one SymbologyMask bit: five characters whose codes minus
// one are the two-digit groups of the mask, then five for the extended word.
inline std::string selectorFor(uint32_t mask, uint32_t maskEx = 0) {
    std::string s;
    for (uint32_t m : {mask, maskEx}) {
        uint32_t div = 100000000;
        for (int i = 0; i < 5; i++) {
            s += static_cast<char>((m / div) % 100 + 1);
            div /= 100;
        }
    }
    return s;
}

// Segments with their table: lengths as three hex digits, first nearest the
// count, then the count byte and a last character.
inline std::string withTable(const std::vector<std::string> &segments, char last = '@') {
    std::string s;
    for (const auto &seg : segments) {
        s += seg;
    }
    for (size_t i = segments.size(); i-- > 0;) {
        char len[4];
        snprintf(len, sizeof(len), "%03X", static_cast<unsigned>(segments[i].size()));
        s += len;
    }
    s += static_cast<char>(segments.size());
    s += last;
    return s;
}
