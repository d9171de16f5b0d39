// Result delivery (checks, prefix, formatting, callbacks) and time budget.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/frame_hooks.h"
#include "frame_support.h"

namespace {

// The callbacks are passed as plain function pointers and cannot capture a fixture, so what they
// record lives at namespace scope, in the order of the calls.
std::vector<std::string> events;
// Extra work a test wants done inside the result callback, the place to read a result before
// delivery clears it.
std::function<void()> inResult;

void onResult(int handle) {
    events.push_back("result " + std::to_string(handle));
    // Calling an empty std::function would throw, and many tests leave this one unset.
    if (inResult)
        inResult();
}
void onStatus(int handle) {
    int32_t status = 0;
    // Read during the callback, so the event records the status of the rejected symbol itself.
    KXD_Get(handle, decoderParam_resultStatus, &status);
    events.push_back("status " + std::to_string(status));
}
void onAlt(int handle, intptr_t word) {
    events.push_back("alt " + std::to_string(handle) + " " + std::to_string(word));
}
int progressCalls = 0;
void onProgress(int) {
    progressCalls++;
}

// What a search would have found: four corners as x, y pairs, the two symbology words and the
// decoded bytes, which may include control characters.
struct Symbol {
    int32_t corners[4][2];
    uint32_t symbology;
    uint32_t symbologyEx;
    std::string data;
};

// A 40 x 40 square at (80, 80), corners clockwise from the top left.
Symbol square(uint32_t symbology, const std::string &data) {
    return {{{80, 80}, {120, 80}, {120, 120}, {80, 120}}, symbology, 0, data};
}

// Fixture for result delivery and the time budget. A scripted search fills the result and hands it
// to uiiydr00, and the callbacks registered here log what reaches the application.
class DeliverTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        installRecordingServices();
        // These globals outlive a single test, so they are reset before each one.
        events.clear();
        inResult = nullptr;
        progressCalls = 0;
        image.assign(200 * 200, 128);
        describeImage(image.data(), 200, 200, 200);
        // Registered by default because a symbol without a result callback ends the decode with
        // 999.
        ASSERT_EQ(KXD_SetCB(1, decoderParam_resultCallback, onResult), 0);
        ASSERT_EQ(KXD_SetCB(1, decoderParam_statusCallback, onStatus), 0);
    }

    // Writes a symbol into the context as a decoder would leave it. Quality is not touched, so it
    // stays at the 100 set at the decode start unless a test changes it. The data is copied
    // without a length check and has to fit RESULT_DATA_SIZE.
    static void fill(DecoderContext *c, const Symbol &s) {
        std::memcpy(c->result.corners, s.corners, sizeof s.corners);
        c->result.symbology = s.symbology;
        c->result.symbologyEx = s.symbologyEx;
        c->result.dataLength = static_cast<int32_t>(s.data.size());
        std::memcpy(c->result.data, s.data.data(), s.data.size());
        c->result.aimSymbology = 'C';
        c->result.aimModifier = '0';
    }

    // Runs one decode whose search delivers the given symbols; returns the
    // decode's result and the delivery results.
    int32_t deliver(const std::vector<Symbol> &symbols, std::vector<int32_t> *codes = nullptr) {
        // The lambda stays installed after this method returns, so it keeps its own copy of the
        // symbols. codes is a bare pointer and has to outlive any decode that still uses this
        // driver.
        serviceLog().driver = [symbols, codes](DecoderContext *c) {
            int32_t rc = 0;
            for (const Symbol &s : symbols) {
                fill(c, s);
                rc = uiiydr00(c);
                if (codes)
                    codes->push_back(rc);
                // A real stop request ends the search, so the symbols after it are never filled in
                // or delivered.
                if (rc == KXD_STOP)
                    break;
            }
            return rc;
        };
        return KXD_Decode(1);
    }

    std::string getString(int lengthId, int dataId) {
        const int32_t n = getInt(lengthId);
        // The '#' filling makes bytes that KXD_Get did not write visible in a comparison. Eight
        // spare bytes keep the buffer usable when the length is 0, and a negative length counts as
        // 0.
        std::string s(static_cast<size_t>(n > 0 ? n : 0) + 8, '#');
        EXPECT_EQ(KXD_Get(1, dataId, s.data()), 0);
        s.resize(static_cast<size_t>(n > 0 ? n : 0));
        return s;
    }

    std::vector<uint8_t> image;
};

} // namespace

