// Stand-ins for the Reed-Solomon table builders until the service lands.
#include "frame/frame_hooks.h"

int32_t recait00(int32_t) {
    return 0;
}
int32_t recbit00(int32_t) {
    return 0;
}
