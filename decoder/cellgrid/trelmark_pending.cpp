// Stand-in for the Trelmark grid decoder until it lands: nothing decoded.
#include "cellgrid/trelmark.h"

int32_t decodeTrelmarkGrid(DecoderContext *, const CellFrame *, int32_t, int32_t, int32_t, int32_t,
                           const FixPoint *, SymbolQuad *) {
    return -1;
}