TEST_F(DeliverTest, ResultCallbackReadsTheResultThenItIsCleared) {
    std::string seen;
    int32_t status = -1;
    int32_t centre[2] = {0, 0};
    // Runs once per symbol and overwrites its captures, so the checks below see the second one.
    inResult = [&] {
        seen = getString(decoderParam_resultLength, decoderParam_resultData);
        status = getInt(decoderParam_resultStatus);
        KXD_Get(1, decoderParam_resultCentre, centre);
    };
    std::vector<int32_t> codes;
    EXPECT_EQ(deliver({square(SYM_DATAMATRIX, "HELLO"), square(SYM_QRCODE, "SECOND")}, &codes), 0);
    EXPECT_EQ(codes, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(events, (std::vector<std::string>{"result 1", "result 1"}));
    EXPECT_EQ(seen, "SECOND");
    EXPECT_EQ(status, 100);
    // The middle of a square running from 80 to 120 in both directions.
    EXPECT_EQ(centre[0], 100);
    EXPECT_EQ(centre[1], 100);
    EXPECT_EQ(getInt(decoderParam_resultStatus), 0) << "cleared after delivery";
    EXPECT_EQ(getInt(decoderParam_resultLength), 0);
    // The count survives the clearing of the result, so it still tells how many symbols were
    // delivered.
    EXPECT_EQ(ctx->settings.resultCount, 2);
}

TEST_F(DeliverTest, StopFlagFromTheCallbackEndsTheDecodeKeepingTheResult) {
    // Sets the flag while the first symbol is being delivered; its delivery then returns 999 and
    // the second symbol is not reached.
    inResult = [] { KXD_SetInt(1, decoderParam_stop, 1); };
    std::vector<int32_t> codes;
    EXPECT_EQ(deliver({square(SYM_CODE128, "ABC123"), square(SYM_CODE128, "NEVER")}, &codes), 999);
    EXPECT_EQ(codes, std::vector<int32_t>{999});
    // Unlike a normal delivery, a stopped one does not clear the result, so the application can
    // still read it after the decode.
    EXPECT_EQ(getString(decoderParam_resultLength, decoderParam_resultData), "ABC123");
    EXPECT_EQ(getInt(decoderParam_resultStatus), 100);
    EXPECT_EQ(getString(decoderParam_resultFormattedLength, decoderParam_resultFormatted),
              "ABC123");
}

TEST_F(DeliverTest, NoResultCallbackStopsWithoutDelivering) {
    ASSERT_EQ(KXD_SetCB(1, decoderParam_resultCallback, nullptr), 0);
    EXPECT_EQ(deliver({square(SYM_QRCODE, "X")}), 999);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(getInt(decoderParam_resultStatus), 100);
    // Delivery itself raised the stop flag. The next decode starts by clearing it.
    EXPECT_EQ(getInt(decoderParam_stop), 1);
    // An alternative callback needs its user word too.
    ASSERT_EQ(KXD_Set(1, decoderParam_altResultCallback, reinterpret_cast<intptr_t>(onAlt)), 0);
    EXPECT_EQ(deliver({square(SYM_QRCODE, "X")}), 999);
    EXPECT_TRUE(events.empty());
    // With both the callback and a non-zero user word set, delivery succeeds. The word is passed
    // on as it is: 0x1234 is 4660.
    ASSERT_EQ(KXD_Set(1, decoderParam_altResultUserWord, 0x1234), 0);
    EXPECT_EQ(deliver({square(SYM_QRCODE, "X")}), 0);
    EXPECT_EQ(events, std::vector<std::string>{"alt 1 4660"});
}

TEST_F(DeliverTest, RejectionsGoToTheStatusCallback) {
    struct Case {
        const char *what;
        std::function<void()> setup;
        Symbol symbol;
    };
    Symbol outside = square(SYM_DATAMATRIX, "R");
    Symbol straddling = square(SYM_DATAMATRIX, "R");
    // Moves the two left corners to x = 20, outside a window that starts at 50, while the right
    // corners at 120 stay inside.
    straddling.corners[0][0] = 20;
    straddling.corners[3][0] = 20;
    Symbol upsideDown = square(SYM_DATAMATRIX, "R");
    // Swapping opposite corners turns the symbol by 180 degrees: the edge from corner 3 to corner
    // 2 now runs from (120, 80) to (80, 80), to the left. The filter wants 0 +- 10, with the angle
    // in the low bits and the tolerance from bit 10 up.
    std::swap(upsideDown.corners[0], upsideDown.corners[2]);
    std::swap(upsideDown.corners[1], upsideDown.corners[3]);
    Symbol tinyI2of5 = {{{10, 10}, {15, 10}, {15, 15}, {10, 15}}, SYM_I2OF5, 0, "12"};
    Symbol microQrAsQr = square(SYM_QRCODE, "Q");
    const std::vector<Case> cases = {
        {"outside the search window",
         [] {
             // A 50 x 50 window at the origin, while the symbol begins at 80, so no corner lies
             // inside.
             KXD_SetInt(1, decoderParam_roiWidth, 50);
             KXD_SetInt(1, decoderParam_roiHeight, 50);
         },
         outside},
        {"a corner outside with ensure-ROI",
         [] {
             KXD_SetInt(1, decoderParam_roiLeft, 50);
             KXD_SetInt(1, decoderParam_ensureROI, 1);
         },
         straddling},
        {"aiming point far outside",
         [] {
             // The coordinate 100 lies within the square, but 30 is 50 short of its edge at 80.
             // Tolerance 100 allows half the shorter side, which is 20.
             KXD_SetInt(1, decoderParam_targetTolerance, 100);
             KXD_SetInt(1, decoderParam_aimingPoint, (100 << 16) | 30);
         },
         square(SYM_DATAMATRIX, "R")},
        {"quality below the minimum", [] { KXD_SetInt(1, decoderParam_minimumQuality, 101); },
         square(SYM_DATAMATRIX, "R")},
        {"orientation", [] { KXD_SetInt(1, decoderParam_orientationFilter, 0 + (10 << 10)); },
         upsideDown},
        {"two-character Interleaved 2 of 5 too small", [] {}, tinyI2of5},
        {"composite not enabled", [] {}, square(SYM_CODE128 | SYM_CCA, "composite")},
        {"QR models when only Micro QR is on",
         [] {
             // Code family on and off are separate settings: QR is switched off while Micro QR
             // stays on, so a full QR symbol has to be turned away.
             KXD_SetInt(1, decoderParam_QRCOenable, 0);
             KXD_SetInt(1, decoderParam_QRCOMicroQR, 1);
         },
         microQrAsQr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new library for each case, so that settings made by one setup cannot cause the
        // rejection in the next. The context pointer, services, image and callbacks all have to be
        // set up again after it.
        kxd_resetLibraryForTests();
        ASSERT_EQ(KXD_Create(), 1);
        ctx = kxd_context();
        installRecordingServices();
        describeImage(image.data(), 200, 200, 200);
        ASSERT_EQ(KXD_SetCB(1, decoderParam_resultCallback, onResult), 0);
        ASSERT_EQ(KXD_SetCB(1, decoderParam_statusCallback, onStatus), 0);
        events.clear();
        c.setup();
        Symbol s = c.symbol;
        // The case is recognised by how its description starts, so the text in the table and this
        // test have to change together. Its modifier must be '1' where fill writes '0', which is
        // why it needs a driver of its own.
        if (std::string(c.what).rfind("QR models", 0) == 0) {
            serviceLog().driver = [s](DecoderContext *x) {
                fill(x, s);
                x->result.aimModifier = '1';
                return uiiydr00(x);
            };
            EXPECT_EQ(KXD_Decode(1), 0);
        } else {
            EXPECT_EQ(deliver({s}), 0);
        }
        // A rejection makes one status call with 80 and no result call, and nothing of the symbol
        // may be left to read. The decode itself still returns 0.
        EXPECT_EQ(events, std::vector<std::string>{"status 80"});
        EXPECT_EQ(getInt(decoderParam_resultLength), 0);
        EXPECT_EQ(getInt(decoderParam_resultSymbology), 0);
        EXPECT_EQ(getInt(decoderParam_resultFormattedLength), 0);
    }
}

TEST_F(DeliverTest, AcceptedNearTheLimits) {
    // Ensure-ROI off: one corner inside a smaller window is enough.
    ASSERT_EQ(KXD_SetInt(1, decoderParam_roiLeft, 110), 0);
    EXPECT_EQ(deliver({square(SYM_DATAMATRIX, "A")}), 0);
    // Target tolerance 100: up to half the shorter side outside the symbol.
    ASSERT_EQ(KXD_SetInt(1, decoderParam_roiLeft, 0), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_targetTolerance, 100), 0);
    // 62 is 18 short of the edge at 80, just within the 20 that tolerance 100 allows for a side of
    // 40.
    ASSERT_EQ(KXD_SetInt(1, decoderParam_aimingPoint, (100 << 16) | 62), 0);
    EXPECT_EQ(deliver({square(SYM_DATAMATRIX, "B")}), 0);
    // Orientation 90 +- 10: corner 3 to corner 2 points up.
    ASSERT_EQ(KXD_SetInt(1, decoderParam_targetTolerance, 1000), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_orientationFilter, 90 + (10 << 10)), 0);
    // Corner 3 at (120, 80) to corner 2 at (120, 40): y grows downwards, so this edge points up,
    // which is 90 degrees.
    Symbol up = {{{80, 80}, {80, 40}, {120, 40}, {120, 80}}, SYM_DATAMATRIX, 0, "C"};
    EXPECT_EQ(deliver({up}), 0);
    // Its edge from corner 3 to corner 2 runs from (80, 40) to (80, 80), straight down, so a
    // matrix symbol placed like this would fail the filter.
    Symbol down = {{{120, 40}, {120, 80}, {80, 80}, {80, 40}}, SYM_CODE128, 0, "D"};
    EXPECT_EQ(deliver({down}), 0) << "linear symbols are never checked";
    // A composite whose enabled form differs loses its component.
    ASSERT_EQ(KXD_SetInt(1, decoderParam_COMPenableCCB, 1), 0);
    uint32_t symbology = 0;
    inResult = [&] { symbology = static_cast<uint32_t>(getInt(decoderParam_resultSymbology)); };
    EXPECT_EQ(deliver({square(SYM_CODE128 | SYM_CCA, "E")}), 0);
    EXPECT_EQ(symbology, SYM_CODE128);
    EXPECT_EQ(events, std::vector<std::string>(5, "result 1"));
}

