// Stand-in of the script check: signed scripts cannot be verified yet.
#include "Norvane/crypt/crypt_pending.h"

#include <cstring>

namespace {
const char signedHeader[] = "//jsSignatureStart";
}

Crypt_Result crypt_decryptJavaScript(char *input, size_t inputLen, size_t *outputLen) {
    if (!input || !outputLen)
        return crypt_invalidData;
    size_t header = sizeof signedHeader - 1;
    if (inputLen >= header && std::memcmp(input, signedHeader, header) == 0)
        return crypt_invalidSignature;
    *outputLen = inputLen;
    return crypt_ok;
}
