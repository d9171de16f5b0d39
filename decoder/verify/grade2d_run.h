// The working record of one 2-D grading and the grid-image helpers that
// the QR Code and the Data Matrix grading share.
#pragma once

#include <cstdint>

#include "frame/module_matrix.h"

struct DecoderContext;
struct GradeLevels;

namespace gridgrade {

inline constexpr int32_t kPx = 9;         // grid pixels per module
inline constexpr int32_t kModuleQ = 9216; // one module in Q10 grid pixels
inline constexpr int32_t kMaxRuns = 180;

// What one verification works with.
struct GradeRun {
    DecoderContext *ctx;
    int32_t standard;
    bool dataMatrix; // else QR Code or, with micro, Micro QR
    bool micro;
    int32_t columns; // modules along side 0-1
    int32_t rows;    // modules along side 0-3
    int32_t margin;  // modules of margin, both sides together
    int32_t width;   // grid image
    int32_t height;
    uint8_t *calibrated;
    uint8_t *filtered;
    uint8_t *binary;
    uint8_t *values; // one per module, row-major
    uint8_t *pattern;
    uint8_t *percent;
    int32_t scratchBytes; // of pattern and of percent
    int32_t side01;       // tenths of a pixel
    int32_t side03;
    int32_t version; // QR Code version; Micro QR symbol number (0-7)
    int32_t level;
    int32_t *block; // current pass block
    // Symbol outline found in the binary grid image of the pass (Q10) and
    // the module pitch along each axis.
    int32_t leftQ;
    int32_t topQ;
    int32_t pitchX;
    int32_t pitchY;
    // Module centres fitted along the clock tracks (Q10), when `fitted`:
    // they replace the even pitch inside the symbol.
    bool fitted;
    int32_t columnCentre[MODULE_MATRIX_MAX_SIDE];
    int32_t rowCentre[MODULE_MATRIX_MAX_SIDE];
};

// Q10 grid position of the centre of module i along x (vertical false) or
// y; negative i and i past the symbol reach into the quiet zone.
int32_t centreQ(const GradeRun &g, bool vertical, int32_t i);
// The same rounded to a pixel inside the grid image.
int32_t centrePixel(const GradeRun &g, bool vertical, int32_t i);
// Pixel of an image of the grid at the centre of module (row, column).
uint8_t gridValue(const GradeRun &g, const uint8_t *image, int32_t row, int32_t column);
// Fits `modules` alternating modules along a track from module `first` on
// `line` (a module index across the track), the first module dark or, with
// a light start, light. Returns the mean spacing (Q10), or -1 when the fit
// fails; the largest deviation from even spacing and the print growth
// (percent) out, and the module centres (absolute Q10) when centres is set.
int32_t fitTrack(const GradeRun &g, bool vertical, int32_t line, int32_t first, int32_t modules,
                 int32_t *deviation, int32_t *growth, int32_t *centres);
// Places the outline's first edge and the pitch of one axis in the binary
// grid image.
void settleAxis(GradeRun &g, bool vertical);
// Module percentages of the pattern held in g.pattern, then its score.
int32_t scorePattern(const GradeRun &g, int32_t count, int32_t type, const int32_t *flags,
                     int32_t mode);

// Data Matrix: the re-decode from the binary grid image with its geometric
// measures (0, -5 / -6 a clock track does not fit, -7 no decode), and the
// fixed-pattern and codeword grading of a pass.
int32_t redecodeDataMatrix(GradeRun &g);
int32_t vrfgdg00(GradeRun &g);

} // namespace gridgrade
