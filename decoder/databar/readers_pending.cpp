// Stand-ins for the Pharmacode and Korea Post readers until they land:
// nothing is found. (The two-line reader's stand-ins are in
// reader_pending.cpp, the low-resolution ones in lowres_pending.cpp.)
#include "databar/databar_api.h"

int32_t kraodc00(DecoderContext *) {
    return -1;
}
int32_t pamcsc00(DecoderContext *, const int32_t *, const int32_t *, const UnitVector *) {
    return -1;
}
