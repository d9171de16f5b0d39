// Test support for the QR finder fit and search: rendered finders with the
// exact image positions of their module-space points, and probes laid
// across them the way the finder search lays them.
#pragma once

#include <memory>
#include <string>

#include "frame/context.h"
#include "image.h"
#include "modules.h"
#include "render.h"

namespace qrfittest {

// A zeroed context with the QR Code readers enabled, the fake clock set.
std::unique_ptr<DecoderContext> makeContext();

// A rendered symbol whose top-left finder is examined.
struct FinderScene {
    SymbolModules modules;
    SymbolPlacement place;
    RenderOptions opts;
    GreyImage image;
    // FixPoint (pixel centres at whole coordinates) of module-space (u, v).
    FixPoint at(double u, double v) const;
};

// A QR Code version 1 from zint holding `text`.
bool makeQrScene(FinderScene *s, double moduleSize, double angleDeg, bool lightOnDark,
                 const std::string &text = "FINDER FIT");
// A scene of module rows given as text ('#' dark, anything else light).
void makeRowsScene(FinderScene *s, const char *const *rows, int rowCount, double moduleSize,
                   double angleDeg, bool lightOnDark = false);

// Candidate words for a finder of this module size (one sample per pixel).
void setCandidate(DecoderContext *ctx, double moduleSize, int32_t polarity);

// The probe of the finder fit across the finder's middle, from 3 pixels
// outside the border point (u, v) along the module-space direction
// (du, dv), with the settings the finder search gives it. *hint gets the
// orientation hint of the search.
EdgeProbe fitProbe(const FinderScene &s, double u, double v, double du, double dv, int32_t *hint);

// Distance between two FixPoints in pixels.
double pixelDistance(FixPoint a, FixPoint b);

} // namespace qrfittest
