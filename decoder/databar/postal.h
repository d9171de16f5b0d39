// Height-modulated postal codes (Postnet, Planet, Royal Mail 4-state, KIX,
// Japan Post, Australia Post, Intelligent Mail, UPU 4-state, Canada Post):
// the bar-state string, the full-height bar track shared with Pharmacode
// and Korea Post, and the symbology decoders that read a state string.
#pragma once

#include <cstdint>

#include "frame/toolbox_types.h"

struct DecoderContext;

// Bar states: 0 tracker (reaches neither outer line), 1 ascender (line 1
// only), 2 descender (line 2 only), 3 full (both).
constexpr int32_t kPostalMaxBars = 128;
struct PostalBarStates {
    uint8_t state[kPostalMaxBars];
    int32_t count;
};

// One full-height bar: its two ends (whole pixels), squared length and
// position along the centre line (tenths of a sample step).
struct PostalBar {
    int32_t a[2];
    int32_t b[2];
    int32_t length2;
    int32_t position;
};
// The postal scan driver tracks up to 16 bars, Pharmacode up to 32.
constexpr int32_t kPostalTrackSize = 32;
constexpr int32_t kPostalTrackedBars = 16;
struct PostalBarTrack {
    PostalBar bars[kPostalTrackSize];
    int32_t count;
    int32_t first; // index of the first full-height bar chosen by psacgo00
};

// Character values of the postal and Korea Post decoders.
constexpr int32_t kPostalCharValues = 32;

struct PostalState {
    PostalBarStates states;
    // 1 once the states were built from the lines of the current read;
    // a dispatch that keeps the states needs it.
    int32_t statesValid;
    int32_t statesTwoState; // the states hold the two-state classification
    PostalBarTrack track;
    int32_t charValues[kPostalCharValues];
    int32_t charCount;
    // Scan lines of the current read: fitted lines, start points (Q10),
    // the unit direction (Q10) and the length in samples.
    FixLine lines[3];
    FixPoint starts[3];
    UnitVector direction;
    int32_t length;
    // Edge threshold of the outer lines, from the centre line (0: adaptive).
    int32_t edgeLevel;
    // Samples per pixel along the lines (0 or 1: one; 2: half-pixel steps,
    // one line interpolated, edges still given in tenths of a pixel).
    int32_t samplesPerPixel;
    // Korea Post: the bars counted on an accepted candidate (28, else 0)
    // and its corners (whole pixels).
    int32_t koreaBars;
    int32_t koreaCorners[4][2];
};

// Symbology decoders on ctx->postal.states: 0 decoded (result filled),
// -1 not, 999 stop.
int32_t decodePostnetPlanet(DecoderContext *ctx);
int32_t decodeRoyalMailKix(DecoderContext *ctx, int32_t variant); // 1 Royal Mail, 0 KIX
int32_t decodeJapanPost(DecoderContext *ctx);
int32_t decodeAustraliaPost(DecoderContext *ctx);
int32_t decodeCanadaPost(DecoderContext *ctx);
int32_t decodeUpu(DecoderContext *ctx);
int32_t decodeIntelligentMail(DecoderContext *ctx);
// Intelligent Mail helpers: the 13 low bits reversed; ten characters to
// codewords (1, frame-check bits written) or 0 when one is in neither table.
int32_t reverse13bitsData(int32_t value);
int32_t imbCharactersToCodewords(int32_t chars[10], int32_t *frameBits);
// Australia Post and Canada Post character tables: 0 letter, 1 N
// (two bars), 2 alphanumeric; bars in the published values (0 full,
// 1 ascender, 2 descender, 3 tracker). The index, -1 when not in the table.
int32_t decodeApCharacter(const uint8_t *bars, int32_t table);

// Tries the enabled four-state symbologies (or the two-state Postnet and
// Planet) on the state string, in the reader's order: 0 decoded, negative
// not, 999 stop.
int32_t postal_dispatchStates(DecoderContext *ctx, int32_t twoState);

// Builds the state string from the three scan lines of ProbeEdgeSlot 0-2
// and dispatches it. Modes 0 and 1 are two-state (base line, comparison
// line), 2 four-state, 3 (or reuse set) keeps the states of this read.
int32_t psacdc00(DecoderContext *ctx, int32_t comparison, int32_t base, int32_t mode,
                 int32_t reuse);
// Only builds the state string of psacdc00's modes 0-2 from ProbeEdgeSlot
// 0-2 (marked as this read's): 0, or -1 when the lines give no string.
int32_t postal_buildStates(DecoderContext *ctx, int32_t comparison, int32_t base, int32_t mode);

