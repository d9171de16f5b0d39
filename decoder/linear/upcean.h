// UPC-A, EAN-13, EAN-8 and UPC-E: the digit reader, the start tests, the
// scan-line decodes, the get-data steps, the add-on reader and the reference
// re-decode used by print-quality grading.
//
// Widths and edges are in tenths of a sample. A character is four elements
// over seven modules; sets: L (odd parity, left half), G (even parity, left
// half), R (right half).
#pragma once

#include <cstdint>

struct DecoderContext;

enum UpcSet : int32_t { UpcSetL = 0, UpcSetG = 1, UpcSetR = 2, UpcSetLG = 3 };

// Result symbology bits of the four types.
constexpr uint32_t kUpcSymUpcA = 1u << 15;
constexpr uint32_t kUpcSymUpcE = 1u << 16;
constexpr uint32_t kUpcSymEan13 = 1u << 17;
constexpr uint32_t kUpcSymEan8 = 1u << 18;

extern const int32_t upcBarModulesL[10];   // bar modules of L (space modules of G, R)
extern const int32_t upcSpaceModulesL[10]; // space modules of L (bar modules of G, R)
extern const int32_t upcPatternG[10];      // T1 << 4 | T2 of G
extern const int32_t upcPatternL[10];      // T1 << 4 | T2 of L and R
extern const int32_t upcTripleL[10];       // T1 << 8 | T2 << 4 | T3 of L
extern const int32_t upcTripleG[10];
extern const int32_t upcLastModulesL[10];  // modules of the L digit's last element
extern const int32_t upcFirstModulesL[10]; // modules of the L digit's first element
extern const int32_t upcEParity[10];       // UPC-E parity by check digit, 1 = odd
extern const char upcDigitChars[11];

// One digit of the given set (L, G or R) from a window of four widths; -1
// when none. Direction 1: the previous character lies before widths[0];
// otherwise after widths[3].
int32_t decodeUpcDigit(DecoderContext *ctx, const int32_t *edges, const int32_t *widths,
                       int32_t set, int32_t barModule, int32_t spaceModule, int32_t securityLevel,
                       int32_t pass, int32_t direction, int32_t expectedWidth);
// A character: set UpcSetR reads R only (parity -1), UpcSetLG tries L then
// G (parity 1 odd, 0 even). Direction 2 turns the window round first.
int32_t decodeUpcChar(DecoderContext *ctx, const int32_t *edges, const int32_t *widths, int32_t set,
                      int32_t *parity, int32_t barModule, int32_t spaceModule, int32_t direction,
                      int32_t securityLevel, int32_t pass, int32_t expectedWidth);
// Guard (3 widths) and first digit (4 widths) agree: 1 with the estimates.
int32_t checkGuardDigit(const int32_t *w7, int32_t *barOut, int32_t *spaceOut, int32_t set,
                        int32_t spaceSum, int32_t barSum, int32_t guardSpace, int32_t guardBar,
                        int32_t digit);

// Start slots of LinearSymbologyIndex 5 and 6.
int32_t cducsa00(DecoderContext *ctx, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *widths, int32_t count);
int32_t cducsa01(DecoderContext *ctx, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *widths, int32_t count);

// Two-line reader services.
int32_t codeupce_getDirChar(DecoderContext *ctx, const int32_t *edges, const int32_t *widths,
                            int32_t *parity, int32_t barModule, int32_t spaceModule,
                            int32_t position, int32_t direction, int32_t securityLevel,
                            int32_t pass, int32_t upceFlag);
int32_t cducgdc0(DecoderContext *ctx, const int32_t *edges, const int32_t *widths, int32_t *parity,
                 int32_t barModule, int32_t spaceModule, int32_t position, int32_t direction,
                 int32_t securityLevel, int32_t pass, int32_t upceFlag);
int32_t cducgcq0(const int32_t *edges, int32_t *barEst, int32_t *spaceEst, int32_t digit,
                 int32_t parity, int32_t direction);
int32_t codeupce_getCwQuality(const int32_t *edges, int32_t *barEst, int32_t *spaceEst,
                              int32_t digit, int32_t parity, int32_t direction);

// Get-data slots: 1 text built, 0 refused.
int32_t cducgt00(DecoderContext *ctx, int32_t *values, int32_t *qualities, int32_t count);
int32_t cducgt01(DecoderContext *ctx, int32_t *values, int32_t *qualities, int32_t count);
int32_t buildUpceText(DecoderContext *ctx, int32_t *values, int32_t checkIndex, int32_t parity);

// Add-on of 2 or 5 digits on a list beginning at its guard: 0 decoded, -1 too
// few elements, -2 no guard, -3 irregular spans, -4 a character or separator
// failed, -5 parity. `text` receives the digits (room for 5).
int32_t upcean_readAddOn(DecoderContext *ctx, const int32_t *edges, const int32_t *widths,
                         int32_t count, uint8_t *text, int32_t *length, int32_t pass,
                         int32_t securityLevel);
// The same on ProbeEdgeSlot `buffer` (0 or 1).
int32_t decodeAddOnLine(DecoderContext *ctx, uint8_t *text, int32_t *length, int32_t buffer,
                        int32_t securityLevel);

// Scan-line decodes (LinearDecodeFn for index 5; UPC-E on 33 elements).
int32_t cducdc00(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *widths, int32_t count,
                 int32_t direction);
int32_t cducdc01(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *widths, int32_t count);
// Decode slot of index 6: the UPC-E reader whatever the direction.
int32_t cducdc01Slot(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *widths,
                     int32_t count, int32_t direction);
int32_t compareGuardContrast(DecoderContext *ctx, const int32_t *edges, int32_t lastEdge);

// Reference re-decodes for grading (LinearRefDecodeFn).
int32_t cdurdc00(DecoderContext *ctx, int32_t *figureOut, int32_t *edges, int32_t *widths,
                 int32_t *widthOut, int32_t count, int32_t slot);
int32_t cduerdc0(DecoderContext *ctx, int32_t *figureOut, int32_t *edges, int32_t *widths,
                 int32_t *widthOut, int32_t count, int32_t slot);
int32_t lookupRefDigit(int32_t set, int32_t span, const int32_t *widths, int32_t code);
