// Stand-in for the UPC/EAN add-on search until it lands: no add-on found.
#include "linear/post_decode.h"

int32_t cduceo00(DecoderContext *) {
    return 0;
}
