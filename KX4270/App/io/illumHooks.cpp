// This product's hooks at the end of the illumination layer's operations:
// it takes the common results as they are.
#include "common/illum/illum.h"

int illum_platformInitComplete(int result) {
    return result;
}
ILLUM_Channel *illum_requestChannelComplete(int, ILLUM_Channel *result) {
    return result;
}
int illum_releaseChannelComplete(ILLUM_Channel *, int result) {
    return result;
}
int illum_enableChannelComplete(ILLUM_Channel *, int result) {
    return result;
}
int illum_disableChannelComplete(ILLUM_Channel *, int result) {
    return result;
}
int illum_setChannelBrightnessComplete(ILLUM_Channel *, uint32_t, int result) {
    return result;
}
int illum_setChannelFrequencyComplete(ILLUM_Channel *, uint32_t, int result) {
    return result;
}
bool illum_getLeaveIllumOnComplete(bool result) {
    return result;
}
void illum_offComplete() {}
