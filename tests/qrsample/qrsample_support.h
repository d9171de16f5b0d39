// Test support for the QR samplers: rendered zint QR Code symbols with the
// exact reference quadrilateral and module pitches of their placement.
#pragma once

#include <memory>
#include <string>

#include "frame/context.h"
#include "image.h"
#include "qr/qr_sample.h"
#include "render.h"
#include "support/points.h"

namespace qrsampletest {

struct RenderedQr {
    GreyImage image;
    int version = 0;
    int side = 0;
    QrReferenceQuad quad{};      // as a locator would label it
    int32_t pitch = 0;           // module size in 1/1024 pixel
    FixPoint cornerModules[4]{}; // centres of the four corner modules
    std::string text;
};

// A zeroed context with the QR Code readers enabled, the fake clock set.
std::unique_ptr<DecoderContext> makeContext();

// Renders a QR Code of the version holding `text`; the quad is built from the
// module centres of the placement. With `mirrorLabel` the symbol is drawn
// mirrored and the quad labelled clockwise as on the image, so that the
// sampled matrix is the symbol's transpose.
bool renderQr(RenderedQr *out, int version, const std::string &text, const SymbolPlacement &place,
              const RenderOptions &opts, bool mirrorLabel = false);

// The decoded text of the context's result.
std::string resultText(const DecoderContext *ctx);

} // namespace qrsampletest
