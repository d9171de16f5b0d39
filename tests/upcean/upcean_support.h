// Helpers of the UPC/EAN tests: module strings from symbol dumps, element
// lists in tenths of a sample, and a zeroed decoder context.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/context.h"

// Symbol dumps (one hex string of modules per symbol, as zint --dump gives).
namespace dumps {
inline const char *ean13 = "A2D3B326F4EAB36C8572744A";                   // 5901234123457
inline const char *upca = "A34C937A8D8AA84491D394EA";                    // 01234567890(5)
inline const char *upce = "ACC9BD3AE57AA";                               // 0123456(5)
inline const char *upce1 = "A649A13AC42AA";                              // 1123456
inline const char *ean8 = "A2D7BD6EA9DCA25CA";                           // 9638507(4)
inline const char *ean13Add2 = "A2D3B326F4EAB36C8572744A02CCA4C";        // +12
inline const char *ean13Add5 = "A2D3B326F4EAB36C8572744A02D9A4D42A3588"; // +12345
inline const char *isbn = "AEC4A77A9D7AAE72A19A744A";                    // 9780306406157
inline const char *issn = "AEC8B326851AA75089CB942A";                    // 9771234567003
} // namespace dumps

// Modules of a dump: 1 bar, 0 space, trailing spaces dropped.
std::string modulesOf(const char *hex);

// Run lengths (in modules) of the modules from the first bar.
std::vector<int32_t> runsOf(const std::string &modules);

// An element list: edges (tenths of a sample) and widths, count elements.
struct ElementList {
    std::vector<int32_t> edges;
    std::vector<int32_t> widths;
    int32_t count = 0;
};

// Elements of the given runs at `tenthsPerModule`, starting at `origin`.
ElementList elementsOf(const std::vector<int32_t> &runs, int32_t tenthsPerModule,
                       int32_t origin = 100);
// The same with every element scaled by its own factor (percent).
ElementList elementsScaled(const std::vector<int32_t> &runs, int32_t tenthsPerModule,
                           const std::vector<int32_t> &percent);
// The list read from the other end.
ElementList reversed(const ElementList &l);

// A zeroed context with all four UPC/EAN types enabled.
std::unique_ptr<DecoderContext> makeUpcContext();
// Back to the state of a new context (the context is large: loops reuse one).
void resetUpcContext(DecoderContext *ctx);

std::string resultText(const DecoderContext *ctx);
