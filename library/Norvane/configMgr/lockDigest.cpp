// The lock's digests through LibTomCrypt.
#include "Norvane/configMgr/lockDigest.h"

#include <tomcrypt.h>

bool lockDigest_compute(const uint8_t *key, uint32_t keyLen, const uint8_t *data, uint32_t len,
                        uint8_t out[lockDigest_size]) {
    static const uint8_t none = 0;
    // LibTomCrypt checks its pointer arguments, so empty data gets the address of a real byte.
    if (!data)
        data = &none;
    // Registering a hash that is already in the library's table gives its existing index, so
    // repeated calls are harmless.
    int hash = register_hash(&sha1_desc);
    if (hash < 0)
        return false;
    unsigned long n = lockDigest_size;
    if (keyLen == 0)
        return hash_memory(hash, data, len, out, &n) == CRYPT_OK && n == lockDigest_size;
    return hmac_memory(hash, key, keyLen, data, len, out, &n) == CRYPT_OK && n == lockDigest_size;
}
