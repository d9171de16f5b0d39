// Small services that the linear paths share.
#include "linear/line_util.h"

#include <cmath>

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
