// Small services that the linear paths share.
#pragma once

#include <cstdint>

struct SymbolQuad;

// Pearson correlation of x and y times 1024; 0 when undefined.
int32_t uil1cc00(const int32_t *x, const int32_t *y, int32_t n);
// Turns a quadrilateral by 180 degrees (corners 0 and 2, 1 and 3 swap).
void uil1sc00(SymbolQuad *quad);