// The bins of the postal reader's projection along the bars, per band.
int32_t postal_projectionBins();
// For tests: the pitch and phase fit's scores over 40 bars either way at
// `count` phases a quarter of a pixel apart from `phase`, at `pitch` (both
// Q10 pixels), from the pair greys of a projection's three bands (`pair`,
// [3][postal_projectionBins()], -1 where no pixel fell) with `perPx` bins a
// pixel (2 or 4) and the seed at bin `origin`: all phases at once as the
// fit scores them, or with `oneByOne` each phase on its own. The number of
// scores written to `out`, -1 when the arguments do not fit.
int32_t postal_fitScoresForTests(DecoderContext *ctx, const int32_t *pair, int32_t perPx,
                                 int32_t origin, int64_t pitch, int64_t phase, int32_t count,
                                 bool oneByOne, int64_t *out);

// For tests: the fit's score of a bar at each bin against its gap `d` bins
// on (the gap's pair grey less the bar's, summed over the bands where both
// bins hold a pixel), from the pair greys `pair` as above, into
// out[0 .. postal_projectionBins() + 8): bars whose gap lies past the last
// bin, and the eight scores past the bins, score 0. The number of scores
// written, -1 when the arguments do not fit.
int32_t postal_barGapScoresForTests(DecoderContext *ctx, const int32_t *pair, int32_t d,
                                    int32_t *out);

// For tests: the fit's scores (as postal_fitScoresForTests) of the bars
// `bars` either way of the seed at the phases of its finer search, a
// thirty-second of a pixel apart from `phase`: all at once as the fit
// scores them, or with `oneByOne` each on its own. The number of scores
// written to `out` (17), -1 when the arguments do not fit.
int32_t postal_fineFitScoresForTests(DecoderContext *ctx, const int32_t *pair, int32_t perPx,
                                     int32_t origin, int64_t pitch, int64_t phase, int32_t bars,
                                     bool oneByOne, int64_t *out);

// For tests: the pitch and phase (Q10 pixels) the reader fits to the pair
// greys of a projection (`pair` as above, `perPx` 2 or 4, the seed at bin
// `origin`) for bars `barWidth10` tenths of a pixel wide, near twice the
// bar width or with `wide` over the wide range. 1 when fitted, -1 when the
// arguments do not fit.
int32_t postal_fitPitchForTests(DecoderContext *ctx, const int32_t *pair, int32_t perPx,
                                int32_t origin, int32_t barWidth10, bool wide, int64_t *pitch,
                                int64_t *phase);

// For tests: the bar middles (Q10 pixels across the bars) tracked bar by
// bar, k = -bars .. bars into out[k + bars], on a projection's three bands
// (`sum`, `count`: [3][postal_projectionBins()]) with `perPx` bins a pixel
// (2 or 4) and the seed at bin `origin`, from the seed's `pitch` and
// `phase` (Q10 pixels), with `centre` each bar at the middle of its best
// places. `seed` holds the tracking's pitch and phase at the seed (0: fit
// them; written). The number of middles, -1 when the arguments do not fit.
int32_t postal_trackMiddlesForTests(DecoderContext *ctx, const int32_t *sum, const int32_t *count,
                                    int32_t perPx, int32_t origin, int64_t pitch, int64_t phase,
                                    bool centre, int32_t bars, int64_t seed[2], int64_t *out);

// For tests: the projection along the bars of the seed bar A-B (whole
// pixels, A on the left of `dir`) over `reach` pixels either way, a quarter
// pixel a bin with the seed in the middle bin, its bands clear of the
// tracker with `clear`, placed from the seed's ends found to a fraction of
// a pixel with `fineEnds`: each band's sums, counts and pair greys
// ([3][postal_projectionBins()]) and in `faint` bit 0 too faint to read,
// bit 1 the other band layout too. 1 projected, 0 the seed too short, -1
// when the arguments do not fit.
int32_t postal_projectForTests(DecoderContext *ctx, const int32_t A[2], const int32_t B[2],
                               const UnitVector &dir, int32_t reach, bool clear, bool fineEnds,
                               int32_t *sum, int32_t *count, int32_t *pair, int32_t *faint);

// Scan driver entries (see databar_api.h for psacgo00 and psacsc00).
int32_t psacvb00(DecoderContext *ctx, int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t dx,
                 int32_t dy, const FixPoint starts[3]);
int32_t psacgb00(DecoderContext *ctx, const int32_t a[2], const int32_t b[2], const UnitVector &dir,
                 const FixPoint starts[3]);
