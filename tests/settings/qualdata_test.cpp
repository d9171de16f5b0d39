// The qualification results (RD QD): three words of bits and bytes kept by
// the qualification-data module, set and read by their rows, never stored
// as settings, refused a reset, cleared with XR (every step run, the first
// failure answered), left alone by a reset of the whole category; the
// store's order of writing and deleting.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Norvane/qualData/qualData.h"
#include "hal/camera.h"
#include "kxerrors.h"
#include "settings_support.h"

using configtest::answer;
using configtest::run;

namespace {

// A store of entries per type that records what is done to it and can be
// made to fail.
struct TestStore {
    std::map<uint8_t, std::vector<uint32_t>> entries;
    std::string log;     // "w17:5 r17:0 ..." (write, remove)
    int failRemoves = 0; // the next removes that fail
    int failWrites = 0;  // the next writes that fail
    int failure = ERR_DEVIO;
};
TestStore *store = nullptr;

// One operation of the log: its letter, the type and the word.
void note(char what, uint8_t type, uint32_t word) {
    char text[32];
    std::snprintf(text, sizeof text, "%c%u:%lu ", what, unsigned(type),
                  static_cast<unsigned long>(word));
    store->log += text;
}

int testRead(uint8_t type, void *data, uint32_t len) {
    auto &e = store->entries[type];
    if (e.empty())
        return ERR_NODATA;
    uint32_t n = len < 4 ? len : 4;
    std::memcpy(data, &e.front(), n);
    return int(n);
}
int testWrite(uint8_t type, const void *data, uint32_t len) {
    uint32_t v = 0;
    std::memcpy(&v, data, len < 4 ? len : 4);
    note('w', type, v);
    if (store->failWrites > 0) {
        --store->failWrites;
        return store->failure;
    }
    store->entries[type].push_back(v);
    return 0;
}
int testRemove(uint8_t type, const void *data, uint32_t len) {
    uint32_t v = 0;
    std::memcpy(&v, data, len < 4 ? len : 4);
    note('r', type, v);
    if (store->failRemoves > 0) {
        --store->failRemoves;
        return store->failure;
    }
    auto &e = store->entries[type];
    for (size_t i = e.size(); i-- > 0;) {
        if (e[i] == v)
            e.erase(e.begin() + long(i));
    }
    return 0;
}
int testCount(uint8_t type) {
    return int(store->entries[type].size());
}
const QualDataStore testOps = {testRead, testWrite, testRemove, testCount};

class QualData : public ::testing::Test {
  protected:
    TestStore own;
    void SetUp() override { settingstest::freshReader(); }
    void TearDown() override {
        qualData_useStore(nullptr);
        store = nullptr;
        configMgr_testReset();
        camera_testReset();
    }
    void useTestStore() {
        store = &own;
        qualData_useStore(&testOps);
    }
    static std::string get(const std::string &code) {
        EXPECT_EQ(run("RDQDG" + code), 0);
        size_t at = answer.find(code + "=\"");
        return at == std::string::npos ? "(none)"
                                       : answer.substr(at + 4, answer.find('"', at + 4) - at - 4);
    }
    static std::string saved() {
        char buf[512];
        configStore_list("Saved", buf, sizeof buf);
        return buf;
    }
};

// Where each row keeps its result in the three words.
TEST_F(QualData, RowsSetTheirBitsAndBytesOfTheWords) {
    camera_selectImager(1); // two fields: the field-0 rows count too
    struct Bit {
        const char *code;
        uint32_t word, mask;
    } bits[] = {{"S0", 1, 1u << 0},  {"N1", 2, 1u << 0},  {"L1", 2, 1u << 1},  {"N0", 2, 1u << 2},
                {"L0", 2, 1u << 3},  {"RS", 2, 1u << 4},  {"US", 2, 1u << 5},  {"TG", 2, 1u << 6},
                {"LD", 2, 1u << 7},  {"IL", 2, 1u << 8},  {"SP", 2, 1u << 9},  {"SD", 2, 1u << 10},
                {"TR", 2, 1u << 11}, {"AF", 2, 1u << 15}, {"C0", 2, 1u << 21}, {"C1", 2, 1u << 22},
                {"BA", 2, 1u << 26}, {"IS", 2, 1u << 31}};
    for (const Bit &b : bits) {
        SCOPED_TRACE(b.code);
        EXPECT_EQ(run(std::string("RDQDP") + b.code + "7"), 0); // any non-zero value is 1
        EXPECT_EQ(qualData_getQualData(b.word), b.mask);
        EXPECT_EQ(get(b.code), "1");
        EXPECT_EQ(run(std::string("RDQDP") + b.code + "0"), 0);
        EXPECT_EQ(qualData_getQualData(b.word), 0u);
    }
    struct Byte {
        const char *code;
        int shift;
    } bytes[] = {{"F0", 0}, {"F1", 8}, {"P0", 16}, {"P1", 24}};
    for (const Byte &b : bytes) {
        SCOPED_TRACE(b.code);
        EXPECT_EQ(run(std::string("RDQDP") + b.code + "1A5"), 0); // the low byte is kept
        EXPECT_EQ(qualData_getQualData(3), 0xA5u << b.shift);
        EXPECT_EQ(get(b.code), "0xA5");
        EXPECT_EQ(run(std::string("RDQDP") + b.code + "0"), 0);
    }
    EXPECT_EQ(qualData_getQualData(3), 0u);
    // Results a test sets by itself: a set changes nothing, a get reads.
    const char *readOnly[] = {"B1", "B2", "BL", "WT", "BT", "DL", "WL"};
    const int readOnlyBit[] = {12, 13, 14, 16, 17, 18, 19};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(readOnly[i]);
        EXPECT_EQ(run(std::string("RDQDP") + readOnly[i] + "1"), 0);
        EXPECT_EQ(qualData_getQualData(2), 0u);
        EXPECT_EQ(qualData_setQualData(2, 1u << readOnlyBit[i], 1u << readOnlyBit[i]), 0);
        EXPECT_EQ(get(readOnly[i]), "1");
        EXPECT_EQ(qualData_setQualData(2, 1u << readOnlyBit[i], 0), 0);
    }
    // Indexes without a result.
    for (int index : {0, 2, 3, 24, 28, 29, 30, 31, 33, 38}) {
        uintptr_t v = 0;
        EXPECT_EQ(qualData_setParam(index, 1), ERR_NOTSUPP) << index;
        EXPECT_EQ(qualData_getParam(index, &v), ERR_NOTSUPP) << index;
    }
}

