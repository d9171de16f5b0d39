// Composite linkage: after a linear read that announces a 2D component
// (UPC/EAN with CC-A or CC-B enabled, GS1-128 or DataBar with their linkage
// flag), lines above the linear symbol are searched for the 2D component's
// edge and the component is read there (the PDF417 result step appends its
// text); after a 2D component read first, lines below it are searched for
// the linear component, which the region decoder reads, and the waiting 2D
// text is joined behind the linear text.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/result.h"
#include "frame/work_image.h"
#include "linear/engine.h"
#include "linear/line_util.h"
#include "linear/profile.h"
#include "linear/region.h"
#include "linear/search_api.h"
#include "stacked/pdf417.h"
#include "stacked/pdf417_geometry.h"
#include "stacked/stacked_api.h"

namespace {

constexpr uint32_t kUpcEanFamily = 0x78000;
constexpr uint32_t kCcBits = SYM_CCA | SYM_CCB | SYM_CCC;
constexpr uint32_t kUpcEanCompositeRequired = 1u << 27;
constexpr uint32_t kAimPrefixOn = 1u << 16;

struct Saved {
    int32_t corners[4][2];
    uint32_t symbology;
    int32_t aimSymbology;
    int32_t aimModifier;
    int32_t locatorId;
};

bool insideImage(const DecoderContext *ctx, FixPoint p) {
    const ImageView img = tbxCurrentImage(ctx);
    const int32_t x = fixRound(p.x), y = fixRound(p.y);
    return x >= 1 && x <= img.width - 2 && y >= 1 && y <= img.height - 2;
}

FixPoint pixelPoint(const int32_t c[2]) {
    return FixPoint{c[0] * 1024, c[1] * 1024};
}

// Samples the line a-b and extracts its elements into edge slot 0: the
// element count, or -1. levels receives the darkest and lightest grey.
int32_t sampleLine(DecoderContext *ctx, FixPoint a, FixPoint b, int32_t divisor,
                   int32_t levels[2]) {
    int32_t hi = 0, lo = 0;
    if (sml1sb00(ctx, a.x, a.y, b.x, b.y, &hi, &lo) <= 0)
        return -1;
    levels[0] = lo;
    levels[1] = hi;
    if (sml1gge0(ctx, hi, lo, 0, divisor) <= 0)
        return -1;
    return ctx->toolbox.slots[0].count;
}

// From a search line's end and a position on it (tenths of a sample), finds
// the other component's edge and reads the component there: the reader's
// result (0 read, 999 stop, other values not), or -1 without an edge. Kind
// 1 from the line's start, 2 from its end, 0 the linear component.
int32_t probeComponentEdge(DecoderContext *ctx, FixPoint lineEnd, UnitVector direction,
                           UnitVector across, int32_t e, int32_t position, int32_t kind) {
    LinearState &lin = ctx->linear;
    if (kind == 2)
        direction = pdfNegated(direction);
    const FixPoint P = pdfMove(lineEnd, direction, int64_t{position} * 1024 / 10);
    const FixPoint S =
        pdfMove(pdfMove(P, direction, -int64_t{e} * 1024), across, -int64_t{e} * 1024);
    int32_t levels[2] = {};
    if (sampleLine(ctx, S, pdfMove(S, direction, 25 * int64_t{e} * 1024), 4, levels) < 8)
        return -1;
    const FixPoint E1 = pdfMove(S, direction, int64_t{ctx->toolbox.slots[0].edges[0]} * 1024 / 10);
    FixPoint segment[2] = {E1, P};
    if (kind == 2)
        std::swap(segment[0], segment[1]);
    // The bar walk and the readers take the scan orientation from the
    // segment, which runs along a bar.
    ScanLineEdges &sweep = ctx->toolbox.scanLine;
    const int32_t keepAxis = sweep.lineIsColumn, keepSense = sweep.runDirection;
    const int64_t dx = int64_t{segment[1].x} - segment[0].x;
    const int64_t dy = int64_t{segment[1].y} - segment[0].y;
    if (std::llabs(dy) < std::llabs(dx)) {
        sweep.lineIsColumn = 1;
        sweep.runDirection = dx > 0 ? -1 : 1;
    } else {
        sweep.lineIsColumn = 0;
        sweep.runDirection = dy > 0 ? 1 : -1;
    }
    int32_t A[2] = {}, B[2] = {};
    int32_t result = -1;
    if (uil1gt01(ctx, A, B, segment, 2) >= 1) {
        if ((ctx->active.activeSymbologyMaskEx & SYMX_TLC39) != 0) {
            A[0] = fixRound(segment[0].x);
            A[1] = fixRound(segment[0].y);
        }
        const int32_t composite = ctx->result.compositeFlag;
        if (composite == 2) {
            int32_t &startDirection = lin.startSearch.rows[kPdfLocator][1];
            const int32_t keepDirection = startDirection;
            lin.locatorId = kPdfLocator;
            startDirection = kind;
            result = cdpfef00(ctx, A[0], A[1], B[0], B[1]);
            startDirection = keepDirection;
        } else if (composite == 1) {
            UnitVector edge{};
            fxmtgt00(&edge, A[0], A[1], B[0], B[1]);
            lin.farModuleEstimate = 0;
            ctx->stacked.refBarLevel = levels[0];
            ctx->stacked.refSpaceLevel = levels[1];
            const int32_t width =
                static_cast<int32_t>(int64_t{lin.samplingStep} * lin.moduleEstimate * 20 / 10);
            result = micropdf_locateComponent(ctx, A, B, &edge, &direction, width);
        } else {
            result = lctbdf00(ctx, A[0], A[1], B[0], B[1], direction.x, direction.y, across.x,
                              across.y, uil1gt04(ctx));
        }
    }
    sweep.lineIsColumn = keepAxis;
    sweep.runDirection = keepSense;
    return result;
}

void clearProgress(DecoderContext *ctx) {
    StackedState &st = ctx->stacked;
    ctx->linear.compositeSearchState = 0;
    st.waitingOffset = 0;
    st.waitingLength = 0;
    st.tlc39Waiting = 0;
}

// Joins the waiting 2D text behind the linear text just read.
int32_t mergeAfterLinear(DecoderContext *ctx, const Saved &saved) {
    DecodeResult &r = ctx->result;
    StackedState &st = ctx->stacked;
    for (int k = 0; k < 2; ++k) {
        r.corners[k][0] = saved.corners[k][0];
        r.corners[k][1] = saved.corners[k][1];
    }
    // The linear component's bottom corners in the 2D component's turn:
    // corner 3 below corner 0, corner 2 below corner 1.
    const auto d2 = [](const int32_t a[2], const int32_t b[2]) {
        const int64_t dx = int64_t{a[0]} - b[0], dy = int64_t{a[1]} - b[1];
        return dx * dx + dy * dy;
    };
    if (d2(r.corners[0], r.corners[2]) + d2(r.corners[1], r.corners[3]) <
        d2(r.corners[0], r.corners[3]) + d2(r.corners[1], r.corners[2])) {
        std::swap(r.corners[2], r.corners[3]);
    }
    const uint32_t mask = ctx->active.activeSymbologyMask;
    const uint32_t maskEx = ctx->active.activeSymbologyMaskEx;
    const uint32_t cc = saved.symbology & kCcBits;
    const bool wanted = (cc & mask) != 0 || ((cc & SYM_CCB) != 0 && (maskEx & SYMX_TLC39) != 0);
    const int32_t length = st.waitingLength;
    if (!wanted || length <= 0)
        return 0;
    if (r.symbology == 0 && r.symbologyEx == SYMX_TLC39)
        return stacked_mergeTlc39(ctx, st.waitingText, length);
    if (r.dataLength < 0 || r.dataLength + length > RESULT_DATA_SIZE)
        return 0;
    st.splitPosition = r.dataLength;
    std::memcpy(r.data + r.dataLength, st.waitingText, static_cast<size_t>(length));
    r.dataLength += length;
    r.symbology |= cc;
    // The joined symbol is a composite whichever component was met first:
    // the 2D decoder's identifier (]e), not the linear one's.
    r.aimSymbology = saved.aimSymbology;
    r.aimModifier = saved.aimModifier;
    return 0;
}

} // namespace

