// MaxiCode reading inside the library: the locator's lattice steps, the
// module grid with its retries and the grid decoder.
#pragma once

#include <cstdint>

#include "aztec/maxi_state.h"
#include "frame/toolbox_types.h"

struct DecoderContext;

// What the grid decoder tells the locator beside its result.
enum : int32_t {
    MAXI_FLAG_MODE = 0x0f,
    MAXI_FLAG_APPEND = 0x08, // structured append present (not a mode bit: modes are 0..6)
    MAXI_FLAG_MODE6 = 0x10,
    MAXI_FLAG_ECI = 0x20,
};
struct MaxiDecoderFlags {
    int32_t flags;    // mode in bits 0..3 (MAXI_FLAG_APPEND shares bit 3), 0x10, 0x20
    int32_t position; // structured append, 1..8
    int32_t total;
};

// Decodes the 974 binarised modules of the ModuleMatrix (grid order, a
// non-zero byte dark). 0 decoded; -1 primary message uncorrectable; -2 mode
// 0 or 1; -3 / -4 even / odd half of the secondary message uncorrectable;
// -5 an escape or numeric shift runs past the data or holds no valid value.
int32_t dcdmgd00(DecoderContext *ctx, MaxiDecoderFlags *flags);

// Reed-Solomon correction of one block of codewords (every step-th from
// first) with the acceptance margin; corrections made, -2 rejected, or the
// corrector's failure.
int32_t correctMaxiBlock(DecoderContext *ctx, uint8_t *first, int32_t *erasuresOut,
                         int32_t *qualityOut, int32_t n, int32_t ecCount, int32_t step,
                         const int32_t *erasureList, int32_t erasureCount);
// Erasure list of a block from its codeword flags (1 erasure, 2 suspect):
// the flag-1 positions, then the flag-2 positions; doubled for n = 62.
int32_t buildErasureLists(int32_t *list, int32_t counts[2], const uint8_t *flags, int32_t n);
// The six module indices (bits 5..0) of codeword c on the grid.
void maxiCodewordModules(int32_t c, int32_t out[6]);

// Lattice of the six directions around the bull's-eye (k + 3 is k reversed).
struct MaxiLattice {
    UnitVector u[6];
    int32_t W[6]; // pitch along u[k], Q10 pixels
    int32_t s[6]; // row spacing, Q10 pixels
    int32_t r[6]; // ring estimate of the pitch, Q10 pixels, or -1
    int32_t e5[6];
};

// Pitches measured beyond the tenth module of spokes 0, 1, 3 and 4.
struct MaxiOuterPitch {
    int32_t along;
    int32_t across;
};

// Module centres along the six spokes from the bull's-eye centre.
struct MaxiSpokes {
    int32_t count[6];
    FixPoint point[6][17];
};

extern const int32_t kMaxiSpokeLength[6];

// Lattice refinement.
// wide: a steeply tilted symbol (its bull's-eye an ellipse): a second
// round of trials up to four degrees either way may turn the axis further.
int32_t refineAxisAngle(DecoderContext *ctx, UnitVector u[6], int32_t *bestOut, const int32_t W[6],
                        int32_t cx, int32_t cy, int32_t a, bool wide = false);
// ringPitch: the bull's-eye's ring estimate of the pitch along u[c] (Q10),
// or -1 (see refinePitchFromTwoSeeds).
int32_t measureDirectionPitch(DecoderContext *ctx, int32_t W[6], int32_t cx, int32_t cy, int32_t c,
                              const UnitVector u[6], int32_t ringPitch = -1);
int32_t measureLinePitch(DecoderContext *ctx, const FixPoint starts[3], int32_t ux, int32_t uy,
                         int32_t W, int32_t lengthFactor);
// -1 when the pitch is below one pixel (W left unchanged), else 0.
int32_t refinePitchByComb(int32_t *W, const MaxiCentreList *l1, const MaxiCentreList *l2,
                          const MaxiCentreList *l3);
// The comb search from W and, when ringPitch (Q10, the bull's-eye's ring
// estimate) is at least one pixel, a second one from ringPitch, whose pitch
// wins when it leaves a residual per pitch at least a twentieth smaller.
// -1 when W is below one pixel (W unchanged), else 0.
int32_t refinePitchFromTwoSeeds(int32_t *W, int32_t ringPitch, const MaxiCentreList *l1,
                                const MaxiCentreList *l2, const MaxiCentreList *l3);
// Module centres along one probe line of `length` pixels from `start`
// along u, elements wider than the pitch W (Q10) split into modules.
void maxiProbeCentres(DecoderContext *ctx, FixPoint start, UnitVector u, int32_t length, int32_t W,
                      MaxiCentreList *list);
void measureOuterPitches(DecoderContext *ctx, const MaxiSpokes *spokes, MaxiOuterPitch outer[6],
                         const UnitVector u[6], const int32_t W[6]);

// Module grid.
void buildPlainSpokes(MaxiSpokes *spokes, int32_t cx, int32_t cy, const UnitVector u[6],
                      const int32_t P[6]);
void buildMaxiSpokes(MaxiSpokes *spokes, int32_t cx, int32_t cy, const UnitVector u[6],
                     const int32_t W[6], const MaxiOuterPitch outer[6]);
void buildUpperRows(DecoderContext *ctx, const UnitVector u[6], const MaxiSpokes *spokes,
                    const int32_t W[6], const MaxiOuterPitch outer[6], const float *corr);
void buildLowerRows(DecoderContext *ctx, const UnitVector u[6], const MaxiSpokes *spokes,
                    const int32_t W[6], const MaxiOuterPitch outer[6], const float *corr);
void sampleMaxiGrid(DecoderContext *ctx);
// Grid points 0, 29, 973 and 944 rounded to whole pixels as the result
// corners, recorded in found list 4.
void maxiRecordCorners(DecoderContext *ctx);
int32_t retryWithRingPitches(DecoderContext *ctx, int32_t cx, int32_t cy, const UnitVector u[6],
                             const int32_t r[6], MaxiSpokes *spokes, MaxiOuterPitch outer[6],
                             MaxiDecoderFlags *flags);
int32_t retryWithPerspectiveFit(DecoderContext *ctx, int32_t cx, int32_t cy, const UnitVector u[6],
                                int32_t r[6], MaxiSpokes *spokes, MaxiOuterPitch outer[6],
                                MaxiDecoderFlags *flags);
// A further retry: the plane's perspective about the bull's-eye, started
// from the last grid's points within seven modules of the centre and
// fitted again to the module centres found along the rows it places, in
// five rounds that reach from nine modules out to the whole symbol; the
// grid placed through it. Decoder result, -1 (no perspective fits) or 999.
int32_t retryWithLatticeView(DecoderContext *ctx, int32_t cx, int32_t cy, MaxiDecoderFlags *flags);
// Orientation and direction order of the locator.
int32_t matchOrientationPattern(uint8_t bits[18], FixPoint points[18], MaxiLattice *lattice);
void sortLatticeDirections(UnitVector u[3], int32_t W[3], int32_t s[3]);
// Module pitches W (Q10 pixels) of the three lattice directions from the
// spacings s (Q10 pixels) of their row families: twice the lattice
// triangle's area over each spacing. -1 (W untouched) when the spacings
// make no triangle.
int32_t maxiPitchesFromSpacings(const int32_t s[3], int32_t W[3]);
