// The table of services the decoder shell calls.
#include "frame/services.h"

#include "format/format_api.h"
#include "frame/kxd_internal.h"
#include "verify/verify_api.h"

// Routes the shell's calls through a swappable pointer to a function table, whose entries are
// positional and must follow the field order of FrameServices.
const FrameServices frameServicesDefault = {
    runDecodePasses, cdnrgo00, frapst00, frag1a00, frauia00, frauda00,      fmtsaa00, framth00,
    fradtf00,        cgadda00, cgacpg00, cgaqcp00, ptenrd00, runMotionStep, vrfdgx00, vrf1dx00,
};

namespace {
const FrameServices *current = &frameServicesDefault;
}

const FrameServices &frameServices() {
    return *current;
}

// Keeps only the pointer, so a replacement table must outlive its use.
void frame_setServicesForTests(const FrameServices *services) {
    current = services != nullptr ? services : &frameServicesDefault;
}