TEST_F(DeliverTest, CallbacksInTheOrderOfTheSymbols) {
    ASSERT_EQ(KXD_SetInt(1, decoderParam_minimumQuality, 50), 0);
    serviceLog().driver = [](DecoderContext *c) {
        // The minimum is inclusive: 49 is rejected and 50 accepted. Quality is written after fill,
        // just before the delivery that checks it.
        for (int32_t quality : {10, 100, 49, 50}) {
            fill(c, square(SYM_AZTEC, "Q"));
            c->result.quality = quality;
            // A rejected symbol also returns 0, so the search carries on to the next one.
            if (uiiydr00(c) != 0)
                return int32_t{KXD_STOP};
        }
        return int32_t{0};
    };
    EXPECT_EQ(KXD_Decode(1), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"status 80", "result 1", "status 80", "result 1"}));
    EXPECT_EQ(ctx->settings.resultCount, 2) << "rejected symbols are not counted";
}

TEST_F(DeliverTest, QuickModeRejectsSilently) {
    ASSERT_EQ(KXD_SetInt(1, decoderParam_quickMode, 1), 0);
    // Quality starts at 100 in each decode, so a minimum of 200 rejects the symbol for certain.
    ASSERT_EQ(KXD_SetInt(1, decoderParam_minimumQuality, 200), 0);
    EXPECT_EQ(deliver({square(SYM_DATAMATRIX, "R")}), 0);
    EXPECT_TRUE(events.empty());
    // No callback told the application, but the rejection can still be read from the status.
    EXPECT_EQ(getInt(decoderParam_resultStatus), 80);
}

