// Internal entry points of the decoder frame shared by its source files.
#pragma once

#include <cstdint>

struct DecoderContext;

// 0 when the handle names the live context, else 900.
int cdnrck00(int handle);
// The handle handed to callbacks: 1 for the live context, else 0.
int cdnrgt00(const DecoderContext *ctx);
// The live context of handle 1, or null.
DecoderContext *kxd_context();

// Size of the static default decimated-image buffer.
inline constexpr int32_t DECI_IMG_BUF_SIZE = 327680;
extern uint8_t deciImgBuf[DECI_IMG_BUF_SIZE];

// The decode driver: searches the current image in passes; 0 when the
// search ran to its end, 999 when it stopped, 913 when up-sampling failed.
int32_t runDecodePasses(DecoderContext *ctx);

// Copies the settings one decode works with into the active words, so that
// property changes during the decode (from a callback) wait for the next.
void kxd_freezeSettings(DecoderContext *ctx);

// Binarises the search window of the caller's image in place (property 98).
void kxd_binariseWindow(DecoderContext *ctx);

// Test-only: destroys any live context and clears the library-wide statics
// (handle registry and operation-mode counters) so tests stay independent.
void kxd_resetLibraryForTests();

// Operation-mode counters (library-wide).
struct OperateCounters {
    int32_t callCount;
    int32_t decodedFlag;
    int32_t missCount;
};
extern OperateCounters operateCounters;

// The option word and bit behind a plain bit property, or null.
uint32_t *kxd_bitProperty(DecoderContext *ctx, int id, int *bit);

// tan(n degrees) * 1024 for n = 0 to 46 (orientation check of results).
extern const int32_t TangentTable[47];
