// GS1 DataBar front end: a scan line's elements on which the width-coded
// readers found nothing go to the DataBar reader that the element count and
// the enabled forms choose; a reader that decodes gets its result written.
#include <cstring>
#include <utility>

#include "databar/databar_api.h"
#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/result.h"
#include "kxd.h"
#include "linear/engine.h"
#include "linear/neighbours.h"
#include "linear/region.h"

namespace {

constexpr uint32_t kOmni = 1u << 19;
constexpr uint32_t kStacked = 1u << 20;
constexpr uint32_t kLimited = 1u << 21;
constexpr uint32_t kExpanded = 1u << 22;
constexpr uint32_t kExpandedStacked = 1u << 23;
constexpr int32_t kMaxElements = 90;

const DataBarReaders kLibraryReaders = {dbdecd00, dbdecd01, dbdecd02};
const DataBarReaders *g_readers = &kLibraryReaders;

// The text a reader wrote into the front end's buffer becomes the
// result's data (a reader that reads nothing leaves the result alone).
void takeText(DecoderContext *ctx) {
    RegionState &rs = ctx->linear.region;
    rs.databarText[sizeof rs.databarText - 1] = 0;
    const size_t n = std::strlen(reinterpret_cast<const char *>(rs.databarText));
    std::memcpy(ctx->result.data, rs.databarText, n);
    ctx->result.dataLength = static_cast<int32_t>(n);
}

// The symbol's first and last element that the reader names (clamped to 0);
// the line's own extent no longer applies.
void keepIndexes(DecoderContext *ctx, int32_t first, int32_t last) {
    RegionState &rs = ctx->linear.region;
    rs.databarFirst = first < 0 ? 0 : first;
    rs.databarLast = last < 0 ? 0 : last;
    ctx->linear.symbolExtentStart = ctx->linear.symbolExtentEnd = -1;
}

void writeResult(DecoderContext *ctx, uint32_t symbology, int32_t readerResult, int32_t first,
                 int32_t last) {
    DecodeResult &r = ctx->result;
    takeText(ctx);
    r.symbology = symbology;
    r.symbologyEx = 0;
    r.aimSymbology = 'e';
    r.aimModifier = '0';
    r.compositeFlag = readerResult != 1 ? 1 : 0;
    keepIndexes(ctx, first, last);
}

// 1 when the symbol between elements first and last has its light margins.
// A side with an element beside the symbol needs that element five modules
// wide. A symbol that begins or ends the line has no element there: the
// line shows light from its end to the symbol, and the lines run a little
// beyond a region that ends where a long run begins, so two modules of that
// light stretch will do.
int32_t limitedQuietZone(const DecoderContext *ctx, const ProbeEdgeSlot &s, int32_t first,
                         int32_t last) {
    const int64_t module = ctx->linear.moduleEstimate;
    const int32_t n = s.count;
    const bool before = first > 0 ? int64_t{s.edges[first]} - s.edges[first - 1] >= 5 * module
                                  : int64_t{s.edges[0]} >= 2 * module;
    const bool after = last < n - 1
                           ? int64_t{s.edges[last + 2]} - s.edges[last + 1] >= 5 * module
                           : 10 * int64_t{ctx->linear.profile.count} - s.edges[n] >= 2 * module;
    return before && after ? 1 : 0;
}

// The Limited reader names the elements beside its symbol, -1 where the
// line ends first. Read along the line the one before it has an even index
// and the one after can lie beyond the line's end; read backwards the one
// before (in symbol order) lies at the far end and the one after can lie
// before the line's start. A missing element becomes the line's end on its
// side (edge index n or 0), so that the two bound the symbol.
void limitedBounds(int32_t n, int32_t *first, int32_t *last) {
    const bool alongLine = *first >= 0 && *first % 2 == 0;
    if (*first < 0)
        *first = n;
    if (*last < 0)
        *last = alongLine ? n : 0;
}

// Where the line met the left (side 0) or right (1) pair of the
// Omnidirectional/Stacked state that it read: x, y of the pair's first and
// last edge, 1/1024 pixel, in the order its finder runs (the outside
// character's end first, whichever way the line ran). false when it read
// none of that pair.
bool pairEnds(const DecoderContext *ctx, const ProbeEdgeSlot &s, int32_t side, int32_t ends[4]) {
    const DataBarLineState &d = ctx->linear.databar;
    int32_t first = 0, last = 0;
    if (!dataBarPairRead(d.omni, side, &first, &last) || first < 0 || last > s.count ||
        first >= last)
        return false;
    UnitVector u{0, 0};
    if (fxmtgt00(&u, d.lineFrom[0], d.lineFrom[1], d.lineTo[0], d.lineTo[1]) <= 0)
        return false;
    const int64_t step = ctx->linear.samplingStep == 2 ? 2 : 1;
    for (int32_t k = 0; k < 2; ++k) {
        // Tenths of a sample from the line's start, in 1/1024 pixel.
        const int64_t t = int64_t{s.edges[k == 0 ? first : last]} * step * 1024 / 10;
        ends[2 * k] = static_cast<int32_t>(int64_t{d.lineFrom[0]} * 1024 + t * u.x / 1024);
        ends[2 * k + 1] = static_cast<int32_t>(int64_t{d.lineFrom[1]} * 1024 + t * u.y / 1024);
    }
    if (dataBarPairReversed(d.omni, side)) {
        std::swap(ends[0], ends[2]);
        std::swap(ends[1], ends[3]);
    }
    return true;
}

// A symbol that the reader completed as stacked (a pair read as a row on
// this line or an earlier one): where the lines met its two pairs decides.
// A stacked symbol's rows span the same stretch across the bars, their
// pairs pointing opposite ways; the halves of a single-row symbol, read on
// short lines, follow one another across them. `ends` holds this line's
// pairs, `read` which it read. 1: halves of one row; 2: the other pair,
// met over the same stretch pointing the same way as this line's, was this
// very pair, named the other by a line that lost or gained an element before
// it (and whose characters were misread as the other pair's); 0: rows.
int32_t rowsOrHalves(const DecoderContext *ctx, const int32_t ends[2][4], int32_t read) {
    const DataBarLineState &d = ctx->linear.databar;
    if (read != 1 && read != 2)
        return 0; // both pairs or none on this line
    const int32_t side = read == 1 ? 0 : 1, other = 1 - side;
    if ((d.pairsMet & (1 << other)) == 0)
        return 0;
    UnitVector u{0, 0};
    fxmtgt00(&u, d.lineFrom[0], d.lineFrom[1], d.lineTo[0], d.lineTo[1]);
    if (dataBarPairsFollowAcross(d.pairEnds[other], ends[side], u) == 1)
        return 1;
    return dataBarPairsSameWay(d.pairEnds[other], ends[side]) == 1 ? 2 : 0;
}

int32_t timeOrNothing(DecoderContext *ctx) {
    return uiiytp00(ctx) != 0 ? KXD_STOP : -1;
}

} // namespace

