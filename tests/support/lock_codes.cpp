/*
 * Builds codes from the inside out: barcode() appends rest to code(), and code() splits the
 * scrambled PIN around a 40-digit digest of the other characters. rawDigest() does the hashing for
 * digestHex() and storedPinDigest(), and throws std::runtime_error when the library reports a
 * failure.
 */
#include "support/lock_codes.h"

#include <tomcrypt.h>

#include <stdexcept>

namespace lockcodes {

namespace {

std::string rawDigest(const std::string &data, const std::string &key) {
    int hash = register_hash(&sha1_desc);
    if (hash < 0)
        throw std::runtime_error("no SHA-1");
    unsigned char out[20];
    unsigned long n = sizeof out;
    const unsigned char *in = reinterpret_cast<const unsigned char *>(data.data());
    static const unsigned char none = 0;
    if (data.empty())
        in = &none;
    int r = key.empty() ? hash_memory(hash, in, data.size(), out, &n)
                        : hmac_memory(hash, reinterpret_cast<const unsigned char *>(key.data()),
                                      key.size(), in, data.size(), out, &n);
    if (r != CRYPT_OK)
        throw std::runtime_error("digest failed");
    return std::string(reinterpret_cast<const char *>(out), n);
}

} // namespace

std::string scramble(const std::string &pin, uint8_t seed) {
    std::string out;
    uint8_t previous = seed;
    for (char c : pin) {
        // With seed 0x41, PIN "12" gives 0x31 ^ 0x41 = 0x70, then 0x32 ^ 0x70 = 0x42.
        previous = uint8_t(uint8_t(c) ^ previous);
        out += char(previous);
    }
    return out;
}

std::string digestHex(const std::string &data, const std::string &key) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (char c : rawDigest(data, key)) {
        out += digits[uint8_t(c) >> 4];
        out += digits[uint8_t(c) & 15];
    }
    return out;
}

std::string code(const std::string &form, const std::string &pin, const std::string &rest,
                 const std::string &key, uint8_t seed) {
    std::string s = scramble(pin, seed);
    // An odd length puts the shorter half before the digest: five characters split into two and
    // three.
    std::string head = "CFLK" + form + s.substr(0, s.size() / 2);
    std::string tail = s.substr(s.size() / 2);
    std::string covered = head + tail;
    for (char c : rest) {
        if (c != '\x03' && c != '\x04')
            covered += c;
    }
    return head + digestHex(covered, key) + tail;
}

std::string barcode(const std::string &form, const std::string &pin, const std::string &rest,
                    const std::string &key, uint8_t seed) {
    return code(form, pin, rest, key, seed) + rest;
}

std::string storedPinDigest(const std::string &pin) {
    // The PIN may have at most 8 characters: the unsigned count wraps for a longer one and the
    // string constructor throws.
    return rawDigest(std::string(8 - pin.size(), ' ') + pin, "");
}

} // namespace lockcodes
