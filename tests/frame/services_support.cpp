// The recording services table of the decoder shell tests.
#include <gtest/gtest.h>

#include "frame_support.h"

namespace {

// One log for the whole program, because the services are plain functions and receive no pointer
// to test data.
ServiceLog logInstance;

int32_t record(const char *name, int32_t result) {
    logInstance.calls.emplace_back(name);
    return result;
}

int32_t driver(DecoderContext *ctx) {
    // Logged before the hook runs, so services called from inside the hook appear after it.
    logInstance.calls.emplace_back("driver");
    return logInstance.driver ? logInstance.driver(ctx) : 0;
}
int32_t prefix(DecoderContext *ctx) {
    logInstance.calls.emplace_back("cdnrgo00");
    return logInstance.prefix ? logInstance.prefix(ctx) : -2;
}
int32_t frapst(DecoderContext *) {
    return record("frapst00", 1);
}
int32_t frag1a(DecoderContext *) {
    return record("frag1a00", 1);
}
int32_t frauia(DecoderContext *) {
    return record("frauia00", 1);
}
int32_t frauda(DecoderContext *) {
    return record("frauda00", 1);
}
int32_t fmtsaa(DecoderContext *) {
    return record("fmtsaa00", 1);
}
int32_t framth(DecoderContext *) {
    return record("framth00", 1);
}
int32_t fradtf(DecoderContext *) {
    return record("fradtf00", 1);
}
// The flag is folded into the logged name: any non-zero value is logged as (1).
int32_t cgadda(DecoderContext *, int32_t flag) {
    return record(flag ? "cgadda00(1)" : "cgadda00(0)", 42);
}
int32_t cgacpg(DecoderContext *, int32_t mode) {
    return record(mode == 6 ? "cgacpg00(6)" : "cgacpg00(7)", logInstance.agcScale);
}
int32_t cgaqcp(DecoderContext *) {
    return record("cgaqcp00", 7);
}
// Mode 8 answers with the scene the test chose; other modes are echoed back.
int32_t ptenrd(DecoderContext *, int32_t mode) {
    logInstance.calls.push_back("ptenrd00(" + std::to_string(mode) + ")");
    return mode == 8 ? logInstance.scene : mode;
}
void motion(DecoderContext *) {
    record("runMotionStep", 0);
}
void grade2d(DecoderContext *) {
    record("vrfdgx00", 0);
}
void grade1d(DecoderContext *) {
    record("vrf1dx00", 0);
}

// Filled by position, so the order must match FrameServices. Many entries have the same signature,
// and swapping two would still compile.
const FrameServices recording = {driver, prefix, frapst, frag1a, frauia, frauda, fmtsaa,  framth,
                                 fradtf, cgadda, cgacpg, cgaqcp, ptenrd, motion, grade2d, grade1d};

} // namespace

ServiceLog &serviceLog() {
    return logInstance;
}

// Starts from an empty log, so hooks and answers must be set through serviceLog() after this call.
void installRecordingServices() {
    logInstance = ServiceLog{};
    frame_setServicesForTests(&recording);
}

// Needs context 1 to exist. A failed ASSERT leaves only this helper; the calling test runs on.
void describeImage(uint8_t *pixels, int32_t width, int32_t height, int32_t lineDelta) {
    ASSERT_EQ(KXD_Set(1, decoderParam_imagePointer, reinterpret_cast<intptr_t>(pixels)), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_imageWidth, width), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_imageHeight, height), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_imageLineDelta, lineDelta), 0);
}