TEST_F(QualData, FieldZeroRowsNeedTwoFields) {
    ASSERT_LT(camera_getNumFields(), 2);
    EXPECT_EQ(qualData_setQualData(2, 0xC, 0xC), 0); // stored as if by a two-field reader
    EXPECT_EQ(run("RDQDSN01"), 0);
    EXPECT_EQ(get("N0"), "0");
    EXPECT_EQ(get("L0"), "0");
    EXPECT_EQ(run("RDQDPL00"), 0);
    EXPECT_EQ(qualData_getQualData(2), 0xCu); // ignored
    camera_selectImager(1);
    EXPECT_EQ(get("N0"), "1");
    EXPECT_EQ(run("RDQDPL00"), 0);
    EXPECT_EQ(get("L0"), "0");
}

// S sets without a record; R is refused; X takes only R, which clears.
TEST_F(QualData, SetWithoutRecordsRefuseResetsClearWithXR) {
    EXPECT_EQ(run("RDQDSIS1", 2), 0);
    EXPECT_EQ(answer, "<Response Val=\"0\" Description=\"none\" />");
    EXPECT_EQ(saved(), "");
    EXPECT_EQ(run("RDQDGIS"), 0);
    EXPECT_EQ(answer, "<RD><QD IS=\"1\" /></RD>");
    EXPECT_EQ(run("RDQDRIS", 2), ERR_INVAL);
    EXPECT_EQ(answer, "<Response Val=\"-6\" Description=\"INVAL\" />");
    EXPECT_EQ(run("RDQDR"), ERR_INVAL);
    EXPECT_EQ(get("IS"), "1");
    // A reset of all of RD leaves the results as they are.
    EXPECT_EQ(run("RDRDR"), 0);
    EXPECT_EQ(get("IS"), "1");
    EXPECT_EQ(run("CFR"), 0);
    EXPECT_EQ(get("IS"), "1");
    for (const char *bad : {"RDQDX", "RDQDXRR", "RDQDXIS1", "RDQDXr"})
        EXPECT_EQ(run(bad), ERR_INVAL) << bad;
    EXPECT_EQ(get("IS"), "1");

    EXPECT_EQ(run("RDQDPS01,F0C8,P17F,TR1,AF1"), 0);
    // Results kept as settings through an upgrade are deleted by the clear.
    EXPECT_EQ(configMgr_handleQualBitsAsSettings(false), 0);
    EXPECT_NE(saved().find("RDQDPIS1"), std::string::npos) << saved();
    EXPECT_EQ(run("RDQDXR", 2), 0);
    EXPECT_EQ(answer, "<Response Val=\"0\" Description=\"none\" />");
    EXPECT_EQ(saved(), "");
    for (uint32_t w = 1; w <= 3; ++w)
        EXPECT_EQ(qualData_getQualData(w), 0u) << w;
    EXPECT_EQ(run("RDQDG"), 0);
    EXPECT_EQ(answer, "<RD><QD S0=\"0\" N1=\"0\" L1=\"0\" N0=\"0\" L0=\"0\" RS=\"0\" US=\"0\" "
                      "TG=\"0\" LD=\"0\" IL=\"0\" SP=\"0\" SD=\"0\" TR=\"0\" B1=\"0\" B2=\"0\" "
                      "BL=\"0\" AF=\"0\" WT=\"0\" BT=\"0\" DL=\"0\" WL=\"0\" C0=\"0\" C1=\"0\" "
                      "BA=\"0\" F0=\"0x00\" P0=\"0x00\" F1=\"0x00\" P1=\"0x00\" IS=\"0\" /></RD>");
}

