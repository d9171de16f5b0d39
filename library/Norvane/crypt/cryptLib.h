// The cryptographic primitives under the signature checks: LibTomCrypt on
// this host (crypt_tomcrypt.cpp); the chip's build, which has no such
// library, refuses every signature and hashes nothing (crypt_target.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

// Registers SHA-1, MD5 and the Fortuna generator; false when one fails.
bool cryptLib_register();
bool cryptLib_sha1Registered();
bool cryptLib_fortunaRegistered();
// Opens an RSA block with the public key (two DER INTEGERs: modulus and
// exponent): the OAEP-decoded message (SHA-1, empty label) in msg, at most
// *msgLen bytes in, its length out. False unless the message is valid.
bool cryptLib_oaepOpen(const uint8_t *key, size_t keyLen, const uint8_t *block, size_t blockLen,
                       uint8_t *msg, size_t *msgLen);
bool cryptLib_sha1(const uint8_t *in, size_t inLen, uint8_t out[20]);

// MD5 over pieces: a state of cryptLib_md5StateBytes bytes.
enum : size_t { cryptLib_md5StateBytes = 512 };
bool cryptLib_md5Begin(void *state);
bool cryptLib_md5Add(void *state, const uint8_t *in, size_t inLen);
bool cryptLib_md5End(void *state, uint8_t out[16]);
