// Stand-in until the Han Xin decoder lands: nothing decoded.
#include "hanxin/hanxin_api.h"

int32_t hsmldc00(DecoderContext *, SymbolQuad *) {
    return -1;
}