int32_t psacgd00(DecoderContext *ctx, FixLine lines[3], FixPoint starts[3], const UnitVector &dir);
// The second largest squared length among the first n bars of a track (-1
// when there are fewer than two): the length the full bars are measured
// against.
int64_t postal_secondLongestBar(const PostalBarTrack &t, int32_t n);
// psacgb00 for bars of two widths (Pharmacode), with up to `limit` bars
// recorded (at most kPostalTrackSize): each bar walked at its own width on
// the centre line, whose first bar is the seed (its walked ends kept).
// Where no other bar is tracked, the seed is walked only with `keepSeed`
// (else it keeps the ends given).
int32_t postal_trackBarsUpTo(DecoderContext *ctx, const int32_t a[2], const int32_t b[2],
                             const UnitVector &dir, const FixPoint starts[3], int32_t limit,
                             bool keepSeed = true);

// Offers a seed bar A-B (whole pixels) of a candidate read along `dir`:
// three lines sampled across the bars from just before the seed, validated
// by psacvb00. Its result (tracked full-height bars, or -1).
int32_t postal_offerCandidate(DecoderContext *ctx, const int32_t a[2], const int32_t b[2],
                              const UnitVector &dir);
// The same for a segment S-E (whole pixels) across the bars: the longest
// of the first bars on it is the seed. -1 when the bars are not regular.
int32_t postal_offerSegment(DecoderContext *ctx, const int32_t s[2], const int32_t e[2]);
// The same for a sweep line's start (x, y) on a run of bars met along `run`.
int32_t postal_offerScanStart(DecoderContext *ctx, int32_t x, int32_t y, const UnitVector &run);

// Korea Post candidate: three lines from A-B (whole pixels, along the bars)
// in the direction `dir`, the run walked to both ends and its 28 bars
// counted on the centre line (left in slot 0). 0 accepted (LocatorId 29,
// bar count and corners kept), -1 not, 999 stop. The starts are written.
int32_t kravte00(DecoderContext *ctx, int32_t ax, int32_t ay, int32_t bx, int32_t by,
                 UnitVector *dir, FixPoint starts[3]);
// The first look of Korea Post's candidate test: three lines from `starts`
// along `dir`, `length` pixels (slots 0-2, the outer lines only where the
// centre line passes), whose centre line shows at least three bars, most
// of one width, and one of the outer lines as many edges give or take
// seven. The mean bar width (tenths of a pixel), or -1.
int32_t koreaPost_firstLines(DecoderContext *ctx, const FixPoint starts[3], const UnitVector &dir,
                             int32_t length);
// Walks a Korea Post run from `start` (pixels, Q10) along `dir`, bars of
// about `meanBar` tenths of a pixel: the distance to its last bar's far edge
// (tenths of a pixel), -1 when it has no end or passes more than `limit`
// bars, 999 on a stop request. `bars` (may be null) gets the bars passed.
int32_t koreaPost_walkRun(DecoderContext *ctx, FixPoint start, const UnitVector &dir,
                          int32_t meanBar, int32_t limit, int32_t *bars);
// Korea Post digits of 55 element widths (bar first), read the other way
// round when they do not read as given: 0 with the result written, -1 not.
int32_t koreaPost_decodeWidths(DecoderContext *ctx, const int32_t *widths, int32_t count);

// Pharmacode candidate test on the first elements of slots 0-2: 1 accepted
// (bar, space and module estimates set), 0 not.
int32_t pamcvl00(DecoderContext *ctx);
// Pharmacode value of slots 0-2 (two lines must agree, within the value
// limits): 0 with the result written, -1 not.
int32_t pamcdc00(DecoderContext *ctx);

// Extracts the edges of one line (pixels long, from a Q10 start) into a
// slot: the first line with an adaptive threshold whose level (edgeLevel,
// 0 to start afresh) the later lines keep. The widths count, negative on
// failure (the slot then counts -1; -99 outside the image).
int32_t postal_extractLine(DecoderContext *ctx, int32_t slot, const FixPoint &start,
                           const UnitVector &dir, int32_t length);
// Walks a dark bar to both ends from two points on its leading edge (Q10),
// `dir` across the bars: the ends (whole pixels) in a and b and the squared
// length, 0 when the bar is not dark there.
int32_t postal_walkBarEnds(DecoderContext *ctx, const FixPoint seg[2], const UnitVector &dir,
                           int32_t barWidth10, int32_t a[2], int32_t b[2]);
// The same walk with every choice open, for tests: the light sample
// `lightAt` tenths of a bar width out, `fineLength` the squared length
// between the last dark points reached, `tallerThan10` the height (tenths
// of a pixel, 0 none) past which the walk may stop.
int32_t postal_walkBarEndsForTests(DecoderContext *ctx, const FixPoint seg[2],
                                   const UnitVector &dir, int32_t barWidth10, int32_t lightAt,
                                   bool fineLength, int64_t tallerThan10, int32_t a[2],
                                   int32_t b[2]);
