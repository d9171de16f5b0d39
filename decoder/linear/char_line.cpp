// The outcome of a line read position by position (Code 11, Matrix 2 of 5,
// Plessey, Telepen).
#include "linear/char_line.h"

#include "frame/context.h"

// Sorts a line's tally into complete, partial or nothing: a complete line returns early through
// linear_finishCompleteLine, while the others only leave a character count in the slot.
int32_t linear_lineOutcome(DecoderContext *ctx, int32_t slot, int32_t direction,
                           const LineChars &chars, const LineOutcome &o, LinearGetDataFn getData,
                           bool bothEndsNeeded) {
    if (o.head && o.end && o.read == o.positions && o.read > 0)
        return linear_finishCompleteLine(ctx, slot, direction, chars.forward, chars.values,
                                         chars.qualities, o.read, getData, kLinearPartial);
    // Cross-multiplied to stay in integers: with 10 expected, 7 read pass (70 >= 70) and 6 fail
    // (60 < 70).
    const bool enough = o.read >= 3 && 10 * o.read >= 7 * o.expected;
    bool partial;
    if (bothEndsNeeded)
        partial = o.head && o.end && enough;
    else
        partial = (o.head && o.end) || ((o.head || o.end) && enough);
    // Written on failure too, so that no earlier count stays in the slot.
    ctx->linear.lineCharCount[slot] = partial ? o.expected : 0;
    return partial ? kLinearPartial : kLinearNothing;
}
