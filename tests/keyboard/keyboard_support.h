// A report sink that records what the keyboard wedge hands it, and the
// wedge and layouts as after start with factory settings.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Norvane/keyboard/hidKb.h"
#include "Norvane/keyboard/language.h"
#include "../sim/simtest.h"

namespace kbtest {

struct Rec {
    uint8_t mod;
    uint8_t key;
    uint16_t delay;
    uint8_t flags;
    bool operator==(const Rec &o) const {
        return mod == o.mod && key == o.key && delay == o.delay && flags == o.flags;
    }
};

// A function-local static in an inline function is one vector for the whole test program, so
// reports stay until a caller clears them.
inline std::vector<Rec> &recorded() {
    static std::vector<Rec> v;
    return v;
}
// The sink returns this value after recording, so a test can set an error code and still see the
// reports.
inline int &sinkResult() {
    static int r = 0;
    return r;
}

inline int recordingSink(InputReport *r) {
    // Byte 1 of the report is skipped and not recorded, so no comparison covers it.
    recorded().push_back({r->data[0], r->data[2], r->delay_ms, r->flags});
    return sinkResult();
}

inline std::string show(const std::vector<Rec> &v) {
    std::string s;
    char b[40];
    for (const Rec &r : v) {
        // {2, 4, 20, 0} becomes "02:04/20 ". Any non-zero flags print as one "f", so compare Rec
        // values directly where the exact bits matter.
        std::snprintf(b, sizeof b, "%02X:%02X/%u%s ", r.mod, r.key, r.delay, r.flags ? "f" : "");
        s += b;
    }
    return s;
}

// Reports without delays or flags, from (modifier, key) pairs.
inline std::vector<Rec> plain(std::initializer_list<std::pair<int, int>> pairs) {
    std::vector<Rec> v;
    for (auto &p : pairs)
        v.push_back({uint8_t(p.first), uint8_t(p.second), 0, 0});
    return v;
}

class Keyboard : public ::testing::Test {
  protected:
    void SetUp() override {
        simtest::bootWithConsole();
        hidKb_testReset();
        hidKb_init();
        language_init();
        // Both statics outlive a test, so they are reset here.
        recorded().clear();
        sinkResult() = 0;
    }
    void TearDown() override { language_testReset(); }
    // A failed ASSERT returns from this helper only; the calling test runs on.
    static void set(int index, uint32_t v) { ASSERT_EQ(hidKb_setParam(index, v), 0); }
    static void layout(const char *name) {
        ASSERT_EQ(language_setParam(languageParam_activeLanguage, uintptr_t(name)), 0);
    }
    static std::vector<Rec> type(const std::string &s) {
        // Clearing first limits the result to this call's reports.
        recorded().clear();
        hidKb_sendData(reinterpret_cast<const uint8_t *>(s.data()), uint32_t(s.size()),
                       recordingSink);
        return recorded();
    }
};

} // namespace kbtest
