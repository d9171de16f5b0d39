// The bar-pair analyser's rejected borders of the current pass.
#include "frame/rejected_borders.h"

#include <algorithm>
#include <cstring>

#include "frame/context.h"
#include "frame/found_symbols.h"

namespace {

// A pass begins with this many unconditional looks, so the refusal ratio is consulted only once it
// rests on 16 answers.
constexpr int32_t kLooksLearning = 16;
constexpr int32_t kLooksWindow = 256;

// Entries themselves are not cleared: with the count at zero and the band bits gone, no look-up
// can reach an old one.
void resetMemory(RejectedBorders &m, const ImageDesc &im) {
    const int32_t w = im.width > 0 ? im.width : 1, h = im.height > 0 ? im.height : 1;
    if (m.count > 0) {
        // Only the words that entries were recorded in hold bits.
        const size_t used = sizeof(uint64_t) * static_cast<size_t>((m.count + 63) / 64);
        // All 64 bands are cleared, not just those in use, because the previous pass may have laid
        // more rows or columns over a larger image. With 70 entries, two words (16 bytes) per band
        // are enough.
        for (int32_t k = 0; k < kRejectedBorderSide; k++) {
            std::memset(m.rowBands[k], 0, used);
            std::memset(m.columnBands[k], 0, used);
        }
    }
    m.count = 0;
    m.shift = 4;
    // Both axes share one shift, so the larger side decides. For 1920 x 1080, 1919 >> 4 is 119,
    // too many; 1919 >> 5 is 59, which gives 60 columns and 34 rows of 32 pixels.
    while (((w - 1) >> m.shift) >= kRejectedBorderSide ||
           ((h - 1) >> m.shift) >= kRejectedBorderSide)
        m.shift++;
    m.columns = ((w - 1) >> m.shift) + 1;
    m.rows = ((h - 1) >> m.shift) + 1;
}

void recordInto(RejectedBorders &m, const DecoderContext *ctx) {
    if (m.count >= kRejectedBorderCapacity || m.columns <= 0)
        return;
    int32_t corners[8], polarity = 0, unused = 0;
    foundGrownQuad(ctx, 3, corners, &polarity, &unused);
    const int32_t index = m.count++;
    FoundSymbolEntry &e = m.entries[index];
    foundEntryFill(e, corners, polarity, 0);
    // The bands the entry's box reaches; an entry without a box (its corners
    // on one line) holds points all along that line: every band.
    int32_t c0 = 0, c1 = m.columns - 1, r0 = 0, r1 = m.rows - 1;
    if (e.hasBox) {
        // A box that ends left of or above the image sets no band bits. Its slot stays used, but
        // holdsIn can never reach it.
        if (e.box[2] < 0 || e.box[3] < 0)
            return;
        c0 = std::max<int32_t>(0, e.box[0] >> m.shift);
        r0 = std::max<int32_t>(0, e.box[1] >> m.shift);
        c1 = std::min<int32_t>(m.columns - 1, e.box[2] >> m.shift);
        r1 = std::min<int32_t>(m.rows - 1, e.box[3] >> m.shift);
    }
    // Entry 70, for example, is bit 6 of word 1. The capacity check above keeps the word below
    // kRejectedBorderWords.
    const int32_t word = index / 64;
    const uint64_t bit = uint64_t{1} << (index % 64);
    for (int32_t r = r0; r <= r1; r++)
        m.rowBands[r][word] |= bit;
    for (int32_t c = c0; c <= c1; c++)
        m.columnBands[c][word] |= bit;
}

// ANDing the point's row band with its column band leaves only entries whose boxes reach both;
// just these get the exact test of foundEntryHolds. Points outside the bands are held by nothing.
bool holdsIn(const RejectedBorders &m, int32_t polarity, int32_t x, int32_t y) {
    if (m.count == 0 || x < 0 || y < 0)
        return false;
    const int32_t cx = x >> m.shift, cy = y >> m.shift;
    if (cx >= m.columns || cy >= m.rows)
        return false;
    const uint64_t *rowBits = m.rowBands[cy], *columnBits = m.columnBands[cx];
    const int32_t words = (m.count + 63) / 64;
    for (int32_t word = 0; word < words; word++) {
        // Clearing the lowest set bit each time visits the candidates in the order they were
        // recorded.
        for (uint64_t bits = rowBits[word] & columnBits[word]; bits != 0; bits &= bits - 1) {
            const FoundSymbolEntry &e = m.entries[word * 64 + __builtin_ctzll(bits)];
            // An entry recorded with polarity 0 matches either polarity.
            if (e.extra[0] != 0 && e.extra[0] != polarity)
                continue;
            if (foundEntryHolds(e, x, y))
                return true;
        }
    }
    return false;
}

} // namespace

void rejectedBorders_reset(DecoderContext *ctx) {
    // The bands are measured from the image current at this moment, so the work image must be in
    // place before the reset.
    resetMemory(ctx->search.rejectedBorders, ctx->settings.image);
    resetMemory(ctx->search.unreadBorders, ctx->settings.image);
    ctx->search.acrossLooks = AcrossLookTally{};
}

bool rejectedBorders_takeLook(DecoderContext *ctx) {
    AcrossLookTally &t = ctx->search.acrossLooks;
    // The first looks of a pass, then while at least half the looks refused,
    // and otherwise every eighth candidate.
    if (t.looks < kLooksLearning || 2 * t.refusals >= t.looks || t.withoutLook >= 7) {
        t.withoutLook = 0;
        return true;
    }
    t.withoutLook++;
    return false;
}

void rejectedBorders_countLook(DecoderContext *ctx, bool refused) {
    AcrossLookTally &t = ctx->search.acrossLooks;
    // Halved now and then, so that the tally follows the part of the image
    // the pass is in.
    if (t.looks >= kLooksWindow) {
        // Halving both counts keeps their ratio, apart from rounding: 200 refusals in 256 looks
        // become 100 in 128, and new answers then weigh more.
        t.looks /= 2;
        t.refusals /= 2;
    }
    t.looks++;
    if (refused)
        t.refusals++;
}

bool rejectedBorders_list3Holds(const DecoderContext *ctx) {
    const uint32_t f = ctx->toolbox.workImageFlags;
    return f == 0 || f == kWorkUpsampledWindow;
}

void rejectedBorders_record(DecoderContext *ctx) {
    recordInto(ctx->search.rejectedBorders, ctx);
}

bool rejectedBorders_hold(const DecoderContext *ctx, int32_t x, int32_t y) {
    return holdsIn(ctx->search.rejectedBorders, ctx->linear.polarity, x, y);
}

void rejectedBorders_recordUnread(DecoderContext *ctx) {
    recordInto(ctx->search.unreadBorders, ctx);
}

bool rejectedBorders_holdUnread(const DecoderContext *ctx, int32_t x, int32_t y) {
    return holdsIn(ctx->search.unreadBorders, ctx->linear.polarity, x, y);
}
