// The mode framework: the curve lookup and the named sets, the feedback
// step, the best-field choice of the standard analysis, the registry, the
// reset and the AGC log.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Decoder/decoder.h"
#include "Norvane/log/log.h"
#include "agc_support.h"
#include "kxerrors.h"

namespace {

class Curves : public ::testing::Test {
  protected:
    void SetUp() override { agctest::boot(); }
};

int mapped(const AgcCurve_ *curve, int percent) {
    // A value that no curve yields, so a lookup that writes nothing can be recognised.
    int out = -12345;
    agc_mapCurve(curve, percent, &out);
    return out;
}

TEST_F(Curves, TheNormalSetMapsPercentsBetweenItsBreakpoints) {
    const AgcCurve_ *normal = agc_getCurve("normal");
    ASSERT_NE(normal, nullptr);
    // Values between breakpoints lie on a straight line. On curve 0 the percents 51 and 60 give
    // 2460 and 3000, 60 for each point. A single line from 2400 at 50 to 8600 at 100 would rise by
    // 124, so another breakpoint must lie between them.
    struct Case {
        int curve, percent, value;
    } cases[] = {
        {0, 50, 2400}, {0, 100, 8600}, {0, 0, 50},  {0, 51, 2460}, {0, 60, 3000},
        {1, 51, 31},   {1, 60, 35},    {2, 51, 45}, {2, 60, 54},   {2, 50, 45},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mapped(&normal[c.curve], c.percent), c.value) << c.curve << " at " << c.percent;
    // No segment ends at or above 101: the value is left as it was.
    EXPECT_EQ(mapped(&normal[0], 101), -12345);
    // The failed lookup also leaves its broken condition in the message log.
    EXPECT_NE(captest::messages().find("nextBrightness <= curve->breakPoints"), std::string::npos);
    // Below the first breakpoint the first segment is extended.
    EXPECT_EQ(mapped(&normal[0], -20), 50 - 750);
}

TEST_F(Curves, ASetIsFoundByTheFirstNameThatPrefixesTheText) {
    const AgcCurve_ *detect = agc_getCurve("detect");
    ASSERT_NE(detect, nullptr);
    EXPECT_EQ(detect[0].values[1], 250);
    // The names are tried in order, and one matches when the text begins with it. A longer name
    // can therefore be reached only if it stands before its own beginning, as "cellKX5180F8" does
    // below.
    EXPECT_EQ(agc_getCurve("detectF8"), detect) << "\"detect\" comes first and prefixes it";
    const AgcCurve_ *cell = agc_getCurve("cellKX5180");
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell[0].values[0], 500) << "set 2, not \"cellKX5180F8\"";
    EXPECT_EQ(agc_getCurve("cellKX5180F8")[0].values[5], 25000);
    EXPECT_EQ(agc_getCurve("KX4270SingleField")[1].values[0], 2);
    EXPECT_EQ(agc_getCurve("somethingElse"), nullptr);
    EXPECT_EQ(agc_getCurve(nullptr), nullptr);
}

TEST_F(Curves, TheScaleMovesThePercentWithinOneToHundred) {
    // The next percent is the product divided by 100, rounded to the nearest and kept within 1 to
    // 100: 51 x 99 gives 50.49 and so 50, 99 x 101 gives 99.99 and so 100. A scale of 0 or below
    // ends at 1, so the percent can still grow again by a later factor.
    struct Case {
        int percent, scale, next;
    } cases[] = {
        {50, 80, 40}, {1, 0, 1},       {90, 150, 100}, {50, 100, 50},   {50, 50, 25},
        {51, 99, 50}, {50, 5000, 100}, {50, -30, 1},   {100, 101, 100}, {99, 101, 100},
    };
    for (const Case &c : cases) {
        AgcMode_ mode{};
        mode.percent = c.percent;
        AgcImageField_ field{};
        field.agcResults.scalePercent = c.scale;
        agcMode_calculatePercentage(&mode, &field);
        EXPECT_EQ(mode.percent, c.next) << c.percent << " x " << c.scale;
        // The percent before the step is kept, so the step can be followed afterwards.
        EXPECT_EQ(mode.lastPercent, c.percent);
        EXPECT_EQ(mode.agcScalePercent, c.scale);
    }
}

