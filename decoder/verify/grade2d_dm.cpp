// Print-quality grading of a square Data Matrix in the grid image: the
// codeword grades from the grey grading decode, and the grades of the solid
// L sides, their quiet zones and the clock tracks of every data region.
// The grid image shows the symbol upright: the solid sides left and at the
// bottom, the clock tracks at the top and on the right.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "datamatrix/dm_decode.h"
#include "frame/context.h"
#include "verify/grade2d.h"
#include "verify/grade2d_run.h"

namespace gridgrade {

namespace {
constexpr uint32_t kTransmitCodewordCopy = 0x20000u;
} // namespace

// Runs the grid decoder on the module matrix and puts the delivered result
// back afterwards; the decoder's figures of interest are read in between.
KeptDecode decodeKeepingResult(DecoderContext *ctx, DataMatrixDecodeInfo *info, bool copy,
                               uint8_t *changed, int32_t changedRoom) {
    DecodeResult &res = ctx->result;
    std::memcpy(&ctx->report.savedResult, &res, sizeof res);
    const uint32_t transmit = ctx->active.activeTransmitOptions;
    if (copy)
        ctx->active.activeTransmitOptions |= kTransmitCodewordCopy;
    ctx->dm.codewordCopyArea = nullptr;
    res.secondDataLength = 0;
    KeptDecode k{};
    k.rc = dcddgd02(ctx, info);
    ctx->active.activeTransmitOptions = transmit;
    k.quality = res.quality;
    k.codewordCount = res.secondDataLength;
    // The raw and the corrected codewords, one after the other: the
    // codewords that the correction changed. The flags may go into the
    // same area behind the raw codewords: written from the last on, none
    // lands on a corrected codeword still to be read.
    const uint8_t *area = ctx->dm.codewordCopyArea;
    if (copy && k.rc >= 0 && area != nullptr && changed != nullptr && k.codewordCount > 0 &&
        k.codewordCount <= changedRoom)
        for (int32_t i = k.codewordCount - 1; i >= 0; --i)
            changed[i] = area[i] != area[k.codewordCount + i] ? 1 : 0;
    std::memcpy(&res, &ctx->report.savedResult, sizeof res);
    return k;
}

namespace {

// Colour changes of the binary image along the line between two grid
// positions (Q10), -1 when the line is shorter than two pixels.
int32_t lineChanges(const GradeRun &g, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int32_t steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0)) >> 10;
    if (steps < 2)
        return -1;
    int32_t changes = 0;
    int32_t previous = -1;
    for (int32_t s = 0; s <= steps; ++s) {
        const int64_t x = x0 + (int64_t{x1} - x0) * s / steps;
        const int64_t y = y0 + (int64_t{y1} - y0) * s / steps;
        const int32_t px =
            std::clamp<int32_t>(static_cast<int32_t>((x + 512) >> 10), 0, g.width - 1);
        const int32_t py =
            std::clamp<int32_t>(static_cast<int32_t>((y + 512) >> 10), 0, g.height - 1);
        const int32_t v = g.binary[py * g.width + px] == 0 ? 1 : 0;
        if (previous >= 0 && v != previous)
            ++changes;
        previous = v;
    }
    return changes;
}

// A line of modules of the symbol: `count` modules from (row, column) by
// (dr, dc) per module.
struct ModuleLine {
    int32_t row;
    int32_t column;
    int32_t dr;
    int32_t dc;
    int32_t count;
};

void readLine(const GradeRun &g, const ModuleLine &l, uint8_t *out) {
    for (int32_t k = 0; k < l.count; ++k)
        out[k] = gridValue(g, g.filtered, l.row + k * l.dr, l.column + k * l.dc);
}

int32_t scoreLine(const GradeRun &g, const ModuleLine &l, int32_t type, int32_t mode) {
    readLine(g, l, g.pattern);
    return scorePattern(g, l.count, type, nullptr, mode);
}

// Colour changes along the line through the centres of its end modules.
int32_t lineTransitions(const GradeRun &g, const ModuleLine &l) {
    const int32_t r1 = l.row + (l.count - 1) * l.dr;
    const int32_t c1 = l.column + (l.count - 1) * l.dc;
    const FixPoint a = moduleCentre(g, l.row, l.column), b = moduleCentre(g, r1, c1);
    return lineChanges(g, a.x, a.y, b.x, b.y);
}

// The four grades of a solid corner: the solid column walked upward from
// the bottom row and its light end module, the solid row walked leftward
// from its right end with its light end module, and the light quiet-zone
// lines beside both.
struct CornerGrades {
    int32_t column;
    int32_t row;
    int32_t columnQuiet;
    int32_t rowQuiet;
    int32_t lowest() const { return std::min({column, row, columnQuiet, rowQuiet}); }
};

// Solid sides over `height` rows from the bottom and `width` columns from
// the left; the end modules at (endRow, 0 + endColumnOfColumn) and so on.
CornerGrades gradeCorner(const GradeRun &g, int32_t height, int32_t width, int32_t columnEndRow,
                         int32_t columnEndColumn, int32_t rowEndRow, int32_t rowEndColumn) {
    const GradeLevels *levels = &g.ctx->report.levels;
    const int32_t bottom = g.rows - 1;
    CornerGrades c{};
    readLine(g, {bottom, 0, -1, 0, height}, g.pattern);
    c.column =
        gradeSolidLine(levels, g.pattern, height,
                       gridValue(g, g.filtered, columnEndRow, columnEndColumn), false, g.percent);
    readLine(g, {bottom, width - 1, 0, -1, width}, g.pattern);
    c.row = gradeSolidLine(levels, g.pattern, width,
                           gridValue(g, g.filtered, rowEndRow, rowEndColumn), true, g.percent);
    c.columnQuiet = scoreLine(g, {bottom + 1, -1, -1, 0, height + 2}, 0, 0);
    c.rowQuiet = scoreLine(g, {bottom + 1, -1, 0, 1, width + 2}, 0, 0);
    return c;
}

