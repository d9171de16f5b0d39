// The step after every accepted linear read: UPC-E turned when read
// backwards, add-ons searched and required, the composite search, and the
// hand-over of Codablock F and Code 49 rows to their readers.
#pragma once

#include <cstdint>

struct DecoderContext;

// Add-on search right of a decoded UPC/EAN symbol: 0 or 999.
int32_t cduceo00(DecoderContext *ctx);
