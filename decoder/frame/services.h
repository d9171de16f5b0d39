// The services of other subsystems that the decoder shell calls, reached
// through one table so that a test can watch or replace them: the decode
// driver, the formatting routines, the image analyses and the graders.
#pragma once

#include <cstdint>

struct DecoderContext;

struct FrameServices {
    int32_t (*runDecodePasses)(DecoderContext *ctx);
    // Formatting, in the order the result delivery calls them.
    int32_t (*cdnrgo00)(DecoderContext *ctx);
    int32_t (*frapst00)(DecoderContext *ctx);
    int32_t (*frag1a00)(DecoderContext *ctx);
    int32_t (*frauia00)(DecoderContext *ctx);
    int32_t (*frauda00)(DecoderContext *ctx);
    int32_t (*fmtsaa00)(DecoderContext *ctx);
    int32_t (*framth00)(DecoderContext *ctx);
    int32_t (*fradtf00)(DecoderContext *ctx);
    // Image analyses and graders.
    int32_t (*cgadda00)(DecoderContext *ctx, int32_t flag);
    int32_t (*cgacpg00)(DecoderContext *ctx, int32_t mode);
    int32_t (*cgaqcp00)(DecoderContext *ctx);
    int32_t (*ptenrd00)(DecoderContext *ctx, int32_t mode);
    void (*runMotionStep)(DecoderContext *ctx);
    void (*vrfdgx00)(DecoderContext *ctx);
    void (*vrf1dx00)(DecoderContext *ctx);
};

// The library's own services.
extern const FrameServices frameServicesDefault;
// The table in use.
const FrameServices &frameServices();
// Test-only: use another table (null goes back to the library's own).
void frame_setServicesForTests(const FrameServices *services);
