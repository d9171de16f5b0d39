// The signature checks' primitives on LibTomCrypt with LibTomMath.
#define LTM_DESC
#include <tomcrypt.h>

#include <cstring>

#include "Norvane/crypt/cryptLib.h"

// Callers hold the MD5 state as plain bytes, so its size is checked when compiling.
static_assert(sizeof(hash_state) <= cryptLib_md5StateBytes, "MD5 state room");

namespace {

int sha1Index = -1;
int md5Index = -1;
int fortunaIndex = -1;

// Two DER INTEGERs (modulus, exponent) in a SEQUENCE, as the library's
// key import reads a public key.
bool importKey(const uint8_t *key, size_t keyLen, rsa_key *out) {
    // The limit keeps the key and up to four header bytes inside der.
    if (keyLen == 0 || keyLen > 1000)
        return false;
    uint8_t der[1024];
    size_t at = 0;
    der[at++] = 0x30;
    // The shortest length form is used, as DER requires: a key of 134 bytes begins 30 81 86, one
    // of 300 bytes 30 82 01 2C.
    if (keyLen < 0x80) {
        der[at++] = uint8_t(keyLen);
    } else if (keyLen < 0x100) {
        der[at++] = 0x81;
        der[at++] = uint8_t(keyLen);
    } else {
        der[at++] = 0x82;
        der[at++] = uint8_t(keyLen >> 8);
        der[at++] = uint8_t(keyLen);
    }
    std::memcpy(der + at, key, keyLen);
    return rsa_import(der, (unsigned long)(at + keyLen), out) == CRYPT_OK;
}

} // namespace

bool cryptLib_register() {
    // The RSA calls work through this math table, so it must be set before cryptLib_oaepOpen runs.
    ltc_mp = ltm_desc;
    sha1Index = register_hash(&sha1_desc);
    md5Index = register_hash(&md5_desc);
    fortunaIndex = register_prng(&fortuna_desc);
    return sha1Index >= 0 && md5Index >= 0 && fortunaIndex >= 0;
}

bool cryptLib_sha1Registered() {
    // The name is looked up as well, so an entry removed from the library's table counts as not
    // registered.
    return sha1Index >= 0 && find_hash("sha1") == sha1Index;
}

bool cryptLib_fortunaRegistered() {
    return fortunaIndex >= 0 && find_prng("fortuna") == fortunaIndex;
}

bool cryptLib_oaepOpen(const uint8_t *key, size_t keyLen, const uint8_t *block, size_t blockLen,
                       uint8_t *msg, size_t *msgLen) {
    // The generator is started as the library's callers do; decoding does
    // not draw from it.
    prng_state prng;
    uint8_t entropy[16] = {};
    if (fortuna_start(&prng) != CRYPT_OK)
        return false;
    // The order is fixed: start, add entropy, make ready. fortuna_done then runs on both outcomes
    // to release the started state.
    bool ok = fortuna_add_entropy(entropy, sizeof entropy, &prng) == CRYPT_OK &&
              fortuna_ready(&prng) == CRYPT_OK;
    fortuna_done(&prng);
    if (!ok)
        return false;
    // The block was made with the private key: the public key's operation
    // opens it, then the OAEP layer is decoded.
    rsa_key rsa;
    if (!importKey(key, keyLen, &rsa))
        return false;
    unsigned char opened[512];
    unsigned long openedLen = sizeof opened;
    // Read before rsa_free, which releases N; the OAEP decoder needs the modulus size.
    int modulusBits = ltc_mp.count_bits(rsa.N);
    int r = rsa_exptmod(block, (unsigned long)blockLen, opened, &openedLen, PK_PUBLIC, &rsa);
    // Freed before the result is looked at, so that a failed operation does not leak the key.
    rsa_free(&rsa);
    if (r != CRYPT_OK)
        return false;
    unsigned long outLen = (unsigned long)*msgLen;
    int stat = 0;
    r = pkcs_1_oaep_decode(opened, openedLen, nullptr, 0, (unsigned long)modulusBits, sha1Index,
                           msg, &outLen, &stat);
    // The decoder can return CRYPT_OK for a message with wrong padding; only stat 1 says that it
    // is valid.
    if (r != CRYPT_OK || stat != 1)
        return false;
    *msgLen = size_t(outLen);
    return true;
}

bool cryptLib_sha1(const uint8_t *in, size_t inLen, uint8_t out[20]) {
    // The hash functions are called directly, not through the index; this test makes hashing fail
    // until cryptLib_register has run.
    if (sha1Index < 0)
        return false;
    hash_state md;
    return sha1_init(&md) == CRYPT_OK && sha1_process(&md, in, (unsigned long)inLen) == CRYPT_OK &&
           sha1_done(&md, out) == CRYPT_OK;
}

bool cryptLib_md5Begin(void *state) {
    return md5Index >= 0 && md5_init(static_cast<hash_state *>(state)) == CRYPT_OK;
}

bool cryptLib_md5Add(void *state, const uint8_t *in, size_t inLen) {
    return md5_process(static_cast<hash_state *>(state), in, (unsigned long)inLen) == CRYPT_OK;
}

bool cryptLib_md5End(void *state, uint8_t out[16]) {
    return md5_done(static_cast<hash_state *>(state), out) == CRYPT_OK;
}