// The clear runs every step: a deletion that fails is answered, the later
// steps still clear, and a clear of nothing stored succeeds.
TEST_F(QualData, ClearRunsEveryStepAndAnswersTheFirstFailure) {
    useTestStore();
    EXPECT_EQ(run("RDQDXR"), 0); // nothing stored
    EXPECT_EQ(own.log, "");
    EXPECT_EQ(run("RDQDPS01,N11,F01"), 0);
    own.log.clear();
    own.failRemoves = 1; // the first word's deletion fails
    EXPECT_EQ(run("RDQDXR", 2), ERR_DEVIO);
    EXPECT_EQ(answer, "<Response Val=\"-12\" Description=\"DEVIO\" />");
    // The other words were cleared; the first went back to 0 through its row.
    for (uint32_t w = 1; w <= 3; ++w)
        EXPECT_EQ(qualData_getQualData(w), 0u) << w;
    EXPECT_EQ(get("S0"), "0");
    EXPECT_EQ(own.log, "r17:1 r18:1 r19:1 w17:0 r17:1 ") << own.log;

    // A store that deletes nothing: every step fails, the first failure is
    // the answer and the results stay.
    EXPECT_EQ(run("RDQDPS01,N11"), 0);
    own.failRemoves = 100;
    own.failure = ERR_FLASHERASE;
    EXPECT_EQ(run("RDQDXR"), ERR_FLASHERASE);
    EXPECT_EQ(get("N1"), "1");
}

// A new word is written before the old one is deleted; surplus entries
// (a write whose old entry survived) are removed first; an unchanged word
// is not written; a failed write keeps the old word and is answered.
TEST_F(QualData, TheStoreWritesTheNewWordBeforeDeletingTheOld) {
    useTestStore();
    EXPECT_EQ(run("RDQDPN11"), 0);
    EXPECT_EQ(own.log, "w18:1 ");
    own.log.clear();
    EXPECT_EQ(run("RDQDPL11"), 0);
    EXPECT_EQ(own.log, "w18:3 r18:1 ");
    own.log.clear();
    EXPECT_EQ(run("RDQDPL11"), 0); // unchanged
    EXPECT_EQ(own.log, "");
    own.entries[18] = {3, 7}; // an interrupted update left two entries
    EXPECT_EQ(run("RDQDPRS1"), 0);
    EXPECT_EQ(own.log, "r18:3 w18:23 r18:7 ");
    EXPECT_EQ(own.entries[18], std::vector<uint32_t>{23});
    own.log.clear();
    own.failWrites = 1;
    EXPECT_EQ(run("RDQDPUS1"), ERR_DEVIO);
    EXPECT_EQ(own.log, "w18:55 ");
    EXPECT_EQ(get("US"), "0");
    EXPECT_EQ(own.entries[18], std::vector<uint32_t>{23});
}

} // namespace