void linear_setDataBarReadersForTests(const DataBarReaders *readers) {
    g_readers = readers != nullptr ? readers : &kLibraryReaders;
}

int32_t dtbreo00(DecoderContext *ctx, int32_t slotNo, uint32_t databarBits, void *) {
    if (ctx == nullptr || slotNo < 0 || slotNo > 1)
        return -1;
    ProbeEdgeSlot &s = ctx->toolbox.slots[slotNo];
    RegionState &rs = ctx->linear.region;
    DataBarLineState &d = ctx->linear.databar;
    const int32_t n = s.count;
    if (n < 1 || n >= kSlotMaxEdges)
        return -1;
    DecodeResult &r = ctx->result;
    if (slotNo == 0) {
        // Level-method widths are ink areas; wide ones are brought to a
        // smallest width of about 50.
        int32_t w = s.widths[0];
        for (int32_t k = 1; k < n; ++k)
            w = s.widths[k] < w ? s.widths[k] : w;
        if (w < 1)
            return -1;
        if (w > 50) {
            for (int32_t k = 0; k < n; ++k)
                s.widths[k] = static_cast<int32_t>(int64_t{s.widths[k]} * 51200 / w / 1024);
        }
    }

    if ((databarBits & kLimited) && n >= 45 && n <= kMaxElements) {
        int32_t edges[kMaxElements + 1];
        edges[0] = 0;
        for (int32_t k = 0; k < n; ++k)
            edges[k + 1] = edges[k] + s.widths[k];
        int32_t first = -1, last = -1;
        rs.databarText[0] = 0;
        const int32_t got = g_readers->limited(edges, n, rs.databarText, &first, &last);
        if (got > 0) {
            const int32_t f = first < 0 ? 0 : (first < n ? first : n - 1);
            const int32_t l = last < 0 ? 0 : (last < n ? last : n - 1);
            rs.limitedQuietZone = limitedQuietZone(ctx, s, f, l < f ? f : l);
            limitedBounds(n, &first, &last);
            writeResult(ctx, kLimited, got, first, last);
            return 0;
        }
        if (uiiytp00(ctx) != 0)
            return KXD_STOP;
    }

    const bool omni = (databarBits & kOmni) && n >= 41 && n <= kMaxElements;
    const bool stacked = (databarBits & kStacked) && n >= 23 && n <= kMaxElements;
    if (omni || stacked) {
        int32_t first = -1, last = -1;
        rs.databarText[0] = 0;
        int32_t got = g_readers->omni(d.omni, d.deviations, s.widths, n, rs.databarText, &first,
                                      &last, rs.widthCopy, &d.rowHint, d.omniExtent);
        int32_t ends[2][4];
        int32_t read = 0;
        for (int32_t side = 0; side < 2; ++side)
            read |= pairEnds(ctx, s, side, ends[side]) ? 1 << side : 0;
        const int32_t form = got > 0 && got <= 10 && d.rowHint == 2 && d.stackedRead == 0
                                 ? rowsOrHalves(ctx, ends, read)
                                 : 0;
        if (form != 0)
            d.rowHint = 0;
        if (form == 2) {
            // The other pair's characters came from the line that named
            // this pair wrongly: they are dropped and the symbol waits for
            // lines that read that pair itself.
            const int32_t other = read == 1 ? 1 : 0;
            dataBarDropPair(d.omni, other);
            d.pairsMet &= ~(1 << other);
            d.rowsDoubted = 1;
            got = -1;
        }
        if (d.rowsDoubted != 0 && (got < 1 || got > 10)) {
            // A line reading one pair goes on as part of the single row.
            d.rowHint = 0;
            got = got > 10 ? -1 : got;
        }
        for (int32_t side = 0; side < 2; ++side) {
            if (read & (1 << side))
                std::memcpy(d.pairEnds[side], ends[side], sizeof ends[side]);
        }
        d.pairsMet |= read;
        if (got > 10) {
            keepIndexes(ctx, first, last);
            return got;
        }
        if (got > 0 && first < 0 && last < 0) {
            // Completed by a line that read inside characters only: the
            // reader names no ends, and the line's own first and last edge
            // frame the symbol (not a sliver at its start, which left the
            // symbol to be read again).
            first = 0;
            last = n;
        }
        if (got > 0) {
            const bool stackedSymbol = d.rowHint == 2 || d.stackedRead != 0;
            const uint32_t kind = stackedSymbol ? kStacked : kOmni;
            if (d.rowHint == 2)
                d.rowHint = 0;
            d.stackedRead = stackedSymbol ? 1 : 0;
            ctx->linear.symbolExtentStart = ctx->linear.symbolExtentEnd = -1;
            if ((databarBits & kind) == 0) {
                r.dataLength = 0;
                r.symbology = 0;
                return -1;
            }
            writeResult(ctx, kind, got, first, last);
            return 0;
        }
        if (uiiytp00(ctx) != 0)
            return KXD_STOP;
    }

    const bool expanded = (databarBits & kExpanded) && n > 39;
    const bool expandedStacked = (databarBits & kExpandedStacked) && n >= 23;
    if (!expanded && !expandedStacked)
        return -1;
    int32_t first = -1, last = -1;
    rs.databarText[0] = 0;
    const int32_t got = g_readers->expanded(d.expanded, d.deviations, s.widths, n, rs.databarText,
                                            &first, &last, &d.rowHint, d.expandedExtent);
    if (got > 49) {
        keepIndexes(ctx, first, last);
        return got;
    }
    if (got < 1)
        return timeOrNothing(ctx);
    // Completed by a line too short for the whole symbol from characters
    // of earlier lines: the rows of an Expanded Stacked symbol (a line
    // across a single-row symbol has room for all of it, even where blur
    // or noise spoil some of its characters), unless the lines showed
    // every pair beside the next in one row. Not delivered while Expanded
    // Stacked is off.
    const bool rows =
        dataBarExpandedOneRow(d.expanded) != 1 && dataBarExpandedRows(d.expanded, n) == 1;
    if (rows && (databarBits & kExpandedStacked) == 0) {
        r.dataLength = 0;
        r.symbology = 0;
        return -1;
    }
    writeResult(ctx, rows ? kExpandedStacked : kExpanded, got, first, last);
    return 0;
}