TEST_F(DeliverTest, ConfigurationCodeSkipsPrefixAndFormatting) {
    // Prefix and formatting are both switched on, so the log would show their calls if they were
    // not skipped.
    ASSERT_EQ(KXD_SetInt(1, decoderParam_prefixAimId, 1), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_resultFormatMode, 0x1300), 0);
    int32_t status = 0;
    std::string text;
    inResult = [&] {
        status = getInt(decoderParam_resultStatus);
        text = getString(decoderParam_resultFormattedLength, decoderParam_resultFormatted);
    };
    // The literal is split because "\x02A" would be read as the single byte 0x2A. The length 7 is
    // given explicitly so that it does not depend on a terminator.
    const std::string config("\x01Q\x1D\x02"
                             "A\x03\x04",
                             7);
    EXPECT_EQ(deliver({square(SYM_QRCODE, config)}), 0);
    // A configuration code is reported with 101 instead of the usual 100, which lets the callback
    // tell it from ordinary data.
    EXPECT_EQ(status, 101);
    EXPECT_EQ(text, config);
    EXPECT_EQ(serviceLog().calls, std::vector<std::string>{"driver"});
    // Not a configuration code: six bytes, or a wrong ending.
    for (const std::string &data :
         {std::string("\x01Y\x1D\x02\x03\x04", 6), std::string("\x01Y\x1D\x02"
                                                               "AB\x04",
                                                               7)}) {
        serviceLog().calls.clear();
        EXPECT_EQ(deliver({square(SYM_QRCODE, data)}), 0);
        EXPECT_EQ(status, 100);
        // The ordinary chain runs: cdnrgo00 for the prefix, then frag1a00 for the 0x300 part of
        // the mode and fradtf00 for the 0x1000 part.
        EXPECT_EQ(serviceLog().calls,
                  (std::vector<std::string>{"driver", "cdnrgo00", "frag1a00", "fradtf00"}));
    }
}

