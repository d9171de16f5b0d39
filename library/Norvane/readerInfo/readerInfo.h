// Reader information: versions, model and the reader's identity.
#pragma once
#include <cstdint>

// The reader's 32-bit ID, from the chip's fused identification number.
uint32_t readerInfo_getID();
