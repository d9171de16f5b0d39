// Reader information: versions, model and the reader's identity.
#pragma once
#include <cstdint>

// Indexes of readerInfo_getParam.
enum ReaderInfoParam_ {
    readerInfoParam_legacyIStr = 23, // the identification text a legacy host asks for
};

// The reader's 32-bit ID, from the chip's fused identification number.
uint32_t readerInfo_getID();
// One entry: a number, or a pointer to a text; ERR_NOTSUPP for an index
// not served.
int readerInfo_getParam(int index, uintptr_t *out);
