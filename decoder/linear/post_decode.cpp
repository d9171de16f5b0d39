// Post-decode step: completes or refuses a linear read as the get-data
// slot left it in the result record.
#include "linear/post_decode.h"

#include <algorithm>

#include "frame/context.h"
#include "linear/engine.h"
#include "linear/search_api.h"
#include "stacked/stacked_api.h"

namespace {

constexpr uint32_t kUpcA = 1u << 15, kUpcE = 1u << 16, kEan13 = 1u << 17, kEan8 = 1u << 18;
constexpr uint32_t kUpcEanFamily = kUpcA | kUpcE | kEan13 | kEan8; // 0x78000
constexpr uint32_t kCode49Ex = 0x200;

struct AddOnRule {
    uint32_t symbology;
    uint32_t searchBits;
    uint32_t requiredBit;
    uint32_t lengthenOption; // transmitOptions bit, 0 none
    int32_t lengthenDigits;
    int32_t plainLength;
};

constexpr AddOnRule kAddOnRules[4] = {
    {kUpcA, 0x11, 0x1000, 0x8, 1, 12},
    {kUpcE, 0x22, 0x2000, 0x2, 4, 8},
    {kEan13, 0x44, 0x4000, 0, 0, 13},
    {kEan8, 0x88, 0x8000, 0x10, 5, 8},
};

constexpr uint32_t kCcBits = SYM_CCA | SYM_CCB | SYM_CCC;

// The linear symbol of the result as the composite linkage records it, in
// the work image it was read on.
LinearState::CompositeLinked linkedSymbol(const DecoderContext *ctx) {
    const DecodeResult &r = ctx->result;
    LinearState::CompositeLinked s{};
    s.workImageFlags = ctx->toolbox.workImageFlags;
    s.symbology = r.symbology & ~kCcBits;
    uint32_t h = 2166136261u;
    for (int32_t i = 0; i < r.dataLength && i < RESULT_DATA_SIZE; ++i)
        h = (h ^ r.data[i]) * 16777619u;
    s.textHash = h;
    int64_t cx = 0, cy = 0;
    for (int k = 0; k < 4; ++k) {
        cx += r.corners[k][0];
        cy += r.corners[k][1];
    }
    s.centre[0] = static_cast<int32_t>(cx / 4);
    s.centre[1] = static_cast<int32_t>(cy / 4);
    s.reach2 = 0;
    for (int k = 0; k < 4; ++k) {
        const int64_t dx = int64_t{r.corners[k][0]} - s.centre[0];
        const int64_t dy = int64_t{r.corners[k][1]} - s.centre[1];
        s.reach2 = std::max(s.reach2, dx * dx + dy * dy);
        s.corners[k][0] = r.corners[k][0];
        s.corners[k][1] = r.corners[k][1];
    }
    return s;
}

// 1 when record o is the symbol s (its form given by `symbology`): the same
// text at the same place.
bool sameLinked(const LinearState::CompositeLinked &o, const LinearState::CompositeLinked &s,
                uint32_t symbology) {
    const int64_t dx = int64_t{s.centre[0]} - o.centre[0];
    const int64_t dy = int64_t{s.centre[1]} - o.centre[1];
    // Positions compare only within one work image; a pass on an image
    // of another scale or window knows the symbol by its text.
    return o.symbology == symbology && o.textHash == s.textHash &&
           (o.workImageFlags != s.workImageFlags || dx * dx + dy * dy <= o.reach2);
}

// Searches for the 2D component of one DataBar symbol in one decode. The
// corners of a DataBar read are fitted from the finder patterns its line
// crossed and vary from line to line: a later read of a symbol whose
// search failed often places the search lines onto the 2D component. Past
// a few tries the symbol's 2D component is taken to be unreadable in this
// frame. Other linear components are searched above once.
constexpr int32_t kSearchesPerSymbol = 3;
constexpr uint32_t kDataBarFamily = SYM_DATABAR | SYM_DATABAR_LIMITED | SYM_DATABAR_EXPANDED |
                                    SYM_DATABAR_STACKED | SYM_DATABAR_EXPANDED_STACKED;

// The record of symbol s, null when the linkage has not run for it.
LinearState::CompositeLinked *linkedRecord(LinearState &lin,
                                           const LinearState::CompositeLinked &s) {
    const int32_t kept = std::min<int32_t>(lin.compositeLinkedCount, 4);
    for (int32_t i = 0; i < kept; ++i)
        if (sameLinked(lin.compositeLinked[i], s, s.symbology))
            return &lin.compositeLinked[i];
    return nullptr;
}

// 1 when the read s of the symbol of record o is searched above again: the
// symbol's 2D component was not found, tries are left, and a corner of the
// read lies apart from where the last search started (the same corners
// give the same search lines).
bool searchAgain(const LinearState::CompositeLinked &o, const LinearState::CompositeLinked &s) {
    if (o.joined != 0 || o.searches >= kSearchesPerSymbol || (s.symbology & kDataBarFamily) == 0)
        return false;
    if (o.workImageFlags != s.workImageFlags)
        return true;
    for (int k = 0; k < 4; ++k) {
        const int32_t dx = s.corners[k][0] - o.corners[k][0];
        const int32_t dy = s.corners[k][1] - o.corners[k][1];
        if (dx > 1 || dx < -1 || dy > 1 || dy < -1)
            return true;
    }
    return false;
}

// A DataBar Expanded read taken for Expanded Stacked (its lines here showed
// too few of its pairs to tell its rows) whose text the linkage ran for at
// the same place as a single row is that single-row symbol.
bool linkedAsOneRow(const LinearState &lin, const LinearState::CompositeLinked &s) {
    if ((s.symbology & SYM_DATABAR_EXPANDED_STACKED) == 0)
        return false;
    const uint32_t oneRow =
        (s.symbology & ~static_cast<uint32_t>(SYM_DATABAR_EXPANDED_STACKED)) | SYM_DATABAR_EXPANDED;
    const int32_t kept = std::min<int32_t>(lin.compositeLinkedCount, 4);
    for (int32_t i = 0; i < kept; ++i)
        if (sameLinked(lin.compositeLinked[i], s, oneRow))
            return true;
    return false;
}

void turnCorners(DecodeResult &r) {
    for (int k = 0; k < 2; ++k) {
        for (int c = 0; c < 2; ++c) {
            const int32_t t = r.corners[k][c];
            r.corners[k][c] = r.corners[k + 2][c];
            r.corners[k + 2][c] = t;
        }
    }
}

} // namespace

