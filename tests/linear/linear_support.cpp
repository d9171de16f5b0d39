/*
 * Prepares the decoder contexts, profiles and slot tables that the linear tests run on. A test
 * calls install once and may then overwrite rows, which the engine reaches through the context's
 * pointer to the view.
 */
#include "linear_support.h"

#include "support/context.h"

std::unique_ptr<DecoderContext> makeLinearContext() {
    auto ctx = zeroedContext();
    ctx->linear.samplingStep = 1;
    return ctx;
}

void setProfile(DecoderContext *ctx, const std::vector<int32_t> &values) {
    ScanProfile &p = ctx->linear.profile;
    for (size_t i = 0; i < values.size() && i < kProfileSamples; ++i)
        p.samples[i] = values[i];
    p.count = static_cast<int32_t>(values.size());
}

void TestTables::install(DecoderContext *ctx) {
    for (int i = 0; i < kLinearSymbologies; ++i) {
        start[i] = linearStartTable[i];
        decode[i] = linearDecodeTable[i];
        getData[i] = linearGetDataTable[i];
    }
    for (int i = 0; i < kLinearSymbologies - 1; ++i)
        refDecode[i] = linearRefDecodeTable[i];
    frontEnd[0] = linearFrontEndTable[0];
    frontEnd[1] = linearFrontEndTable[1];
    view = LinearSlotTables{start, decode, getData, refDecode, frontEnd};
    // The context keeps only this pointer, so the object must outlive every use of the context.
    ctx->linear.slotTables = &view;
}
