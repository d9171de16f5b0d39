// Small services that the linear paths share.
#include "linear/line_util.h"

#include <cmath>

#include "frame/context.h"
#include "frame/toolbox_types.h"

int32_t uil1cc00(const int32_t *x, const int32_t *y, int32_t n) {
    if (n <= 0)
        return 0;
    int64_t sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int32_t i = 0; i < n; ++i) {
        sx += x[i];
        sy += y[i];
        sxx += int64_t{x[i]} * x[i];
        syy += int64_t{y[i]} * y[i];
        sxy += int64_t{x[i]} * y[i];
    }
    int64_t f = n * sxy - sx * sy;
    const float vx = static_cast<float>(n * sxx - sx * sx);
    const float vy = static_cast<float>(n * syy - sy * sy);
    float g = std::sqrt(vx * vy);
    for (int i = 0; i < 20 && f > 0xFFFFF; ++i) {
        f /= 2;
        g /= 2.0f;
    }
    if (!(g > 0.0f))
        return 0;
    return static_cast<int32_t>(static_cast<float>(f * 1024) / g);
}

void uil1sc00(SymbolQuad *quad) {
    if (quad == nullptr)
        return;
    FixPoint t = quad->corner[0];
    quad->corner[0] = quad->corner[2];
    quad->corner[2] = t;
    t = quad->corner[1];
    quad->corner[1] = quad->corner[3];
    quad->corner[3] = t;
}

int32_t uil1gt04(const DecoderContext *ctx) {
    const ProbeEdgeSlot &s = ctx->toolbox.slots[0];
    if (s.levelMax - s.levelMin > 100)
        return 18;
    if (s.levelMax > 120)
        return 13;
    if (s.levelMax < 41)
        return 5;
    return 9;
}

int32_t uil1vp00(DecoderContext *ctx) {
    const ProbeEdgeSlot &s1 = ctx->toolbox.slots[1];
    const int32_t elements = s1.count;
    if (elements <= 0)
        return 0;
    // The three brightest element centres at even positions, in one pass.
    int32_t top[3] = {0, 0, 0};
    for (int32_t i = 0; i < elements && i < kProfileElements; i += 2) {
        const int32_t g = ctx->linear.profile.elementCentreGrey[i];
        if (g > top[0]) {
            top[2] = top[1];
            top[1] = top[0];
            top[0] = g;
        } else if (g > top[1]) {
            top[2] = top[1];
            top[1] = g;
        } else if (g > top[2]) {
            top[2] = g;
        }
    }
    const int32_t d = top[2];
    const ProbeEdgeSlot &s0 = ctx->toolbox.slots[0];
    return d >= 101 && s0.levelMax + s0.levelMin < 2 * d ? 1 : 0;
}

void uil1cv01(RunCounter *record, int32_t v) {
    if (record->value == -1 || record->value != v) {
        record->count = 1;
        record->value = v;
    } else {
        ++record->count;
    }
}

void uil1cv03(ValueVote *record, int32_t v) {
    if (record->n < 0)
        return;
    if (record->n == 0) {
        record->repeats = 1;
        record->n = 1;
        record->values[0] = v;
        return;
    }
    for (int32_t i = 0; i < record->n && i < 8; ++i) {
        if (record->values[i] == v) {
            ++record->repeats;
            return;
        }
    }
    if (record->n < 8)
        record->values[record->n++] = v;
}
