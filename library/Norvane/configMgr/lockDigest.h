// Digests of the configuration lock: SHA-1 of the data, or HMAC-SHA-1 of
// it under a key when one is given.
#pragma once
#include <cstdint>

enum { lockDigest_size = 20 };

// The digest of len bytes of data under key (keyLen 0: the plain SHA-1
// digest) into out; false when no digest can be made (the build has no
// hash library).
bool lockDigest_compute(const uint8_t *key, uint32_t keyLen, const uint8_t *data, uint32_t len,
                        uint8_t out[lockDigest_size]);
