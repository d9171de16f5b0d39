// The zoom pass: finders and bull's-eyes of modules of about two pixels
// and less are seen by the sweep but measure too small for the locators
// and samplers; the window around them is searched once more up-sampled
// twice (the work image of the up-sampling filter mode).
#pragma once

#include <cstdint>

#include "frame/search_state.h"
#include "frame/settings.h"

struct DecoderContext;

// Five-run patterns (finders, bull's-eyes) of at most this span in pixels
// count as small.
constexpr int32_t kSmallFinderSpan = 18;

// Shorter borders are no Grid Matrix macromodule's frame (six modules of
// one and a half pixels).
constexpr int32_t kSmallGridBorderLeast = 9;

// The members of a cluster of small finders lie within a square of this
// side (pixels): a symbol of a few dozen modules of up to two and a half
// pixels.
constexpr int32_t kClusterSide = 120;
// The zoom pass looks at the largest cluster when it has this many members
// and holds at least this share of all small finders: on a textured or
// noisy scene they lie everywhere.
constexpr int32_t kClusterLeast = 1;
constexpr int32_t kClusterShareNum = 1, kClusterShareDen = 2;

// A small Grid Matrix symbol's short borders lie together (the frames of
// its macromodules); on a halftone picture or a turned dot display the few
// short borders fall apart over the image. The Grid Matrix search enlarged
// looks at a cluster of them only when it holds more than this share of
// all short borders (a cluster of one of two, or two of four, is chance).
constexpr int32_t kGridClusterShareNum = 1, kGridClusterShareDen = 2;

// Notes a finder or bull's-eye candidate centred at (x, y) whose five runs
// span `span` pixels, when it is small and seen on the caller's image.
void search_noteSmallFinder(DecoderContext *ctx, int32_t x, int32_t y, int32_t span);

// Notes a border of `length` pixels through (x, y), seen on the caller's
// image, that is too short for the bar-pair analyser but as long as the
// frame of a Grid Matrix macromodule of one and a half to under three
// pixels a module.
void search_noteSmallGridBorder(DecoderContext *ctx, int32_t x, int32_t y, int32_t length);

// A sweep line that crosses a symbol of modules of one to two pixels away
// from its finders' centres shows a short group of narrow runs (the dark
// ring row of a finder, a timing pattern, data) and no finder. Narrow runs
// of at most this width (pixels) between edges of the line make such a
// group when at least kNarrowGroupEdges edges follow each other; groups
// longer than kNarrowGroupLongest pixels are rows of text or texture.
constexpr int32_t kNarrowRun = 4;
constexpr int32_t kNarrowGroupEdges = 3;
constexpr int32_t kNarrowGroupLongest = 60;
// The lines read beside such a group: every kNarrowLineStep pixels up to
// kNarrowReach pixels on either side of the sweep line, the group and
// kNarrowMargin pixels beyond each of its ends (a finder's width); at most
// kNarrowGroupsRead groups in one decode.
constexpr int32_t kNarrowLineStep = 2;
constexpr int32_t kNarrowReach = 16;
constexpr int32_t kNarrowMargin = 12;
constexpr int32_t kNarrowGroupsRead = 24;

// Reads the lines beside each group of narrow runs on the current sweep
// line (`count` edge entries, sentinels included, of the line at
// `lineCoord`) for a small QR finder: five runs of the finder's ratios on
// a line beside the group, and the same across that line through their
// middle. Each finder found is noted as the sweep's own small finders are,
// so that the zoom pass looks at the window around it. Only on the
// caller's image, and not near the clusters noted already.
void search_readBesideNarrowRuns(DecoderContext *ctx, int32_t lineCoord, int32_t count);

// The cluster the zoom pass looks at (false when none qualifies).
bool search_zoomCluster(const SmallFinderRecord &found, SmallFinderCluster *out);
// The cluster of short borders the Grid Matrix search enlarged looks at:
// the largest, when it holds more than kGridClusterShareNum /
// kGridClusterShareDen of them (false when none qualifies).
bool search_zoomGridCluster(const SmallFinderRecord &borders, SmallFinderCluster *out);

// Runs after the plain strategy's passes when nothing was delivered and the
// first pass noted small finders: the window around them (at most what the
// work image holds twice enlarged) is up-sampled by 2 and searched for the
// symbologies with finders and bull's-eyes, its lines twice as dense as the
// caller's sweep about a few finders (finders of about a pixel a module
// once more doubled without smoothing, for the QR family, when that read
// nothing). Without such finders, a cluster of short borders noted for Grid
// Matrix is searched up-sampled, at the caller's density, for Grid Matrix
// alone. Returns `rc` when the pass does not run, else the pass's result
// (999 when stopped).
int32_t search_zoomPass(DecoderContext *ctx, int32_t rc);

// The window (left, top, width, height) of the zoom pass around the box
// (left, top, right, bottom, inclusive) of small finders of the given
// widest span, inside an image of width x height pixels: the box grown on
// every side, cut about its middle to what fits the work image twice
// enlarged, and clipped to the image. Width 0 when too small to search.
RegionOfInterest search_zoomWindow(int32_t left, int32_t top, int32_t right, int32_t bottom,
                                   int32_t span, int32_t width, int32_t height);