TEST_F(DeliverTest, IdentifierPrefixInFrontOfOrInsideTheData) {
    ASSERT_EQ(KXD_SetInt(1, decoderParam_prefixAimId, 1), 0);
    // Stands in for the prefix builder. It writes three bytes without a terminator, so
    // prefixLength is what tells delivery where the prefix ends.
    serviceLog().prefix = [](DecoderContext *c) {
        std::memcpy(c->result.prefixBuffer, "]C0", 3);
        c->result.prefixLength = 3;
        return 0;
    };
    std::string text, data, prefix;
    inResult = [&] {
        text = getString(decoderParam_resultFormattedLength, decoderParam_resultFormatted);
        data = getString(decoderParam_resultLength, decoderParam_resultData);
        prefix = getString(decoderParam_resultPrefixLength, decoderParam_resultPrefix);
    };
    // By default the prefix goes into the formatted text, while the data stays as decoded.
    EXPECT_EQ(deliver({square(SYM_CODE128, "DATA")}), 0);
    EXPECT_EQ(text, "]C0DATA");
    EXPECT_EQ(data, "DATA");
    EXPECT_EQ(prefix, "]C0");
    // With this setting the prefix is put into the data field as well. The text must still hold it
    // once, not as "]C0]C0DATA".
    ASSERT_EQ(KXD_SetInt(1, decoderParam_positionedAimId, 1), 0);
    EXPECT_EQ(deliver({square(SYM_CODE128, "DATA")}), 0);
    EXPECT_EQ(text, "]C0DATA");
    EXPECT_EQ(data, "]C0DATA");

    // Prefix and data must fit the data field together.
    int32_t status = 0;
    inResult = [&] {
        status = getInt(decoderParam_resultStatus);
        data = getString(decoderParam_resultLength, decoderParam_resultData);
    };
    // Three prefix bytes plus this data fill the field exactly, the largest combination that fits.
    const std::string full(RESULT_DATA_SIZE - 3, 'x');
    EXPECT_EQ(deliver({square(SYM_CODE128, full)}), 0);
    EXPECT_EQ(status, 100);
    EXPECT_EQ(data.size(), static_cast<size_t>(RESULT_DATA_SIZE));
    // One byte more than fits. The symbol is still delivered and the decode returns 0, but the
    // status reports the failure.
    const std::string tooLong(RESULT_DATA_SIZE - 2, 'y');
    EXPECT_EQ(deliver({square(SYM_CODE128, tooLong)}), 0);
    EXPECT_GE(status, 200) << "a formatting failure";
    EXPECT_LE(status, 308);
    EXPECT_EQ(data, tooLong) << "the data stays as decoded";
}

TEST_F(DeliverTest, FormattingRoutineSelection) {
    struct Case {
        uint32_t mode;
        uint32_t symbology;
        std::vector<std::string> calls;
    };
    // The low digit is about PDF417: 0x1 calls frapst00 for it and nothing for a QR code. The next
    // digits choose one formatting routine, and 0x1000 adds fradtf00 after it. 0x800 alone calls
    // none.
    const std::vector<Case> cases = {
        {0x1, SYM_PDF417, {"frapst00"}},
        {0x9, SYM_PDF417, {"frapst00"}},
        {0x1, SYM_QRCODE, {}},
        {0x300, SYM_QRCODE, {"frag1a00"}},
        {0x400, SYM_QRCODE, {"frauia00"}},
        {0x700, SYM_QRCODE, {"frauda00"}},
        {0x500, SYM_QRCODE, {"fmtsaa00"}},
        {0x600, SYM_QRCODE, {"fmtsaa00"}},
        {0x200, SYM_QRCODE, {"framth00"}},
        {0x100, SYM_QRCODE, {"fradtf00"}},
        {0x1000, SYM_QRCODE, {"fradtf00"}},
        {0x1200, SYM_QRCODE, {"framth00", "fradtf00"}},
        {0x1003, SYM_PDF417, {"frapst00", "fradtf00"}},
        {0x800, SYM_QRCODE, {}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(KXD_SetInt(1, decoderParam_resultFormatMode, static_cast<int32_t>(c.mode)), 0);
        serviceLog().calls.clear();
        EXPECT_EQ(deliver({square(c.symbology, "F")}), 0);
        // The search is always the first call in the log, so the formatting calls are compared
        // after it, in order.
        std::vector<std::string> expected{"driver"};
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(serviceLog().calls, expected) << std::hex << c.mode;
    }
}

TEST_F(DeliverTest, GradingByVerifyStandard) {
    ASSERT_EQ(KXD_SetInt(1, decoderParam_verifyStandard, 3), 0);
    EXPECT_EQ(deliver({square(SYM_CODE128, "G")}), 0);
    // A linear symbol is graded by vrf1dx00 with no further setting.
    EXPECT_EQ(serviceLog().calls, (std::vector<std::string>{"driver", "vrf1dx00"}));
    ASSERT_EQ(KXD_SetInt(1, decoderParam_verifyStandard, 1), 0);
    serviceLog().calls.clear();
    EXPECT_EQ(deliver({square(SYM_DATAMATRIX, "G")}), 0);
    EXPECT_EQ(serviceLog().calls, std::vector<std::string>{"driver"})
        << "matrix grading needs a DPM search bit";
    // Supplies the search bit that was missing above, so the same Data Matrix now reaches
    // vrfdgx00.
    ASSERT_EQ(KXD_SetInt(1, decoderParam_DPMdotPeenDL, 1), 0);
    serviceLog().calls.clear();
    EXPECT_EQ(deliver({square(SYM_DATAMATRIX, "G")}), 0);
    EXPECT_EQ(serviceLog().calls, (std::vector<std::string>{"driver", "vrfdgx00"}));
}

TEST_F(DeliverTest, TwoFieldImageReportsFullImageCoordinates) {
    std::vector<uint8_t> wide(1280 * 200, 128);
    describeImage(wide.data(), 1280, 200, 1280);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_twoFieldImage, 1), 0);
    int32_t corners[8] = {};
    int32_t centre[2] = {};
    inResult = [&] {
        KXD_Get(1, decoderParam_resultCorners, corners);
        KXD_Get(1, decoderParam_resultCentre, centre);
    };
    EXPECT_EQ(deliver({square(SYM_DATAMATRIX, "T")}), 0);
    // The right half is searched first, so 640 is added to x: corner 80 becomes 720 and centre 100
    // becomes 740. y stays at 80.
    EXPECT_EQ(corners[0], 720);
    EXPECT_EQ(corners[1], 80);
    EXPECT_EQ(centre[0], 740);
    EXPECT_EQ(events.size(), 1u) << "a decoded right half ends the decode";
}