int32_t stacked_mergeTlc39(DecoderContext *ctx, const uint8_t *text, int32_t length) {
    DecodeResult &r = ctx->result;
    const int32_t p = (ctx->active.activeTransmitOptions & kAimPrefixOn) != 0 ? 3 : 0;
    if (text == nullptr || length < p || r.dataLength < 0)
        return 0;
    static const uint8_t kDigitHeader[] = {'[', ')', '>', 0x1E, '0', '5', 0x1D, '9', '0', '6', 'P'};
    static const uint8_t kDigitSeparator[] = {0x1D, '8', '0', '0', '4'};
    static const uint8_t kLetterHeader[] = {'[', ')', '>', 0x1E, '0', '6', 0x1D, '6', 'P'};
    static const uint8_t kLetterSeparator[] = {0x1D, 'S'};
    const bool digit = length > p && text[p] <= '9';
    const uint8_t *header = digit ? kDigitHeader : kLetterHeader;
    const int32_t headerLength = digit ? sizeof kDigitHeader : sizeof kLetterHeader;
    const uint8_t *separator = digit ? kDigitSeparator : kLetterSeparator;
    const int32_t separatorLength = digit ? sizeof kDigitSeparator : sizeof kLetterSeparator;
    const int32_t linear = r.dataLength;
    const int32_t total = p + headerLength + linear + separatorLength + (length - p) + 2;
    if (total > RESULT_DATA_SIZE)
        return 0;
    // The linear text moves behind the header: built from the back so that
    // nothing is overwritten before it is moved.
    uint8_t *out = r.data;
    const int32_t linearAt = p + headerLength;
    std::memmove(out + linearAt, r.data, static_cast<size_t>(linear));
    int32_t n = 0;
    if (p == 3) {
        std::memcpy(out, "]L2", 3);
        n = 3;
    }
    std::memcpy(out + n, header, static_cast<size_t>(headerLength));
    n = linearAt + linear;
    std::memcpy(out + n, separator, static_cast<size_t>(separatorLength));
    n += separatorLength;
    std::memcpy(out + n, text + p, static_cast<size_t>(length - p));
    n += length - p;
    out[n++] = 0x1E;
    out[n++] = 0x04;
    r.dataLength = n;
    r.aimModifier = '2';
    return 0;
}