int32_t cd1pdp00(DecoderContext *ctx, int32_t pass) {
    DecodeResult &r = ctx->result;
    LinearState &lin = ctx->linear;
    const ActiveSettings &a = ctx->active;

    // A UPC-E read in reversed element order: turn the quadrilateral.
    if ((r.symbology & kUpcE) != 0 && r.aimModifier > 'C') {
        turnCorners(r);
        r.aimModifier -= 20;
    }

    for (const AddOnRule &rule : kAddOnRules) {
        if ((r.symbology & rule.symbology) == 0 ||
            (a.activeSymbologyOptions & rule.searchBits) == 0)
            continue;
        if (cduceo00(ctx) == kLinearStop)
            return kLinearStop;
        if ((a.activeSymbologyOptions & rule.requiredBit) != 0) {
            int32_t length = r.dataLength;
            if (rule.lengthenOption != 0 && (a.activeTransmitOptions & rule.lengthenOption) != 0)
                length -= rule.lengthenDigits;
            if (length <= rule.plainLength) {
                r.symbology = 0;
                r.dataLength = 0;
                return -1;
            }
        }
        break;
    }

    // Composite: a 2D component may lie above the linear one. A linear
    // component read while a 2D component waits for it (or inside a search
    // already running) starts no search of its own.
    if ((a.activeSymbologyMask & 0x180u) != 0 && (r.symbology & kUpcEanFamily) != 0)
        r.compositeFlag = 1;
    if (r.compositeFlag != 0 && (a.activeSymbologyMask & 0x380u) != 0 &&
        lin.compositeSearchState == 0) {
        // A symbol the linkage already ran for is the one joined then, or
        // one whose 2D component the searches so far did not find: it is
        // searched above again only as searchAgain allows.
        LinearState::CompositeLinked symbol = linkedSymbol(ctx);
        if (linkedAsOneRow(lin, symbol)) {
            r.symbology = (r.symbology & ~static_cast<uint32_t>(SYM_DATABAR_EXPANDED_STACKED)) |
                          SYM_DATABAR_EXPANDED;
            symbol = linkedSymbol(ctx);
        }
        LinearState::CompositeLinked *record = linkedRecord(lin, symbol);
        if (record != nullptr && !searchAgain(*record, symbol)) {
            r.compositeFlag = 0;
            r.symbology = 0;
            r.dataLength = 0;
            return -50;
        }
        lin.compositeSearchState |= 1;
        lin.compositeExpected = 1;
        ++lin.compositeLinkRuns;
        const int32_t got = ui11dc00(ctx, 15, 2, 2);
        lin.compositeExpected = 0;
        if (got == -1 || (got == 0 && (r.symbology & kCcBits) != 0)) {
            // The record follows the symbol's last read.
            if (record == nullptr)
                record = &lin.compositeLinked[lin.compositeLinkedCount++ % 4];
            else
                symbol.searches = record->searches;
            *record = symbol;
            ++record->searches;
            record->joined = got == 0 ? 1 : 0;
        }
        if (got == -1)
            return -50;
        if (got != 0)
            return got;
    }

    // Codablock F: a Code 128 row that starts in code set A and switches at
    // once to code set B or C is one row of a Codablock F symbol.
    if ((a.activeSymbologyMaskEx & (1u << 11)) != 0 && lin.locatorId == LinCode128 &&
        lin.codablockRowStart == 103) {
        int32_t got = 0;
        if (lin.codablockRowData[0] == 99 || lin.codablockRowData[0] == 100) {
            int32_t corners[8];
            for (int k = 0; k < 4; ++k) {
                corners[2 * k] = r.corners[k][0];
                corners[2 * k + 1] = r.corners[k][1];
            }
            got = cdbodc00(ctx, corners, pass);
        }
        lin.codablockRowData[0] = -1;
        lin.codablockRowData[1] = -1;
        lin.codablockRowData[2] = -1;
        if (got != 0)
            return got;
    }

    if (r.symbologyEx == kCode49Ex) {
        int32_t corners[8];
        for (int k = 0; k < 4; ++k) {
            corners[2 * k] = r.corners[k][0];
            corners[2 * k + 1] = r.corners[k][1];
        }
        return cd4lad00(ctx, corners);
    }
    return 0;
}
