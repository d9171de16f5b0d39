// 2-D print-quality grading end to end: zint symbols rendered by the
// toolkit, decoded through the public interface with grading on, the report
// read through KXD_Get.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "frame/context.h"
#include "kxd.h"
#include "render.h"
#include "support/decoder_harness.h"
#include "support/zint_symbol.h"
#include "verify/grade2d.h"

namespace {

// The per-pass values that KXD_Get reports, 470-486.
struct Report {
    std::array<int32_t, 17> v{}; // index id - 470
    int32_t operator[](int id) const { return v[static_cast<size_t>(id - 470)]; }
};

Report readReport(int handle) {
    Report r;
    for (int id = 470; id <= 486; ++id) {
        int32_t value = -100;
        KXD_Get(handle, id, &value);
        r.v[static_cast<size_t>(id - 470)] = value;
    }
    return r;
}

std::string describe(const Report &r) {
    std::string s;
    for (int id = 470; id <= 486; ++id)
        s += std::to_string(id) + "=" + std::to_string(r[id]) + " ";
    return s;
}

// Properties of a decode that grades: the standard and a grading request.
std::vector<std::pair<int, int>> gradingProperties(int standard) {
    return {{35, standard}, {359, 1}};
}

struct Render {
    std::string type = "QRCODE";
    std::string data;
    std::vector<std::string> zint;
    double module = 10;
    double angle = 0;
    bool mirror = false;
    bool lightOnDark = false;
    double dark = 0;
    double light = 255;
    double blur = 0;
    double noise = 0;
};

GreyImage renderCase(const Render &c) {
    SymbolPlacement p;
    p.modules = &zintSymbol(c.type, c.data, c.zint);
    p.moduleSize = c.module;
    p.angleDeg = c.angle;
    p.mirror = c.mirror;
    p.lightOnDark = c.lightOnDark;
    p.quietZone = 6;
    RenderOptions o;
    o.darkLevel = c.dark;
    o.lightLevel = c.light;
    o.blurSigma = c.blur;
    o.noiseSigma = c.noise;
    return render_symbol(p, o);
}

} // namespace

TEST(GradeRendered, Probe) {
    Render c;
    c.data = "GRADE ME";
    c.zint = {"--vers=1", "--secure=2"};
    const GreyImage img = renderCase(c);
    TestDecoder dec(gradingProperties(1));
    ASSERT_EQ(KXD_InitVerifier(dec.handle(), 0, 0, 177, 177), 0);
    dec.decode(img);
    ASSERT_EQ(dec.results.size(), 1u);
    EXPECT_EQ(dec.results[0].text, "GRADE ME");
    const Report r = readReport(dec.handle());
    std::printf("%s\n", describe(r).c_str());
}
