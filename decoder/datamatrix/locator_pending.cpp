// Stand-in for the Data Matrix line-scan locator until it lands: nothing found.
#include "datamatrix/locator_api.h"

int32_t lctddf00(DecoderContext *, BarPairBorder *) {
    return -1;
}
