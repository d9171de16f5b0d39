// The formatting entry points of the result delivery: each builds a FormatJob
// from the context's current result and active settings, runs its stage and
// copies the result's scalars back.
#include "format/format_api.h"
#include "format/format_job.h"
#include "frame/context.h"

namespace {

// Slots of DecoderSettings::configStrings, properties 803 to 809.
const char *configString(const DecoderContext *ctx, int property) {
    // The slot is the property number minus 803, so 804 reads slot 1. No range check is made, so
    // callers pass only 803 to 809.
    return ctx->settings.configStrings[property - 803];
}

// Data, prefix and formatted output are pointers into ctx->result, so a stage writes those buffers
// in place. The scalars are copies and reach the result only through finish().
FormatJob makeJob(DecoderContext *ctx, const char *config) {
    DecodeResult &r = ctx->result;
    FormatJob job{};
    job.data = r.data;
    // Clamped to 0..RESULT_DATA_SIZE, so a bad stored length cannot send a stage outside the data
    // buffer.
    job.dataLength =
        r.dataLength < 0 ? 0 : (r.dataLength > RESULT_DATA_SIZE ? RESULT_DATA_SIZE : r.dataLength);
    job.symbology = r.symbology;
    job.symbologyEx = r.symbologyEx;
    job.aimModifier = r.aimModifier;
    job.identifierPrefix = reinterpret_cast<char *>(r.prefixBuffer);
    job.identifierPrefixLength = r.prefixLength;
    job.meta.quality = r.quality;
    job.meta.decodeTime = r.decodeTime;
    job.meta.auxWord1 = r.auxWord1;
    job.meta.auxWord2 = r.auxWord2;
    job.meta.moduleSize = -1; // the result record keeps no module size
    // Flattens the pairs: corner 2 lands in slots 4 (x) and 5 (y).
    for (int i = 0; i < 4; i++) {
        job.meta.corners[2 * i] = r.corners[i][0];
        job.meta.corners[2 * i + 1] = r.corners[i][1];
    }
    job.meta.width = r.width;
    job.meta.height = r.height;
    job.transmitOptions = ctx->active.activeTransmitOptions;
    job.resultFormatMode = ctx->settings.activeResultFormatMode;
    job.config = config;
    job.formattedData = r.formattedData;
    // The smaller size also bounds the earlier output that fradtfJob copies into a scratch area of
    // kFormatDataMax bytes.
    job.formattedCapacity =
        RESULT_FORMATTED_SIZE < kFormatDataMax ? RESULT_FORMATTED_SIZE : kFormatDataMax;
    // Length and status are carried in, not reset, because fradtfJob may take an earlier stage's
    // output as its input and judges it by both. A length outside the buffer counts as no output.
    job.formattedLength = r.formattedLength;
    if (job.formattedLength < 0 || job.formattedLength > job.formattedCapacity) {
        job.formattedLength = 0;
    }
    job.decodeStatus = r.status;
    return job;
}

// Must follow the stage on every path, failures included, since the status travels back here. A
// further scalar that a stage changes has to be added here or its new value is lost.
void finish(DecoderContext *ctx, const FormatJob &job) {
    DecodeResult &r = ctx->result;
    r.aimModifier = job.aimModifier;
    r.prefixLength = job.identifierPrefixLength;
    r.formattedLength = job.formattedLength;
    r.status = job.decodeStatus;
}

} // namespace

int32_t cdnrgo00(DecoderContext *ctx) {
    FormatJob job = makeJob(ctx, nullptr);
    int32_t result = cdnrgoJob(job);
    finish(ctx, job);
    return result;
}

// The caller supplies name with room for 23 bytes; the text goes there and not into the formatted
// output.
int32_t cdnrgs00(DecoderContext *ctx, char *name) {
    FormatJob job = makeJob(ctx, nullptr);
    int32_t result = cdnrgsJob(job, name);
    finish(ctx, job);
    return result;
}

int32_t frapst00(DecoderContext *ctx) {
    FormatJob job = makeJob(ctx, configString(ctx, 803));
    int32_t result = frapstJob(job, ctx->format);
    finish(ctx, job);
    return result;
}

int32_t frag1a00(DecoderContext *ctx) {
    FormatJob job = makeJob(ctx, configString(ctx, 806));
    int32_t result = frag1aJob(job, ctx->format);
    finish(ctx, job);
    return result;
}

int32_t framth00(DecoderContext *ctx) {
    FormatJob job = makeJob(ctx, configString(ctx, 805));
    int32_t result = framthJob(job, ctx->format);
    finish(ctx, job);
    return result;
}

int32_t fradtf00(DecoderContext *ctx) {
    FormatJob job = makeJob(ctx, configString(ctx, 804));
    int32_t result = fradtfJob(job, ctx->format);
    finish(ctx, job);
    return result;
}

int32_t frauia00(DecoderContext *ctx) {
    FormatJob job = makeJob(ctx, configString(ctx, 807));
    int32_t result = frauiaJob(job, ctx->format);
    finish(ctx, job);
    return result;
}

int32_t fmtsaa00(DecoderContext *ctx) {
    // Only the low 12 bits choose the string: 0x600 takes property 809, any other value 808.
    const bool content = (ctx->settings.activeResultFormatMode & 0xFFFu) == 0x600;
    FormatJob job = makeJob(ctx, configString(ctx, content ? 809 : 808));
    int32_t result = fmtsaaJob(job, ctx->format);
    finish(ctx, job);
    return result;
}

int32_t frauda00(DecoderContext *ctx) {
    // The UID string has its own settings field, outside the slots that configString() indexes.
    FormatJob job = makeJob(ctx, ctx->settings.uidConfigString);
    int32_t result = fraudaJob(job, ctx->format);
    finish(ctx, job);
    return result;
}