// Grade of one clock-track border of a data region: its clock track
// (alternating from dark) and the solid line beside it outside the region
// (light at the symbol's edge, else the neighbouring region's solid side).
int32_t gradeClockBorder(const GradeRun &g, const ModuleLine &clock, const ModuleLine &solid,
                         bool solidDark) {
    const int32_t solidScore = scoreLine(g, solid, solidDark ? 1 : 0, 3);
    const int32_t alternating = scoreLine(g, clock, 2, 1);
    const int32_t spread = scoreLine(g, clock, 2, 2);
    const int32_t pattern = std::min({solidScore, alternating, spread});

    const int32_t c1 = lineTransitions(g, solid);
    const int32_t c2 = lineTransitions(g, clock);
    int32_t transitions = 0;
    if (c1 >= 0 && c2 > 0) {
        const int32_t r = (c1 > 1 ? (c1 - 1) * 100 : 0) / c2;
        transitions = r < 6 ? 4 : r < 8 ? 3 : r < 10 ? 2 : r < 12 ? 1 : 0;
    }
    return std::min(pattern, transitions);
}

} // namespace

int32_t vrfgdg00(GradeRun &g) {
    DecoderContext *ctx = g.ctx;
    GradeLevels &levels = ctx->report.levels;
    int32_t *block = g.block;
    vrfgsc00(&levels, block);

    // The grading decode reads every codeword's smallest module percentage
    // from the module values.
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int32_t n = g.rows * g.columns;
    mm.rows = g.rows;
    mm.columns = g.columns;
    std::memcpy(mm.modules, g.values, static_cast<size_t>(n));
    DataMatrixDecodeInfo info{};
    info.greyMode = g.standard == GRADE_STANDARD_DPM ? 2 : 1;
    info.threshold = levels.threshold;
    info.contrast = levels.rmax - levels.rmin; // percent after the contrast grade
    info.darkest = levels.darkMean;
    info.lightest = levels.lightMean;
    const KeptDecode k = decodeKeepingResult(ctx, &info, false, nullptr, 0);
    const VerifierBuffers &v = ctx->verifier;
    const int32_t room = static_cast<int32_t>(v.codewordBytes / 2);
    if (k.rc > 0 && k.rc <= room) {
        uint8_t *minima = v.codewordArea;
        std::memcpy(minima, ctx->dm.codewords, static_cast<size_t>(k.rc));
        if (gradeDataMatrixCodewords(block, minima, v.codewordArea + room, info.sizeIndex,
                                     g.standard) != 0)
            block[PASS_MODULATION_GRADE] = 0;
    } else {
        // A module that cannot be graded: no codeword grades either.
        block[PASS_MODULATION_GRADE] = 0;
        block[PASS_MARGIN_GRADE] = g.standard == GRADE_STANDARD_DPM ? -1 : 0;
    }

    // Solid sides and quiet zones of the whole symbol; from 32 modules on,
    // also of the bottom-left data region alone (its end modules are its
    // own light clock modules beside the corner), the lower set counting.
    int variant15 = 0;
    const int index = dmSizeIndex(g.rows, g.columns, &variant15);
    const DmSizeRow &size = dataMatrixSizeTable[index < 0 ? 0 : index];
    const int32_t side = size.regionSize + 2;
    const int32_t bottom = g.rows - 1;
    CornerGrades corner = gradeCorner(g, g.rows, g.columns, -1, 0, bottom, g.columns);
    if (g.columns >= 32) {
        const CornerGrades region =
            gradeCorner(g, side, side, g.rows - side, 1, bottom - 1, side - 1);
        if (region.lowest() < corner.lowest())
            corner = region;
    }

    // Both clock-track borders of every data region.
    int32_t clocks = 4;
    const int32_t regions = size.regions;
    for (int32_t i = 0; i < regions; ++i)
        for (int32_t j = 0; j < regions; ++j) {
            const int32_t r0 = i * side;
            const int32_t c0 = j * side;
            const int32_t top =
                gradeClockBorder(g, {r0, c0, 0, 1, side}, {r0 - 1, c0, 0, 1, side}, i > 0);
            const int32_t right =
                gradeClockBorder(g, {r0 + side - 1, c0 + side - 1, -1, 0, side},
                                 {r0 + side - 1, c0 + side, -1, 0, side}, j + 1 < regions);
            clocks = std::min({clocks, top, right});
        }

    int32_t *sub = block + PASS_SUBGRADES;
    sub[0] = corner.column;
    sub[1] = corner.row;
    sub[2] = corner.columnQuiet;
    sub[3] = corner.rowQuiet;
    sub[4] = clocks;
    const int32_t sum = corner.column + corner.row + corner.columnQuiet + corner.rowQuiet + clocks;
    const int32_t floor = g.standard == GRADE_STANDARD_DPM ? 1 : 0;
    sub[5] = sum == 20 ? 4 : sum >= 18 ? 3 : sum >= 15 ? 2 : sum >= 13 ? 1 : floor;
    block[PASS_PATTERN_GRADE] = std::min(corner.lowest(), clocks);
    vrffsg00(block);
    return 0;
}

} // namespace gridgrade
