// The working record of one 2-D grading and the grid-image helpers that
// the QR Code and the Data Matrix grading share.
#pragma once

#include <cstdint>

#include "frame/module_matrix.h"
#include "frame/toolbox_types.h"

struct DecoderContext;
struct GradeLevels;
struct DataMatrixDecodeInfo;

namespace gridgrade {

inline constexpr int32_t kPx = 9;         // grid pixels per module
inline constexpr int32_t kModuleQ = 9216; // one module in Q10 grid pixels
inline constexpr int32_t kMaxRuns = 179;  // runs along one track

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
    // Where the re-decode of the pass found the modules (Q10 grid image
    // positions): one centre per module, row-major, in the sample-point
    // map of the module matrix, and behind it the centres of the quiet
    // zone band `quietWidth` modules wide around the symbol (see
    // extendModuleCentres). Null until a re-decode succeeded.
    const FixPoint *centres;
    const FixPoint *quietCentres;
    int32_t quietWidth;
};

// Q10 grid position of the centre of module (row, column); rows and
// columns outside the symbol lie in the quiet-zone band, and beyond it
// they continue the band's outer centres by whole modules.
FixPoint moduleCentre(const GradeRun &g, int32_t row, int32_t column);
// Pixel of an image of the grid at the centre of module (row, column).
uint8_t gridValue(const GradeRun &g, const uint8_t *image, int32_t row, int32_t column);
// Module percentages of the pattern held in g.pattern, then its score.
int32_t scorePattern(const GradeRun &g, int32_t count, int32_t type, const int32_t *flags,
                     int32_t mode);
// Codewords of a symbol of the given size, 0 for a size not graded.
int32_t symbolCodewords(uint32_t symbology, int32_t columns, int32_t rows);
// Codeword flags held per block of a QR Code back in symbol order.
void qrSymbolOrder(uint8_t *out, const uint8_t *byBlock, int32_t version, int32_t level);

// The result of a grading decode of a Data Matrix, the delivered result
// put back afterwards: the decoder's return, the unused error correction
// (percent) and the codeword count (0 when the size failed). With `copy`
// the codewords that the correction changed are flagged in `changed`.
struct KeptDecode {
    int rc;
    int32_t quality;
    int32_t codewordCount;
};
KeptDecode decodeKeepingResult(DecoderContext *ctx, DataMatrixDecodeInfo *info, bool copy,
                               uint8_t *changed, int32_t changedRoom);

// Re-decode of the symbol from the binary grid image of the pass
// (redecodeGridImage): its borders and module grid found again, the
// modules sampled into the module matrix and decoded by the grid decoder
// of its symbology, the module centres recorded and the geometric measures
// of the pass written. 0, -5 (QR Code or Micro QR not decoded, or the
// first clock track of a Data Matrix does not fit), -6 (its second clock
// track does not fit) or -7 (the Data Matrix not decoded); on failure the
// pass keeps decode grade 0.
int32_t redecodeGridImage(GradeRun &g);
// Fixed-pattern and codeword grading of a Data Matrix pass.
int32_t vrfgdg00(GradeRun &g);

} // namespace gridgrade
