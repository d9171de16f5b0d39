// Stand-in for the search frame's one-time set-up until it lands.
#include "frame/frame_hooks.h"

void search_initContext(DecoderContext *) {}
