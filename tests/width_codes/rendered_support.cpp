/*
 * Renders a symbol to a grey image, decodes it with a freshly reset library and grades what comes
 * back. The result callback receives only a handle, so it appends each result to a static list
 * that readShot clears before decoding and walks afterwards. Symbols are cached by case name, so
 * the many shots of one case share a single build. readRate repeats readShot over a fixed grid and
 * counts reads and misreads.
 */
#include "rendered_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "fakeclock.h"
#include "frame/kxd_internal.h"
#include "kxd.h"
#include "kxd_properties.h"
#include "render.h"

namespace {

struct Delivered {
    std::string text;
    uint32_t symbology = 0, symbologyEx = 0;
    int32_t aimSymbology = 0, aimModifier = 0;
};
std::vector<Delivered> &delivered() {
    static std::vector<Delivered> list;
    return list;
}
void onResult(int handle) {
    Delivered d;
    int32_t length = 0, symbology = 0, symbologyEx = 0;
    KXD_Get(handle, decoderParam_resultLength, &length);
    KXD_Get(handle, decoderParam_resultSymbology, &symbology);
    KXD_Get(handle, decoderParam_resultSymbologyEx, &symbologyEx);
    KXD_Get(handle, decoderParam_resultAimSymbology, &d.aimSymbology);
    KXD_Get(handle, decoderParam_resultAimModifier, &d.aimModifier);
    // The extra byte keeps the buffer non-empty when the length is zero or negative; the text is
    // then cut by length, so embedded zero bytes survive.
    std::vector<char> data(static_cast<size_t>(length > 0 ? length : 0) + 1);
    KXD_Get(handle, decoderParam_resultData, data.data());
    d.text.assign(data.data(), static_cast<size_t>(length > 0 ? length : 0));
    d.symbology = static_cast<uint32_t>(symbology);
    d.symbologyEx = static_cast<uint32_t>(symbologyEx);
    delivered().push_back(d);
}

} // namespace

const SymbolModules &symbolOf(const RenderCase &c) {
    // The name alone is the key, so two cases with the same name would share the first one's
    // symbol. Map nodes do not move, which keeps returned references valid as more cases are
    // added.
    static std::map<std::string, SymbolModules> cache;
    auto it = cache.find(c.name);
    if (it != cache.end())
        return it->second;
    SymbolModules m;
    // A case without a zint type must supply `build`, which is null by default.
    if (c.type == nullptr) {
        m = c.build();
    } else {
        std::string err;
        ZintOptions z;
        z.linearHeight = 20;
        z.extraArgs = c.args;
        EXPECT_TRUE(modules_from_zint(c.type, c.data, m, err, z)) << c.name << ": " << err;
    }
    return cache.emplace(c.name, std::move(m)).first->second;
}

SymbolModules rowSymbol(const std::vector<uint8_t> &row) {
    SymbolModules m;
    m.cols = static_cast<int>(row.size());
    m.rows = 1;
    m.cells = row;
    // Same bar height as the zint symbols get in symbolOf.
    m.rowHeights = {20.0};
    return m;
}

Outcome readShot(const RenderCase &c, const Shot &s, const Props &also) {
    Outcome out;
    SymbolPlacement place;
    place.modules = &symbolOf(c);
    place.moduleSize = s.module;
    place.angleDeg = s.angle;
    place.quietZone = 10;
    RenderOptions opts;
    opts.blurSigma = s.blur;
    opts.noiseSigma = s.noise;
    opts.seed = s.seed;
    opts.supersample = 2;
    GreyImage img = render_symbol(place, opts);
    EXPECT_GT(img.width, 0);
    // Leaves before the library is created, so there is no handle to destroy; the outcome stays at
    // 0.
    if (img.width == 0)
        return out;

    fakeclock_setAutoAdvance(0);
    fakeclock_set(1000);
    // The reset comes before KXD_Create so that each shot starts from new state and gets handle 1
    // again.
    kxd_resetLibraryForTests();
    const int h = KXD_Create();
    EXPECT_EQ(h, 1);
    KXD_SetInt(h, 126, 0); // every SymbologyMask enable off
    // Return values are ignored here, unlike for the properties a case asks for below.
    for (int id = 140; id <= 166; ++id)
        KXD_SetInt(h, id, 0);
    for (const auto &p : also)
        EXPECT_EQ(KXD_SetInt(h, p.first, p.second), 0) << p.first;
    // Applied after `also`, so the case's own value wins when both set the same property.
    for (const auto &p : c.props)
        EXPECT_EQ(KXD_SetInt(h, p.first, p.second), 0) << p.first;
    // The library gets the bare pixel address, so `img` has to outlive KXD_Decode.
    KXD_Set(h, decoderParam_imagePointer, reinterpret_cast<intptr_t>(img.pixels.data()));
    KXD_SetInt(h, decoderParam_imageWidth, img.width);
    KXD_SetInt(h, decoderParam_imageHeight, img.height);
    KXD_SetInt(h, decoderParam_imageLineDelta, img.width);

    delivered().clear();
    KXD_SetCB(h, decoderParam_resultCallback, onResult);
    KXD_Decode(h);
    for (const Delivered &d : delivered()) {
        const bool right = d.text == c.text && d.symbology == c.mask && d.symbologyEx == c.maskEx &&
                           d.aimSymbology == c.aim[0] && d.aimModifier == c.aim[1];
        // A wrong result sticks: right then wrong ends at -1, and wrong then right stays at -1
        // because the code is no longer 0.
        if (!right || out.code == 0) {
            out.text = d.text;
            out.code = right ? 1 : -1;
        }
    }
    KXD_Destroy(h);
    return out;
}

Rate readRate(const RenderCase &c, const double (&angles)[4], bool verbose) {
    const double modules[] = {1.5, 2.0, 3.0};
    const double blurNoise[][2] = {{0.0, 0.0}, {0.6, 4.0}, {1.0, 8.0}};
    Rate rate;
    uint32_t seed = 1;
    for (double m : modules) {
        int atModule = 0;
        for (double a : angles)
            for (const auto &bn : blurNoise) {
                // The seed runs from 1 to 36 in a fixed order, so a given combination has the same
                // noise seed for every case and every run.
                const Outcome o = readShot(c, {m, a, bn[0], bn[1], seed++});
                ++rate.total;
                if (o.code == 1) {
                    ++rate.reads;
                    ++atModule;
                }
                // A miss only lowers the rate and is printed on request, while a misread fails the
                // test at once.
                if (o.code == 0 && verbose)
                    std::printf("  %s missed at %.1f px, %.0f deg, blur %.1f noise %.0f\n", c.name,
                                m, a, bn[0], bn[1]);
                if (o.code == -1) {
                    ++rate.misreads;
                    ADD_FAILURE() << c.name << " misread as \"" << o.text << "\" at " << m
                                  << " px, " << a << " deg, blur " << bn[0];
                }
            }
        // Builds a string such as " 10 12 12", each number out of the 12 shots at one module size.
        rate.perModule += ' ';
        rate.perModule += std::to_string(atModule);
    }
    return rate;
}
