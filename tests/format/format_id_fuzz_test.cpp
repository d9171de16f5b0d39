// The ID-document stage on damaged input: every sample cut at every length,
// and random and mutated documents with random templates in every mode. The
// data and the output are exact-sized heap buffers, so the sanitizers catch
// any read or write outside them.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "format/format_job.h"
#include "format_fixture.h"
#include "support/id_samples.h"

namespace {

// The draw in RandomAndMutatedDocuments takes an index below 7, so that number must follow when a
// mode is added or removed here.
const uint32_t kModes[] = {0x1, 0x3, 0x9, 0xB, 0x11, 0x13, 0x19};

std::vector<std::string> samples() {
    return {licenceSample(),
            aamvaSample("01", {"DAADOE,JOHN A JR", "DAJOR", "DAL1 HOME RD", "DBB19900131"}),
            aamvaSample("03", {"DCTJOHN ALBERT", "DAJNY", "DAADOE@JOHN", "DAU5-11"}),
            ohioSample(),
            bcSample(),
            colombiaIdSample(),
            usidSample(),
            cacSample('1'),
            cacSample('N')};
}

// Runs the stage on data with mode and tpl; checks the bounds of the result.
void runStage(FormatState &ws, const std::string &data, uint32_t mode, const char *tpl,
              int32_t capacity) {
    // Both vectors have exactly the size the job is told, so one byte too far is outside the heap
    // block. An empty document gives a length of 0, and its pointer may then be null.
    std::vector<uint8_t> in(data.begin(), data.end());
    std::vector<uint8_t> out(static_cast<size_t>(capacity));
    FormatJob job{};
    job.data = in.data();
    job.dataLength = static_cast<int32_t>(in.size());
    job.symbology = kSymPdf417;
    job.resultFormatMode = mode;
    job.config = tpl;
    job.formattedData = out.data();
    job.formattedCapacity = capacity;
    job.decodeStatus = FmtStatusDecodeSuccess;
    const int result = frapstJob(job, ws);
    // A failed assertion here leaves runStage but not the calling loop, so later inputs still run.
    ASSERT_GE(result, 0);
    ASSERT_LE(result, 6);
    ASSERT_GE(job.formattedLength, 0);
    ASSERT_LE(job.formattedLength, capacity);
    // Damaged data is no error of its own: the status stays at success unless the output runs out
    // of room.
    ASSERT_TRUE(job.decodeStatus == FmtStatusDecodeSuccess ||
                job.decodeStatus == FmtStatusBufferFull);
}

// Holds the codes 000 to 178, each followed by the digit 1, so code 32 adds 0321. With the four
// leading characters that makes 4 + 179 x 4 = 720 characters.
const std::string kAllCodes = [] {
    std::string t = "0000";
    for (int code = 0; code <= 178; code++) {
        char c[16];
        std::snprintf(c, sizeof(c), "%03d1", code);
        t += c;
    }
    return t;
}();

TEST(IdFuzz, EverySampleCutAtEveryLength) {
    // One state serves all runs, so whatever a document leaves in it is there when the next is
    // read.
    auto ws = std::make_unique<FormatState>();
    for (const std::string &sample : samples()) {
        // Runs from the empty string up to and including the whole sample.
        for (size_t n = 0; n <= sample.size(); n++) {
            const std::string cut = sample.substr(0, n);
            for (uint32_t mode : kModes) {
                runStage(*ws, cut, mode, kAllCodes.c_str(), kFormatDataMax);
            }
        }
    }
}

// Strings together up to 39 parts: codes of the full range, codes from 000 to 178, a 1 with a
// number after it, and single digits. Parts of other lengths than three shift how the digits after
// them group into codes.
std::string randomTemplate(std::mt19937 &rng) {
    std::string t;
    const int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; i++) {
        switch (rng() % 4) {
        case 0: {
            char c[16];
            std::snprintf(c, sizeof(c), "%03u", static_cast<unsigned>(rng() % 1000));
            t += c;
            break;
        }
        case 1: {
            char c[16];
            std::snprintf(c, sizeof(c), "%03u", static_cast<unsigned>(rng() % 179));
            t += c;
            break;
        }
        case 2:
            t += "1" + std::to_string(rng() % 100);
            break;
        default:
            t += static_cast<char>('0' + rng() % 10);
            break;
        }
    }
    // One time in ten the template is repeated after a fixed middle part: 032 becomes
    // 032835836837032.
    if (rng() % 10 == 0) {
        t += "835836837" + t;
    }
    return t;
}

TEST(IdFuzz, RandomAndMutatedDocuments) {
    auto ws = std::make_unique<FormatState>();
    // The seed is fixed, so a failing round can be run again with the same build.
    std::mt19937 rng(56);
    const std::vector<std::string> base = samples();
    for (int it = 0; it < 6000; it++) {
        std::string data = base[rng() % base.size()];
        const int kind = static_cast<int>(rng() % 4);
        // A quarter of the rounds use random bytes, and half of those get a licence header in
        // front, so that the noise also follows a plausible start. The other rounds damage a real
        // sample.
        if (kind == 0) {
            data.resize(rng() % 300);
            for (char &c : data) {
                c = static_cast<char>(rng() & 0xFF);
            }
            if (rng() % 2 == 0) {
                data.insert(0, "@\n\x1e\rANSI 636000080002DL");
            }
        } else {
            const int edits = 1 + static_cast<int>(rng() % 6);
            // An erase can leave nothing, and the test for empty data stops the loop before the
            // next rng() % data.size() would divide by zero.
            for (int e = 0; e < edits && !data.empty(); e++) {
                const size_t at = rng() % data.size();
                switch (rng() % 4) {
                case 0:
                    data[at] = static_cast<char>(rng() & 0xFF);
                    break;
                case 1:
                    // The literal has 20 characters, so index 20 is its closing zero byte, and a
                    // zero is among the values written.
                    data[at] = "0123456789^$=,\r\nDLZ "[rng() % 21];
                    break;
                case 2:
                    // The count may reach past the end; erase then stops at the end of the string.
                    data.erase(at, 1 + rng() % 8);
                    break;
                default:
                    data.insert(at,
                                std::string(1 + rng() % 60, static_cast<char>('A' + rng() % 26)));
                    break;
                }
            }
        }
        const std::string tpl = "0000" + randomTemplate(rng);
        const uint32_t mode = kModes[rng() % 7];
        // One round in four gets an output of 0 to 63 bytes, to bring about the full-buffer case
        // at many points.
        const int32_t capacity = rng() % 4 == 0 ? static_cast<int32_t>(rng() % 64) : kFormatDataMax;
        runStage(*ws, data, mode, rng() % 20 == 0 ? nullptr : tpl.c_str(), capacity);
    }
}

} // namespace
