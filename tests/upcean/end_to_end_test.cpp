// UPC/EAN end to end: zint symbols rendered into images and read through the
// library's public interface (KXD_Create, KXD_SetInt, KXD_Decode and the
// result callback): the exact text, type and AIM identifier of every type,
// the add-ons, a required add-on that is missing, and a table of module
// sizes, angles and blurs whose read rate is recorded and held to a floor,
// with no misread anywhere.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fakeclock.h"
#include "frame/kxd_internal.h"
#include "kxd.h"
#include "linear/upcean.h"
#include "render.h"

namespace {

struct Read {
    std::string text;
    uint32_t symbology = 0;
    int32_t aimSymbology = 0;
    int32_t aimModifier = 0;
};

std::vector<Read> g_reads;

void onResult(int handle) {
    Read r;
    int32_t length = 0;
    if (KXD_Get(handle, decoderParam_resultLength, &length) != KXD_OK || length < 0 ||
        length > 7100)
        return;
    std::vector<char> data(static_cast<size_t>(length) + 1, 0);
    if (length > 0 && KXD_Get(handle, decoderParam_resultData, data.data()) != KXD_OK)
        return;
    r.text.assign(data.data(), static_cast<size_t>(length));
    KXD_Get(handle, decoderParam_resultSymbology, &r.symbology);
    KXD_Get(handle, decoderParam_resultAimSymbology, &r.aimSymbology);
    KXD_Get(handle, decoderParam_resultAimModifier, &r.aimModifier);
    g_reads.push_back(r);
}

using Properties = std::vector<std::pair<int, int32_t>>;

struct Shot {
    const char *type; // zint symbology
    const char *data;
    double module = 3.0;
    double angle = 0;
    double blur = 0;
    double noise = 0;
    uint32_t seed = 1;
};

// The library with only the four UPC/EAN types enabled, then `props`.
int openLibrary(const Properties &props) {
    fakeclock_setAutoAdvance(0);
    fakeclock_set(1000);
    kxd_resetLibraryForTests();
    const int h = KXD_Create();
    EXPECT_EQ(h, 1);
    KXD_SetCB(h, decoderParam_resultCallback, onResult);
    KXD_SetInt(h, decoderParam_enableAll, 0);
    KXD_SetInt(h, decoderParam_enableExGroup, 0);
    for (const int id : {decoderParam_UPC0enableUPCA, decoderParam_UPC0enableUPCE,
                         decoderParam_UPC0enableEAN13, decoderParam_UPC0enableEAN8})
        KXD_SetInt(h, id, 1);
    for (const auto &[id, value] : props)
        EXPECT_EQ(KXD_SetInt(h, id, value), KXD_OK) << id;
    return h;
}

// The reads of one shot.
std::vector<Read> readShot(const Shot &s, const Properties &props) {
    // zint runs once per symbol.
    static std::map<std::string, SymbolModules> cache;
    const std::string key = std::string(s.type) + ":" + s.data;
    std::string err;
    if (cache.find(key) == cache.end()) {
        ZintOptions z;
        z.linearHeight = 30;
        SymbolModules fresh;
        if (!modules_from_zint(s.type, s.data, fresh, err, z)) {
            ADD_FAILURE() << err;
            return {};
        }
        cache[key] = fresh;
    }
    const SymbolModules &m = cache[key];
    SymbolPlacement place;
    place.modules = &m;
    place.moduleSize = s.module;
    place.angleDeg = s.angle;
    RenderOptions opts;
    opts.blurSigma = s.blur;
    opts.noiseSigma = s.noise;
    opts.seed = s.seed;
    opts.supersample = 4;
    const GreyImage img = render_symbol(place, opts, nullptr, &err);
    if (img.width == 0) {
        ADD_FAILURE() << err;
        return {};
    }
    const int h = openLibrary(props);
    KXD_Set(h, decoderParam_imagePointer, reinterpret_cast<intptr_t>(img.pixels.data()));
    KXD_SetInt(h, decoderParam_imageWidth, img.width);
    KXD_SetInt(h, decoderParam_imageHeight, img.height);
    KXD_SetInt(h, decoderParam_imageLineDelta, img.width);
    g_reads.clear();
    const int rc = KXD_Decode(h);
    EXPECT_EQ(rc, 0);
    KXD_Set(h, decoderParam_imagePointer, 0);
    KXD_Destroy(h);
    return g_reads;
}

std::string aimOf(const Read &r) {
    std::string s = "]";
    s += static_cast<char>(r.aimSymbology);
    s += static_cast<char>(r.aimModifier);
    return s;
}

struct TypeCase {
    const char *name;
    Shot shot;
    Properties props;
    const char *text;
    uint32_t symbology;
    const char *aim;
};

TEST(UpcEanEndToEnd, EveryTypeReadsWithItsTextTypeAndIdentifier) {
    // The standard's AIM modifiers are sent by default; 0 sends the type's own.
    const Properties aim = {};
    const Properties own = {{decoderParam_UPC0sendAIMmodifier, 0}};
    const Properties addOns = {{decoderParam_addOn280, 1}, {decoderParam_addOn284, 1}};
    const TypeCase cases[] = {
        {"EAN-13", {"EANX", "5901234123457"}, aim, "5901234123457", kUpcSymEan13, "]E0"},
        {"UPC-A", {"UPCA", "01234567890"}, aim, "012345678905", kUpcSymUpcA, "]E0"},
        {"UPC-A, own modifier", {"UPCA", "01234567890"}, own, "012345678905", kUpcSymUpcA, "]EA"},
        {"UPC-E", {"UPCE", "0123456"}, aim, "01234565", kUpcSymUpcE, "]E0"},
        {"UPC-E upside down", {"UPCE", "0123456", 3.0, 180}, aim, "01234565", kUpcSymUpcE, "]E0"},
        {"UPC-E as UPC-A",
         {"UPCE", "0123456", 2.5, 180},
         {{decoderParam_UPC0UPCEtoUPCA, 1}, {decoderParam_UPC0sendAIMmodifier, 0}},
         "012345000065",
         kUpcSymUpcE,
         "]EB"},
        {"UPC-E, segment check on",
         {"UPCE", "0123456", 2.5, 30},
         {{decoderParam_option613, 1}},
         "01234565",
         kUpcSymUpcE,
         "]E0"},
        {"EAN-8", {"EANX", "9638507"}, aim, "96385074", kUpcSymEan8, "]E4"},
        {"EAN-13 +2", {"EANX", "5901234123457+12"}, addOns, "590123412345712", kUpcSymEan13, "]E3"},
        {"EAN-13 +5",
         {"EANX", "5901234123457+12345"},
         addOns,
         "590123412345712345",
         kUpcSymEan13,
         "]E3"},
        {"ISBN",
         {"EANX", "9780306406157"},
         {{decoderParam_UPC0BooklandEAN13toISBN, 1}, {decoderParam_UPC0sendAIMmodifier, 0}},
         "0306406152",
         kUpcSymEan13,
         "]EE"},
    };
    for (const TypeCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Read> reads = readShot(c.shot, c.props);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].text, c.text);
        EXPECT_EQ(reads[0].symbology, c.symbology);
        EXPECT_EQ(aimOf(reads[0]), c.aim);
    }
}

