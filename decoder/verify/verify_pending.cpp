// Stand-in for the 2-D print-quality grader until it lands: nothing graded.
#include "verify/verify_api.h"

void vrfdgx00(DecoderContext *) {}