// A stripe pattern of quality 100 or a plain grey of quality 0.
agctest::Frame sharp(int w, int h) {
    // The blocks of 4 x 4 pixels alternate in both directions between 0 and 255. Returning the
    // frame keeps the storage of its vector, so the pixel pointer in its field remains valid.
    agctest::Frame f(w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f.at(x, y) = (x / 4 + y / 4) % 2 ? 255 : 0;
    return f;
}

TEST_F(Curves, TheBestFieldKeepsTheFirstOnATieAndLeavesAFieldOutsideTheWindow) {
    // The second field wins only when it is strictly better or when the first has no window. In
    // the last case it wins with quality 0, although the first would have been sharp.
    struct Case {
        const char *name;
        bool firstSharp, secondSharp, firstOutside;
        int preferred;
    } cases[] = {
        {"tie, both sharp", true, true, false, 0},
        {"tie, both plain", false, false, false, 0},
        {"second better", false, true, false, 1},
        {"first better", true, false, false, 0},
        {"first outside the window", true, true, true, 1},
        {"first outside, second plain", true, false, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        agctest::Frame a = c.firstSharp ? sharp(640, 480) : agctest::Frame(640, 480, 90);
        agctest::Frame b = c.secondSharp ? sharp(640, 480) : agctest::Frame(640, 480, 90);
        SceneRequest_ *scene = sceneMgr_allocRequest(agcMode_normal, agcMode_normal);
        ASSERT_NE(scene, nullptr);
        // Only the field records are copied; their pixel pointers still lead to the two frames,
        // which must live until the analysis is done.
        scene->fields[0] = a.field;
        scene->fields[1] = b.field;
        if (c.firstOutside) {
            scene->fields[0].width = scene->fields[0].height = 0;
            scene->fields[0].size = 0;
        }
        // The values 0 and 1 pick one field, as the next test shows; with 2 both are measured and
        // compared.
        scene->decodeFoi = 2;
        scene->agcMode->agcAnalyze(scene, agcAnalyzeBoth, 0);
        EXPECT_EQ(scene->preferredField, &scene->fields[c.preferred]);
        sceneMgr_freeRequest(scene);
    }
}

TEST_F(Curves, TheFieldOfInterestIsAnalysedAloneAndNativeKeepsThePreference) {
    agctest::Frame a = sharp(640, 480), b(640, 480, 90);
    SceneRequest_ *scene = sceneMgr_allocRequest(agcMode_normal, agcMode_normal);
    scene->fields[0] = a.field;
    scene->fields[1] = b.field;
    // Field 1 is the plain one, so choosing it proves that the setting decides and not the
    // quality.
    scene->decodeFoi = 1;
    scene->agcMode->agcAnalyze(scene, agcAnalyzeBoth, 0);
    EXPECT_EQ(scene->preferredField, &scene->fields[1]);
    EXPECT_EQ(scene->fields[0].agcResults.quality, 0) << "field 0 not analysed";
    EXPECT_EQ(scene->agcMode->lastQuality, 0);
    // A picture capture follows the picture's field.
    scene->agcCaptureMode = 1;
    // The decode setting still names field 1. Now that a picture capture is set, the picture's own
    // choice counts, and the mode's last quality changes from 0 to the 100 of the sharp field.
    scene->pictureFoi = 0;
    scene->agcMode->agcAnalyze(scene, agcAnalyzeBoth, 0);
    EXPECT_EQ(scene->preferredField, &scene->fields[0]);
    EXPECT_EQ(scene->agcMode->lastQuality, 100);
    scene->pictureFoi = 3;
    scene->agcMode->agcAnalyze(scene, agcAnalyzeBoth, 0);
    EXPECT_EQ(scene->preferredField, &scene->fields[0]);
}

TEST_F(Curves, TheRegistryHoldsTheSevenModesOfThisReader) {
    // The position is the mode id; a null entry is an id without a mode on this reader, for which
    // the lookup has to return null.
    const char *codes[agcModeCount] = {"NO",    "CD",    "CE", "BY",    "FX", nullptr,
                                       nullptr, nullptr, "MO", nullptr, "DP"};
    for (uint32_t id = 0; id < agcModeCount; ++id) {
        AgcMode_ *m = agcMode_getModeById(id);
        if (!codes[id]) {
            EXPECT_EQ(m, nullptr) << id;
            continue;
        }
        ASSERT_NE(m, nullptr) << id;
        EXPECT_EQ(m->modeId, id);
        EXPECT_EQ(m->getID(), int(id));
        EXPECT_STREQ(m->modeStr, codes[id]);
        EXPECT_EQ(agcMode_getModeByModeStr(codes[id]), m);
    }
    EXPECT_EQ(agcMode_getModeById(11), nullptr);
    EXPECT_EQ(agcMode_getModeById(13), nullptr);
    // The whole code has to match, in upper case: a beginning, a longer text and an empty one find
    // nothing.
    for (const char *text : {"DF", "N", "NOO", "", "no"})
        EXPECT_EQ(agcMode_getModeByModeStr(text), nullptr) << text;
    EXPECT_EQ(agcMode_getModeByModeStr(nullptr), nullptr);
}

TEST_F(Curves, ResetsReturnToTheirStartPercent) {
    AgcMode_ *normal = agcMode_getModeById(agcMode_normal);
    // Moved off the start value first, so the reset has something to undo.
    normal->percent = 77;
    normal->reset(normal);
    EXPECT_EQ(normal->percent, 40);
    EXPECT_EQ(normal->lastPercent, 40);
    EXPECT_EQ(normal->nextExposure, 1800);
    AgcMode_ *decPlus = agcMode_getModeById(agcMode_decPlus);
    decPlus->init();
    decPlus->reset(decPlus);
    EXPECT_EQ(decPlus->percent, 25);
    // The start percent 25 lies 5 points beyond the breakpoint with 800, and the curve rises by
    // 1000 over 20 points there: 800 + 250 = 1050.
    EXPECT_EQ(decPlus->nextExposure, 800 + 5 * 1000 / 20);
    // This mode has no reset function, so a caller must test the pointer before calling it.
    EXPECT_EQ(agcMode_getModeById(agcMode_fixed)->reset, nullptr);
}

TEST_F(Curves, TheLogOfAnAnalysisAndALongDecodeText) {
    // The text buffer alone takes several thousand bytes; as a static the record stays off the
    // stack.
    static Decoder_DecodeBuffer_ decode;
    std::memset(&decode, 0, sizeof decode);
    std::string text(60, 'x');
    for (int i = 0; i < 60; ++i)
        text[size_t(i)] = char('A' + i % 26);
    std::strcpy(decode.string, text.c_str());
    decode.stringLength = 60;
    decode.decodeTime_ms = 37;
    SceneRequest_ *scene = sceneMgr_allocRequest(agcMode_normal, agcMode_normal);
    agctest::Frame a = sharp(640, 480);
    scene->fields[0] = a.field;
    scene->preferredField = &scene->fields[0];
    scene->fields[0].agcResults.scalePercent = 120;
    scene->fields[0].agcResults.quality = 88;
    scene->exposure = 2400;
    scene->gain = 31;
    scene->illum = 45;

    log_eraseMessages();
    agcMode_sendLogData(scene, &decode);
    // The call is not counted either: the first analysis sent after logging is switched on is
    // number 1.
    EXPECT_EQ(captest::messages().find("AGC"), std::string::npos) << "log mode 0 logs nothing";

    agcMode_setLogMode(agcLogLastXML);
    EXPECT_EQ(agcMode_getLogMode(), uint32_t(agcLogLastXML));
    agcMode_sendLogData(scene, &decode);
    agcMode_sendLogData(scene, nullptr);
    std::string log = captest::messages();
    for (const char *want :
         {"AGC Normal Analysis #1", "AGC Normal Analysis #2", "Multiplier: 120", "Quality: 88",
          "Index: 50", "Exposure: 2400", "Illumination: 45", "Gain: 31", "Decode Duration: 37"})
        EXPECT_NE(log.find(want), std::string::npos) << want;
    // A decoded text is cut to 40 characters followed by three dots. The alphabet runs on through
    // the 60 characters, so the search for the first 41 would find a cut made too late.
    EXPECT_NE(log.find("Decode Result: " + text.substr(0, 40) + "..."), std::string::npos);
    EXPECT_EQ(log.find(text.substr(0, 41)), std::string::npos);

    // The full raw log: one line per image, the run's header on its first.
    log_eraseMessages();
    agcMode_setLogMode(agcLogFullRaw);
    // The analysis number runs on to 3 across the change of log mode, while the image count of the
    // raw log starts at 1.
    agcMode_sendLogData(scene, nullptr);
    agcMode_sendLogData(scene, nullptr);
    // A decode may be logged without a scene, just as an image was logged without a decode; it
    // gets a line and a count of its own.
    agcMode_sendLogData(nullptr, &decode);
    log = captest::messages();
    EXPECT_NE(
        log.find("\r\nAGC Normal Analysis #3\r\nImage#  1 | Multiplier: 120% | Quality:  88% | "
                 "Index:  50% | Exposure:  2400us | Illumination:  45% | Gain:  31%"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("Image#  2 | Multiplier"), std::string::npos);
    EXPECT_NE(log.find("Decode# 1 | Duration:  37ms | Result: " + text.substr(0, 40) + "..."),
              std::string::npos);
    // Logging is switched off again so that it does not stay on after this test.
    agcMode_setLogMode(agcLogDisabled);
    sceneMgr_freeRequest(scene);
}

} // namespace
