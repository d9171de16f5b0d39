/*
 * Fetches the formatted text in two steps, length and then bytes, and gathers results in one list
 * that lasts for the whole process.
 */
#include "support/formatted_result.h"

#include "kxd.h"

bool formattedResult_read(int handle, FormattedResult *out) {
    int32_t length = 0;
    if (KXD_Get(handle, 438, &length) != KXD_OK || length < 0 || length > 7200)
        return false;
    // Sized first, because the next call writes straight into the string's buffer.
    out->text.assign(static_cast<size_t>(length), '\0');
    KXD_Get(handle, 437, out->text.data());
    KXD_Get(handle, 420, &out->status);
    KXD_Get(handle, 419, &out->stage);
    return true;
}

std::vector<FormattedResult> &formattedResult_collected() {
    static std::vector<FormattedResult> collected;
    return collected;
}

void formattedResult_collect(int handle) {
    FormattedResult d;
    if (formattedResult_read(handle, &d))
        formattedResult_collected().push_back(d);
}