TEST_F(DeliverTest, DuplicateIsDeliveredOnce) {
    // A delivered symbol is recorded in found list 0, which the duplicate
    // test looks in.
    EXPECT_EQ(deliver({square(SYM_CODE128, "DUP")}), 0);
    ASSERT_GT(toolbox_foundCount(ctx, 0), 0) << "the delivered symbol is not recorded";
    events.clear();
    // The first copy is delivered although the decode before found the same symbol, so the
    // duplicate test does not reach back into earlier decodes. The second copy is rejected with
    // 80.
    EXPECT_EQ(deliver({square(SYM_CODE128, "DUP"), square(SYM_CODE128, "DUP")}), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"result 1", "status 80"}));
    events.clear();
    // Matrix symbols are not filtered: two equal ones both reach the result callback.
    EXPECT_EQ(deliver({square(SYM_DATAMATRIX, "DM"), square(SYM_DATAMATRIX, "DM")}), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"result 1", "result 1"}));
    // Stacked codes of the second word read row by row (Code 49, Codablock)
    // are filtered like linear codes.
    for (const uint32_t ex : {0x200u, 0x800u}) {
        events.clear();
        // The first symbology word is 0, so the filter has to recognise the code from the second
        // word alone.
        Symbol s = square(0, "STACKED");
        s.symbologyEx = ex;
        EXPECT_EQ(deliver({s, s}), 0);
        EXPECT_EQ(events, (std::vector<std::string>{"result 1", "status 80"})) << ex;
    }
}

TEST_F(DeliverTest, ResultReadsStayInsideTheirBuffers) {
    // Lengths out of range never copy past the data they describe.
    ctx->result.dataLength = RESULT_DATA_SIZE + 500;
    ctx->result.prefixLength = RESULT_PREFIX_SIZE + 900;
    ctx->result.formattedLength = -4;
    ctx->result.secondDataLength = RESULT_SECOND_DATA_SIZE;
    ctx->result.status = 100;
    std::vector<uint8_t> out(RESULT_SECOND_DATA_SIZE + 64);
    EXPECT_EQ(KXD_Get(1, decoderParam_resultData, out.data()), 0);
    EXPECT_EQ(KXD_Get(1, decoderParam_resultPrefix, out.data()), 0);
    EXPECT_EQ(KXD_Get(1, decoderParam_resultSecondData, out.data()), 0);
    EXPECT_EQ(KXD_Get(1, decoderParam_resultSecondData2, out.data()), 0);
    EXPECT_EQ(KXD_Get(1, decoderParam_resultFormatted, out.data()), 0);
    // The second block starts after the first secondDataLength bytes, at half the size plus 10.
    // That leaves half the size minus 10 bytes, fewer than the length asks for.
    ctx->result.secondDataLength = RESULT_SECOND_DATA_SIZE / 2 + 10;
    out.assign(out.size(), 0xEE);
    // Marks the last byte of the whole buffer. Counted from the start of the second block its
    // index is half the size minus 11, the last one that may be written.
    ctx->buffers.secondData[RESULT_SECOND_DATA_SIZE - 1] = 0x42;
    EXPECT_EQ(KXD_Get(1, decoderParam_resultSecondData2, out.data()), 0);
    EXPECT_EQ(out[RESULT_SECOND_DATA_SIZE / 2 - 11], 0x42);
    EXPECT_EQ(out[RESULT_SECOND_DATA_SIZE / 2 - 10], 0xEE) << "stops at the block's end";
    // After a rejection the text to transmit is empty.
    ctx->result.status = 80;
    ctx->result.prefixLength = 0;
    ctx->result.formattedLength = 0;
    EXPECT_EQ(getInt(decoderParam_resultFormattedLength), 0);
}

