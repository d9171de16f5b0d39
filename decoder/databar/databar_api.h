// What the linear engine and the linear paths call of the GS1 DataBar,
// two-line, postal, Pharmacode and Korea Post readers.
#pragma once

#include <cstdint>

#include "databar/lowres_state.h"
#include "frame/toolbox_types.h"

struct DecoderContext;

// Reset the DataBar Omnidirectional/Stacked and Expanded scan states kept
// over the lines of one candidate (those of the context's linear state, or
// a given state with its line extent).
void dbdecd03(DecoderContext *ctx);
void dbdecd04(DecoderContext *ctx);
void dbdecd03(int32_t *state, int32_t *extent);
void dbdecd04(int32_t *state, int32_t *extent);
// DataBar Limited on edge positions from 0 (count elements, count + 1
// positions): 1 decoded, 2 decoded with a linked 2D component, 0 nothing.
// The indexes name the elements beside the symbol (-1 when the line has
// none there).
int32_t dbdecd01(const int32_t *edges, int32_t count, uint8_t *text, int32_t *startIndex,
                 int32_t *endIndex);
// DataBar Omnidirectional, Truncated, Stacked and Stacked Omnidirectional on
// the element widths of one line (tenths of a sample; left as they came),
// voting into the state kept over the lines of a region. 1 decoded, 2
// decoded with a linked 2D component, -1 not yet, -2 finder pair not
// allowed, -3 checksum mismatch, 11/21/31/41 a stacked row's pair read.
// Text: "01" + 14 digits, NUL-terminated (at least 17 bytes). scratch holds
// count words.
int32_t dbdecd00(int32_t *state, int32_t *deviations, int32_t *widths, int32_t count, uint8_t *text,
                 int32_t *firstIndex, int32_t *lastIndex, int32_t *scratch, int32_t *rowHint,
                 int32_t *extent);
// The first and last edge index, on the last line the Omnidirectional/
// Stacked reader was given, of the left (side 0) or right (1) pair whose
// characters that line read; false when it read none of that pair.
bool dataBarPairRead(const int32_t *state, int32_t side, int32_t *first, int32_t *last);
// Forgets the characters read of the left (side 0) or right (1) pair: the
// symbol is no longer complete until lines read that pair again.
void dataBarDropPair(int32_t *state, int32_t side);
// True when that line read the finder of that pair against its own
// direction (from its last element toward its first).
bool dataBarPairReversed(const int32_t *state, int32_t side);
// Two pair reads, each given by where its line met the pair's ends (x, y
// twice, 1/1024 pixel) ordered the way its finder runs (the outside
// character's end first, whichever way the line ran): 1 when they point the
// same way across the bars. The two pairs of a symbol point opposite ways,
// in one row or in two; a read of one pair pointing the same way as a read
// of the other over the same stretch is the same pair, which one of the
// lines named wrongly.
int32_t dataBarPairsSameWay(const int32_t first[4], const int32_t second[4]);
// Two pairs of one symbol read on different lines, each given by where its
// line met its first and last edge (x, y twice, 1/1024 pixel), measured
// along `along` (the direction of a line across the bars): 1 when they
// follow one another across the bars (the halves of a single-row symbol,
// the second starting about where the first ends), 0 when they span the
// same stretch (the rows of a stacked symbol, one beside the other along
// the bars).
int32_t dataBarPairsFollowAcross(const int32_t first[4], const int32_t second[4],
                                 const UnitVector &along);
// DataBar Expanded and Expanded Stacked likewise: 1 or 2 decoded (element
// string text, GS for FNC1, at most kDataBarTextSize bytes with the NUL),
// 0 nothing, 50 / 51 / 52 / -51 / -52 rows still missing (see the reader).
int32_t dbdecd02(int32_t *state, int32_t *deviations, int32_t *widths, int32_t count, uint8_t *text,
                 int32_t *firstIndex, int32_t *lastIndex, int32_t *rowHint, int32_t *extent);
constexpr int32_t kDataBarTextSize = 256;
// After a complete Expanded read, 1 when the line that completed it (count
// elements) lacked more than a character's elements for the whole symbol
// (earlier lines gave the rest, the rows of a stacked symbol read one by
// one) or placed its pairs as no single row does (it crossed rows); 0 when
// it had room for the whole symbol; -1 when the state holds no check
// character.
int32_t dataBarExpandedRows(const int32_t *state, int32_t count);
// 1 when the lines showed every pair of the state's symbol beside the next
// in one row (a single-row symbol, whatever its lines' lengths), 0 when not,
// -1 when the state holds no check character.
int32_t dataBarExpandedOneRow(const int32_t *state);
// The number of symbol characters the state's check character names, or
// -1 when it holds none.
int32_t dataBarExpandedCharacters(const int32_t *state);
// Composite data field: the data of a composite symbol's 2D component at
// `text` inside the result data (count: codewords for CC-A, whose codewords
// the stacked reader holds; bytes for CC-B/CC-C, placed at `text`; on exit
// the text's length) into element-string text. 0 done, -1 failure.
int32_t dbdecd09(DecoderContext *ctx, uint8_t *text, int32_t *count);

// Fills the block from the active settings and the profile.
void iilwes00(DecoderContext *ctx, LowResScanParams *params, int32_t *samples, int32_t count);
// Tries the enabled low-resolution readers on the profile: the first result
// other than -1 (0 read, 999 stop).
int32_t lwrsdc00(DecoderContext *ctx, LowResScanParams *params);
// Two-line reader: prepare a located line (0, 999, negative unusable) and
// read it (0 read, 999 stop, else nothing).
int32_t rbs1dpb0(DecoderContext *ctx, const int32_t *end0, const int32_t *end1, int32_t a,
                 int32_t b, int32_t c);
int32_t rbs1dc00(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 int32_t lines);
// Postal candidate end points: span in pixels, -1 none.
int32_t psacgo00(DecoderContext *ctx, int32_t *end0, int32_t *end1);
// Postal bar-state scan, Korea Post and Pharmacode decoders: 0, -1, 999.
int32_t psacsc00(DecoderContext *ctx, const UnitVector *across);
// The same scan for a candidate offered from a sweep line's start: short
// Postnet and Planet strings read on the lines are kept only when every
// tall bar is clearly placed against the base line's bars.
int32_t postal_readScanStart(DecoderContext *ctx, const UnitVector *across);
int32_t kraodc00(DecoderContext *ctx);
int32_t pamcsc00(DecoderContext *ctx, const int32_t *end0, const int32_t *end1,
                 const UnitVector *across);