int32_t ui11dc00(DecoderContext *ctx, int32_t leftMargin, int32_t rightMargin, int32_t mode) {
    DecodeResult &r = ctx->result;
    LinearState &lin = ctx->linear;
    Saved saved{};
    std::memcpy(saved.corners, r.corners, sizeof saved.corners);
    saved.symbology = r.symbology;
    saved.aimSymbology = r.aimSymbology;
    saved.aimModifier = r.aimModifier;
    saved.locatorId = lin.locatorId;
    if (lin.samplingStep == 2) {
        lin.samplingStep = 1;
        lin.moduleEstimate *= 2;
    }
    UnitVector down{}, along{};
    fxmtgt00(&down, r.corners[0][0], r.corners[0][1], r.corners[3][0], r.corners[3][1]);
    fxmtgt00(&along, r.corners[0][0], r.corners[0][1], r.corners[1][0], r.corners[1][1]);
    const int32_t mean = std::max<int32_t>(1, lin.moduleEstimate);
    const int32_t e = mean / 10 + 1;
    // Above a linear component the lines start inside it (see below) and
    // still reach as far above it as seven lines started two steps outside:
    // the guard bars of a UPC/EAN may rise several modules into the gap
    // below its 2D component.
    const int32_t lines = mode == 2 ? 11 : 5;
    const int64_t stepLength = int64_t{mode == 2 ? -e : 2 * e} * 1024;
    const FixPoint leftBase = pixelPoint(mode == 2 ? saved.corners[0] : saved.corners[3]);
    const FixPoint rightBase = pixelPoint(mode == 2 ? saved.corners[1] : saved.corners[2]);
    // Above a linear component the first line lies two steps inside its top
    // edge: guard bars that run on into the 2D component's bars carry the
    // linear component's top corners up to the 2D component's top.
    // An end beyond the image is pulled back towards its base corner, as far
    // as needed to lie inside, on every line: a symbol near the image's edge
    // keeps its later lines.
    const int64_t firstStep = mode == 2 ? -2 * stepLength : 2 * stepLength;
    auto lineEnd = [&](FixPoint base, int32_t margin, int32_t sign, int32_t line) {
        const FixPoint first = pdfMove(base, down, firstStep + line * stepLength);
        for (int32_t m = margin; m > 0; --m) {
            const FixPoint p = pdfMove(first, along, int64_t{sign} * m * e * 1024);
            if (insideImage(ctx, p))
                return p;
        }
        return insideImage(ctx, first) ? first : pdfMove(base, down, (line + 1) * stepLength);
    };
    FixPoint left = lineEnd(leftBase, leftMargin, -1, 0);
    FixPoint right = lineEnd(rightBase, rightMargin, 1, 0);
    const int32_t wide = std::max(lin.barModuleEstimate, lin.spaceModuleEstimate);
    int32_t edges[kSlotMaxEdges];
    for (int32_t line = 0; line < lines; ++line) {
        if (line > 0) {
            left = lineEnd(leftBase, leftMargin, -1, line);
            right = lineEnd(rightBase, rightMargin, 1, line);
        }
        int32_t levels[2];
        const int32_t N = sampleLine(ctx, left, right, 3, levels);
        if (N >= 11 && N < kSlotMaxEdges) {
            std::memcpy(edges, ctx->toolbox.slots[0].edges, sizeof(int32_t) * (N + 1));
            const int32_t samples = lin.profile.count;
            if (mode == 2) {
                const int32_t O = 5 * mean;
                int32_t leftPos = leftMargin * e * 10;
                for (int32_t i = 0; i < N - 10; i += 2) {
                    if (edges[i + 2] - edges[i + 1] < O) {
                        leftPos = edges[i];
                        break;
                    }
                }
                int32_t rightPos = rightMargin * e * 10;
                for (int32_t j = (N & 1) != 0 ? N : N - 1; j > 10; j -= 2) {
                    if (edges[j - 1] - edges[j - 2] < O) {
                        rightPos = 10 * samples - edges[j];
                        break;
                    }
                }
                int32_t got = probeComponentEdge(ctx, left, along, down, e, leftPos, 1);
                if (got == -1)
                    got = probeComponentEdge(ctx, right, along, down, e, rightPos, 2);
                if (got == kPdfStop)
                    return kPdfStop;
                if (got == 0) {
                    for (int k = 2; k < 4; ++k) {
                        r.corners[k][0] = saved.corners[k][0];
                        r.corners[k][1] = saved.corners[k][1];
                    }
                    clearProgress(ctx);
                    return 0;
                }
            } else {
                const int32_t gapLimit = 2 * std::max<int32_t>(wide, mean);
                for (int32_t i = 0; i <= N; i += 2) {
                    const int32_t gap = i == 0 ? edges[0] : edges[i] - edges[i - 1];
                    if (gap <= gapLimit)
                        continue;
                    const int32_t got = probeComponentEdge(ctx, left, along, down, e, edges[i], 0);
                    if (got == kPdfStop)
                        return kPdfStop;
                    if (got == 0) {
                        const int32_t merged = mergeAfterLinear(ctx, saved);
                        clearProgress(ctx);
                        return merged;
                    }
                }
            }
        }
        if (uiiytp00(ctx))
            return kPdfStop;
    }
    clearProgress(ctx);
    if (mode == 2 && (saved.symbology & kUpcEanFamily) != 0 &&
        (ctx->active.activeSymbologyOptions & kUpcEanCompositeRequired) == 0) {
        // The UPC/EAN result stands alone, as it was before the search.
        std::memcpy(r.corners, saved.corners, sizeof saved.corners);
        r.symbology = saved.symbology;
        r.aimSymbology = saved.aimSymbology;
        r.aimModifier = saved.aimModifier;
        lin.locatorId = saved.locatorId;
        r.compositeFlag = 0;
        return 0;
    }
    r.compositeFlag = 0;
    lin.locatorId = saved.locatorId;
    r.symbology = 0;
    r.dataLength = 0;
    return -1;
}

int32_t stacked_tlc39Pending(const DecoderContext *ctx) {
    return ctx->stacked.tlc39Waiting != 0 && (ctx->linear.compositeSearchState & 2) != 0 ? 1 : 0;
}

// Asked for a joined composite only (the delivery drops a 2D component of
// a kind switched off, after clearing its symbology bit).
int32_t stacked_linearComponentLength(const DecoderContext *ctx) {
    const DecodeResult &r = ctx->result;
    const int32_t split = ctx->stacked.splitPosition;
    if (split > 0 && split <= r.dataLength)
        return split;
    return r.dataLength;
}