TEST_F(DeliverTest, StructuredAppendAndSizeWords) {
    // Position and count are stored one lower than reported, 2 for 3 and 4 for 5, in bits 12 and 8
    // upwards. The low byte is the parity.
    ctx->result.structuredAppend = (2u << 12) | (4u << 8) | 0x5A;
    ctx->result.width = 123;
    ctx->result.height = 45;
    EXPECT_EQ(getInt(decoderParam_resultSAPosition), 3);
    EXPECT_EQ(getInt(decoderParam_resultSACount), 5);
    EXPECT_EQ(getInt(decoderParam_resultSAParity), 0x5A);
    // Width in the low 16 bits, height above them: 45 * 65536 + 123 = 2949243.
    EXPECT_EQ(getInt(decoderParam_resultSize), 123 + 45 * 65536);
}

TEST_F(DeliverTest, VerifyReportReads) {
    // The slots do not follow the property numbers: slot 0 is read as 462 and slot 19 as 451.
    std::strcpy(ctx->report.grades[0], "A462");
    std::strcpy(ctx->report.grades[19], "A451");
    ctx->report.overall = 4;
    const int32_t w471 = 71, w486 = 86;
    // Values are placed in row 1 by byte offset: 0 is read as property 471 and 116, the thirtieth
    // 4-byte value, as 486.
    std::memcpy(ctx->report.parameterTable[1] + 0, &w471, 4);
    std::memcpy(ctx->report.parameterTable[1] + 116, &w486, 4);
    char grade[VERIFY_GRADE_SIZE] = {};
    EXPECT_EQ(KXD_Get(1, 462, grade), 0);
    EXPECT_STREQ(grade, "A462");
    EXPECT_EQ(KXD_Get(1, 451, grade), 0);
    EXPECT_STREQ(grade, "A451");
    EXPECT_EQ(getInt(450), 4);
    EXPECT_EQ(getInt(483), 80);
    EXPECT_EQ(getInt(471), 0);
    // The index selects the table row. Row 0 was left empty, so 471 read 0 before; with index 1 it
    // reads 71, and 483 changes from 80 to 50.
    ctx->report.currentIndex = 1;
    EXPECT_EQ(getInt(483), 50);
    EXPECT_EQ(getInt(471), 71);
    EXPECT_EQ(getInt(486), 86);
    EXPECT_EQ(KXD_Get(1, 468, grade), 902);
}

// Time budget -------------------------------------------------------------

TEST_F(DeliverTest, ProgressCallbackOncePerMillisecond) {
    ASSERT_EQ(KXD_SetCB(1, decoderParam_progressCallback, onProgress), 0);
    serviceLog().driver = [](DecoderContext *c) -> int32_t {
        // A 50 ms search whose loops check the time three times per millisecond.
        const uint32_t end = c->time.decodeStartMs + 50;
        // The loop runs up to and including the 50th millisecond, so the ticks at 1 to 50 give 50
        // calls; the range below allows one more.
        for (int i = 0; rtc_now_ms() <= end; i++) {
            if (uiiytp00(c))
                return KXD_STOP;
            if (i % 3 == 2)
                fakeclock_advance(1);
        }
        return 0;
    };
    EXPECT_EQ(KXD_Decode(1), 0);
    EXPECT_GE(progressCalls, 50);
    EXPECT_LE(progressCalls, 51);

    // After a slow stretch the callback catches up one call at a time.
    progressCalls = 0;
    serviceLog().driver = [](DecoderContext *c) {
        // The clock jumps past ten ticks at once. Each time check makes at most one call and moves
        // the due time on, so 30 checks make ten calls and the rest make none.
        fakeclock_advance(10);
        for (int i = 0; i < 30; i++)
            uiiytp00(c);
        return 0;
    };
    EXPECT_EQ(KXD_Decode(1), 0);
    EXPECT_EQ(progressCalls, 10);

    // A progress tick of 0 disables the callback.
    progressCalls = 0;
    serviceLog().driver = [](DecoderContext *c) {
        c->time.progressDueMs = 0;
        fakeclock_advance(10);
        for (int i = 0; i < 30; i++)
            uiiytp00(c);
        return 0;
    };
    EXPECT_EQ(KXD_Decode(1), 0);
    EXPECT_EQ(progressCalls, 0);
}

namespace {
// A search that checks the time every millisecond until told to stop, with
// the deadline set as a pass sets it: the locate time when one is set, else
// the give-up time, from the decode start.
uint32_t stoppedAt = 0;
int32_t timedSearch(DecoderContext *c) {
    const uint32_t limits = c->active.activeTimeLimits;
    const uint32_t locate = limits >> 16;
    c->time.searchDeadlineMs = c->time.decodeStartMs + (locate != 0 ? locate : (limits & 0xFFFFu));
    // Planted so that the caller can see a stopped search clear it.
    c->result.dataLength = 3;
    // 1000 ms is longer than the largest limit expected to fire, 500, so a search without a limit
    // still comes to an end.
    for (int i = 0; i < 1000; i++) {
        if (uiiytp00(c)) {
            stoppedAt = rtc_now_ms() - c->time.decodeStartMs;
            return KXD_STOP;
        }
        fakeclock_advance(1);
    }
    // Zero marks a search that ran to its end without being stopped.
    stoppedAt = 0;
    return 0;
}
} // namespace

