// A result, an output buffer and the formatting work areas for one test.
#pragma once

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
