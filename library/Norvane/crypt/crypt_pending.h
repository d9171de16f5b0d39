// Stand-in of the script check until the signature checks land (delete
// together with crypt_pending.cpp): a text that begins with the signed
// script header "//jsSignatureStart" is refused as not verified; any other
// text passes unchanged.
#pragma once
#include <cstddef>
#include <cstdint>

typedef uint8_t Crypt_Result;
enum Crypt_Result_ : Crypt_Result {
    crypt_ok = 0,
    crypt_invalidSignature = 1,
    crypt_invalidData = 3,
};

// Prepares a script text for running: *outputLen is the length of the text
// to run (from the start of `input`) when the answer is crypt_ok.
Crypt_Result crypt_decryptJavaScript(char *input, size_t inputLen, size_t *outputLen);