TEST(UpcEanEndToEnd, RequiredAddOnThatIsMissingGivesNoResult) {
    // Add-ons of both lengths searched after EAN-13 and required.
    const Properties required = {
        {decoderParam_addOn280, 1}, {decoderParam_addOn284, 1}, {decoderParam_option292, 1}};
    EXPECT_TRUE(readShot({"EANX", "5901234123457"}, required).empty());
    const std::vector<Read> with = readShot({"EANX", "5901234123457+12"}, required);
    ASSERT_EQ(with.size(), 1u);
    EXPECT_EQ(with[0].text, "590123412345712");
    // Add-ons not searched: the main symbol alone, whatever is printed beside it.
    const std::vector<Read> plain = readShot({"EANX", "5901234123457+12345"}, {});
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].text, "5901234123457");
}

TEST(UpcEanEndToEnd, ReadRateOverSizesAnglesAndBlurWithoutMisread) {
    struct Symbol {
        const char *type, *data, *text;
    };
    const Symbol symbols[] = {
        {"EANX", "5901234123457", "5901234123457"},
        {"UPCA", "01234567890", "012345678905"},
        {"UPCE", "0123456", "01234565"},
        {"EANX", "9638507", "96385074"},
    };
    const double modules[] = {1.5, 2.0, 3.0, 4.0};
    const double angles[] = {0, 25, 90, 200, 300};
    // Sharp, and blurred with noise, in turn over the table.
    const double blurNoise[][2] = {{0.0, 0.0}, {0.8, 5.0}};
    int reads = 0, total = 0, misreads = 0;
    uint32_t seed = 1;
    for (const double mod : modules) {
        int row = 0, rowTotal = 0;
        for (const Symbol &sym : symbols) {
            for (const double angle : angles) {
                const double *bn = blurNoise[seed % 2];
                const Shot shot{sym.type, sym.data, mod, angle, bn[0], bn[1], seed++};
                const std::vector<Read> got = readShot(shot, {});
                ++total;
                ++rowTotal;
                bool right = false;
                for (const Read &r : got) {
                    if (r.text == sym.text) {
                        right = true;
                    } else {
                        ++misreads;
                        ADD_FAILURE() << "misread " << r.text << " for " << sym.text << " module "
                                      << mod << " angle " << angle << " blur " << bn[0];
                    }
                }
                if (right) {
                    ++reads;
                    ++row;
                }
            }
        }
        std::printf("UPC/EAN module %.1f px: %d of %d\n", mod, row, rowTotal);
        // From 2 pixels per module every shot reads.
        if (mod >= 2.0) {
            EXPECT_EQ(row, rowTotal) << mod;
        }
    }
    std::printf("UPC/EAN read rate: %d of %d\n", reads, total);
    RecordProperty("read", reads);
    RecordProperty("total", total);
    EXPECT_EQ(misreads, 0);
    // Measured 80 of 80 through the whole search (76 when the table was
    // added: sharp 1.5 px modules square to the pixel grid, where the edges
    // of one-module elements are a pixel or two pixels apart, were missed);
    // the floor leaves room for one shot, not for a lost module size.
    EXPECT_GE(reads, 79);
}

} // namespace
