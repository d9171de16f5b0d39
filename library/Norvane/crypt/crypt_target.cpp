// The chip's build has no cryptographic library: every signature is
// refused and nothing is hashed, so that only unsigned scripts (while they
// are allowed) run and no upgrade image is ever written.
#include "Norvane/crypt/cryptLib.h"

bool cryptLib_register() {
    return false;
}

bool cryptLib_sha1Registered() {
    return false;
}

bool cryptLib_fortunaRegistered() {
    return false;
}

bool cryptLib_oaepOpen(const uint8_t *, size_t, const uint8_t *, size_t, uint8_t *, size_t *) {
    return false;
}

bool cryptLib_sha1(const uint8_t *, size_t, uint8_t *) {
    return false;
}

bool cryptLib_md5Begin(void *) {
    return false;
}

bool cryptLib_md5Add(void *, const uint8_t *, size_t) {
    return false;
}

bool cryptLib_md5End(void *, uint8_t *) {
    return false;
}
