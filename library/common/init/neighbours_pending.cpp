// Stand-ins for the modules that the start-up sequences call and that are
// not built yet: each init and open records its call.
#include "common/init/neighbours_pending.h"

#include "common/pending_calls.h"
#include "kxerrors.h"

void readerInfo_init() {
    pending_record("readerInfo_init");
}
