// The dark-border pass: a light symbol on a dark ground cropped to the edge
// of a small image has no dark quiet zone on that side; the image is
// searched once more framed in its own dark level.
#pragma once

#include <cstdint>

#include "frame/settings.h"

struct DecoderContext;

// Runs after the plain strategy's passes when nothing was delivered: for
// the 2-D symbologies whose polarity word admits light on dark, when light
// modules reach the image edge of an image that fits the work buffer with
// its frame, and when the caller's search window (`callerWindow`) covers
// the whole image. The framed searches look for light symbols only (those
// symbologies' polarity words are light only while they run, then come
// back). Returns `rc` when the pass does not run, else the pass's result
// (999 when stopped).
int32_t search_darkBorderPass(DecoderContext *ctx, int32_t rc,
                              const RegionOfInterest &callerWindow);

// Whether the image gives the dark-border pass a reason to run: grey
// levels of some contrast, light pixels reaching into the band along the
// image edge without filling it, and that band not crossing a lattice of
// light dots or threads (a dot display, woven fabric, a halftone screen)
// at each of the four edges. `darkLevel` (optional) receives the image's
// dark level, the frame's grey.
bool search_darkBorderReason(const ImageDesc &im, int32_t *darkLevel = nullptr);

// The light-border pass: a dark Han Xin symbol whose finders fill the
// image's corners (a raster written without its quiet zone) is searched
// once more framed in the image's light level. Runs, when nothing was
// delivered, under the same conditions as the dark-border pass, with Han
// Xin enabled dark on light and a dark finder's outer corner at three of
// the image's corners.
int32_t search_lightBorderPass(DecoderContext *ctx, int32_t rc,
                               const RegionOfInterest &callerWindow);

// The frame width for an image of this size (0 when the framed image would
// not fit the work buffer).
int32_t search_darkBorderWidth(int32_t width, int32_t height);

// Whether a pass after the plain strategy's may run at all: the decode
// read nothing and was not stopped, it is not in quick mode or on two
// fields, and it is not searching a work image already.
bool search_afterPassMayRun(const DecoderContext *ctx, int32_t rc);
