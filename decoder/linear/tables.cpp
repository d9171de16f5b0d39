// The linear slot tables. Each symbology's row is filled in here when its
// code lands; an empty entry is skipped by the engine.
#include "frame/context.h"
#include "linear/code128.h"
#include "linear/engine.h"
#include "linear/codabar.h"
#include "linear/code11.h"
#include "linear/code39.h"
#include "linear/code93.h"
#include "linear/matrix2of5.h"
#include "linear/msi.h"
#include "linear/plessey.h"
#include "linear/telepen.h"
#include "linear/twoof5.h"
#include "linear/upcean.h"
#include "stacked/stacked_api.h"

// Entry i here and in the three arrays below belongs to row i of the function tables further down,
// so a symbology has to keep one index throughout. A list shorter than kLinearSymbologies still
// compiles and leaves zeros at its end.
const int32_t linearConfirmModuleLimit[kLinearSymbologies] = {15, 15, 15, 14, 12, 12, 12, 12, 15,
                                                              15, 15, 15, 15, 15, 15, 15, 15, 16};
const int32_t linearEarlyModuleLimit[kLinearSymbologies] = {25, 22, 22, 14, 12, 12, 12, 14, 16,
                                                            15, 16, 16, 16, 14, 16, 16, 14, 16};
const int32_t linearWindowModules[kLinearSymbologies] = {15, 22, 13, 11, 9,  10, 10, 17, 22,
                                                         16, 20, 18, 16, 16, 13, 16, 22, 18};
const int32_t linearStartElements[kLinearSymbologies] = {0, 4, 0, 0, 0, 3, 3, 0, 6,
                                                         0, 0, 0, 6, 0, 4, 4, 4, 2};

// Fills row 7, which has a start function but no line decoder here. It takes the decode signature,
// so the row can be called like the others.
int32_t dummy_decode(DecoderContext *ctx, int32_t slot, int32_t *, int32_t *, int32_t, int32_t) {
    // The slot indexes lineCharCount, so it is checked first. Clearing the count keeps characters
    // of an earlier read in this slot from passing for the result of this call.
    if (slot >= 0 && slot < kLineSlots)
        ctx->linear.lineCharCount[slot] = 0;
    return kLinearNothing;
}

// Partner of dummy_decode in row 7: 0 reports no data, as tepgta00 does for characters it rejects,
// and the result is left untouched.
int32_t dummy_getData(DecoderContext *, int32_t *, int32_t *, int32_t) {
    return 0;
}

int32_t dmyrdc00(DecoderContext *, int32_t *, int32_t *, int32_t *, int32_t *, int32_t, int32_t) {
    return -1;
}

// Rows by LinearSymbologyIndex: 0 Code 39, 1 Interleaved 2 of 5, 2 Codabar,
// 3 Code 128, 4 Code 93, 5 UPC-A/EAN, 6 UPC-E, 7 PDF417 start/stop,
// 8 Straight 2 of 5, 9 MSI, 10 Plessey, 11 Code 11, 12 Matrix 2 of 5,
// 13 Telepen, 14 Hong Kong 2 of 5, 15 NEC 2 of 5, 16 IATA 2 of 5, 17 Code 49.
const LinearStartFn linearStartTable[kLinearSymbologies] = {
    cd3sat00, cdisat00, cdbrsa00, cd18tr00, cd9sat00, cducsa00, cducsa01, cdpftr00, cdssat00,
    cdmiat00, cdpsat00, cd1sat00, mx2sat00, tlpsat00, cdekst00, cdesp200, cdasp200, cd4str00,
};
const LinearDecodeFn linearDecodeTable[kLinearSymbologies] = {
    cd3dcd00,     cd2dcd00,     cdbreo00, cd18eo00, cd9dcd00, cducdc00,
    cducdc01Slot, dummy_decode, cd2dcd00, cdmsdc00, cdpled00, cd1dcd10,
    mx2dcd00,     teldcd00,     mx2dcd00, mx2dcd00, cd2dcd00, cd4dcd00,
};
const LinearGetDataFn linearGetDataTable[kLinearSymbologies] = {
    cd3gta00, cd2gtD00, cdbreD00, cd18eD00, cd9gta00, cducgt00, cducgt01, dummy_getData, cd2gtD00,
    cdmigt00, cdpgta00, cd1gta00, mx5gta00, tepgta00, mx5gta00, mx5gta00, cd2gtD00,      cd4gtD00,
};
// Grading never asks for Code 49; the symbologies it does not grade
// (indexes 7-16) answer "not decodable".
const LinearRefDecodeFn linearRefDecodeTable[kLinearSymbologies - 1] = {
    cd3rdc00, cd2rdc00, cdbrdc00, cd1rdc00, cd9rdc00, cdurdc00, cduerdc0, dmyrdc00, dmyrdc00,
    dmyrdc00, dmyrdc00, dmyrdc00, dmyrdc00, dmyrdc00, dmyrdc00, dmyrdc00, dmyrdc00,
};
// The length 2 is repeated as the bound in linear_frontEndSlot; a third entry stays unreachable
// until both change.
const LinearFrontEndFn linearFrontEndTable[2] = {sml1sa00, sml1sa01};

