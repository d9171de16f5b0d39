// The search pass's memory of where each candidate route failed. A textured
// scene (a display, print, fabric, wood) offers the analysers and locators a
// candidate on nearly every edge, and a route that failed on one of them
// fails the same way on its neighbours. The map lays a grid of cells over
// the work image (32 pixels a side, coarser for images over 2048 pixels) and
// counts each route's failures per cell; a cell that has reached the route's
// limit is closed to it for the rest of the pass. A route that examined an
// area (a bar along its length, a lattice of dots) closes the cells of that
// area at once. Every pass starts with an open map.
#pragma once

#include <cstdint>

struct DecoderContext;

enum SearchRoute : int32_t {
    kRouteTwoLine = 0, // straight bars to the two-line reader
    kRouteDots,        // rows of dark dots to the DotCode lattice search
    kRouteLightDots,   // rows of light dots to the DotCode lattice search
    kRouteAztec,       // bull's-eyes to the Aztec locator
    kRouteMaxiCode,    // bull's-eyes to the MaxiCode locator
    kRouteCount
};

constexpr int32_t kCandidateMapSide = 64; // cells a side at most
constexpr int32_t kCandidateMapCells = kCandidateMapSide * kCandidateMapSide;

struct CandidateMap {
    int32_t shift; // cell side 1 << shift pixels
    int32_t columns;
    int32_t rows;
    // Failures of each route per cell (row-major), saturating at 255.
    uint8_t failures[kRouteCount][kCandidateMapCells];
};

// Lays an open map over the current work image (called by each search pass).
void candidateMap_reset(DecoderContext *ctx);
// Whether the route may still take a candidate at the work-image pixel.
bool candidateMap_open(const DecoderContext *ctx, SearchRoute route, int32_t x, int32_t y);
// A candidate of the route failed at the pixel: one more failure in its cell.
void candidateMap_failed(DecoderContext *ctx, SearchRoute route, int32_t x, int32_t y);
// The route examined the box (x0, y0)-(x1, y1) and failed: its cells close.
void candidateMap_closeBox(DecoderContext *ctx, SearchRoute route, int32_t x0, int32_t y0,
                           int32_t x1, int32_t y1);
// The route examined the strip of half-width `reach` pixels along the
// segment (x0, y0)-(x1, y1) and failed: the cells it covers close.
void candidateMap_closeStrip(DecoderContext *ctx, SearchRoute route, int32_t x0, int32_t y0,
                             int32_t x1, int32_t y1, int32_t reach);
// The route's failure limit per cell.
int32_t candidateMap_limit(SearchRoute route);
