// Stand-in for the firmware's set of decode results until the decoder
// adapter lands: only the fields the notifier chain reads and writes
// (delete when the adapter's own record exists).
#pragma once
#include <cstdint>

typedef struct Decoder_Decodes_ {
    bool isMalloced; // a heap copy: the chain's completion frees it
    bool locked;     // set while the notifiers use it
    uint8_t count;
} Decoder_Decodes;
