// Test support for the road from one finder: rendered symbols with the
// exact module geometry of their placement, finder records built from that
// geometry or fitted by the finder fit, and the candidate words of the
// finder search.
#pragma once

#include <string>
#include <vector>

#include "frame/context.h"
#include "image.h"
#include "modules.h"
#include "qr/qr_finder_fit.h"
#include "render.h"

namespace qrlocatetest {

// A rendered symbol and the module geometry of its placement.
struct Scene {
    SymbolModules modules;
    SymbolPlacement place;
    RenderOptions opts;
    GreyImage image;
    int n = 0; // modules across
};

// Image point (FixPoint, pixel centres at whole coordinates) of module-space (u, v).
FixPoint at(const Scene &s, double u, double v);

// Renders a zint symbol with the scene's placement and options.
bool renderScene(Scene *s, const std::string &type, const std::string &text,
                 std::vector<std::string> args = {});

// Paints the module-space rectangle [u0, u1] x [v0, v1] light and renders again.
void hide(Scene *s, double u0, double v0, double u1, double v1);

// The record a finder fit would give for the finder whose outer top-left
// corner is module (ox, oy): side points on the ring's centre lines (top,
// right, bottom, left), the first axis's lines along the rows, the second's
// along the columns, widths in pixels.
QrFinderRecord truthRecord(const Scene &s, double ox, double oy);

// Fits the finder whose outer top-left corner is module (ox, oy) with the
// finder fit (mode 0), from a probe across its middle row laid as the finder
// search lays it. The candidate words must be set. true when fitted.
bool fitFinder(DecoderContext *ctx, const Scene &s, double ox, double oy, QrFinderRecord *out);

// Sets the candidate words and the probe as the finder search leaves them.
void setCandidate(DecoderContext *ctx, EdgeProbe *probe, double moduleSize);

double distPx(FixPoint a, FixPoint b);

} // namespace qrlocatetest