const LinearSlotTables linearBuiltInTables = {linearStartTable, linearDecodeTable,
                                              linearGetDataTable, linearRefDecodeTable,
                                              linearFrontEndTable};

namespace {
// A context's own set replaces the built-in one as a whole: a null entry in it does not fall back
// to the built-in row. The set is used by reference, so it must outlive its use by the context.
const LinearSlotTables &tablesOf(const DecoderContext *ctx) {
    return ctx->linear.slotTables != nullptr ? *ctx->linear.slotTables : linearBuiltInTables;
}
bool inRange(int32_t index, int32_t size) {
    return index >= 0 && index < size;
}
} // namespace

// The index is checked before the table is touched. Null comes back both for an index out of range
// and for an empty entry, so test the result before calling it.
LinearStartFn linear_startSlot(const DecoderContext *ctx, int32_t index) {
    return inRange(index, kLinearSymbologies) ? tablesOf(ctx).start[index] : nullptr;
}
LinearDecodeFn linear_decodeSlot(const DecoderContext *ctx, int32_t index) {
    return inRange(index, kLinearSymbologies) ? tablesOf(ctx).decode[index] : nullptr;
}
LinearGetDataFn linear_getDataSlot(const DecoderContext *ctx, int32_t index) {
    return inRange(index, kLinearSymbologies) ? tablesOf(ctx).getData[index] : nullptr;
}
// This table is one row shorter than the others: 16 is the last valid index, and 17 gives null
// here although it has start, decode and data functions.
LinearRefDecodeFn linear_refDecodeSlot(const DecoderContext *ctx, int32_t index) {
    return inRange(index, kLinearSymbologies - 1) ? tablesOf(ctx).refDecode[index] : nullptr;
}
LinearFrontEndFn linear_frontEndSlot(const DecoderContext *ctx, int32_t index) {
    return inRange(index, 2) ? tablesOf(ctx).frontEnd[index] : nullptr;
}

// Answers from the two active mask words alone, without looking at the slot tables, so an enabled
// row may still hold a null or dummy function.
int32_t linear_symbologyEnabled(const DecoderContext *ctx, int32_t index) {
    const uint32_t m = ctx->active.activeSymbologyMask;
    const uint32_t x = ctx->active.activeSymbologyMaskEx;
    auto bit = [](uint32_t word, int b) { return (word >> b) & 1u; };
    switch (index) {
    case 0:
        return (bit(m, 10) | bit(x, 1) | bit(x, 5)) != 0;
    case 1:
        return bit(m, 11);
    case 2:
        return bit(m, 12);
    case 3:
        return bit(m, 13);
    case 4:
        return bit(m, 14);
    // Three mask bits share this row, and any one of them turns it on. Bit 16 between them belongs
    // to row 6: a mask of 0x20000 (bit 17) gives 1 here and 0 there.
    case 5:
        return (bit(m, 15) | bit(m, 17) | bit(m, 18)) != 0;
    case 6:
        return bit(m, 16);
    case 7:
        return (bit(m, 5) | bit(m, 9)) != 0;
    // From here on the bits come from the extended word and do not follow the row order, so a new
    // row needs its own case.
    case 8:
        return bit(x, 8);
    case 9:
        return bit(x, 3);
    case 10:
        return bit(x, 2);
    case 11:
        return bit(x, 0);
    case 12:
        return bit(x, 7);
    case 13:
        return bit(x, 4);
    case 14:
        return bit(x, 21);
    case 15:
        return bit(x, 22);
    case 16:
        return bit(x, 23);
    case 17:
        return bit(x, 9);
    // An unknown index counts as disabled, in line with the null the slot getters return for it.
    default:
        return 0;
    }
}