TEST_F(DeliverTest, GiveUpAndLocateLimitsEndTheSearch) {
    serviceLog().driver = timedSearch;
    struct Case {
        int32_t giveUp, locate;
        int32_t rc;
        uint32_t at;
    };
    // A locate time takes over from the give-up time, so 30 and 20 stop at 20. With both 0 there
    // is no limit. A locate time of 40000 lies beyond the 1000 ms the search lasts, so it ends by
    // itself and returns 0.
    for (const Case &c : {Case{30, 0, 999, 30}, Case{30, 20, 999, 20}, Case{0, 0, 0, 0},
                          Case{0, 40000, 0, 0}, Case{500, 0, 999, 500}}) {
        SCOPED_TRACE(testing::Message() << c.giveUp << " " << c.locate);
        ASSERT_EQ(KXD_SetInt(1, decoderParam_setGiveUpTime, c.giveUp), 0);
        ASSERT_EQ(KXD_SetInt(1, decoderParam_setLocateTime, c.locate), 0);
        EXPECT_EQ(KXD_Decode(1), c.rc);
        EXPECT_EQ(stoppedAt, c.at);
        if (c.rc == 999) {
            EXPECT_EQ(ctx->result.dataLength, 0) << "a stopped search clears the data length";
        }
    }
}

TEST_F(DeliverTest, StopFlagFromTheProgressCallback) {
    ASSERT_EQ(KXD_SetCB(1, decoderParam_progressCallback,
                        [](int h) { KXD_SetInt(h, decoderParam_stop, 1); }),
              0);
    serviceLog().driver = timedSearch;
    // No time limit is needed here: the flag set from inside the callback is enough to make the
    // decode return 999.
    EXPECT_EQ(KXD_Decode(1), 999);
    EXPECT_EQ(stoppedAt, 2u) << "the tick at 1 ms sets the flag, the next check stops";
}

TEST_F(DeliverTest, DecodingAllocatesNothing) {
    // Creating the library does allocate. Seeing a count above 0 here proves that the wrappers
    // work; otherwise the zeros further down would mean nothing.
    allocCount_start();
    kxd_resetLibraryForTests();
    EXPECT_EQ(KXD_Create(), 1);
    EXPECT_GT(allocCount_stop(), 0u) << "the counter sees the library's allocations";
    ctx = kxd_context();
    describeImage(image.data(), 200, 200, 200);
    ASSERT_EQ(KXD_InitVerifier(1, 0, 0, 40, 40), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_binariseWindow, 1), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_prefixAimId, 1), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_resultFormatMode, 0x1300), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_setGiveUpTime, 20), 0);
    ASSERT_EQ(KXD_SetCB(1, decoderParam_resultCallback, onResult), 0);
    ASSERT_EQ(KXD_SetCB(1, decoderParam_statusCallback, onStatus), 0);
    // The callbacks append to events during the measured calls, so its storage is reserved before
    // counting starts.
    events.reserve(64);
    // The library's own services: the driver stand-in or the real driver.
    allocCount_start();
    const int rc = KXD_Decode(1);
    for (int mode : {1, 2, 3, 21, 22, 23, 24, 25, 27}) {
        KXD_SetInt(1, decoderParam_operationMode, mode);
        KXD_Operate(1);
    }
    EXPECT_EQ(allocCount_stop(), 0u);
    // Both are accepted because the 20 ms give-up time may or may not run out, depending on which
    // driver is built in.
    EXPECT_TRUE(rc == 0 || rc == 999) << rc;
    // Delivering results through the whole chain allocates nothing either.
    static const Symbol symbol = square(SYM_DATAMATRIX, "NOALLOC");
    frame_setServicesForTests(nullptr);
    // A copy of the default table with just the search replaced, so checks, prefix, formatting and
    // callbacks run the library's own code. It is static because the library keeps using it after
    // this statement.
    static FrameServices services = frameServicesDefault;
    services.runDecodePasses = [](DecoderContext *c) {
        // Equal Data Matrix symbols are not filtered as duplicates, so all three go through the
        // whole delivery.
        for (int i = 0; i < 3; i++) {
            fill(c, symbol);
            const int32_t rc2 = uiiydr00(c);
            if (rc2 != 0)
                return rc2;
            if (uiiytp00(c))
                return int32_t{KXD_STOP};
        }
        return int32_t{0};
    };
    frame_setServicesForTests(&services);
    // Removes the 20 ms limit set earlier, so that the time check in the loop cannot end the
    // decode with 999.
    ASSERT_EQ(KXD_SetInt(1, decoderParam_setGiveUpTime, 0), 0);
    allocCount_start();
    EXPECT_EQ(KXD_Decode(1), 0);
    EXPECT_EQ(allocCount_stop(), 0u);
}
